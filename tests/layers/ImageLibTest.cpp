// The image layer: loading (rectangles, files, the no-reload rule), tweens and their easing,
// drawing through a real compositor, mouse-over motions, enable/disable and the saved state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "base/Error.h"
#include "graphics/CellDraw.h"
#include "graphics/DisplayPresenter.h"
#include "layers/ImageLib.h"

namespace suzuri {
namespace {

// Builds one keyframe with a fixed modulate colour of 0x00FF00; dest defaults to all zeros and
// action to kActionNone.
TABMPKeyframe Key(uint32_t time, uint8_t type, std::array<int16_t, 4> dest = {},
                  uint8_t action = kActionNone) {
    TABMPKeyframe k;
    k.time = time;
    k.type = type;
    k.dest = dest;
    k.modulateColour = 0x00FF00;
    k.action = action;
    return k;
}

// Wraps the keyframes in a motion with a single layer named "L".
TABMPMotion Motion(std::string name, std::vector<TABMPKeyframe> keys) {
    TABMPMotion m;
    m.name = std::move(name);
    TABMPLayer layer;
    layer.name = "L";
    layer.keyframes = std::move(keys);
    m.layers.push_back(std::move(layer));
    return m;
}

// A 40×20 animation: "Idle" with a hit area over its left half, "*OnMouse", "*OffMouse" and
// optionally "*Disable" (all with the same hit area).
std::vector<uint8_t> ButtonAnimation(bool withDisable) {
    TABMPFileData data;
    data.name = "button";
    data.frameWidth = 40;
    data.frameHeight = 20;
    // Each motion has a full 40×20 fill whose 1000 ms key carries kActionJump, plus a "hit" layer
    // covering x 0 to 20.
    auto motion = [](std::string name) {
        TABMPMotion m =
            Motion(std::move(name), {Key(0, kElementFill, {0, 0, 40, 20}),
                                     Key(1000, kElementFill, {0, 0, 40, 20}, kActionJump)});
        TABMPLayer hit;
        hit.name = "hit";
        hit.keyframes = {Key(0, kElementHit, {0, 0, 20, 20}),
                         Key(1000, kElementHit, {0, 0, 20, 20})};
        m.layers.push_back(std::move(hit));
        return m;
    };
    data.motions = {motion("Idle"), motion("*OnMouse"), motion("*OffMouse")};
    if (withDisable) data.motions.push_back(motion("*Disable"));
    return WriteAnimationFile(data);
}

// Every test runs in a fresh temporary folder that already holds button.b (without "*Disable") and
// button2.b (with it).
class ImageLibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile("button.b", ButtonAnimation(false));
        test::WriteFile("button2.b", ButtonAnimation(true));
    }
    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    TImageLib layer;
};

TEST_F(ImageLibTest, RectFillsTheHalfOpenRectangleWithTheColourAndItsAlpha) {
    TARGB8888 screen;
    screen.SetSize(160, 80);
    TARGB8888CellDraw cells;
    cells.SetTarget(&screen);
    // The rectangle runs from (10, 20) up to but not including (100, 50), so it is 90 wide and 30
    // high. Its state file name spells the colour in lower-case hex after a '$'.
    ASSERT_TRUE(layer.SetRect(10, 20, 100, 50, 0x80FF0000u));
    EXPECT_EQ(layer.State().file, "rect,10,20,100,50,$80ff0000");
    EXPECT_EQ(layer.Width(), 90);
    EXPECT_EQ(layer.Height(), 30);
    layer.Show();
    layer.Update(255, 16);
    layer.Draw(cells, 255, 0, 0);
    // The frame is rendered over opaque black, so pixels the layer did not touch read back as
    // 0xFF000000.
    cells.Render(0xFF000000u, false, kCellFullPriority);

    const uint32_t inside = screen.Pixel(10, 20);
    EXPECT_EQ(screen.Pixel(99, 49), inside);
    // Alpha 0x80 of pure red over black gives a red channel of about 128, with green and blue left
    // at zero.
    EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 128, 2);  // half-transparent red
    EXPECT_EQ(inside & 0xFFFF, 0u);
    // Each point lies one step outside an edge: left, top, right and bottom.
    for (auto [x, y] : {std::pair{9, 20}, {10, 19}, {100, 49}, {99, 50}}) {
        EXPECT_EQ(screen.Pixel(x, y), 0xFF000000u) << x << "," << y;
    }
}

