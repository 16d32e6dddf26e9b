// The evaluator's integer program, compiled handles and call parameters, each checked against the
// ordinary evaluation: two evaluators with the same variables, one with the integer program
// switched off, must give the same values, texts, messages and variable tables.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelCalculationLib.h"

namespace suzuri {
namespace {

std::vector<std::string> TakeErrors() {
    std::vector<std::string> out;
    for (const std::string& line : ErrorLogLines()) out.push_back(Cp932ToUtf8(line));
    ClearErrorLog();
    ClearScriptErrorFlag();
    return out;
}

std::vector<uint8_t> Saved(TKelCalculation& calc, TTableKind kind) {
    TMemoryStream s;
    calc.SaveTable(kind, s);
    return s.Bytes();
}

class CalcFastPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TakeErrors();
        slow.SetFastPath(false);
        Both([](TKelCalculation& c) {
            c.ResetVariables();
            for (const char* decl :
                 {"x", "i", "a", "b", "j", "k", "m", "big", "arr(5)", "grid(3,4)"})
                ASSERT_TRUE(c.DeclareTyped(TTableKind::Interpreter, "int", decl, 0));
            ASSERT_TRUE(c.DeclareTyped(TTableKind::Interpreter, "str", "s", 0));
            c.SetInt("x", 0, 10);
            c.SetInt("i", 0, 7);
            c.SetInt("a", 0, 1);
            c.SetInt("b", 0, 2);
            c.SetInt("j", 0, 1);
            c.SetInt("k", 0, 2);
            c.SetInt("m", 0, INT_MIN);
            c.SetInt("big", 0, 65536);
            c.SetStr("s", 0, "ab");
            for (int k = 0; k < 5; ++k) c.SetInt("arr", k, k * 10);
            for (int k = 0; k < 12; ++k) c.SetInt("grid", k, 100 + k);
        });
    }
    void TearDown() override { TakeErrors(); }

    template <class F>
    void Both(F f) {
        f(fast);
        f(slow);
    }

    // Evaluates on both evaluators and compares everything a caller or a script could see.
    void Same(const std::string& expr, int depth, bool number) {
        SCOPED_TRACE(expr + (number ? " (number)" : " (value)") + " at depth " +
                     std::to_string(depth));
        TReturnValue f, s;
        if (number) {
            TKelCalculation::TNumber n = fast.EvaluateNumber(expr, depth);
            f = {n.type, n.integer, {}};
        } else {
            f = fast.Evaluate(expr, depth);
        }
        std::vector<std::string> fastErrors = TakeErrors();
        if (number) {
            TKelCalculation::TNumber n = slow.EvaluateNumber(expr, depth);
            s = {n.type, n.integer, {}};
        } else {
            s = slow.Evaluate(expr, depth);
        }
        std::vector<std::string> slowErrors = TakeErrors();
        EXPECT_EQ(f.type, s.type);
        EXPECT_EQ(f.integer, s.integer);
        EXPECT_EQ(f.text, s.text);
        EXPECT_EQ(fastErrors, slowErrors);
        EXPECT_EQ(Saved(fast, TTableKind::Interpreter), Saved(slow, TTableKind::Interpreter));
        EXPECT_EQ(Saved(fast, TTableKind::Local), Saved(slow, TTableKind::Local));
    }

    // Several rounds of both kinds of evaluation (the first one of a text always runs the
    // ordinary way); returns how many of the later ones took the integer program.
    uint64_t Rounds(const std::string& expr, int depth = 0) {
        for (int round = 0; round < 3; ++round) {
            Same(expr, depth, round % 2 == 1);
        }
        uint64_t before = fast.FastPathRuns();
        Same(expr, depth, true);
        Same(expr, depth, false);
        return fast.FastPathRuns() - before;
    }

    test::TempDir dir;
    test::ScopedChdir chdir{dir.Path()};
    TKelCalculation fast;
    TKelCalculation slow;
};

