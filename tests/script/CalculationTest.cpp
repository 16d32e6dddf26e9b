/*
 * Checks the script expression evaluator TKelCalculation by evaluating text and comparing the
 * returned TReturnValue (type, integer and text) with the error log. The fixture declares
 * interpreter-table variables with known values, and each test builds on them or resets them. The
 * error log and script error flag are cleared around every test, so Errors() holds only lines from
 * that test. The cases cover precedence, wrapping arithmetic, strings, arrays, assignment, stack
 * depth, depth-scoped locals, name resolution and input that must end in a reported error.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelCalculationLib.h"

namespace suzuri {
namespace {

// An evaluator with a few variables, run in a temporary folder so that the error log stays there.
class CalculationTest : public ::testing::Test {
  protected:
    // Variables must be declared before SetInt and SetStr can store into them. "arr(5)" gives
    // indices 0 to 4, which the loop fills with 0, 10, 20, 30 and 40, so reading arr(5) later is
    // out of range.
    void SetUp() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
        ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "x", 0));
        ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "a", 0));
        ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "b", 0));
        ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "str", "s", 0));
        ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "arr(5)", 0));
        calc.SetInt("x", 0, 10);
        calc.SetInt("a", 0, 1);
        calc.SetInt("b", 0, 2);
        calc.SetStr("s", 0, "ab");
        for (int i = 0; i < 5; ++i) calc.SetInt("arr", i, i * 10);
    }
    void TearDown() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    // The error lines of the run so far, as UTF-8.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        // Each log line is converted from CP932 because the expected messages in these tests are
        // UTF-8 literals.
        for (const std::string& line : ErrorLogLines()) out.push_back(Cp932ToUtf8(line));
        return out;
    }
    // Only the integer part is returned and the type is not checked, so a failed evaluation can't
    // be told apart here; tests that expect failure call Evaluate and check IsNone.
    int32_t Int(const char* expr, int depth = 0) { return calc.Evaluate(expr, depth).integer; }

    // Members are built in declaration order, so the temporary folder exists before chdir enters
    // it and outlives it on destruction.
    test::TempDir dir;
    test::ScopedChdir chdir{dir.Path()};
    TKelCalculation calc;
};

struct Case {
    const char* expr;
    uint8_t type;
    int32_t integer;
    std::optional<std::string> text;  // checked when given
    std::vector<std::string> errors;  // the whole error log of the evaluation
};

TEST_F(CalculationTest, ExpressionTable) {
    // The generic line that follows each failed evaluation in the expected logs.
    const std::string calcError = "[ERROR]:計算中エラーが発生しました";
    // Worked rows: "2*3%4" is 6%4 = 2 (same rank, left to right); "1 << 33" gives 2, as for a
    // shift by 1; "-1 >> 28" is 0xFFFFFFFF shifted without sign, 15; "65536 * 65536" wraps to 0;
    // "$10" is hex 16 but keeps its text; "\"12\" + 1" joins to "121" while the integer part is
    // 13; "arr(x - 7) + arr[1]" is arr(3) + arr(1) = 30 + 10.
    const Case cases[] = {
        {"1+2*3", kValueInteger, 7, {}, {}},
        {"(1+2)*3", kValueInteger, 9, {}, {}},
        {"10-4-3", kValueInteger, 3, {}, {}},
        {"2*3%4", kValueInteger, 2, {}, {}},
        {"-5", kValueInteger, -5, {}, {}},
        {"3*-2", kValueInteger, -6, {}, {}},
        {"a == 1 && b == 2", kValueInteger, 1, {}, {}},
        {"a == 1 && b == 3", kValueInteger, 0, {}, {}},
        {"1 | 2 == 3", kValueInteger, 1, {}, {}},  // bitwise binds tighter than comparison
        {"6 & 3 ^ 1", kValueInteger, 3, {}, {}},   // one rank, left to right
        {"2 && 1", kValueInteger, 0, {}, {}},      // only 1 is true
        {"0 || 1", kValueInteger, 1, {}, {}},
        {"1 << 33", kValueInteger, 2, {}, {}},
        {"-1 >> 28", kValueInteger, 15, {}, {}},  // shifts without sign
        {"7/0", kValueInteger, 0, {}, {}},
        {"7%0", kValueInteger, 0, {}, {}},
        {"-7/2", kValueInteger, -3, {}, {}},
        {"-2147483648 / -1", kValueInteger, INT_MIN, {}, {}},
        {"-2147483648 % -1", kValueInteger, 0, {}, {}},
        {"2147483647 + 1", kValueInteger, INT_MIN, {}, {}},
        {"65536 * 65536", kValueInteger, 0, {}, {}},
        {"$10", kValueInteger, 16, "$10", {}},
        {"$FF000000", kValueInteger, static_cast<int32_t>(0xFF000000u), {}, {}},
        {"99999999999", kValueInteger, 0, "99999999999", {}},
        {"\"ab\" + \"cd\"", kValueString, 0, "abcd", {}},
        {"\"ABC\" == \"abc\"", kValueInteger, 1, {}, {}},
        {"\"abc\" < \"ABD\"", kValueInteger, 1, {}, {}},
        {"\"12\" + 1", kValueString, 13, "121", {}},
        {"s + 1", kValueString, 1, "ab1", {}},
        {"s & \"c\"", kValueString, 0, "abc", {}},
        {"\"say '''hi'''\"", kValueString, 0, "say \"hi\"", {}},
        {"arr(x - 7) + arr[1]", kValueInteger, 40, {}, {}},
        {"arr(4)", kValueInteger, 40, "40", {}},
        {"++x", kValueInteger, 10, {}, {}},  // two unary plus signs
        {"--x", kValueInteger, 10, {}, {}},  // two unary minus signs
        {"", kValueNone, 0, {}, {}},
        {"(3)", kValueNone, 0, {}, {"[ERROR]:未定義の変数：(3)", calcError}},
        {"nothing + 1", kValueNone, 0, {}, {"[ERROR]:未定義の変数：nothing", calcError}},
        {"nothing", kValueNone, 0, {}, {"[ERROR]:未定義の変数：nothing", calcError}},
        {"arr(5)",
         kValueNone,
         0,
         {},
         {"[ERROR]:範囲外の配列を読み込もうとしました:arr", calcError}},
        {"\"a\" && 1", kValueNone, 0, {}, {calcError}},  // logic needs integers
        {"(1+2",
         kValueNone,
         0,
         {},
         {"[ERROR]:カッコが正しく閉じられていません", "[ERROR]:未定義の変数：(1+2", calcError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        // Cleared per case so that each row's error list covers only its own evaluation.
        ClearErrorLog();
        TReturnValue v = calc.Evaluate(c.expr, 0);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.integer, c.integer);
        // A row without text leaves the text part unchecked.
        if (c.text) {
            EXPECT_EQ(v.text, *c.text);
        }
        // The whole list is compared, so an extra, missing or reordered line fails the case.
        EXPECT_EQ(Errors(), c.errors);
    }
}

TEST_F(CalculationTest, AssignmentAndIncrementChangeVariables) {
    // An assignment yields 1 as its result, not the stored value.
    TReturnValue v = calc.Evaluate("x = 5", 0);
    EXPECT_EQ(v.type, kValueInteger);
    EXPECT_EQ(v.integer, 1);
    EXPECT_EQ(Int("x"), 5);
    EXPECT_EQ(Int("x++"), 6);
    EXPECT_EQ(Int("x"), 6);
    // x is 6, the decrement makes it 5, and the expression uses that new value: 5 * 2 = 10.
    EXPECT_EQ(Int("x-- * 2"), 10);
    EXPECT_EQ(Int("x"), 5);
    // The cached folded form still increments at every evaluation.
    for (int i = 0; i < 3; ++i) calc.Evaluate("arr(1)++", 0);
    // arr(1) starts at 10 and takes three increments.
    EXPECT_EQ(Int("arr(1)"), 13);
    // An integer element takes the integer part, a string element the text part.
    calc.Evaluate("x = \"12\"", 0);
    EXPECT_EQ(Int("x"), 12);
    calc.Evaluate("x = \"abc\"", 0);
    EXPECT_EQ(Int("x"), 0);
    calc.Evaluate("s = 1 + 2", 0);
    EXPECT_EQ(calc.Evaluate("s", 0).text, "12");
    // The index a + 1 is 2, and b * 7 is 14.
    calc.Evaluate("arr(a + 1) = b * 7", 0);
    EXPECT_EQ(Int("arr(2)"), 14);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CalculationTest, FailedAssignmentsReportAndChangeNothing) {
    const std::string calcError = "[ERROR]:計算中エラーが発生しました";
    struct Bad {
        const char* expr;
        std::vector<std::string> errors;
    } cases[] = {
        {"nothing = 1", {calcError}},
        {"3 = 1", {calcError}},
        {"x = nothing", {"[ERROR]:未定義の変数：nothing", calcError}},
        {"arr(9) = 1", {"[ERROR]:範囲外の配列に書き込もうとしました:arr", calcError}},
    };
    // Only x and arr are declared again, so s is undefined until it is redeclared further down and
    // "nothing" stays undeclared.
    calc.ResetVariables();
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "x", 0));
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "arr(5)", 0));
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.expr);
        ClearErrorLog();
        EXPECT_TRUE(calc.Evaluate(c.expr, 0).IsNone());
        EXPECT_EQ(Errors(), c.errors);
    }
    ClearErrorLog();
    // A write-locked variable fails with its own message, and the later read shows it still holds
    // 0.
    EXPECT_TRUE(calc.Evaluate("ResultClkInt = 3", 0).IsNone());
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"[ERROR]:変数に書き込みロックがかかっています:ResultClkInt",
                                        calcError}));
    EXPECT_EQ(Int("ResultClkInt"), 0);
    // A text too long to save is refused where it is stored, not when the game is saved.
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "str", "s", 0));
    // 40000 characters are accepted, but doubling to 80000 is refused and s keeps its old length.
    calc.SetStr("s", 0, std::string(40000, 'a'));
    ClearErrorLog();
    EXPECT_TRUE(calc.Evaluate("s = s + s", 0).IsNone());
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"[ERROR]:変数に代入する文字列が長すぎます:s", calcError}));
    EXPECT_EQ(calc.Evaluate("s", 0).text.size(), 40000u);
    // After the reset, ResultInt can be written without a declaration.
    EXPECT_EQ(calc.Evaluate("ResultInt(3) = 7", 0).integer, 1);
    EXPECT_EQ(Int("ResultInt(3)"), 7);
}

TEST_F(CalculationTest, StackHoldsSixtyFourValues) {
    // Right-nested groups keep one value per level on the stack until the end.
    auto nested = [](int n) {
        std::string e;
        for (int i = 1; i < n; ++i) e += "1+(";
        e += "1";
        e += std::string(static_cast<size_t>(n - 1), ')');
        return e;
    };
    // 60 levels fit, while 66 go past the 64 values the stack holds; overflow logs only the
    // generic line.
    EXPECT_EQ(Int(nested(60).c_str()), 60);
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(calc.Evaluate(nested(66), 0).IsNone());
    EXPECT_EQ(Errors(), std::vector<std::string>{"[ERROR]:計算中エラーが発生しました"});
}

TEST_F(CalculationTest, ErrorReportingCanBeSwitchedOff) {
    // With reporting off, a failure changes neither the log nor the flag, including a Read passed
    // false.
    calc.SetErrorReporting(false);
    EXPECT_TRUE(calc.Evaluate("nothing + 1", 0).IsNone());
    EXPECT_TRUE(calc.Read(TTableKind::Interpreter, "nothing", {}, false).IsNone());
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(ScriptErrorFlag());
    calc.SetErrorReporting(true);
    calc.Evaluate("nothing", 0);
    // Once reporting is back on, the undefined name logs its own line and the generic one.
    EXPECT_EQ(Errors().size(), 2u);
    EXPECT_TRUE(ScriptErrorFlag());
}

TEST_F(CalculationTest, LookupFollowsVariablesDeclaredAndDroppedBetweenEvaluations) {
    // y is not yet declared at any depth.
    EXPECT_TRUE(calc.Evaluate("y + 1", 2).IsNone());
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "int", "y", 2));
    calc.Evaluate("y = 40", 2);
    EXPECT_EQ(Int("y + 1", 2), 41);
    // A depth-1 evaluation does not see the depth-2 local y, only tables visible from its own
    // depth.
    EXPECT_TRUE(calc.Evaluate("y + 1", 1).IsNone());  // locals of other depths stay hidden
    // Not visible from depth 0, so the interpreter table may take the name; the local hides it.
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "y", 0));
    calc.SetInt("y", 0, 7);
    EXPECT_EQ(Int("y + 1", 2), 41);
    EXPECT_EQ(Int("y + 1", 1), 8);
    // Locals deeper than depth 1 are dropped, so depth 2 now falls back to the interpreter y, 7 +
    // 1.
    calc.DropLocals(1);
    EXPECT_EQ(Int("y + 1", 2), 8);
}

TEST_F(CalculationTest, ResolveAndAssignByName) {
    // A token is evaluated as a name or number; a string value passes through as it is.
    EXPECT_EQ(calc.Resolve(TReturnValue::Token("arr(2)"), 0).integer, 20);
    EXPECT_EQ(calc.Resolve(TReturnValue::Token("$20"), 0).integer, 32);
    EXPECT_EQ(calc.Resolve(TReturnValue::String("x"), 0).text, "x");  // not a token: unchanged
    // The index expression b evaluates to 2 before the store.
    EXPECT_TRUE(calc.AssignInt("arr(b)", 0, 99));
    EXPECT_EQ(Int("arr(2)"), 99);
    // Assignment returns false for an undeclared name and for a literal.
    EXPECT_FALSE(calc.AssignInt("nothing", 0, 1));
    EXPECT_FALSE(calc.AssignInt("\"lit\"", 0, 1));
}

TEST_F(CalculationTest, PathologicalInputsEndWithAnError) {
    // Bracket nesting far beyond any script, and "++" whose re-evaluation doubles at every level.
    std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')') + "+1";
    std::string doubling = "x";
    for (int i = 0; i < 40; ++i) doubling = "arr(" + doubling + "++ - x)";
    const std::string inputs[] = {deep, doubling + "++", std::string(20000, '-') + "1",
                                  test::Cat({"\"", std::string(3000, '+')}),
                                  test::Cat({"x", std::string(3000, '+')})};
    for (const std::string& in : inputs) {
        ClearErrorLog();
        // Whatever the result, a failure never goes unreported.
        if (calc.Evaluate(in, 0).IsNone()) {
            EXPECT_FALSE(Errors().empty()) << in.substr(0, 40);
        }
    }
    // The deep bracket nesting in particular must fail, and a plain evaluation must still work
    // after it.
    EXPECT_TRUE(calc.Evaluate(deep, 0).IsNone());
    EXPECT_EQ(Int("1+1"), 2);  // the evaluator is usable afterwards
}

}  // namespace
}  // namespace suzuri