TEST_F(ImageLibTest, RectFieldsFallBackToTheirDefaults) {
    // Upper-case "RECT" is accepted, and empty fields fall back to an 800×600 rectangle.
    ASSERT_TRUE(layer.LoadImage("RECT,,,,,", "", false));
    EXPECT_EQ(layer.Width(), 800);
    EXPECT_EQ(layer.Height(), 600);
}

TEST_F(ImageLibTest, AlphaZeroHiddenOrOutOfMaskIssuesNoCommands) {
    ASSERT_TRUE(layer.SetRect(0, 0, 10, 10, 0xFFFFFFFFu));
    layer.Show();
    TARGB8888CellDraw cells;
    layer.Draw(cells, 255, 0, 0);
    // This baseline shows an opaque, shown rectangle does queue draw commands, so each zero below
    // comes from the one change in its case.
    EXPECT_GT(cells.PendingCommands(), 0);

    struct Case {
        const char* what;
        void (*change)(TImageLib&);
    } cases[] = {
        {"alpha 0", [](TImageLib& l) { l.FadeTo(0, 0); }},
        {"hidden", [](TImageLib& l) { l.Hide(); }},
        {"draw mask", [](TImageLib& l) { l.SetMasks(255, 0); }},
        {"hover rect without the pointer", [](TImageLib& l) { l.SetHoverRect(0, 0, 5, 5); }},
    };
    // Each case uses its own fresh layer, so one change cannot leak into the next case.
    for (const Case& c : cases) {
        TImageLib l;
        l.SetRect(0, 0, 10, 10, 0xFFFFFFFFu);
        l.Show();
        c.change(l);
        TARGB8888CellDraw fresh;
        l.Draw(fresh, 255, 0, 0);
        EXPECT_EQ(fresh.PendingCommands(), 0) << c.what;
    }
}

TEST_F(ImageLibTest, HoverRectIsRelativeToTheAnchoredCorner) {
    ASSERT_TRUE(layer.SetRect(0, 0, 10, 10, 0xFFFFFFFFu));
    layer.Show();
    // A 10×10 rectangle with anchor (1, 1) at (50, 50) puts its corner at 45. The hover rectangle
    // 0..5 therefore covers 45 to 49 in both axes, half-open, which is what the drawn and
    // not-drawn cases trace.
    layer.SetAnchor(1, 1);
    layer.MoveTo(50, 50, 0, 0);
    layer.SetHoverRect(0, 0, 5, 5);
    struct Case {
        int x, y;
        bool drawn;
    } cases[] = {{45, 45, true}, {49, 49, true}, {50, 49, false}, {44, 46, false}, {51, 51, false}};
    for (const Case& c : cases) {
        layer.MouseMove(255, c.x, c.y);
        TARGB8888CellDraw cells;
        layer.Draw(cells, 255, 0, 0);
        EXPECT_EQ(cells.PendingCommands() > 0, c.drawn) << c.x << "," << c.y;
    }
}

TEST_F(ImageLibTest, SameFileIsNotReloadedUnlessForced) {
    ASSERT_TRUE(layer.LoadImage("button.b", "", false));
    layer.Show();
    layer.SelectMotion(1, true);
    // A reload would hide the layer and start motion 0 again.
    ASSERT_TRUE(layer.LoadImage("BUTTON.b", "", false));
    EXPECT_TRUE(layer.Visible());
    EXPECT_EQ(layer.Animation().CurrentMotion(), 1);
    // Forcing the reload hides the layer and restarts motion 0.
    ASSERT_TRUE(layer.LoadImage("button.b", "", true));
    EXPECT_FALSE(layer.Visible());
    EXPECT_EQ(layer.Animation().CurrentMotion(), 0);
}