TEST_F(CalcFastPathTest, IntegerProgramAgreesWithTheOrdinaryEvaluation) {
    // fastRuns: how many of one EvaluateNumber and one Evaluate take the integer program (the
    // second only when the result's text is one or two decimal numbers).
    struct Case {
        const char* expr;
        uint64_t fastRuns;
    } cases[] = {
        {"x = x + i * 3", 2},
        {"i < 1000000000", 2},  // the text is i's
        {"i++", 2},
        {"x-- * 2", 2},
        {"x++ + i++", 2},
        {"a + b", 2},  // text "12"
        {"a & b", 2},
        {"a + b + a", 1},      // three numbers in the text: only the number
        {"a + b * 3 - a", 2},  // "-" keeps the left text: "16"
        {"2147483647 + a", 2},
        {"big * big", 2},
        {"m - 1", 2},
        {"x / 0", 2},
        {"x % 0", 2},
        {"m / -1", 2},  // a unary minus multiplies by -1
        {"m / (0 - 1)", 2},
        {"m % (0 - 1)", 2},
        {"-7 / 2 + x % -3", 2},
        {"-5", 2},  // "-1*5": the text is "-1"
        {"1 << 33", 2},
        {"m >> 28", 2},
        {"a == 1 && b == 2", 2},
        {"a == 1 && b == 3", 2},
        {"2 && 1", 2},
        {"a || x", 2},
        {"a != b", 2},
        {"a <= b", 2},
        {"a >= b", 2},
        {"a > b", 2},
        {"x = 5", 2},        // the value 1 with the text "1"
        {"a + (a = 3)", 2},  // a is read when "+" takes it, after the assignment
        {"(b = a + 1) + b", 2},
        {"arr(2) = arr(1) + 3", 2},
        {"arr(1)++", 2},
        {"arr[4] + arr(0)", 2},
        {"grid(1,2) + grid(2,3)", 2},  // indices matched from the right
        {"grid(9,0,0,1,2)", 2},        // the last four indices count
        {"ParamInt(0)", 0},            // undeclared
        {"$10 + 1", 1},                // text "$10"
        {"007", 1},                    // text "007"
        {"5", 2},
        {"arr(a)", 2},  // a plain variable as index is read before the program runs
        {"arr(b) = arr(a) + arr(b)", 2},
        {"grid(j, k) + grid(k, j)", 2},
        {"grid(a, b)", 0},  // a and b are 3 and 4 by now: outside the array
        {"arr(x)", 0},      // outside the array
        {"arr(a) = arr(a) + 1 + (b = 4)", 2},
        {"arr(b) = arr(b) + 1 + (b = 4)", 0},  // b is written: the index read ahead would be wrong
        {"arr(b) + (b = 1) + arr(b)", 0},
        {"arr(j) + (j = 1 - j) + arr(j)", 0},  // j read after it changed, in every round
        {"arr(b++)", 0},
        {"arr(a - 1)", 0},  // an index that is neither a literal nor a plain variable
        {"arr(s)", 0},      // a text as index
        {"arr(1, 1, 1, 1, a)", 0},
        {"arr(ResultClkInt) + 1", 2},
        {"arr(5)", 0},     // outside the array
        {"arr(1, 2)", 0},  // element 7 of 5
        {"s", 0},          // texts and objects named alone are read straight from the table
        {" S ", 0},
        {"ResultStr", 0},
        {"o", 0},
        {"hidden", 0},  // not readable
        {"nothing", 0},
        {"s + 1", 0},
        {"x = s", 0},
        {"s = 1", 0},
        {"nothing + 1", 0},
        {"nothing = 1", 0},
        {"ResultClkInt = 3", 0},  // read only
        {"ResultClkInt + 1", 2},  // readable
        {"ResultInt(3) = 7", 2},
        {"3 = 1", 0},
        {"(1+2", 0},
        {"1 +", 0},
        {"\"12\" + 1", 0},
        {"(3)", 0},
        {"", 0},
    };
    Both([](TKelCalculation& c) {
        ASSERT_TRUE(c.DeclareTyped(TTableKind::Interpreter, "obj", "o", 0));
        c.Assign("o", 0, TReturnValue::Object("0_obj"));
        ASSERT_TRUE(
            c.Declare(TTableKind::Interpreter, "hidden", "", true, kAccessWrite, kValueString, 0));
    });
    for (const Case& c : cases) {
        EXPECT_EQ(Rounds(c.expr), c.fastRuns) << c.expr;
    }
}

