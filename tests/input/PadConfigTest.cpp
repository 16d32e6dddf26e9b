/*
 * Checks the pad configuration helpers on their own: dead-zone scaling of stick axes, turning a
 * stick value into a pointer step, reading button, speed and dead-zone settings from the key=value
 * config file, and sending a configured button action as key, mouse or wheel events. It also
 * covers reading the keyboard as a pad and converting between the settings dialog's choices and
 * the file text. Events are captured by a fake input source that records each posted event as
 * text.
 */
#include "input/PadConfig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestUtil.h"
#include "platform/FakeInputSource.h"

namespace suzuri {
namespace {

TEST(PadConfigTest, DeadZone) {
    struct Case {
        int axis, zone, out;
    };
    // At 10 % the threshold is 32767 × 10 / 100 = 3276 after truncation, so ±3276 gives 0 and 3277
    // gives (3277 − 3276) × 100 / 90 = 1. A zone of 0 passes values through, and 100 % or more
    // gives 0. At 64 % the two signs come out as 25083 and −25080, not as mirror images.
    const Case cases[] = {
        {3000, 10, 0},    {32767, 10, 32767}, {-32768, 10, -32768}, {3276, 10, 0}, {3277, 10, 1},
        {-3276, 10, 0},   {-3277, 10, -1},    {16000, 0, 16000},    {-5, 0, -5},   {32767, 100, 0},
        {-32768, 150, 0}, {30000, 64, 25083}, {-30000, 64, -25080},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyDeadZone(c.axis, c.zone), c.out) << c.axis << " @" << c.zone;
    }
}

TEST(PadConfigTest, StickStep) {
    EXPECT_EQ(StickStep(32767, 400, 15), 6);  // round(399.99) = 400 px/s over 15 ms
    EXPECT_EQ(StickStep(-32768, 400, 1000), -400);
    // Half deflection is about 200 px/s, which gives 3 pixels in 15 ms; 100 is too small to move a
    // whole pixel.
    EXPECT_EQ(StickStep(16384, 400, 15), 3);
    EXPECT_EQ(StickStep(100, 400, 15), 0);
    EXPECT_EQ(StickStep(32767, 1000, 1000), 1000);
}

TEST(PadConfigTest, ReadsFileAndKeepsDefaultsWhenMissing) {
    TPadConfig defaults;
    EXPECT_EQ(defaults.buttons[0], 1024);
    EXPECT_EQ(defaults.speed, 400);
    EXPECT_EQ(defaults.deadZone, 10);

    test::TempDir dir;
    test::ScopedChdir cd(dir.Path());
    TPadConfig config;
    // Without the file, loading fails and the config keeps its defaults.
    EXPECT_FALSE(LoadPadConfig(kPadConfigFile, config));
    EXPECT_EQ(config.buttons[15], 1024);

    test::WriteFile(dir.Path() + "/GameData/System/config_pad.txt",
                    "Button1=-1\r\nbutton2=-2\r\nButton3=$441\r\nButton16=1089\r\nButton5=x\r\n"
                    "Speed=700\r\nDeadZone=250\r\nOther=1\r\n");
    // Key names match regardless of case (button2) and a $ prefix marks hex. Once the file loads,
    // missing or malformed buttons become 0 rather than keeping the default 1024.
    ASSERT_TRUE(LoadPadConfig(kPadConfigFile, config));
    EXPECT_EQ(config.buttons[0], -1);
    EXPECT_EQ(config.buttons[1], -2);
    EXPECT_EQ(config.buttons[2], 0x441);
    EXPECT_EQ(config.buttons[3], 0);  // missing
    EXPECT_EQ(config.buttons[4], 0);  // malformed
    EXPECT_EQ(config.buttons[15], 1089);
    EXPECT_EQ(config.speed, 700);
    EXPECT_EQ(config.deadZone, 100);  // limited to a percentage

    // A speed that is not a number falls back to 400 and an absent dead zone to 10, but absent
    // buttons become 0.
    config = ReadPadConfig(TKeyValueText("Speed=fast\r\n"));
    EXPECT_EQ(config.speed, 400);
    EXPECT_EQ(config.deadZone, 10);
    EXPECT_EQ(config.buttons[0], 0);
}

TEST(PadConfigTest, ButtonsSendClicksWheelAndKeyStrokes) {
    struct Case {
        int action;
        std::vector<std::string> onPress, onRelease;
    };
    // The first two cases show modifiers going down before the key and, on release, coming up
    // before it too. Wheel actions send only on press, while −4 and 1024 send nothing at all.
    const Case cases[] = {
        {0x441, {"+16", "+65"}, {"-16", "-65"}},
        {0x341, {"+17", "+18", "+65"}, {"-17", "-18", "-65"}},
        {kPadMouseLeft, {"+1"}, {"-1"}},
        {kPadMouseRight, {"+2"}, {"-2"}},
        {kPadMouseMiddle, {"+4"}, {"-4"}},
        {kPadWheelUp, {"w+1"}, {}},
        {kPadWheelDown, {"w-1"}, {}},
        {kPadNothing, {}, {}},
        {-4, {}, {}},
        {1024, {}, {}},
    };
    for (const Case& c : cases) {
        test::FakeInputSource out;
        SendPadButton(out, c.action, true, false);
        EXPECT_EQ(out.posted, c.onPress) << c.action;
        out.posted.clear();
        SendPadButton(out, c.action, false, true);
        EXPECT_EQ(out.posted, c.onRelease) << c.action;
        out.posted.clear();
        SendPadButton(out, c.action, false, false);
        EXPECT_TRUE(out.posted.empty());
    }
}

TEST(PadConfigTest, KeyboardAsPad) {
    struct Case {
        std::vector<int> keys;
        int x, y;
        uint32_t buttons;
    };
    // Z and Space both set button 0, and X sets button 1. Opposing directions cancel, including a
    // numeric-pad key against a cursor key.
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{'Z'}, 0, 0, 1u},
        {{32, 'X'}, 0, 0, 3u},  // Space is button 0 too
        {{'0', '1'}, 0, 0, (1u << 15) | (1u << 6)},
        {{37}, -32767, 0, 0},        // cursor left
        {{103}, -32767, -32767, 0},  // pad 7: up-left
        {{99}, 32767, 32767, 0},     // pad 3: down-right
        {{37, 39}, 0, 0, 0},         // left and right cancel
        {{104, 40}, 0, 0, 0},        // pad 8 and cursor down
    };
    for (const Case& c : cases) {
        TKeyboardPadState st = ReadKeyboardPad(
            [&](int vk) { return std::find(c.keys.begin(), c.keys.end(), vk) != c.keys.end(); });
        EXPECT_EQ(st.x, c.x);
        EXPECT_EQ(st.y, c.y);
        EXPECT_EQ(st.buttons, c.buttons);
    }
}