TEST_F(ImageLibTest, MissingOrBrokenFilesLeaveAnEmptyLayerWithTheNames) {
    test::WriteFile("broken.b", std::string("not an animation"));
    for (const char* name : {"nothing.png", "broken.b"}) {
        TImageLib l;
        // A missing file and an unreadable one both return false but still record both names, and
        // the layer is left 0 wide.
        EXPECT_FALSE(l.LoadImage(name, "extra.txt", false)) << name;
        EXPECT_EQ(l.State().file, name);
        EXPECT_EQ(l.State().extra, "extra.txt");
        EXPECT_EQ(l.Width(), 0);
    }
}

TEST_F(ImageLibTest, MoveToJumpsOrReachesTheTargetExactlyAtTheEnd) {
    // A zero duration jumps at once, including z.
    layer.MoveTo(100, 50, 3, 0);
    EXPECT_EQ(layer.State().x, 100);
    EXPECT_EQ(layer.State().z, 3);

    layer.MoveTo(200, 150, 13, 1000);
    // Halfway through 1000 ms the layer is linear in each axis: x 100→200 gives 150, y 50→150
    // gives 100, and z 3→13 gives 8. After 900 ms x is 190, and only at the full 1000 ms does it
    // reach 200 exactly.
    layer.Update(255, 500);
    EXPECT_EQ(layer.State().x, 150);
    EXPECT_EQ(layer.State().y, 100);
    EXPECT_EQ(layer.State().z, 8);
    layer.Update(255, 400);
    EXPECT_EQ(layer.State().x, 190);
    layer.Update(255, 100);
    EXPECT_EQ(layer.State().x, 200);
    EXPECT_EQ(layer.State().y, 150);
    EXPECT_EQ(layer.State().z, 13);

    layer.FadeTo(55, 100);
    // Alpha starts at 255, so halfway through a 100 ms fade to 55 gives 255 − 200 / 2 = 155;
    // running past the end clamps at 55.
    layer.Update(255, 50);
    EXPECT_EQ(layer.State().alpha, 155);
    layer.Update(255, 1000);
    EXPECT_EQ(layer.State().alpha, 55);
}

TEST(ImageTweenTest, EasingValuesAtFixedProgress) {
    // The random source always returns 30, so easing 6 gives the same value on every run.
    const TRandomSource fixed = [](int) { return 30; };
    struct Case {
        int easing, p, expected;
    } cases[] = {
        {1, 256, 250},   {1, 512, 500}, {5, 256, 250},  {2, 512, 500}, {2, 256, 318},
        {3, 256, 500},   {3, 512, 812}, {4, 256, 36},   {4, 512, 189}, {6, 512, 817},
        {6, 1024, 1000}, {0, 1, 1000},  {7, 512, 1000}, {1, -5, 0},    {1, 2000, 1000},
    };
    for (const Case& c : cases) {
        // TweenValue maps progress p from 0 to 1024 onto 0 to 1000. p below 0 clamps to the start
        // and above 1024 to the end, while easings 0 and 7 give the end value at any progress
        // tested (p 1 and 512).
        EXPECT_EQ(TweenValue(c.easing, 0, 1000, c.p, fixed), c.expected)
            << "easing " << c.easing << " at " << c.p;
    }
}

