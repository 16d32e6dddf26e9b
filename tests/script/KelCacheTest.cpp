// The interpreter keeps lookups between commands (split command lines, label positions, result
// variables, locals per depth). These tests change what a kept lookup stands for and check that
// the new state is what the script sees.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <memory>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/Stream.h"
#include "script/KelCalculationLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "script/PackedGameTest.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

class KelCacheTest : public test::PackedGameTest {
  protected:
    // Starts main.s at @@top on s and runs the frames; a script error fails the test.
    static void RunMain(TKelScript& s, int frames) {
        s.SetLockMask(0);
        ASSERT_TRUE(s.Execute("\\go,@@top,\"main.s\""));
        for (int frame = 0; frame < frames; ++frame) s.Step(16, true);
        ASSERT_FALSE(ScriptErrorFlag()) << (ErrorLogLines().empty() ? "" : ErrorLogLines()[0]);
    }
};

TEST_F(KelCacheTest, LocalsDropByDepthWhateverTheirDeclarationOrder) {
    TKelCalculation calc;
    // Declared out of depth order, as direct declarations can do.
    const std::pair<const char*, int> locals[] = {{"a", 2}, {"b", 1}, {"c", 3}, {"d", 2}, {"e", 1}};
    for (auto [name, depth] : locals) {
        ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "int", name, depth)) << name;
        ASSERT_TRUE(calc.AssignInt(name, depth, depth * 10));
    }
    calc.DropLocals(1);
    for (auto [name, depth] : locals) {
        TTableKind want = depth <= 1 ? TTableKind::Local : TTableKind::None;
        EXPECT_EQ(calc.Lookup(name, depth), want) << name;
    }
    EXPECT_EQ(calc.Evaluate("b+e", 1).integer, 20);
    EXPECT_EQ(calc.Table(TTableKind::Local).Count(), 2u);

    // A new call at the dropped depth starts clean, and a table read back from save data drops
    // its deeper locals just the same.
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "int", "a", 2));
    EXPECT_EQ(calc.Evaluate("a", 2).integer, 0);
    TMemoryStream saved;
    calc.SaveTable(TTableKind::Local, saved);
    saved.Seek(0);
    TKelCalculation restored;
    restored.LoadTable(TTableKind::Local, saved);
    restored.DropLocals(1);
    EXPECT_EQ(restored.Lookup("a", 2), TTableKind::None);
    EXPECT_EQ(restored.Lookup("e", 1), TTableKind::Local);
    restored.DropLocals(0);
    EXPECT_EQ(restored.Table(TTableKind::Local).Count(), 0u);
}

TEST_F(KelCacheTest, ResultVariablesFollowATableReset) {
    TKelCalculation calc;
    calc.ResetVariables(4, 4);
    ASSERT_TRUE(calc.SetInt("ResultInt", 0, 5));
    ASSERT_TRUE(calc.SetStr("ResultStr", 1, "x"));
    // The variables are made anew; the values written next must land in the new ones.
    calc.ResetVariables(4, 4);
    EXPECT_EQ(calc.Evaluate("ResultInt(0)", 0).integer, 0);
    ASSERT_TRUE(calc.SetInt("ResultInt", 0, 7));
    ASSERT_TRUE(calc.SetStr("ResultStr", 1, "y"));
    EXPECT_EQ(calc.Evaluate("ResultInt(0)", 0).integer, 7);
    EXPECT_EQ(calc.Evaluate("ResultStr(1)", 0).text, "y");
    // A deleted variable is not written through a kept lookup.
    ASSERT_TRUE(calc.Delete("ResultInt", 0, true));
    EXPECT_FALSE(calc.SetInt("ResultInt", 0, 9));
}

TEST_F(KelCacheTest, ExpressionsStayRightWhenTheirStoreIsEmptied) {
    TKelCalculation calc;
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "v", 0));
    ASSERT_TRUE(calc.AssignInt("v", 0, 3));
    EXPECT_EQ(calc.Evaluate("v*2", 0).integer, 6);
    // Far more distinct texts than the evaluator keeps, so that its store is emptied on the way.
    for (int i = 0; i < 10000; ++i) {
        std::string text = "v+" + std::to_string(i);
        ASSERT_EQ(calc.Evaluate(text, 0).integer, 3 + i) << text;
    }
    EXPECT_EQ(calc.Evaluate("v*2", 0).integer, 6);
    EXPECT_EQ(calc.Evaluate("v+9999", 0).integer, 10002);
}

