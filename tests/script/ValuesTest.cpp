/*
 * Exercises the script variable tables behind TKelCalculation: the name hash, the bounded value
 * stack, array dimensions and element numbering, declaration, lookup and access rules with their
 * logged messages, the predefined variables, object arrays whose elements are created and released
 * through callbacks, emptying text arrays, deletion, local lifetimes, the exact save layout, round
 * trips, and refusal of damaged saves. Each fixture test runs inside a temporary working
 * directory. The error log and script error flag are cleared before and after each test, so
 * message expectations see only that test's output. The calculator is wired to a FakeObjects
 * recorder, which lets tests compare the exact sequence of object calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelCalculationLib.h"

namespace suzuri {
namespace {

// Stands in for the object manager: records every call and saves a small state per object.
struct FakeObjects {
    // Each callback appends one formatted entry here in call order; tests compare whole vectors,
    // so the wording of each entry is part of what they check.
    std::vector<std::string> calls;
    // Keyed by object name with the kind as value; create and load add entries and release removes
    // them, so its size counts the objects that currently exist.
    std::map<std::string, std::string> kinds;  // live objects
    // When set, create still records the call but reports failure and registers nothing, which
    // lets a test provoke the creation error message.
    bool failCreate = false;

    // The lambdas capture this, so the FakeObjects must outlive any calculator holding these
    // callbacks; the fixture keeps that by declaring objects before calc.
    TObjectArrayCallbacks Callbacks() {
        TObjectArrayCallbacks cb;
        cb.create = [this](const std::string& kind, const std::string& name) {
            calls.push_back("create " + kind + " " + name);
            if (failCreate) return false;
            kinds[name] = kind;
            return true;
        };
        cb.release = [this](const std::string& name) {
            calls.push_back("release " + name);
            // Reports success only when the name was live, so releasing the same name twice yields
            // false the second time.
            return kinds.erase(name) == 1;
        };
        cb.save = [this](const std::string& name, TMemoryStream& s) {
            calls.push_back("save " + name);
            // Writes exactly one string per object; load below reads exactly one, which keeps the
            // stream aligned when several objects are saved in a row.
            s.WriteString16("state of " + name);
        };
        cb.load = [this](const std::string& kind, const std::string& name, TMemoryStream& s) {
            std::string state = s.ReadString16();
            calls.push_back("load " + kind + " " + name + " " + state);
            // Loading registers the object as live, just as create does, so a loaded table's
            // objects can be released later.
            kinds[name] = kind;
        };
        return cb;
    }
};

// Fixture giving each test a fresh calculator, a fresh recorder and an empty error log.
class ValuesTest : public ::testing::Test {
  protected:
    // Clearing here keeps messages left by an earlier test from appearing in this test's Errors().
    void SetUp() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    void TearDown() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    // The log holds CP932 text; converting each line to UTF-8 lets expectations be written as
    // UTF-8 literals.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const std::string& line : ErrorLogLines()) out.push_back(Cp932ToUtf8(line));
        return out;
    }

    test::TempDir dir;
    // Built from dir, so it must be declared after it; being destroyed first, it leaves the
    // directory before the directory is removed.
    test::ScopedChdir chdir{dir.Path()};
    FakeObjects objects;
    // Declared after objects so that it is destroyed first and never calls into a destroyed
    // recorder.
    TKelCalculation calc{objects.Callbacks()};
};

// Byte i (counting from 1) is weighted by i, so "abc" gives 97 + 196 + 297 = 590. Upper case ASCII
// folds before weighting, but the second byte of a two-byte pair such as 0x41 is weighted as 0x41.
TEST_F(ValuesTest, NameHashIsTheWeightedByteSumOfTheLowerCasedName) {
    EXPECT_EQ(VariableNameHash(""), 0u);
    EXPECT_EQ(VariableNameHash("abc"), 97u * 1 + 98u * 2 + 99u * 3);
    EXPECT_EQ(VariableNameHash("ABC"), VariableNameHash("abc"));
    // Weights run modulo 256: the 256th byte weighs 0 and the 257th weighs 1.
    std::string name(255, '\0');
    // The 255 zero bytes add nothing, so only the final byte counts; its weight of 256 wraps to 0,
    // giving 0.
    EXPECT_EQ(VariableNameHash(name + "z"), 0u);
    EXPECT_EQ(VariableNameHash(name + "\1z"), 'z' * 1u);
    // A Shift-JIS pair is hashed as two bytes; the trail byte is never case folded.
    EXPECT_EQ(VariableNameHash("\x82\x41"), 0x82u + 0x41u * 2);
}

// The stack keeps at most 64 entries; later pushes are dropped instead of overwriting older ones.
TEST_F(ValuesTest, ValueStackDropsOverflowAndYieldsNoneWhenEmpty) {
    TValueStack stack;
    for (int i = 0; i < 70; ++i) stack.Push(TReturnValue::Integer(i));
    EXPECT_EQ(stack.Count(), 64);
    // Pushes of 64 through 69 were dropped, so the top is 63, the last value that fitted.
    EXPECT_EQ(stack.Pop().integer, 63);
    stack.Clear();
    // Popping an empty stack yields a none value with zero integer and empty text; it does not
    // fail.
    TReturnValue v = stack.Pop();
    EXPECT_EQ(v.type, kValueNone);
    EXPECT_EQ(v.integer, 0);
    EXPECT_EQ(v.text, "");
}

// Dimensions are stored in reverse declaration order, so the last index varies fastest.
TEST_F(ValuesTest, IndicesMatchDimensionsFromTheRight) {
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "m(3, 4)", 0));
    const TValueData& m = calc.Table(TTableKind::Interpreter).At(0);
    EXPECT_EQ(m.array->count, 12);
    // m(3, 4) gives dims {4, 3, 1, 1} and count 12; unused dimensions are 1.
    EXPECT_EQ((m.array->dims), (std::array<int32_t, 4>{4, 3, 1, 1}));
    // The flat number sums each index times the product of the stored dimensions to its right: {1,
    // 2} gives 1*4 + 2 = 6, and {0, 0, 2, 1} gives 2*4 + 1 = 9. An index may exceed its own
    // dimension, as {0, 5} and {1, 5} show. The result is -1 only when the total falls outside
    // 0..count-1, e.g. {2, 4} gives 12.
    struct {
        std::vector<int32_t> idx;
        int64_t element;
    } cases[] = {
        {{1, 2}, 6},   {{0, 5}, 5},       {{2, 1}, 9},        {{1, 5}, 9},
        {{9}, 9},      {{0, 0, 2, 1}, 9}, {{2, 3}, 11},       {{2, 4}, -1},
        {{0, -1}, -1}, {{3, 0}, -1},      {{1, 1, 0, 0}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ElementNumber(*m.array, c.idx), c.element);
    // The same numbering for writing and reading, through expressions.
    calc.Evaluate("m(1,2) = 66", 0);
    // m(0,6) is 0*4 + 6 = 6, the same element as m(1,2), so the value written there reads back.
    EXPECT_EQ(calc.Evaluate("m(0,6)", 0).integer, 66);
    // Square brackets address the flat element number directly.
    EXPECT_EQ(calc.Evaluate("m[6]", 0).integer, 66);
    // Below 1 counts as 1; only four dimensions are used.
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "int", "z(0, -3)", 0));
    // z(0, -3) makes both dimensions 1, giving a single element.
    EXPECT_EQ(calc.Table(TTableKind::Interpreter).At(1).array->count, 1);
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Interpreter, "str", "f(2,2,2,2,5)", 0));
    // The fifth size, 5, is ignored: 2*2*2*2 = 16.
    EXPECT_EQ(calc.Table(TTableKind::Interpreter).At(2).array->count, 16);
    // Clamped or ignored sizes are accepted without logging a message.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ValuesTest, DeclarationRulesAndMessages) {
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Shared, "int", "flag", 0));
    // Visible names cannot be declared again, whatever the case and the table.
    EXPECT_FALSE(calc.DeclareTyped(TTableKind::Local, "int", "FLAG", 3));
    // The check covers every visible table, not only the one being declared into.
    EXPECT_FALSE(calc.DeclareTyped(TTableKind::Interpreter, "str", "flag", 0));
    // A declaration whose name is blank is refused, even with valid dimensions.
    EXPECT_FALSE(calc.DeclareTyped(TTableKind::Interpreter, "int", " (3)", 0));
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "str", "t", 1));
    // The same local name is accepted at a different depth, because the depth-1 variable is not
    // visible from depth 2.
    EXPECT_TRUE(calc.DeclareTyped(TTableKind::Local, "str", "t", 2));  // other depth
    // Lookup ignores case, and a shared variable is found from any depth.
    EXPECT_EQ(calc.Lookup("Flag", 5), TTableKind::Shared);
    EXPECT_EQ(calc.Lookup("t", 1), TTableKind::Local);
    // A local is visible only at its own depth, not from deeper calls.
    EXPECT_EQ(calc.Lookup("t", 3), TTableKind::None);
    // A declaration too large to hold is refused with a message.
    EXPECT_FALSE(calc.DeclareTyped(TTableKind::Interpreter, "int", "big(100000, 100000)", 0));
    // 100000 * 100000 is 10^10, more than a 32-bit count can hold; the message names the variable
    // after the colon.
    EXPECT_EQ(Errors(), std::vector<std::string>{"[ERROR]:配列の要素数が大きすぎます:big"});
    // The refused declaration leaves nothing in any table.
    EXPECT_EQ(calc.Lookup("big", 0), TTableKind::None);

    // Clearing the log here keeps the following check to the messages from the next steps.
    ClearErrorLog();
    ASSERT_TRUE(
        calc.Declare(TTableKind::Interpreter, "wo", "", true, kAccessWrite, kValueInteger, 0));
    int32_t zero[1] = {0};
    // Without the final flag, reading a variable lacking read access yields none and logs the lock
    // message; with the flag, the access check is skipped.
    EXPECT_TRUE(calc.Read(TTableKind::Interpreter, "wo", zero, false).IsNone());
    EXPECT_EQ(calc.Read(TTableKind::Interpreter, "wo", zero, true).type, kValueInteger);
    // Read, Write and Clear each log the undeclared message once, which is why it appears three
    // times below.
    EXPECT_TRUE(calc.Read(TTableKind::Interpreter, "none", zero, false).IsNone());
    EXPECT_FALSE(calc.Write(TTableKind::Shared, "none", zero, TReturnValue::Integer(1), false));
    EXPECT_FALSE(calc.Clear(TTableKind::Local, "none", false));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"[ERROR]:変数に読み込みロックがかかっています:wo",
                                                  "[ERROR]:変数が宣言されていません:none",
                                                  "[ERROR]:変数が宣言されていません:none",
                                                  "[ERROR]:変数が宣言されていません:none"}));
}

// A read fills both the integer and the text of the returned value, whatever the variable's type.
TEST_F(ValuesTest, ReadingMakesBothPartsAgree) {
    calc.DeclareTyped(TTableKind::Interpreter, "int", "i", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "str", "s(2)", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "obj", "o", 0);
    calc.SetInt("i", 0, -42);
    calc.SetStr("s", 0, "123");
    // Text that is not a whole number reads as integer 0, so "12a" gives 0 while "123" gives 123.
    calc.SetStr("s", 1, "12a");
    calc.SetObj("o", 0, "0_sys,0");
    struct {
        const char* expr;
        uint8_t type;
        int32_t integer;
        const char* text;
    } cases[] = {
        {"i", kValueInteger, -42, "-42"},
        {"s(0)", kValueString, 123, "123"},
        {"s(1)", kValueString, 0, "12a"},
        {"o", kValueObject, 0, "0_sys,0"},
    };
    for (const auto& c : cases) {
        // Streaming the expression into each check names the failing case in the output.
        TReturnValue v = calc.Evaluate(c.expr, 0);
        EXPECT_EQ(v.type, c.type) << c.expr;
        EXPECT_EQ(v.integer, c.integer) << c.expr;
        EXPECT_EQ(v.text, c.text) << c.expr;
    }
}

TEST_F(ValuesTest, PredefinedVariablesInOrderWithTheirValues) {
    // Rebuilds the interpreter table in the fixed order checked below.
    calc.ResetVariables();
    const TValue& t = calc.Table(TTableKind::Interpreter);
    std::vector<std::string> names;
    for (size_t i = 0; i < t.Count(); ++i) names.push_back(t.At(i).array->name);
    const std::vector<std::string> expected = {"sys",
                                               "dat",
                                               "sdat",
                                               "eff",
                                               "csr",
                                               "scsr",
                                               "log",
                                               "cam",
                                               "rep",
                                               "path",
                                               "show",
                                               "tcp",
                                               "dlg",
                                               "flog",
                                               "math",
                                               "cfg",
                                               "misc",
                                               "inp",
                                               "skey",
                                               "clip",
                                               "dlgs",
                                               "ext",
                                               "llog",
                                               "snd",
                                               "dsnd",
                                               "ResultInt",
                                               "ResultStr",
                                               "ResultObj",
                                               "ResultStopInt",
                                               "ResultClkInt",
                                               "ResultBtn",
                                               "ResultBtnInt",
                                               "ResultBtnStr",
                                               "NULL",
                                               "NIL",
                                               "_SelectSaveFilename",
                                               "_BackUpSaveFilename",
                                               "_QuickSaveFilename",
                                               "SelfFilePath",
                                               "SelfFileName",
                                               "_lkScreen",
                                               "_lkSave",
                                               "_lkLoad",
                                               "_lkConfig",
                                               "_lkLog",
                                               "_lkView",
                                               "_lkAuto",
                                               "_lkSkip",
                                               "_lkJump",
                                               "_lkMenu",
                                               "_lkReset",
                                               "_lkMinimize",
                                               "_stBGM",
                                               "_stVOICE",
                                               "_stSE"};
    EXPECT_EQ(names, expected);
    // Object variables hold names of the form depth_name,index.
    EXPECT_EQ(calc.Evaluate("sys", 0).text, "0_sys,0");
    EXPECT_EQ(calc.Evaluate("llog", 0).text, "0_llog,0");
    // snd therefore has at least 16 elements and dsnd at least 15.
    EXPECT_EQ(calc.Evaluate("snd(15)", 0).text, "0_snd,15");
    EXPECT_EQ(calc.Evaluate("dsnd(14)", 0).text, "0_dsnd,14");
    // 22 single objects from sys to ext, plus one for llog, 16 for snd and 15 for dsnd: 54 created
    // during the reset.
    EXPECT_EQ(objects.kinds.size(), 22u + 1 + 16 + 15);
    // The created kind need not match the variable name; llog makes an object of kind slog.
    EXPECT_EQ(objects.kinds["0_llog,0"], "slog");
    EXPECT_EQ(calc.Evaluate("_QuickSaveFilename", 0).text, "QuickSaveData.svd");
    EXPECT_EQ(calc.Evaluate("_lkMinimize", 0).integer, 2048);
    // The two lock flags occupy distinct bits whose sum is 257.
    EXPECT_EQ(calc.Evaluate("_lkScreen | _lkJump", 0).integer, 257);
    EXPECT_EQ(calc.Evaluate("_stSE", 0).integer, 2);
    // Result arrays start empty, and index 3 lies within ResultBtnStr.
    EXPECT_EQ(calc.Evaluate("ResultBtnStr(3)", 0).text, "");
    EXPECT_TRUE(Errors().empty());

    // Commands write read-only results; scripts cannot.
    EXPECT_TRUE(calc.SetInt("ResultClkInt", 0, 5));
    // SetInt is the command path and ignores the read-only access that scripts see.
    EXPECT_EQ(calc.Evaluate("ResultClkInt", 0).integer, 5);
    // AssignInt is the script path; it refuses read-only results and object variables, logging one
    // message each.
    EXPECT_FALSE(calc.AssignInt("ResultClkInt", 0, 6));
    EXPECT_FALSE(calc.AssignInt("sys", 0, 6));
    EXPECT_EQ(Errors().size(), 2u);

    // Index 15 is within ResultInt, so ClearResults must reach elements past the first.
    calc.SetInt("ResultInt", 15, 9);
    calc.SetStr("ResultStr", 0, "x");
    calc.SetObj("ResultObj", 2, "0_sys,0");
    // Zeroes integer results and empties string and object results.
    calc.ClearResults();
    EXPECT_EQ(calc.Evaluate("ResultInt(15)", 0).integer, 0);
    EXPECT_EQ(calc.Evaluate("ResultStr(0)", 0).text, "");
    EXPECT_EQ(calc.Evaluate("ResultObj(2)", 0).text, "");

    // A reset keeps the shared table and rebuilds the rest.
    calc.DeclareTyped(TTableKind::Shared, "int", "kept", 0);
    // A local at depth 1, which the reset is expected to discard.
    calc.DeclareTyped(TTableKind::Local, "int", "gone", 1);
    calc.ResetVariables();
    // The shared table survives a reset; locals and written results do not.
    EXPECT_EQ(calc.Lookup("kept", 0), TTableKind::Shared);
    EXPECT_EQ(calc.Lookup("gone", 1), TTableKind::None);
    EXPECT_EQ(calc.Evaluate("ResultClkInt", 0).integer, 0);
}

TEST_F(ValuesTest, OwningObjectArraysCreateAndReleaseTheirObjects) {
    // An owning array of kind lay creates one object per element, in index order, named from the
    // depth, the variable and the index.
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "lay", "bg(3)", 2));
    EXPECT_EQ(objects.calls, (std::vector<std::string>{"create lay 2_bg,0", "create lay 2_bg,1",
                                                       "create lay 2_bg,2"}));
    EXPECT_EQ(calc.Evaluate("bg(1)", 2).text, "2_bg,1");
    // Elements of an owning array cannot be assigned from scripts.
    EXPECT_FALSE(calc.AssignInt("bg(1)", 2, 0));  // owning arrays are not writable
    // A reference array only holds names.
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "obj", "ref", 2));
    // Assign copies the object name into a reference array, which creates nothing; the call count
    // stays at three.
    EXPECT_TRUE(calc.Assign("ref", 2, calc.Evaluate("bg(2)", 2)));
    EXPECT_EQ(calc.Evaluate("ref", 2).text, "2_bg,2");
    EXPECT_EQ(objects.calls.size(), 3u);

    objects.calls.clear();
    // Deleting an owning array releases its objects from the highest index down.
    EXPECT_TRUE(calc.Delete("bg", 2, false));
    EXPECT_EQ(objects.calls,
              (std::vector<std::string>{"release 2_bg,2", "release 2_bg,1", "release 2_bg,0"}));
    EXPECT_TRUE(objects.kinds.empty());

    // Dropping locals with their routine releases their objects as well.
    calc.DeclareTyped(TTableKind::Local, "lay", "w", 3);
    objects.calls.clear();
    // Drops locals deeper than the given depth: w at depth 3 is released, while ref at depth 2
    // stays.
    calc.DropLocals(2);
    EXPECT_EQ(objects.calls, std::vector<std::string>{"release 3_w,0"});
    EXPECT_EQ(calc.Lookup("ref", 2), TTableKind::Local);

    // A failed creation is reported with the object's name.
    ClearErrorLog();
    objects.failCreate = true;
    // Even though creation fails, the message names the object that could not be made.
    calc.DeclareTyped(TTableKind::Interpreter, "lay", "bad", 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"[ERROR]:Objectの生成に失敗しました：0_bad,0"});
}

// Emptying a text array only visits the elements written since it was last emptied; every way of
// writing one must count.
TEST_F(ValuesTest, EmptyingTextArraysReachesEveryWrittenElement) {
    // Reads each element through the array's own Read, so it also covers objects, whose name is
    // the text.
    auto allEmpty = [](TValueArrayCustom& a) {
        for (int32_t i = 0; i < a.count; ++i) {
            if (!a.Read(i).text.empty()) return false;
        }
        return true;
    };
    // fill gets the array after Resize(8), so indices 0 to 7 are valid in every case.
    struct Case {
        const char* what;
        uint8_t type;
        std::function<void(TValueArrayCustom&)> fill;
    } cases[] = {
        {"write", kValueString,
         [](TValueArrayCustom& a) { a.Write(5, TReturnValue::String("x")); }},
        {"set", kValueString,
         [](TValueArrayCustom& a) { static_cast<TValueArrayString&>(a).Set(7, "y"); }},
        {"write, empty, write lower", kValueString,
         [](TValueArrayCustom& a) {
             // After emptying, later writes below the earlier index 7 must still be tracked.
             a.Write(7, TReturnValue::String("x"));
             a.ClearElements();
             a.Write(2, TReturnValue::String("y"));
             a.Write(6, TReturnValue::String("z"));
         }},
        {"shrink and grow", kValueString,
         [](TValueArrayCustom& a) {
             // Shrinking below the written index and growing back must leave the new write at
             // index 3 reachable.
             a.Write(7, TReturnValue::String("x"));
             a.Resize(4);
             a.Resize(8);
             a.Write(3, TReturnValue::String("y"));
         }},
        {"load", kValueString,
         [](TValueArrayCustom& a) {
             TMemoryStream m;
             // Eight strings, one per element, so a load fills every element.
             for (int i = 0; i < 8; ++i) m.WriteString16(test::Cat({"t", std::to_string(i)}));
             // Rewinds so Load reads from the first string.
             m.Seek(0);
             a.Load(m);
         }},
        {"reference objects written", kValueObject,
         [](TValueArrayCustom& a) { a.Write(6, TReturnValue::Object("0_o,1")); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TValueArrayCustom> a =
            MakeValueArray(c.type, "r", c.type == kValueObject ? "obj" : "", true, 0, nullptr);
        ASSERT_TRUE(a) << c.what;
        a->Resize(8);
        c.fill(*a);
        // Confirms the fill left text behind; without that, the check after emptying would prove
        // nothing.
        EXPECT_FALSE(allEmpty(*a)) << c.what;
        a->ClearElements();
        EXPECT_TRUE(allEmpty(*a)) << c.what;
    }
}

TEST_F(ValuesTest, DeleteHonoursTheDeletableBit) {
    // Read and write access, integer type, depth 0, no kind.
    calc.Declare(TTableKind::Interpreter, "fixed", "", true, kAccessRead | kAccessWrite,
                 kValueInteger, 0);
    calc.DeclareTyped(TTableKind::Local, "int", "loose", 1);
    // Without the final flag this variable cannot be deleted; with it, deletion succeeds.
    EXPECT_FALSE(calc.Delete("fixed", 0, false));
    EXPECT_EQ(calc.Lookup("fixed", 0), TTableKind::Interpreter);
    EXPECT_TRUE(calc.Delete("fixed", 0, true));
    EXPECT_EQ(calc.Lookup("fixed", 0), TTableKind::None);
    EXPECT_FALSE(calc.Delete("loose", 0, false));  // not visible from depth 0
    // Deletion ignores case, like lookup.
    EXPECT_TRUE(calc.Delete("LOOSE", 1, false));
    // Nothing is left to delete the second time, so this fails.
    EXPECT_FALSE(calc.Delete("loose", 1, false));
}

TEST_F(ValuesTest, LocalsEndWithTheirRoutine) {
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "int", "t", 1));
    // The value 5 checks that a later declaration does not inherit it.
    calc.AssignInt("t", 1, 5);
    calc.DropLocals(0);  // the routine at depth 1 returned
    EXPECT_EQ(calc.Lookup("t", 1), TTableKind::None);
    ASSERT_TRUE(calc.DeclareTyped(TTableKind::Local, "int", "t", 1));  // a new call
    // A new declaration after its routine ended starts at 0, not at the old 5.
    EXPECT_EQ(calc.Evaluate("t", 1).integer, 0);
}

TEST_F(ValuesTest, SaveLayoutIsExact) {
    // The size inside the name gives a two-element array named Ab with read access only.
    calc.Declare(TTableKind::Interpreter, "Ab(2)", "", true, kAccessRead, kValueInteger, 0);
    calc.SetInt("Ab", 1, -2);
    calc.DeclareTyped(TTableKind::Interpreter, "str", "s", 0);
    calc.SetStr("s", 0, "hi");
    TMemoryStream out;
    // The whole table is written field by field; the bytes below pin that order, which loading
    // depends on.
    calc.SaveTable(TTableKind::Interpreter, out);
    // clang-format off
    const std::vector<uint8_t> expected = {
        2, 0, 0, 0,                                    // variables
        0, 0, 1, 0, 0x25, 0x01, 0, 0,                  // depth, access, hash 97 + 98 * 2
        0, 1, 0, 0, 0, 0,                              // integer, reference 1, owner depth 0
        2, 0, 'A', 'b', 0, 0,                          // name, no kind
        2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // dimensions
        2, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,  // count, elements
        0, 0, 0xFF, 0, 's', 0, 0, 0,                   // depth, access 255, hash 's'
        1, 1, 0, 0, 0, 0,                              // string
        1, 0, 's', 0, 0,
        1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
        1, 0, 0, 0, 2, 0, 'h', 'i'};
    // clang-format on
    EXPECT_EQ(out.Bytes(), expected);
}

TEST_F(ValuesTest, TablesRoundTripThroughSaveAndLoad) {
    calc.DeclareTyped(TTableKind::Interpreter, "int", "n(2,3)", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "str", "Text", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "obj", "r", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "lay", "bg(2)", 0);
    calc.Evaluate("n(1,2) = 77", 0);
    // Concatenating with a two-byte character checks that such bytes survive saving and loading
    // unchanged.
    calc.Evaluate("Text = \"a\" + \"\x82\xa0\"", 0);
    calc.Evaluate("r = bg(1)", 0);
    calc.DeclareTyped(TTableKind::Local, "int", "loc", 4);
    calc.AssignInt("loc", 4, 9);
    TMemoryStream interp, local;
    // Clearing here leaves only the calls made while saving.
    objects.calls.clear();
    calc.SaveTable(TTableKind::Interpreter, interp);
    calc.SaveTable(TTableKind::Local, local);
    // Saving calls save once per owned object in index order; the reference r and the integer
    // local call nothing.
    EXPECT_EQ(objects.calls, (std::vector<std::string>{"save 0_bg,0", "save 0_bg,1"}));

    // A separate recorder keeps the load calls apart from the save calls.
    FakeObjects otherObjects;
    TKelCalculation other(otherObjects.Callbacks());
    // Declared before loading to show that a load replaces the whole table rather than merging
    // into it.
    other.DeclareTyped(TTableKind::Interpreter, "int", "replaced", 0);
    interp.Seek(0);
    local.Seek(0);
    other.LoadTable(TTableKind::Interpreter, interp);
    other.LoadTable(TTableKind::Local, local);
    // The load consumed exactly what the save wrote, with nothing left over.
    EXPECT_EQ(interp.Remaining(), 0u);
    // Each owned object is loaded with its kind, its name and the state string that save wrote.
    EXPECT_EQ(otherObjects.calls, (std::vector<std::string>{"load lay 0_bg,0 state of 0_bg,0",
                                                            "load lay 0_bg,1 state of 0_bg,1"}));
    EXPECT_EQ(other.Lookup("replaced", 0), TTableKind::None);
    EXPECT_EQ(other.Evaluate("n(1,2)", 0).integer, 77);
    // n(2,3) stores dims {3, 2}, so n(1,2) is 1*3 + 2 = 5, the same element as n(5).
    EXPECT_EQ(other.Evaluate("n(5)", 0).integer, 77);
    // Lookup ignores case, so text finds Text.
    EXPECT_EQ(other.Evaluate("text", 0).text, "a\x82\xa0");
    EXPECT_EQ(other.Evaluate("r", 0).text, "0_bg,1");
    EXPECT_EQ(other.Evaluate("loc", 4).integer, 9);
    EXPECT_FALSE(other.AssignInt("bg", 0, 1));  // access flags came back too
    TMemoryStream again;
    other.SaveTable(TTableKind::Interpreter, again);
    // Saving the loaded table again gives the same bytes, so nothing was lost or reordered.
    EXPECT_EQ(again.Bytes(), interp.Bytes());
}

TEST_F(ValuesTest, DamagedTablesAreRefusedAndChangeNothing) {
    calc.DeclareTyped(TTableKind::Interpreter, "int", "v(3)", 0);
    calc.DeclareTyped(TTableKind::Interpreter, "str", "w", 0);
    TMemoryStream good;
    calc.SaveTable(TTableKind::Interpreter, good);
    // A reference into good, which stays alive for the rest of the test.
    const std::vector<uint8_t>& bytes = good.Bytes();
    // Offsets in the first variable: type at 12, first dimension at 23, count at 39.
    auto patched = [&](size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> b = bytes;
        std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // An empty stream, a huge variable count with no data behind it, and the good save one byte
    // short come before the patched cases.
    std::vector<std::vector<uint8_t>> damaged = {
        {},
        {0xFF, 0xFF, 0xFF, 0x7F},
        std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
        patched(12, {3}),                       // no array
        patched(12, {9}),                       // unknown element type
        patched(23, {0, 0, 0, 0}),              // dimension 0
        patched(23, {0xFF, 0xFF, 0xFF, 0x7F}),  // enormous dimension
        patched(39, {4}),                       // count that is not the product
    };
    // Built without the fake recorder; the loaded tables here hold only integers and text.
    TKelCalculation target;
    target.DeclareTyped(TTableKind::Interpreter, "int", "keep", 0);
    target.AssignInt("keep", 0, 5);
    for (size_t i = 0; i < damaged.size(); ++i) {
        TMemoryStream s(damaged[i]);
        // Every damaged input must throw EError.
        EXPECT_THROW(target.LoadTable(TTableKind::Interpreter, s), EError) << i;
        // keep still reading 5 shows that a refused load left the existing table in place.
        EXPECT_EQ(target.Evaluate("keep", 0).integer, 5) << i;
    }
    // Truncated at every length, the load never reads out of bounds.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Every prefix shorter than the whole save, including the empty one, must be refused.
        TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        EXPECT_THROW(target.LoadTable(TTableKind::Interpreter, s), EError) << n;
    }
    // None of the truncated loads replaced the table either.
    EXPECT_EQ(target.Evaluate("keep", 0).integer, 5);
}

}  // namespace
}  // namespace suzuri