TEST_F(ImageLibTest, LeavingTheHitAreaSelectsOffMouseOnceAndCallsTheHookOnce) {
    ASSERT_TRUE(layer.LoadImage("button.b", "", false));
    layer.Show();
    layer.MoveTo(100, 100, 0, 0);
    layer.Update(255, 16);
    int over = 0, out = 0;
    layer.SetMouseOverHook([&](TImageLib&) { ++over; });
    layer.SetMouseOutHook([&](TImageLib&) { ++out; });

    // Two moves inside the hit area select "*OnMouse" but call the over hook only once.
    layer.MouseMove(255, 105, 105);
    layer.MouseMove(255, 106, 105);
    EXPECT_EQ(layer.CurrentMotion(), layer.MotionIndex("*OnMouse"));
    EXPECT_EQ(over, 1);
    // The layer sits at 100, so its hit area covers x 100 to 119; 125 is inside the 40-pixel frame
    // but outside the hit area.
    layer.MouseMove(255, 125, 105);  // the right half has no hit area
    layer.MouseMove(255, 130, 105);
    // Three moves outside select "*OffMouse" and call the out hook once.
    layer.MouseMove(255, 10, 10);
    EXPECT_EQ(layer.CurrentMotion(), layer.MotionIndex("*OffMouse"));
    EXPECT_EQ(out, 1);

    // A mouse mask that misses the fan-out's mask ignores the pointer.
    layer.SetMasks(1, 255);
    // A mouse mask of 2 shares no bit with the 1 set above, so the hover is ignored.
    layer.MouseMove(2, 105, 105);
    EXPECT_EQ(over, 1);
}

TEST_F(ImageLibTest, HitTestFollowsAnchorAndOwnHitRect) {
    ASSERT_TRUE(layer.LoadImage("button.b", "", false));
    layer.Show();
    // The 40×20 frame anchored at (1, 2) and placed at (100, 100) has Left(0) = 80, Top(0) = 80
    // and Left(2) = 120.
    layer.SetAnchor(1, 2);
    layer.MoveTo(100, 100, 0, 0);
    layer.SetHitRect(30, 0, 40, 5);
    layer.Update(255, 16);
    EXPECT_EQ(layer.Left(0), 80);
    EXPECT_EQ(layer.Top(0), 80);
    EXPECT_EQ(layer.Left(2), 120);
    // The animation's hit area covers only its left 20 pixels, x 80 to 99, so (100, 80) misses.
    EXPECT_TRUE(layer.HitTest(80, 80));
    EXPECT_FALSE(layer.HitTest(100, 80));
    // The layer's own rectangle (30, 0, 40, 5) is taken from the corner at (80, 80), so it covers
    // x 110 to 119 and y 80 to 84; y = 85 falls just outside.
    EXPECT_TRUE(layer.HitTest(110, 84));  // the layer's own rectangle
    EXPECT_FALSE(layer.HitTest(110, 85));
}

TEST_F(ImageLibTest, DisableHidesWithoutDisableMotionAndKeepsItVisibleWithOne) {
    ASSERT_TRUE(layer.LoadImage("button.b", "", false));
    layer.Show();
    // Without a "*Disable" motion, disabling also hides the layer.
    layer.Disable();
    EXPECT_FALSE(layer.Visible());
    EXPECT_FALSE(layer.Enabled());

    TImageLib with;
    ASSERT_TRUE(with.LoadImage("button2.b", "", false));
    with.Show();
    with.Disable();
    // With a "*Disable" motion, the layer stays visible and shows that motion instead.
    EXPECT_TRUE(with.Visible());
    EXPECT_FALSE(with.Enabled());
    EXPECT_EQ(with.CurrentMotion(), with.MotionIndex("*Disable"));
    with.Enable();
    EXPECT_TRUE(with.Visible());
    EXPECT_TRUE(with.Enabled());
}

TEST_F(ImageLibTest, DeferredModeRecordsAndRestoreReplays) {
    ASSERT_TRUE(layer.LoadImage("button.b", "", false));
    layer.Show();
    // Remember is called before deferred mode starts; the calls that follow are held back and
    // leave the file and motion unchanged.
    layer.Remember();
    SetImageDeferred(true);
    layer.Hide();
    EXPECT_TRUE(layer.LoadImage("button2.b", "", false));
    layer.SelectMotion(2, true);
    layer.Show();
    EXPECT_EQ(layer.State().file, "button.b") << "nothing loads while deferred";
    EXPECT_EQ(layer.CurrentMotion(), 0);
    // Deferred mode is switched off before Restore, which then applies the held-back load, motion
    // and Show in order.
    SetImageDeferred(false);
    layer.Restore();
    EXPECT_EQ(layer.State().file, "button2.b");
    EXPECT_EQ(layer.CurrentMotion(), 2);
    EXPECT_TRUE(layer.Visible());
}

