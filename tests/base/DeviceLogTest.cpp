/*
 * Checks how device errors are reported. DeviceErrorText appends the code in lowercase
 * hexadecimal. The sound, display and input Report functions take option flags. The debug-message
 * flag writes numbered lines to a .debug file for each component (ddsd, dddd, ddid) in the current
 * folder, replacing the last run's file. The except flags throw that component's error type after
 * logging, and the engine's option sets end the program with status 1. The fixture runs each test
 * inside its own temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "base/DeviceLog.h"

namespace suzuri {
namespace {

using test::TempDir;

class DeviceLogTest : public ::testing::Test {
  protected:
    // Restarting the logs on both sides means each test's lines are numbered from debug#00001,
    // which the expected texts assume.
    void SetUp() override { RestartDeviceLogs(); }
    void TearDown() override { RestartDeviceLogs(); }
    std::string Log(const char* name) const {
        if (!std::filesystem::exists(dir_ / name)) return "<none>";
        auto bytes = test::ReadFile(dir_ / name);
        return std::string(bytes.begin(), bytes.end());
    }

    TempDir dir_;
    // Declared after dir_, so the folder exists before the working directory changes into it, and
    // the .debug files land there.
    test::ScopedChdir cd_{dir_.Path()};
};

TEST(DeviceErrorText, AppendsTheCodeInHexadecimal) {
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "Lock failed(Error Code(0))"},
        {0x8876017C, "Lock failed(Error Code(8876017c))"},
        {255, "Lock failed(Error Code(ff))"},
    };
    // The code has no padding and no leading zeros: 255 gives "ff" and 0 gives "0".
    for (const auto& c : cases) EXPECT_EQ(DeviceErrorText("Lock failed", c.code), c.text);
}

TEST_F(DeviceLogTest, DebugMessageWritesNumberedLinesPerComponentReplacingLastRun) {
    // The stale line from an earlier run must be gone, not kept above the new ones.
    test::WriteFile(dir_ / "ddsd.debug", "debug#00007 ... old run\r\n");
    ReportSoundError(dsoDebugMessage, "CreateBuffer", 0x88780032);
    ReportSoundError(dsoDebugMessage, "Play", 1);
    ReportDisplayError(ddoDebugMessage | ddoDetailedLog, "Flip", 2);
    ReportInputError(dioDebugMessage, "Acquire", 3);
    EXPECT_EQ(Log("ddsd.debug"),
              "debug#00001 ... CreateBuffer(Error Code(88780032))\r\n"
              "debug#00002 ... Play(Error Code(1))\r\n");
    EXPECT_EQ(Log("dddd.debug"), "debug#00001 ... Flip(Error Code(2))\r\n");
    EXPECT_EQ(Log("ddid.debug"), "debug#00001 ... Acquire(Error Code(3))\r\n");
}

TEST_F(DeviceLogTest, WithoutDebugMessageNothingIsWritten) {
    ReportDisplayError(ddoDetailedLog, "Flip", 2);
    ReportSoundError(0, "Play", 1);
    EXPECT_EQ(Log("dddd.debug"), "<none>");
    EXPECT_EQ(Log("ddsd.debug"), "<none>");
}

TEST_F(DeviceLogTest, RaiseOnErrorThrowsTheComponentsErrorKindAfterLogging) {
    try {
        ReportSoundError(dsoExceptOnError | dsoDebugMessage, "Lock", 0x10);
        FAIL() << "no EDDSD";
    } catch (const EDDSD& e) {
        EXPECT_STREQ(e.what(), "Lock(Error Code(10))");
    }
    EXPECT_EQ(Log("ddsd.debug"), "debug#00001 ... Lock(Error Code(10))\r\n");
    EXPECT_THROW(ReportInputError(dioExceptOnError, "Poll", 5), EDDID);
    // The display's third option is detailed logging, never a raise.
    EXPECT_NO_THROW(ReportDisplayError(ddoDetailedLog, "Blt", 5));
}

TEST_F(DeviceLogTest, HaltOnErrorEndsTheProgram) {
    // Only the sound case checks the message printed on the way out; the display and input cases
    // check just the exit status of 1.
    EXPECT_EXIT(ReportSoundError(kEngineDSOptions, "Restore", 7), ::testing::ExitedWithCode(1),
                "Restore\\(Error Code\\(7\\)\\)");
    EXPECT_EXIT(ReportDisplayError(kEngineDDOptions, "Flip", 7), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ReportInputError(kEngineDIOptions, "Poll", 7), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace suzuri
