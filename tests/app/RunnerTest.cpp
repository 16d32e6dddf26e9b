// The headless runner as a game maker uses it: script errors in the exit status, the frame loop on
// the virtual clock, the variable dump, the command trace and the script check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StartupGame.h"
#include "TestUtil.h"
#include "base/TextConv.h"
#include "script/KelScript.h"
#include "script/KelScriptTools.h"

namespace suzuri {
namespace {

using test::RunCommand;
using test::RunResult;
using test::StartupGame;
using test::TempDir;

namespace fs = std::filesystem;

const std::string kEngine = SUZURI_ENGINE;

std::string FileText(const std::string& path) {
    auto bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class RunnerTest : public ::testing::Test {
  protected:
    // Builds the game with this StartUp.s (UTF-8, packed as CP932) and runs it headless for
    // exactly the frames given (the close dialog is answered at once); standard error is kept
    // apart in err_.
    RunResult Run(const std::string& startUp, const std::string& options = "--frames 3") {
        game_.SetText("StartUp.s", startUp);
        game_.Build();
        test::WriteFile(answers_, "exit\n");
        return RunCommand("(XDG_RUNTIME_DIR=" + locks_.Path() + " " + kEngine + " --headless " +
                          game_.Path() + " --answers " + answers_ + " " + options + " 2>" + err_ +
                          ")");
    }
    RunResult Check() {
        game_.Build();
        return RunCommand(kEngine + " --check " + game_.Path() + " 2>&1");
    }
    std::string Err() { return FileText(err_); }

    TempDir locks_;
    TempDir out_;
    StartupGame game_;
    const std::string err_ = out_ / "stderr.txt";
    const std::string answers_ = out_ / "answers.txt";
};

TEST_F(RunnerTest, ScriptErrorsEndTheRunWithStatusOneAndTheLogOnStandardError) {
    const struct {
        const char* script;
        int status;
        const char* log;  // expected on standard error; "" for none
    } cases[] = {
        {"@@top\r\n\\gvar,int,a\r\n\\cal,a=1\r\n\\wait,100000\r\n@@reset\r\n", 0, ""},
        {"@@top\r\n\\gvar,int,a\r\n\\bogus,1\r\n@@reset\r\n", 1,
         "[ERROR]:\\scpでオブジェクトを指定してください：\\bogus,1\n[位置]:StartUp.s @@top"},
        {"@@top\r\n\\scp,math\r\n\\nope\r\n", 1, "[ERROR]:未定義の命令：\\nope\n"},
        {"@@reset\r\n", 1, "[ERROR]:\\go：ジャンプ先が見つかりません：@@top:StartUp.s"},
        // An error in a later frame counts too.
        {"@@top\r\n\\wait,50\r\n\\cal,x=1\r\n", 1, "[ERROR]:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RunResult r = Run(c.script);
        EXPECT_EQ(r.status, c.status) << r.output << Err();
        if (*c.log) {
            EXPECT_NE(Err().find(c.log), std::string::npos) << Err();
        } else {
            EXPECT_EQ(Err().find("[ERROR]"), std::string::npos) << Err();
        }
    }
}

TEST_F(RunnerTest, FramesRunTheScriptOnTheVirtualClockWithinTheLineBudget) {
    // Ticks counts 100 ms waits; spins counts loop rounds, which only the line budget of each
    // frame (2048 commands) stops.
    const std::string script =
        "@@top\r\n\\gvar,int,ticks,spins\r\n\\sub,@@spin\r\n"
        "\\for\r\n\\cal,ticks++\r\n\\wait,100\r\n\\next\r\n"
        "@@spin\r\n\\for,spins<3000\r\n\\cal,spins++\r\n\\next\r\n\\ret\r\n@@reset\r\n";
    const std::string dump = out_ / "vars.json";
    auto ticksAfter = [&](int frames) {
        RunResult r = Run(script, "--frames " + std::to_string(frames) + " --dump-vars " + dump);
        EXPECT_EQ(r.status, 0) << r.output << Err();
        return FileText(dump);
    };
    // The default frame rate is 40: 25 ms a frame after a first frame of 1 ms.
    std::string one = ticksAfter(1);
    EXPECT_NE(one.find("{\"name\":\"ticks\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                       "\"elements\":[0]}"),
              std::string::npos)
        << one;
    // The first frame ran 2048 commands: the \gvar, the \sub, the \for, 1022 rounds of \cal and
    // \next, and one more \cal.
    EXPECT_NE(one.find("\"name\":\"spins\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                       "\"elements\":[1023]}"),
              std::string::npos)
        << one;
    // After 41 frames 1 + 40 x 25 = 1001 ms have passed: the first tick came at once, then one
    // every 100 ms.
    std::string many = ticksAfter(41);
    EXPECT_NE(many.find("\"name\":\"ticks\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                        "\"elements\":[10]}"),
              std::string::npos)
        << many;
    EXPECT_NE(many.find("\"elements\":[3000]}"), std::string::npos) << many;
}

TEST_F(RunnerTest, DumpVarsWritesEveryTableAsJson) {
    const std::string dump = out_ / "vars.json";
    RunResult r =
        Run("@@top\r\n\\svar,int,shared(2)\r\n\\cal,shared(1)=-7\r\n"
            "\\gvar,str,s(2,3)\r\n\\cal,s(1,2)=\"名前ソ\"\r\n"
            "\\gvar,obj,ref\r\n\\cal,ref=math\r\n\\sub,@@inner,,5,\"x\"\r\n"
            "@@inner\r\n\\var,int,mine\r\n\\cal,mine=ParamInt(0)\r\n\\scp,math\r\n\\abs,-9\r\n"
            "\\wait,100000\r\n@@reset\r\n",
            "--frames 2 --dump-vars " + dump);
    ASSERT_EQ(r.status, 0) << r.output << Err();
    const std::string json = FileText(dump);
    const char* fragments[] = {
        "\"shared\": [\n    {\"name\":\"shared\",\"type\":\"int\",\"depth\":0,\"dims\":[2],"
        "\"elements\":[0,-7]}",
        "{\"name\":\"s\",\"type\":\"str\",\"depth\":0,\"dims\":[2,3],"
        "\"elements\":[\"\",\"\",\"\",\"\",\"\",\"名前ソ\"]}",
        "{\"name\":\"ref\",\"type\":\"obj\",\"kind\":\"\",\"owning\":false,\"depth\":0,"
        "\"dims\":[1],\"elements\":[\"0_math,0\"]}",
        "{\"name\":\"math\",\"type\":\"obj\",\"kind\":\"math\",\"owning\":true",
        "{\"name\":\"mine\",\"type\":\"int\",\"depth\":1,\"dims\":[1],\"elements\":[5]}",
        "{\"name\":\"ParamStr\",\"type\":\"str\",\"depth\":1,\"dims\":[16],"
        "\"elements\":[\"5\",\"x\",",
        "\"results\": {\n    \"ResultInt\": [9,0,",
        "\"ResultStr\": [\"\",",
    };
    for (const char* f : fragments) EXPECT_NE(json.find(f), std::string::npos) << f << "\n" << json;
    // A folder that cannot take the file is an error, not a silent success.
    r = Run("@@top\r\n\\wait,100000\r\n@@reset\r\n",
            "--frames 1 --dump-vars " + (out_ / "no/such/folder/vars.json"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(Err().find("cannot write"), std::string::npos) << Err();
}

TEST(RunnerDumpTest, TextsAreConvertedBeforeTheyAreEscaped) {
    TKelScript script;
    TKelCalculation& calc = script.Calculation();
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Shared, "str", "t(2)", 0));
    const int32_t first[] = {0};
    const int32_t second[] = {1};
    // "ソ" has the backslash byte as its second byte in CP932: it must come out whole.
    ASSERT_TRUE(calc.Write(TTableKind::Shared, "t", first,
                           TReturnValue::String(SysText(u8"ソ\\\"\r\n\x01\x7f")), true));
    ASSERT_TRUE(calc.Write(TTableKind::Shared, "t", second, TReturnValue::String("\x83"), true));
    const std::string json = VariablesToJson(script);
    EXPECT_NE(json.find("{\"name\":\"t\",\"type\":\"str\",\"depth\":0,\"dims\":[2],"
                        "\"elements\":[\"ソ\\\\\\\"\\r\\n\\u0001\\u007f\",\"?\"]}"),
              std::string::npos)
        << json;
}

TEST_F(RunnerTest, TraceListsEachExecutedCommandWithItsPosition) {
    const std::string trace = out_ / "trace.txt";
    RunResult r =
        Run("@@top\r\n\\gvar,int,a\r\n\\for,a=0,a<2,a++\r\n\\next\r\n"
            "\\wait,100000\r\n@@reset\r\n",
            "--frames 2 --trace " + trace);
    ASSERT_EQ(r.status, 0) << r.output << Err();
    EXPECT_EQ(FileText(trace),
              "EOF\t\\go,\"@@top\",\"StartUp.s\"\n"
              "StartUp.s @@top(2行,11桁)\t\\gvar,int,a\n"
              "StartUp.s @@top(3行,16桁)\t\\for,a=0,a<2,a++\n"
              "StartUp.s @@top(4行,5桁)\t\\next\n"
              "StartUp.s @@top(4行,5桁)\t\\next\n"
              "StartUp.s @@top(5行,12桁)\t\\wait,100000\n");
    // Off unless asked for.
    fs::remove(trace);
    Run("@@top\r\n\\wait,100000\r\n@@reset\r\n", "--frames 2");
    EXPECT_FALSE(fs::exists(trace));
}

TEST_F(RunnerTest, CheckReportsBrokenIncludesLabelsAndJumps) {
    game_.SetText("StartUp.s",
                  "@@top\r\n\\go,@@missing\r\n\\sub,@@sub,\"other.s\"\r\n"
                  "\\jmp,@@nolabel,\"Other.s\"\r\n\\go,@@x,\"nofile.s\"\r\n"
                  "\\go,label\r\n\\if,0\\jmp,@@top,self\\fi\r\n@@reset\r\n\\go,@@top\r\n");
    game_.SetText("other.s", "@@sub\r\n\\ret\r\n@@sub\r\n@@@gone.s\r\n");
    RunResult r = Check();
    EXPECT_EQ(r.status, 1) << r.output;
    const char* expected[] = {
        "other.s: [ERROR]:ScriptLoad:指定されたファイルが見つかりません:gone.s",
        "other.s @@sub(3): ラベルが重複しています（最初の定義：other.s(1)）",
        "startup.s @@top(2行,13桁): \\go：ジャンプ先が見つかりません：@@missing:",
        "startup.s @@top(4行,24桁): \\jmp：ジャンプ先が見つかりません：@@nolabel:Other.s",
        "startup.s @@top(5行,18桁): \\go：ファイルが見つかりません：nofile.s",
        "2 scripts checked, 5 problems",
    };
    for (const char* e : expected)
        EXPECT_NE(r.output.find(e), std::string::npos) << e << "\n" << r.output;

    game_.SetText("StartUp.s",
                  "@@top\r\n\\sub,@@sub,\"other.s\"\r\n@@reset\r\n\\go,@@top,self\r\n");
    game_.SetText("other.s", "@@sub\r\n\\ret\r\n");
    r = Check();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("2 scripts checked, 0 problems"), std::string::npos) << r.output;
}

TEST_F(RunnerTest, ThrdRunsTheSystemScriptAndReturnsToTheGame) {
    // The system script shares the shared variables and hands control back with \thrd,0.
    game_.SetText("SysStartUp.s",
                  "@@menu\r\n\\svar,int,visits\r\n\\cal,visits=visits+1\r\n\\thrd,0\r\n"
                  "\\cal,visits=100\r\n");
    const std::string dump = out_ / "vars.json";
    RunResult r =
        Run("@@top\r\n\\gvar,int,after\r\n\\thrd,1,@@menu\r\n\\cal,after=visits\r\n"
            "\\wait,100000\r\n@@reset\r\n",
            "--frames 4 --dump-vars " + dump);
    ASSERT_EQ(r.status, 0) << r.output << Err();
    const std::string json = FileText(dump);
    EXPECT_NE(json.find("{\"name\":\"visits\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                        "\"elements\":[1]}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"name\":\"after\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                        "\"elements\":[1]}"),
              std::string::npos)
        << json;
}

TEST_F(RunnerTest, HelpListsTheRunnerOptions) {
    RunResult r = RunCommand(kEngine + " --help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--dump-vars FILE.json", "--trace FILE", "--check"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
    r = RunCommand(kEngine + " --check " + (out_ / "nothing") + " 2>&1");
    EXPECT_EQ(r.status, 2) << r.output;
}

}  // namespace
}  // namespace suzuri
