// A source folder read as its pack would be: the same names found, the same bytes read; changes
// seen by a new scan; names that a pack cannot hold twice; the folder mounted over the packs.
#include "storage/SourceFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/TextConv.h"
#include "storage/FilePackLib.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

// A temporary folder with one script at the top, a picture, a UTF-8 script with a byte-order mark
// under a non-ASCII folder name, and a table already in Shift-JIS: four files in all.
class SourceFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "BG");
        fs::create_directories(dir_ / "シナリオ");
        fs::create_directories(dir_ / "System");
        test::WriteFile(dir_ / "StartUp.s", "@@top\r\n// はじめ\r\n\\wait,10\r\n");
        test::WriteFile(dir_ / "BG/Sky.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0, 1, 2});
        test::WriteFile(dir_ / "シナリオ/第一章.s", "\xEF\xBB\xBF@@a\r\n吾輩は猫である\r\n");
        // Already Shift-JIS: not UTF-8, so it is taken as it is.
        test::WriteFile(dir_ / "System/table.dat", Utf8ToCp932("名前=値\r\n"));
    }

    // Moves the file's time forward by a larger amount on each call (1 s, then 2 s, and so on), so
    // a rewrite still gets a new time even when it lands within the file system's time resolution.
    void Touch(const std::string& relative) {
        const fs::path path = dir_ / relative;
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(++touches_));
    }

    test::TempDir dir_;
    int touches_ = 0;
};

TEST_F(SourceFolderTest, FindsAndReadsWhatThePackOfTheFolderHolds) {
    test::TempDir out;
    const std::string pack = out / "data0.pack";
    const test::RunResult r = test::RunCommand(
        test::Cat({SUZURI_PACK_TOOL, " create ", pack, " ", dir_.Path(), " --utf8-to-sjis 2>&1"}));
    ASSERT_EQ(r.status, 0) << r.output;
    THashFilePack packed(pack, true);
    TSourceFolder folder(dir_.Path());
    folder.Rescan();
    // Four files are counted; the three folders are not.
    EXPECT_EQ(folder.Count(), 4u);

    // Mixed case, both separators, a leading separator, a doubled separator, "..", a bare folder,
    // a bare file name, a trailing separator and a missing file: on each, the folder must agree
    // with the pack, whatever the pack says.
    const std::vector<std::string> names = {
        "startup.s",
        "STARTUP.S",
        "bg\\sky.png",
        "BG/Sky.PNG",
        "\\bg\\\\sky.png",
        "bg\\x\\..\\sky.png",
        "bg",
        "sky.png",
        "system\\table.dat",
        "bg\\sky.png\\",
        Utf8ToCp932("シナリオ\\第一章.s"),
        Utf8ToCp932("シナリオ/第二章.s"),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(Cp932ToUtf8(name));
        // Only the pack gets the normalised path; the folder is given the raw name and has to
        // normalise it the same way itself.
        const std::string path = NormaliseGamePath(name);
        ASSERT_EQ(folder.Has(name), packed.Has(path));
        // For a name the pack lacks, the folder's Load gives null rather than raising.
        if (!packed.Has(path)) {
            EXPECT_EQ(folder.Load(name), nullptr);
            continue;
        }
        auto fromFolder = folder.Load(name);
        auto fromPack = packed.Load(path);
        ASSERT_TRUE(fromFolder && fromPack);
        EXPECT_EQ(std::vector<uint8_t>(fromFolder->Data(), fromFolder->Data() + fromFolder->Size()),
                  std::vector<uint8_t>(fromPack->Data(), fromPack->Data() + fromPack->Size()));
    }
    // The script is Shift-JIS as the engine reads it, without the byte-order mark.
    EXPECT_EQ(folder.Load(Utf8ToCp932("シナリオ\\第一章.s"))->Text(),
              Utf8ToCp932("@@a\r\n吾輩は猫である\r\n"));
    // SourceName ignores case and gives the file's spelling on disk, in UTF-8 with forward
    // slashes.
    EXPECT_EQ(folder.SourceName(Utf8ToCp932("シナリオ\\第一章.S")), "シナリオ/第一章.s");
    EXPECT_EQ(folder.SourceName("bg\\sky.png"), "BG/Sky.png");
}