TEST_F(CalcFastPathTest, RandomExpressionsAgreeWithTheOrdinaryEvaluation) {
    // Expressions mixing everything the integer program takes with what it must leave alone,
    // over variables kept small so that indices land inside and outside their arrays.
    Both([](TKelCalculation& c) {
        c.Declare(TTableKind::Interpreter, "ro", "", true, kAccessRead, kValueInteger, 0);
        c.SetStr("s", 0, "4");
    });
    std::mt19937 rng(20261212);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    static const char* const kOps[] = {"+",  "-",  "*",  "/",  "%", "<<", ">>", "&",  "^", "|",
                                       "==", "!=", "<=", ">=", "<", ">",  "&&", "||", "="};
    static const char* const kLeaves[] = {
        "x",      "i",         "a",      "b",          "arr(1)",       "arr(a)",
        "arr(b)", "grid(a,b)", "s",      "nothing",    "ResultClkInt", "0",
        "1",      "-1",        "7",      "2147483647", "$10",          "\"3\"",
        "arr(9)", "ro",        "arr(x)", "arr(i)"};
    constexpr int kLeafCount = static_cast<int>(std::size(kLeaves));
    std::function<std::string(int)> expr = [&](int depth) {
        auto operand = [&] {
            int k = pick(depth > 2 ? kLeafCount : kLeafCount + 4);
            if (k >= kLeafCount) return "(" + expr(depth + 1) + ")";
            std::string t = kLeaves[k];
            if (pick(8) == 0 && t[0] >= 'a') t += pick(2) ? "++" : "--";
            return t;
        };
        std::string e = operand();
        for (int n = pick(3); n > 0; --n) e += std::string(" ") + kOps[pick(19)] + " " + operand();
        return e;
    };
    uint64_t before = fast.FastPathRuns();
    for (int t = 0; t < 600; ++t) {
        std::string e = expr(0);
        for (int round = 0; round < 4; ++round) Same(e, pick(2), round % 2 == 1);
        if (pick(50) == 0) {
            int v[4] = {pick(6), pick(6), pick(3), pick(4)};
            Both([&](TKelCalculation& c) {
                c.SetInt("x", 0, v[0]);
                c.SetInt("i", 0, v[1]);
                c.SetInt("a", 0, v[2]);
                c.SetInt("b", 0, v[3]);
            });
        }
        if (pick(200) == 0) {
            bool declare = pick(2) == 1, integer = pick(2) == 1;
            Both([&](TKelCalculation& c) {
                if (declare) {
                    c.DeclareTyped(TTableKind::Local, integer ? "int" : "str", "a", 1);
                } else {
                    c.DropLocals(0);
                }
            });
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(fast.FastPathRuns() - before, 300u);  // the comparison did cover the program
}

TEST_F(CalcFastPathTest, VariablesChangingBetweenEvaluationsAreLookedUpAgain) {
    const std::string expr = "y = y + 1";
    auto step = [&](auto change) {
        Both(change);
        TakeErrors();
        for (int depth : {0, 1, 2}) {
            Same(expr, depth, true);
            Same(expr, depth, false);
            Same("y * 2 + 1", depth, true);
        }
    };
    step([](TKelCalculation&) {});  // undeclared
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Interpreter, "int", "y", 0); });
    uint64_t before = fast.FastPathRuns();
    Same(expr, 0, true);
    EXPECT_GT(fast.FastPathRuns(), before);
    // A local of the same name hides the interpreter's at its own depth only.
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Local, "int", "y", 1); });
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Local, "str", "y", 2); });
    step([](TKelCalculation& c) { c.Delete("y", 0, true); });
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Interpreter, "str", "y", 0); });
    step([](TKelCalculation& c) { c.DropLocals(0); });
    step([](TKelCalculation& c) { c.Delete("y", 0, true); });
    step([](TKelCalculation& c) {
        c.Declare(TTableKind::Interpreter, "y", "", true, kAccessWrite, kValueInteger, 0);
    });
    step([](TKelCalculation& c) { c.Delete("y", 0, true); });
    step([](TKelCalculation& c) {
        c.Declare(TTableKind::Interpreter, "y", "", true, kAccessRead, kValueInteger, 0);
    });
    step([](TKelCalculation& c) { c.Delete("y", 0, true); });
    // Through the shared table, then with the shared table of another evaluator.
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Shared, "int", "y", 0); });
    TValue other;
    ASSERT_NE(other.Add("y", kValueInteger, {}, 0, kAccessAll, "", true), nullptr);
    step([&](TKelCalculation& c) { c.UseSharedTable(&other); });
    step([](TKelCalculation& c) { c.UseSharedTable(nullptr); });
    // A loaded table replaces every variable.
    TMemoryStream saved;
    fast.SaveTable(TTableKind::Interpreter, saved);
    step([&](TKelCalculation& c) {
        TMemoryStream copy(saved.Bytes());
        c.LoadTable(TTableKind::Interpreter, copy);
    });
    step([](TKelCalculation& c) { c.ResetVariables(); });
}

