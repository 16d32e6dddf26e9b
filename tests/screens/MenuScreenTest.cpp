// The system menu: its layout file, the locks and checked states it gives its buttons from the
// game script, the result of each click once the mute time has run out, cancelling, keyboard
// navigation, the tinted background, and layouts that are missing, empty or absurd.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HitAnimation.h"
#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "app/GameHost.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "graphics/CellDraw.h"
#include "graphics/PixelKernels.h"
#include "input/InputLib.h"
#include "layers/ButtonLib.h"
#include "platform/FakeInputSource.h"
#include "screens/MenuScreen.h"
#include "script/KelScript.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

// The game screen the host draws into: four 16-pixel columns fill the 64 width and six 8-pixel
// rows fill the 48 height, matching the grid that Layout uses.
constexpr int kW = 64;
constexpr int kH = 48;
// Each code indexes source_.keys directly. The mouse buttons sit in the same table as the keys, so
// Press serves both, and the bound menu key later uses the character code 'M'.
constexpr int kMouseLeft = 1, kMouseRight = 2;
constexpr int kBack = 8, kReturn = 13, kEscape = 27, kUp = 38, kRight = 39, kDown = 40;

// Button colours by motion.
constexpr uint32_t kIdle = 0x808080, kHover = 0xFFFF00, kPressed = 0xFF0000, kCheck = 0x00FF00,
                   kLock = 0x202020, kGone = 0x000080;

// Button i of a layout sits at (16 × (i mod 4), 8 × (i div 4)), 16 × 8; its centre:
int CentreX(int i) {
    // Centre of button i on a four-wide grid. For i = 5, x = 16 × 1 + 8 = 24 and y = 8 × 1 + 4 =
    // 12, inside the cell spanning 16..31 by 8..15.
    return 16 * (i % 4) + 8;
}
int CentreY(int i) {
    return 8 * (i / 4) + 4;
}

// Builds a layout text with CRLF lines: the count, then any extra keys, then each button's action,
// the shared btn.b picture and its cell's top-left corner at depth 10. For example, button 5 gets
// Position=16,8,10. The order of the actions is the order of the button indices.
std::string Layout(const std::vector<std::string>& actions, const std::string& extra = "") {
    std::string text = "ButtonCount=" + std::to_string(actions.size()) + "\r\n" + extra;
    for (size_t i = 0; i < actions.size(); ++i) {
        const std::string b = "btn[" + std::to_string(i) + "].";
        text += b + "Action=" + actions[i] + "\r\n" + b + "Filename=btn.b\r\n" + b +
                "Position=" + std::to_string(CentreX(static_cast<int>(i)) - 8) + "," +
                std::to_string(CentreY(static_cast<int>(i)) - 4) + ",10\r\n";
    }
    return text;
}

class MenuScreenTest : public ::testing::Test {
  protected:
    // Each test starts with a save root under its own temporary directory, a button picture whose
    // motions differ only in colour, a reset game with its lock mask cleared, an empty error log
    // and 500 ms of input time already passed.
    MenuScreenTest() {
        ResetSaveRoot();
        std::string where;
        EXPECT_TRUE(ChooseSaveRoot(where, dir_ / "xdg"));
        // Each motion fills the 16 × 8 frame with one colour, so the pixel at a button's centre
        // tells which motion it shows. The hover, click, check, lock and disable motions each have
        // a colour of their own, while the off-motions share the idle grey.
        test::WriteFile("System/Menu/btn.b", test::HitAnimationInColours({{"*Enable", kIdle},
                                                                          {"*OnMouse", kHover},
                                                                          {"*OffMouse", kIdle},
                                                                          {"*OnClick", kPressed},
                                                                          {"*OnCheck", kCheck},
                                                                          {"*OffCheck", kIdle},
                                                                          {"*OnLock", kLock},
                                                                          {"*OffLock", kIdle},
                                                                          {"*Disable", kGone}},
                                                                         16, 8));
        host_.Attach(game_);
        game_.Reset();
        game_.SetLockMask(0);  // a reset locks everything until the script unlocks
        ClearErrorLog();
        // The input ignores the first 300 ms after it becomes active.
        for (int i = 0; i < 20; ++i) Tick(25);
    }
    // The save root, the error log and the script error flag are reached through free functions
    // rather than members, so they are reset here for the next test.
    ~MenuScreenTest() override {
        ResetSaveRoot();
        ClearErrorLog();
        ClearScriptErrorFlag();
    }

