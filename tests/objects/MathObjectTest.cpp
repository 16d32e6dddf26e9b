// The math object driven by real script text: arithmetic, the trigonometric tables, the random
// table, and dispatch through the scope to objects of the interpreter.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "objects/MathObject.h"
#include "script/KelScript.h"
#include "script/PackedGameTest.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

class KelMathTest : public test::PackedGameTest {
  protected:
    // Packs the script as main.s and runs it from @@top for one frame.
    std::unique_ptr<TKelScript> Run(const std::string& script, int frames = 1) {
        ClearErrorLog();
        ClearScriptErrorFlag();
        Game({{"main.s", script}});
        auto s = std::make_unique<TKelScript>();
        s->SetLockMask(0);
        EXPECT_TRUE(s->Execute("\\go,@@top,\"main.s\""));
        for (int i = 0; i < frames; ++i) s->Step(16, true);
        return s;
    }
    // Runs body under "\scp,math" and gives ResultInt afterwards.
    int32_t Result(const std::string& body) {
        auto s = Run("@@top\n\\gvar,int,x\n\\cal,x=10\n\\scp,math\n" + body + "\n\\wait,100000\n");
        EXPECT_FALSE(ScriptErrorFlag())
            << body << ": " << (ErrorLogLines().empty() ? "" : ErrorLogLines()[0]);
        return s->Calculation().Evaluate("ResultInt", 0).integer;
    }
    static std::string Utf8Log() {
        std::string all;
        for (const std::string& line : ErrorLogLines()) all += Cp932ToUtf8(line) + "\n";
        return all;
    }
};

TEST_F(KelMathTest, CommandsTable) {
    const struct {
        const char* body;
        int32_t expected;
    } cases[] = {
        {"\\abs,-5", 5},
        {"\\ABS,x-17", 7},                 // upper case and expressions
        {"\\abs,-2147483648", INT32_MIN},  // wraps like every script integer
        {"\\sqr,-12", 144},
        {"\\sqrt,15", 4},  // 3.87 rounds up
        {"\\sqrt,10", 3},
        {"\\sqrt,-4", 0},
        {"\\pow,2,10", 1024},
        {"\\pow,2,-1", 1},           // 0.5 rounds away from zero
        {"\\pow,10,10", INT32_MAX},  // saturates instead of overflowing
        {"\\pow,-3,3", -27},
        {"\\min,5,3,9", 3},
        {"\\max,5,3,9,x", 10},
        {"\\min,4,,-2", -2},  // an empty position takes no part
        {"\\max,-7", -7},
        {"\\max,1,2,3,4,5,6,7,8,9,10,11", 11},  // beyond the nine padded items
        {"\\sin,0", 0},
        {"\\sin,1571", 1000},
        {"\\sin,3142", 0},
        {"\\sin,-1571", -1000},
        {"\\sin,524", 498},    // index 85: the table's sin(85 pi / 512) = 0.4982
        {"\\sin,7854", 1000},  // 2.5 pi wraps round the table
        // cos reads the entry three quarters of a turn on, so it is the negated cosine.
        {"\\cos,0", -1000},
        {"\\cos,1571", 0},
        {"\\cos,3142", 1000},
        {"\\cos,-1571", 0},
        {"\\cos,-1047", -504},  // index 854 + 768 and index 170 + 768 mirror each other
        {"\\cos,1047", -504},
        {"\\cos,524", -867},
        {"\\sin,1047+1571", 504},  // the cosine: a quarter turn on in the sine
        {"\\tan,0", 0},
        {"\\tan,785", 999},
        {"\\tan,-785", -999},
        {"\\atan,1000,1000", 785},
        {"\\atan,0,-5", 3142},
        {"\\atan,-1,0", -1571},
        {"\\atan,0,0", 0},
        {"\\atan,1,1000000", 0},
        {"\\atan,-3,-3", -2356},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Result(c.body), c.expected);
    }
}

TEST_F(KelMathTest, AtanFollowsTheTrueAngleInEveryOctant) {
    for (int deg = -179; deg <= 180; deg += 7) {
        const double a = deg * std::numbers::pi / 180;
        const int32_t y = static_cast<int32_t>(std::lround(std::sin(a) * 100000));
        const int32_t x = static_cast<int32_t>(std::lround(std::cos(a) * 100000));
        EXPECT_NEAR(MathAtan(y, x), std::atan2(y, x) * 1000, 1.0) << deg;
    }
}

TEST_F(KelMathTest, CommandsClearResultsAndUnknownCommandsReport) {
    auto s =
        Run("@@top\n\\cal,ResultInt(3)=9,ResultStr=\"old\"\n\\scp,math\n\\abs,-1\n"
            "\\gvar,int,after\n\\bogus,1\n\\gvar,int,never\n");
    EXPECT_EQ(s->Calculation().Evaluate("ResultInt(0)", 0).integer, 1);
    EXPECT_EQ(s->Calculation().Evaluate("ResultInt(3)", 0).integer, 0);
    EXPECT_EQ(s->Calculation().Evaluate("ResultStr", 0).text, "");
    EXPECT_TRUE(ScriptErrorFlag());
    EXPECT_NE(Utf8Log().find("[ERROR]:未定義の命令：\\bogus,1"), std::string::npos) << Utf8Log();
    EXPECT_NE(s->Calculation().Lookup("after", 0), TTableKind::None);
    EXPECT_EQ(s->Calculation().Lookup("never", 0), TTableKind::None);

    // An object whose kind has no commands yet does not swallow them silently.
    s = Run("@@top\n\\scp,dat\n\\bogus\n");
    EXPECT_NE(Utf8Log().find("[ERROR]:未定義の命令：\\bogus"), std::string::npos) << Utf8Log();
    // The network object takes every command.
    s = Run("@@top\n\\scp,tcp\n\\open,\"host\",80\n");
    EXPECT_FALSE(ScriptErrorFlag()) << Utf8Log();
}

