/*
 * Tests the error log. ReportError adds the "[ERROR]:" prefix and raises the script error flag,
 * while WriteErrorLog adds a plain line without the flag. Both keep the line in an in-memory list
 * and write it to ERRORLOG.txt in the current folder, CRLF-terminated. The first line after a
 * clear replaces the file, and later lines append to it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "base/ErrorLog.h"

namespace suzuri {
namespace {

using test::TempDir;

class ErrorLogTest : public ::testing::Test {
  protected:
    // The list and the flag are cleared both before and after each test, so one test's lines and
    // flag never reach the next.
    void SetUp() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    void TearDown() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    std::string LogFile() const {
        auto bytes = test::ReadFile(dir_ / "ERRORLOG.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    TempDir dir_;
    test::ScopedChdir cd_{dir_.Path()};
};

TEST_F(ErrorLogTest, FirstLineOfARunReplacesLastRunsFileAndLaterLinesAppend) {
    test::WriteFile(dir_ / "ERRORLOG.txt", "[ERROR]:from last run\r\n");
    ReportError("undefined command");
    EXPECT_TRUE(ScriptErrorFlag());
    EXPECT_EQ(LogFile(), "[ERROR]:undefined command\r\n");

    WriteErrorLog("plain line");
    EXPECT_EQ(LogFile(), "[ERROR]:undefined command\r\nplain line\r\n");
    EXPECT_EQ(ErrorLogLines(),
              (std::vector<std::string>{"[ERROR]:undefined command", "plain line"}));

    // Clearing the list (the error display did) starts the file afresh with the next line.
    ClearErrorLog();
    EXPECT_TRUE(ErrorLogLines().empty());
    WriteErrorLog("after clear");
    EXPECT_EQ(LogFile(), "after clear\r\n");
}

TEST_F(ErrorLogTest, WritingALineDoesNotRaiseTheErrorFlag) {
    WriteErrorLog("note");
    EXPECT_FALSE(ScriptErrorFlag());
    ReportError("x");
    EXPECT_TRUE(ScriptErrorFlag());
    ClearScriptErrorFlag();
    EXPECT_FALSE(ScriptErrorFlag());
    EXPECT_EQ(ErrorLogLines().size(), 2u);
}

TEST_F(ErrorLogTest, AFileThatCannotBeWrittenIsSilentAndTheListKeepsTheLine) {
    // A folder at the file's path makes the write fail, which exercises the silent path.
    std::filesystem::create_directory(dir_ / "ERRORLOG.txt");  // a folder in the file's place
    EXPECT_NO_THROW(ReportError("still listed"));
    EXPECT_EQ(ErrorLogLines(), (std::vector<std::string>{"[ERROR]:still listed"}));
    EXPECT_TRUE(ScriptErrorFlag());
}

}  // namespace
}  // namespace suzuri