    // Moves the fake clock and lets the input read the source without stepping the menu. The
    // menu's own timers advance only in Frame.
    void Tick(int ms) {
        now_ += ms;
        input_.Update(now_, ms);
    }
    // One menu frame. The input is updated first, so that Step sees this frame's keys and pointer,
    // and both get the same ms. A result code of 0 means the menu carries on.
    TScreenResult Frame(int ms = 25) {
        Tick(ms);
        return menu_.Step(ms);
    }
    // The key (or mouse button) goes down for one frame of the menu.
    // The input sees the key up again at once, so that the next press is a new one.
    TScreenResult Press(int vk, int ms = 25) {
        source_.keys[static_cast<size_t>(vk)] = true;
        TScreenResult r = Frame(ms);
        source_.keys[static_cast<size_t>(vk)] = false;
        // A zero-length tick reads the release without moving the clock, so mute times are counted
        // by frames alone.
        Tick(0);
        return r;
    }
    // The pointer is placed before the press, so the hover and the click fall in the same frame.
    TScreenResult ClickAt(int x, int y) {
        source_.x = x;
        source_.y = y;
        return Press(kMouseLeft);
    }
    // Clear comes before Open so that the new file is read. Without it, Open keeps the layers of a
    // layout already loaded, as the test of reused layers shows.
    void OpenWith(const std::string& layout) {
        test::WriteFile("System/Menu/Layout.dat", layout);
        menu_.Clear();
        menu_.Open();
    }
    // Name of the motion the button is playing, for comparison with the motion names given to
    // btn.b.
    std::string Motion(int button) {
        TButtonLib& b = menu_.Button(button);
        return b.MotionName(b.CurrentMotion());
    }
    // The frame the menu draws, composed into the game screen.
    const TARGB8888& Compose() {
        // Renders the menu's cells over an opaque black background at full priority and returns a
        // reference to the host's screen.
        TARGB8888CellDraw& cells = host_.Graphics().Graphic().Cells();
        menu_.Draw(cells);
        cells.Render(0xFF000000, false, kCellFullPriority);
        return host_.Graphics().Graphic().Screen();
    }
    // Alpha is dropped so that colours can be compared with the 24-bit constants.
    static uint32_t Rgb(const TARGB8888& image, int x, int y) {
        return image.Pixel(x, y) & 0xFFFFFF;
    }
    // Reads a script variable's current integer value through the game's evaluator.
    int32_t Var(const std::string& name) { return game_.Calculation().Evaluate(name, 0).integer; }
    // A minimal quick save in slot n, written with the script's code key, is enough to unlock
    // quickload. An ASSERT here ends only this helper, not the calling test.
    void WriteQuickSave(int n) {
        TKelSaveData save(TKelScript::CodeKey());
        save.SetHeader("q", "", "", "", "");
        save.Header().saveTime = 45000;
        save.SetData({1, 2, 3});
        ASSERT_TRUE(save.SaveToFile(*SaveFilePath(QuickSaveFileName(n)), true, true));
    }

    // Members are built in this order. The temporary directory comes first, then the change into
    // it, so every relative path such as System/Menu resolves inside it. The fake source comes
    // before the input that reads it, the input before the host, and the host and game before the
    // menu that takes both.
    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    test::FakeInputSource source_;
    TInput input_{source_};
    TGameHost host_{&input_, kW, kH};
    TKelScript game_{&host_};
    TKelMenu menu_{TScreenContext{game_, host_.Graphics(), &input_, nullptr}};
    // Fake clock in milliseconds; the constructor's twenty ticks leave it at 500.
    int64_t now_ = 0;
};

