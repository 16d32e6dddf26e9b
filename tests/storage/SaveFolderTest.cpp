#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TestUtil.h"
#include "base/HostPath.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

using test::TempDir;

constexpr uint32_t kKey = 0x0000BEEF;

// A game folder as the working directory, with the save root back at the game folder after.
class SaveFolderTest : public testing::Test {
  protected:
    SaveFolderTest() : game_(dir_ / "MyGame"), cd_((MakeGame(), game_)) { ResetSaveRoot(); }
    ~SaveFolderTest() override {
        ResetSaveRoot();
        SetHostWriteFault(THostWriteStep::kNone);
    }
    void MakeGame() { test::WriteFile(game_ + "/Game.dat", "x"); }

    // Writes a quick save with the given save time (days since 30 December 1899).
    void WriteQuickSave(int n, double when) {
        TKelSaveData save(kKey);
        save.SetHeader("q", "", "", "", "");
        save.Header().saveTime = when;
        save.SetData({1, 2, 3});
        ASSERT_TRUE(save.SaveToFile(*SaveFilePath(QuickSaveFileName(n)), true, true));
    }

    TempDir dir_;
    std::string game_;
    test::ScopedChdir cd_;
};

TEST_F(SaveFolderTest, WritableGameFolderKeepsSavesBesideTheGame) {
    std::string where;
    ASSERT_TRUE(ChooseSaveRoot(where, dir_ / "xdg"));
    EXPECT_EQ(SaveRoot(), "");
    struct stat st;
    ASSERT_EQ(::stat("SaveData", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(where.rfind("save folder: ", 0), 0u) << where;
    EXPECT_NE(where.find("MyGame/SaveData"), std::string::npos) << where;
    EXPECT_EQ(PlayerFilePath("SaveData\\SystemData.dat"), "SaveData/SystemData.dat");
    EXPECT_EQ(SaveFilePath("SaveData1.svd"), "SaveData/SaveData1.svd");
    // An existing folder keeps its spelling on disk; nothing but the folder was left behind.
    ResetSaveRoot();
    ASSERT_EQ(::rename("SaveData", "savedata"), 0);
    ASSERT_TRUE(ChooseSaveRoot(where, dir_ / "xdg"));
    EXPECT_EQ(SaveFilePath("a.svd"), "savedata/a.svd");
    EXPECT_TRUE(ListSaveFiles().empty());
    EXPECT_NE(::access((dir_ / "xdg").c_str(), F_OK), 0);
}

TEST_F(SaveFolderTest, ReadOnlyGameFolderMovesThePlayersFilesToTheDataFolder) {
    // The game folder's probe write fails as on a read-only mount; the data folder's succeeds.
    SetHostWriteFault(THostWriteStep::kOpen, EROFS, 1);
    std::string where;
    ASSERT_TRUE(ChooseSaveRoot(where, dir_ / "xdg/suzuri/MyGame"));
    EXPECT_EQ(SaveRoot(), dir_ / "xdg/suzuri/MyGame/");
    EXPECT_EQ(where, "save folder: " + dir_ / "xdg/suzuri/MyGame/SaveData");
    // The game folder got no SaveData of its own.
    EXPECT_NE(::access("SaveData", F_OK), 0);
    EXPECT_EQ(PlayerFilePath("SaveData\\SystemData.dat"),
              dir_ / "xdg/suzuri/MyGame/SaveData/SystemData.dat");
    EXPECT_EQ(PlayerFilePath("\\GameData\\System\\config.txt"),
              dir_ / "xdg/suzuri/MyGame/GameData/System/config.txt");
    // Names are found without regard to case there too.
    WriteQuickSave(0, 100);
    EXPECT_EQ(SaveFilePath("QUICKSAVEDATA0.SVD"),
              dir_ / "xdg/suzuri/MyGame/SaveData/QuickSaveData0.svd");
    EXPECT_EQ(ListSaveFiles(), std::vector<std::string>{"QuickSaveData0.svd"});

    // Without an explicit folder the XDG data home is used, named after the game folder.
    ResetSaveRoot();
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    SetHostWriteFault(THostWriteStep::kOpen, EACCES, 1);
    ASSERT_TRUE(ChooseSaveRoot(where));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(SaveRoot(), dir_ / "data/suzuri/MyGame/");

    // When neither place can be written there is no save folder.
    ResetSaveRoot();
    SetHostWriteFault(THostWriteStep::kOpen, EROFS);
    EXPECT_FALSE(ChooseSaveRoot(where, dir_ / "xdg2"));
    EXPECT_NE(where.find("none"), std::string::npos) << where;
}

TEST_F(SaveFolderTest, AFileInTheWayIsAnErrorNotAReasonToMove) {
    // The game folder can be written, but a file holds the name "SaveData".
    test::WriteFile("SaveData", "in the way");
    std::string where;
    EXPECT_FALSE(ChooseSaveRoot(where, dir_ / "xdg"));
    EXPECT_NE(where.find("none"), std::string::npos) << where;
    EXPECT_NE(::access((dir_ / "xdg").c_str(), F_OK), 0);
}

TEST_F(SaveFolderTest, TemporariesOfWritersThatAreGoneAreRemoved) {
    std::string where;
    ASSERT_TRUE(ChooseSaveRoot(where));
    // A pid that no process has (above the kernel's limit), this process's own, and a save.
    const std::string gone = "SaveData/a.svd.tmp999999999";
    const std::string mine = "SaveData/b.svd.tmp" + std::to_string(::getpid());
    for (const std::string& f : {gone, mine, std::string("SaveData/c.svd")})
        test::WriteFile(f, "x");
    ASSERT_TRUE(ChooseSaveRoot(where));
    EXPECT_NE(::access(gone.c_str(), F_OK), 0);
    EXPECT_EQ(::access(mine.c_str(), F_OK), 0);
    EXPECT_EQ(::access("SaveData/c.svd", F_OK), 0);
}

TEST_F(SaveFolderTest, SaveFileNamesStayInsideTheSaveFolder) {
    for (const char* bad : {"../x", "/etc/passwd", "a\\..\\..\\b", "C:\\x", "C:x", "..", ".", "",
                            "sub/a.svd", "sub\\a.svd"}) {
        EXPECT_FALSE(SaveFilePath(bad)) << bad;
        EXPECT_FALSE(DeleteSaveFile(bad)) << bad;
    }
    // 0x5C as the second byte of a two-byte character is no separator.
    EXPECT_EQ(SaveFilePath("\x95\x5C.svd"), "SaveData/表.svd");
    EXPECT_EQ(SaveFilePath("a..b.svd"), "SaveData/a..b.svd");
}

TEST_F(SaveFolderTest, ListsReadsAndDeletesSaves) {
    std::string where;
    ASSERT_TRUE(ChooseSaveRoot(where));
    WriteQuickSave(1, 200);
    test::WriteFile("SaveData/notes.txt", "x");
    test::WriteFile("SaveData/Broken.SVD", "not a save");
    EXPECT_EQ(ListSaveFiles(), (std::vector<std::string>{"Broken.SVD", "QuickSaveData1.svd"}));
    EXPECT_TRUE(SaveFileExists("quicksavedata1.svd"));
    auto header = ReadSaveHeader("QuickSaveData1.svd", false, kKey);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Header().saveTime, 200);
    EXPECT_FALSE(ReadSaveHeader("Broken.SVD", false, kKey));
    EXPECT_FALSE(ReadSaveHeader("missing.svd", false, kKey));
    EXPECT_TRUE(DeleteSaveFile("QuickSaveData1.svd"));
    EXPECT_FALSE(DeleteSaveFile("QuickSaveData1.svd"));
    EXPECT_EQ(ListSaveFiles(), std::vector<std::string>{"Broken.SVD"});
}

TEST_F(SaveFolderTest, NextQuickSaveFillsGapsThenReplacesTheOldest) {
    std::string where;
    ASSERT_TRUE(ChooseSaveRoot(where));
    EXPECT_EQ(QuickSaveFileName(3), "QuickSaveData3.svd");
    EXPECT_EQ(NextQuickSaveName(8, kKey), "QuickSaveData0.svd");
    EXPECT_EQ(NewestQuickSaveName(8, kKey), "");
    EXPECT_EQ(NextQuickSaveName(0, kKey), "");

    WriteQuickSave(0, 500);
    WriteQuickSave(2, 300);
    EXPECT_EQ(NextQuickSaveName(8, kKey), "QuickSaveData1.svd");  // the first gap

    // All eight present: the oldest time wins, the earlier file on equal times.
    const double times[8] = {500, 400, 300, 900, 300, 800, 700, 600};
    for (int n = 0; n < 8; ++n) WriteQuickSave(n, times[n]);
    EXPECT_EQ(NextQuickSaveName(8, kKey), "QuickSaveData2.svd");
    EXPECT_EQ(NewestQuickSaveName(8, kKey), "QuickSaveData3.svd");

    // An unreadable header is passed over, whatever its time would have been.
    test::WriteFile("SaveData/QuickSaveData2.svd", "damaged");
    EXPECT_EQ(NextQuickSaveName(8, kKey), "QuickSaveData4.svd");
    test::WriteFile("SaveData/QuickSaveData3.svd", "damaged");
    EXPECT_EQ(NewestQuickSaveName(8, kKey), "QuickSaveData5.svd");
}

}  // namespace
}  // namespace suzuri
