// The "misc" object driven by script lines: file names (Shift-JIS aware), the checksum, the
// identifier, "code", the system queries, and the two commands that touch the player's machine:
// "ptof" writes only inside the game and save folders, "exct" opens only web addresses and
// documents there, and headless nothing starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "MiscClipFixture.h"
#include "TestUtil.h"
#include "base/HostPath.h"
#include "base/TextConv.h"
#include "objects/MiscObject.h"
#include "platform/DesktopOpener.h"
#include "platform/ScopedEnv.h"
#include "platform/SystemInfo.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

// Clears the injected write fault and the save root before the fixture tears down, so a fault set
// in one test cannot hit the next.
class MiscObjectTest : public test::MiscClipFixture {
  protected:
    void TearDown() override {
        SetHostWriteFault(THostWriteStep::kNone);
        ResetSaveRoot();
        test::MiscClipFixture::TearDown();
    }
    // "\scp,misc" + line with UTF-8 text converted to the script's Shift-JIS.
    void Misc(const std::string& utf8Line) { Run(Utf8ToCp932("\\scp,misc" + utf8Line)); }
    // Reads ResultStr(0) and converts it back to UTF-8 for comparison.
    std::string Answer() { return Cp932ToUtf8(Str(0)); }
    // The headless platform's opener is expected to be a RecordingOpener; the reference
    // dynamic_cast throws std::bad_cast if it is not.
    RecordingOpener& Opener() { return dynamic_cast<RecordingOpener&>(platform_->GetOpener()); }
};

// \efn gives the name, \exp the folder part with its separator, \efe the extension, and \cfe
// replaces the extension. A dot inside a folder name is no extension, so "a.b\c" has none and \cfe
// appends to it; a drive colon and a forward slash both end the folder part.
TEST_F(MiscObjectTest, FileNameParts) {
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"\\efn,\"save\\data\\a.txt\"", "a.txt"},
        {"\\exp,\"save\\data\\a.txt\"", "save\\data\\"},
        {"\\efe,\"save\\data\\a.txt\"", ".txt"},
        {"\\efe,\"x.tar.gz\"", ".gz"},
        {"\\efe,\"a.b\\c\"", ""},
        {"\\efn,\"C:y.png\"", "y.png"},
        {"\\exp,\"name\"", ""},
        {"\\exp,\"a/b/c\"", "a/b/"},
        {"\\cfe,\"a\\b.txt\",\".bmp\"", "a\\b.bmp"},
        {"\\cfe,\"a.b\\c\",\".x\"", "a.b\\c.x"},
        {"\\cfe,\"a.txt\",\"\"", "a"},
        // 表 is 0x95 0x5C: its second byte is no folder separator.
        {"\\efn,\"表\"", "表"},
        {"\\exp,\"表\"", ""},
        {"\\efn,\"フォルダ表\\ソ.txt\"", "ソ.txt"},
        {"\\exp,\"フォルダ表\\ソ.txt\"", "フォルダ表\\"},
    };
    for (const Case& c : cases) {
        Misc(c.line);
        EXPECT_EQ(Answer(), c.answer) << c.line;
    }
}

// Results are four uppercase hexadecimal digits; the empty text gives 0000.
TEST_F(MiscObjectTest, ChecksumOfTexts) {
    // Checked against a polynomial division of the message bits by x^16 + x^12 + x^5 + 1.
    const char* cases[][2] = {{"", "0000"}, {"A", "4100"}, {"123456789", "507F"}};
    for (const auto& c : cases) {
        Misc(std::string("\\crc,\"") + c[0] + "\"");
        EXPECT_EQ(Answer(), c[1]) << c[0];
    }
    EXPECT_EQ(TextChecksum16("\x01"), 0x0100);
}

// The fixed id pins the text format, and flipping its last bit must change it. Twenty \id draws
// must each be 32 uppercase hexadecimal digits, with no two alike.
TEST_F(MiscObjectTest, IdentifiersAreDistinctHexadecimalTexts) {
    std::array<uint8_t, 16> id{};
    for (int i = 0; i < 16; ++i) id[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Computed apart from the engine, byte order and all.
    EXPECT_EQ(UniqueIdText(id), "2E341CA70ED4BCC7CF955DE64F15DD66");
    id[15] ^= 1;
    EXPECT_NE(UniqueIdText(id), "2E341CA70ED4BCC7CF955DE64F15DD66");

    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        Misc("\\id");
        const std::string text = Answer();
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 20u);
}