TEST(MenuLayoutTest, KeysDefaultsAndPadding) {
    const TMenuLayout empty = ReadMenuLayout("");
    EXPECT_EQ(empty.blendColor, 0u);
    EXPECT_EQ(empty.beginMuteTime + empty.endMuteTime + empty.clickMuteTime, 0);
    EXPECT_TRUE(empty.buttons.empty());
    EXPECT_TRUE(empty.images.empty());

    // Key names match without regard to case, and CRLF, LF and a lone CR all end lines. The colour
    // is read as hex after $, a non-number reads as 0, and a negative wait becomes 0.
    const TMenuLayout l = ReadMenuLayout(
        "buttoncount=2\r\nImageCount=1\nBLENDCOLOR=$80FF0000\rBeginMuteTime=500\n"
        "EndMuteTime=x\nClickMuteTime=-3\n"
        "btn[0].Action= Script:\\cal,a=1 \n"
        "btn[0].Filename=Pic.png, Anim.b\nbtn[0].Position=10,20,30\nbtn[0].HitSize=1,2,3,4\n"
        "btn[1].Position=5\nbtn[1].HitSize=1,x,99999999,-99999999\n"
        "img[0].Filename=,deco.b\nimg[0].Position=1,2,3,4,5,6,7,8,9\n");
    EXPECT_EQ(l.blendColor, 0x80FF0000u);
    EXPECT_EQ(l.beginMuteTime, 500);
    EXPECT_EQ(l.endMuteTime, 0) << "not a number";
    EXPECT_EQ(l.clickMuteTime, 0) << "no negative wait";
    ASSERT_EQ(l.buttons.size(), 2u);
    ASSERT_EQ(l.images.size(), 1u);
    const TMenuLayoutItem& b0 = l.buttons[0];
    // The action is trimmed of the spaces around it but keeps its commas. Each file name is
    // lower-cased and placed under System\Menu with backslashes: the first name goes to file and
    // the one after the comma goes to extra.
    EXPECT_EQ(b0.action, "Script:\\cal,a=1") << "the text as written, commas and all";
    EXPECT_EQ(b0.file, "System\\Menu\\pic.png");
    EXPECT_EQ(b0.extra, "System\\Menu\\anim.b");
    EXPECT_EQ((std::vector<int>{b0.x, b0.y, b0.z, b0.hitX, b0.hitY, b0.hitW, b0.hitH}),
              (std::vector<int>{10, 20, 30, 1, 2, 3, 4}));
    const TMenuLayoutItem& b1 = l.buttons[1];
    EXPECT_EQ(b1.action, "");
    EXPECT_EQ(b1.file, "");
    // A Position with one number leaves y and z at 0, and a button with no Action or Filename
    // still counts.
    EXPECT_EQ((std::vector<int>{b1.x, b1.y, b1.z}), (std::vector<int>{5, 0, 0}));
    // HitSize values are read one by one: x becomes 0, and values beyond kMenuCoordinateLimit in
    // either direction are pulled in to ±kMenuCoordinateLimit.
    EXPECT_EQ((std::vector<int>{b1.hitX, b1.hitY, b1.hitW, b1.hitH}),
              (std::vector<int>{1, 0, kMenuCoordinateLimit, -kMenuCoordinateLimit}));
    // An empty first name leaves file empty while extra is still set. Of the nine position
    // numbers, the third becomes z.
    EXPECT_EQ(l.images[0].file, "");
    EXPECT_EQ(l.images[0].extra, "System\\Menu\\deco.b");
    EXPECT_EQ(l.images[0].z, 3);
}

// A count too large is cut to kMenuMaxItems, and a negative one gives no items. Only the huge
// count is reported, once, with the entry as written in CP932. The 100-character action is cut to
// kMenuActionMax.
TEST(MenuLayoutTest, AbsurdCountsAndLongActionsAreCut) {
    std::vector<std::string> problems;
    const TMenuLayout l = ReadMenuLayout(
        "ButtonCount=99999999999\nImageCount=-4\nbtn[0].Action=" + std::string(100, 'a') + "\n",
        &problems);
    EXPECT_EQ(l.buttons.size(), static_cast<size_t>(kMenuMaxItems));
    EXPECT_TRUE(l.images.empty());
    EXPECT_EQ(l.buttons[0].action.size(), kMenuActionMax);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(Cp932ToUtf8(problems[0]).find("ButtonCount=99999999999"), std::string::npos);

    // A two-byte character is not cut in half at the limit.
    const std::string kanji = SysText(u8"漢");
    // 62 single bytes plus a two-byte character make 64. The character would cross the limit, so
    // all of it is dropped and only the 62 bytes stay.
    std::string action(62, 'a');
    action += kanji;
    EXPECT_EQ(ReadMenuLayout("ButtonCount=1\nbtn[0].Action=" + action).buttons[0].action,
              std::string(62, 'a'));
}

TEST(MenuLayoutTest, ActionTexts) {
    // Action names match without regard to case. A result action ignores anything after a colon, a
    // script action keeps its line only when the line has no colon of its own, and a value action
    // keeps its variable name. Unknown or empty text gives kUnknown with code 0.
    struct Case {
        const char* text;
        TMenuAction::Kind kind;
        int code;
        const char* argument;
    } cases[] = {
        {"cancel", TMenuAction::kResult, kMenuCodeCancel, ""},
        {"QuickLoad", TMenuAction::kResult, kMenuCodeQuickLoad, ""},
        {"load:extra", TMenuAction::kResult, kMenuCodeLoad, ""},
        {"sceneskipnoload", TMenuAction::kResult, kMenuCodeSceneSkipNoLoad, ""},
        {"script:\\cal,a=1", TMenuAction::kScript, 0, "\\cal,a=1"},
        {"script:\\cal,a=1:2", TMenuAction::kScript, 0, ""},
        {"script", TMenuAction::kScript, 0, ""},
        {"value:Flag", TMenuAction::kValue, 0, "Flag"},
        {"value:", TMenuAction::kValue, 0, ""},
        {"menu", TMenuAction::kUnknown, 0, ""},
        {"", TMenuAction::kUnknown, 0, ""},
    };
    for (const Case& c : cases) {
        const TMenuAction a = ParseMenuAction(c.text);
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ(a.code, c.code) << c.text;
        EXPECT_EQ(a.argument, c.argument) << c.text;
    }
}

