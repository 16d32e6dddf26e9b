/*
 * Runs the pack tool as a child process against a small source tree written into a temporary
 * directory, then checks the result through the engine's TFilePack reader, the tool's list, verify
 * and extract commands, and a headless engine run. The fixture writes four files: a UTF-8 script
 * with a byte-order mark and CR LF line ends, a binary table, a large image under a non-ASCII
 * folder, and a plain ASCII text. The tests cover name and text conversion, damage and truncation
 * reports, refusal of text CP932 cannot hold, and loading a tool-made pack in the engine.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "storage/FilePackLib.h"

namespace suzuri {
namespace {

using test::RunCommand;
using test::TempDir;

const std::string kTool = SUZURI_PACK_TOOL;

class PackToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts with the UTF-8 byte-order mark so the test can check that conversion drops it.
        test::WriteFile(dir_ / "src/StartUp.s",
                        "\xEF\xBB\xBF@@top\r\n\\gvar,str,s\r\n\\cal,s=\"表示①\"\r\n");
        // Explicit length 3 keeps the leading zero byte, which a plain C string would end at.
        test::WriteFile(dir_ / "src/System/Etc/Table.dat", std::string("\x00\xFF\x95", 3));
        test::WriteFile(dir_ / "src/画像/表.bmp", std::string(5000, 'B'));
        test::WriteFile(dir_ / "src/readme.txt", "plain ascii\n");
    }
    std::string Pack() const { return dir_ / "out/data0.pack"; }
    TempDir dir_;
};

TEST_F(PackToolTest, CreatesListsExtractsAndVerifies) {
    std::filesystem::create_directories(dir_ / "out");
    // With --utf8-to-sjis, script text is converted to CP932; the binary table is expected to stay
    // untouched.
    auto r = RunCommand(kTool + " create " + Pack() + " " + (dir_ / "src") + " --utf8-to-sjis");
    ASSERT_EQ(r.status, 0) << r.output;
    // Create writes a companion .hash file beside the pack, named from the pack's stem.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "out/data0.hash"));

    TFilePack pack(Pack(), false);
    // One entry for each of the four fixture files.
    ASSERT_EQ(pack.Count(), 4u);
    // Names are lower-cased CP932 with backslashes; 表 keeps its 0x5C trail byte.
    long img = pack.IndexOf(Utf8ToCp932("画像\\表.bmp"));
    ASSERT_GE(img, 0);
    EXPECT_EQ(pack.LoadEntry(img)->Size(), 5000u);
    EXPECT_GE(pack.IndexOf("system\\etc\\table.dat"), 0);
    // The script became CP932 without its byte-order mark; the binary table stayed as it was.
    EXPECT_EQ(pack.LoadEntry(pack.IndexOf("startup.s"))->Text(),
              Utf8ToCp932("@@top\r\n\\gvar,str,s\r\n\\cal,s=\"表示①\"\r\n"));
    // Text() is compared with a length-given view so the embedded zero byte is part of the
    // comparison.
    EXPECT_EQ(pack.LoadEntry(pack.IndexOf("system\\etc\\table.dat"))->Text(),
              std::string_view("\x00\xFF\x95", 3));

    r = RunCommand(kTool + " list " + Pack());
    EXPECT_EQ(r.status, 0);
    // List prints names back in UTF-8, though they are stored as CP932.
    EXPECT_NE(r.output.find("画像\\表.bmp"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("4 entries"), std::string::npos);

    r = RunCommand(kTool + " verify " + Pack());
    EXPECT_EQ(r.status, 0) << r.output;

    r = RunCommand(kTool + " extract " + Pack() + " " + (dir_ / "x"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(test::ReadFile(dir_ / "x/画像/表.bmp"), test::ReadFile(dir_ / "src/画像/表.bmp"));
    EXPECT_EQ(test::ReadFile(dir_ / "x/readme.txt"), test::Bytes("plain ascii\n"));

    // Without conversion, plain options: the bytes go in untouched.
    r = RunCommand(kTool + " create " + (dir_ / "out/raw.pack") + " " + (dir_ / "src") +
                   " --no-compress --no-scramble");
    ASSERT_EQ(r.status, 0) << r.output;
    TFilePack raw(dir_ / "out/raw.pack", false);
    // Adding the two flags checks both at once: the sum is zero only when neither is set.
    EXPECT_EQ(raw.Entries()[0].compressed + raw.Entries()[0].scrambled, 0u);
    // Without --utf8-to-sjis the stored script keeps its byte-order mark and original bytes.
    EXPECT_EQ(raw.LoadEntry(raw.IndexOf("startup.s"))->Bytes(),
              test::ReadFile(dir_ / "src/StartUp.s"));
}

TEST_F(PackToolTest, VerifyReportsDamage) {
    // Create fails with status 1 when the pack's output directory does not exist yet.
    ASSERT_EQ(RunCommand(kTool + " create " + Pack() + " " + (dir_ / "src")).status,
              1);  // no out/ yet
    std::filesystem::create_directories(dir_ / "out");
    ASSERT_EQ(RunCommand(kTool + " create " + Pack() + " " + (dir_ / "src")).status, 0);
    auto bytes = test::ReadFile(Pack());
    bytes[3] ^= 0x5A;  // inside the first entry's first 8-byte block
    test::WriteFile(Pack(), bytes);
    auto r = RunCommand(kTool + " verify " + Pack());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("checksum mismatch"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("damaged"), std::string::npos) << r.output;

    // A hash file that is not one makes verify report a header mismatch; SysText gives the CP932
    // message, turned into UTF-8 to match the tool's output.
    test::WriteFile(dir_ / "out/data0.hash", "garbage");
    r = RunCommand(kTool + " verify " + Pack());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(Cp932ToUtf8(SysText("ファイルヘッダが異なります"))), std::string::npos)
        << r.output;
    EXPECT_EQ(RunCommand(kTool + " verify " + (dir_ / "none.pack")).status, 1);
    EXPECT_EQ(RunCommand(kTool + " frobnicate").status, 2);
}

// A pack whose end was cut off has lost its trailer and reads as empty: every command says it is
// damaged instead of listing "0 entries".
TEST_F(PackToolTest, APackWithoutItsTrailerIsDamaged) {
    std::filesystem::create_directories(dir_ / "out");
    ASSERT_EQ(RunCommand(kTool + " create " + Pack() + " " + (dir_ / "src")).status, 0);
    const auto whole = test::ReadFile(Pack());
    // Cutting 10 bytes removes the trailer; cutting the whole size leaves an empty file, and both
    // must be reported the same way.
    for (size_t cut : {size_t{10}, whole.size()}) {
        SCOPED_TRACE(cut);
        test::WriteFile(Pack(), std::vector<uint8_t>(whole.begin(), whole.end() - cut));
        for (const char* command : {" list ", " verify ", " extract "}) {
            SCOPED_TRACE(command);
            std::string line = kTool + command + Pack();
            // Extract also needs a destination directory argument.
            if (std::string_view(command) == " extract ") line += test::Cat({" ", dir_ / "x"});
            auto r = RunCommand(line);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.output.find("no pack trailer"), std::string::npos) << r.output;
            // No entry count may be printed at all, not even "0 entries".
            EXPECT_EQ(r.output.find("entries"), std::string::npos) << r.output;
        }
    }
    // A failing extract must not create its destination directory.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(PackToolTest, RefusesTextThatShiftJisCannotHold) {
    test::WriteFile(dir_ / "src/bad.s", "ok\nline two 😀\n");
    std::filesystem::create_directories(dir_ / "out");
    auto r = RunCommand(kTool + " create " + Pack() + " " + (dir_ / "src") + " --utf8-to-sjis");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("bad.s"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("line 2, column 10"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(Pack()));  // nothing half-written is left
}

TEST_F(PackToolTest, TheEngineRunsAPackTheToolMade) {
    std::filesystem::create_directories(dir_ / "game/GameData");
    ASSERT_EQ(RunCommand(kTool + " create " + (dir_ / "game/GameData/data0.pack") + " " +
                         (dir_ / "src") + " --utf8-to-sjis")
                  .status,
              0);
    // Its own runtime folder keeps the single-instance lock apart from other engine runs.
    const std::string engine = "XDG_RUNTIME_DIR=" + dir_.Path() + " " + SUZURI_ENGINE;
    auto r = RunCommand(engine + " --headless " + (dir_ / "game") + " --frames 1");
    EXPECT_EQ(r.status, 0) << r.output;
    // A successful one-frame run leaves a config.txt under GameData/System, showing the engine
    // found and used the pack.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "game/GameData/System/config.txt")) << r.output;
    // Pointing the engine at the loose source folder, which holds no pack, must fail with status 1
    // and the engine's start-up message.
    r = RunCommand(engine + " --headless " + (dir_ / "src") + " --frames 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("起動に必要なデータがみつからないため起動できません。"),
              std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace suzuri
