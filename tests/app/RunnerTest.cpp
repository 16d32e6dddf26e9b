// The headless runner as a game maker uses it: script errors in the exit status, the frame loop on
// the virtual clock, the variable dump, the command trace and the script check.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "StartupGame.h"
#include "TestUtil.h"
#include "app/EnglishText.h"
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

// The engine's command line as set by the SUZURI_ENGINE macro; every run and check below starts
// with it, so the tests drive the real program in a child process rather than calling it
// in-process.
const std::string kEngine = SUZURI_ENGINE;

// Reads the whole file and keeps its bytes unchanged, so dumps, traces and standard error are
// compared byte for byte against the UTF-8 literals in the tests.
std::string FileText(const std::string& path) {
    auto bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A line of the command trace, its four tab-separated fields.
struct TraceLine {
    // Both numbers start at -1 and are overwritten from the first two fields; only lines that
    // split are kept, so callers see parsed values.
    long frame = -1;
    long clock = -1;
    std::string position;
    std::string command;
};

// Splits each line of a trace at its first three tabs: frame, clock, position, then everything
// after the third tab as the command, so a command holding tabs keeps them. Empty input gives an
// empty vector; std::stol throws on a first or second field that is not a number.
std::vector<TraceLine> TraceLines(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        TraceLine t;
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        const size_t c = line.find('\t', b + 1);
        // A line without tabs, or with only two, leaves c at npos; ADD_FAILURE marks the test
        // failed but lets parsing go on, so one bad line does not hide the rest.
        if (c == std::string::npos) {
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        // The lengths count the bytes between tabs: for "1\t25\tpos\tcmd", a is 1, b is 4 and c is
        // 8, so the clock is substr(2, 2) "25" and the position substr(5, 3) "pos".
        t.frame = std::stol(line.substr(0, a));
        t.clock = std::stol(line.substr(a + 1, b - a - 1));
        t.position = line.substr(b + 1, c - b - 1);
        t.command = line.substr(c + 1);
        lines.push_back(t);
    }
    return lines;
}

class RunnerTest : public ::testing::Test {
  protected:
    // Builds the game with this StartUp.s (UTF-8, packed as CP932) and runs it headless for
    // exactly the frames given (the close dialog is answered at once); standard error is kept
    // apart in err_.
    RunResult Run(const std::string& startUp, const std::string& options = "--frames 3") {
        // The game is rebuilt on every call, and the answers file rewritten, so a test can change
        // files between runs. XDG_RUNTIME_DIR points at the test's own folder, and the single ">"
        // truncates err_, so Err() after a run shows only that run's standard error while r.output
        // holds standard output.
        game_.SetText("StartUp.s", startUp);
        game_.Build();
        test::WriteFile(answers_, "exit\n");
        return RunCommand("(XDG_RUNTIME_DIR=" + locks_.Path() + " " + kEngine + " --headless " +
                          game_.Path() + " --answers " + answers_ + " " + options + " 2>" + err_ +
                          ")");
    }
    // The script check needs no answers or clock; its findings go to standard error, which is
    // merged into r.output here.
    RunResult Check() {
        game_.Build();
        return RunCommand(kEngine + " --check " + game_.Path() + " 2>&1");
    }
    // Reads err_ afresh at each call, so it always reflects the latest Run.
    std::string Err() { return FileText(err_); }

    TempDir locks_;
    TempDir out_;
    StartupGame game_;
    // Built from out_, so it must stay declared after out_: members are initialised in declaration
    // order, and moving it up would use out_ before construction.
    const std::string err_ = out_ / "stderr.txt";
    const std::string answers_ = out_ / "answers.txt";
};

// Each case runs a separate engine for the default three frames and checks the status against the
// error log: 0 and no "[ERROR]" for a clean script, 1 and the given message otherwise.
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
    // SCOPED_TRACE tags each failure with the script so a broken case can be told apart in the
    // loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RunResult r = Run(c.script);
        EXPECT_EQ(r.status, c.status) << r.output << Err();
        // An empty log text means the case expects no error, so the whole stream must lack
        // "[ERROR]" instead of containing a fragment.
        if (*c.log) {
            EXPECT_NE(Err().find(c.log), std::string::npos) << Err();
        } else {
            EXPECT_EQ(Err().find("[ERROR]"), std::string::npos) << Err();
        }
    }
}