TEST(PadConfigTest, DialogChoicesRoundTripThroughTheFileText) {
    const std::string existing = "Button2=-1\r\nButton7=$441\r\nComment=keep\r\nSpeed=400\r\n";
    TPadConfig before = ReadPadConfig(TKeyValueText(existing));
    // Button2=-1 shows up as 2 in the first slot: each slot holds the 1-based number of the button
    // that performs that dialog action, or 0 for none.
    EXPECT_EQ(PadDialogChoices(before), (std::array<int, 5>{2, 0, 0, 0, 0}));

    // Speed 7 and dead zone 2 are written as 700 and 20, and unrelated keys such as Comment
    // survive.
    const std::string text = PadDialogSettingsText(existing, {1, 3, 0, 16, 0}, 7, 2);
    TKeyValueText kv(text);
    EXPECT_EQ(kv.Get("Comment"), "keep");
    EXPECT_EQ(kv.Get("Button7"), "0");  // every other button is cleared
    EXPECT_EQ(kv.Get("Speed"), "700");
    EXPECT_EQ(kv.Get("DeadZone"), "20");
    TPadConfig after = ReadPadConfig(kv);
    EXPECT_EQ(after.buttons[0], kPadMouseLeft);
    EXPECT_EQ(after.buttons[1], 0);
    EXPECT_EQ(after.buttons[2], kPadMouseRight);
    EXPECT_EQ(after.buttons[15], kPadWheelUp);
    // The choices read back from the new text match those that were written.
    EXPECT_EQ(PadDialogChoices(after), (std::array<int, 5>{1, 3, 0, 16, 0}));
}

}  // namespace
}  // namespace suzuri