// Short programs kept in handles run inline once ready: every shape, through every change of the
// tables, at several depths, and after a return whose parameters stay behind at a depth.
TEST_F(CalcFastPathTest, ShortProgramsInHandlesFollowEveryChange) {
    std::vector<TKelCalculation::TCompiledRef> refs;
    for (const char* text : {"y", "y = 5", "y + a", "y - b", "y == 5", "y != 5", "y < 6", "y > 6",
                             "y <= 6", "y >= 6", "y = y + 1", "y++", "y * 2", "7", "$10"})
        refs.emplace_back(text);
    auto same = [&](int depth) {
        for (TKelCalculation::TCompiledRef& ref : refs) {
            SCOPED_TRACE(ref.Text() + " at depth " + std::to_string(depth));
            TKelCalculation::TNumber f = fast.EvaluateNumber(ref, depth);
            std::vector<std::string> fastErrors = TakeErrors();
            TKelCalculation::TNumber s = slow.EvaluateNumber(ref.Text(), depth);
            EXPECT_EQ(f.type, s.type);
            EXPECT_EQ(f.integer, s.integer);
            EXPECT_EQ(fastErrors, TakeErrors());
            EXPECT_EQ(Saved(fast, TTableKind::Interpreter), Saved(slow, TTableKind::Interpreter));
            EXPECT_EQ(Saved(fast, TTableKind::Local), Saved(slow, TTableKind::Local));
            EXPECT_EQ(Saved(fast, TTableKind::Shared), Saved(slow, TTableKind::Shared));
        }
    };
    auto step = [&](auto change) {
        Both(change);
        TakeErrors();
        for (int round = 0; round < 2; ++round)
            for (int depth : {0, 1, 2}) same(depth);
    };
    step([](TKelCalculation&) {});  // undeclared
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Interpreter, "int", "y", 0); });
    const uint64_t before = fast.FastPathRuns();
    same(0);
    EXPECT_EQ(fast.FastPathRuns() - before, refs.size());
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Local, "int", "y", 1); });
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Local, "str", "y", 2); });
    step([](TKelCalculation& c) { c.Delete("y", 0, true); });
    step([](TKelCalculation& c) {
        c.Declare(TTableKind::Interpreter, "y", "", true, kAccessRead, kValueInteger, 0);
    });
    step([](TKelCalculation& c) { c.Delete("y", 0, true); });
    step([](TKelCalculation& c) { c.DeclareTyped(TTableKind::Shared, "int", "y", 0); });
    // Each with a table of its own, as the two must not see each other's writes.
    TValue otherFast, otherSlow;
    for (TValue* other : {&otherFast, &otherSlow})
        ASSERT_NE(other->Add("y", kValueInteger, {}, 0, kAccessAll, "", true), nullptr);
    step([&](TKelCalculation& c) { c.UseSharedTable(&c == &fast ? &otherFast : &otherSlow); });
    step([](TKelCalculation& c) { c.UseSharedTable(nullptr); });
    step([](TKelCalculation& c) { c.SetFastPath(false); });
    step([&](TKelCalculation& c) { c.SetFastPath(&c == &fast); });
    // A parameter read inline, then its routine returns: the frame stays in the table, unseen.
    step([](TKelCalculation& c) { c.DropLocals(0); });
    TKelCalculation::TCompiledRef param("ParamInt(0) + 1");
    for (int round = 0; round < 3; ++round) {
        Both([](TKelCalculation& c) {
            TKelCalculation::TCallArguments args(c);
            args.Add("a", nullptr, 0);
            args.Bind(1);
        });
        EXPECT_EQ(fast.EvaluateNumber(param, 1).integer, 2);
        Both([](TKelCalculation& c) { c.DropLocals(0); });
        TakeErrors();
        TKelCalculation::TNumber f = fast.EvaluateNumber(param, 1);
        std::vector<std::string> fastErrors = TakeErrors();
        TKelCalculation::TNumber s = slow.EvaluateNumber(param.Text(), 1);
        EXPECT_EQ(f.type, s.type);
        EXPECT_EQ(f.integer, s.integer);
        EXPECT_EQ(fastErrors, TakeErrors());
        same(1);
    }
}

// ParamStr of an argument that ran as an integer program, call after call into the frame the last
// one left: texts longer, shorter and as long as the one before, signs, the extremes, and the
// two-number texts of "+".
TEST_F(CalcFastPathTest, NumberArgumentsGiveTheirDecimalTexts) {
    const int32_t values[] = {0,     5,          -5,    9,       10,      99,         100,
                              12345, 54321,      -9999, INT_MAX, INT_MIN, -1,         999999999,
                              7,     1000000000, -100,  42,      42,      -2000000000};
    const int32_t others[] = {3, -40, 0, 123456, INT_MIN};
    TKelCalculation::TCompiledRef one("j"), two("j + k");
    uint64_t runs = 0;
    for (size_t n = 0; n < std::size(values); ++n) {
        const int32_t v = values[n], k = others[n % std::size(others)];
        SCOPED_TRACE(v);
        fast.SetInt("j", 0, v);
        fast.SetInt("k", 0, k);
        TKelCalculation::TCallArguments args(fast);
        const uint64_t before = fast.FastPathRuns();
        args.Add("j", &one, 0);
        args.Add("j + k", &two, 0);
        runs += fast.FastPathRuns() - before;
        ASSERT_TRUE(args.Bind(1));
        EXPECT_EQ(fast.Evaluate("ParamStr(0)", 1).text, std::to_string(v));
        EXPECT_EQ(fast.Evaluate("ParamInt(0)", 1).integer, v);
        EXPECT_EQ(fast.Evaluate("ParamStr(1)", 1).text, std::to_string(v) + std::to_string(k));
        EXPECT_EQ(fast.Evaluate("ParamInt(1)", 1).integer,
                  static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(k)));
        fast.DropLocals(0);
    }
    // Every call but the first (which builds the programs) ran both as integer programs.
    EXPECT_EQ(runs, 2 * (std::size(values) - 1));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(CalcFastPathTest, StepBudgetStillStopsRunawayEvaluationsBetweenIntegerPrograms) {
    // "++" whose re-evaluation doubles at every level: the budget must still stop it right after
    // runs of the integer program.
    std::string doubling = "x";
    for (int k = 0; k < 40; ++k) doubling = "arr(" + doubling + "++ - x)";
    doubling += "++";
    for (int round = 0; round < 3; ++round) {
        Same("x = x + 1", 0, true);
        Same(doubling, 0, true);
    }
    ClearErrorLog();
    EXPECT_TRUE(fast.Evaluate(doubling, 0).IsNone());
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"[ERROR]:計算中エラーが発生しました"});
}

