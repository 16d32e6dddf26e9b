// The "inp" and "skey" objects driven by script lines: what the player holds and where the pointer
// is reach the result variables, and bindings made by a script are the ones the system keys use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "input/InputLib.h"
#include "input/SystemKeyLib.h"
#include "objects/ObjectServices.h"
#include "platform/FakeInputSource.h"
#include "script/KelScript.h"

namespace suzuri {
namespace {

class InputObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
        services_.input = &input_;
        services_.systemKeys = &keys_;
        script_.SetObjectServices(&services_);
        script_.Reset();
        // Past the moment after activation in which input is ignored.
        for (int i = 0; i < 20; ++i) Frame();
    }
    void TearDown() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    void Frame() {
        now_ += 25;
        input_.Update(now_, 25);
    }
    // ResultInt(0..n-1) after the lines.
    std::vector<int32_t> Results(const std::string& lines, int n) {
        EXPECT_TRUE(script_.ExecuteText(lines))
            << lines << (ErrorLogLines().empty() ? "" : Cp932ToUtf8(ErrorLogLines().back()));
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(
                script_.Calculation().Evaluate("ResultInt(" + std::to_string(i) + ")", 0).integer);
        }
        return out;
    }

    // Error lines go to ERRORLOG.txt in the working folder: a folder of the test's own.
    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    test::FakeInputSource source_;
    TInput input_{source_};
    TKelSystemKey keys_;
    // The services the game host would hand its interpreter.
    TGameObjectServices services_;
    TKelScript script_;
    int64_t now_ = 0;
};

TEST_F(InputObjectTest, QueriesAnswerFromTheFrameInput) {
    source_.keys['A'] = true;
    source_.x = 123;
    source_.y = 45;
    source_.wheel = -2;
    Frame();
    const struct {
        const char* lines;
        std::vector<int32_t> results;
    } cases[] = {
        {"\\scp,inp\\k,$40041", {1}},   // A held
        {"\\scp,inp\\?k,$40042", {0}},  // B is not
        {"\\scp,inp\\k,$41041", {0}},   // A held, but not with Ctrl
        {"\\scp,inp\\k,$41", {1}},      // pressed in this frame
        {"\\scp,inp\\mp", {123, 45}},
        {"\\scp,inp\\?mw", {-1}},
        {"\\scp,inp\\kl,$40000", {0x40041, 0x400F1, 0}},  // A and the wheel step down
        {"\\scp,inp\\sc", {0}},
        {"\\scp,inp\\bsv,3,7\\?bsv", {3, 7}},
        {"\\scp,inp\\bsv,0,-2\\?bsv", {1, 10}},  // back to the defaults
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Results(c.lines, static_cast<int>(c.results.size())), c.results) << c.lines;
    }
    // Moving the pointer goes to the window system.
    ASSERT_TRUE(script_.ExecuteText("\\scp,inp\\smp,10,20"));
    EXPECT_EQ(source_.warps, (std::vector<std::pair<int, int>>{{10, 20}}));
}

TEST_F(InputObjectTest, ScriptBindingsDriveTheSystemKeys) {
    ASSERT_TRUE(script_.ExecuteText(
        "\\scp,skey\\a,$10001,\"click\",\"x\",3\\a,$10001,\"menu\"\\a,$1000D,\"keyclick\""));
    ASSERT_EQ(keys_.Bindings().size(), 2u);
    // The first binding of a code stays.
    const TSystemKeyData* click = keys_.Find(0x10001);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->action, "click");
    EXPECT_EQ(click->paramText, "x");
    EXPECT_EQ(click->paramNumber, "3");

    ASSERT_TRUE(script_.ExecuteText("\\scp,skey\\d,$1000D"));
    EXPECT_EQ(keys_.Find(0x1000D), nullptr);
    EXPECT_EQ(Results("\\scp,skey\\lk,1\\?lk", 1), std::vector<int32_t>{1});
    EXPECT_TRUE(keys_.Disabled());
    EXPECT_EQ(Results("\\scp,skey\\lk,0\\?lk", 1), std::vector<int32_t>{0});
    ASSERT_TRUE(script_.ExecuteText("\\scp,skey\\lk,1\\i"));
    EXPECT_TRUE(keys_.Bindings().empty());
    EXPECT_FALSE(keys_.Disabled());
}

TEST_F(InputObjectTest, UnknownCommandsAreScriptErrors) {
    for (const char* line : {"\\scp,inp\\bogus", "\\scp,skey\\k,1"}) {
        ClearErrorLog();
        ClearScriptErrorFlag();
        EXPECT_FALSE(script_.ExecuteText(line)) << line;
        ASSERT_FALSE(ErrorLogLines().empty()) << line;
        EXPECT_NE(Cp932ToUtf8(ErrorLogLines()[0]).find("未定義の命令"), std::string::npos)
            << Cp932ToUtf8(ErrorLogLines()[0]);
    }
}

}  // namespace
}  // namespace suzuri