// With ClickMuteTime 100, the code comes 100 ms after the click frame: 99 ms gives nothing and one
// more gives the code. The shorter EndMuteTime of 7 does not delay it, and the code repeats each
// frame while the menu stays open.
TEST_F(MenuScreenTest, EachActionAnswersItsCodeOnceTheClickMuteTimeIsOver) {
    const std::pair<const char*, int> cases[] = {
        {"cancel", 1},  {"load", 2},    {"save", 3},  {"log", 4},    {"text", 5}, {"view", 6},
        {"screen", 10}, {"config", 11}, {"exit", 12}, {"reset", 13}, {"auto", 8}, {"quicksave", 14},
    };
    for (const auto& [action, code] : cases) {
        // Each case clears and reads its own one-button layout.
        OpenWith(Layout({action}, "ClickMuteTime=100\r\nEndMuteTime=7\r\n"));
        EXPECT_EQ(Frame().code, 0) << action;
        EXPECT_EQ(ClickAt(CentreX(0), CentreY(0)).code, 0) << action;
        EXPECT_EQ(Motion(0), "*OnClick") << action;
        EXPECT_EQ(Frame(99).code, 0) << action << ": the click animation plays";
        EXPECT_EQ(Frame(1).code, code) << action;
        EXPECT_EQ(Frame().code, code) << action << ": until the game system leaves the menu";
        EXPECT_TRUE(menu_.IsOpen());
    }
}

TEST_F(MenuScreenTest, ButtonsAreLockedByTheGameScriptsLocksAndAvailability) {
    const std::vector<std::string> actions = {
        "load",        "save",   "log",  "view",          "skip",      "auto",      "logskip",
        "screen",      "config", "exit", "reset",         "quicksave", "quickload", "selectload",
        "scenereturn", "cancel", "text", "sceneskipload", "script"};
    test::WriteFile("System/Menu/Layout.dat", Layout(actions));
    // Lists the actions of the locked buttons in button order, so the result lines up with the
    // order of actions above.
    auto locked = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < menu_.ButtonCount(); ++i) {
            if (menu_.Button(i).Locked()) out.push_back(actions[static_cast<size_t>(i)]);
        }
        return out;
    };
    // Nothing locked by the script: what has nothing to offer is locked all the same (no read
    // text, no quick or select save, no scene skip or return, a script button without a line).
    menu_.Open();
    EXPECT_EQ(locked(), (std::vector<std::string>{"logskip", "quickload", "selectload",
                                                  "scenereturn", "sceneskipload", "script"}));
    EXPECT_EQ(Motion(0), "*Enable");
    EXPECT_EQ(Motion(12), "*OnLock");

    // With these locks, a select-save file and a scene line run by the script, sceneskipload
    // leaves the list while the load lock still holds selectload. Exit and quicksave join the
    // load, save, skip and reset buttons.
    game_.SetLockMask(kLockLoad | kLockSave | kLockSkip | kLockReset);
    test::WriteFile("SaveData/SelectSaveData.svd", "x");
    ASSERT_TRUE(game_.ExecuteText("\\scp,sys\\ss,1"));
    menu_.Open();
    EXPECT_EQ(locked(), (std::vector<std::string>{"load", "save", "skip", "logskip", "exit",
                                                  "reset", "quicksave", "quickload", "selectload",
                                                  "scenereturn", "script"}));

    // Swapping the locks frees load, save, skip, exit, reset, quicksave and selectload, and locks
    // log, view, auto, screen, config and sceneskipload. Logskip, quickload, scenereturn and
    // script stay locked in all three openings.
    game_.SetLockMask(kLockAuto | kLockLog | kLockView | kLockScreen | kLockConfig | kLockJump);
    menu_.Open();
    EXPECT_EQ(locked(),
              (std::vector<std::string>{"log", "view", "auto", "logskip", "screen", "config",
                                        "quickload", "scenereturn", "sceneskipload", "script"}));
    EXPECT_FALSE(menu_.Button(0).Locked()) << "a lock taken away unlocks at the next opening";
    EXPECT_EQ(Motion(0), "*Enable");
}