TEST_F(CalcFastPathTest, CompiledRefsGiveTheTextsResultsAcrossCacheFlushes) {
    TKelCalculation::TCompiledRef step("x = x + 1");
    TKelCalculation::TCompiledRef value("x + a");
    TKelCalculation::TCompiledRef text("s + x");
    TKelCalculation::TCompiledRef empty("");
    for (int round = 0; round < 3; ++round) {
        fast.EvaluateNumber(step, 0);
        slow.EvaluateNumber(step.Text(), 0);
        TReturnValue v = fast.Evaluate(value, 0);
        EXPECT_EQ(v.integer, slow.Evaluate(value.Text(), 0).integer);
        EXPECT_EQ(v.text, slow.Evaluate(value.Text(), 0).text);
        EXPECT_EQ(fast.Evaluate(text, 0).text, slow.Evaluate("s + x", 0).text);
        EXPECT_TRUE(fast.Evaluate(empty, 0).IsNone());
    }
    EXPECT_EQ(fast.Evaluate("x", 0).text, "13");
    // Thousands of other texts empty the cache; the handles must not point into it any more.
    for (int k = 0; k < 5000; ++k) fast.EvaluateNumber("x + " + std::to_string(k), 0);
    EXPECT_EQ(fast.EvaluateNumber(step, 0).integer, 1);
    EXPECT_EQ(fast.Evaluate(value, 0).text, "141");
    EXPECT_EQ(fast.Evaluate(text, 0).text, "ab14");
    // A handle filled by one evaluator works with another one's variables.
    EXPECT_EQ(slow.Evaluate(value, 0).text, "131");
    EXPECT_EQ(fast.Evaluate(value, 0).text, "141");
    // Texts longer than the cache takes are evaluated each time.
    std::string longText = "x";
    for (int k = 0; k < 300; ++k) longText += " + 0";
    TKelCalculation::TCompiledRef longRef(longText);
    EXPECT_EQ(fast.EvaluateNumber(longRef, 0).integer, 14);
    longRef.Reset("x * 2");
    EXPECT_EQ(fast.EvaluateNumber(longRef, 0).integer, 28);
    EXPECT_TRUE(TakeErrors().empty());
}

// What a call did before BindCallParameters: declare the three names, then write them, by name
// when the declaration was refused.
void DeclareAndWrite(TKelCalculation& calc, int depth, const std::vector<TReturnValue>& params) {
    const int32_t sixteen[1] = {16};
    TValueData* countVar = calc.DeclareLocal("ParamCount", kValueInteger, {}, kAccessRead, depth);
    TValueData* intVar = calc.DeclareLocal("ParamInt", kValueInteger, sixteen, kAccessRead, depth);
    TValueData* strVar = calc.DeclareLocal("ParamStr", kValueString, sixteen, kAccessRead, depth);
    TValue& locals = calc.Table(TTableKind::Local);
    auto write = [&](TValueData* var, std::string_view name, std::span<const int32_t> idx,
                     const TReturnValue& value) {
        if (var) {
            locals.WriteElement(var, name, idx, value, true);
        } else {
            calc.Write(TTableKind::Local, name, idx, value, true, depth);
        }
    };
    int32_t count = static_cast<int32_t>(params.size());
    write(countVar, "ParamCount", {}, TReturnValue::Integer(count));
    for (int32_t i = 0; i < count; ++i) {
        if (params[i].IsNone()) continue;
        int32_t idx[1] = {i};
        write(intVar, "ParamInt", idx, TReturnValue::Integer(params[i].integer));
        write(strVar, "ParamStr", idx, TReturnValue::String(params[i].text));
    }
}