// Each byte encodes to two characters, so sizes double. Mode 0 of \code encodes and mode 1
// decodes, and the round trip holds for empty, Shift-JIS and quote or backslash text.
TEST_F(MiscObjectTest, CodeEncodesAndDecodes) {
    for (const char* text : {"", "a", "Hello, world", "日本語のテキスト", "\\\""}) {
        const std::string sjis = Utf8ToCp932(text);
        const std::string encoded = EncodeText(sjis);
        EXPECT_EQ(encoded.size(), sjis.size() * 2);
        EXPECT_EQ(DecodeText(encoded), sjis) << text;
    }
    Run("\\scp,misc\\code,\"secret\",0");
    const std::string encoded = Str(0);
    EXPECT_NE(encoded, "secret");
    Run("\\scp,misc\\code,\"" + encoded + "\",1");
    EXPECT_EQ(Str(0), "secret");
    // Either case decodes; an odd last digit is ignored; a bad digit counts as 0.
    std::string lower = encoded;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DecodeText(lower + "7"), "secret");
    EXPECT_EQ(DecodeText("zz").size(), 1u);
    EXPECT_EQ(DecodeText("zz"), DecodeText("00"));
}

// \gcd gives the working folder with backslashes and a trailing one. \glpk is 1 only for pack 0,
// the one Game mounted; negative and out-of-range numbers give 0. \info keys ignore case, and the
// memory total comes back in MiB from the byte count; unknown keys give "".
TEST_F(MiscObjectTest, SystemQueries) {
    Misc("\\gcd");
    std::string expected = dir_.Path() + "/";
    for (char& c : expected) {
        if (c == '/') c = '\\';
    }
    EXPECT_EQ(Answer(), expected);

    Misc("\\tgt");
    EXPECT_EQ(Int(0), static_cast<int32_t>(platform_->GetClock().Milliseconds()));

    Game({{"a.txt", test::Bytes("x")}});
    for (auto [n, loaded] : {std::pair{0, 1}, {1, 0}, {-1, 0}, {16, 0}, {2147483647, 0}}) {
        Misc("\\glpk," + std::to_string(n));
        EXPECT_EQ(Int(0), loaded) << n;
    }

    SystemInfo& info = platform_->GetSystemInfo();
    Misc("\\info,\"OS,Name\"");
    EXPECT_EQ(Str(0), info.Get("OS,Name").value_or(""));
    const auto total = info.Get("MEM,TotalMemory");
    ASSERT_TRUE(total);
    Misc("\\info,\"mem,totalmemory\"");
    EXPECT_EQ(Str(0), std::to_string(std::stoll(*total) / 1024 / 1024));
    Misc("\\info,\"no,such,key\"");
    EXPECT_EQ(Str(0), "");
}

// HOME is set, XDG_CONFIG_HOME is removed so 0x1A falls back to HOME/.config, and XDG_DATA_HOME is
// pointed at dir_/data. Numbers without a folder still end in a backslash: -5 gives "\".
TEST_F(MiscObjectTest, SpecialFoldersEndInABackslash) {
    test::ScopedEnv env;
    env.Set("HOME", dir_.Path())
        .Set("XDG_CONFIG_HOME", std::nullopt)
        .Set("XDG_DATA_HOME", dir_ / "data");
    struct Case {
        int number;
        std::string folder;
    };
    const Case cases[] = {
        {0x28, dir_.Path()},
        {0x1C, dir_ / "data"},
        {0x1A, dir_ / ".config"},
        {0x24, ""},  // the Windows folder: none here
        {-5, ""},
    };
    for (const Case& c : cases) {
        Misc("\\gsf," + std::to_string(c.number));
        std::string expected = c.folder + "\\";
        for (char& ch : expected) {
            if (ch == '/') ch = '\\';
        }
        EXPECT_EQ(Answer(), expected) << c.number;
    }
}

// Targets are relative to the game folder or SaveData. The refused list covers a parent escape,
// rooted paths with either separator, a drive letter, ".." after a subfolder, a symlink whose
// folder lies outside, and the empty name. The symlink case shows the check follows links rather
// than only reading the text.
TEST_F(MiscObjectTest, CopyingAGameFileStaysInsideTheGameAndSaveFolders) {
    Game({{"docs\\manual.txt", test::Bytes("the manual")}});
    fs::create_directories(dir_ / "SaveData");
    Misc("\\ptof,\"docs\\manual.txt\",\"manual.txt\"");
    Misc("\\ptof,\"docs\\manual.txt\",\"SaveData\\copy.txt\"");
    EXPECT_EQ(test::ReadFile(dir_ / "manual.txt"), test::Bytes("the manual"));
    EXPECT_EQ(test::ReadFile(dir_ / "SaveData/copy.txt"), test::Bytes("the manual"));

    test::TempDir outside;
    ::symlink(outside.Path().c_str(), (dir_ / "link").c_str());
    const char* refused[] = {"..\\escape.txt",
                             "\\tmp\\escape.txt",
                             "/tmp/escape.txt",
                             "C:\\escape.txt",
                             "sub\\..\\..\\escape.txt",
                             "link\\escape.txt",
                             ""};
    for (const char* target : refused) {
        RunFailing(std::string("\\scp,misc\\ptof,\"docs\\manual.txt\",\"") + target + "\"");
        EXPECT_TRUE(Logged(std::string("\\ptof：ゲームフォルダとセーブフォルダの外には書き込めま"
                                       "せん：") +
                           target))
            << target;
    }
    EXPECT_FALSE(fs::exists(outside / "escape.txt"));
    EXPECT_FALSE(fs::exists(fs::path(dir_.Path()).parent_path() / "escape.txt"));

    // A missing packed source stops the script with the not-found report, and no file is created.
    RunFailing("\\scp,misc\\ptof,\"docs\\missing.txt\",\"missing.txt\"");
    EXPECT_TRUE(Logged("\\fout:指定されたファイルが見つかりません"));
    EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
}