// Runs one script twice, for 1 and for 41 frames, and reads both counters from the variable dump
// to show that time advances by the virtual frame clock and commands by the per-frame budget.
TEST_F(RunnerTest, FramesRunTheScriptOnTheVirtualClockWithinTheLineBudget) {
    // Ticks counts 100 ms waits; spins counts loop rounds, which only the line budget of each
    // frame (2048 commands) stops.
    const std::string script =
        "@@top\r\n\\gvar,int,ticks,spins\r\n\\sub,@@spin\r\n"
        "\\for\r\n\\cal,ticks++\r\n\\wait,100\r\n\\next\r\n"
        "@@spin\r\n\\for,spins<3000\r\n\\cal,spins++\r\n\\next\r\n\\ret\r\n@@reset\r\n";
    const std::string dump = out_ / "vars.json";
    // Each call reruns the whole game from the start and overwrites the same dump, so the two
    // results do not build on each other.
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
    // Only spins can reach 3000, so the bare fragment is enough; at two commands a round the loop
    // needs about 6000 commands, done within three frames of 2048, long before frame 41.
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
    // Indices are zero-based and arrays row-major: shared(2) has two elements and shared(1) is the
    // second, giving [0,-7]; s(2,3) holds six strings and s(1,2) lands at 1 × 3 + 2 = 5, the last.
    // The local mine has depth 1 inside @@inner, ParamStr carries the \sub arguments "5" and "x",
    // and \abs,-9 leaves 9 in ResultInt(0).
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
    // Each fragment is looked for on its own, so their order within the dump is not checked.
    for (const char* f : fragments) EXPECT_NE(json.find(f), std::string::npos) << f << "\n" << json;
    // A folder that cannot take the file is an error, not a silent success.
    r = Run("@@top\r\n\\wait,100000\r\n@@reset\r\n",
            "--frames 1 --dump-vars " + (out_ / "no/such/folder/vars.json"));
    // The second run's path has folders that were never made; the run must fail with status 1 and
    // say so on standard error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(Err().find("cannot write"), std::string::npos) << Err();
}

// Calls VariablesToJson on an in-process script without starting the engine, so the conversion
// from the game's CP932 text to UTF-8 and the JSON escaping are tested alone.
TEST(RunnerDumpTest, TextsAreConvertedBeforeTheyAreEscaped) {
    TKelScript script;
    TKelCalculation& calc = script.Calculation();
    // A shared two-element string table; indices 0 and 1 below address its elements.
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Shared, "str", "t(2)", 0));
    const int32_t first[] = {0};
    const int32_t second[] = {1};
    // "ソ" has the backslash byte as its second byte in CP932: it must come out whole.
    ASSERT_TRUE(calc.Write(TTableKind::Shared, "t", first,
                           TReturnValue::String(SysText(u8"ソ\\\"\r\n\x01\x7f")), true));
    // A single byte that cannot be completed as a character; the expected dump shows it written as
    // "?".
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
    // Each line: the frame (0 for the start-up), the script clock, the position, the command.
    const std::vector<TraceLine> lines = TraceLines(FileText(trace));
    // The first line is the start-up jump to @@top, with "EOF" as its position. The \for line
    // appears once; its two rounds (a = 0 and 1) show only as two \next lines, the second ending
    // the loop.
    const std::pair<const char*, const char*> expected[] = {
        {"EOF", "\\go,\"@@top\",\"StartUp.s\""},
        {"StartUp.s @@top(2行,11桁)", "\\gvar,int,a"},
        {"StartUp.s @@top(3行,16桁)", "\\for,a=0,a<2,a++"},
        {"StartUp.s @@top(4行,5桁)", "\\next"},
        {"StartUp.s @@top(4行,5桁)", "\\next"},
        {"StartUp.s @@top(5行,12桁)", "\\wait,100000"},
    };
    ASSERT_EQ(lines.size(), std::size(expected)) << FileText(trace);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].position, expected[i].first);
        EXPECT_EQ(lines[i].command, expected[i].second);
        // The start-up jump runs in frame 0 and every script command of this short script within
        // frame 1.
        EXPECT_EQ(lines[i].frame, i == 0 ? 0 : 1) << i;
    }
    EXPECT_EQ(lines[0].clock, 0);
    // Off unless asked for.
    fs::remove(trace);
    Run("@@top\r\n\\wait,100000\r\n@@reset\r\n", "--frames 2");
    EXPECT_FALSE(fs::exists(trace));
}