TEST_F(CalcFastPathTest, CallParametersMatchDeclaringAndWritingThem) {
    TReturnValue seven = TReturnValue::String("7");
    TReturnValue word = TReturnValue::String("word");
    word.integer = 42;  // an expression's integer part need not be its text read as a number
    TReturnValue none;
    TReturnValue huge = TReturnValue::String(std::string(70000, 'a'));
    struct Call {
        const char* what;
        int depth;
        std::vector<TReturnValue> params;
        std::function<void(TKelCalculation&)> before;
    };
    auto nothing = [](TKelCalculation&) {};
    std::vector<Call> calls = {
        {"no parameters", 1, {}, nothing},
        {"three", 1, {seven, word, seven}, nothing},
        {"fewer than last time", 1, {word}, nothing},
        {"a gap", 1, {seven, none, word}, nothing},
        {"deeper", 3, {word, seven}, nothing},
        {"a text too long to save", 1, {seven, huge, word}, nothing},
        {"ParamInt visible as a global",
         1,
         {seven, word},
         [](TKelCalculation& c) { c.DeclareTyped(TTableKind::Interpreter, "int", "ParamInt", 0); }},
        {"ParamStr a local integer of the routine already",
         2,
         {seven, word},
         [](TKelCalculation& c) {
             c.Delete("ParamInt", 0, true);
             c.DeclareTyped(TTableKind::Local, "int", "paramstr(3)", 2);
         }},
        {"ParamCount shared",
         1,
         {word},
         [](TKelCalculation& c) { c.DeclareTyped(TTableKind::Shared, "int", "PARAMCOUNT", 0); }},
        {"outside the depths", -1, {word}, nothing},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        Both(call.before);
        TakeErrors();
        fast.BindCallParameters(call.depth, call.params);
        std::vector<std::string> fastErrors = TakeErrors();
        DeclareAndWrite(slow, call.depth, call.params);
        EXPECT_EQ(fastErrors, TakeErrors());
        EXPECT_EQ(Saved(fast, TTableKind::Local), Saved(slow, TTableKind::Local));
        for (const char* e : {"ParamCount", "ParamInt(0)", "ParamStr(1)", "ParamInt(2)",
                              "ParamStr(2) + ParamInt(1)"}) {
            Same(e, call.depth, false);
        }
        // A routine's own locals go with it, and the next call starts afresh.
        Both(
            [&](TKelCalculation& c) { c.DeclareTyped(TTableKind::Local, "int", "t", call.depth); });
        Both([&](TKelCalculation& c) { c.DropLocals(call.depth - 1); });
        EXPECT_EQ(Saved(fast, TTableKind::Local), Saved(slow, TTableKind::Local));
    }
    EXPECT_FALSE(fast.BindCallParameters(1, std::vector<TReturnValue>{seven}));  // shared
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"[ERROR]:変数が宣言されていません:ParamCount"});
    fast.DropLocals(0);
    ASSERT_TRUE(fast.Delete("ParamCount", 0, true));
    EXPECT_TRUE(fast.BindCallParameters(1, std::vector<TReturnValue>{seven}));
    EXPECT_EQ(fast.Evaluate("ParamInt(0) + ParamCount", 1).text, "71");
    EXPECT_FALSE(fast.DeclareTyped(TTableKind::Local, "int", "ParamInt", 1));
    fast.DropLocals(0);
    EXPECT_EQ(fast.Lookup("ParamInt", 1), TTableKind::None);
    EXPECT_TRUE(fast.DeclareTyped(TTableKind::Local, "int", "ParamInt", 1));
}

// A routine whose only locals are its parameters leaves them to the next call at its depth.
// Against declaring them afresh every time: the same tables, values and messages after every
// step, including lookups made before a return and used after the next call.
TEST_F(CalcFastPathTest, ParametersKeptBetweenCallsReadAsNewOnes) {
    auto text = [](const char* t) { return TReturnValue::String(t); };
    // c: call, r: return to depth, d: declare local "t", l: save and load locals. In capitals
    // nothing is compared after the step: a look at the tables or at a deeper depth would settle
    // what a return left for the next call.
    struct Step {
        char op;
        int depth;
        std::vector<TReturnValue> params;
    };
    struct Sequence {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Sequence> sequences = {
        {"fewer parameters on the next call",
         {{'c', 1, {text("7"), text("w"), text("9")}},
          {'r', 0, {}},
          {'c', 1, {text("3")}},
          {'r', 0, {}},
          {'c', 1, {}}}},
        {"nested calls returning one and two levels",
         {{'c', 1, {text("1")}},
          {'c', 2, {text("2"), text("x")}},
          {'r', 1, {}},
          {'c', 2, {text("5")}},
          {'r', 0, {}},
          {'c', 1, {text("6")}},
          {'c', 2, {}}}},
        {"a routine with a local of its own is not kept",
         {{'c', 1, {text("4")}}, {'d', 1, {}}, {'r', 0, {}}, {'c', 1, {text("8")}}, {'d', 1, {}}}},
        {"a local declared at the depth between calls",
         {{'c', 1, {text("4")}}, {'r', 0, {}}, {'d', 1, {}}, {'c', 1, {text("8")}}}},
        {"the local table loaded between calls",
         {{'c', 1, {text("4")}},
          {'c', 2, {text("5")}},
          {'r', 1, {}},
          {'l', 0, {}},
          {'c', 2, {text("6")}},
          {'r', 0, {}},
          {'c', 1, {text("7")}}}},
        {"calls straight after returns",
         {{'c', 1, {text("7"), text("w"), text("9")}},
          {'R', 0, {}},
          {'c', 1, {text("3")}},
          {'C', 2, {text("8")}},
          {'R', 1, {}},
          {'R', 0, {}},
          {'c', 1, {}},
          {'C', 2, {text("1")}},
          {'R', 1, {}},
          {'c', 2, {text("2"), text("z")}}}},
        {"a shallower local declared between a return and the next call",
         {{'c', 2, {text("7")}},
          {'R', 1, {}},
          {'D', 1, {}},
          {'c', 2, {text("3")}},
          {'R', 1, {}},
          {'c', 2, {}}}},
        {"a return to a shallower depth after a return",
         {{'c', 1, {text("7")}},
          {'C', 2, {text("6")}},
          {'R', 1, {}},
          {'R', 0, {}},
          {'c', 2, {text("3")}}}},
    };
    const char* reads[] = {"ParamCount",  "ParamInt(0)",         "ParamStr(1)",
                           "ParamInt(2)", "x = x + ParamInt(0)", "t"};
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.what);
        SetUp();
        int depth = 0;
        for (const Step& step : seq.steps) {
            switch (std::tolower(static_cast<unsigned char>(step.op))) {
                case 'c':
                    fast.BindCallParameters(step.depth, step.params);
                    DeclareAndWrite(slow, step.depth, step.params);
                    break;
                case 'r':
                    fast.DropLocals(step.depth);
                    // The reference drops them at once: a look at the whole table settles a return.
                    slow.DropLocals(step.depth);
                    slow.Table(TTableKind::Local);
                    break;
                case 'd':
                    Both([&](TKelCalculation& c) {
                        c.DeclareTyped(TTableKind::Local, "int", "t", step.depth);
                    });
                    break;
                case 'l':
                    Both([&](TKelCalculation& c) {
                        TMemoryStream m;
                        c.SaveTable(TTableKind::Local, m);
                        m.Seek(0);
                        c.LoadTable(TTableKind::Local, m);
                    });
                    break;
            }
            depth = step.depth;
            if (std::isupper(static_cast<unsigned char>(step.op))) {
                // Only what the routine at this depth would evaluate.
                TReturnValue f = fast.Evaluate("x + 1", depth), w = slow.Evaluate("x + 1", depth);
                EXPECT_EQ(f.text, w.text);
                continue;
            }
            // Both at the step's depth and one below, where a returned routine's names are gone.
            for (int at : {depth + 1, depth}) {
                for (const char* e : reads) {
                    Same(e, at, false);
                    Same(e, at, true);
                }
            }
            EXPECT_EQ(Saved(fast, TTableKind::Local), Saved(slow, TTableKind::Local));
        }
    }
}