TEST_F(KelCacheTest, LabelLookupsFollowTheLoadedFile) {
    Game({{"a.s", "@@x\n\\a\n"}, {"b.s", "@@w\n\\b1\n@@X\n\\b3\n@@y\n"}});
    TKelReader r;
    ASSERT_TRUE(r.Load("a.s", true));
    EXPECT_EQ(r.FindLabel("@@x"), 0);
    EXPECT_EQ(r.FindLabel("@@y"), -1);
    ASSERT_TRUE(r.Load("b.s", true));
    EXPECT_EQ(r.FindLabel("@@y"), 2);
    EXPECT_EQ(r.FindLabel("@@x"), 1);
    EXPECT_EQ(r.Labels()[1].line, 2);
    ASSERT_TRUE(r.GoToLabel("@@x", 1, 0));
    EXPECT_EQ(r.NextCommand(), "\\b3");
    r.Clear();
    EXPECT_EQ(r.FindLabel("@@x"), -1);
}

TEST_F(KelCacheTest, RepeatedLinesRunWithTheirCurrentValues) {
    // The same command texts run many times, through calls that add and drop locals, and through
    // a second file whose lines reuse the texts of the first.
    Game({{"main.s",
           "@@top\n\\gvar,int,i,sum,calls\n\\gvar,str,s\n"
           "\\for,i=0,i<50,i++\n\\sub,@@add,,i\n\\cpy,\"abcdef\",i%4+1,2\n\\cal,s=s+ResultStr\n"
           "\\next\n\\go,@@top,\"second.s\"\n"
           "@@add\n\\var,int,t\n\\cal,t=ParamInt(0)*2\n\\cal,sum=sum+t\n\\cal,calls=calls+1\n"
           "\\ret\n"},
          {"second.s", "@@top\n\\cal,sum=sum+1000\n"}});
    TKelScript s;
    ASSERT_NO_FATAL_FAILURE(RunMain(s, 4));
    TKelCalculation& calc = s.Calculation();
    EXPECT_EQ(calc.Evaluate("calls", 0).integer, 50);
    EXPECT_EQ(calc.Evaluate("sum", 0).integer, 2 * (49 * 50 / 2) + 1000);
    std::string want;
    for (int i = 0; i < 50; ++i) want += std::string("abcdef").substr(i % 4, 2);
    EXPECT_EQ(calc.Evaluate("s", 0).text, want);
    EXPECT_EQ(s.CallDepth(), 0);
    EXPECT_EQ(calc.Table(TTableKind::Local).Count(), 0u);
}

TEST_F(KelCacheTest, LocalsComeBackEmptyAndDeeperCallsLeaveLookupsAlone) {
    TKelCalculation calc;
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "x", 0));
    ASSERT_TRUE(calc.AssignInt("x", 0, 5));
    enum Action { Declare, Drop, Eval };
    struct Step {
        Action action;
        int depth;
        const char* text;              // "type name" to declare, or an expression
        int32_t integer = 0;           // Eval: the expected result, or kNone for a failed one
        const char* string = nullptr;  // Eval: the expected text, when it matters
    };
    constexpr int32_t kNone = INT32_MIN;
    const Step steps[] = {
        {Declare, 1, "int y"},
        {Eval, 1, "y=9", 1},
        {Eval, 1, "x+y", 14},
        {Declare, 2, "int y"},  // a deeper call has its own y
        {Eval, 2, "y=7", 1},
        {Eval, 2, "x+y", 12},
        {Eval, 1, "x+y", 14},
        {Drop, 1, nullptr},  // the deeper call returns
        {Eval, 1, "x+y", 14},
        {Eval, 2, "y", kNone},
        {Drop, 0, nullptr},  // the call returns; the next one declares y again
        {Declare, 1, "int y"},
        {Eval, 1, "x+y", 5},
        {Declare, 1, "str s(3)"},
        {Eval, 1, "s(2)=\"kept?\"", 1},
        {Drop, 0, nullptr},
        {Declare, 1, "str s(5)"},  // the same name and type, another size
        {Eval, 1, "s(2)", 0, ""},
        {Eval, 1, "s(4)=\"end\"", 1},
        {Eval, 1, "s(4)", 0, "end"},
        {Drop, 0, nullptr},
        {Declare, 1, "int s"},  // the same name, another type
        {Eval, 1, "s", 0, "0"},
        {Eval, 1, "s(4)", kNone},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& st = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        ClearScriptErrorFlag();
        std::string text = st.text ? st.text : "";
        switch (st.action) {
            case Declare:
                ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, text.substr(0, text.find(' ')),
                                              text.substr(text.find(' ') + 1), st.depth));
                break;
            case Drop:
                calc.DropLocals(st.depth);
                break;
            case Eval: {
                TReturnValue v = calc.Evaluate(text, st.depth);
                if (st.integer == kNone) {
                    EXPECT_TRUE(v.IsNone());
                } else {
                    EXPECT_FALSE(ScriptErrorFlag());
                    EXPECT_EQ(v.integer, st.integer);
                    if (st.string) {
                        EXPECT_EQ(v.text, st.string);
                    }
                }
                break;
            }
        }
    }
}

