// Runs that must never end quietly: a headless run is not held back by another engine running the
// same or any other game (a maker's tests run many at once); a second windowed start of the same
// game ends with a message and a failing status, while another game starts; a run asked for a
// variable dump that it could not write (the game never started) fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "app/StartupGame.h"
#include "platform/SingleInstance.h"

namespace suzuri {
namespace {

using test::RunCommand;
using test::RunResult;
using test::StartupGame;
using test::TempDir;

const std::string kEngine = SUZURI_ENGINE;
const std::string kEngineName = std::filesystem::path(SUZURI_ENGINE).filename().string();

std::string Canonical(const std::string& folder) {
    return std::filesystem::canonical(folder).string();
}

TEST(RunGuardTest, AHeadlessRunGoesOnWhileTheSameGameIsRunning) {
    StartupGame game;
    game.SetText("StartUp.s", "@@top\r\n\\gvar,int,a\r\n\\cal,a=7\r\n\\wait,100000\r\n");
    game.Build();
    TempDir out;
    // This test holds the guard a running window of the same game would hold, and one keyed by
    // the engine's name alone (any engine running).
    SingleInstance::Result held, any;
    auto guard = SingleInstance::Acquire(
        SingleInstance::GameKey(kEngineName, Canonical(game.Path())), held, nullptr, out.Path());
    ASSERT_EQ(held, SingleInstance::Result::Acquired);
    auto anyGuard = SingleInstance::Acquire(kEngineName, any, nullptr, out.Path());
    ASSERT_EQ(any, SingleInstance::Result::Acquired);
    const RunResult r =
        RunCommand("XDG_RUNTIME_DIR=" + out.Path() + " " + kEngine + " --headless " + game.Path() +
                   " --frames 5 --dump-vars " + out / "vars.json" + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    const auto json = test::ReadFile(out / "vars.json");
    EXPECT_NE(std::string(json.begin(), json.end()).find("\"elements\":[7]"), std::string::npos);
}

TEST(RunGuardTest, ASecondWindowOfTheSameGameEndsWithAMessageAndAnotherGameStarts) {
    StartupGame game, other;
    game.Build();
    other.Build();
    TempDir out;
    SingleInstance::Result held;
    auto guard = SingleInstance::Acquire(
        SingleInstance::GameKey(kEngineName, Canonical(game.Path())), held, nullptr, out.Path());
    ASSERT_EQ(held, SingleInstance::Result::Acquired);
    // No display answers on :99 here (none is started): past the guard a window cannot open, so
    // only a start held back by the guard names it.
    const std::string env = "XDG_RUNTIME_DIR=" + out.Path() + " DISPLAY=:99 WAYLAND_DISPLAY= ";
    const RunResult same = RunCommand(env + kEngine + " " + game.Path() + " --frames 5 2>&1");
    EXPECT_NE(same.status, 0);
    EXPECT_NE(same.output.find("is already running"), std::string::npos) << same.output;
    const RunResult another = RunCommand(env + kEngine + " " + other.Path() + " --frames 5 2>&1");
    EXPECT_EQ(another.output.find("is already running"), std::string::npos) << another.output;
}

TEST(RunGuardTest, ADumpThatWasNotWrittenFailsTheRun) {
    TempDir empty, out;  // a folder without packs: the game never starts
    const RunResult r =
        RunCommand("XDG_RUNTIME_DIR=" + out.Path() + " " + kEngine + " --headless " + empty.Path() +
                   " --frames 5 --dump-vars " + out / "vars.json" + " 2>&1");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out / "vars.json"));
}

}  // namespace
}  // namespace suzuri