// A call's arguments through TCallArguments, against evaluating each the ordinary way and
// declaring and writing the parameters: the same tables, reads and messages, call after call.
// The cases run in turn at the same depth, so each call takes the frame the one before left
// (with more, fewer or other kinds of arguments); only declaring a variable between calls makes
// a call declare its frame again.
TEST_F(CalcFastPathTest, CallArgumentsBindAsTheirEvaluatedTexts) {
    std::vector<std::string> seventeen;
    for (int k = 1; k <= 17; ++k) seventeen.push_back(std::to_string(k));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool declareBefore = false;
    };
    const std::vector<Case> cases = {
        {"an integer variable", {"i"}},
        {"texts of two numbers", {"i + 1", "a & b", "x * 2"}},
        {"texts", {"\"abc\"", "s"}},
        {"no expression, a gap", {"word", "", "12ab"}},
        {"empty ones at the end", {"m", "", ""}},
        {"seventeen", seventeen},
        {"an increment, then its variable", {"i++", "i"}},
        {"elements by variables", {"arr(j)", "grid(1, k)", "arr(9)"}},
        {"a variable declared before the call", {"x"}, true},
        {"a text too long", {"\"" + std::string(70000, 'a') + "\"", "7"}},
        {"none", {}},
    };
    const char* reads[] = {
        "ParamCount",  "ParamInt(0)",  "ParamStr(0)",  "ParamInt(1)", "ParamStr(1)",
        "ParamStr(2)", "ParamInt(15)", "ParamStr(15)", "ParamInt(2)", "ParamStr(15) + ParamInt(0)"};
    struct Seen {
        std::vector<uint8_t> locals, interp;
        std::vector<std::string> values;
        std::vector<std::string> errors;
        bool declaredNothing = false;  // no table changed through the call and its return
    };
    constexpr int kRounds = 3;
    // All of one evaluator's calls, then all of the other's: any table change in between would
    // make the next call declare its frame again.
    auto run = [&](TKelCalculation& c, bool viaArguments) {
        std::vector<Seen> seen;
        std::vector<std::vector<TKelCalculation::TCompiledRef>> refs;
        for (const Case& k : cases) {
            refs.emplace_back();
            for (const std::string& a : k.args) refs.back().emplace_back(a);
        }
        for (int round = 0; round < kRounds; ++round) {
            for (size_t n = 0; n < cases.size(); ++n) {
                const Case& k = cases[n];
                if (k.declareBefore) {
                    c.DeclareTyped(TTableKind::Interpreter, "int", "late" + std::to_string(round),
                                   0);
                }
                Seen out;
                const uint64_t before = TableStamp();
                if (viaArguments) {
                    TKelCalculation::TCallArguments args(c);
                    for (size_t a = 0; a < k.args.size(); ++a)
                        args.Add(k.args[a], k.args[a].empty() ? nullptr : &refs[n][a], 0);
                    size_t count = 0;  // up to the last argument that is not empty
                    for (size_t a = 0; a < k.args.size() && a < 16; ++a)
                        if (!k.args[a].empty()) count = a + 1;
                    EXPECT_EQ(args.Count(), count);
                    args.Bind(1);
                } else {
                    std::vector<TReturnValue> values;
                    c.SetErrorReporting(false);
                    for (size_t a = 0; a < k.args.size() && a < 16; ++a) {
                        TReturnValue v;
                        if (!k.args[a].empty()) {
                            v = c.Evaluate(k.args[a], 0);
                            if (v.IsNone()) v = {kValueNone, TextToInt(k.args[a]), k.args[a]};
                            v.type = kValueString;
                        }
                        values.push_back(v);
                    }
                    while (!values.empty() && values.back().IsNone()) values.pop_back();
                    c.SetErrorReporting(true);
                    DeclareAndWrite(c, 1, values);
                }
                for (const char* r : reads) {
                    TReturnValue v = c.Evaluate(r, 1);
                    out.values.push_back(std::to_string(v.type) + ":" + std::to_string(v.integer) +
                                         ":" + v.text);
                }
                out.errors = TakeErrors();
                out.locals = Saved(c, TTableKind::Local);
                out.interp = Saved(c, TTableKind::Interpreter);
                c.DropLocals(0);
                out.declaredNothing = TableStamp() == before;
                if (!viaArguments) c.Table(TTableKind::Local);  // dropped at once
                seen.push_back(std::move(out));
            }
        }
        return seen;
    };
    uint64_t fastBefore = fast.FastPathRuns();
    std::vector<Seen> expected = run(slow, false);
    std::vector<Seen> got = run(fast, true);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t n = 0; n < got.size(); ++n) {
        const Case& k = cases[n % cases.size()];
        SCOPED_TRACE(std::string(k.what) + ", round " + std::to_string(n / cases.size()));
        EXPECT_EQ(got[n].values, expected[n].values);
        EXPECT_EQ(got[n].errors, expected[n].errors);
        EXPECT_EQ(got[n].locals, expected[n].locals);
        EXPECT_EQ(got[n].interp, expected[n].interp);
        // Every call after the first takes the frame the one before left.
        EXPECT_EQ(got[n].declaredNothing, n > 0);
    }
    EXPECT_EQ(expected.back().values[0], "0:0:0");  // "none": ParamCount 0
    // i + 1 is 8, with the text "7" "1" (read back as a text, its integer part is 71).
    EXPECT_EQ(got[1].values[1], "0:8:8");
    EXPECT_EQ(got[1].values[2], "1:71:71");
    // The later rounds read their integer arguments through the integer program.
    EXPECT_GT(fast.FastPathRuns() - fastBefore, static_cast<uint64_t>(kRounds));
}