TEST_F(ImageLibTest, MotionChangeHookSeesMotionsChosenWhileVisible) {
    ASSERT_TRUE(layer.LoadImage("button.b", "", false));
    layer.Show();
    int changes = 0;
    layer.SetMotionChangeHook([&](TImageLib&) { ++changes; });
    // No change is reported for the motion the load started with.
    layer.Update(255, 16);
    EXPECT_EQ(changes, 0);
    // The name lookup ignores case. The hook fires once over the two updates that follow, not once
    // per update.
    layer.SelectMotionByName("*offmouse", true);
    layer.Update(255, 16);
    layer.Update(255, 16);
    EXPECT_EQ(changes, 1);
    // An unknown name leaves the motion at 2.
    layer.SelectMotionByName("NoSuchMotion", true);
    EXPECT_EQ(layer.CurrentMotion(), 2);
}

// A w×h PNG file of one colour, written into the working folder.
void WritePng(const std::string& name, int w, int h, uint32_t colour) {
    // Returns from the calling test through ASSERT_TRUE if writing fails, showing the error text.
    std::string error;
    ASSERT_TRUE(WriteScreenPng(name, std::vector<uint32_t>(size_t(w) * h, colour), w, h, error))
        << error;
}

TEST_F(ImageLibTest, ASecondFileAddsItsMotionsOrItsPicture) {
    WritePng("face.png", 8, 6, 0xFF0000FFu);
    WritePng("other.png", 5, 5, 0xFF00FF00u);
    // "wave.b": motions "a" and "b" over its own 3×3 red picture.
    TABMPFileData data;
    data.name = "wave";
    data.frameWidth = 8;
    data.frameHeight = 6;
    TABMPFile own;
    own.name = "own";
    own.format = 2;
    // The comma expression writes own.png first and then reads it back as the bytes of the
    // embedded picture.
    own.bytes = test::ReadFile((WritePng("own.png", 3, 3, 0xFFFF0000u), std::string("own.png")));
    data.images.push_back(own);
    TABMPKeyframe k = Key(0, kElementImage, {0, 0, 8, 6});
    data.motions = {Motion("a", {k}), Motion("b", {k})};
    test::WriteFile("wave.b", WriteAnimationFile(data));

    // A picture driven by the motions of a ".b" file.
    ASSERT_TRUE(layer.LoadImage("face.png", "wave.b", false));
    EXPECT_EQ(layer.Animation().MotionName(1), "b");
    ASSERT_NE(layer.Animation().Image(0), nullptr);
    EXPECT_EQ(layer.Animation().Image(0)->Width(), 8);
    EXPECT_EQ(layer.Animation().Image(0)->Pixel(7, 5), 0xFF0000FFu);
    EXPECT_EQ(layer.State().extra, "wave.b");

    // An animation whose first picture is replaced.
    ASSERT_TRUE(layer.LoadImage("wave.b", "other.png", false));
    EXPECT_EQ(layer.Animation().MotionName(0), "a");
    EXPECT_EQ(layer.Animation().Image(0)->Pixel(4, 4), 0xFF00FF00u);

    // A second file that is not there adds nothing; one that is there but broken fails the load.
    ASSERT_TRUE(layer.LoadImage("face.png", "nothing.b", false));
    EXPECT_EQ(layer.Animation().Data().motions.size(), 1u) << "the picture alone";
    // The four bytes "ABMP" alone make a file that is present but unreadable, so the load fails
    // and leaves no picture.
    test::WriteFile("broken.b", std::vector<uint8_t>{'A', 'B', 'M', 'P'});
    EXPECT_FALSE(layer.LoadImage("face.png", "broken.b", false));
    EXPECT_EQ(layer.Animation().Image(0), nullptr);
}

