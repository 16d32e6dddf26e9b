// Where the player's files go, through the real engine: beside the game when its folder can be
// written, else in the desktop's data folder ($XDG_DATA_HOME/suzuri/<game folder>/), with the
// settings file and the error log, which names the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "app/StartupGame.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::RunResult;

constexpr char kSavingGame[] =
    "@@top\r\n\\scp,dat\r\n\\s,\"a.svd\"\r\n\\wait,100000\r\n@@reset\r\n";

class SaveFolderEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        game_.SetText("StartUp.s", kSavingGame);
        game_.Build();
        test::WriteFile(out_ / "answers.txt", "exit\n");
    }
    // Runs the game headless for a few frames; `prefix` goes before the engine (a user change).
    RunResult Run(const std::string& prefix = "") {
        return RunCommand("(cd " + out_.Path() + " && XDG_RUNTIME_DIR=" + out_.Path() +
                          " XDG_DATA_HOME=" + xdg_.Path() + " " + prefix + SUZURI_ENGINE +
                          " --headless " + game_.Path() + " --answers " + out_ / "answers.txt" +
                          " --frames 5 2>&1)");
    }
    std::string DataRoot() const {
        return xdg_.Path() + "/suzuri/" + fs::path(game_.Path()).filename().string();
    }

    test::StartupGame game_;
    test::TempDir out_;
    test::TempDir xdg_;
};

TEST_F(SaveFolderEngineTest, AWritableGameKeepsItsFilesBesideIt) {
    const RunResult r = Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(game_ / "SaveData/a.svd"));
    EXPECT_TRUE(fs::exists(game_ / "SaveData/SystemData.dat"));
    EXPECT_TRUE(fs::exists(game_ / "SaveData/SystemData.dat.bak"));
    EXPECT_TRUE(fs::exists(game_ / "GameData/System/config.txt"));
    EXPECT_FALSE(fs::exists(xdg_.Path() + "/suzuri"));
}

TEST_F(SaveFolderEngineTest, AReadOnlyGameKeepsThePlayersFilesInTheDataFolder) {
    // Root writes anywhere: the engine runs as "nobody" there, over a game it does not own.
    std::string prefix;
    if (::geteuid() == 0) {
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        for (const std::string& dir : {out_.Path(), xdg_.Path()}) {
            fs::permissions(dir, fs::perms::all);
        }
        fs::permissions(game_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    } else {
        fs::permissions(game_.Path(),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const RunResult r = Run(prefix);
    fs::permissions(game_.Path(), fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(game_ / "SaveData"));
    EXPECT_FALSE(fs::exists(game_ / "ERRORLOG.txt"));
    const std::string root = DataRoot();
    EXPECT_TRUE(fs::exists(root + "/SaveData/a.svd"));
    EXPECT_TRUE(fs::exists(root + "/SaveData/SystemData.dat"));
    EXPECT_TRUE(fs::exists(root + "/GameData/System/config.txt"));
    const std::vector<uint8_t> log = test::ReadFile(root + "/ERRORLOG.txt");
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("save folder: " + root + "/SaveData"), std::string::npos) << text;
}

}  // namespace
}  // namespace suzuri