// A short write failing with ENOSPC is injected. The old kept.txt must survive, no script error is
// raised, a log line still names \ptof, and ResultStr keeps what the earlier \code left.
TEST_F(MiscObjectTest, AFailedCopyKeepsTheOldFileAndLeavesTheResults) {
    Game({{"new.txt", test::Bytes("new")}});
    test::WriteFile(dir_ / "kept.txt", "old");
    Misc("\\code,\"x\",0");
    const std::string before = Str(0);
    SetHostWriteFault(THostWriteStep::kShortWrite, ENOSPC);
    Misc("\\ptof,\"new.txt\",\"kept.txt\"");
    SetHostWriteFault(THostWriteStep::kNone);
    EXPECT_EQ(test::ReadFile(dir_ / "kept.txt"), test::Bytes("old"));
    EXPECT_FALSE(ScriptErrorFlag());
    bool noted = false;
    for (const std::string& line : ErrorLogLines()) {
        noted = noted || Cp932ToUtf8(line).find("\\ptof") != std::string::npos;
    }
    EXPECT_TRUE(noted);
    EXPECT_EQ(Str(0), before);
}

// "HERE.TXT" finds here.txt, so the name's case is ignored; paths leaving the folders stop the
// script instead of answering 0.
TEST_F(MiscObjectTest, ExistenceOnDiskIsAskedOnlyInsideTheFolders) {
    test::WriteFile(dir_ / "here.txt", "x");
    Misc("\\gfe,\"HERE.TXT\"");
    EXPECT_EQ(Int(0), 1);
    Misc("\\gfe,\"absent.txt\"");
    EXPECT_EQ(Int(0), 0);
    RunFailing("\\scp,misc\\gfe,\"..\\x.txt\"");
    RunFailing("\\scp,misc\\gfe,\"/etc/passwd\"");
    EXPECT_TRUE(Logged("\\gfe：ゲームフォルダとセーブフォルダの外は調べられません：/etc/passwd"));
}

// The web address and its parameters reach the opener unchanged, a document is opened by its
// absolute path under the game folder, and the headless echo prints "[open] target parameters".
// Like \ptof, \exct leaves ResultStr as it was.
TEST_F(MiscObjectTest, ExctOpensWebAddressesAndDocumentsOnly) {
    test::WriteFile(dir_ / "manual.html", "<p>manual</p>");
    Misc("\\code,\"x\",0");
    const std::string before = Str(0);
    Misc("\\exct,\"https://example.com/a?b=1\",\"--new-window\"");
    Misc("\\exct,\"manual.html\"");
    ASSERT_EQ(Opener().Requests().size(), 2u);
    EXPECT_EQ(Opener().Requests()[0].target, "https://example.com/a?b=1");
    EXPECT_EQ(Opener().Requests()[0].parameters, "--new-window");
    EXPECT_EQ(Opener().Requests()[1].target, dir_ / "manual.html");
    EXPECT_NE(echo_.str().find("[open] https://example.com/a?b=1 --new-window\n"),
              std::string::npos);
    EXPECT_EQ(Str(0), before);

    test::WriteFile(dir_ / "run.sh", "echo hi");
    test::WriteFile(dir_ / "tool", "plain text");
    ::chmod((dir_ / "tool").c_str(), 0755);
    test::WriteFile(dir_ / "prog.dat", std::string("\x7F"
                                                   "ELF\x02\x01",
                                                   6));
    test::WriteFile(dir_ / "script.txt", "#!/bin/sh\necho hi\n");
    test::WriteFile(dir_ / "game.desktop", "[Desktop Entry]\nExec=sh\n");
    // Refused: a script by extension, a file with the executable bit, an ELF header, a "#!" line
    // inside a .txt, a desktop entry, a missing file, escapes, rooted paths, the file: and
    // javascript: schemes, an address without a host, one with a space, and the empty target.
    const char* refused[] = {"run.sh",
                             "tool",
                             "prog.dat",
                             "script.txt",
                             "game.desktop",
                             "absent.pdf",
                             "..\\manual.html",
                             "/etc/hostname",
                             "file:///etc/passwd",
                             "javascript:alert(1)",
                             "http://",
                             "https://example.com/a b",
                             ""};
    for (const char* target : refused) {
        RunFailing(std::string("\\scp,misc\\exct,\"") + target + "\"");
    }
    // The count is still the two accepted requests, so no refused target reached the opener.
    EXPECT_EQ(Opener().Requests().size(), 2u);
}

}  // namespace
}  // namespace suzuri