TEST_F(SourceFolderTest, ANewScanNamesWhatWasAddedChangedOrRemoved) {
    TSourceFolder folder(dir_.Path());
    // The first scan reports nothing, even though every file is new to this object.
    EXPECT_TRUE(folder.Rescan().empty());
    EXPECT_TRUE(folder.Rescan().empty());

    test::WriteFile(dir_ / "BG/Sky.png", std::vector<uint8_t>{1, 2, 3});
    // The size changes too; Touch makes sure the time differs as well.
    Touch("BG/Sky.png");
    fs::remove(dir_ / "System/table.dat");
    test::WriteFile(dir_ / "BG/Night.png", std::vector<uint8_t>{4});
    // The list is sorted and uses lower-cased game names with backslashes; it covers one file
    // added, one changed and one removed.
    EXPECT_EQ(folder.Rescan(),
              (std::vector<std::string>{"bg\\night.png", "bg\\sky.png", "system\\table.dat"}));
    EXPECT_FALSE(folder.Has("system\\table.dat"));
    EXPECT_EQ(folder.Load("bg\\sky.png")->Size(), 3u);
    // Changes are reported only once: a further scan with no edits gives an empty list.
    EXPECT_TRUE(folder.Rescan().empty());
}

TEST_F(SourceFolderTest, OfTwoNamesDifferingInCaseOnlyTheFirstIsKeptAndTheOtherReported) {
    // On a case-sensitive file system this file sits beside "BG/Sky.png" under the same game name.
    test::WriteFile(dir_ / "bg/sky.png", std::vector<uint8_t>{7});
    TSourceFolder folder(dir_.Path());
    folder.Rescan();
    // "BG/Sky.png" sorts first, as the pack tool would add it.
    EXPECT_EQ(folder.SourceName("bg\\sky.png"), "BG/Sky.png");
    ASSERT_EQ(folder.Problems().size(), 1u);
    // The single problem names the file that was dropped.
    EXPECT_NE(folder.Problems()[0].find("bg/sky.png"), std::string::npos);
}

TEST_F(SourceFolderTest, AUtf8CharacterWithoutAShiftJisFormFailsTheLoadWithItsPlace) {
    test::WriteFile(dir_ / "StartUp.s", "@@top\r\n\\cal,a=\"\xF0\x9F\x98\x80\"\r\n");
    TSourceFolder folder(dir_.Path());
    folder.Rescan();
    try {
        folder.Load("startup.s");
        FAIL() << "no error";
    } catch (const EError& e) {
        // The column counts characters from 1: in the second line, backslash, "cal", comma, "a",
        // "=" and the quote take columns 1 to 8, so the character is at column 9.
        EXPECT_EQ(std::string(e.what()),
                  "StartUp.s: no Shift-JIS form for the character at line 2, column 9");
    }
    // A picture is never converted, whatever its bytes.
    EXPECT_EQ(folder.Load("bg\\sky.png")->Size(), 7u);
}

TEST_F(SourceFolderTest, MountedItLiesOverThePacksForEveryGameFileRead) {
    auto folder = std::make_shared<TSourceFolder>(dir_.Path());
    folder->Rescan();
    test::TempDir game;
    test::ScopedChdir in(game.Path());
    // The empty game folder has no packs, so nothing loads and opening the packs fails.
    EXPECT_EQ(LoadGameFile("startup.s"), nullptr);
    EXPECT_FALSE(OpenGamePacks("GameData\\"));
    MountSourceFolder(folder);
    // With a folder mounted, opening the packs succeeds even though there are no pack files.
    EXPECT_TRUE(OpenGamePacks("GameData\\"));
    // The name comes back with backslashes but keeps the case it was asked in, not the case on
    // disk.
    EXPECT_EQ(ResolveGamePath("BG/SKY.PNG"), "BG\\SKY.PNG");
    auto script = LoadGameFile("StartUp.s");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->Text(), Utf8ToCp932("@@top\r\n// はじめ\r\n\\wait,10\r\n"));
    CloseGamePacks();

    // A pack of the game folder stays below it: what the folder has comes from the folder.
    fs::create_directories(game / "GameData");
    {
        // This pack holds a different startup.s and a voice file that the folder does not have.
        TPackWriter writer(game / "GameData/data0.pack");
        writer.Add("startup.s", test::Bytes("@@top\r\n"));
        writer.Add("voice\\v001.ogg", test::Bytes("OggS"));
        writer.Finish();
    }
    ASSERT_TRUE(OpenGamePacks("GameData\\"));
    // The folder's startup.s is used, not the pack's shorter one.
    EXPECT_EQ(LoadGameFile("startup.s")->Text(), script->Text());
    ASSERT_NE(LoadGameFile("voice\\v001.ogg"), nullptr);
    EXPECT_EQ(LoadGameFile("voice\\v001.ogg")->Text(), "OggS");
    // After unmounting, only the pack answers: its own startup.s loads, and the name that only the
    // folder had no longer resolves.
    MountSourceFolder(nullptr);
    EXPECT_EQ(LoadGameFile("startup.s")->Text(), "@@top\r\n");
    EXPECT_EQ(ResolveGamePath("BG/SKY.PNG"), "");
    CloseGamePacks();
}

}  // namespace
}  // namespace suzuri
