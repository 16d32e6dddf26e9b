#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestUtil.h"
#include "base/HostPath.h"

namespace suzuri {
namespace {

using test::TempDir;

TEST(HostPath, FindsGamePathsComponentByComponentWithoutRegardToCase) {
    TempDir dir;
    test::WriteFile(dir / "GameData/System/Config.TXT", "x");
    test::WriteFile(dir / "GameData/表/Data.bin", "y");
    test::ScopedChdir cd(dir.Path());

    EXPECT_EQ(FindHostPath("gamedata\\system\\config.txt"), "GameData/System/Config.TXT");
    EXPECT_EQ(FindHostPath("GAMEDATA/SYSTEM/CONFIG.TXT"), "GameData/System/Config.TXT");
    // A CP932 name finds the UTF-8 spelling on disk, trail byte 0x5C included.
    EXPECT_EQ(FindHostPath("GameData\\\x95\x5C\\data.bin"), "GameData/表/Data.bin");
    EXPECT_FALSE(FindHostPath("GameData\\missing.txt"));
    EXPECT_FALSE(FindHostPath(""));
    EXPECT_TRUE(LooseFileExists("gamedata\\system\\config.txt"));
    EXPECT_FALSE(LooseFileExists("gamedata\\system"));  // a folder is not a file
    // New files keep the folders' spelling on disk and take the given spelling for the rest.
    EXPECT_EQ(HostPathFor("gamedata\\system\\New.txt"), "GameData/System/New.txt");
    EXPECT_EQ(HostPathFor("SaveData\\\x95\x5C.svd"), "SaveData/表.svd");
}

TEST(HostPath, AtomicWriteReplacesWholeOrNotAtAll) {
    TempDir dir;
    const std::string file = dir / "config.txt";
    ASSERT_TRUE(WriteHostFileAtomic(file, "old", 3));
    ASSERT_TRUE(WriteHostFileAtomic(file, "newer", 5));
    EXPECT_EQ(ReadHostFile(file), test::Bytes("newer"));
    // A failing write (here: a folder that does not exist) leaves nothing behind.
    EXPECT_FALSE(WriteHostFileAtomic(dir / "missing/config.txt", "x", 1));
    // A read-only folder refuses the temporary file; the previous content survives.
    if (::geteuid() != 0) {
        ::chmod(dir.Path().c_str(), 0555);
        EXPECT_FALSE(WriteHostFileAtomic(file, "lost", 4));
        ::chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ(ReadHostFile(file), test::Bytes("newer"));
    }
    EXPECT_FALSE(ReadHostFile(dir / "nothing"));
    EXPECT_FALSE(ReadHostFile(dir.Path()));
}

}  // namespace
}  // namespace suzuri
