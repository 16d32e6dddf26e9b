/*
 * Checks the script interpreter against a FakeHost that records the engine calls it receives and
 * answers input, sound and message queries from fields the test sets. Start packs a script as
 * main.s, runs \\go to @@top and steps frames; results are read back by evaluating expressions
 * through Calculation. A kind defined here, probe, logs the commands and swaps that reach its
 * objects. The cases cover control flow, calls and returns, waits and clicks, skip and auto modes,
 * system keys and locks, the read-text log, saving and loading thread state against byte-exact
 * golden files, text and pattern commands, swapping, and variables shared by two interpreters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelScript.h"
#include "script/PackedGameTest.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

// Records what the interpreter asks of the rest of the engine and answers as configured.
class FakeHost : public TScriptHost {
  public:
    // Names of host calls, in the order made; TimeAdvanceOrderAndPointerMotion compares them in
    // full.
    std::vector<std::string> calls;
    std::vector<TSystemKeyAction> keys;  // one per step, front first
    // What ButtonAt reports for any position; empty means no button there.
    std::optional<TButtonHit> button;
    std::map<int, int> playing;  // channel -> position in ms
    TMessageState message = TMessageState::Idle;
    bool voice = false;
    int messageClicks = 0;
    int objectClicks = 0;

    // Hands out one queued action per call; with the queue empty it returns a default-constructed
    // action.
    TSystemKeyAction PollSystemKeys() override {
        if (keys.empty()) return {};
        TSystemKeyAction a = keys.front();
        keys.erase(keys.begin());
        return a;
    }
    // Reports the same mouse position on every call.
    void MousePosition(int& x, int& y) override { x = 10, y = 20; }
    void UpdateSystemButtons(uint32_t) override { calls.push_back("buttons"); }
    void AdvanceCamera(int ms) override { calls.push_back("camera " + std::to_string(ms)); }
    void AdvanceGamePointer(int, const std::string& label) override {
        calls.push_back("csr " + label);
    }
    // Every pointer label has a motion except *OnWave, which lets a test see the fallback to
    // *Default.
    bool GamePointerHasMotion(const std::string& label) override { return label != "*OnWave"; }
    void AdvanceSystemPointer(int, const std::string& label) override {
        calls.push_back("scsr " + label);
    }
    void AdvanceCameraOffset(int) override { calls.push_back("offset"); }
    void AdvanceObjects(int) override { calls.push_back("objects"); }
    void AdvanceGraphicState(int) override { calls.push_back("graphic"); }
    bool VoicePlaying() override { return voice; }
    bool ChannelPlaying(int ch) override { return playing.count(ch) != 0; }
    int ChannelPositionMs(int ch) override { return playing.count(ch) ? playing[ch] : 0; }
    void FadeOutChannel(int ch, int ms) override {
        calls.push_back("fade " + std::to_string(ch) + " " + std::to_string(ms));
    }
    TMessageState MessageState() override { return message; }
    void MessageClick(int, int, bool) override { ++messageClicks; }
    void ObjectClick(int, int, bool) override { ++objectClicks; }
    std::optional<TButtonHit> ButtonAt(int, int) override { return button; }
};

// A kind of the tests' own: its objects know only the command "known", and record what they are
// asked to do.
struct ProbeLog {
    std::vector<std::string> calls;
    bool swapWorks = true;
};
// A function-local static gives one log that the kind's callbacks can reach without any object
// holding it.
ProbeLog& Probes() {
    static ProbeLog log;
    return log;
}

class ProbeObject : public TKelObjectDataCustom {
  public:
    using TKelObjectDataCustom::TKelObjectDataCustom;
    // Logs both object names and reports success as swapWorks says, without moving any contents.
    bool SwapContents(TKelObjectDataCustom& other) override {
        Probes().calls.push_back("swap " + Name() + " " + other.Name());
        return Probes().swapWorks;
    }
};

// Logs the object's name with the command's first item. Only "\\known" is handled; anything else
// is reported back as an unknown command.
TObjectCommandResult ProbeCommand(const TObjectCall& call) {
    Probes().calls.push_back(call.object.Name() + " " + call.items[0]);
    return call.items[0] == "\\known" ? TObjectCommandResult::Handled
                                      : TObjectCommandResult::UnknownCommand;
}

// The kind named "probe", which scripts declare with \\gvar,probe: create builds a ProbeObject for
// each element, and its commands go to ProbeCommand.
const TObjectKindRegistration kProbeKind{
    {.name = "probe",
     .code = 200,
     .create = [](const TObjectKind& kind, std::string name,
                  TKelScript&) -> std::unique_ptr<TKelObjectDataCustom> {
         return std::make_unique<ProbeObject>(kind, std::move(name));
     },
     .command = &ProbeCommand}};

class KelScriptTest : public test::PackedGameTest {
  protected:
    void SetUp() override {
        PackedGameTest::SetUp();
        // The auto play wait is static, so it is set to 0 here for every test.
        TKelScript::SetAutoPlayWait(0);
    }

    // Packs the script as main.s, starts it at @@top and runs the frames.
    std::unique_ptr<TKelScript> Start(const std::string& script, int frames = 1) {
        Game({{"main.s", script}});
        auto s = std::make_unique<TKelScript>(&host_);
        // A lock mask of 0 lets every system function through; a new interpreter starts with
        // 0x0FFFFFFF (see SystemKeysRespectTheLockMask).
        s->SetLockMask(0);
        EXPECT_TRUE(s->Execute("\\go,@@top,\"main.s\""));
        for (int i = 0; i < frames; ++i) s->Step(16, true);
        return s;
    }

    // Evaluates at the current call depth, so the running routine's locals and parameters are
    // visible.
    static int32_t Int(TKelScript& s, const char* expr) {
        return s.Calculation().Evaluate(expr, s.CallDepth()).integer;
    }
    static std::string Str(TKelScript& s, const char* expr) {
        return s.Calculation().Evaluate(expr, s.CallDepth()).text;
    }
    // Lets u8 literals be passed by reading their bytes as char.
    static bool Logged(const char8_t* utf8) { return Logged(reinterpret_cast<const char*>(utf8)); }
    // True when any log line starts with the error prefix and the message in the system encoding;
    // a prefix match, so the text that follows need not be known.
    static bool Logged(const char* utf8) {
        std::string want = "[ERROR]:" + SysText(std::string_view(utf8));
        for (const std::string& line : ErrorLogLines()) {
            if (line.rfind(want, 0) == 0) return true;
        }
        return false;
    }
    FakeHost host_;
};

TEST(CommandCodeTest, PacksUpToFourLowerCasedBytes) {
    // The code packs up to four characters, the first in the low byte, after dropping backslashes
    // and spaces and lower-casing: "\\if" puts 'i' in bits 0-7 and 'f' in bits 8-15.
    EXPECT_EQ(CommandCode("\\if"), 'i' | 'f' << 8);
    EXPECT_EQ(CommandCode("IF"), CommandCode("\\if"));
    EXPECT_EQ(CommandCode("\\ W a I t"), CommandCode("wait"));
    EXPECT_EQ(CommandCode("wait"), CommandCodeOf("wait"));
    // Five letters do not fit and give -1; an empty name gives 0.
    EXPECT_EQ(CommandCode("\\waits"), -1);
    EXPECT_EQ(CommandCode(""), 0);
}

TEST_F(KelScriptTest, ControlFlowTable) {
    // Each body runs after r, i and x are declared, and is followed by a long wait; the @@else
    // label after the wait would set r to 99 if the skipped \\go had jumped. A condition of 2
    // picks neither branch, and a \\for with a fifth item never runs its body.
    struct Case {
        const char* what;
        const char* body;
        int32_t expected;  // value of r afterwards
    } cases[] = {
        {"if true", "\\if,1\\cal,r=1\\else\\cal,r=2\\fi", 1},
        {"if false", "\\if,0\\cal,r=1\\else\\cal,r=2\\fi", 2},
        {"if 2 runs neither branch", "\\if,2\\then\\cal,r=1\\else\\cal,r=2\\fi", 0},
        {"if 2 without then", "\\if,2\\cal,r=1\\else\\cal,r=r+2\\fi", 0},
        {"upper-case names", "\\IF,1\\CAL,r=5\\FI", 5},
        {"nested in skipped", "\\if,0\\if,1\\cal,r=1\\else\\cal,r=2\\fi\\cal,r=3\\fi", 0},
        {"for three times", "\\for,i=0,i<3,i++\\cal,r=r+1\\next", 3},
        {"for with brk", "\\for,i=0,i<9,i++\\if,i==2\\brk\\fi\\cal,r=r+1\\next", 2},
        {"for with cnt", "\\for,i=0,i<4,i++\\if,i==1\\cnt\\fi\\cal,r=r+10\\next", 30},
        {"while loop", "\\cal,i=0\\for,i<4\\cal,i++\\cal,r=r+1\\next", 4},
        {"endless loop left by brk", "\\for\\cal,r=r+1\\if,r==5\\brk\\fi\\next", 5},
        {"fifth item never runs", "\\for,i=0,i<3,i++,x\\cal,r=1\\next", 0},
        {"case", "\\case,2\\ans,1\\cal,r=1\\ans,2,3\\cal,r=2\\else\\cal,r=9\\end", 2},
        {"case default", "\\case,7\\ans,1\\cal,r=1\\else\\cal,r=9\\end", 9},
        {"case string", "\\case,\"b\"\\ans,\"a\"\\cal,r=1\\ans,\"b\"\\cal,r=2\\end", 2},
        {"two matching ans", "\\case,1\\ans,1\\cal,r=r+1\\ans,1\\cal,r=r+10\\end", 11},
        {"go ignored when skipped", "\\if,0\\go,@@else\\fi\\cal,r=4", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearErrorLog();
        ClearScriptErrorFlag();
        auto s = Start(std::string("@@top\n\\gvar,int,r,i,x\n") + c.body +
                       "\n\\wait,100000\n@@else\n\\cal,r=99\n");
        // The first log line, if any, explains a failure.
        EXPECT_FALSE(ScriptErrorFlag()) << (ErrorLogLines().empty() ? "" : ErrorLogLines()[0]);
        EXPECT_EQ(Int(*s, "r"), c.expected);
        // Every block the body opened must be closed again, leaving only the routine's base block.
        EXPECT_EQ(s->Thread().Current().Count(), 1u) << "blocks left open";
    }
}

TEST_F(KelScriptTest, ControlFlowAndDeclarationErrors) {
    struct Case {
        // Each body must raise a script error whose message is logged; the \\gvar after it shows
        // whether the step went on past the error.
        const char* body;
        const char8_t* message;
    } cases[] = {
        {"\\fi", u8"\\end : 対となる制御命令(\\if,\\for,\\swit)が見つかりません"},
        {"\\else", u8"\\else：対となる\\if,\\caseがみつかりません"},
        {"\\brk", u8"\\brkは\\for～\\nextの中でしか使用できません"},
        {"\\cnt", u8"\\cntは\\for～\\nextの中でしか使用できません"},
        {"\\ans,1", u8"\\ans：対応する\\caseが見つかりません"},
        {"\\if,\"a\"", u8"if：評価式が間違っています：\"a\""},
        {"\\ret", u8"\\ret : 対となる\\subが見つかりません : "},
        {"\\go,@@nowhere", u8"\\go：ジャンプ先が見つかりません：@@nowhere:"},
        {"\\sub,@@nowhere", u8"\\sub：不明なファイル名かラベル：@@nowhere:"},
        {"\\bogus", u8"\\scpでオブジェクトを指定してください：\\bogus"},
        // An unknown type word declares the variable, but its object cannot be made.
        {"\\gvar,nosuch,x", u8"Objectの生成に失敗しました：0_x,0"},
        {"\\gvar,int,a\\gvar,str,a", u8"指定されたオブジェクトは生成出来ません：str"},
        {"\\var,int", u8"指定されたオブジェクトは生成出来ません：int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ClearErrorLog();
        ClearScriptErrorFlag();
        auto s = Start(std::string("@@top\n") + c.body + "\n\\gvar,int,after\n");
        EXPECT_TRUE(ScriptErrorFlag());
        EXPECT_TRUE(Logged(c.message));
        // The step stops at the error, and the position goes to the log.
        EXPECT_EQ(s->Calculation().Lookup("after", 0), TTableKind::None);
        ASSERT_GE(ErrorLogLines().size(), 2u);
        // The last log line carries the script position, starting with the file and the label.
        EXPECT_EQ(ErrorLogLines().back().rfind(SysText(u8"[位置]:main.s @@top"), 0), 0u);
        // A failed command leaves no extra routine, not even a failed \\sub.
        EXPECT_EQ(s->Thread().Count(), 1u);
    }
}

// The label error is a script error like any other: the label still sets SelfFileName, and then
// the script stops.
TEST_F(KelScriptTest, LabelInsideOpenBlockIsReportedAndStopsTheScript) {
    for (const char* block : {"\\if,1", "\\for,i=0,i<3,i++"}) {
        SCOPED_TRACE(block);
        ClearErrorLog();
        ClearScriptErrorFlag();
        Game({{"main.s", std::string("@@top\n\\gvar,int,i,after\n") + block +
                             "\n@@inner\n\\cal,after=1\n\\next\n"},
              {"sub\\b.s", "@@b\n\\cal,1\n"}});
        TKelScript s(&host_);
        // Loading sub\\b.s first shows SelfFileName and SelfFilePath following the loaded file,
        // with the path ending at its last backslash.
        ASSERT_TRUE(s.Execute("\\go,@@b,\"sub\\b.s\""));
        EXPECT_EQ(Str(s, "SelfFileName"), "sub\\b.s");
        EXPECT_EQ(Str(s, "SelfFilePath"), "sub\\");
        ASSERT_TRUE(s.Execute("\\go,@@top,\"main.s\""));
        for (int frame = 0; frame < 3; ++frame) s.Step(16, true);
        EXPECT_TRUE(Logged(u8"\\if～\\fi/\\for～\\next間にラベルを設置しないでください"));
        EXPECT_TRUE(ScriptErrorFlag());
        // Reaching @@inner inside the open block still switches SelfFileName to main.s before the
        // error stops the script, so after=1 never runs.
        EXPECT_EQ(Str(s, "SelfFileName"), "main.s");
        EXPECT_EQ(Int(s, "after"), 0);
    }
}

TEST_F(KelScriptTest, SubPassesParametersAndReturnsAfterTheCall) {
    // In \\sub,@@f,,1,"a" the empty item keeps the current file, and the rest are parameters, read
    // inside with ParamCount, ParamInt and ParamStr. After \\ret the caller goes on with n=n+1: 10
    // from @@f plus 1 makes 11.
    auto s = Start(
        "@@top\n\\gvar,int,n,c,i0\\gvar,str,s1\n"
        "\\sub,@@f,,1,\"a\"\\cal,n=n+1\n"
        "\\wait,100\n"
        "@@f\n\\cal,c=ParamCount,i0=ParamInt(0),s1=ParamStr(1)\\cal,n=n+10\\ret\n");
    EXPECT_FALSE(ScriptErrorFlag());
    EXPECT_EQ(Int(*s, "c"), 2);
    EXPECT_EQ(Int(*s, "i0"), 1);
    EXPECT_EQ(Str(*s, "s1"), "a");
    EXPECT_EQ(Int(*s, "n"), 11);
    EXPECT_EQ(s->Thread().Count(), 1u);
    // ParamCount exists only while the call runs; after the return it is gone at depth 1.
    EXPECT_EQ(s->Calculation().Lookup("ParamCount", 1), TTableKind::None);
}

// A command keeps the index of the label it calls; the same text run after another file was
// loaded must look the label up again.
TEST_F(KelScriptTest, SameCallTextInAnotherFileFindsThatFilesLabel) {
    Game({{"a.s", "@@top\n\\gvar,int,n\n\\wait,100\n@@f\n\\cal,n=n+1\n\\ret\n"},
          {"b.s", "@@top\n\\wait,100\n@@pad\n\\ret\n@@f\n\\cal,n=n+100\n\\ret\n"}});
    TKelScript s(&host_);
    s.SetLockMask(0);
    for (const char* file : {"a.s", "b.s"}) {
        ASSERT_TRUE(s.Execute(std::string("\\go,@@top,\"") + file + "\""));
        s.Step(16, true);
        // The same command text both times: in b.s, @@f sits at another index and adds 100 instead
        // of 1.
        ASSERT_TRUE(s.Execute("\\sub,@@f")) << file;
        s.Step(16, true);
        EXPECT_EQ(s.Thread().Count(), 1u) << file;
    }
    EXPECT_FALSE(ScriptErrorFlag());
    // 1 from a.s's @@f plus 100 from b.s's.
    EXPECT_EQ(Int(s, "n"), 101);
}

TEST_F(KelScriptTest, CallIntoAnotherFileReadsItsArgumentsAfterTheLoad) {
    // The call (prepared on the first round, when the \if passed over it) loads b.s, which lets
    // go of a.s's lines and the commands prepared on them, and then reads its arguments from the
    // command it is still running.
    Game({{"a.s",
           "@@top\n\\gvar,int,n,i\n\\gvar,str,t\n\\for,i=0,i<2,i++\n\\if,i==1\n"
           "\\sub,@@f,\"b.s\",i+6,\"word\"\n\\fi\n\\next\n"},
          {"b.s", "@@f\n\\cal,n=ParamInt(0)\n\\cal,t=ParamStr(1)\n\\wait,100\n"}});
    TKelScript s(&host_);
    s.SetLockMask(0);
    ASSERT_TRUE(s.Execute("\\go,@@top,\"a.s\""));
    s.Step(16, true);
    EXPECT_FALSE(ScriptErrorFlag());
    // The arguments are evaluated on the second round, with i at 1: i+6 is 7.
    EXPECT_EQ(Int(s, "n"), 7);
    EXPECT_EQ(Str(s, "t"), "word");
}

// Routines let go of by \ret are pushed again by later calls: a reused one must hold its own
// call's place and none of what the earlier routine set (its scope here).
TEST_F(KelScriptTest, AReusedRoutineHoldsOnlyItsOwnCallersPlace) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        const char* label;  // the caller's label the waiting routine must return to
        const char* file;   // the file it must return to
    } cases[] = {
        {"another label, same file",
         {{"a.s",
           "@@top\n\\sub,@@r\n\\jmp,@@two\n@@two\n\\sub,@@w\n@@r\n\\scp,math\n\\ret\n"
           "@@w\n\\wait,100\n"}},
         "@@two",
         "a.s"},
        // The label index (0) is the same in both files; only the load tells them apart.
        {"same label index, another file",
         {{"a.s", "@@top\n\\sub,@@r\n\\go,@@top,\"b.s\"\n@@r\n\\scp,math\n\\ret\n"},
          {"b.s", "@@top\n\\sub,@@w\n@@w\n\\wait,100\n"}},
         "@@top",
         "b.s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScriptErrorFlag();
        Game(c.files);
        TKelScript s(&host_);
        s.SetLockMask(0);
        ASSERT_TRUE(s.Execute("\\go,@@top,\"a.s\""));
        s.Step(16, true);
        EXPECT_FALSE(ScriptErrorFlag());
        ASSERT_EQ(s.Thread().Count(), 2u);
        // The routine waiting at @@w is a reused one. Its first scope slot must be empty although
        // the earlier @@r set a scope with \\scp, and its base block must name its own caller's
        // label and loaded file.
        const TScriptRoutine& r = s.Thread().Current();
        EXPECT_EQ(r.scope[0], "");
        ASSERT_EQ(r.Count(), 1u);
        EXPECT_EQ(r.At(0).kind, kBlockBase);
        EXPECT_EQ(r.At(0).label, c.label);
        EXPECT_NE(r.At(0).fileName.find(c.file), std::string::npos) << r.At(0).fileName;
        // The stored file name equals the reader's own file name exactly, not just containing it.
        EXPECT_EQ(r.At(0).fileName, s.Reader().FileName());
        // The return goes there.
        EXPECT_TRUE(s.Execute("\\ret"));
        EXPECT_EQ(s.Thread().Count(), 1u);
        EXPECT_EQ(s.Reader().CurrentLabelName(), c.label);
    }
}

TEST_F(KelScriptTest, ReturnWithLabelAndGoDropCallers) {
    auto s = Start(
        "@@top\n\\gvar,int,n\\sub,@@a\\cal,n=n+1\\wait,100\n"
        "@@a\n\\sub,@@b\\cal,n=n+100\\ret\n"
        "@@b\n\\ret,@@top\n");
    // \ret,@@top returns to the caller of the routine called from @@top, skipping @@a's rest.
    EXPECT_FALSE(ScriptErrorFlag());
    // n is 1: only @@top's own n=n+1 runs, never @@a's n=n+100.
    EXPECT_EQ(Int(*s, "n"), 1);
    EXPECT_EQ(s->Thread().Count(), 1u);

    // \\go from inside an open \\if in a called routine drops the caller and the open block,
    // leaving one routine with one block.
    auto g = Start("@@top\n\\gvar,int,n\\sub,@@a\n@@a\n\\if,1\\go,@@c\n@@c\n\\wait,100\n");
    EXPECT_EQ(g->Thread().Count(), 1u);
    EXPECT_EQ(g->Thread().Current().Count(), 1u);
}

TEST_F(KelScriptTest, LinesPerFrameBoundsAStep) {
    std::string script = "@@top\n\\gvar,int,n\n";
    for (int i = 0; i < 5000; ++i) script += "\\cal,n++\n";
    auto s = Start(script);
    EXPECT_EQ(Int(*s, "n"), 2047);  // the declaration was the first of 2048 commands
    s->Step(16, true);
    // Each further frame runs 2048 more commands.
    EXPECT_EQ(Int(*s, "n"), 2047 + 2048);

    s->SetSkipMode(kSkipAll);
    s->SetLockMask(0);
    s->Step(16, true);
    // Fast mode runs up to 10241 commands; past the end of the script they are empty ones.
    EXPECT_EQ(s->ExecutedInStep(), 10241);
    // All 5000 increments are done within the one fast frame.
    EXPECT_EQ(Int(*s, "n"), 5000);
}

TEST_F(KelScriptTest, RunawayNestingStopsWithAnError) {
    struct Case {
        const char* script;
        const char8_t* message;
        size_t routines;
        size_t blocks;
    } cases[] = {
        {"@@top\n\\sub,@@top\n", u8"\\subの呼び出しが深すぎます：@@top", 300, 1},
        {"@@top\n\\if,1\\go,@@top\n", u8"制御命令の入れ子が深すぎます", 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ClearScriptErrorFlag();
        auto s = Start(c.script, 0);
        // The limits are set after Start ran zero frames, so the first Step meets them: 300
        // routines from self-recursion, or 200 blocks from an \\if that \\go leaves open each
        // time.
        s->SetNestingLimits(300, 200);
        s->Step(16, true);
        EXPECT_TRUE(Logged(c.message));
        // The counts stay at the limit where the error stopped the script.
        EXPECT_EQ(s->Thread().Count(), c.routines);
        EXPECT_EQ(s->Thread().Current().Count(), c.blocks);
    }
}

TEST_F(KelScriptTest, ACommandBeforeALoneLeadByteRunsAndTheScriptGoesOn) {
    // 0x81 ends a line with no byte to pair with; 0x9F is a line of its own.
    auto s = Start("@@top\n\\gvar,int,a,b\\cal,a=1\x81\n\x9F\n\\cal,b=2\n");
    // The lone lead byte is dropped, so the command before it still runs and the next lines are
    // read as usual.
    EXPECT_FALSE(ScriptErrorFlag());
    EXPECT_EQ(Int(*s, "a"), 1);
    EXPECT_EQ(Int(*s, "b"), 2);
}

TEST_F(KelScriptTest, DrawHoldsTheRestOfTheFrameAndTheNext) {
    auto s = Start("@@top\n\\gvar,int,n\\draw\\cal,n=1\n");
    // The frame that ran \\draw and the whole next one pass without n=1; only the third Step runs
    // it.
    EXPECT_EQ(Int(*s, "n"), 0);
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "n"), 0);
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "n"), 1);
}

// A wait fixture: the script waits, then sets done.
struct WaitCase {
    const char* what;
    const char* wait;
    int msBeforeClick;  // elapsed time (in steps of 100 ms) before the click, -1 for none
    int totalMs;
    bool done;
    // The expected ResultClkInt: the time left when a click came (500-200=300), 0 when the time
    // ran out, -1 for a click on a wait with no time. The value is set even when the click does
    // not end the wait.
    int32_t clk;
};

TEST_F(KelScriptTest, WaitsAndClicks) {
    WaitCase cases[] = {
        {"wait is not ended by a click", "\\wait,500", 200, 300, false, 300},
        {"wait ends by time", "\\wait,500", -1, 500, true, 0},
        {"clk is ended by a click", "\\clk,500", 200, 200, true, 300},
        {"clk ends by time", "\\clk,500", -1, 500, true, 0},
        {"clk without time waits", "\\clk", -1, 5000, false, 0},
        {"clk without time and a click", "\\clk", 100, 100, true, -1},
        {"time runs on the script clock", "\\time\\time,300", -1, 300, true, 0},
        {"time waits for all of its time", "\\time\\time,1000", -1, 900, false, 0},
        {"sound time waits for the channel's position", "\\sndt,2,1000", -1, 2000, false, 0},
    };
    host_.playing[2] = 40;  // a channel that plays on, at 40 ms
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero frames, then a 1 ms step to reach the wait, so the timers start almost full. \\sndt
        // follows the channel's reported position, which stays at 40, so 2000 ms of frames do not
        // end it.
        auto s = Start(std::string("@@top\n\\gvar,int,done\n") + c.wait + "\\cal,done=1\n", 0);
        s->Step(1, true);  // runs up to the wait
        // Clicks fall on 100 ms boundaries; a click at totalMs is given after the loop, just
        // before the final zero-length step that lets the script go on.
        for (int t = 0; t < c.totalMs; t += 100) {
            if (t == c.msBeforeClick) s->Click(kNoPosition, kNoPosition, false);
            s->Step(100, true);
        }
        if (c.msBeforeClick == c.totalMs) s->Click(kNoPosition, kNoPosition, false);
        s->Step(0, true);
        EXPECT_EQ(Int(*s, "done"), c.done ? 1 : 0);
        EXPECT_EQ(Int(*s, "ResultClkInt"), c.clk);
        EXPECT_FALSE(ScriptErrorFlag());
    }
}

TEST_F(KelScriptTest, OnlyClockAndSoundWaitsJumpToTheirLabelOnAClick) {
    host_.playing[2] = 40;  // a channel that plays on, at 40 ms
    struct Case {
        const char* what;
        const char* wait;
        bool click;  // after 100 ms, else the time runs out
        int32_t r;   // 1: went on after the wait, 2: jumped
        // For \\clk this is the time left (1000-100=900); for \\time it is the script clock at the
        // click (100), and for \\sndt the channel's position (40).
        int32_t clk;
        const char8_t* error;
    } cases[] = {
        {"clk keeps its label but goes on", "\\clk,1000,,@@away", true, 1, 900, nullptr},
        {"untimed clk goes on too", "\\clk,,,@@away", true, 1, -1, nullptr},
        {"clk running out goes on", "\\clk,300,,@@away", false, 1, 0, nullptr},
        {"time jumps", "\\time\\time,1000,,@@away", true, 2, 100, nullptr},
        {"label as an expression", "\\time\\time,1000,,\"@@AWAY\"", true, 2, 100, nullptr},
        {"time without a label goes on waiting", "\\time\\time,5000", true, 0, 100, nullptr},
        {"sndt jumps", "\\sndt,2,1000,@@away", true, 2, 40, nullptr},
        {"unknown label", "\\time\\time,1000,,@@nowhere", true, 0, 100,
         u8"\\jmp：ジャンプ先が見つかりません：@@nowhere:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearErrorLog();
        ClearScriptErrorFlag();
        // \btn without a time and without buttons holds the script where it got to.
        auto s = Start(std::string("@@top\n\\gvar,int,r\n") + c.wait +
                       "\n\\cal,r=1\\btn\n@@away\n\\cal,r=2\\btn\n");
        if (std::string_view(c.wait).find("@@away") != std::string_view::npos) {
            EXPECT_EQ(s->Thread().Current().jumpLabel, "@@away");  // the label is kept
        }
        for (int t = 0; t < 500; t += 100) {
            if (t == 100 && c.click) s->Click(kNoPosition, kNoPosition, false);
            s->Step(100, true);
        }
        EXPECT_EQ(Int(*s, "r"), c.r);
        EXPECT_EQ(Int(*s, "ResultClkInt"), c.clk);
        if (c.error) {
            EXPECT_TRUE(Logged(c.error));
        } else {
            EXPECT_FALSE(ScriptErrorFlag());
        }
    }
}

TEST_F(KelScriptTest, ButtonWait) {
    auto s = Start("@@top\n\\gvar,int,done\\btn\\cal,done=1\n");
    // Two seconds of frames do not end an untimed \\btn.
    for (int i = 0; i < 20; ++i) s->Step(100, true);
    s->Click(1, 2, false);  // no button there
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "done"), 0);
    // The hit supplies the button's name, integer values and texts, read back as ResultBtn,
    // ResultBtnInt(i) and ResultBtnStr(i).
    host_.button = TButtonHit{"0_b,3", {1, 2, 3, 4}, {"w", "x", "y", "z"}};
    s->Click(1, 2, false);
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "done"), 1);
    EXPECT_EQ(Str(*s, "ResultBtn"), "0_b,3");
    EXPECT_EQ(Int(*s, "ResultBtnInt(3)"), 4);
    EXPECT_EQ(Str(*s, "ResultBtnStr(2)"), "y");

    host_.button.reset();
    auto t = Start("@@top\n\\gvar,int,done\\btn,1000\\cal,done=1\n");
    for (int i = 0; i < 9; ++i) t->Step(100, true);
    EXPECT_EQ(Int(*t, "done"), 0);
    t->Step(100, true);
    EXPECT_EQ(Int(*t, "done"), 1);
    // A timed \\btn ends after its 1000 ms (ten 100 ms steps) with no button, leaving ResultBtn
    // empty.
    EXPECT_EQ(Str(*t, "ResultBtn"), "");
}

TEST_F(KelScriptTest, SoundAndMessageWaits) {
    // While channel 3 plays, \\wav holds the script until a click, which also fades the channel
    // out over 250 ms.
    host_.playing[3] = 0;
    auto s = Start("@@top\n\\gvar,int,done\\wav,3\\cal,done=1\n");
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "done"), 0);
    s->Click(kNoPosition, kNoPosition, false);
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "done"), 1);
    EXPECT_NE(std::find(host_.calls.begin(), host_.calls.end(), "fade 3 250"), host_.calls.end());

    // \\sndt,2,500 ends once the channel's position reaches 500 ms.
    host_.playing[2] = 100;
    auto t = Start("@@top\n\\gvar,int,done\\sndt,2,500\\cal,done=1\n");
    EXPECT_EQ(Int(*t, "done"), 0);
    host_.playing[2] = 500;
    t->Step(16, true);
    EXPECT_EQ(Int(*t, "done"), 1);

    // \\msg waits in two states in turn, first while the host prints and then for a click. The
    // click goes to the host's message handling, and the wait ends once the host reports idle.
    host_.message = TMessageState::Printing;
    auto m = Start("@@top\n\\gvar,int,done\\msg\\cal,done=1\n", 2);
    EXPECT_EQ(m->Thread().Current().waitState, kWaitMessagePrint);
    host_.message = TMessageState::WaitingClick;
    m->Step(16, true);
    EXPECT_EQ(m->Thread().Current().waitState, kWaitMessageClick);
    m->Click(kNoPosition, kNoPosition, false);
    EXPECT_EQ(host_.messageClicks, 1);
    host_.message = TMessageState::Idle;
    m->Step(16, true);
    EXPECT_EQ(Int(*m, "done"), 1);
}

TEST_F(KelScriptTest, StopWaitCallsItsLabelOncePerFrameUntilPlay) {
    auto s = Start(
        "@@top\n\\gvar,int,calls,done\\stop,@@tick\\cal,done=1\\wait,10000\n"
        "@@tick\n\\cal,calls++\\if,calls==3\\play\\fi\\ret\n");
    EXPECT_EQ(Int(*s, "calls"), 0);  // the wait began in this frame
    // From the next frame on, @@tick runs once per frame as a call; on the third call \\play ends
    // the stop wait, the main line goes on, and ResultStopInt is -1.
    for (int frame = 1; frame <= 2; ++frame) {
        s->Step(16, true);
        EXPECT_EQ(Int(*s, "calls"), frame);
        EXPECT_EQ(Int(*s, "done"), 0);
    }
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "calls"), 3);
    EXPECT_EQ(Int(*s, "done"), 1);
    EXPECT_EQ(Int(*s, "ResultStopInt"), -1);
}

TEST_F(KelScriptTest, SkipModes) {
    // In skip mode every click wait ends at once.
    auto s = Start("@@top\n\\gvar,int,n\\clk\\cal,n++\\clk\\cal,n++\\clk\\cal,n++\n", 0);
    s->SetSkipMode(kSkipAll);
    for (int i = 0; i < 4; ++i) s->Step(16, true);
    EXPECT_EQ(Int(*s, "n"), 3);
    EXPECT_EQ(s->SkipMode(), kSkipAll);

    // A locked skip ends the mode.
    s->SetLockMask(kLockSkip);
    s->Step(16, true);
    EXPECT_EQ(s->SkipMode(), kSkipNone);

    // Read-only skip ends on a line not read before.
    auto r = Start("@@top\n\\clk\n@@next\n\\clk\n", 1);
    r->SetSkipMode(kSkipRead);
    r->Step(16, true);
    EXPECT_EQ(r->SkipMode(), kSkipNone);

    // A click by the player ends skipping.
    auto p = Start("@@top\n\\clk\n", 1);
    p->SetSkipMode(kSkipAll);
    p->Click(kNoPosition, kNoPosition, false);
    EXPECT_EQ(p->SkipMode(), kSkipNone);
}

TEST_F(KelScriptTest, ReadTextLogGatesReadSkip) {
    // A first play records each line reached; read skip is there only for lines read before, and
    // it stops at the first line beyond what was read.
    const std::string script = "@@top\n\\clk\n\\clk\n\\clk\n\\clk\n";
    auto s = Start(script, 1);
    EXPECT_FALSE(s->ReadSkipAvailable());  // line 1 is being read for the first time
    for (int i = 0; i < 2; ++i) {
        s->Click(kNoPosition, kNoPosition, false);
        s->Step(16, true);
    }
    const std::string key = s->Reader().CurrentLabelKey();
    EXPECT_EQ(s->Records().readLog.Get(key), 3);

    // The same game from the top again: lines 1 and 2 are read, line 3 is the furthest.
    EXPECT_TRUE(s->Execute("\\go,@@top,\"main.s\""));
    s->Step(16, true);
    EXPECT_TRUE(s->ReadSkipAvailable());
    s->SetSkipMode(kSkipRead);
    for (int i = 0; i < 6 && s->SkipMode() == kSkipRead; ++i) s->Step(16, true);
    EXPECT_EQ(s->SkipMode(), kSkipNone);
    EXPECT_EQ(s->Reader().LineOffset(), 4);
    EXPECT_EQ(s->Records().readLog.Get(key), 4);

    // Suspended recording reads nothing new.
    s->SetReadTextSwitch(1);
    EXPECT_TRUE(s->Execute("\\go,@@top,\"main.s\""));
    s->Records().readLog.Clear();
    s->ReadLogChanged();
    s->Step(16, true);
    EXPECT_EQ(s->Records().readLog.Get(key), -1);
}

// A loop enters the same lines again without loading them again: each is recorded once, and again
// after the log was emptied or recording was suspended and resumed.
TEST_F(KelScriptTest, ReadTextLogRecordsLinesAgainAfterItChanges) {
    auto s = Start("@@top\n\\clk\n\\clk\n\\jmp,@@top\n", 1);
    const std::string key = s->Reader().CurrentLabelKey();
    TLabelLog& log = s->Records().readLog;
    auto next = [&] {
        s->Click(kNoPosition, kNoPosition, false);
        s->Step(16, true);
    };
    EXPECT_EQ(log.Get(key), 1);
    next();
    EXPECT_EQ(log.Get(key), 2);
    next();  // line 3, back to the top, waiting on line 1
    EXPECT_EQ(log.Get(key), 3);
    log.Clear();
    // After ReadLogChanged, a line entered before is recorded again, although the loop reaches it
    // without a new load.
    s->ReadLogChanged();
    next();  // line 2, entered before
    EXPECT_EQ(log.Get(key), 2);
    s->SetReadTextSwitch(1);
    log.Clear();
    s->ReadLogChanged();
    next();  // line 3 and line 1 while suspended
    next();  // line 2
    EXPECT_EQ(log.Get(key), -1);
    s->SetReadTextSwitch(0);
    next();  // line 3, entered while suspended
    EXPECT_EQ(log.Get(key), 3);
    EXPECT_FALSE(ScriptErrorFlag());
}

TEST_F(KelScriptTest, StopPositionHoldsSkipUntilReached) {
    auto s = Start("@@top\n\\btn\n@@there\n\\cal,1\n\\clk\n", 1);
    s->SetSkipMode(kSkipAll);
    s->ArmStopPosition("@@there", 1);
    s->Step(16, true);  // a button wait would end skipping, but the stop position is armed
    EXPECT_EQ(s->SkipMode(), kSkipAll);
    // Reaching the armed position ends skipping at once and disarms it.
    s->Execute("\\go,@@there");
    s->Step(16, true);
    EXPECT_EQ(s->SkipMode(), kSkipNone);
    EXPECT_FALSE(s->StopPositionArmed());
}

TEST_F(KelScriptTest, AutoModeClicksWhenTheWaitRunsOut) {
    TKelScript::SetAutoPlayWaitTime(100);
    auto s = Start("@@top\n\\gvar,int,n\\clk\\cal,n++\\clk\\cal,n++\n");
    s->SetSkipMode(kSkipAuto);
    EXPECT_EQ(TKelScript::AutoPlayWait(), 100);
    // Half of the 100 ms wait passes, and no click has happened yet.
    s->Step(50, true);
    EXPECT_EQ(Int(*s, "n"), 0);
    host_.voice = true;
    s->Step(50, true);  // the wait ran out, but a voice still plays
    s->Step(16, true);
    EXPECT_EQ(Int(*s, "n"), 0);
    host_.voice = false;
    s->Step(16, true);
    // With the voice stopped, the auto click ends the \\clk, and auto mode stays on.
    EXPECT_EQ(Int(*s, "n"), 1);
    EXPECT_EQ(s->SkipMode(), kSkipAuto);
}

TEST_F(KelScriptTest, SystemKeysRespectTheLockMask) {
    Game({{"main.s", "@@top\n\\clk\n"}});
    TKelScript s(&host_);
    EXPECT_EQ(s.LockMask(), 0x0FFFFFFFu);
    ASSERT_TRUE(s.Execute("\\go,@@top,\"main.s\""));
    // Each case queues one key action carrying a label and its own lock bits, steps once under the
    // given lock mask, and checks the request raised and the skip mode that results.
    struct Case {
        int code;
        uint32_t lock;
        int request;
        uint8_t mode;
    } cases[] = {
        {4, kLockAll, kRequestNone, kSkipNone},
        {4, 0, kRequestMenu, kSkipNone},
        {9, kLockLoad, kRequestNone, kSkipNone},
        {20, 0, kRequestQuickLoad, kSkipNone},
        {15, kLockAll, kRequestNone, kSkipNone},
        {15, 0, kRequestNone, kSkipAll},
        {14, kLockSkip, kRequestNone, kSkipAuto},
        {29, kLockMenu, kRequestCustom, kSkipNone},  // key's own lock bits: 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Skipping is stopped between cases, so a mode set by one key does not carry into the
        // next.
        s.StopSkip();
        s.SetLockMask(c.lock);
        host_.keys = {TSystemKeyAction{c.code, "@@k", 1}};
        s.Step(16, true);
        EXPECT_EQ(s.SystemRequest(), c.request);
        EXPECT_EQ(s.SkipMode(), c.mode);
    }
    s.SetLockMask(0);
    // Code 1 acts as a click: it ends the \\clk wait.
    host_.keys = {TSystemKeyAction{1, "", 0}};
    s.Step(16, true);
    EXPECT_TRUE(s.Clicked());
    EXPECT_EQ(s.Thread().Current().waitState, kWaitNone);
}

TEST_F(KelScriptTest, TimeAdvanceOrderAndPointerMotion) {
    auto s = Start("@@top\n\\wait,1000\n");
    host_.calls.clear();
    s->SetPendingEventLabel("*OnQuickLoad");
    s->Step(16, true);
    // One step advances the host in this order. The game pointer takes the motion of the current
    // wait (*OnWait for \\wait), and the system pointer takes the pending event label.
    std::vector<std::string> want = {"buttons", "camera 16", "csr *OnWait", "scsr *OnQuickLoad",
                                     "offset",  "objects",   "graphic"};
    EXPECT_EQ(host_.calls, want);

    host_.calls.clear();
    // FreezeTime stops every host call, yet the routine's timer still counts the step down.
    s->FreezeTime();
    s->Step(16, true);
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_EQ(s->Thread().Current().timer, 1000 - 16);

    // A motion the layer lacks falls back to *Default.
    host_.playing[1] = 0;
    auto w = Start("@@top\n\\wav,1\n");
    EXPECT_EQ(w->PointerMotion(), "*OnWave");
    host_.calls.clear();
    w->Step(16, true);
    EXPECT_EQ(host_.calls[2], "csr *Default");
}

TEST_F(KelScriptTest, ScopeDispatch) {
    Probes().calls.clear();
    // "b" names no object: it is passed over.
    auto s = Start("@@top\n\\gvar,probe,a,c\n\\scp,a,\"b\",c\\known\\wait,100\n");
    EXPECT_FALSE(ScriptErrorFlag());
    // \\scp scopes to a and c and passes over "b", so the next \\known goes to each probe object
    // in turn, named by its full object name.
    std::vector<std::string> want = {"0_a,0 \\known", "0_c,0 \\known"};
    EXPECT_EQ(Probes().calls, want);
    // An unknown command outside any scope fails with its own error.
    EXPECT_FALSE(s->Execute("\\mystery,1"));
    EXPECT_TRUE(Logged(u8"未定義の命令：\\mystery,1"));
    ClearScriptErrorFlag();
    EXPECT_FALSE(s->Execute("\\scp,1"));
    EXPECT_TRUE(Logged(u8"オブジェクト型以外の変数はスコープ出来ません：1"));
}

TEST_F(KelScriptTest, ExecuteTextRunsEachPiece) {
    Game({{"main.s", "@@top\n"}});
    TKelScript s(&host_);
    // An empty piece is skipped; a backslash inside quotes stays in its command.
    EXPECT_TRUE(s.ExecuteText("gvar,int,a\\gvar,str,t\\\\cal,a=1\\cal,t=\"x\\y\""));
    EXPECT_EQ(Int(s, "a"), 1);
    EXPECT_EQ(Str(s, "t"), "x\\y");
    // The pieces before a failing one still run, so a becomes 2, and the call as a whole returns
    // false.
    EXPECT_FALSE(s.ExecuteText("cal,a=2\\nothing"));
    EXPECT_EQ(Int(s, "a"), 2);
}

TEST_F(KelScriptTest, ThreadRoundTripMidWait) {
    const std::string script =
        "@@top\n\\gvar,int,n\\sub,@@f,,7\\cal,n=n+1000\\wait,100000\n"
        "@@f\n\\var,int,k\\cal,k=ParamInt(0)\\clk,800,300\\cal,n=n+k\\ret\n";
    auto s = Start(script);
    // After 200 ms in @@f, \\clk,800,300 has 600 ms left on its first timer and 100 ms on its
    // second.
    s->Step(200, true);
    TMemoryStream saved;
    s->SaveGameState(saved);

    Game({{"main.s", script}});
    TKelScript t(&host_);
    saved.Seek(0);
    // Loading into a fresh interpreter restores both routines, the click wait and its timers, and
    // the default of 2048 lines per frame.
    ASSERT_TRUE(t.LoadGameState(saved));
    EXPECT_EQ(t.Thread().Count(), 2u);
    const TScriptRoutine& r = t.Thread().Current();
    EXPECT_EQ(r.waitState, kWaitClick);
    EXPECT_EQ(r.timer, 800 - 200);
    EXPECT_EQ(r.secondTimer, 100);
    EXPECT_EQ(t.LinesPerFrame(), 2048);
    t.SetLockMask(0);
    t.Click(kNoPosition, kNoPosition, false);
    EXPECT_EQ(Int(t, "ResultClkInt"), 600);
    t.Step(16, true);
    // The routine adds k=7 and returns, and the caller then adds 1000.
    EXPECT_EQ(Int(t, "n"), 1007);
    EXPECT_EQ(t.Thread().Count(), 1u);

    // The bytes of the thread itself come first and follow the fixed layout.
    TMemoryStream thread;
    s->SaveThread(thread);
    EXPECT_EQ(std::vector<uint8_t>(saved.Bytes().begin(), saved.Bytes().begin() + thread.Size()),
              thread.Bytes());
    // The thread record starts with its 32-bit routine count, 2 here.
    EXPECT_EQ(LoadLE32(thread.Data()), 2u);
}

TEST_F(KelScriptTest, ALoadFromAScriptLineGoesOnAfterTheSave) {
    // The save is loaded by a line of the script; the game goes on after the line that saved, and
    // shared variables keep what they hold now.
    std::string where;
    // Saves need a save folder; ResetSaveRoot clears it again afterwards.
    ASSERT_TRUE(ChooseSaveRoot(where));
    auto s = Start(
        "@@top\n\\vexs,loaded\n\\if,ResultInt(0)==0\n\\svar,int,loaded,passes\n\\fi\n"
        "\\cal,loaded=0\n\\gvar,img,box\n\\gvar,int,n\n\\cal,n=1\n"
        "\\scp,dat\n\\s,\"a.svd\"\n\\wait,300\n\\cal,passes=passes+1\n"
        "\\if,loaded==0\n\\cal,loaded=1\n\\cal,n=2\n\\wait,200\n\\scp,dat\n"
        "\\l,\"a.svd\"\n\\fi\n\\wait,100000\n",
        0);
    s->StartSystemData();  // as the game system does: saves and loads write the system data
    // The first pass sets n=1 and saves, then sets loaded=1 and n=2 and loads. Play resumes after
    // the \\s line with n back to 1 from the save, while the shared passes and loaded keep their
    // current values, so passes reaches 2 and the \\if that would load again is skipped.
    for (int frame = 0; frame < 100; ++frame) s->Step(16, true);
    ResetSaveRoot();
    EXPECT_FALSE(ScriptErrorFlag()) << (ErrorLogLines().empty() ? "" : ErrorLogLines().back());
    EXPECT_EQ(Int(*s, "passes"), 2);
    EXPECT_EQ(Int(*s, "loaded"), 1);
    EXPECT_EQ(Int(*s, "n"), 1);
    EXPECT_EQ(s->Thread().Current().waitState, kWaitTime);
}

// The game state of a call is committed as bytes: the call path keeps parameters and returned
// frames in the local table in its own ways, and none of that may show in a save. One save is
// taken inside a call (parameters, locals and an open loop at depth 1), one in the caller while
// the parameters of a returned call still wait to be dropped. SUZURI_UPDATE_GOLDEN=1 writes the
// files instead of comparing.
TEST_F(KelScriptTest, SavesAroundCallsKeepTheirBytes) {
    const std::string script =
        "@@top\n\\gvar,int,n,i\n\\gvar,str,t\n\\sub,@@f,,5\n\\for,i=0,i<3,i++\n\\sub,@@f,,i\n"
        "\\next\n\\clk\n\\cal,t=\"outer\"\n\\sub,@@g,,\"a\",n+1,\n\\wait,100000\n"
        "@@f\n\\cal,n=n+ParamInt(0)\n\\ret\n"
        "@@g\n\\var,int,k\n\\var,str,u\n\\cal,k=ParamInt(1)*2\n\\cal,u=ParamStr(0)+\"b\"\n"
        "\\for,i=0,i<2,i++\n\\clk,800,300\n\\next\n\\ret\n";
    auto s = Start(script);
    TMemoryStream afterCall;
    s->SaveGameState(afterCall);
    ASSERT_EQ(s->Thread().Count(), 1u);
    // 5 from the first call, plus 0, 1 and 2 from the loop's calls.
    EXPECT_EQ(Int(*s, "n"), 8);
    s->Click(kNoPosition, kNoPosition, false);
    s->Step(16, true);
    TMemoryStream insideCall;
    s->SaveGameState(insideCall);
    ASSERT_EQ(s->Thread().Count(), 2u);
    EXPECT_EQ(s->Thread().Current().Count(), 2u);  // the base block and the loop
    // k is ParamInt(1)*2 with n+1=9 as the second parameter, and u is "a" with "b" appended.
    EXPECT_EQ(Int(*s, "k"), 18);
    EXPECT_EQ(Str(*s, "u"), "ab");
    EXPECT_EQ(Int(*s, "ParamCount"), 2);
    EXPECT_FALSE(ScriptErrorFlag());

    const std::filesystem::path folder =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "data/state";
    const char* update = std::getenv("SUZURI_UPDATE_GOLDEN");
    for (const auto& [name, stream] :
         {std::pair<const char*, const TMemoryStream*>{"after-call.state", &afterCall},
          {"inside-call.state", &insideCall}}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        if (update && std::string(update) == "1") {
            std::filesystem::create_directories(folder);
            test::WriteFile(path, stream->Bytes());
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing";
        const std::vector<uint8_t> want = test::ReadFile(path);
        ASSERT_EQ(stream->Size(), want.size());
        // std::mismatch finds the first differing byte, so a failure names its offset.
        const auto diff = std::mismatch(want.begin(), want.end(), stream->Bytes().begin());
        EXPECT_TRUE(diff.first == want.end())
            << "first differing byte at " << (diff.first - want.begin());
    }
    // Either save loads and the game goes on from it: the call ends and returns to the caller.
    insideCall.Seek(0);
    TKelScript t(&host_);
    ASSERT_TRUE(t.LoadGameState(insideCall));
    t.SetLockMask(0);
    // Two clicks end the two \\clk waits of the loop in @@g, which then returns; the caller
    // reaches its long wait, with t still "outer" as set before the call.
    for (int round = 0; round < 2; ++round) {
        t.Click(kNoPosition, kNoPosition, false);
        t.Step(16, true);
    }
    EXPECT_FALSE(ScriptErrorFlag());
    EXPECT_EQ(t.Thread().Count(), 1u);
    EXPECT_EQ(Str(t, "t"), "outer");
    EXPECT_EQ(t.Thread().Current().waitState, kWaitTime);
}

TEST_F(KelScriptTest, LoopLoadedFromASaveGoesOn) {
    // The loaded \for block has its condition and step only as saved texts.
    const std::string script =
        "@@top\n\\gvar,int,n,i\n\\for,i=0,i<3,i++\n\\cal,n=n+1\n\\clk\n\\next\n\\wait,100000\n";
    auto s = Start(script);
    TMemoryStream saved;
    s->SaveGameState(saved);

    TKelScript t(&host_);
    saved.Seek(0);
    ASSERT_TRUE(t.LoadGameState(saved));
    t.SetLockMask(0);
    // The first two clicks each run one more pass, bringing n to 3. The third ends the last \\clk,
    // and the loop ends at i=3 through its condition and step, which the loaded block holds only
    // as saved texts.
    for (int round = 0; round < 3; ++round) {
        t.Click(kNoPosition, kNoPosition, false);
        t.Step(16, true);
    }
    EXPECT_FALSE(ScriptErrorFlag());
    EXPECT_EQ(Int(t, "n"), 3);
    EXPECT_EQ(Int(t, "i"), 3);
    EXPECT_EQ(t.Thread().Current().waitState, kWaitTime);
}

TEST_F(KelScriptTest, DamagedGameStateIsRefusedAndChangesNothing) {
    auto s = Start("@@top\n\\gvar,int,n\\cal,n=5\\sub,@@f\n@@f\n\\clk\n");
    TMemoryStream good;
    s->SaveGameState(good);
    // The record is cut at four points; each load fails, raises the script error flag, and keeps
    // the two running routines and n as they were.
    for (size_t cut : {size_t{0}, size_t{3}, good.Size() / 2, good.Size() - 1}) {
        SCOPED_TRACE(cut);
        ClearScriptErrorFlag();
        TMemoryStream bad(std::vector<uint8_t>(good.Bytes().begin(), good.Bytes().begin() + cut));
        EXPECT_FALSE(s->LoadGameState(bad));
        EXPECT_TRUE(ScriptErrorFlag());
        EXPECT_EQ(s->Thread().Count(), 2u);
        EXPECT_EQ(Int(*s, "n"), 5);
    }
    // Counts that the data cannot hold, an empty thread, an unknown wait state.
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"huge routine count", 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"no routine", 0, {0, 0, 0, 0}},
        {"no block", 4, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream bad(good.Bytes());
        // Patched in place: offset 0 holds the routine count and offset 4 the first routine's
        // block count.
        std::copy(c.bytes.begin(), c.bytes.end(), bad.Data() + c.offset);
        TScriptThread thread;
        EXPECT_THROW(thread.LoadFromStream(bad), EReadError);
        // A failed load leaves the new thread with no routines.
        EXPECT_EQ(thread.Count(), 0u);
    }
    TMemoryStream one;
    TScriptThread t;
    t.Restart();
    t.Current().waitState = kWaitSound;
    t.SaveToStream(one);
    // Steps back from the end over the fixed-size fields that follow the wait state to reach its
    // byte, and writes 11, a value no wait state uses.
    one.Data()[one.Size() - 2 - 2 - 4 - 2 - 4 - 4 - 1] = 11;
    one.Seek(0);
    EXPECT_THROW(t.LoadFromStream(one), EReadError);
    // The failed load leaves the thread's current wait state as it was.
    EXPECT_EQ(t.Current().waitState, kWaitSound);
}

// Routines and blocks let go of are reused; a reused one must be as new, down to its saved bytes.
TEST_F(KelScriptTest, ReusedRoutinesAndBlocksStartEmpty) {
    auto saved = [](const TScriptThread& t) {
        TMemoryStream m;
        t.SaveToStream(m);
        return std::vector<uint8_t>(m.Data(), m.Data() + m.Size());
    };
    TScriptThread fresh;
    fresh.Restart();
    fresh.AddNew().AddNew();
    // The reference bytes: one added routine holding one added block, all fresh.
    const std::vector<uint8_t> expected = saved(fresh);

    TScriptThread t;
    t.Restart();
    TScriptRoutine& r = t.AddNew();
    // Every field of the routine and of three blocks is filled, so any value kept on reuse would
    // show in the saved bytes.
    r.scope[3] = "0_obj,1";
    r.waitState = kWaitButton;
    r.timer = 9;
    r.secondTimer = 8;
    r.jumpLabel = "@@j";
    r.soundChannel = 2;
    r.stopLabel = "@@s";
    r.stopArgument = "arg";
    for (int i = 0; i < 3; ++i) {
        TScriptBlock& b = r.AddNew();
        b.kind = kBlockForRun;
        b.fileName = "a.s";
        b.label = "@@l";
        b.lineOffset = 4;
        b.charPosition = 5;
        b.texts[7] = "i<3";
    }
    t.Truncate(1);  // as \ret does
    t.AddNew().AddNew();
    EXPECT_EQ(saved(t), expected);
    t.Restart();  // as a reset does
    t.AddNew().AddNew();
    EXPECT_EQ(saved(t), expected);
}

TEST_F(KelScriptTest, ResetRestoresDefaults) {
    auto s = Start("@@top\n\\sub,@@f\n@@f\n\\clk\n");
    s->SetSkipMode(kSkipAll);
    s->SetLinesPerFrame(5);
    // Reset drops the call, leaving one routine with its base block, and restores the lock mask,
    // the lines per frame, the skip mode and the input option value.
    s->Reset();
    EXPECT_EQ(s->Thread().Count(), 1u);
    EXPECT_EQ(s->Thread().Current().Count(), 1u);
    EXPECT_EQ(s->Thread().Current().At(0).kind, kBlockBase);
    EXPECT_EQ(s->LockMask(), 0x0FFFFFFFu);
    EXPECT_EQ(s->LinesPerFrame(), 2048);
    EXPECT_EQ(s->SkipMode(), kSkipNone);
    EXPECT_EQ(s->Settings().inputOptionValue, 10000);
    // 0 is not accepted as a count; 2048 stays.
    s->SetLinesPerFrame(0);
    EXPECT_EQ(s->LinesPerFrame(), 2048);
}

TEST_F(KelScriptTest, SettingsRecordIs940Bytes) {
    TScriptSettings a;
    a.clock = 1234;
    a.saveNames[2] = std::string(100, 'x');  // cut to 63 bytes
    a.sceneReturnLabel = "@@back";
    a.systemLink = -7;
    TMemoryStream m;
    a.Save(m);
    // The record has a fixed size, however long its strings are.
    ASSERT_EQ(m.Size(), TScriptSettings::kRecordSize);
    m.Seek(0);
    TScriptSettings b;
    b.Load(m);
    EXPECT_EQ(b.clock, 1234u);
    EXPECT_EQ(b.saveNames[2], std::string(63, 'x'));
    EXPECT_EQ(b.sceneReturnLabel, "@@back");
    EXPECT_EQ(b.systemLink, -7);
    // Byte 280 is a length byte; 200 overflows its slot, so the load throws, and sceneReturnLabel
    // shows that the earlier values stay.
    m.Data()[280] = 200;  // a length beyond its slot
    m.Seek(0);
    EXPECT_THROW(b.Load(m), EReadError);
    EXPECT_EQ(b.sceneReturnLabel, "@@back");
}

}  // namespace
}  // namespace suzuri

namespace suzuri {
namespace {

TEST_F(KelScriptTest, TextAndLookupCommands) {
    Game({{"main.s", "@@top\n@@there\n"}, {"img\\a.png", "x"}});
    TKelScript s(&host_);
    ASSERT_TRUE(s.Execute("\\go,@@top,\"main.s\""));
    // In the system encoding each of these kana takes two bytes, which is why \\hlen gives 10
    // where \\len gives 7.
    const std::string kanji = SysText(u8"あいう");
    ASSERT_TRUE(s.Execute("\\gvar,str,k"));
    ASSERT_TRUE(s.Calculation().SetStr("k", 0, "x" + kanji + "AbC"));
    // len, pos and copy count characters and their h-forms count bytes, both from 1: "bc" begins
    // at the sixth character but the ninth byte, and \\hcpy,k,1,3 takes "x" plus one two-byte
    // kana. In \\fmt each format is paired with the value after it, and pairs that do not format,
    // such as "%s" with 1, add nothing.
    struct Case {
        const char* command;
        int32_t resultInt;
        std::string resultStr;
    } cases[] = {
        {"\\len,k", 7, ""},
        {"\\hlen,k", 10, ""},
        {"\\pos,\"bc\",k", 6, ""},
        {"\\hpos,\"bc\",k", 9, ""},
        {"\\pos,\"zz\",k", 0, ""},
        {"\\copy,k,2,2", 0, SysText(u8"あい")},
        {"\\cpy,k,6,99", 0, "bC"},
        {"\\copy,k,0,-1", 0, ""},
        {"\\hcpy,k,1,3", 0, "x" + SysText(u8"あ")},
        {"\\upc,\"aBc\"", 0, "ABC"},
        {"\\lowc,\"aBc\"", 0, "abc"},
        // A text command may read the result it replaces (ResultStr holds "stale" here).
        {"\\upc,ResultStr", 0, "STALE"},
        {"\\cpy,ResultStr,2,3", 0, "tal"},
        {"\\hcpy,ResultStr(0),4,9", 0, "le"},
        {"\\len,ResultStr", 5, ""},
        {"\\trim,\"  a b \"", 0, "a b"},
        {"\\rep,\"aXbxc\",\"x\",\"--\"", 0, "a--b--c"},
        {"\\lexs,@@there", 1, ""},
        {"\\lexs,@@nowhere", 0, ""},
        {"\\fexs,\"img\\a.png\"", 1, ""},
        {"\\fexs,\"img\\b.png\"", 0, ""},
        {"\\vexs,k", 2, ""},
        {"\\vexs,ResultStr", 2, ""},
        {"\\vexs,nothing", 0, ""},
        {"\\fmt,\"%.3d:\",5,\"%s\",k,\"%s\",1,,9", 0, "005:x" + kanji + "AbC"},
        // A precision that ends inside a two-byte character stops before it.
        {"\\fmt,\"%.2s|\",k,\"%.3s\",k", 0, "x|x" + SysText(u8"あ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Both results are preset, so each command is checked to overwrite both, including the one
        // it does not fill.
        s.Calculation().SetInt("ResultInt", 0, -99);
        s.Calculation().SetStr("ResultStr", 0, "stale");
        EXPECT_TRUE(s.Execute(c.command));
        EXPECT_EQ(Int(s, "ResultInt(0)"), c.resultInt);
        EXPECT_EQ(Str(s, "ResultStr(0)"), c.resultStr);
    }
    EXPECT_FALSE(ScriptErrorFlag());
}

TEST_F(KelScriptTest, SplittingAndPatterns) {
    Game({{"main.s", "@@top\n"}});
    TKelScript s(&host_);
    ASSERT_TRUE(s.Execute("\\gvar,str,t"));
    // \\div keeps quotes and parentheses whole, stops at a line comment, treats line breaks as
    // separators, and drops blanks when given a third item of 1. \\bmat gives the whole match and
    // then its groups, and \\bspl gives the pieces between matches.
    struct Case {
        const char* what;
        std::string text;  // put into t
        const char* command;
        std::vector<std::string> parts;  // ResultInt is their count
    } cases[] = {
        {"plain", "a,b,c", "\\div,\",\",t", {"a", "b", "c"}},
        {"quotes and brackets", "a,\"b,c\",f(1,2)", "\\div,\",\",t", {"a", "\"b,c\"", "f(1,2)"}},
        {"line breaks and comment", "a\r\nb,c//d,e", "\\div,\",\",t", {"a", "b", "c"}},
        {"trailing separator", "a,", "\\div,\",\",t", {"a", ""}},
        {"blanks dropped", " a b ,\tc", "\\div,\",\",t,1", {"ab", "c"}},
        {"empty text", "", "\\div,\",\",t", {}},
        {"match groups", "key=value", "\\bmat,{/(\\w+)=(\\w+)/},t", {"key=value", "key", "value"}},
        {"no match", "xyz", "\\bmat,\"/q/\",t", {}},
        {"split", "a1b22c", "\\bspl,{/\\d+/},t", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(s.Calculation().SetStr("t", 0, c.text));
        EXPECT_TRUE(s.Execute(c.command));
        ASSERT_EQ(Int(s, "ResultInt"), static_cast<int32_t>(c.parts.size()));
        for (size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(Str(s, ("ResultStr(" + std::to_string(i) + ")").c_str()), c.parts[i]);
        }
    }
    // A two-byte separator, and a substitution that falls back to the text.
    ASSERT_TRUE(s.Calculation().SetStr("t", 0, SysText(u8"aあbあ")));
    ASSERT_TRUE(s.Calculation().SetStr("ResultStr", 1, SysText(u8"あ")));
    // The separator may be a two-byte character: the text splits into "a", "b" and a trailing
    // empty piece.
    EXPECT_TRUE(s.Execute("\\div,ResultStr(1),t"));
    EXPECT_EQ(Int(s, "ResultInt"), 3);
    EXPECT_EQ(Str(s, "ResultStr(1)"), "b");
    ASSERT_TRUE(s.Calculation().SetStr("t", 0, "abc"));
    EXPECT_TRUE(s.Execute("\\bsub,{s/b/X/},t"));
    EXPECT_EQ(Str(s, "ResultStr"), "aXc");
    // A substitution that matches nothing gives the text unchanged; one that does not compile
    // fails the command and raises the error flag.
    EXPECT_TRUE(s.Execute("\\bsub,{s/q/X/},t"));
    EXPECT_EQ(Str(s, "ResultStr"), "abc");
    EXPECT_FALSE(s.Execute("\\bsub,{s/(/X/},t"));
    EXPECT_TRUE(ScriptErrorFlag());
}

TEST(WidthConversionTest, FullAndHalfWidth) {
    struct Case {
        // A half-width kana followed by a voicing mark becomes one full-width kana, and converts
        // back to the same pair.
        std::string half;
        std::string full;
    } cases[] = {
        {"aZ 09", SysText(u8"ａＺ　０９")},
        {"\\'_-~", SysText(u8"￥’＿－～")},
        {SysText(u8"ｱｮﾝ"), SysText(u8"アョン")},
        {SysText(u8"ｶﾞﾎﾟﾊﾞ"), SysText(u8"ガポバ")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToFullWidth(c.half), c.full);
        EXPECT_EQ(ToHalfWidth(c.full), c.half);
    }
    // Outside the tables: single bytes become the ideographic space going up, two-byte
    // characters a space going down; the other kind passes unchanged.
    EXPECT_EQ(ToFullWidth("\t" + SysText(u8"漢")), SysText(u8"　漢"));
    EXPECT_EQ(ToHalfWidth("\t" + SysText(u8"漢")), "\t ");
    EXPECT_EQ(ToFullWidth(SysText(u8"ﾞ")), SysText(u8"　"));

    // Every single-byte character of the table survives the round trip.
    std::string all =
        " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-^\\!\"#$%&()=~|@[`{;:]+*},"
        "./<>?_'";
    std::string full = ToFullWidth(all);
    // Every one of these becomes exactly two bytes.
    EXPECT_EQ(full.size(), all.size() * 2);
    EXPECT_EQ(ToHalfWidth(full), all);
}

TEST(FormatValueTest, FormatsOrRefuses) {
    // A format must hold one conversion that fits the value's type. A string with %d, an integer
    // with %s, two conversions, an unknown conversion, a lone % or a huge width all give no
    // result. %s also formats object references, and %u and %X show -1 as its unsigned 32-bit
    // form.
    struct Case {
        const char* format;
        TReturnValue value;
        std::optional<std::string> result;
    } cases[] = {
        {"%d", TReturnValue::Integer(-42), "-42"},
        {"[%5d]", TReturnValue::Integer(42), "[   42]"},
        {"[%-5d]", TReturnValue::Integer(42), "[42   ]"},
        {"%.3d", TReturnValue::Integer(7), "007"},
        {"%x/%%", TReturnValue::Integer(255), "ff/%"},
        {"%X", TReturnValue::Integer(-1), "FFFFFFFF"},
        {"%u", TReturnValue::Integer(-1), "4294967295"},
        {"%s!", TReturnValue::String("abc"), "abc!"},
        {"%.2s", TReturnValue::Object("0_o,1"), "0_"},
        {"no conversion", TReturnValue::Integer(1), "no conversion"},
        {"%s", TReturnValue::Integer(1), std::nullopt},
        {"%d", TReturnValue::String("1"), std::nullopt},
        {"%d%d", TReturnValue::Integer(1), std::nullopt},
        {"%q", TReturnValue::Integer(1), std::nullopt},
        {"%", TReturnValue::Integer(1), std::nullopt},
        {"%999999999d", TReturnValue::Integer(1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatValue(c.format, c.value), c.result);
    }
}

TEST_F(KelScriptTest, SwapExchangesValuesOrObjects) {
    const std::u8string kObjectFault = u8"オブジェクトのスワップに失敗しました:";
    // Each case declares fresh variables, runs one \\swap, and checks an expression that must be 1
    // afterwards; a failing swap must leave both sides as they were.
    struct Case {
        const char* what;
        const char* command;
        bool ok;
        const char* expect;    // an expression that is 1 afterwards
        std::u8string error;   // a logged error, empty for none
        const char* swapCall;  // what the objects were asked to swap
    } cases[] = {
        {"integers", "swap,a,b", true, "a==2 && b==1", u8"", nullptr},
        {"texts", "swap,s,t", true, "s==\"y\" && t==\"x\"", u8"", nullptr},
        {"array elements", "swap, n(0) ,n(2)", true, "n(0)==30 && n(1)==20 && n(2)==10", u8"",
         nullptr},
        {"an element and a variable", "swap,n(1),a", true, "n(1)==1 && a==20", u8"", nullptr},
        {"types differ", "swap,a,s", false, "a==1 && s==\"x\"", u8"型が異なります:a", nullptr},
        // The second write is refused: the first is taken back.
        {"read-only second", "swap,a,_lkSave", false, "a==1 && _lkSave==2", u8"", nullptr},
        {"objects of one kind", "swap,pic(0),pic(2)", true, "1", u8"", "swap 0_pic,0 0_pic,2"},
        {"object with itself", "swap,pic(1),pic(1)", false, "1", kObjectFault + u8"pic(1)/pic(1)",
         nullptr},
        {"objects of two kinds", "swap,pic(0),snd(0)", false, "1", kObjectFault + u8"pic(0)/snd(0)",
         nullptr},
        {"kind without contents", "swap,m(0),m(1)", false, "1", kObjectFault + u8"m(0)/m(1)",
         nullptr},
        {"reference to no object", "swap,pic(0),o", false, "1", kObjectFault + u8"pic(0)/o",
         nullptr},
    };
    Game({{"main.s", "@@top\n"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearErrorLog();
        ClearScriptErrorFlag();
        Probes().calls.clear();
        TKelScript s(&host_);
        ASSERT_TRUE(s.ExecuteText(
            "gvar,int,a,b,n(3)\\gvar,str,s,t\\gvar,probe,pic(3)\\gvar,math,m(2)\\gvar,obj,o"
            "\\cal,a=1,b=2,s=\"x\",t=\"y\",n(0)=10,n(1)=20,n(2)=30,o=\"nothing\""));
        EXPECT_EQ(s.Execute(std::string("\\") + c.command), c.ok);
        EXPECT_EQ(Int(s, c.expect), 1);
        // Only the swap calls the probe objects logged are compared.
        std::vector<std::string> swaps;
        for (const std::string& call : Probes().calls) {
            if (call.rfind("swap ", 0) == 0) swaps.push_back(call);
        }
        EXPECT_EQ(swaps,
                  c.swapCall ? std::vector<std::string>{c.swapCall} : std::vector<std::string>{});
        if (!c.error.empty()) {
            EXPECT_TRUE(Logged(c.error.c_str()));
        }
        // The error flag is raised exactly when the swap fails.
        EXPECT_EQ(ScriptErrorFlag(), !c.ok);
    }
    // The objects may refuse to move their contents.
    ClearErrorLog();
    ClearScriptErrorFlag();
    // With swapWorks false, the probe objects refuse to move their contents, and the swap fails
    // with the object error.
    Probes().swapWorks = false;
    TKelScript s(&host_);
    ASSERT_TRUE(s.ExecuteText("gvar,probe,pic(2)"));
    EXPECT_FALSE(s.Execute("\\swap,pic(0),pic(1)"));
    EXPECT_TRUE(Logged(u8"オブジェクトのスワップに失敗しました:pic(0)/pic(1)"));
    Probes().swapWorks = true;
}

TEST_F(KelScriptTest, VariablesAcrossInterpreters) {
    Game({{"main.s", "@@top\n"}});
    TKelScript game(&host_);
    // The second interpreter is given the first, whose variables \\vget and \\vset read and write;
    // variables declared with \\svar are seen by both.
    TKelScript system(&host_, &game);
    ASSERT_TRUE(game.ExecuteText("gvar,int,g\\cal,g=4"));
    // v gets g*2 = 8 from the game side, and g is then set to v+1 = 9.
    ASSERT_TRUE(system.ExecuteText("gvar,int,v\\vget,v,g*2\\vset,g,v+1"));
    EXPECT_EQ(Int(system, "v"), 8);
    EXPECT_EQ(Int(game, "g"), 9);
    ASSERT_TRUE(system.ExecuteText("svar,int,shared\\cal,shared=3"));
    EXPECT_EQ(Int(game, "shared"), 3);
    ASSERT_TRUE(game.ExecuteText("gvar,obj,o"));
    ASSERT_TRUE(game.Calculation().SetObj("o", 0, "0_x,0"));
    // \\fobj looks a variable up by name and returns its object reference, which is empty for a
    // variable that is not an object, such as g.
    ASSERT_TRUE(game.ExecuteText("fobj,\"o\""));
    EXPECT_EQ(Str(game, "ResultObj(0)"), "0_x,0");
    ASSERT_TRUE(game.ExecuteText("fobj,\"g\""));
    EXPECT_EQ(Str(game, "ResultObj(0)"), "");
    // \\init sets g back to 0; after \\del, \\vexs no longer finds it.
    ASSERT_TRUE(game.ExecuteText("init,g"));
    EXPECT_EQ(Int(game, "g"), 0);
    ASSERT_TRUE(game.ExecuteText("del,g\\vexs,g"));
    EXPECT_EQ(Int(game, "ResultInt"), 0);
}

}  // namespace
}  // namespace suzuri