TEST_F(RunnerTest, TraceLinesCarryTheFrameAndTheScriptClock) {
    const std::string trace = out_ / "trace.txt";
    // 25 ms frames: the 60 ms wait ends in the third frame after the one it starts in.
    RunResult r = Run("@@top\r\n\\gvar,int,a\r\n\\wait,60\r\n\\cal,a=1\r\n\\wait,100000\r\n",
                      "--frames 6 --trace " + trace);
    ASSERT_EQ(r.status, 0) << r.output << Err();
    const std::vector<TraceLine> lines = TraceLines(FileText(trace));
    // Five lines: the start-up jump, \gvar, \wait,60, \cal and the final \wait.
    ASSERT_EQ(lines.size(), 5u) << FileText(trace);
    const TraceLine& wait = lines[2];
    const TraceLine& after = lines[3];
    EXPECT_EQ(wait.command, "\\wait,60");
    EXPECT_EQ(after.command, "\\cal,a=1");
    // With 25 ms frames a 60 ms wait has run 50 ms after two frames, still short, and 75 ms after
    // three, so the next command runs three frames later.
    EXPECT_EQ(after.frame - wait.frame, 3) << FileText(trace);
    // The script clock grows by 25 per frame, so three frames make 75 ms.
    EXPECT_EQ(after.clock - wait.clock, 3 * 25) << FileText(trace);
    // The command after \cal runs in the same frame and at the same clock: commands within a frame
    // do not advance time.
    EXPECT_EQ(lines[4].frame, after.frame);
    EXPECT_EQ(lines[4].clock, after.clock);
}

TEST_F(RunnerTest, CheckReportsBrokenIncludesLabelsAndJumps) {
    // Holds five faulty jumps and calls plus lines that must pass: \go,label with no @@, a \jmp to
    // @@top naming self inside \if, and the @@reset jump back to @@top.
    game_.SetText("StartUp.s",
                  "@@top\r\n\\go,@@missing\r\n\\sub,@@sub,\"other.s\"\r\n"
                  "\\jmp,@@nolabel,\"Other.s\"\r\n\\go,@@x,\"nofile.s\"\r\n"
                  "\\go,label\r\n\\if,0\\jmp,@@top,self\\fi\r\n@@reset\r\n\\go,@@top\r\n");
    // A duplicate @@sub label and a @@@gone.s line, which yields the missing-file finding for
    // gone.s.
    game_.SetText("other.s", "@@sub\r\n\\ret\r\n@@sub\r\n@@@gone.s\r\n");
    RunResult r = Check();
    EXPECT_EQ(r.status, 1) << r.output;
    // The five findings are all that is counted. StartUp.s is reported as startup.s, and positions
    // are given as line and column; "Other.s" is found despite its case, so only its missing label
    // is reported.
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

    // The same two files with every jump resolvable must give status 0 and no problems.
    game_.SetText("StartUp.s",
                  "@@top\r\n\\sub,@@sub,\"other.s\"\r\n@@reset\r\n\\go,@@top,self\r\n");
    game_.SetText("other.s", "@@sub\r\n\\ret\r\n");
    r = Check();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("2 scripts checked, 0 problems"), std::string::npos) << r.output;
}