// An argument's evaluation may call back into the interpreter, whose calls prepare their own
// arguments meanwhile: each keeps its own, and the outer call takes the frame the inner one left.
TEST_F(CalcFastPathTest, CallArgumentsPreparedDuringAnotherCallKeepTheirOwn) {
    TKelCalculation::TCallArguments outer(fast);
    outer.Add("i", nullptr, 0);
    {
        TKelCalculation::TCallArguments inner(fast);
        for (const char* arg : {"\"in\"", "5", "b"}) inner.Add(arg, nullptr, 0);
        EXPECT_TRUE(inner.Bind(1));
        EXPECT_EQ(fast.Evaluate("ParamStr(0) + ParamCount + ParamStr(2)", 1).text, "in32");
        fast.DropLocals(0);
    }
    outer.Add("a", nullptr, 0);
    EXPECT_EQ(outer.Count(), 2u);
    EXPECT_TRUE(outer.Bind(1));
    EXPECT_EQ(fast.Evaluate("ParamStr(0) + ParamStr(1) + ParamCount + ParamStr(2)", 1).text, "712");
    EXPECT_EQ(fast.Evaluate("ParamInt(2)", 1).integer, 0);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(CalcFastPathTest, LocalsComeBackAfterTheIndexLetGoOfTheirNames) {
    // Past a few thousand names the index forgets the names nobody uses; a local taken again
    // from the dropped ones must be indexed afresh.
    TKelCalculation& c = fast;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(c.DeclareTyped(TTableKind::Local, "int", "p", 1));
        c.AssignInt("p", 1, round + 1);
        for (int k = 0; k < 4200; ++k) {
            ASSERT_TRUE(
                c.DeclareTyped(TTableKind::Local, "int", test::Cat({"v", std::to_string(k)}), 2));
        }
        c.DropLocals(0);
        EXPECT_EQ(c.Lookup("p", 1), TTableKind::None);
        EXPECT_EQ(c.Lookup("v17", 2), TTableKind::None);
        ASSERT_TRUE(c.DeclareTyped(TTableKind::Local, "int", "p", 1));
        EXPECT_EQ(c.Evaluate("p", 1).integer, 0);
        ASSERT_TRUE(c.DeclareTyped(TTableKind::Local, "int", "v17", 2));
        EXPECT_EQ(c.Lookup("v17", 2), TTableKind::Local);
        c.DropLocals(0);
    }
    EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
}  // namespace suzuri