// A click on the locked button returns no code, either in that frame or in the next.
TEST_F(MenuScreenTest, QuickLoadIsLockedUntilThereIsAQuickSave) {
    OpenWith(Layout({"quickload"}));
    EXPECT_TRUE(menu_.Button(0).Locked());
    EXPECT_EQ(ClickAt(CentreX(0), CentreY(0)).code, 0);
    EXPECT_EQ(Frame().code, 0) << "a locked button takes no click";

    // The quick saves rotate over numbered files; one file of the bare name is not one of them.
    test::WriteFile("SaveData/QuickSaveData.svd", "x");
    menu_.Open();
    EXPECT_TRUE(menu_.Button(0).Locked());

    // Slot 3 alone unlocks the button. With no ClickMuteTime, the code comes on the first frame
    // after the click.
    WriteQuickSave(3);
    menu_.Open();
    EXPECT_FALSE(menu_.Button(0).Locked());
    ClickAt(CentreX(0), CentreY(0));
    EXPECT_EQ(Frame().code, kMenuCodeQuickLoad);
}

TEST_F(MenuScreenTest, BeginMuteTimeIgnoresClicksAfterOpening) {
    OpenWith(Layout({"save"}, "BeginMuteTime=500\r\n"));
    // Each ClickAt is one 25 ms frame, so the loop covers 25 to 450 ms after opening. The Escape
    // at 475 ms and the click at 500 ms are the next two frames.
    for (int t = 25; t <= 450; t += 25) EXPECT_EQ(ClickAt(CentreX(0), CentreY(0)).code, 0) << t;
    EXPECT_NE(Motion(0), "*OnClick");
    EXPECT_EQ(Press(kEscape).code, 0) << "475 ms: nor does it cancel";
    EXPECT_EQ(ClickAt(CentreX(0), CentreY(0)).code, 0);
    EXPECT_EQ(Motion(0), "*OnClick") << "500 ms: the click counts";
    EXPECT_EQ(Frame().code, kMenuCodeSave);
}

// Flag is declared and set to 5, and the button names it as flag, so the name matches without
// regard to case. A click writes 0 when the button is checked and 1 when it is not, rather than
// restoring 5. It takes effect in the click frame despite ClickMuteTime 50.
TEST_F(MenuScreenTest, ValueButtonsToggleTheirVariable) {
    ASSERT_TRUE(game_.ExecuteText("\\gvar,int,Flag\\cal,Flag=5"));
    OpenWith(Layout({"value:Missing", "value:flag", "value:flag:2"}, "ClickMuteTime=50\r\n"));
    EXPECT_TRUE(menu_.Button(0).Locked()) << "an undeclared variable";
    EXPECT_TRUE(menu_.Button(2).Locked()) << "more than one argument";
    EXPECT_FALSE(menu_.Button(1).Locked());
    EXPECT_TRUE(menu_.Button(1).Checked()) << "5 is on";
    EXPECT_EQ(Motion(1), "*OnCheck");

    ClickAt(CentreX(1), CentreY(1));
    EXPECT_EQ(Var("Flag"), 0);
    EXPECT_FALSE(menu_.Button(1).Checked());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Frame().code, 0) << "the menu stays open";
    ClickAt(CentreX(1), CentreY(1));
    EXPECT_EQ(Var("Flag"), 1);
    EXPECT_TRUE(menu_.Button(1).Checked());
    EXPECT_EQ(Motion(1), "*OnCheck");

    // Two clicks on the locked button neither play the click motion nor read the undeclared name.
    for (int i = 0; i < 2; ++i) ClickAt(CentreX(0), CentreY(0));
    EXPECT_EQ(Frame().code, 0);
    EXPECT_NE(Motion(0), "*OnClick");
    EXPECT_FALSE(ScriptErrorFlag()) << "the undeclared variable is never read";

    // The checked state is read again at every opening.
    ASSERT_TRUE(game_.Execute("\\cal,Flag=0"));
    menu_.Open();
    EXPECT_FALSE(menu_.Button(1).Checked());
}

// The line runs in the click frame and gives no result code, so the menu stays open and can be
// clicked again at once. The locked second button adds nothing, which leaves 2.
TEST_F(MenuScreenTest, ScriptButtonsRunTheirLineAndKeepTheMenuOpen) {
    ASSERT_TRUE(game_.Execute("\\gvar,int,hits"));
    OpenWith(Layout({"script:\\cal,hits=hits+1", "script:\\cal,hits=100:1"}));
    EXPECT_FALSE(menu_.Button(0).Locked());
    EXPECT_TRUE(menu_.Button(1).Locked()) << "a line with a colon of its own";
    ClickAt(CentreX(0), CentreY(0));
    EXPECT_EQ(Var("hits"), 1) << "at once";
    ClickAt(CentreX(0), CentreY(0));
    ClickAt(CentreX(1), CentreY(1));
    EXPECT_EQ(Var("hits"), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame().code, 0);
    EXPECT_TRUE(menu_.IsOpen());
}