TEST_F(KelMathTest, DeclaredObjectsAreCreatedReleasedAndRecreatedOnReset) {
    auto s =
        Run("@@top\n\\gvar,math,m(2)\n\\scp,m(1)\n\\abs,-3\n\\gvar,int,r\n\\cal,r=ResultInt\n"
            "\\sub,@@inner\n\\wait,100000\n"
            "@@inner\n\\var,math,local\n\\scp,local\n\\sqr,4\n\\cal,r=r+ResultInt\n\\ret\n");
    EXPECT_FALSE(ScriptErrorFlag()) << Utf8Log();
    EXPECT_EQ(s->Calculation().Evaluate("r", 0).integer, 3 + 16);
    TKelObjectManager& objects = s->Objects();
    auto kindOf = [&](const char* name) -> std::string {
        const TKelObjectDataCustom* object = objects.Find(name);
        return object ? std::string(object->Kind().name) : std::string("none");
    };
    EXPECT_EQ(kindOf("0_M,1"), "math");
    // The routine's local object went with its routine.
    EXPECT_EQ(kindOf("1_local,0"), "none");
    s->Reset();
    EXPECT_EQ(kindOf("0_m,1"), "none");
    EXPECT_EQ(kindOf("0_math,0"), "math");
    // Names are unique ignoring case.
    EXPECT_FALSE(objects.Add(TKelObjectManager::Build("math", "0_MATH,0", *s)));
    EXPECT_EQ(TKelObjectManager::Build("nosuchkind", "x", *s), nullptr);
}

TEST_F(KelMathTest, UnknownObjectKindCannotBeDeclared) {
    auto s = Run("@@top\n\\gvar,nosuchkind,thing\n");
    EXPECT_TRUE(ScriptErrorFlag());
    EXPECT_NE(Utf8Log().find("Objectの生成に失敗しました：0_thing,0"), std::string::npos)
        << Utf8Log();
}

std::vector<uint8_t> TableBytes(const std::vector<uint32_t>& entries) {
    std::vector<uint8_t> bytes(TRandomTable::kFileSize, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(entries[i] >> (8 * b));
    }
    return bytes;
}

TEST_F(KelMathTest, RandomDrawsFollowTheLoadedTable) {
    std::vector<uint32_t> entries(TRandomTable::kSize, 0);
    entries[0] = 7;
    entries[1] = 1001;
    entries[2] = 1001;
    entries[3] = 0xFFFFFFFFu;  // a table file may hold numbers above the signed range
    entries[4] = 0x12345678;
    entries[6] = 55;
    RandomTable().Load(TableBytes(entries));
    // The index advances before the draw, so entry 0 comes last in a round; a limit of 0 draws
    // too.
    auto s =
        Run("@@top\n\\gvar,int,r(7),x\n\\scp,math\n"
            "\\rnd,10\\cal,r(0)=ResultInt\n"
            "\\rnd,-10\\cal,r(1)=ResultInt\n"
            "\\rnd,10\\cal,r(2)=ResultInt\n"
            "\\rnd\\cal,r(3)=ResultInt\n"
            "\\rnd,0\\cal,r(4)=ResultInt\n"
            "\\rnd,-2147483648\\cal,r(5)=ResultInt\n"
            "\\for,x=7,x<1024,x++\\rnd,5\\next\n"
            "\\rnd,100\\cal,r(6)=ResultInt\n"
            "\\wait,100000\n",
            4);  // the loop needs more than one frame's line budget
    EXPECT_FALSE(ScriptErrorFlag()) << Utf8Log();
    auto r = [&](int i) {
        return s->Calculation().Evaluate("r(" + std::to_string(i) + ")", 0).integer;
    };
    EXPECT_EQ(r(0), 1);
    EXPECT_EQ(r(1), 1 - 5);
    EXPECT_EQ(r(2), 5);  // 4294967295 mod 10, not a negative remainder
    EXPECT_EQ(r(3), static_cast<int32_t>(0x12345678u % 0xFFFFFFu));
    EXPECT_EQ(r(4), 0);
    EXPECT_EQ(r(5), static_cast<int32_t>(55 - 1073741824));
    EXPECT_EQ(r(6), 7);
    EXPECT_EQ(RandomTable().Index(), 0u);
}

TEST_F(KelMathTest, ShortRandomTableIsRefusedAndTheOldOneKept) {
    std::vector<uint32_t> entries(TRandomTable::kSize, 3);
    RandomTable().Load(TableBytes(entries));
    std::vector<uint8_t> shortFile = TableBytes(std::vector<uint32_t>(TRandomTable::kSize, 9));
    shortFile.resize(TRandomTable::kFileSize - 1);
    EXPECT_THROW(RandomTable().Load(shortFile), EError);
    EXPECT_EQ(RandomTable().Entry(17), 3u);
    EXPECT_EQ(RandomTable().Next(100), 3);
}

TEST(RandomTableTest, StartsWithNumbersInRange) {
    TRandomTable table;
    uint32_t distinct = 0;
    for (size_t i = 0; i < TRandomTable::kSize; ++i) {
        EXPECT_LE(table.Entry(i), 0x7FFFFFFEu);
        if (table.Entry(i) != table.Entry(0)) ++distinct;
    }
    EXPECT_GT(distinct, 1000u);
}

}  // namespace
}  // namespace suzuri