TEST_F(RunnerTest, CheckLooksAtWhatObjectCommandsLoadAndTake) {
    // These files exist only so lookups succeed; their content is never parsed, except broken.b,
    // whose header is read and rejected.
    game_.SetBytes("bg\\field.png", test::Bytes("not looked into"));
    game_.SetBytes("sound\\bgm.ogg", test::Bytes("not looked into"));
    game_.SetBytes("broken.b", test::Bytes("abmp11 cut short"));
    game_.SetBytes("System\\Menu\\menu.txt", test::Bytes("not looked into"));
    game_.SetBytes("System\\FileSelect\\save.txt", test::Bytes("not looked into"));
    const struct {
        const char* body;     // StartUp.s after "@@top"
        const char* finding;  // "" for none
    } cases[] = {
        // Files through the path table, with the directories the scripts add to it.
        {"\\scp,path\r\n\\a,\"bg\"\r\n\\gvar,img,bg\r\n\\scp,bg\r\n\\l,\"field.png\"\r\n", ""},
        {"\\gvar,img,bg\r\n\\scp,bg\r\n\\l,\"field.png\"\r\n",
         "startup.s @@top(4行,14桁): \\l：ファイルが見つかりません：field.png"},
        {"\\scp,snd(0)\r\n\\l,\"sound\\bgm.ogg\"\r\n\\l,\"nothing.ogg\"\r\n",
         "startup.s @@top(4行,16桁): \\l：ファイルが見つかりません：nothing.ogg"},
        // Movies are looked for beside the packs, in "movie".
        {"\\scp,show\r\n\\l,\"nothing.webm\"\r\n",
         "startup.s @@top(3行,17桁): \\l：ファイルが見つかりません：nothing.webm"},
        // A file the command names as an expression is left alone.
        {"\\gvar,img,bg\r\n\\gvar,str,f\r\n\\scp,bg\r\n\\l,f\r\n", ""},
        {"\\gvar,img,bg\r\n\\scp,bg\r\n\\l,\"broken.b\"\r\n",
         "startup.s @@top(4行,13桁): "
         "アニメーションファイルを読み込めません：broken.b（形式が分かりま"
         "せん（見出しが abmp11、abmp10、ABMP7 のどれでもありません））"},
        {"\\scp,eff\r\n\\fdo,1,500,\"rule.png\"\r\n",
         "startup.s @@top(3行,21桁): \\fdo：ファイルが見つかりません：rule.png"},
        // Words of the kind, and how many items it reads.
        {"\\gvar,img,bg\r\n\\scp,bg\r\n\\zap,1\r\n",
         "startup.s @@top(4行,6桁): 未定義の命令：\\zap,1"},
        {"\\gvar,btn,b\r\n\\scp,b\r\n\\bc\r\n\\t,\"x\"\r\n\\p,0,0,0,0\r\n\\?ck\r\n", ""},
        {"\\gvar,img,bg\r\n\\scp,bg\r\n\\p,1,2,3,4,5\r\n",
         "startup.s @@top(4行,12桁): 引数が多すぎます（最大 4）：\\p,1,2,3,4,5"},
        {"\\scp,math\r\n\\zap\r\n", "startup.s @@top(3行,4桁): 未定義の命令：\\zap"},
        {"\\scp,sys\r\n\\zap\r\n", "startup.s @@top(3行,4桁): 未定義の命令：\\zap"},
        {"\\gvar,dlg,name\r\n\\scp,name\r\n\\l,16\r\n\\zap\r\n",
         "startup.s @@top(5行,4桁): 未定義の命令：\\zap"},
        {"\\scp,dlgs\r\n\\d,\"a\",\"b\",\"c\",\"d\",\"e\"\r\n",
         "startup.s @@top(3行,22桁): 引数が多すぎます（最大 "
         "4）：\\d,\"a\",\"b\",\"c\",\"d\",\"e\""},
        {"\\scp,skey\r\n\\a,$10001,\"click\"\r\n\\scp,dat\r\n\\g,\"a.svd\"\r\n\\?gd,\"a.svd\"\r\n",
         ""},
        // Layout files are looked for in their screens' folders.
        {"\\scp,sys\r\n\\hf,\"log.txt\"\r\n",
         "startup.s @@top(3行,13桁): \\hf：ファイルが見つかりません：System\\Log\\log.txt"},
        {"\\scp,sys\r\n\\mf,\"menu.txt\"\r\n\\sf,\"save.txt\"\r\n\\m,@@top\r\n", ""},
        // Where the object cannot be told, nothing is said.
        {"\\gvar,str,name\r\n\\scp,name\r\n\\zap,1\r\n", ""},
        {"\\gvar,img,bg\r\n\\scp,bg\r\n@@later\r\n\\zap,1\r\n", ""},
        // Music on stream channel 0 and a message voice left there.
        {"\\scp,snd(0)\r\n\\l,\"sound\\bgm.ogg\"\r\n\\gvar,msg,win\r\n\\scp,win\r\n"
         "\\wf,\"sound\\bgm.ogg\"\r\n",
         "startup.s @@top(6行,19桁): 警告：メッセージのボイスが音楽と同じストリームチャンネルで"
         "再生されます（最初のボイスで音楽が止まります）"},
        {"\\scp,snd(0)\r\n\\l,\"sound\\bgm.ogg\"\r\n\\gvar,msg,win\r\n\\scp,win\r\n\\sc,1\r\n"
         "\\wf,\"sound\\bgm.ogg\"\r\n",
         ""},
        // Ruby on a page's first line at the top of the window.
        {"\\gvar,msg,win\r\n\\scp,win\r\n\\ts,0,0,200,100\r\n\\t,{[rb,硯,すずり]}\r\n",
         "startup.s @@top(5行,19桁): 警告：ページの1行目のルビはテキスト領域の上に描かれて切れま"
         "す（テキスト領域の上に余白がありません）"},
        {"\\gvar,msg,win\r\n\\scp,win\r\n\\ts,0,0,200,100\r\n\\t,{[p,0,14][rb,硯,すずり]}\r\n", ""},
        {"\\gvar,msg,win\r\n\\scp,win\r\n\\ts,0,20,200,100\r\n\\t,{[rb,硯,すずり]}\r\n", ""},
        {"\\gvar,msg,win\r\n\\scp,win\r\n\\ts,0,0,200,100\r\n\\t,{上[n][rb,硯,すずり]}\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Each case replaces StartUp.s whole, so findings never carry over, and @@reset closes the
        // body like a real start script.
        game_.SetText("StartUp.s", std::string("@@top\r\n") + c.body + "@@reset\r\n");
        RunResult r = Check();
        if (*c.finding) {
            EXPECT_EQ(r.status, 1) << r.output;
            // The trailing "\n" requires the finding to end its line, so a longer message that
            // merely starts the same way does not pass.
            EXPECT_NE(r.output.find(std::string(c.finding) + "\n"), std::string::npos) << r.output;
            // Only StartUp.s exists as a script in this test, so a case counts exactly one script
            // and either one problem or none.
            EXPECT_NE(r.output.find("1 scripts checked, 1 problems"), std::string::npos)
                << r.output;
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_NE(r.output.find("1 scripts checked, 0 problems"), std::string::npos)
                << r.output;
        }
    }
}

TEST_F(RunnerTest, EnglishFollowsEachMessageUnlessJapaneseIsAskedFor) {
    game_.SetText("StartUp.s", "@@top\r\n\\go,@@missing\r\n@@reset\r\n");
    game_.Build();
    // The English form follows the Japanese finding on its own line, indented and marked "(en)";
    // the Japanese is printed in every case.
    const std::string english =
        "  (en) startup.s @@top(line 2, column 13): \\go: jump target not found: @@missing:\n";
    const struct {
        const char* environment;
        const char* options;
        bool english;
    } cases[] = {
        {"LANG=C", "", true},
        {"LANG=ja_JP.UTF-8", "", false},
        {"LC_ALL=ja_JP.UTF-8 LANG=C", "", false},
        {"LC_ALL= LC_MESSAGES=ja_JP.UTF-8", "", false},
        {"LANG=ja_JP.UTF-8", "--lang en", true},
        {"LANG=C", "--lang ja", false},
    };
    // "env -u" clears the three locale variables first, so only the case's own settings count:
    // LC_ALL wins over LANG, an empty LC_ALL lets LC_MESSAGES decide, and --lang overrides the
    // environment both ways.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.options);
        RunResult r =
            RunCommand("env -u LC_ALL -u LC_MESSAGES -u LANG " + std::string(c.environment) + " " +
                       kEngine + " --check " + game_.Path() + " " + c.options);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("\\go：ジャンプ先が見つかりません：@@missing:"), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find(english) != std::string::npos, c.english) << r.output;
    }
    // A run's script errors get their English line as well.
    RunResult r = Run("@@top\r\n\\scp,math\r\n\\nope\r\n", "--lang en");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(Err().find("[ERROR]:未定義の命令：\\nope\n[位置]:StartUp.s @@top(3行,5桁)\n"
                         "  (en) [ERROR]:unknown command: \\nope\n"),
              std::string::npos)
        << Err();
    // An unsupported language is a usage error with status 2, like the bad --start forms and a
    // check of a folder that does not exist.
    r = RunCommand(kEngine + " --check " + game_.Path() + " --lang fr");
    EXPECT_EQ(r.status, 2) << r.output;
}