TEST_F(MenuScreenTest, CancelKeysEndTheMenuAfterTheEndMuteTime) {
    // 'M' is bound to the menu action, which then closes the menu like the other cancel keys.
    host_.SystemKeys().Bind('M', "menu", "", "");
    const std::pair<const char*, int> keys[] = {{"Escape", kEscape},
                                                {"Backspace", kBack},
                                                {"Enter", kReturn},
                                                {"right button", kMouseRight},
                                                {"the menu key", 'M'}};
    // ClickMuteTime 1000 would hold a click's code for a second, so a code after 60 ms can only
    // come from the cancel.
    OpenWith(Layout({"load"}, "EndMuteTime=60\r\nClickMuteTime=1000\r\n"));
    for (const auto& [what, vk] : keys) {
        // Reopening the same layout enables the button again after each cancel has disabled it.
        menu_.Open();
        source_.x = CentreX(0);
        source_.y = CentreY(0);
        EXPECT_EQ(Frame().code, 0) << what;
        EXPECT_EQ(Motion(0), "*OnMouse") << what;
        // The cancel disables the button at once and then waits out EndMuteTime: 59 ms after the
        // key frame gives nothing, and one more gives kMenuCodeCancel.
        EXPECT_EQ(Press(vk).code, 0) << what;
        EXPECT_FALSE(menu_.Button(0).Enabled()) << what;
        EXPECT_EQ(Motion(0), "*Disable") << what;
        EXPECT_EQ(Frame(59).code, 0) << what;
        EXPECT_EQ(Frame(1).code, kMenuCodeCancel) << what;
    }
    // A click on a button under a cancel key in the same frame: the cancel wins.
    menu_.Open();
    // Escape is held through the click frame, so the key and the click land in the same frame.
    source_.keys[kEscape] = true;
    ClickAt(CentreX(0), CentreY(0));
    source_.keys[kEscape] = false;
    EXPECT_EQ(Frame(60).code, kMenuCodeCancel);
}

TEST_F(MenuScreenTest, ArrowKeysMoveBetweenButtonsAndEnterClicksTheOneReached) {
    // Enter cancels unless the keys have moved the pointer onto a button.
    OpenWith(Layout({"load", "save", "quickload", "log", "config"}));
    // The pointer starts to the right of and below every button centre, and the first frame
    // registers it there.
    source_.x = 60;
    source_.y = 40;
    Frame();
    ASSERT_TRUE(menu_.Button(2).Locked());

    Press(kRight);  // from the pointer: nothing to the right, so the nearest button
    EXPECT_EQ(menu_.FocusedButton(), 4);
    // The fake source records each warp, and the last one must be the focused button's centre.
    ASSERT_FALSE(source_.warps.empty());
    EXPECT_EQ(source_.warps.back(), std::make_pair(CentreX(4), CentreY(4)));
    EXPECT_EQ(Motion(4), "*OnMouse");

    Press(kUp);  // to the row above, the nearest first
    EXPECT_EQ(menu_.FocusedButton(), 0);
    Press(kRight);
    EXPECT_EQ(menu_.FocusedButton(), 1);
    Press(kRight);
    EXPECT_EQ(menu_.FocusedButton(), 3) << "the locked quickload is passed over";
    EXPECT_EQ(Motion(3), "*OnMouse");
    EXPECT_EQ(Motion(1), "*OffMouse");
    Press(kRight);
    EXPECT_EQ(menu_.FocusedButton(), 3) << "nothing further right";

    // With the focus on button 3, Enter clicks it instead of cancelling. No ClickMuteTime is set,
    // so the log code comes on the next frame.
    EXPECT_EQ(Press(kReturn).code, 0);
    EXPECT_EQ(Motion(3), "*OnClick");
    EXPECT_EQ(Frame().code, kMenuCodeLog);

    // Once the mouse moves, the mouse has it again and Enter cancels.
    menu_.Open();
    Press(kDown);
    EXPECT_GE(menu_.FocusedButton(), 0);
    // 61 differs from the warped centre, so this counts as a mouse move and the focus drops to -1.
    source_.x = 61;
    Frame();
    EXPECT_EQ(menu_.FocusedButton(), -1);
    Press(kReturn);
    EXPECT_EQ(Frame().code, kMenuCodeCancel);
}

