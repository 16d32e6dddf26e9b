// A fixture for script tests: a temporary game folder as the working directory, a fresh error log,
// and Game() to pack script files into GameData/data0.pack and mount it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri::test {

class PackedGameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cd_ = std::make_unique<ScopedChdir>(dir_.Path());
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    void TearDown() override {
        CloseGamePacks();
        ClearErrorLog();
        ClearScriptErrorFlag();
        cd_.reset();
    }
    void Game(const std::map<std::string, std::string>& files) {
        CloseGamePacks();
        std::filesystem::create_directories(dir_ / "GameData");
        TPackWriter w(dir_ / "GameData/data0.pack");
        // Large fixtures are stored as they are; compressing them would only slow the tests.
        for (const auto& [name, content] : files) {
            w.Add(name, Bytes(content), {.compress = content.size() < 4096});
        }
        w.Finish();
        ASSERT_TRUE(OpenGamePacks("GameData\\"));
    }

    TempDir dir_;
    std::unique_ptr<ScopedChdir> cd_;
};

}  // namespace suzuri::test
