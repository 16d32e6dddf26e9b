/*
 * Checks the table that resolves a bare file name against a list of directory prefixes. The
 * fixture replaces the existence check with a case-insensitive lookup in files_ and records the
 * names passed to the load notification, so Resolve can be checked without touching the disk. The
 * last test instead connects the table to packed game files through UseGameFiles. The other tests
 * cover adding and removing directories with their single trailing backslash, clearing, and the
 * byte layout of the save form, whose load either replaces the whole table or leaves it as it was.
 */
#include "script/KelPathLib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/Sjis.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

// A path table whose existence test answers from a fixed set of names (ignoring case) and which
// records what it offers to the load notification.
class KelPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each candidate name Resolve tries is answered here: it counts as present when any entry
        // of files_ matches it, ignoring case.
        path_.SetExistsHook([this](const std::string& name) {
            for (const auto& f : files_) {
                if (SameText(f, name)) return true;
            }
            return false;
        });
        // Only resolutions asked with the load flag and giving a non-empty name reach this list
        // (see OnlyNonEmptyLoadResolutionsAreNotified).
        path_.SetLoadNotify([this](const std::string& name) { notified_.push_back(name); });
    }

    TKelPath path_;
    std::vector<std::string> files_;
    std::vector<std::string> notified_;
};

TEST_F(KelPathTest, ResolvesTheNameItselfThenPrefixesInOrder) {
    files_ = {"top.s", "a\\x.bmp", "b\\x.bmp", "b\\y.bmp"};
    EXPECT_EQ(path_.Resolve("top.s", false), "top.s");  // empty table
    // With no directories only the bare name is tried, so a file that exists only under a prefix
    // is not found.
    EXPECT_EQ(path_.Resolve("x.bmp", false), "");
    path_.AddDirectory("a");
    path_.AddDirectory("b\\");
    // Directories are tried in the order they were added: x.bmp exists under both a and b, and a
    // wins. "a" gained a backslash, and "b\\" kept its single one.
    EXPECT_EQ(path_.Resolve("x.bmp", false), "a\\x.bmp");
    EXPECT_EQ(path_.Resolve("y.bmp", false), "b\\y.bmp");
    EXPECT_EQ(path_.Resolve("z.bmp", false), "");
    EXPECT_EQ(path_.Resolve("", false), "");
    files_.push_back("x.bmp");
    // The bare name is tried before any prefix, so once x.bmp exists at the top level it beats
    // a\\x.bmp.
    EXPECT_EQ(path_.Resolve("x.bmp", false), "x.bmp");
}

TEST_F(KelPathTest, OnlyNonEmptyLoadResolutionsAreNotified) {
    files_ = {"a\\x.bmp"};
    path_.AddDirectory("a");
    path_.Resolve("x.bmp", false);
    // A failed lookup notifies nothing even with the load flag set, and a successful lookup
    // without the flag stays silent too.
    path_.Resolve("missing.bmp", true);
    EXPECT_TRUE(notified_.empty());
    EXPECT_EQ(path_.Resolve("x.bmp", true), "a\\x.bmp");
    // The notification gets the resolved, prefixed name, not the name that was asked for.
    EXPECT_EQ(notified_, std::vector<std::string>{"a\\x.bmp"});
}

TEST(KelPath, WithoutAnExistenceTestNothingResolves) {
    TKelPath path;
    path.AddDirectory("a");
    // With neither an existence hook nor UseGameFiles, no candidate counts as present, so even a
    // load request returns an empty name.
    EXPECT_EQ(path.Resolve("x.bmp", true), "");
}

TEST_F(KelPathTest, AddAppendsOneBackslashAndKeepsNoDuplicates) {
    EXPECT_TRUE(path_.AddDirectory("bg"));
    // Duplicates are found after normalising to one trailing backslash and comparing without case,
    // so "BG\\" is refused as a copy of "bg\\".
    EXPECT_FALSE(path_.AddDirectory("BG\\"));
    // The trail byte of 表 is 0x5C, yet the name does not end in a backslash.
    EXPECT_TRUE(path_.AddDirectory("\x95\x5C"));
    EXPECT_TRUE(path_.AddDirectory("se\\"));
    EXPECT_EQ(path_.Items(), (std::vector<std::string>{"bg\\", "\x95\x5C\\", "se\\"}));
    // A 65536-byte name is refused; with its backslash it would not fit the two-byte length that
    // the save form writes for each entry. The count stays at three.
    EXPECT_FALSE(path_.AddDirectory(std::string(0x10000, 'a')));
    EXPECT_EQ(path_.Count(), 3u);
}

