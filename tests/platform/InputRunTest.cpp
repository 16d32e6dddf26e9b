// The runner's --input option end to end: a headless game waits for clicks and keys that the
// input file makes at given frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "app/StartupGame.h"
#include "platform/headless/InputScript.h"

namespace suzuri {
namespace {

using test::RunCommand;
using test::RunResult;

// Path of the engine binary, taken from the SUZURI_ENGINE definition; every run command in this
// file starts with it.
const std::string kEngine = SUZURI_ENGINE;

// Reads the whole file as raw bytes, so the dumped JSON and the captured stderr can be searched
// and printed in failure messages.
std::string FileText(const std::string& path) {
    auto bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Each test gets its own temporary directories and start-up game, so files written by one test are
// never seen by another.
class InputRunTest : public ::testing::Test {
  protected:
    // Writes the input text to input.txt, then runs the engine headless with its stderr sent to
    // err_. `2>` truncates err_ on each call, so it holds only the latest run's messages. The
    // extra options follow --input.
    RunResult Run(const std::string& input, const std::string& extra = "") {
        test::WriteFile(input_, input);
        return RunCommand("(XDG_RUNTIME_DIR=" + locks_.Path() + " " + kEngine + " --headless " +
                          game_.Path() + " --input " + input_ + " " + extra + " 2>" + err_ + ")");
    }
    // Handed to the engine as XDG_RUNTIME_DIR, so each test has a runtime directory of its own.
    test::TempDir locks_;
    test::TempDir out_;
    test::StartupGame game_;
    // These paths are built from out_, which works only because out_ is declared above them and
    // members are initialised in declaration order.
    const std::string input_ = out_ / "input.txt";
    const std::string err_ = out_ / "stderr.txt";
    const std::string answers_ = out_ / "answers.txt";
};

// x and y come from the left click at frame 50, because the right click at frame 40 does not end
// the first wait. 65601 is 0x10041: the $10000 passed to \kl plus 65 from "80 key 65". The keydown
// and keyup of 66 at frames 70–71 come before the second wait ends.
TEST_F(InputRunTest, ClicksAndKeysReachTheScriptAtTheirFrames) {
    // A right click first must not end the wait bound to the left button; the key list taken
    // after the second wait shows the key that ended it.
    game_.SetText("StartUp.s",
                  "@@top\r\n"
                  "\\gvar,int,x,y,key\r\n"
                  "\\scp,skey\r\n\\a,$10001,\"click\"\r\n\\a,$10041,\"keyclick\"\r\n\\scp\r\n"
                  "\\clk\r\n"
                  "\\scp,inp\r\n\\mp\r\n\\cal,x=ResultInt(0)\r\n\\cal,y=ResultInt(1)\r\n\\scp\r\n"
                  "\\clk\r\n"
                  "\\scp,inp\r\n\\kl,$10000\r\n\\cal,key=ResultInt(0)\r\n"
                  "\\wait,100000\r\n");
    game_.Build();
    // Passed with --answers in each run that needs it.
    test::WriteFile(answers_, "exit\n");
    const std::string vars = out_ / "vars.json";
    RunResult r =
        Run("# frames count from the first after start-up\n"
            "40 click 200 100 right\n"
            "\n"
            "50 click 37 53\n"
            "70 keydown 66\n71 keyup 66\n"
            "80 key 65\n",
            "--frames 120 --answers " + answers_ + " --dump-vars " + vars);
    // On failure, the engine's stdout and stderr are printed alongside.
    EXPECT_EQ(r.status, 0) << r.output << FileText(err_);
    const std::string json = FileText(vars);
    for (const char* fragment :
         {"{\"name\":\"x\",\"type\":\"int\",\"depth\":0,\"dims\":[1],\"elements\":[37]}",
          "{\"name\":\"y\",\"type\":\"int\",\"depth\":0,\"dims\":[1],\"elements\":[53]}",
          "{\"name\":\"key\",\"type\":\"int\",\"depth\":0,\"dims\":[1],\"elements\":[65601]}"}) {
        // The match is by exact substring, so these fragments must keep the dump's spacing and
        // field order.
        EXPECT_NE(json.find(fragment), std::string::npos) << fragment << "\n" << json;
    }
}

// With UseGamePad=1 the virtual pad's button, assigned the left button by the pad file, clicks
// through the joystick-to-mouse thread. That thread runs on the real clock, so the button is held
// over many frames and the run ends by itself once the script is through.
TEST_F(InputRunTest, PadButtonClicksThroughTheJoystickThread) {
    // The script sets done only once the wait for the left button ends, so done=1 in the dump
    // proves that the pad click arrived.
    game_.SetText("StartUp.s",
                  "@@top\r\n"
                  "\\gvar,int,done\r\n"
                  "\\scp,skey\r\n\\a,$10001,\"click\"\r\n\\scp\r\n"
                  "\\clk\r\n"
                  "\\cal,done=1\r\n");
    game_.Build();
    std::filesystem::create_directories(game_.Path() + "/GameData/System");
    test::WriteFile(game_.Path() + "/GameData/System/config.txt", "UseGamePad=1\r\n");
    // Per the comment above the test, this pad file's Button1 line gives the pad button the left
    // mouse button.
    test::WriteFile(game_.Path() + "/GameData/System/config_pad.txt",
                    "Button1=-1\r\nSpeed=400\r\nDeadZone=10\r\n");
    test::WriteFile(answers_, "exit\n");
    const std::string vars = out_ / "vars.json";
    // The pad button is held from frame 20 to frame 20000. --exit-at-end ends the run once the
    // script is through, and 400000 frames is only an upper bound.
    RunResult r =
        Run("20 pad 1 down\n20000 pad 1 up\n",
            "--frames 400000 --exit-at-end --answers " + answers_ + " --dump-vars " + vars);
    EXPECT_EQ(r.status, 0) << r.output << FileText(err_);
    EXPECT_NE(FileText(vars).find("{\"name\":\"done\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                                  "\"elements\":[1]}"),
              std::string::npos)
        << FileText(vars);
}

TEST_F(InputRunTest, BadInputFileIsAUsageErrorNamingTheLine) {
    game_.Build();
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"1 click 1 2\n\n3 clack 1 2\n", "input.txt:3: unknown action \"clack\""},
        {"1 key 300\n", "input.txt:1: the key 300 is out of range"},
        {"20 auto-click\n30 auto-click 5\n", "input.txt:2: only one auto-click line is allowed"},
        {"20 auto-click 0\n", "input.txt:1: MAX 0 is out of range"},
        {"20 auto-click 5 until 10\n", "input.txt:1: LAST must not come before FRAME"},
        {"20 auto-click 5 till 30\n",
         "input.txt:1: expected \"FRAME auto-click [MAX] [until LAST]\""},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.text);
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(FileText(err_).find(c.message), std::string::npos) << FileText(err_);
    }
    // With no err_ redirect, 2>&1 merges stderr into the output that is searched.
    RunResult missing = RunCommand(kEngine + " --headless " + game_.Path() + " --input " +
                                   (out_ / "none.txt") + " 2>&1");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("cannot read the input file"), std::string::npos)
        << missing.output;
}

// Keeps the example in the runner's documentation parseable. Its auto-click line yields no
// scheduled events, so Events() is empty while HasAutoClick() is true.
TEST(InputScriptTest, TheRunnerPagesPlayThroughExampleParses) {
    const std::string example = test::DocExample("runner.md", "### Playing a scene through");
    ASSERT_NE(example.find("auto-click"), std::string::npos) << example;
    const InputScript script = InputScript::Parse(example, "play-through.txt");
    EXPECT_TRUE(script.HasAutoClick());
    EXPECT_TRUE(script.Events().empty());
}

}  // namespace
}  // namespace suzuri
