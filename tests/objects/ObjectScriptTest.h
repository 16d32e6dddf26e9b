// A fixture for object kinds driven by script lines: an interpreter with the services a test plugs
// in, a working folder of its own (error lines go to ERRORLOG.txt there), and readers for the
// result variables and the error log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"

namespace suzuri::test {

class ObjectScriptTest : public ::testing::Test {
  protected:
    // Clears the error state, hands the interpreter the services and resets it, so that the
    // predefined objects are made with them.
    void StartScript() {
        ClearErrorLog();
        ClearScriptErrorFlag();
        script_.SetObjectServices(&services_);
        script_.Reset();
    }
    void TearDown() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    // Whether the error log holds this error (UTF-8).
    bool Logged(const std::string& line) {
        for (const std::string& l : ErrorLogLines()) {
            if (Cp932ToUtf8(l) == std::string("[ERROR]:") + line) return true;
        }
        return false;
    }
    void Run(const std::string& lines) {
        EXPECT_TRUE(script_.ExecuteText(lines))
            << lines << (ErrorLogLines().empty() ? "" : Cp932ToUtf8(ErrorLogLines().back()));
    }
    int32_t Int(int i) {
        return script_.Calculation().Evaluate("ResultInt(" + std::to_string(i) + ")", 0).integer;
    }
    std::string Str(int i) {
        return script_.Calculation().Evaluate("ResultStr(" + std::to_string(i) + ")", 0).text;
    }

    TempDir dir_;
    ScopedChdir chdir_{dir_.Path()};
    TGameObjectServices services_;
    TKelScript script_;
};

}  // namespace suzuri::test