TEST_F(ImageLibTest, ALayerSavedInsideADelayResumesTheRestOfItOnLoad) {
    // Keyframe 1 (at 100 ms) holds its layer for 500 ms when entered; the save falls 200 ms into
    // that hold. The loaded layer must wait the remaining 300 ms, not a fresh 500, and not be
    // released at once.
    TABMPFileData data;
    data.name = "hold";
    data.frameWidth = 40;
    data.frameHeight = 20;
    TABMPKeyframe hold = Key(100, kElementFill, {0, 0, 40, 20}, kActionFixedDelayShort);
    // The 500 ms hold is the figure the test relies on.
    hold.argA = 50;  // 50 × 10 ms
    data.motions = {Motion("Idle", {Key(0, kElementFill, {0, 0, 40, 20}), hold,
                                    Key(2000, kElementFill, {0, 0, 40, 20})})};
    test::WriteFile("hold.b", WriteAnimationFile(data));
    ASSERT_TRUE(layer.LoadImage("hold.b", "", false));
    layer.Show();
    // The first 100 ms reach keyframe 1 and start its hold. The next 200 ms leave 300 ms of it,
    // while the layer's time stays at 100.
    layer.Update(0xFF, 100);
    layer.Update(0xFF, 200);
    ASSERT_EQ(layer.LayerTime(0), 100);
    ASSERT_EQ(layer.Animation().LayerDelay(0), 300);
    TMemoryStream stream;
    layer.SaveState(stream);

    TImageLib copy;
    stream.Seek(0);
    copy.LoadState(stream);
    EXPECT_EQ(copy.Animation().LayerDelay(0), 300);
    // 250 of the remaining 300 ms pass with the time still held at 100.
    copy.Update(0xFF, 250);
    EXPECT_EQ(copy.LayerTime(0), 100) << "still held";
    // 50 ms of this update end the hold and the other 50 ms move the layer's time from 100 to 150.
    copy.Update(0xFF, 100);
    EXPECT_EQ(copy.LayerTime(0), 150) << "the hold ended 50 ms into this update";
    layer.Update(0xFF, 250);
    layer.Update(0xFF, 100);
    EXPECT_EQ(copy.LayerTime(0), layer.LayerTime(0)) << "the saved layer ran the same way";
}

TEST_F(ImageLibTest, ASaveInTheMiddleOfAMovementLoadsToTheSamePicture) {
    // An animation whose fill widens between two keyframes, on a layer that is moving with ease
    // out and fading: saved part way through all three, the loaded copy draws the same picture
    // then and after both have run on.
    TABMPFileData data;
    data.name = "grow";
    data.frameWidth = 40;
    data.frameHeight = 20;
    TABMPKeyframe from = Key(0, kElementFill, {0, 0, 4, 20});
    from.geometryMode = 1;  // linear
    data.motions = {Motion("Idle", {from, Key(1000, kElementFill, {0, 0, 40, 20})})};
    test::WriteFile("grow.b", WriteAnimationFile(data));
    ASSERT_TRUE(layer.LoadImage("grow.b", "", false));
    layer.Show();
    layer.SetEasing(3);
    // A zero-duration move first puts the layer at the origin, so the 800 ms move to (100, 40)
    // starts from a known point.
    layer.MoveTo(0, 0, 0, 0);
    layer.MoveTo(100, 40, 0, 800);
    layer.FadeTo(60, 800);
    // Two updates, 330 ms of the 800, stop the move, the fade and the widening fill part way
    // through.
    layer.Update(255, 150);
    layer.Update(255, 180);

    TMemoryStream stream;
    layer.SaveState(stream);
    TImageLib copy;
    stream.Seek(0);
    copy.LoadState(stream);

    // Renders a layer into a 160×80 frame over black and returns its pixels starting at Row(0), so
    // two pictures can be compared whole.
    auto picture = [](TImageLib& l) {
        TARGB8888 screen;
        screen.SetSize(160, 80);
        TARGB8888CellDraw cells;
        cells.SetTarget(&screen);
        l.Draw(cells, 255, 0, 0);
        cells.Render(0xFF000000u, false, kCellFullPriority);
        return std::vector<uint32_t>(screen.Row(0), screen.Row(0) + 160 * 80);
    };
    const std::vector<uint32_t> saved = picture(layer);
    // A fresh empty layer renders as plain black, so a match with it would mean nothing was drawn.
    EXPECT_NE(saved, picture(*std::make_unique<TImageLib>())) << "something is drawn";
    EXPECT_EQ(picture(copy), saved);
    // Both layers then run another 200 ms and must still draw the same picture.
    layer.Update(255, 200);
    copy.Update(255, 200);
    const std::vector<uint32_t> later = picture(layer);
    EXPECT_NE(later, saved) << "the movement went on";
    EXPECT_EQ(picture(copy), later);
}