TEST_F(KelCacheTest, CallParametersNeverCarryOverFromTheCallBefore) {
    Game({{"main.s",
           "@@top\n\\gvar,str,seen\n\\sub,@@show,,1,\"two\",3\n\\sub,@@show,,4\n\\sub,@@show\n"
           "\\wait,100000\n"
           "@@show\n\\cal,seen=seen+ParamCount+\":\"+ParamInt(0)+ParamStr(1)+ParamInt(2)+\"|\"\n"
           "\\ret\n"}});
    TKelScript s;
    ASSERT_NO_FATAL_FAILURE(RunMain(s, 1));
    EXPECT_EQ(s.Calculation().Evaluate("seen", 0).text, "3:1two3|1:40|0:00|");
}

// The same calls made again in a loop read their integer arguments through the integer program
// and take the frame the last return left; what the routines read must be what the ordinary
// evaluation gives, with numbers, texts, words, empty arguments and a call from within a call.
TEST_F(KelCacheTest, CallArgumentsReadTheSameInALoop) {
    Game({{"main.s",
           "@@top\n\\gvar,int,i,n\n\\gvar,str,seen\n\\for,i=0,i<3,i++\n"
           "\\sub,@@show,,i,i+n,\"t\",w\n\\sub,@@show,,i\n\\sub,@@inner,,i*10\n"
           "\\sub,@@show,,,n\n\\cal,n=n+5\n\\next\n\\wait,100000\n"
           "@@show\n\\cal,seen=seen+ParamCount+\":\"+ParamInt(1)+ParamStr(1)+ParamStr(3)+\"|\"\n"
           "\\ret\n"
           "@@inner\n\\sub,@@show,,ParamInt(0),ParamStr(0)+\"x\"\n\\ret\n"}});
    std::string seen[2];
    for (bool fastPath : {false, true}) {
        TKelScript s;
        s.Calculation().SetFastPath(fastPath);
        ASSERT_NO_FATAL_FAILURE(RunMain(s, 1));
        seen[fastPath] = s.Calculation().Evaluate("seen", 0).text;
    }
    EXPECT_EQ(seen[true], seen[false]);
    // The first round: i + n is 0 with the text "00"; i * 10 keeps i's text.
    EXPECT_EQ(seen[true].substr(0, 22), "4:000w|1:0|2:00x|2:00|");
}

// Calls go back and forth between sections of the main file and of a file it includes; each
// section must see its own file, however often the same sections come round.
TEST_F(KelCacheTest, SelfFileFollowsCallsIntoIncludedSections) {
    Game({{"main.s",
           "@@top\n\\gvar,str,seen\n\\sub,@@a\n\\sub,@@b\n\\sub,@@a\n\\sub,@@b\n"
           "\\cal,seen=seen+SelfFileName\n\\wait,100\n@@@inc.s\n"
           "@@b\n\\cal,seen=seen+SelfFileName+\"|\"\n\\ret\n"},
          {"inc.s", "@@a\n\\cal,seen=seen+SelfFileName+\"|\"\n\\ret\n"}});
    TKelScript s;
    ASSERT_NO_FATAL_FAILURE(RunMain(s, 1));
    EXPECT_EQ(s.Calculation().Evaluate("seen", 0).text, "inc.s|main.s|inc.s|main.s|main.s");
}

TEST_F(KelCacheTest, SelfFileFollowsAReplacedVariableTable) {
    Game({{"main.s", "@@top\n@@@other.s\n@@here\n"}, {"other.s", "@@there\n"}});
    TKelScript s;
    auto self = [&] { return s.Calculation().Evaluate("SelfFileName", 0).text; };
    ASSERT_TRUE(s.Execute("\\go,@@there,\"main.s\""));
    EXPECT_EQ(self(), "other.s");
    TMemoryStream saved;
    s.Calculation().SaveTable(TTableKind::Interpreter, saved);
    ASSERT_TRUE(s.Execute("\\jmp,@@here"));
    EXPECT_EQ(self(), "main.s");
    // The table read back says other.s; the next jump within main.s must write main.s again.
    saved.Seek(0);
    s.Calculation().LoadTable(TTableKind::Interpreter, saved);
    EXPECT_EQ(self(), "other.s");
    ASSERT_TRUE(s.Execute("\\jmp,@@top"));
    EXPECT_EQ(self(), "main.s");
    EXPECT_EQ(s.Calculation().Evaluate("SelfFilePath", 0).text, "");
}

}  // namespace
}  // namespace suzuri
