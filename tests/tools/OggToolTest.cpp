/*
 * Checks the ogg tool end to end by running it as a child process on files in a temporary
 * directory. One test makes a tone, encodes it with loop comments and reads the result back
 * through the engine's TOggData and the tool's own info command; the other checks the exit status
 * of each kind of bad command line or bad input file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestUtil.h"
#include "base/Stream.h"
#include "sound/OggData.h"

namespace suzuri {
namespace {

using test::RunCommand;

const std::string kTool = SUZURI_OGG_TOOL;

// A tone made, encoded with a two-line loop comment, read back by the engine and shown by info.
TEST(OggTool, ToneEncodeAndInfoRoundTrip) {
    test::TempDir dir;
    // Half a second at 22050 Hz mono gives the 11025 samples checked below.
    auto r = RunCommand(kTool + " tone " + (dir / "t.wav") +
                        " --freq 440 --seconds 0.5 --rate 22050 --channels 1");
    ASSERT_EQ(r.status, 0) << r.output;
    // The C++ text reaches the shell as \r\n and a\\b inside single quotes, so the tool itself
    // must turn these escapes into a CR LF line break and a single backslash, which is what the
    // checks below look for.
    r = RunCommand(kTool + " encode " + (dir / "t.wav") + " " + (dir / "t.ogg") +
                   " --comment 'COMMENT=*looptime,0,0.1,0.4\\r\\n*loopsample,3,2205,4410,2'" +
                   " --comment 'TITLE=a\\\\b'");
    ASSERT_EQ(r.status, 0) << r.output;

    TOggData ogg(65536);
    ogg.Open(std::make_unique<TMemoryStream>(test::ReadFile(dir / "t.ogg")));
    EXPECT_EQ(ogg.Rate(), 22050);
    EXPECT_EQ(ogg.Channels(), 1);
    EXPECT_EQ(ogg.Samples(), 11025);
    // The looptime line gives times directly; its missing count reads back as -1.
    EXPECT_EQ(ogg.Loops()[0], (TLoopEntry{0.1f, 0.4f, -1}));
    // Loop 3 from loopsample: 2205 and 4410 samples at 22050 Hz are 0.1 s and 0.2 s, with a count
    // of 2.
    EXPECT_EQ(ogg.Loops()[3], (TLoopEntry{0.1f, 0.2f, 2}));
    EXPECT_NE(std::find(ogg.Comments().begin(), ogg.Comments().end(), "TITLE=a\\b"),
              ogg.Comments().end());

    r = RunCommand(kTool + " info " + (dir / "t.ogg"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("rate: 22050 Hz"), std::string::npos) << r.output;
    // Info prints the loop's end first ("at 0.2 s") and then the point it jumps back to.
    EXPECT_NE(r.output.find("loop 3: at 0.2 s jump to 0.1 s, 2 time(s)"), std::string::npos)
        << r.output;
}

// Status 2 marks a bad command line, 1 a file that cannot be read or is not the expected kind, and
// 0 a plain --help.
TEST(OggTool, ExitStatusSaysWhatWentWrong) {
    test::TempDir dir;
    test::WriteFile(dir / "bad.ogg", "not an ogg file");
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"", 2},
        {"--help", 0},
        {"frobnicate", 2},
        {"tone " + (dir / "x.wav") + " --freq 440", 2},  // no --seconds
        {"tone " + (dir / "x.wav") + " --freq 440 --seconds 1 --channels 3", 2},
        {"encode " + (dir / "missing.wav") + " " + (dir / "x.ogg"), 1},
        {"encode " + (dir / "bad.ogg") + " " + (dir / "x.ogg"), 1},  // not a wave file
        {"info " + (dir / "bad.ogg"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(RunCommand(kTool + " " + c.args).status, c.status);
    }
    // None of the failing encode runs may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.ogg"));
}

}  // namespace
}  // namespace suzuri
