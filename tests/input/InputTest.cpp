/*
 * Drives TInput against a fake input source one simulated frame at a time. Each test sets keys,
 * wheel, pointer and focus on the fake, advances the clock through the fixture, and then queries
 * the resulting held, pressed, released, repeating and clicked states. Most tests first wait out
 * the dead time that follows activation, because input read during it is dropped. Further cases
 * cover exact modifier matching, mapping between window and game coordinates, idle cursor hiding,
 * listing the key codes that match a query, and synthesizing key strokes back into the source.
 */
#include "input/InputLib.h"

#include <gtest/gtest.h>

#include "platform/FakeInputSource.h"

namespace suzuri {
namespace {

using test::FakeInputSource;

class InputTest : public ::testing::Test {
  protected:
    // Advances the clock by `ms` and runs one update.
    void Frame(int ms = 10) {
        now += ms;
        input.Update(now, ms);
    }
    // Gets past the dead time that follows activation.
    void Settle() {
        // 31 frames of 10 ms make 310 ms, just past the 300 ms dead time that the first test
        // reaches at the end of its loop.
        for (int i = 0; i < 31; ++i) Frame();
    }

    FakeInputSource src;
    TInput input{src};
    int64_t now = 1000;
};

TEST_F(InputTest, InputIsIgnoredDuringTheDeadTimeAfterActivation) {
    src.keys['A'] = true;
    src.wheel = 1;
    src.x = 50;
    src.y = 60;
    int elapsed = 0;
    // With a 300 ms dead time the loop stops at 290 ms, so the frame after it lands exactly on the
    // boundary.
    while (elapsed + 10 < kDeadTimeMs) {
        Frame();
        elapsed += 10;
        EXPECT_FALSE(input.Held('A')) << elapsed;
        EXPECT_FALSE(input.Held(kKeyWheelUp));
        EXPECT_EQ(input.PointerX(), kPointerUnknown);
    }
    Frame();  // 300 ms reached
    EXPECT_TRUE(input.Pressed('A'));
    EXPECT_EQ(input.PointerX(), 50);
    // The wheel step made during the dead time was dropped, not delivered late.
    EXPECT_FALSE(input.Held(kKeyWheelUp));

    // Losing and regaining the focus starts a new dead time.
    src.active = false;
    Frame();
    src.active = true;
    Frame();
    // 'A' is still down on the source, yet it no longer reads as held, because regaining the focus
    // began a new dead time.
    EXPECT_FALSE(input.Held('A'));
}

TEST_F(InputTest, ModifierBitsMustMatchExactly) {
    Settle();
    src.keys['A'] = true;
    src.keys[kKeyCtrl] = true;
    src.keys[162] = true;
    Frame();
    // Plain 65 fails because Ctrl is down and the query carries no Ctrl bit.
    EXPECT_FALSE(input.Pressed(65));
    EXPECT_TRUE(input.Pressed(0x1041));
    EXPECT_FALSE(input.Pressed(0x5041));             // Ctrl+Shift asked, only Ctrl held
    EXPECT_TRUE(input.Held(kKeyCtrl | kCodeShift));  // modifier keys themselves always match
    EXPECT_TRUE(input.Held(162));
    src.keys[kKeyCtrl] = false;
    Frame();
    // Once the generic Ctrl key is up, the bare code matches even though side key 162 is still
    // held, so 162 does not count as a Ctrl modifier here.
    EXPECT_FALSE(input.Held(0x1041));
    EXPECT_TRUE(input.Held(65));
}

TEST_F(InputTest, PressReleaseRepeatAcrossFrames) {
    Settle();
    src.keys['B'] = true;
    Frame();
    EXPECT_TRUE(input.Pressed('B'));
    EXPECT_TRUE(input.Query('B' | kQueryPressedOrRepeating));
    EXPECT_FALSE(input.Repeating('B'));
    int held = 0;
    // Pressed is true only on the first frame; Repeating turns on when the hold time reaches
    // kRepeatDelayMs and then stays on.
    while (held < 800) {
        Frame();
        held += 10;
        EXPECT_FALSE(input.Pressed('B')) << held;
        EXPECT_TRUE(input.Held('B'));
        EXPECT_EQ(input.Repeating('B'), held >= kRepeatDelayMs) << held;
        EXPECT_EQ(input.Query('B' | kQueryPressedOrRepeating), held >= kRepeatDelayMs) << held;
    }
    src.keys['B'] = false;
    Frame();
    EXPECT_TRUE(input.Released('B'));
    EXPECT_TRUE(input.Query('B' | kQueryReleased));
    EXPECT_FALSE(input.Held('B'));
    Frame();
    // Released lasts for a single frame.
    EXPECT_FALSE(input.Released('B'));
    // Keys outside the read ranges and above the state table never answer.
    EXPECT_FALSE(input.Held(20));
    EXPECT_FALSE(input.Held(4000));
    EXPECT_FALSE(input.Query('B' | 0x50000));
}

TEST_F(InputTest, ClickNeedsReleaseNearThePressPosition) {
    struct Case {
        int rx, ry;
        bool click;
    };
    // Each release position is the press point 100,100 plus an offset. Offsets of up to 15 pixels
    // on each axis, of either sign, still count as a click; 16 or 20 pixels do not.
    const Case cases[] = {{110, 105, true},  {120, 100, false}, {100, 115, true},
                          {100, 116, false}, {85, 85, true},    {84, 100, false}};
    for (const Case& c : cases) {
        src.x = 100;
        src.y = 100;
        Settle();
        int count = input.PressCount();
        src.keys[kKeyMouseLeft] = true;
        Frame();
        EXPECT_EQ(input.PressCount(), count + 1);
        EXPECT_EQ(input.PressX(), 100);
        EXPECT_TRUE(input.Flags() & kFlagLeft);
        src.x = c.rx;
        src.y = c.ry;
        // The pointer moves while the button is still down, and the click is judged against the
        // position recorded on the press frame, which PressX reports.
        Frame();
        src.keys[kKeyMouseLeft] = false;
        Frame();
        EXPECT_TRUE(input.Released(kKeyMouseLeft));
        EXPECT_EQ(input.Clicked(kKeyMouseLeft), c.click) << c.rx << "," << c.ry;
        EXPECT_EQ(input.Query(kKeyMouseLeft | kQueryReleased), c.click);
    }
    // Keyboard keys click wherever the pointer is.
    src.keys['C'] = true;
    Frame();
    // The pointer jumps 300 pixels between press and release, far past the limit that applies to
    // the mouse.
    src.x = 400;
    src.keys['C'] = false;
    Frame();
    EXPECT_TRUE(input.Clicked('C'));
}

TEST_F(InputTest, WheelBecomesKeys240And241) {
    Settle();
    src.wheel = 2;
    Frame();
    EXPECT_TRUE(input.Pressed(kKeyWheelUp));
    EXPECT_FALSE(input.Held(kKeyWheelDown));
    Frame();
    // src.wheel is not reset, yet the next frame reports the wheel key released, so one wheel step
    // lasts a single frame.
    EXPECT_TRUE(input.Released(kKeyWheelUp));
    src.wheel = -1;
    Frame();
    EXPECT_TRUE(input.Pressed(kKeyWheelDown));
}

TEST_F(InputTest, PointerIsMappedAndClamped) {
    // A 1280x960 window showing a 640x480 game behind a 100-pixel letter-box on the left.
    src.width = 1280;
    src.height = 960;
    input.SetPointerMapping(-50.0, 0.0, 2.0);
    Settle();
    struct Case {
        int wx, wy, gx, gy;
    };
    // Game x is window x / 2 − 50, rounded and clamped to 0..639, with y clamped to 0..479. For
    // example, 301 gives 100.5 → 101, y 3 gives 1.5 → 2, 20 gives −40 → 0, y 2000 gives 1000 →
    // 479, and 5000 gives 2450 → 639.
    const Case cases[] = {{100, 0, 0, 0}, {301, 3, 101, 2}, {20, 2000, 0, 479}, {5000, 7, 639, 4}};
    for (const Case& c : cases) {
        src.x = c.wx;
        src.y = c.wy;
        Frame();
        EXPECT_EQ(input.PointerX(), c.gx) << c.wx;
        EXPECT_EQ(input.PointerY(), c.gy) << c.wy;
    }
    // SetPointer runs the mapping backwards before warping the source pointer: (101 + 50) × 2 =
    // 302 and 2 × 2 = 4.
    input.SetPointer(101, 2);
    ASSERT_EQ(src.warps.size(), 1u);
    EXPECT_EQ(src.warps[0], std::make_pair(302, 4));
    // A nonsensical scale is not taken.
    input.SetPointerMapping(0.0, 0.0, 0.0);
    src.x = 10;
    Frame();
    // The earlier −50/×2 mapping would turn x 10 into −45 and clamp it to 0, so reading 10 shows
    // that mapping no longer applies.
    EXPECT_EQ(input.PointerX(), 10);
}

TEST_F(InputTest, CursorHidesWhenIdleAndShowsOnMovement) {
    input.SetCursorHideDelay(100);
    Settle();
    EXPECT_FALSE(src.cursorVisible);  // idle for 310 ms already
    src.x += 3;
    Frame();
    EXPECT_TRUE(src.cursorVisible);
    // With a 100 ms delay, nine more idle frames (90 ms) keep the cursor shown and the tenth hides
    // it, so hiding starts when idle time reaches the delay.
    for (int i = 0; i < 9; ++i) Frame();
    EXPECT_TRUE(src.cursorVisible);
    Frame();
    EXPECT_FALSE(src.cursorVisible);

    input.SetCursorHideDelay(0);  // no idle hiding
    // A delay of 0 shows the cursor at once, without waiting for a frame.
    EXPECT_TRUE(src.cursorVisible);
    Frame();
    EXPECT_TRUE(src.cursorVisible);

    input.ShowCursor(false);
    EXPECT_FALSE(src.cursorVisible);
    src.active = false;  // never hidden over other windows
    Frame();
    EXPECT_TRUE(src.cursorVisible);
    src.active = true;
    input.ShowCursor(true);
    EXPECT_TRUE(src.cursorVisible);
}

TEST_F(InputTest, KeysMatchingListsCodesWithModifiers) {
    Settle();
    src.keys[kKeyShift] = true;
    src.keys[160] = true;
    Frame();
    // Shift alone: the modifier keys 16-18 are never listed, so the side key 160 is.
    EXPECT_EQ(input.KeysMatching(kQueryPressed),
              (std::vector<std::string>{std::to_string(160 | kCodeShift)}));
    src.keys[160] = false;
    Frame();
    // With only Shift still down, the Shift key itself is listed as plain 16.
    EXPECT_EQ(input.KeysMatching(kQueryPressed), (std::vector<std::string>{"16"}));
    src.keys['A'] = true;
    src.keys['Z'] = true;
    src.keys[kKeyCtrl] = true;
    Frame();
    EXPECT_EQ(input.KeysMatching(kQueryPressed),
              (std::vector<std::string>{std::to_string('A' | kCodeShift | kCodeCtrl),
                                        std::to_string('Z' | kCodeShift | kCodeCtrl)}));
    // The query bits that were asked for are folded into each listed code as well.
    EXPECT_EQ(input.KeysMatching(kQueryHeld).front(),
              std::to_string('A' | kCodeShift | kCodeCtrl | kQueryHeld));
    src.keys['A'] = src.keys['Z'] = false;
    Frame();
    // With no other key down, both held modifiers come back as plain codes.
    EXPECT_EQ(input.KeysMatching(kQueryPressed), (std::vector<std::string>{"16", "17"}));
}

TEST_F(InputTest, SynthesizeSendsModifiersAroundTheKey) {
    struct Case {
        int32_t code;
        std::vector<std::string> sent;
    };
    // Bare codes post only the press and codes with the released bit post only the release, while
    // the held bit posts both. Modifiers go down Ctrl first, then Shift, and come up in reverse
    // order. Wheel codes post one step with the w prefix, and code 300 posts nothing.
    const Case cases[] = {
        {'A', {"+65"}},
        {'A' | kQueryReleased, {"-65"}},
        {'A' | kQueryHeld | kCodeShift | kCodeCtrl, {"+17", "+16", "+65", "-65", "-16", "-17"}},
        {kKeyWheelDown | kCodeAlt, {"+18", "w-1", "-18"}},
        {kKeyWheelUp | kQueryReleased, {"w+1"}},
        {300, {}},
    };
    for (const Case& c : cases) {
        src.posted.clear();
        input.Synthesize(c.code);
        EXPECT_EQ(src.posted, c.sent) << c.code;
    }
}

}  // namespace
}  // namespace suzuri