TEST(EnglishTextTest, KnownPhrasesBecomeEnglishAndTheRestStays) {
    const struct {
        const char* message;
        const char* english;  // "" for none
    } cases[] = {
        {"[ERROR]:ScriptLoad:指定されたファイルが見つかりません:gone.s",
         "[ERROR]:ScriptLoad:file not found:gone.s"},
        {"other.s @@sub(3): ラベルが重複しています（最初の定義：other.s(1)）",
         "other.s @@sub(3): label defined twice (first defined at: other.s(1))"},
        {"a.s @@top(12行,5桁): 引数が多すぎます（最大 4）：\\p,1,2,3,4,5",
         "a.s @@top(line 12, column 5): too many arguments (at most 4): \\p,1,2,3,4,5"},
        {"[ERROR]:\\l：画像にロードに失敗：絵.png:",
         "[ERROR]:\\l: failed to load the picture: 絵.png:"},
        {"suzuri: cannot write out.json", ""},
        {"[ERROR]:見知らぬ言葉", ""},
    };
    for (const auto& c : cases) {
        // EnglishLine gives no value for a message it has no phrase for; value_or("") turns that
        // into the empty expectation.
        auto english = EnglishLine(c.message);
        EXPECT_EQ(english.value_or(""), c.english) << c.message;
    }
    // Every phrase's English is plain ASCII, and no phrase hides another behind it.
    size_t count = 0;
    const TEnglishPhrase* phrases = EnglishPhrases(count);
    // For every later phrase, the Japanese of an earlier one must not appear inside it; a phrase
    // containing another's Japanese must therefore come before it in the table.
    for (size_t i = 0; i < count; ++i) {
        for (unsigned char ch : phrases[i].english) EXPECT_LT(ch, 0x80) << phrases[i].key;
        for (size_t j = i + 1; j < count; ++j) {
            EXPECT_EQ(phrases[j].japanese.find(phrases[i].japanese), std::string_view::npos)
                << phrases[i].key << " comes before the longer " << phrases[j].key;
        }
    }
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
    // after reads visits once control returns, so its value 1 shows the game saw the system
    // script's change.
    EXPECT_NE(json.find("{\"name\":\"after\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                        "\"elements\":[1]}"),
              std::string::npos)
        << json;
}