TEST_F(KelPathTest, RemoveComparesTheDirectoryAsWritten) {
    path_.AddDirectory("bg");
    path_.AddDirectory("se");
    // Removal compares against the stored form, ignoring case: "bg" without its backslash misses,
    // while "BG\\" removes "bg\\".
    EXPECT_FALSE(path_.RemoveDirectory("bg"));
    EXPECT_EQ(path_.Count(), 2u);
    EXPECT_TRUE(path_.RemoveDirectory("BG\\"));
    EXPECT_EQ(path_.Items(), std::vector<std::string>{"se\\"});
}

TEST_F(KelPathTest, ClearEmptiesTheTableAndTheLock) {
    path_.AddDirectory("bg");
    path_.SetLock(1);
    // Clear resets the lock value as well as the entries.
    path_.Clear();
    EXPECT_EQ(path_.Count(), 0u);
    EXPECT_EQ(path_.Lock(), 0);
}

TEST_F(KelPathTest, SaveFormRoundTripsAndReplacesTheTable) {
    path_.AddDirectory("bg");
    path_.AddDirectory("\x95\x5C");
    path_.SetLock(1);
    TMemoryStream saved;
    path_.SaveToStream(saved);
    // The layout is a 4-byte little-endian entry count (2), then each entry as a 2-byte
    // little-endian length followed by its bytes, trailing backslash included (e.g.
    // 3,0,'b','g','\\'), then one lock byte (1).
    const std::vector<uint8_t> expected = {2,    0, 0, 0,    3,    0,    'b', 'g',
                                           '\\', 3, 0, 0x95, 0x5C, '\\', 1};
    ASSERT_EQ(saved.Size(), expected.size());
    saved.Seek(0);
    std::vector<uint8_t> bytes(saved.Size());
    saved.Read(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, expected);

    TKelPath other;
    other.AddDirectory("old");
    TMemoryStream in(bytes);
    // Loading replaces the "old\\" entry rather than appending to it, and restores the lock.
    other.LoadFromStream(in);
    EXPECT_EQ(other.Items(), path_.Items());
    EXPECT_EQ(other.Lock(), 1);
}

TEST_F(KelPathTest, DamagedSaveDataLeavesTheTableUntouched) {
    path_.AddDirectory("keep");
    // Each sample must throw EReadError and leave the single "keep\\" entry in place, so a partial
    // read never changes the table.
    const std::vector<std::vector<uint8_t>> damaged = {
        {},                              // no count
        {0xFF, 0xFF, 0xFF, 0xFF, 0},     // negative count
        {0xFF, 0xFF, 0xFF, 0x7F, 0, 0},  // count far beyond the data
        {1, 0, 0, 0, 9, 0, 'a', 'b'},    // string cut short
        {1, 0, 0, 0, 2, 0, 'a', '\\'},   // lock byte missing
    };
    for (const auto& d : damaged) {
        TMemoryStream in(d);
        EXPECT_THROW(path_.LoadFromStream(in), EReadError);
        EXPECT_EQ(path_.Items(), std::vector<std::string>{"keep\\"});
    }
}

TEST(KelPath, ResolvesAndLoadsThroughTheGameFiles) {
    test::TempDir dir;
    test::ScopedChdir cd(dir.Path());
    std::filesystem::create_directories(dir / "GameData");
    {
        TPackWriter w(dir / "GameData/data0.pack");
        w.Add("a\\x.bmp", test::Bytes("from a"));
        w.Add("b\\x.bmp", test::Bytes("from b"));
        w.Add("b\\only.txt", test::Bytes("only b"));
        w.Finish();
    }
    // The pack path is relative to the current directory, which ScopedChdir has set to the
    // temporary folder.
    ASSERT_TRUE(OpenGamePacks("GameData\\"));
    TKelPath path;
    // After UseGameFiles the table resolves and loads names from the opened packs instead of
    // asking a hook.
    path.UseGameFiles();
    path.AddDirectory("a");
    path.AddDirectory("b");
    // x.bmp is in both a and b; the directory added first supplies it.
    auto x = path.LoadFile("x.bmp");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->Text(), "from a");
    // "ONLY.TXT" matches b\\only.txt, ignoring case, through the second directory.
    auto only = path.LoadFile("ONLY.TXT");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->Text(), "only b");
    EXPECT_EQ(path.LoadFile("missing.txt"), nullptr);
    // The packs are closed here, before cd and dir go out of scope.
    CloseGamePacks();
}

}  // namespace
}  // namespace suzuri