TEST_F(MenuScreenTest, TheBackgroundIsTheGamePictureMadeOpaqueAndTinted) {
    TARGB8888& screen = host_.Graphics().Graphic().Screen();
    // The game picture is filled with alpha 0 to show that opening makes it opaque before tinting.
    screen.FillRect(0, 0, kW, kH, 0x00336699, kBlendCopy);  // see-through game picture
    OpenWith(Layout({"load"}, "BlendColor=$80FF0000\r\n"));
    // Made opaque, then the tint mixes the colour by its alpha 0x80 (64/128), and the result is
    // opaque again.
    auto mix = [](uint32_t over, uint32_t under, int a) {
        // MixChannel is applied to all four bytes at weight a. The caller keeps only the colour
        // bytes and sets alpha to FF.
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            out |= static_cast<uint32_t>(MixChannel(static_cast<int>((over >> shift) & 0xFF),
                                                    static_cast<int>((under >> shift) & 0xFF), a))
                   << shift;
        }
        return out;
    };
    // BlendColor's alpha 0x80 is halved to the weight 64, with the tint laid over the opaque
    // picture 0xFF336699.
    const uint32_t tinted = (mix(0x80FF0000, 0xFF336699, 0x80 / 2) & 0xFFFFFF) | 0xFF000000u;
    EXPECT_EQ(menu_.Background().Pixel(40, 30), tinted);
    EXPECT_GT((tinted >> 16) & 0xFF, 0x33u) << "redder";
    EXPECT_LT(tinted & 0xFF, 0x99u) << "less blue";

    // Drawn over the frame's background (black), the opaque picture shows as it is.
    screen.FillRect(0, 0, kW, kH, 0xFF000000, kBlendCopy);
    // The screen was refilled black after opening, yet the menu still shows the tinted picture, so
    // its background was taken when the menu opened.
    const TARGB8888& shot = Compose();
    EXPECT_EQ(Rgb(shot, 40, 30), tinted & 0xFFFFFF) << "behind the buttons";
    EXPECT_EQ(Rgb(shot, CentreX(0), CentreY(0)), kIdle) << "the button over it";

    source_.x = CentreX(0);
    source_.y = CentreY(0);
    // One frame with the pointer on the button switches it to the hover colour.
    Frame();
    EXPECT_EQ(Rgb(Compose(), CentreX(0), CentreY(0)), kHover);

    // No tint: the picture as it was, opaque.
    screen.FillRect(0, 0, kW, kH, 0x00102030, kBlendCopy);
    // A layout with no buttons still builds the background, copied with alpha forced to FF.
    OpenWith(Layout({}));
    EXPECT_EQ(menu_.Background().Pixel(40, 30), 0xFF102030u);
    EXPECT_EQ(Rgb(Compose(), 40, 30), 0x102030u);
}

TEST_F(MenuScreenTest, HitSizeMakesAPictureWithoutHitAreasClickable) {
    // An animation whose single motion is one 16 × 8 fill, with no hit area of its own.
    TABMPFileData data;
    data.frameWidth = 16;
    data.frameHeight = 8;
    TABMPMotion m;
    m.name = "plain";
    TABMPLayer layer;
    layer.name = "face";
    TABMPKeyframe k;
    k.type = kElementFill;
    k.dest = {0, 0, 16, 8};
    layer.keyframes = {k};
    m.layers.push_back(layer);
    data.motions.push_back(m);
    test::WriteFile("System/Menu/plain.b", WriteAnimationFile(data));
    // Button 0 at (20,20) gets HitSize 4,2,8,4, offset from its position, so it covers x 24..31
    // and y 22..25. Button 1 at the origin has neither a hit area nor a HitSize.
    OpenWith(
        "ButtonCount=2\nbtn[0].Action=save\nbtn[0].Filename=plain.b\nbtn[0].Position=20,20,0\n"
        "btn[0].HitSize=4,2,8,4\n"
        "btn[1].Action=load\nbtn[1].Filename=plain.b\nbtn[1].Position=0,0,0\n");
    ClickAt(1, 1);
    EXPECT_EQ(Frame().code, 0) << "no hit area, no HitSize";
    ClickAt(23, 21);
    EXPECT_EQ(Frame().code, 0) << "beside the hit rectangle";
    // (31,25) is the bottom-right pixel of that rectangle, while (23,21) lies one pixel left of
    // and above its top-left corner.
    ClickAt(24 + 7, 22 + 3);
    EXPECT_EQ(Frame().code, kMenuCodeSave);
}

