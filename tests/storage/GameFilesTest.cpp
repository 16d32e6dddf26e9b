/*
 * Tests how game files are found. NormaliseGamePath cleans a requested name, OpenGamePacks opens
 * the numbered dataN.pack files in a folder, and ResolveGamePath and LoadGameFile look names up in
 * packs, loose files and optional hooks. The fixture makes a temporary directory the working
 * directory so that relative folder names resolve there. TearDown closes the packs and clears the
 * hooks and the checksum-failure handler.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

using test::TempDir;

TEST(GameFiles, NormalisesNames) {
    // Leading separators vanish, '/' becomes a backslash, and '..' removes the component before it
    // or stays when there is none.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\\a\\\\b\\..\\c.bmp", "a\\c.bmp"},
        {"a//b", "a\\\\b"},  // a doubled slash is not collapsed
        {"..\\x", "..\\x"},
        {"a\\\\\\b", "a\\\\b"},  // one following backslash per separator
        {"/x/y", "x\\y"},
        {"a\\b\\..\\..\\c", "c"},
        {"a\\..\\..\\c", "..\\c"},
        {"a\\(b\\..)\\c", "a\\(b\\..)\\c"},  // separators inside brackets do not split
        {"\x95\x5C\\..\\x", "x"},            // 表 then "..": the trail byte is no separator
        {"\x95\x5C\\x", "\x95\x5C\\x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormaliseGamePath(c.in), c.out) << c.in;
}

class GameFilesTest : public ::testing::Test {
  protected:
    // Changing directory lets OpenGamePacks take a relative folder. dir_ is declared before cd_,
    // so it is destroyed after the old directory is restored.
    void SetUp() override { cd_ = std::make_unique<test::ScopedChdir>(dir_.Path()); }
    // Packs, hooks and the handler are process-wide, so they are cleared before leaving the
    // directory to keep one test from seeing another's state.
    void TearDown() override {
        CloseGamePacks();
        SetGameFileHooks(nullptr, nullptr);
        SetPackChecksumFailureHandler(nullptr);
        cd_.reset();
    }
    void MakePack(int n, std::vector<std::pair<std::string, std::string>> files) {
        std::filesystem::create_directories(dir_ / "GameData");
        // The number n is the one IsPackLoaded later reports on.
        TPackWriter w(dir_ / ("GameData/data" + std::to_string(n) + ".pack"));
        for (auto& [name, content] : files) w.Add(name, test::Bytes(content));
        w.Finish();
    }
    static std::string Load(const std::string& name) {
        auto s = LoadGameFile(name);
        return s ? std::string(s->Text()) : "<none>";
    }

    TempDir dir_;
    std::unique_ptr<test::ScopedChdir> cd_;
};

TEST_F(GameFilesTest, HigherPacksOverrideLowerOnes) {
    // A file that is not a pack does not stop the folder from opening.
    test::WriteFile(dir_ / "GameData/readme.txt", "");
    MakePack(0, {{"StartUp.s", "zero"}, {"only0.txt", "0"}});
    MakePack(3, {{"startup.s", "three"}});
    // The folder is given in another case. File names also match regardless of case, and pack 3
    // wins over pack 0 for the same name.
    ASSERT_TRUE(OpenGamePacks("gamedata\\"));
    EXPECT_TRUE(IsPackLoaded(0));
    EXPECT_FALSE(IsPackLoaded(1));
    EXPECT_TRUE(IsPackLoaded(3));
    // 16 and -1 report false, like an absent pack.
    EXPECT_FALSE(IsPackLoaded(16));
    EXPECT_FALSE(IsPackLoaded(-1));
    EXPECT_EQ(Load("StartUp.s"), "three");
    EXPECT_EQ(Load("/ONLY0.TXT"), "0");
    // Resolving returns the normalised name as asked, not the name stored in the pack.
    EXPECT_EQ(ResolveGamePath("\\Only0.txt"), "Only0.txt");
    EXPECT_EQ(ResolveGamePath("missing.txt"), "");
    EXPECT_EQ(Load("missing.txt"), "<none>");
    EXPECT_NE(GameDataFolderPath().find("GameData"), std::string::npos);
    CloseGamePacks();
    EXPECT_FALSE(IsPackLoaded(0));
    EXPECT_EQ(GameDataFolderPath(), "");
}

TEST_F(GameFilesTest, LooseFilesResolveButLoadOnlyBeforeTheHooks) {
    MakePack(0, {{"a.txt", "packed"}});
    test::WriteFile(dir_ / "Loose.txt", "loose");
    test::WriteFile(dir_ / "Loose.s", "script");
    ASSERT_TRUE(OpenGamePacks("GameData\\"));
    EXPECT_EQ(ResolveGamePath("loose.txt"), "loose.txt");
    EXPECT_EQ(Load("loose.txt"), "loose");
    EXPECT_EQ(Load("loose.s"), "<none>");  // scripts come from packs only

    std::vector<std::string> asked;
    // The first hook answers whether a name exists and the second opens it. Once they are set,
    // loose files still resolve but no longer load, packs still load, and names the hook accepts
    // load from it.
    SetGameFileHooks(
        [&](const std::string& n) {
            asked.push_back(n);
            return n == "$$$shot.bmp";
        },
        [&](const std::string& n) {
            if (n != "$$$shot.bmp") return std::unique_ptr<TMemoryStream>();
            return std::make_unique<TMemoryStream>(test::Bytes("virtual"));
        });
    EXPECT_EQ(ResolveGamePath("loose.txt"), "loose.txt");
    EXPECT_EQ(Load("loose.txt"), "<none>");
    EXPECT_EQ(Load("$$$shot.bmp"), "virtual");
    EXPECT_EQ(Load("a.txt"), "packed");
    EXPECT_EQ(ResolveGamePath("$$$other.bmp"), "");
    // A name found nowhere is last checked with the existence hook.
    EXPECT_EQ(asked.back(), "$$$other.bmp");
}

TEST_F(GameFilesTest, OpeningFailsWithoutPacksOrWithADamagedOne) {
    // With no pack at all, opening fails.
    EXPECT_FALSE(OpenGamePacks("GameData\\"));
    MakePack(0, {{"a.txt", "x"}});
    MakePack(2, {{"b.txt", "y"}});
    // A data2.hash that is not a valid hash file makes the whole open fail, even though pack 0 is
    // intact.
    test::WriteFile(dir_ / "GameData/data2.hash", "not a hash file at all, long enough......");
    EXPECT_FALSE(OpenGamePacks("GameData\\"));
    EXPECT_FALSE(IsPackLoaded(2));
}

TEST_F(GameFilesTest, APackWithoutItsTrailerReadsAsEmptyAndIsLogged) {
    MakePack(0, {{"a.txt", "x"}});
    MakePack(1, {{"b.txt", "y"}});
    auto bytes = test::ReadFile(dir_ / "GameData/data1.pack");
    bytes.resize(bytes.size() - 5);  // the end of the file is lost
    test::WriteFile(dir_ / "GameData/data1.pack", bytes);
    // The log is cleared first so that the expected line is the only one.
    ClearErrorLog();
    ASSERT_TRUE(OpenGamePacks("GameData\\"));
    // The cut pack still counts as loaded but yields none of its files.
    EXPECT_TRUE(IsPackLoaded(1));
    EXPECT_EQ(Load("a.txt"), "x");
    EXPECT_EQ(Load("b.txt"), "<none>");
    EXPECT_EQ(ErrorLogLines(),
              std::vector<std::string>{SysText(
                  u8"[ERROR]:パッケージファイルの末尾が欠けています：GameData\\data1.pack")});
}

TEST_F(GameFilesTest, ChecksumCheckingIsOffUntilSwitchedOn) {
    MakePack(0, {{"a.bin", std::string(64, 'q')}});
    auto bytes = test::ReadFile(dir_ / "GameData/data0.pack");
    // Flipping one bit of byte 9 is enough for a.bin's checksum to stop matching.
    bytes[9] ^= 1;
    test::WriteFile(dir_ / "GameData/data0.pack", bytes);
    ASSERT_TRUE(OpenGamePacks("GameData\\"));
    std::string failed;
    SetPackChecksumFailureHandler([&](const std::string& name) { failed = name; });
    try {
        LoadGameFile("a.bin");  // damaged but unchecked: the decoder may or may not accept it
    } catch (const EError&) {
    }
    EXPECT_EQ(failed, "");
    // Once checking is on, the damaged file loads as null and the handler receives its name.
    SetPackChecksumCheck(true);
    EXPECT_EQ(LoadGameFile("a.bin"), nullptr);
    EXPECT_EQ(failed, "a.bin");
}

}  // namespace
}  // namespace suzuri