// The element of an int variable in a dump, as text; "" when the dump does not hold it.
std::string DumpedInt(const std::string& json, const std::string& name) {
    // Matches only top-level scalar ints, since depth 0 and dims [1] are part of the key, and
    // returns the text up to the next "]"; with no closing bracket the rest of the dump comes
    // back.
    const std::string key = "{\"name\":\"" + name +
                            "\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                            "\"elements\":[";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return json.substr(start, json.find(']', start) - start);
}

TEST_F(RunnerTest, RunnerOptionsTable) {
    game_.SetText("other.s", "@@scene\r\n\\gvar,int,place\r\n\\cal,place=3\r\n");
    // @@top sets place to 1 and waits for time; @@second sets 2 and waits for a click;
    // other.s@@scene sets 3 and ends without waiting.
    const std::string startUp =
        "@@top\r\n\\gvar,int,place\r\n\\cal,place=1\r\n\\wait,100000\r\n"
        "@@second\r\n\\gvar,int,place\r\n\\cal,place=2\r\n\\clk\r\n@@reset\r\n";
    const std::string dump = out_ / "vars.json";
    // Statuses: 0 for a run that ends normally, 3 when --exit-at-end finds the script still
    // waiting, 2 for a bad --start, in which case no dump is written and place is "".
    const struct {
        const char* options;
        int status;
        const char* place;    // the variable's value in the dump; "" when none is written
        const char* message;  // on standard error; "" for none
    } cases[] = {
        {"--frames 3", 0, "1", "still waits for time (\\wait) at StartUp.s @@top"},
        {"--frames 3 --start @@second", 0, "2",
         "the game script still waits for a click (\\clk) at StartUp.s @@second(8行,"},
        {"--frames 3 --start other.s@@scene", 0, "3", ""},
        // The wait at the end of a run asked to end at the script's end is a failure.
        {"--frames 3 --start @@second --exit-at-end", 3, "2", "still waits for a click"},
        {"--frames 3 --start other.s@@scene --exit-at-end", 0, "3", ""},
        {"--frames 3 --exit-at-end", 3, "1", "still waits for time (\\wait)"},
        {"--frames 3 --start @@nowhere", 2, "", "--start: StartUp.s has no label @@nowhere"},
        {"--frames 3 --start nofile.s@@top", 2, "",
         "--start: the game has no script file nofile.s"},
        {"--frames 3 --start second", 2, "", "--start needs [FILE.s]@@LABEL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Removing the dump keeps a case that writes none from reading the previous case's value.
        fs::remove(dump);
        RunResult r = Run(startUp, std::string(c.options) + " --dump-vars " + dump);
        EXPECT_EQ(r.status, c.status) << r.output << Err();
        const std::string json = fs::exists(dump) ? FileText(dump) : "";
        EXPECT_EQ(DumpedInt(json, "place"), c.place) << json;
        if (*c.message) {
            EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
        } else {
            // Where no message is expected, the run must not report a waiting script either.
            EXPECT_EQ(Err().find("still waits"), std::string::npos) << Err();
        }
    }
}

TEST_F(RunnerTest, ParallelRunsOfOneGameAllWriteTheirDumps) {
    game_.SetText("StartUp.s", "@@top\r\n\\gvar,int,done\r\n\\wait,100\r\n\\cal,done=1\r\n");
    game_.Build();
    test::WriteFile(answers_, "exit\n");
    constexpr int kRuns = 4;
    // Starts kRuns engines in the background in one subshell and waits for all; they share the
    // game folder and answers file, and no XDG_RUNTIME_DIR is set.
    std::string command = "(";
    for (int i = 0; i < kRuns; ++i) {
        command += kEngine + " --headless " + game_.Path() + " --answers " + answers_ +
                   " --frames 20 --exit-at-end --dump-vars " + (out_ / "vars") + std::to_string(i) +
                   ".json >/dev/null 2>&1 & ";
    }
    command += "wait)";
    // The exit status is ignored; each dump tells whether its run finished the script.
    RunCommand(command);
    for (int i = 0; i < kRuns; ++i) {
        // Twenty frames give 1 + 19 × 25 = 476 ms of virtual time, well past the 100 ms wait, so
        // each dump must hold done = 1.
        const std::string json = FileText(out_ / "vars" + std::to_string(i) + ".json");
        EXPECT_EQ(DumpedInt(json, "done"), "1") << i << "\n" << json;
    }
}

TEST_F(RunnerTest, FreshRunsTheGamesOwnConfigAndLeavesNothingBehind) {
    // The game's own config sets volume 100, the player's file below sets 7, so the dumped volume
    // shows which one the run read.
    game_.SetText("System\\etc\\Config.txt", "BGMVolume=100\r\n");
    game_.SetText("StartUp.s",
                  "@@top\r\n\\gvar,int,volume\r\n\\scp,cfg\r\n\\?vb\r\n"
                  "\\cal,volume=ResultInt(0)\r\n");
    game_.Build();
    // A previous run's player settings.
    const std::string userConfig = game_.Path() + "/GameData/System/config.txt";
    fs::create_directories(game_.Path() + "/GameData/System");
    test::WriteFile(userConfig, "BGMVolume=7\r\n");
    // Records every path in the game folder before the run; names only are compared, contents of
    // the player's file are checked separately.
    std::set<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(game_.Path())) {
        before.insert(e.path().string());
    }
    // TMPDIR points at a fresh folder, so whatever the engine puts there can be checked
    // afterwards.
    TempDir temp;
    test::WriteFile(answers_, "exit\n");
    const std::string dump = out_ / "vars.json";
    auto run = [&](const std::string& options) {
        return RunCommand("TMPDIR=" + temp.Path() + " " + kEngine + " --headless " + game_.Path() +
                          " --answers " + answers_ + " --frames 3 --exit-at-end --dump-vars " +
                          dump + " " + options);
    };
    // With --fresh the game's own config gives 100, and afterwards no file is added or removed in
    // the game folder, the player's file is unchanged and the temporary folder is empty.
    RunResult r = run("--fresh");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(DumpedInt(FileText(dump), "volume"), "100") << FileText(dump);
    // Nothing new in the game folder, the player's file as it was, the temporary folder gone.
    std::set<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(game_.Path())) {
        after.insert(e.path().string());
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(FileText(userConfig), "BGMVolume=7\r\n");
    EXPECT_TRUE(fs::is_empty(temp.Path()));
    // Without it the player's settings win.
    r = run("");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(DumpedInt(FileText(dump), "volume"), "7") << FileText(dump);
}

