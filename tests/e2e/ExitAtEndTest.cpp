// --exit-at-end: a run ends once the game script has run past the end of its file and waits for
// nothing, or has stopped at a script error; and only then (a run whose frames run out first, the
// script still waiting, fails with status 3).
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "app/StartupGame.h"

namespace suzuri {
namespace {

using test::RunCommand;
using test::RunResult;
using test::StartupGame;
using test::TempDir;

constexpr int kFrames = 40;

TEST(ExitAtEndTest, EndsOnlyWhenTheScriptHasRunOutAndWaitsForNothing) {
    const struct {
        const char* script;
        bool endsEarly;
        int status;
    } cases[] = {
        {"@@top\r\n\\gvar,int,a\r\n\\wait,100\r\n\\cal,a=1\r\n", true, 0},
        // Waiting in its last line is not the end: the frames run out, and the run fails.
        {"@@top\r\n\\gvar,int,a\r\n\\cal,a=1\r\n\\clk\r\n", false, 3},
        {"@@top\r\n\\gvar,int,a\r\n\\cal,a=1\r\n@@loop\r\n\\wait,10\r\n\\jmp,@@loop\r\n", false, 3},
        // A script stopped by an error will not go on: the run ends with the error's status.
        {"@@top\r\n\\gvar,int,a\r\n\\cal,a=1\r\n\\bogus\r\n\\wait,100000\r\n", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        StartupGame game;
        TempDir out;
        game.SetText("StartUp.s", c.script);
        game.Build();
        test::WriteFile(out / "answers.txt", "exit\n");
        const std::string frames = out / "frames.txt";
        const std::string vars = out / "vars.json";
        RunResult r = RunCommand("XDG_RUNTIME_DIR=" + out.Path() + " " + SUZURI_ENGINE +
                                 " --headless " + game.Path() + " --exit-at-end --frames " +
                                 std::to_string(kFrames) + " --answers " + out / "answers.txt" +
                                 " --frame-log " + frames + " --dump-vars " + vars);
        EXPECT_EQ(r.status, c.status) << r.output;
        auto log = test::ReadFile(frames);
        int lines = 0;
        for (uint8_t b : log) lines += b == '\n';
        if (c.endsEarly) {
            EXPECT_LT(lines, kFrames) << r.output;
        } else {
            EXPECT_GE(lines, kFrames) << r.output;
        }
        // The script's work before the end is kept in the dump.
        auto json = test::ReadFile(vars);
        EXPECT_NE(std::string(json.begin(), json.end())
                      .find("{\"name\":\"a\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                            "\"elements\":[1]}"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace suzuri