// Escape and one frame end the first opening, with the button disabled by the cancel.
TEST_F(MenuScreenTest, OpeningsWithTheSameLayoutReuseTheLayers) {
    test::WriteFile("System/Menu/Other.dat", Layout({"save", "log"}));
    OpenWith(Layout({"load"}));
    const TButtonLib* first = &menu_.Button(0);
    EXPECT_EQ(menu_.LayoutFile(), "System\\Menu\\Layout.dat");
    Press(kEscape);
    Frame();

    // The file changes on disk, but Open with the same layout name keeps the layers it has: one
    // button, the same object.
    test::WriteFile("System/Menu/Layout.dat", Layout({"load", "save"}));
    menu_.Open();
    ASSERT_EQ(menu_.ButtonCount(), 1) << "not read again";
    EXPECT_EQ(&menu_.Button(0), first);
    EXPECT_TRUE(menu_.Button(0).Enabled()) << "enabled again after the cancel";
    EXPECT_EQ(Motion(0), "*Enable");

    game_.Settings().menuFile = "Other.dat";
    menu_.Open();
    EXPECT_EQ(menu_.LayoutFile(), "System\\Menu\\Other.dat");
    EXPECT_EQ(menu_.ButtonCount(), 2);

    // A missing menu file falls back to Layout.dat. Since the layout in use was Other.dat,
    // Layout.dat is read anew, and the two-button version written above appears.
    game_.Settings().menuFile = "Missing.dat";
    menu_.Open();
    EXPECT_EQ(menu_.LayoutFile(), "System\\Menu\\Layout.dat") << "the default when it is missing";
    EXPECT_EQ(menu_.ButtonCount(), 2) << "read again: it changed";

    // Clear drops the layers and the layout name and closes the menu, so a frame returns no code.
    menu_.Clear();
    EXPECT_EQ(menu_.ButtonCount(), 0);
    EXPECT_EQ(menu_.LayoutFile(), "");
    EXPECT_EQ(Frame().code, 0) << "cleared: closed";
}

TEST_F(MenuScreenTest, MissingEmptyAndAbsurdLayoutsStillOpenAndCancel) {
    // Raw bytes that include a NUL, so the string takes its length from sizeof less the terminator
    // instead of stopping at the NUL.
    static constexpr char kBinary[] = "\x00\xFF=\x81\n=\n\x82\xA0[0].=1\nButtonCount=\x81";
    struct Case {
        const char* what;
        std::string text;
        bool logs;  // an error line is expected
    } cases[] = {
        {"empty", "", false},
        {"counts without entries", "ButtonCount=3\nImageCount=2\n", false},
        {"negative and huge counts", "ButtonCount=-1\nImageCount=999999999999\n", true},
        {"missing pictures",
         "ButtonCount=1\nImageCount=1\nbtn[0].Action=load\nbtn[0].Filename=none.png,none.b\n"
         "img[0].Filename=none.b\n",
         true},
        {"absurd numbers",
         "ButtonCount=1\nBlendColor=$1FFFFFFFFF\nBeginMuteTime=-100\n"
         "btn[0].Filename=btn.b\nbtn[0].Position=2147483647,-2147483648,99999\n"
         "btn[0].HitSize=2147483647,2147483647,2147483647,2147483647\nbtn[0].Action=:::::\n",
         false},
        {"binary", std::string(kBinary, sizeof kBinary - 1), false},
    };
    // Each case opens, takes a click, an arrow key and a draw, and must still cancel on Escape in
    // the next frame. Among these cases, only a bad count or a missing picture writes an error
    // line.
    for (const auto& [what, text, logs] : cases) {
        ClearErrorLog();
        OpenWith(text);
        EXPECT_EQ(!ErrorLogLines().empty(), logs) << what;
        EXPECT_TRUE(menu_.IsOpen()) << what;
        ClickAt(CentreX(0), CentreY(0));
        Press(kDown);
        Compose();
        Press(kEscape);
        EXPECT_EQ(Frame().code, kMenuCodeCancel) << what;
    }

    // No layout file at all: one error line naming it, and the menu still cancels.
    ClearErrorLog();
    // std::remove returns 0 on success, and Clear makes Open look for the file again.
    ASSERT_EQ(std::remove("System/Menu/Layout.dat"), 0);
    menu_.Clear();
    menu_.Open();
    // Exactly one line, naming the path with backslashes once converted from CP932. With no
    // buttons, Enter has nothing to click, so it cancels.
    ASSERT_EQ(ErrorLogLines().size(), 1u);
    EXPECT_NE(Cp932ToUtf8(ErrorLogLines()[0]).find("System\\Menu\\Layout.dat"), std::string::npos);
    EXPECT_EQ(menu_.ButtonCount(), 0);
    Press(kReturn);
    EXPECT_EQ(Frame().code, kMenuCodeCancel);
}

}  // namespace
}  // namespace suzuri