TEST_F(ImageLibTest, StateRoundTripsAndDamagedBlocksAreRefused) {
    ASSERT_TRUE(layer.LoadImage("button.b", "", false));
    layer.Show();
    layer.MoveTo(12, 34, 5, 0);
    layer.FadeTo(99, 0);
    layer.SetAnchor(2, 1);
    layer.SelectMotion(2, true);
    // Effect slot 3, user text 1 and layer 0's time are set to values other than their defaults,
    // so the round trip has to carry them.
    layer.SetEffect(3, "mono");
    layer.SetUserText(1, "note");
    layer.SetLayerTime(0, 300);
    TMemoryStream stream;
    layer.SaveState(stream);

    TImageLib copy;
    stream.Seek(0);
    copy.LoadState(stream);
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_EQ(copy.State().file, layer.State().file);
    EXPECT_EQ(copy.State().x, 12);
    EXPECT_EQ(copy.State().alpha, 99);
    EXPECT_EQ(copy.State().anchorH, 2);
    EXPECT_EQ(copy.CurrentMotion(), 2);
    EXPECT_EQ(copy.Animation().CurrentMotion(), 2);
    EXPECT_EQ(copy.LayerTime(0), 300);
    EXPECT_TRUE(copy.Visible());
    EXPECT_EQ(copy.Effect(3), "mono");
    EXPECT_EQ(copy.State().userTexts[1], "note");

    std::vector<uint8_t> bytes = stream.Bytes();
    // Damages below are placed at or past these two offsets to land in the file-name slot and in
    // the user texts.
    constexpr size_t kFileSlot = 80, kUserTextSlots = 398;
    const test::ByteDamage damages[] = {
        {"tag", 0, 0},
        {"visible", 4, 7},
        {"file name longer than its slot", kFileSlot, 128},
        {"user text longer than its slot", kUserTextSlots + 64, 64},
        {"cut in the tag", test::kCutBytes, 2},
        {"cut in the motion", test::kCutBytes, 8},
        {"cut in the file name", test::kCutBytes, kFileSlot + 40},
        {"cut in a user text", test::kCutBytes, kUserTextSlots + 3},
        {"cut halfway", test::kCutBytes, bytes.size() / 2},
        {"cut in the last effect", test::kCutBytes, bytes.size() - 1},
    };
    for (const test::ByteDamage& d : damages) {
        const std::vector<uint8_t> b = test::Damaged(bytes, d);
        TMemoryStream s(b);
        TImageLib target;
        // Each target is a rectangle placed at (7, 8, 9) and left hidden. A refused load must keep
        // its file, x and hidden state and leave the stream at its start.
        ASSERT_TRUE(target.SetRect(1, 2, 3, 4, 0xFF102030u));
        target.MoveTo(7, 8, 9, 0);
        const std::string file = target.State().file;
        // Cut streams must throw EReadError; bad values only need to throw some EError.
        if (d.at == test::kCutBytes) {
            EXPECT_THROW(target.LoadState(s), EReadError) << d.what;
        } else {
            EXPECT_THROW(target.LoadState(s), EError) << d.what;
        }
        EXPECT_EQ(s.Position(), 0u) << d.what;
        EXPECT_EQ(target.State().file, file) << d.what;
        EXPECT_EQ(target.State().x, 7) << d.what;
        EXPECT_FALSE(target.Visible()) << d.what;
    }
}

}  // namespace
}  // namespace suzuri
