/*
 * Tests loading and saving of the settings record TSystemData. Game settings and default player
 * settings come from files in a game pack. The player's own settings file is read from disk and
 * written back to it, and the voice table fills the actor lists. The fixture resets the shared
 * records before and after each test, runs in a temporary folder that holds GameData/System, and
 * can build and open one pack. Writes are checked for keeping unknown lines, for making a backup,
 * and for leaving the previous file intact on failure.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "TestUtil.h"
#include "config/GameSettings.h"
#include "config/SystemData.h"
#include "config/UserSettings.h"
#include "config/VoiceTable.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

using test::TempDir;

// A game folder with one pack; the player's settings folder GameData/System exists.
class SettingsFilesTest : public ::testing::Test {
  protected:
    // The live record is shared by every test, so it is reset first. GameData/System must exist
    // because a write into a missing folder fails.
    void SetUp() override {
        ResetSystemData();
        std::filesystem::create_directories(dir_ / "GameData/System");
    }
    // Packs are closed before the reset, so later tests cannot find files from this test's pack.
    void TearDown() override {
        CloseGamePacks();
        ResetSystemData();
    }
    // Builds GameData/data0.pack from name/content pairs, finishes it, and requires that the packs
    // under GameData open.
    void MakePack(std::vector<std::pair<std::string, std::string>> files) {
        TPackWriter w(dir_ / "GameData/data0.pack");
        for (auto& [name, content] : files) w.Add(name, test::Bytes(content));
        w.Finish();
        ASSERT_TRUE(OpenGamePacks("GameData\\"));
    }
    std::string Read(const std::string& rel) const {
        auto bytes = test::ReadFile(dir_ / rel);
        return std::string(bytes.begin(), bytes.end());
    }
    // Lets a loader read text directly, with no file involved.
    static TMemoryStream Stream(std::string_view text) {
        return TMemoryStream(std::vector<uint8_t>(text.begin(), text.end()));
    }

    TempDir dir_;
    // Declared after dir_, so the folder exists before the directory changes into it. Members are
    // destroyed in reverse order, so cd_ ends before dir_.
    test::ScopedChdir cd_{dir_.Path()};
};

// The built-in record differs from the defaults for keys missing from a file that was read.
// Thumbnails are 96 by 72 before any load, but 128 by 96 once a file without those keys is read.
TEST_F(SettingsFilesTest, GameSettingsFromThePackWithAbsentKeyDefaults) {
    TSystemData& live = SystemData();
    EXPECT_EQ(live.gameTitle, "UnTitled");
    EXPECT_EQ(live.thumWidth, 96);
    EXPECT_EQ(live.thumHeight, 72);

    // Lines end in CR LF, a lone LF and a lone CR. ScreenHeight uses the dollar hex form and
    // QuickSaveCount is not a number. The DLLObject lines cover slot 0 with blanks and a trailing
    // comment, slot 15, and slot 16.
    MakePack({{"System\\etc\\Game.dat",
               "ScreenWidth=1024\r\nScreenHeight=$300\r\nGameTitle= My Game \r\n"
               "FormCaption=%%%fps\r\nQuickSaveCount=abc\nMulSEVolume=-128\r"
               "DLLObject[0]= plug in.so , Kind2 // the second plug-in\r\n"
               "DLLObject[15]=last.so\r\nDLLObject[16]=ignored.so,X\r\n"}});
    LoadGameSettings(LoadGameFile(kGameSettingsFile).get());
    EXPECT_EQ(live.screenWidth, 1024);
    EXPECT_EQ(live.screenHeight, 0x300);
    EXPECT_EQ(live.gameTitle, " My Game ");  // values are taken untrimmed
    EXPECT_EQ(live.formCaption, "%%%fps");
    EXPECT_EQ(live.quickSaveCount, 8);  // malformed: the default
    EXPECT_EQ(live.mulSEVolume, -128);
    EXPECT_EQ(live.mulBGMVolume, 256);
    EXPECT_EQ(live.thumWidth, 128);  // absent from a file that was read
    EXPECT_EQ(live.thumHeight, 96);
    EXPECT_EQ(live.codeKey, static_cast<int32_t>(kDefaultCodeKey));
    // Blanks inside the file name go too, and the // comment is cut off before the value is split
    // into a file and a kind.
    EXPECT_EQ(live.dllObjectFile[0], "plugin.so");  // blanks dropped
    EXPECT_EQ(live.dllObjectKind[0], "Kind2");
    EXPECT_EQ(live.dllObjectFile[15], "last.so");
    EXPECT_EQ(live.dllObjectKind[15], "");
    for (int i = 1; i < 15; ++i) EXPECT_EQ(live.dllObjectFile[i], "") << i;

    // A missing file leaves the record as it was.
    LoadGameSettings(LoadGameFile("System\\etc\\missing.dat").get());
    EXPECT_EQ(live.screenWidth, 1024);
}

// Only true or false, in any case, changes a flag. Every other value, including 1, 0 and a leading
// blank, leaves each flag at its default, which is why soundTab stays 1 and startupSkip stays 0
// for those values.
TEST_F(SettingsFilesTest, GameSettingsBooleansAcceptOnlyTrueAndFalse) {
    struct Case {
        const char* value;
        uint8_t soundTab;     // default TRUE
        uint8_t startupSkip;  // default FALSE
    } cases[] = {
        {"true", 1, 1}, {"TRUE", 1, 1}, {"False", 0, 0}, {"1", 1, 0},
        {"0", 1, 0},    {"", 1, 0},     {"yes", 1, 0},   {" TRUE", 1, 0},
    };
    for (const auto& c : cases) {
        TSystemData r;
        std::string text =
            std::string("ConfigSoundTab=") + c.value + "\r\nConfigStartupSkip=" + c.value + "\r\n";
        TMemoryStream s = Stream(text);
        // This form loads into the record it is given, not into the live one.
        LoadGameSettings(r, &s);
        EXPECT_EQ(r.configSoundTab, c.soundTab) << c.value;
        EXPECT_EQ(r.configStartupSkip, c.startupSkip) << c.value;
    }
}

// The value is read as 64 bits and only its low 24 are kept. $123456789 keeps 0x456789, -1 (all
// ones) keeps 0xFFFFFF, and decimal 1193046 is 0x123456. A value that does not parse leaves
// kDefaultCodeKey.
TEST_F(SettingsFilesTest, CodeKeyKeepsTheLow24BitsOfA64BitValue) {
    struct Case {
        const char* value;
        int32_t key;
    } cases[] = {
        {"$123456789", 0x456789},
        {"-1", 0xFFFFFF},
        {"1193046", 0x123456},
        {"$FFFFFFFFFFFFFFFF", 0xFFFFFF},
        {"nonsense", static_cast<int32_t>(kDefaultCodeKey)},
    };
    for (const auto& c : cases) {
        TSystemData r;
        TMemoryStream s = Stream(std::string("CodeKey=") + c.value);
        LoadGameSettings(r, &s);
        EXPECT_EQ(r.codeKey, c.key) << c.value;
    }
}

// Keys match without regard to case, but only as the exact text before the first equals sign, so a
// blank or a leading semicolon makes a different key. A decimal value above 2147483647 falls back
// to the default, while $FFFFFFFF is taken as a 32-bit pattern and reads as -1.
TEST_F(SettingsFilesTest, UserKeysMatchExactlyBeforeTheEqualsSign) {
    struct Case {
        const char* text;
        int32_t fullScreen;
    } cases[] = {
        {"FullScreen = 1", 0},  // the key is "FullScreen "
        {"FullScreen =1", 0},
        {"fullscreen=1", 1},
        {"FullScreen=1\r\nFullScreen=0", 1},  // the first line wins
        {"; FullScreen=1", 0},
        {"FullScreen=2147483648", 0},  // beyond 32 bits: the default
        {"FullScreen=$FFFFFFFF", -1},
    };
    for (const auto& c : cases) {
        TSystemData r;
        LoadUserSettingsText(r, c.text);
        EXPECT_EQ(r.fullScreen, c.fullScreen) << c.text;
    }
}

// With no file, the live record keeps its built-in values: speed 10, click time 2000 and AA 0.
// Once a file is read, every key it lacks takes the file default instead.
TEST_F(SettingsFilesTest, AbsentUserKeysDifferFromTheBuiltInValues) {
    TSystemData& live = SystemData();
    EXPECT_FALSE(ReadUserSettingsFile(live, kUserSettingsFile));
    EXPECT_EQ(live.messageSpeed, 10);
    EXPECT_EQ(live.autoPlayClickTime, 2000);
    EXPECT_EQ(live.fontAA[0], 0);

    test::WriteFile(dir_ / "GameData/System/config.txt", "FullScreen=1\r\n");
    EXPECT_TRUE(ReadUserSettingsFile(live, kUserSettingsFile));
    EXPECT_EQ(live.fullScreen, 1);
    EXPECT_EQ(live.messageSpeed, 20);
    EXPECT_EQ(live.autoPlayClickTime, 3000);
    for (int i = 0; i < kFontCount; ++i) EXPECT_EQ(live.fontAA[i], 1) << i;
    EXPECT_EQ(live.actorVolume[31], 255);
    EXPECT_EQ(live.streamLength, 131072);
}

TEST_F(SettingsFilesTest, DefaultSettingsComeFromThePackAndUserFileFromDisk) {
    MakePack({{"System\\etc\\Config.txt", "MessageSpeed=33\r\nFont[2].Name=Maru"},
              {"GameData\\System\\config.txt", "MessageSpeed=99"}});
    // The same key set is loaded into whichever record is passed, here the defaults record from
    // the pack file. Keys that file lacks, such as autoPlayClickTime, still take the file
    // defaults.
    LoadUserSettings(DefaultSystemData(), LoadGameFile(kDefaultSettingsFile).get());
    EXPECT_EQ(DefaultSystemData().messageSpeed, 33);
    EXPECT_EQ(DefaultSystemData().fontName[2], "Maru");
    EXPECT_EQ(DefaultSystemData().autoPlayClickTime, 3000);

    // The player's file is loose: a copy inside a pack is not it.
    EXPECT_FALSE(ReadUserSettingsFile(SystemData(), kUserSettingsFile));
    EXPECT_EQ(SystemData().messageSpeed, 10);
    // The case of the file on disk does not matter.
    test::WriteFile(dir_ / "GameData/System/CONFIG.TXT", "MessageSpeed=7");
    EXPECT_TRUE(ReadUserSettingsFile(SystemData(), kUserSettingsFile));
    EXPECT_EQ(SystemData().messageSpeed, 7);

    LoadUserSettings(DefaultSystemData(), nullptr);  // no file: unchanged
    EXPECT_EQ(DefaultSystemData().messageSpeed, 33);
}

// Some keys have spellings of their own. An empty font name, proxy host or password is written as
// none and read back as empty. Style colours are written as a dollar sign and six hex digits, so
// 128 becomes $000080.
TEST_F(SettingsFilesTest, SpecialSpellingsRoundTrip) {
    TSystemData r;
    LoadUserSettingsText(r,
                         "Font[0].StyleColor=$FF8000\r\nFont[1].StyleColor=128\r\n"
                         "Font[0].Name=none\r\nFont[1].Name=IPAGothic\r\n"
                         "TCPProxyHost=none\r\nTCPUserName=user\r\nTCPPassWord=\r\n");
    EXPECT_EQ(r.fontStyleColor[0], 0xFF8000);
    EXPECT_EQ(r.fontStyleColor[1], 128);
    EXPECT_EQ(r.fontName[0], "");
    EXPECT_EQ(r.fontName[1], "IPAGothic");
    EXPECT_EQ(r.tcpProxyHost, "");
    EXPECT_EQ(r.tcpUserName, "user");

    // The second argument is the earlier text to update; here there is none.
    const std::string text = UserSettingsText(r, "");
    const std::string framed = "\r\n" + text + "\r\n";  // every line between line breaks
    for (const char* line :
         {"Font[0].StyleColor=$FF8000", "Font[1].StyleColor=$000080", "Font[0].Name=none",
          "Font[1].Name=IPAGothic", "TCPProxyHost=none", "TCPUserName=user", "TCPPassWord=none"}) {
        EXPECT_NE(framed.find("\r\n" + std::string(line) + "\r\n"), std::string::npos) << line;
    }
    TSystemData back;
    LoadUserSettingsText(back, text);
    EXPECT_EQ(back.fontStyleColor[0], 0xFF8000);
    EXPECT_EQ(back.fontName[0], "");
    EXPECT_EQ(back.tcpPassWord, "");
}

TEST_F(SettingsFilesTest, SurfaceMemoryIsItsOwnSetting) {
    TSystemData r;
    LoadUserSettingsText(r, "SurfaceMemory=1\r\nFullScreen=0");
    EXPECT_EQ(r.surfaceMemory, 1);
    EXPECT_EQ(r.fullScreen, 0);
    r.surfaceMemory = 0;
    r.fullScreen = 1;
    TSystemData back;
    // The earlier text holds the opposite values, and the record's fields replace them.
    // SurfaceMemory and FullScreen are therefore rewritten each from its own field.
    LoadUserSettingsText(back, UserSettingsText(r, "SurfaceMemory=1\r\nFullScreen=0"));
    EXPECT_EQ(back.surfaceMemory, 0);
    EXPECT_EQ(back.fullScreen, 1);
}

TEST_F(SettingsFilesTest, WritingKeepsOtherLinesInPlaceDropsDefaultActorsAndKeepsABackup) {
    const std::string old =
        "// player settings\r\n"
        "FullScreen=1\r\n"
        "ActorVolume[3]=100\r\n"
        "\r\n"
        "MyOwnKey=keep me\r\n"
        "ActorMute[3]=1\r\n"
        "MessageSpeed=5\n"
        "# trailing comment";
    test::WriteFile(dir_ / "GameData/System/config.txt", old);
    TSystemData& r = SystemData();
    ASSERT_TRUE(ReadUserSettingsFile(r, kUserSettingsFile));
    EXPECT_EQ(r.actorVolume[3], 100);
    // Actor 3 goes back to volume 255 and unmuted, and the expected output has no line for either
    // key. Actor entries at those values are removed, while the changed actor 4 is added as a new
    // line.
    r.actorVolume[3] = 255;
    r.actorMute[3] = 0;
    r.actorVolume[4] = 17;
    r.fullScreen = 0;
    r.messageSpeed = 30;
    // Writing first copies the old file byte for byte to config.txt.bak. It then rewrites known
    // keys on their own lines and keeps the unknown key, the comments and the blank line where
    // they were.
    ASSERT_TRUE(WriteUserSettingsFile(r, kUserSettingsFile));

    EXPECT_EQ(Read("GameData/System/config.txt.bak"), old);  // an exact copy
    const std::string now = Read("GameData/System/config.txt");
    const std::string head =
        "// player settings\r\n"
        "FullScreen=0\r\n"
        "\r\n"
        "MyOwnKey=keep me\r\n"
        "MessageSpeed=30\r\n"
        "# trailing comment\r\n";
    // The MessageSpeed line, which ended in a lone LF, now ends in CR LF. The final comment gains
    // a line break because generated lines follow it.
    ASSERT_EQ(now.substr(0, head.size()), head);
    EXPECT_EQ(now.find("ActorVolume[3]"), std::string::npos);
    EXPECT_EQ(now.find("ActorMute[3]"), std::string::npos);
    EXPECT_NE(now.find("\r\nActorVolume[4]=17"), std::string::npos);
    EXPECT_NE(now.find("\r\nSurfaceMemory=0\r\n"), std::string::npos);

    // What was written reads back as the record.
    TSystemData back;
    ASSERT_TRUE(ReadUserSettingsFile(back, kUserSettingsFile));
    // Comparing the generated texts compares every user key at once.
    EXPECT_EQ(UserSettingsText(back, ""), UserSettingsText(r, ""));
}

TEST_F(SettingsFilesTest, WritingANewFileMakesNoBackup) {
    TSystemData r;
    r.fontName[3] = "A\r\nFullScreen=1";  // a line break cannot smuggle in another key
    ASSERT_TRUE(WriteUserSettingsFile(r, kUserSettingsFile));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "GameData/System/config.txt.bak"));
    TSystemData back;
    ASSERT_TRUE(ReadUserSettingsFile(back, kUserSettingsFile));
    EXPECT_EQ(back.fullScreen, 0);
    EXPECT_EQ(back.fontName[3], "AFullScreen=1");
    // The fresh record's built-in values were all written out, so reading back gives 10 and AA 0
    // rather than the defaults for missing keys.
    EXPECT_EQ(back.messageSpeed, 10);
    EXPECT_EQ(back.fontAA[0], 0);
}

// Runs in a child process: writes the settings with files limited to `limit` bytes, and exits
// with 0 when the write reported failure.
[[noreturn]] void WriteWithFileSizeLimit(rlim_t limit) {
    // With SIGXFSZ ignored, going past the size limit makes the write call fail instead of killing
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    r.rlim_cur = limit;
    r.rlim_max = limit;
    setrlimit(RLIMIT_FSIZE, &r);
    // _Exit ends the child without running destructors or atexit handlers copied from the test
    // process.
    std::_Exit(WriteUserSettingsFile(TSystemData{}, kUserSettingsFile) ? 1 : 0);
}

TEST_F(SettingsFilesTest, AFailedWriteLeavesThePreviousFile) {
    const std::string old = "FullScreen=1\r\n";
    test::WriteFile(dir_ / "GameData/System/config.txt", old);
    // A file size limit stands in for a full disk: the backup fits, the new text does not.
    EXPECT_EXIT(WriteWithFileSizeLimit(256), ::testing::ExitedWithCode(0), "");
    // Both the file and the backup hold the old text, so the backup was made before the failing
    // write and the file was never partly replaced.
    EXPECT_EQ(Read("GameData/System/config.txt"), old);
    EXPECT_EQ(Read("GameData/System/config.txt.bak"), old);
    // No file with .tmp in its name is left behind.
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "GameData/System")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

TEST_F(SettingsFilesTest, WritingIntoAMissingFolderFailsQuietly) {
    std::filesystem::remove_all(dir_ / "GameData/System");
    EXPECT_FALSE(WriteUserSettingsFile(SystemData(), kUserSettingsFile));
}

// Only player fields move between the records. screenWidth, a game setting, keeps the target's
// 640, while every user field overwrites the target's value, even one empty in the source such as
// tcpUserName.
TEST_F(SettingsFilesTest, CopyUserSettingsCopiesOnlyUserKeys) {
    TSystemData from;
    from.screenWidth = 1280;
    from.fullScreen = 1;
    from.fontName = {"", "B", "", "", "", "", "", "H"};
    from.fontStyleColor[5] = 0x123456;
    from.fontAA[6] = 0;
    from.tcpProxyHost = "proxy";
    from.actorVolume[31] = 0;
    from.actorMute[0] = 1;
    from.messageSpeed = 77;
    TSystemData to;
    to.screenWidth = 640;
    to.tcpUserName = "old";
    to.actorVolume[2] = 9;
    CopyUserSettings(from, to);
    EXPECT_EQ(to.screenWidth, 640);
    EXPECT_EQ(to.fullScreen, 1);
    EXPECT_EQ(to.fontName, from.fontName);
    EXPECT_EQ(to.fontStyleColor, from.fontStyleColor);
    EXPECT_EQ(to.fontAA, from.fontAA);  // zero survives although an absent AA reads as 1
    EXPECT_EQ(to.tcpProxyHost, "proxy");
    EXPECT_EQ(to.tcpUserName, "");
    EXPECT_EQ(to.actorVolume, from.actorVolume);
    EXPECT_EQ(to.actorMute, from.actorMute);
    EXPECT_EQ(to.messageSpeed, 77);
}

TEST_F(SettingsFilesTest, VoiceTableReplacesTheActorLists) {
    // Each act[n] value is split into a list, with blanks and the // comment dropped.
    MakePack({{"system\\voice\\voicedata.dat",
               "act[0]= aoi , AOI_V // main\r\nact[31]=last\r\nact[32]=none\r\n"}});
    TSystemData& live = SystemData();
    live.actorVoiceList[5] = {"stale"};
    // Loading empties every list first, so actor 5's stale entry is gone.
    LoadVoiceTable(LoadGameFile(kVoiceTableFile).get());
    EXPECT_EQ(live.actorVoiceList[0], (std::vector<std::string>{"aoi", "AOI_V"}));
    EXPECT_EQ(live.actorVoiceList[31], (std::vector<std::string>{"last"}));
    EXPECT_TRUE(live.actorVoiceList[5].empty());
    // Without a file the lists stay as they were.
    LoadVoiceTable(nullptr);
    EXPECT_EQ(live.actorVoiceList[31], (std::vector<std::string>{"last"}));
}

}  // namespace
}  // namespace suzuri
