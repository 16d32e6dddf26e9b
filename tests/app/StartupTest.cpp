// The engine binary started headless on small game folders: start-up failures, the close dialog
// and what a run leaves behind. (Which runs one running game holds back: RunGuardTest.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "StartupGame.h"
#include "TestUtil.h"
#include "base/KeyValue.h"
#include "base/TextConv.h"

namespace suzuri {
namespace {

using test::RunCommand;
using test::RunResult;
using test::StartupGame;
using test::TempDir;

namespace fs = std::filesystem;

// The path to the engine binary. Every command below starts with it, and the demo test walks two
// folders up from it to find the staged demo data.
const std::string kEngine = SUZURI_ENGINE;

// Counts the hits of word in text, restarting each search one byte after the last hit, so
// overlapping hits count: Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Each test gets its own lock folder and its own game folder. Tests fill game_ with SetText or
// SetBytes and pack it with Build before starting the engine.
class StartupTest : public ::testing::Test {
  protected:
    // The engine's single-instance lock lives in a folder of this test, so that engines started
    // by tests running side by side never meet.
    RunResult Engine(const std::string& args) {
        // The assignment in front of the command sets XDG_RUNTIME_DIR for that one process only.
        // The shell splits args on spaces.
        return RunCommand("XDG_RUNTIME_DIR=" + locks_.Path() + " " + kEngine + " " + args);
    }
    // A non-default extra replaces "--frames 3" entirely, so Headless("--answers /dev/null")
    // passes no --frames at all.
    RunResult Headless(const std::string& extra = "--frames 3") {
        return Engine("--headless " + game_.Path() + " " + extra);
    }
    // Tests call this only after runs that are expected to have written the player's settings
    // file.
    std::string UserSettings() {
        auto bytes = test::ReadFile(game_ / "GameData/System/config.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    TempDir locks_;
    StartupGame game_;
};

// Exit status 2 marks a bad command line and 1 marks a folder that cannot start. Each case needs
// only its fragment to appear somewhere in the output.
TEST_F(StartupTest, CommandLineAndGameFolderProblems) {
    // An empty GameData in a second game folder. game_ itself is never built here, so it has no
    // pack either.
    fs::create_directories(game_ / "NoPacks/GameData");
    const struct {
        std::string args;
        int status;
        std::string output;
    } cases[] = {
        {"--help", 0, "--answers FILE"},
        {"--headless " + (game_ / "missing"), 2, "does not exist"},
        {"--headless " + game_.Path() + " --frames 0", 2, "positive number"},
        {"--headless " + game_.Path() + " --frames", 2, "needs a value"},
        {"--headless --bogus", 2, "unknown option"},
        {"--headless " + game_.Path() + " --answers " + (game_ / "none.txt"), 2, "none.txt"},
        // A folder with no pack (none at all, or an empty GameData) cannot start.
        {"--headless " + game_.Path(), 1, "起動に必要なデータがみつからないため起動できません。"},
        {"--headless " + (game_ / "NoPacks"), 1,
         "起動に必要なデータがみつからないため起動できません。"},
    };
    for (const auto& c : cases) {
        RunResult r = Engine(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args << "\n" << r.output;
    }
    // No run here, whether it stopped at the command line or at the missing pack, may leave a
    // settings file behind.
    EXPECT_FALSE(fs::exists(game_ / "GameData/System/config.txt"));
}

TEST_F(StartupTest, ForcedWindowModeOverridesThePlayersFullScreen) {
    for (const char* force : {"TRUE", "FALSE"}) {
        SCOPED_TRACE(force);
        game_.SetText("System\\etc\\Game.dat",
                      std::string("ConfigStartupSkip=TRUE\r\nConfigForceWindowMode=") + force);
        // The pack is rebuilt on every pass so that it holds that pass's Game.dat.
        game_.Build();
        // The player file is rewritten after each run, so both passes start from FullScreen=1.
        test::WriteFile(game_ / "GameData/System/config.txt", "FullScreen=1\r\nMyNote=kept\r\n");
        RunResult r = Headless();
        ASSERT_EQ(r.status, 0) << r.output;
        TKeyValueText written(UserSettings());
        // With TRUE, FullScreen=0 is written over the player's 1. With FALSE, the 1 is kept. In
        // both cases the unknown MyNote key survives the rewrite.
        EXPECT_EQ(written.Get("FullScreen"), std::string(force) == "TRUE" ? "0" : "1");
        EXPECT_EQ(written.Get("MyNote"), "kept");
    }
}

// The packed Config.txt supplies FPSLimit=30 and MessageSpeed=7. A player file, if one exists,
// overrides both values.
TEST_F(StartupTest, TheGamesDefaultsApplyUntilThePlayerHasSettingsOfTheirOwn) {
    game_.SetText("System\\etc\\Config.txt", "FPSLimit=30\r\nMessageSpeed=7\r\n");
    game_.Build();
    struct Case {
        const char* name;
        const char* playerFile;  // null: none yet
        const char* fpsLimit;
        const char* messageSpeed;
    } cases[] = {
        {"first run", nullptr, "30", "7"},
        {"player's own values win", "FPSLimit=45\r\nMessageSpeed=9\r\n", "45", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes the file the previous pass wrote, so the first-run case really starts with
        // no player file.
        fs::remove(game_ / "GameData/System/config.txt");
        if (c.playerFile) test::WriteFile(game_ / "GameData/System/config.txt", c.playerFile);
        RunResult r = Headless();
        ASSERT_EQ(r.status, 0) << r.output;
        TKeyValueText written(UserSettings());
        EXPECT_EQ(written.Get("FPSLimit"), c.fpsLimit);
        EXPECT_EQ(written.Get("MessageSpeed"), c.messageSpeed);
    }
}

// The shell starts the engine in the background, signals it after a second and waits. wait returns
// the engine's own exit status, so 0 here is a clean exit after a TERM or an INT.
TEST_F(StartupTest, ATerminationSignalEndsTheGameWithoutAskingAndKeepsTheSettings) {
    game_.Build();
    for (const char* sig : {"TERM", "INT"}) {
        SCOPED_TRACE(sig);
        // Removed first, so the file existing afterwards proves this run wrote it while ending on
        // the signal.
        fs::remove(game_ / "GameData/System/config.txt");
        // The game waits for ever; only the signal can end it. No answers are given, so a close
        // dialog would end the run with an error instead.
        RunResult r = RunCommand(
            "XDG_RUNTIME_DIR=" + locks_.Path() + " " + kEngine + " --headless " + game_.Path() +
            " --frames 2000000000 & pid=$!; sleep 1; kill -" + sig + " $pid; wait $pid");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fs::exists(game_ / "GameData/System/config.txt"));
    }
}

// A valid icon gives a normal exit with status 0, which deletes the backup save. A file that is
// not an icon stops the run with status 1 and leaves the backup in place.
TEST_F(StartupTest, NormalExitDeletesTheBackupSaveAndAFatalStopKeepsIt) {
    const std::string backup = game_ / "SaveData/BackUpSaveData.svd";
    // A one-pixel 32-bit bitmap icon, and a file that is no icon at all.
    const auto icon = test::BitmapIcon(1, 1, 32, {}, {1, 2, 3, 0xFF}, {0, 0, 0, 0});
    const struct {
        std::vector<uint8_t> icon;
        int status;
        bool backupLeft;
    } cases[] = {
        {icon, 0, false},
        {test::Bytes("not an icon"), 1, true},
    };
    for (const auto& c : cases) {
        // Each pass rebuilds the pack with that icon, then plants a fresh backup and clears the
        // settings so that both can be checked after the run.
        game_.SetBytes("system\\etc\\icon.ico", c.icon);
        game_.Build();
        test::WriteFile(backup, "backup");
        fs::remove(game_ / "GameData/System/config.txt");
        RunResult r = Headless("--answers /dev/null");
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(fs::exists(backup), c.backupLeft) << r.output;
        // The fatal stop ends before any settings are written.
        EXPECT_EQ(fs::exists(game_ / "GameData/System/config.txt"), !c.backupLeft);
        // Only the failing case is checked for the fatal message about missing settings data.
        if (c.status == 1) {
            EXPECT_NE(r.output.find("設定に必要なデータがみつからないため起動できません。"),
                      std::string::npos)
                << r.output;
        }
    }
}

// Every case fails at set-up with status 1. The message text is shown only when the table that is
// used holds the keys. A packed table wins over a loose one even when it lacks those keys.
TEST_F(StartupTest, FatalMessagesComeFromTheMessageTableAndAbsentKeysStaySilent) {
    // A file where the save folder should be makes the game system's set-up fail.
    test::WriteFile(game_ / "SaveData", "in the way");
    // A table with only the OK key, so the failure's message keys are absent.
    const std::string noKeys = "OK=ＯＫ\r\n";
    const struct {
        const char* name;
        const char* packed;  // System\etc\Message.Dat, or null
        const char* loose;   // GameData\System\Message.Dat, or null
        bool shown;
    } cases[] = {
        {"packed table", test::kFixtureMessages, nullptr, true},
        {"packed table without the keys", noKeys.c_str(), nullptr, false},
        {"loose table only", nullptr, test::kFixtureMessages, true},
        {"packed table replaces the loose one", noKeys.c_str(), test::kFixtureMessages, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.packed) {
            game_.SetText("System\\etc\\Message.Dat", c.packed);
        } else {
            // With no packed table, a loose file (if any) is the only table left.
            game_.Remove("System\\etc\\Message.Dat");
        }
        game_.Build();
        // Clears the loose table left by the previous case.
        fs::remove(game_ / "GameData/System/Message.Dat");
        if (c.loose) {
            // The loose table is written converted from UTF-8 to CP932.
            test::WriteFile(game_ / "GameData/System/Message.Dat", Utf8ToCp932(c.loose));
        }
        RunResult r = Headless();
        EXPECT_EQ(r.status, 1) << r.output;
        if (c.shown) {
            EXPECT_NE(r.output.find("セーブフォルダを作れません"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("初期化に失敗しました\n試験ゲームを終了します"),
                      std::string::npos)
                << r.output;
        } else {
            // The output is empty, with no fallback text in place of the missing message.
            EXPECT_EQ(r.output, "");
        }
    }
}

// The marker text is found inside the built pack and one bit of it is flipped. The run must stop
// while checksums are on and go through once the player's settings turn them off.
TEST_F(StartupTest, ADamagedPackEntryStopsTheGameWhenChecksumsAreOn) {
    game_.SetText("System\\etc\\Message.Dat", "CRCCHECKERROR=データが壊れています\r\n");
    game_.SetText("system\\voice\\voicedata.dat", "act[0]=damaged-entry-marker\r\n", true);
    game_.Build();
    auto pack = test::ReadFile(game_ / "GameData/data0.pack");
    const std::string marker = "damaged-entry-marker";
    auto at = std::search(pack.begin(), pack.end(), marker.begin(), marker.end());
    // The XOR with 0x20 turns the marker's first byte, 'd' (0x64), into 'D' (0x44). The entry's
    // content changes but its size stays the same.
    ASSERT_NE(at, pack.end());
    *at ^= 0x20;
    test::WriteFile(game_ / "GameData/data0.pack", pack);

    // With checksums on by default, the damage stops the run with the packed CRCCHECKERROR text.
    RunResult r = Headless();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("データが壊れています"), std::string::npos) << r.output;

    // The player may switch the test off; the entry is then read as it is.
    test::WriteFile(game_ / "GameData/System/config.txt", "CRCCheck=0\r\n");
    r = Headless();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("データが壊れています"), std::string::npos) << r.output;
}

// Each close dialog uses up the next answer. "exit" ends the run, while "cancel" and "title" lead
// to being asked again. The expected count equals the number of answers given, or one when there
// are none. Every pass still ends normally and deletes the backup.
TEST_F(StartupTest, AnswersDriveTheCloseDialog) {
    game_.Build();
    const std::string question = "試験ゲームを終了しますか？";
    const struct {
        const char* answers;
        size_t dialogs;
    } cases[] = {
        {"exit\n", 1},
        {"cancel\nexit\n", 2},
        {"title\ncancel\nexit\n", 3},
        // Once the answers run out the run ends without asking again.
        {"", 1},
        {"cancel\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        test::WriteFile(game_ / "answers.txt", c.answers);
        test::WriteFile(game_ / "SaveData/BackUpSaveData.svd", "backup");
        RunResult r = Headless("--frames 2 --answers " + (game_ / "answers.txt"));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Count(r.output, question), c.dialogs) << r.output;
        // The backup is gone in every pass, the ones that ran out of answers included.
        EXPECT_FALSE(fs::exists(game_ / "SaveData/BackUpSaveData.svd"));
    }

    // Without the question's text the close goes ahead at once.
    game_.SetText("System\\etc\\Message.Dat", "OK=ＯＫ\r\n");
    game_.Build();
    RunResult r = Headless("--answers " + (game_ / "answers.txt"));
    EXPECT_EQ(r.status, 0);
    // No dialog: only the line saying where the script was left waiting.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    // rfind with position 0 tests whether the output begins with this prefix.
    EXPECT_EQ(r.output.rfind("suzuri: the game script still waits for time", 0), 0u) << r.output;
}

TEST_F(StartupTest, TheDemoGameStartsAndEndsCleanly) {
    // The build copies demo/data0 to this folder and adds the animations it builds.
    const fs::path demo = fs::path(kEngine).parent_path().parent_path() / "demo-stage/data0";
    ASSERT_TRUE(fs::exists(demo / "chara/girl.b")) << demo;
    // GameData is made first so the pack tool can write data0.pack into it.
    fs::create_directories(game_ / "GameData");
    RunResult r =
        RunCommand(std::string(SUZURI_PACK_TOOL) + " create " + (game_ / "GameData/data0.pack") +
                   " " + demo.string() + " --utf8-to-sjis");
    ASSERT_EQ(r.status, 0) << r.output;
    test::WriteFile(game_ / "answers.txt", "exit\n");
    r = Headless("--answers " + (game_ / "answers.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("すずり デモを終了しますか？"), std::string::npos) << r.output;
    // The run created the save folder and wrote FullScreen=0 to the settings.
    EXPECT_TRUE(fs::is_directory(game_ / "SaveData"));
    TKeyValueText written(UserSettings());
    EXPECT_EQ(written.Get("FullScreen"), "0");
    // Without a display the engine runs headless by itself.
    r = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + locks_.Path() + " " +
                   kEngine + " " + game_.Path() + " --frames 1 --answers " +
                   (game_ / "answers.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("すずり デモを終了しますか？"), std::string::npos) << r.output;

    // The demo's message table speaks for every situation the engine has a key for.
    auto table = test::ReadFile((demo / "system/etc/Message.dat").string());
    TKeyValueText messages(std::string(table.begin(), table.end()));
    for (const char* key : {"SystemInfoDLLERROR",
                            "OggVorbisDLLERROR",
                            "BREGEXPDLLERROR",
                            "DirectDrawERROR",
                            "DirectSoundERROR",
                            "EngineSetupERROR",
                            "CRCCHECKERROR",
                            "SaveDirectoryERROR",
                            "FullScreenError",
                            "BackBufferResetERROR",
                            "OK",
                            "APPCLOSE_Text",
                            "APPCLOSE_Exit",
                            "APPCLOSE_Cancel",
                            "APPCLOSE_Reset",
                            "RESET_Text",
                            "RESET_Yes",
                            "RESET_no",
                            "EXIT_Text",
                            "EXIT_Yes",
                            "EXIT_no",
                            "SelectLoad_Text",
                            "SelectLoad_Yes",
                            "SelectLoad_no"}) {
        // Every listed key must map to non-empty text.
        EXPECT_FALSE(messages.Get(key).empty()) << key;
    }
}

}  // namespace
}  // namespace suzuri
