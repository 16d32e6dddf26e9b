// The "btn" and "bar" objects driven by script lines: the button commands and queries, the
// message and layer commands behind them, inp's \gbc and \gsc, the scroll bar's commands, and
// "simg".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HitAnimation.h"
#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "layers/ButtonLib.h"
#include "objects/ButtonObject.h"
#include "objects/ObjectScriptTest.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"

namespace suzuri {
namespace {

class ButtonObjectTest : public test::ObjectScriptTest {
  protected:
    void SetUp() override {
        test::WriteFile("button.b", test::HitAnimation({"idle", "*OnClick", "*OnLock"}, 40, 20));
        StartScript();
        // Two buttons side by side with their numbers and texts; each anchored at its middle.
        Run("\\gvar,btn,yes,no\\scp,yes\\l,\"button.b\"\\p,10,10,0,0\\ui,1,2\\us,\"Y\"\\sp,20,"
            "10\\e\\scp,no\\l,\"button.b\"\\p,60,10,0,0\\ui,3\\us,\"N\"\\sp,20,10\\e");
        script_.Objects().TimeMoveAll(~0u, 1, kDrawingClasses);  // hit areas in place
    }
};

TEST_F(ButtonObjectTest, ButtonCommandsAndTheLayersBehindThem) {
    Run("\\scp,yes\\bc\\?bc");
    EXPECT_EQ(Int(0), 1) << "clicked at its anchor";
    Run("\\scp,yes\\?m");
    EXPECT_EQ(Str(0), "*OnClick");
    Run("\\scp,inp\\gbc");
    EXPECT_EQ(script_.Calculation().Evaluate("ResultObj(0)", 0).text, "0_yes,0");
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(Int(1), 2);
    EXPECT_EQ(Str(0), "Y");
    // Two updates later the pulse is over and no button answers.
    script_.Objects().TimeMoveAll(~0u, 16, kDrawingClasses);
    script_.Objects().TimeMoveAll(~0u, 16, kDrawingClasses);
    Run("\\scp,yes\\?bc");
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,inp\\gbc");
    EXPECT_EQ(script_.Calculation().Evaluate("ResultObj(0)", 0).text, "");

    Run("\\scp,no\\lk,1\\bc\\?bc");
    EXPECT_EQ(Int(0), 0) << "a locked button is not clicked";
    Run("\\scp,no\\?lk");
    EXPECT_EQ(Int(0), 1);
    Run("\\scp,no\\?m");
    EXPECT_EQ(Str(0), "*OnLock");
    Run("\\scp,no\\ck,1\\?ck");
    EXPECT_EQ(Int(0), 1);
    // A message command and a layer command reach the same object.
    Run("\\scp,no\\ap,1\\?ap");
    EXPECT_EQ(Int(0), 1);
    Run("\\scp,no\\?p,0,0");
    EXPECT_EQ(Int(0), 60);
}

TEST_F(ButtonObjectTest, TheSavedStateCarriesTheButton) {
    Run("\\scp,no\\ck,1\\lk,1");
    TMemoryStream stream;
    script_.Objects().Find("0_no,0")->SaveToStream(stream);
    Run("\\var,btn,copy");
    auto* copy = script_.Objects().Find("1_copy,0");
    if (!copy) copy = script_.Objects().Find("0_copy,0");
    ASSERT_NE(copy, nullptr);
    stream.Seek(0);
    ASSERT_TRUE(copy->LoadFromStream(stream));
    EXPECT_EQ(stream.Remaining(), 0u);
}

TEST_F(ButtonObjectTest, ScrollBarsTakeScriptValuesAndPlayerClicks) {
    // A 4-pixel thumb on the 40-pixel button picture as its track: the travel runs from 2 to 38.
    Run("\\gvar,bar,vol\\scp,vol\\l,\"rect,0,0,4,20,$FFFFFFFF\",\"button.b\",0\\p,10,40,0,0"
        "\\mv,10\\v,5\\ui,7\\us,\"volume\"");
    Run("\\scp,vol\\?v");
    EXPECT_EQ(Str(0), "") << "a hidden bar does not answer";
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,vol\\e\\?v");
    EXPECT_EQ(Int(0), 5);
    Run("\\scp,vol\\?mv");
    EXPECT_EQ(Int(0), 10);
    Run("\\scp,vol\\?p");
    EXPECT_EQ(Int(0), 10);
    EXPECT_EQ(Int(1), 40);
    Run("\\scp,vol\\?l");
    EXPECT_EQ(Str(1), "button.b");
    Run("\\scp,inp\\gsc");
    EXPECT_EQ(script_.Calculation().Evaluate("ResultObj(0)", 0).text, "")
        << "the script's own value is no change";

    script_.Objects().TimeMoveAll(~0u, 1, kDrawingClasses);
    EXPECT_EQ(script_.Objects().HitTest(~0u, 10 + 38, 45, ClassSet({kClassButton})),
              script_.Objects().Find("0_vol,0"));
    Run("\\scp,vol\\?v");
    EXPECT_EQ(Int(0), 10) << "clicked at the far end of the travel";
    Run("\\scp,inp\\gsc");
    EXPECT_EQ(script_.Calculation().Evaluate("ResultObj(0)", 0).text, "0_vol,0");
    EXPECT_EQ(Int(0), 7);
    EXPECT_EQ(Str(0), "volume");

    EXPECT_FALSE(script_.ExecuteText("\\scp,vol\\l,\"nothing.png\",\"button.b\",0"));
    EXPECT_TRUE(Logged("\\l：画像にロードに失敗：nothing.png:button.b"));
}

TEST_F(ButtonObjectTest, SystemButtonsRunTheirActionsUnlessLocked) {
    Run("\\gvar,sbtn,quit,autoplay"
        "\\scp,quit\\l,\"button.b\"\\p,0,100,0,0\\us,\"exit\"\\e"
        "\\scp,autoplay\\l,\"button.b\"\\p,100,100,0,0\\us,\"AUTO\"\\e");
    script_.Objects().TimeMoveAll(~0u, 1, kDrawingClasses);
    EXPECT_EQ(script_.Objects().Find("0_quit,0")->DisplayClass(), kClassSystemButton);
    EXPECT_FALSE(ClickSystemButton(script_, 60, 110)) << "between the buttons";
    // A reset locks every system action until the game unlocks them: so are the buttons.
    UpdateSystemButtons(script_, script_.LockMask());
    EXPECT_FALSE(ClickSystemButton(script_, 10, 110));

    script_.SetLockMask(0);
    UpdateSystemButtons(script_, 0);
    ASSERT_TRUE(ClickSystemButton(script_, 10, 110));
    EXPECT_EQ(script_.SystemRequest(), kRequestExitConfirm);

    // The exit button is locked with the reset bit alone.
    UpdateSystemButtons(script_, kLockReset);
    EXPECT_FALSE(ClickSystemButton(script_, 10, 110));
    UpdateSystemButtons(script_, 0);

    // A mode button starts its mode, shows it checked while it runs, and stops it when clicked
    // again.
    ASSERT_TRUE(ClickSystemButton(script_, 110, 110));
    EXPECT_EQ(script_.SkipMode(), kSkipAuto);
    UpdateSystemButtons(script_, 0);
    EXPECT_TRUE(ButtonLayerOf(*script_.Objects().Find("0_autoplay,0"))->Checked());
    ASSERT_TRUE(ClickSystemButton(script_, 110, 110));
    EXPECT_EQ(script_.SkipMode(), kSkipNone);
    UpdateSystemButtons(script_, 0);
    EXPECT_FALSE(ButtonLayerOf(*script_.Objects().Find("0_autoplay,0"))->Checked());
}

TEST_F(ButtonObjectTest, SystemButtonsAreLockedWhileTheirActionCannotRun) {
    Run("\\gvar,sbtn,autoplay,sceneskip,selectload"
        "\\scp,autoplay\\l,\"button.b\"\\p,0,100,0,0\\us,\"auto\"\\e"
        "\\scp,sceneskip\\l,\"button.b\"\\p,100,100,0,0\\us,\"sceneskipload\"\\e"
        "\\scp,selectload\\l,\"button.b\"\\p,200,100,0,0\\us,\"selectload\"\\e"
        "\\scp,sys\\lk,0");
    script_.Objects().TimeMoveAll(~0u, 1, kDrawingClasses);
    auto locked = [&](const char* name) {
        UpdateSystemButtons(script_, script_.LockMask());
        return ButtonLayerOf(*script_.Objects().Find(name))->Locked();
    };
    EXPECT_FALSE(locked("0_autoplay,0"));
    EXPECT_TRUE(locked("0_sceneskip,0")) << "scene skipping is off until the game allows it";
    EXPECT_TRUE(locked("0_selectload,0")) << "there is no select save";
    Run("\\ss,1");
    EXPECT_FALSE(locked("0_sceneskip,0"));
    // A button choice: no mode can start.
    script_.Thread().Current().waitState = kWaitButton;
    EXPECT_TRUE(locked("0_autoplay,0"));
    EXPECT_TRUE(locked("0_sceneskip,0"));
    EXPECT_FALSE(ClickSystemButton(script_, 10, 110));
    EXPECT_EQ(script_.SkipMode(), kSkipNone);
}

TEST_F(ButtonObjectTest, SystemImagesAreImageLayersOfTheirOwnClass) {
    Run("\\gvar,simg,s\\scp,s\\l,\"rect,0,0,8,8,$FFFFFFFF\"\\p,3,4,0,0\\?p,0,0");
    EXPECT_EQ(Int(0), 3);
    EXPECT_EQ(Int(1), 4);
    EXPECT_EQ(script_.Objects().Find("0_s,0")->DisplayClass(), kClassSystemImage);
}

}  // namespace
}  // namespace suzuri