TEST_F(RunnerTest, AutoClickPlaysAScenePastItsWaitsWithinItsBound) {
    // A message, then two click waits, then the end; the left button clicks, as in most games.
    const std::string scene =
        "@@top\r\n\\gvar,int,reached\r\n\\scp,skey\r\n\\a,$10001,\"click\"\r\n"
        "\\gvar,msg,win\r\n\\scp,win\r\n"
        "\\ts,0,0,200,100\r\n\\e\r\n\\t,\"one\"\r\n\\msg\r\n\\cal,reached=1\r\n"
        "\\clk\r\n\\cal,reached=2\r\n\\clk\r\n\\cal,reached=3\r\n";
    const std::string dump = out_ / "vars.json";
    const std::string input = out_ / "input.txt";
    // Each line is the run's input file. The bounded lines let the scene past one \clk only
    // (reached 2) and the run ends still waiting with status 3; the commented line gives no click,
    // so the scene stops at the first \clk with reached 1.
    const struct {
        const char* line;
        int status;
        const char* reached;
    } cases[] = {
        {"20 auto-click", 0, "3"},
        {"20 auto-click 1", 3, "2"},
        {"20 auto-click until 20", 3, "2"},
        {"# no auto-click", 3, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::WriteFile(input, std::string(c.line) + "\n");
        RunResult r =
            Run(scene, "--frames 400 --exit-at-end --input " + input + " --dump-vars " + dump);
        EXPECT_EQ(r.status, c.status) << r.output << Err();
        EXPECT_EQ(DumpedInt(FileText(dump), "reached"), c.reached) << FileText(dump);
    }
    // A text longer than its window: each full page waits for its click.
    const std::string pages =
        "@@top\r\n\\gvar,int,reached\r\n\\scp,skey\r\n\\a,$10001,\"click\"\r\n"
        "\\gvar,msg,win\r\n\\scp,win\r\n\\ts,0,0,60,30\r\n\\e\r\n"
        "\\t,\"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\"\r\n"
        "\\msg\r\n\\cal,reached=1\r\n";
    for (const bool clicks : {true, false}) {
        SCOPED_TRACE(clicks ? "pages clicked" : "pages left");
        test::WriteFile(input, clicks ? "20 auto-click\n" : "# none\n");
        RunResult r =
            Run(pages, "--frames 1500 --exit-at-end --input " + input + " --dump-vars " + dump);
        EXPECT_EQ(r.status, clicks ? 0 : 3) << r.output << Err();
        EXPECT_EQ(DumpedInt(FileText(dump), "reached"), clicks ? "1" : "0") << FileText(dump);
        EXPECT_EQ(Err().find("still waits for a click on the message page") != std::string::npos,
                  !clicks)
            << Err();
    }
}

TEST_F(RunnerTest, HelpListsTheRunnerOptions) {
    // --help must exit with 0 and name each runner option listed below.
    RunResult r = RunCommand(kEngine + " --help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--dump-vars FILE.json", "--trace FILE", "--check",
                               "--start [FILE.s]@@LABEL", "--fresh", "--lang en|ja"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
    // Checking a folder that holds no game is a usage error with status 2, not a finding with
    // status 1.
    r = RunCommand(kEngine + " --check " + (out_ / "nothing") + " 2>&1");
    EXPECT_EQ(r.status, 2) << r.output;
}

}  // namespace
}  // namespace suzuri
