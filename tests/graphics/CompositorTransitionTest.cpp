// Screen transitions of TKelGraphic on a small scene: expected pixels are worked out from the
// 7-bit blend, wipe and colour arithmetic, not taken from the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Error.h"
#include "graphics/KelGraphic.h"

namespace suzuri {
namespace {

// A small screen; every pixel the tests read lies inside these 16 x 80.
constexpr int kW = 16, kH = 80;
// Both scenes are opaque, and they differ in every colour byte, so a blend or wipe between them
// shows up in each channel.
constexpr uint32_t kSceneA = 0xFF204060u, kSceneB = 0xFFC08040u;

// Channel i counts from the low byte, so i = 3 is alpha.
int Ch(uint32_t c, int i) {
    return static_cast<int>((c >> (8 * i)) & 0xFF);
}

// The inverse of Ch: v[0] goes to the low byte and v[3] to the alpha byte.
uint32_t Pack(const int v[4]) {
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

// Rounds toward minus infinity, as an arithmetic shift right by 7 would, where plain division
// would round toward zero: -1 gives -1, -128 gives -1, -129 gives -2.
int FloorShift7(int v) {
    return v >= 0 ? v / 128 : -((-v + 127) / 128);
}

// An opaque image without alpha drawn with Blend at `alpha` over d, neutral colours.
uint32_t ExpectBlend(uint32_t d, uint32_t s, int alpha) {
    if (alpha == 255) return s;  // Blend at full opacity of an image without alpha is a copy
    int out[4];
    // The 7-bit source weight, 0..127. For opaque s at alpha 128: 255*128/256 = 127, halved to 63.
    int a = ((Ch(s, 3) * alpha) / 256) / 2;
    for (int i = 0; i < 4; ++i) {
        // Colour bytes are scaled by 255/256 first, so kSceneA's 0x60 (96) becomes 95. The alpha
        // byte instead takes the alpha-scaled source alpha.
        int sp = i == 3 ? (Ch(s, 3) * alpha) / 256 : (Ch(s, i) * 255) / 256;
        // At alpha 128 over kSceneB, channel 0 gives 64 + floor((95 - 64) * 63 / 128) = 64 + 15 =
        // 79.
        out[i] = std::clamp(Ch(d, i) + FloorShift7((sp - Ch(d, i)) * a), 0, 255);
    }
    return Pack(out);
}

// Threshold wipe of source s (its alpha is the rule value) over d at `alpha`.
uint32_t ExpectWipe(uint32_t d, uint32_t s, int alpha) {
    // Maps alpha 0..255 onto a threshold of -32..256. The test's alpha 153 gives 153*288/255 - 32
    // = 140.
    int t = alpha * 288 / 255 - 32;
    // A ramp 32 rule steps wide. A rule value at or below t keeps the snapshot (f = 0), and one 32
    // or more above t gives f = 255. At t = 140, rule 144 gives f = 32 and rule 192 gives f = 255.
    int f = std::clamp((Ch(s, 3) - t) * 8, 0, 255);
    int out[4];
    for (int i = 0; i < 4; ++i) {
        // Unlike ExpectBlend, this starts from the snapshot s and moves toward d by f/2 out of
        // 128. The alpha byte is mixed the same way.
        out[i] = std::clamp(Ch(s, i) + FloorShift7((Ch(d, i) - Ch(s, i)) * (f / 2)), 0, 255);
    }
    return Pack(out);
}

// Records what the compositor hands an animated transition layer. `loads` sets StartTransition's
// answer and `finished` sets Finished(), so tests can drive both outcomes.
struct FakeLayer : ITransitionLayer {
    bool loads = true, finished = false;
    std::string started;
    uint32_t firstPixel = 0;
    int drawMask = -1, advanced = 0, replaced = 0;
    // Keeps the name and the snapshot's top-left pixel, so a test can check the layer received the
    // frozen scene.
    bool StartTransition(const std::string& file, const TARGB8888& snapshot) override {
        started = file;
        firstPixel = snapshot.Pixel(0, 0);
        return loads;
    }
    void ReplaceFirstImage(const TARGB8888&) override { ++replaced; }
    void SetSoundChannels(int, int) override {}
    void Advance(int elapsed) override { advanced += elapsed; }
    void Draw(TARGB8888CellDraw&, int mask) override { drawMask = mask; }
    bool Finished() const override { return finished; }
    void Reset() override {}
    // The two marker bytes make the layer's state part of the saved block. The block is 2 bytes
    // longer than kGraphicStateSize, and a cut inside those bytes must fail.
    void SaveState(TMemoryStream& s) override { s.WriteU16(0xBEEF); }
    void LoadState(TMemoryStream& s) override {
        if (s.ReadU16() != 0xBEEF) throw EError("layer state");
    }
};

class CompositorTransitionTest : public ::testing::Test {
  protected:
    // Registers Scene as g's scene callback, so g can have the current scene drawn itself; the int
    // argument is ignored.
    void SetUp() override {
        g.SetScreenSize(kW, kH);
        g.SetSceneCallback([this](TARGB8888CellDraw& cells, int) { Scene(cells); });
    }
    void Scene(TARGB8888CellDraw& cells) {
        // Covers the whole screen at priority 10, below the transition priorities 100, 300 and 500
        // used here. The window at priority 200 lies over rows and columns 2..7.
        cells.FillCommand(0, 0, kW, kH, 10, 0, scene, kBlendCopy);
        if (window) cells.FillCommand(2, 2, 8, 8, 200, 0, 0xFF0000FF, kBlendCopy);
    }
    void Frame() {
        // Queues this frame's commands into g's cells before Render composes them.
        Scene(g.Cells());
        g.Render(false);
    }
    // Freezes scene A and switches the scene to B, as a script does before a transition.
    void FreezeAThenB(int priority = kWholeScreenPriority) {
        // The Frame before Freeze puts scene A on screen, so the frozen picture holds A. Switching
        // to B afterwards makes every later frame differ from the snapshot.
        scene = kSceneA;
        Frame();
        g.Freeze(priority);
        scene = kSceneB;
    }

    FakeLayer layer;
    // `layer` is declared before `g`, so it is constructed before g and destroyed after it, and
    // the pointer g holds stays valid.
    TKelGraphic g{&layer};
    uint32_t scene = kSceneA;
    bool window = false;
};

TEST_F(CompositorTransitionTest, FrozenPictureStaysUntilTheTransitionEnds) {
    FreezeAThenB();
    EXPECT_EQ(g.State(), kTransFrozen);
    // Frames drawn while frozen do not reach the screen. Advance does not end a frozen state
    // either; only EndTransition does.
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(g.Screen().Pixel(5, 50), kSceneA);
    g.Advance(1000);
    EXPECT_EQ(g.State(), kTransFrozen);
    g.EndTransition();
    EXPECT_EQ(g.State(), kTransNone);
    EXPECT_EQ(g.Screen().Pixel(5, 50), kSceneA);
    Frame();
    EXPECT_EQ(g.Screen().Pixel(5, 50), kSceneB);
    // Once the transition ends, the snapshot reads as opaque black.
    EXPECT_EQ(g.Snapshot().Pixel(0, 0), 0xFF000000u);
}

TEST_F(CompositorTransitionTest, WholeScreenCrossFadeGoesThroughTheWorkImage) {
    FreezeAThenB();
    g.FadeOut(100, kWholeScreenPriority, "");
    // Elapsed runs 0, 25, 50, 99, so h is 255 (a plain copy of A), 192, 128 and 3. The screen
    // keeps showing B while Work holds the blend.
    for (int step : {0, 25, 25, 49}) {
        g.Advance(step);
        Frame();
        int h = 255 - g.Elapsed() * 255 / 100;
        ASSERT_EQ(&g.ImageForCapture(), &g.Work());
        EXPECT_EQ(g.Work().Pixel(3, 60), ExpectBlend(kSceneB, kSceneA, h)) << g.Elapsed();
        EXPECT_EQ(g.Screen().Pixel(3, 60), kSceneB);
    }
    // Reaching the 100 duration ends the cross-fade by itself.
    g.Advance(1);
    EXPECT_EQ(g.State(), kTransNone);
    Frame();
    EXPECT_EQ(&g.ImageForCapture(), &g.Screen());
    EXPECT_EQ(g.Screen().Pixel(3, 60), kSceneB);
}

TEST_F(CompositorTransitionTest, CommandFormCrossFadeLeavesHigherLayersOnTop) {
    window = true;
    FreezeAThenB(100);
    g.FadeOut(100, 100, "");
    g.Advance(50);
    Frame();
    EXPECT_EQ(&g.ImageForCapture(), &g.Screen());
    // Elapsed 50 of 100 gives h = 255 - 127. Column 12 lies outside the window, which itself stays
    // unblended on top.
    EXPECT_EQ(g.Screen().Pixel(12, 60), ExpectBlend(kSceneB, kSceneA, 255 - 127));
    EXPECT_EQ(g.Screen().Pixel(3, 3), 0xFF0000FFu);
    // The frozen picture was taken below priority 100, so the window is not in it.
    EXPECT_EQ(g.Snapshot().Pixel(3, 3), kSceneA);
}

TEST_F(CompositorTransitionTest, FadeInEndsFrozenOnTheSnapshot) {
    FreezeAThenB();
    g.FadeIn(80, kWholeScreenPriority, "");
    g.Advance(40);
    Frame();
    // A fade-in blends the snapshot back in with a rising alpha: 40*255/80 = 127.
    EXPECT_EQ(g.Work().Pixel(1, 1), ExpectBlend(kSceneB, kSceneA, 40 * 255 / 80));
    g.Advance(40);
    // At the full duration a fade-in returns to the frozen state, and later frames show A, not the
    // live scene B.
    EXPECT_EQ(g.State(), kTransFrozen);
    Frame();
    EXPECT_EQ(g.Screen().Pixel(1, 1), kSceneA);
}

TEST_F(CompositorTransitionTest, ColourFadeEndsOrStaysByTheColourAlpha) {
    struct Case {
        uint32_t colour;
        int stateAfter;
    } cases[] = {
        {0x00FF0000u, kTransNone}, {0x01FF0000u, kTransColour}, {0x80FF0000u, kTransColour}};
    for (const Case& c : cases) {
        scene = kSceneB;
        // Each case advances 120 ms in total, past the 100 ms duration. Only a colour with alpha 0
        // lets the transition end.
        g.ColourFade(100, kWholeScreenPriority, 0, c.colour);
        g.Advance(60);
        EXPECT_EQ(g.State(), kTransColour);
        g.Advance(60);
        EXPECT_EQ(g.State(), c.stateAfter) << std::hex << c.colour;
        // Clears any colour state left over before the next case starts.
        g.EndTransition();
    }
    // The overlay that stays: operation 0 at full progress, per channel
    // (A x C) / 256 + ((255 - A) x s) / 256 with A = 0x80. Without a duration it is a cut.
    int s[3] = {0x40, 0x80, 0xC0}, c[3] = {0x00, 0x00, 0xFF}, out[4] = {0, 0, 0, 0xFF};
    // With s = {64, 128, 192}: out[0] = 0 + 127*64/256 = 31, out[1] = 63, and out[2] = 127 + 95 =
    // 222. Alpha stays 0xFF.
    for (int i = 0; i < 3; ++i) out[i] = 0x80 * c[i] / 256 + (255 - 0x80) * s[i] / 256;
    for (int duration : {10, 0}) {
        // Each run starts from no transition, so the zero-duration cut is tested on its own.
        g.EndTransition();
        g.ColourFade(duration, kWholeScreenPriority, 0, 0x80FF0000u);
        g.Advance(duration);
        EXPECT_EQ(g.State(), kTransColour);
        Frame();
        EXPECT_EQ(g.Work().Pixel(4, 70), Pack(out)) << "duration " << duration;
    }
}

TEST_F(CompositorTransitionTest, CommandFormColourFadeMixesTheColours) {
    scene = kSceneB;
    g.ColourFade(100, 500, 0, 0x80FF0000u);
    g.Advance(50);
    Frame();
    // mix(0, 0x80FF0000, 127): alpha 128*127/255 = 63, red 255*127/255 = 127; drawn as a Blend
    // fill.
    int fill[4] = {0, 0, 127, 63}, out[4];
    // The 7-bit weight, 31. On the alpha byte: 255 + floor((63 - 255) * 31 / 128) = 255 - 47 =
    // 208.
    int a = 63 / 2;
    for (int i = 0; i < 4; ++i) {
        out[i] = std::clamp(Ch(kSceneB, i) + FloorShift7((fill[i] - Ch(kSceneB, i)) * a), 0, 255);
    }
    EXPECT_EQ(g.Screen().Pixel(9, 9), Pack(out));
}

TEST(CompositorColourOperationTest, WholeScreenOperationsExactValues) {
    // Colour 0x80C0C000 (A 128): red C 192 over s 100, green C 192 over s 200, blue C 0 over s 0.
    struct Case {
        int op;
        uint32_t expected;
    } cases[] = {
        {0, 0x7F91C300u},  // r 96+49, g 96+99, b 0
        {1, 0x7FC4FF00u},  // r 100+96, g min(255, 200+96)
        {2, 0x7F57AF00u},  // s x (255 - 63x128/255) / 256: r 87, g 175
        {3, 0x7F789200u},  // s + (255-2s) x 48 / 128: r 120, g 200-54 (toward the negative)
    };
    for (const Case& c : cases) {
        TARGB8888 img;
        img.SetSize(2, 1);
        // Alpha 0x7F, red 100, green 200, blue 0. The alpha byte comes through unchanged in every
        // expected value.
        img.SetPixel(0, 0, 0x7F64C800u);
        ApplyScreenColourOperation(img, c.op, 0x80C0C000u);
        EXPECT_EQ(img.Pixel(0, 0), c.expected) << "operation " << c.op;
    }
}

TEST_F(CompositorTransitionTest, RuleWipeTakesTheRuleAsSnapshotAlpha) {
    test::TempDir dir;
    // The relative name "rule.bmp" is resolved against the working directory, so the test runs
    // inside the temporary directory.
    test::ScopedChdir chdir(dir.Path());
    TARGB8888 rule;
    rule.SetSize(kW, kH);
    for (int y = 0; y < kH; ++y) {
        // The rule value is the low byte, x*16, giving 0..240 across the 16 columns.
        for (int x = 0; x < kW; ++x) rule.SetPixel(x, y, 0xFF000000u | uint32_t(x * 16));
    }
    TMemoryStream bmp;
    ASSERT_TRUE(rule.SaveToStream(&bmp));
    test::WriteFile(dir / "rule.bmp", bmp.Bytes());

    FreezeAThenB();
    g.FadeOut(100, kWholeScreenPriority, "rule.bmp");
    EXPECT_EQ(g.State(), kTransWipeOut);
    // Column 5 has rule value 80, which becomes the snapshot's alpha while A's colour is kept.
    EXPECT_EQ(g.Snapshot().Pixel(5, 7) >> 24, 80u);
    g.Advance(40);
    Frame();
    // 255 - 102 = 153, so the wipe threshold is 140. Columns 0..9 stay near the snapshot, and
    // columns 12 and 15 are almost all B.
    int alpha = 255 - 40 * 255 / 100;
    for (int x = 0; x < kW; x += 3) {
        uint32_t snap = (kSceneA & 0xFFFFFF) | uint32_t(x * 16) << 24;
        EXPECT_EQ(g.Work().Pixel(x, 30), ExpectWipe(kSceneB, snap, alpha)) << x;
    }
    g.EndTransition();

    // A missing rule picture leaves the snapshot opaque.
    FreezeAThenB();
    g.FadeIn(100, kWholeScreenPriority, "absent.bmp");
    EXPECT_EQ(g.State(), kTransWipeIn);
    EXPECT_EQ(g.Snapshot().Pixel(5, 7) >> 24, 255u);
}

TEST_F(CompositorTransitionTest, AnimatedTransitionRunsThroughTheLayer) {
    FreezeAThenB(70000);
    // At this priority, the named transition goes to the layer instead of the compositor's own
    // blending.
    g.FadeOut(100, 70000, "Wipe\\Circle.B");
    EXPECT_EQ(g.State(), kTransAnimated);
    EXPECT_EQ(layer.started, "Wipe\\Circle.B");
    EXPECT_EQ(layer.firstPixel, kSceneA);
    Frame();
    EXPECT_EQ(layer.drawMask, 60000);
    // Elapsed time is passed through to the layer. The end is decided by the layer's Finished(),
    // not by the 100 duration: 31 ms are enough here.
    g.Advance(30);
    EXPECT_EQ(layer.advanced, 30);
    EXPECT_EQ(g.State(), kTransAnimated);
    layer.finished = true;
    g.Advance(1);
    EXPECT_EQ(g.State(), kTransNone);

    // An animation that cannot be loaded still lets the scene appear.
    layer.loads = false;
    FreezeAThenB();
    // When StartTransition fails, the compositor falls back to a plain cross-fade.
    g.FadeOut(100, kWholeScreenPriority, "broken.b");
    EXPECT_EQ(g.State(), kTransCrossFade);
    g.EndTransition();
    // Fading in never takes an animation.
    FreezeAThenB();
    g.FadeIn(100, kWholeScreenPriority, "x.b");
    EXPECT_EQ(g.State(), kTransFrozen);
}

TEST_F(CompositorTransitionTest, PresentsTheWorkImageDuringWholeScreenTransitions) {
    struct Recorder : IFramePresenter {
        std::vector<const TARGB8888*> images;
        std::vector<size_t> runs;
        // Keeps only the image address and the number of row runs of each presented frame.
        void PresentFrame(const TARGB8888& image, const std::vector<TBandRows>& rows) override {
            images.push_back(&image);
            runs.push_back(rows.size());
        }
    } presenter;
    for (int i = 0; i < 4; ++i) Frame();
    // Four frames are enough for the picture to settle, so the second presentation finds nothing
    // redrawn and presents no frame.
    g.Present(presenter, false, false);  // the first presentation is full
    g.Present(presenter, false, false);  // then nothing changed
    ASSERT_EQ(presenter.images.size(), 1u);
    FreezeAThenB();
    g.FadeOut(100, kWholeScreenPriority, "");
    g.Advance(10);
    Frame();
    g.Present(presenter, false, false);
    ASSERT_EQ(presenter.images.size(), 2u);
    // During a whole-screen fade the presented image is Work, not Screen.
    EXPECT_EQ(presenter.images[1], &g.Work());
}

TEST_F(CompositorTransitionTest, StateBlockRoundTripsAndRejectsDamage) {
    g.SetBackground(0x123456);
    g.SetSoundChannels(3, 4);
    FreezeAThenB(300);
    g.FadeOut(100, 300, "rule\\wipe01.png");
    g.Advance(40);
    TMemoryStream saved;
    g.SaveState(saved);
    // The extra 2 bytes are FakeLayer's marker, written after the graphic's block.
    ASSERT_EQ(saved.Size(), kGraphicStateSize + 2);
    const uint8_t* b = saved.Data();
    // The background is stored little-endian with its alpha forced to 0xFF.
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24, 0xFF123456u);
    // The rule name is stored as a length byte (15) followed by its bytes from offset 6.
    EXPECT_EQ(b[5], 15);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 6), 15), "rule\\wipe01.png");
    EXPECT_EQ(b[133], kTransWipeOut);
    EXPECT_EQ(b[136], 40);
    EXPECT_EQ(b[140], 100);
    EXPECT_EQ(b[153], 3);
    EXPECT_EQ(b[154], 4);
    // The priority is a little-endian 16-bit value at offsets 156-157.
    EXPECT_EQ(b[156] | b[157] << 8, 300);
    saved.Data()[200] = 0x5A;  // the tail of the record is carried along untouched

    FakeLayer otherLayer;
    TKelGraphic other(&otherLayer);
    other.SetScreenSize(kW, kH);
    saved.Seek(0);
    other.LoadState(saved);
    EXPECT_EQ(other.State(), kTransWipeOut);
    EXPECT_EQ(other.Elapsed(), 40);
    EXPECT_EQ(other.Priority(), 300);
    EXPECT_EQ(other.RuleName(), "rule\\wipe01.png");
    TMemoryStream again;
    other.SaveState(again);
    // A load followed by a save reproduces every byte, including the one changed at offset 200.
    EXPECT_EQ(again.Bytes(), saved.Bytes());

    // A damaged block changes nothing.
    struct Damage {
        size_t at;
        uint8_t value;
    } damages[] = {{133, 10}, {5, 128}, {152, 4}};
    for (const Damage& d : damages) {
        // A fresh copy for each case, so only one damage is present at a time.
        TMemoryStream bad(saved.Bytes());
        bad.Data()[d.at] = d.value;
        EXPECT_THROW(other.LoadState(bad), EError) << d.at;
        EXPECT_EQ(bad.Position(), 0u) << d.at;
        EXPECT_EQ(other.State(), kTransWipeOut);
        EXPECT_EQ(other.Elapsed(), 40);
    }
    // Cut in the background, the rule name, the times, the carried tail and the layer's state.
    for (size_t cut : {size_t{2}, size_t{60}, size_t{100}, size_t{138}, size_t{200},
                       kGraphicStateSize - 1, kGraphicStateSize + 1}) {
        TMemoryStream shortStream(
            std::vector<uint8_t>(saved.Bytes().begin(), saved.Bytes().begin() + cut));
        EXPECT_THROW(other.LoadState(shortStream), EReadError) << cut;
        EXPECT_EQ(shortStream.Position(), 0u) << cut;
        EXPECT_EQ(other.RuleName(), "rule\\wipe01.png") << cut;
        EXPECT_EQ(other.Elapsed(), 40) << cut;
    }

    // An animated transition gets its first image back from the snapshot.
    FreezeAThenB();
    g.FadeOut(100, kWholeScreenPriority, "a.b");
    TMemoryStream animated;
    g.SaveState(animated);
    animated.Seek(0);
    other.LoadState(animated);
    // Restoring an animated transition hands the layer its first image again, once.
    EXPECT_EQ(otherLayer.replaced, 1);
}

TEST_F(CompositorTransitionTest, ResetAllReturnsToAPlainBlackScreen) {
    g.SetBackground(0xFFFFFF);
    FreezeAThenB();
    g.ColourFade(100, kWholeScreenPriority, 2, 0x80FFFFFF);
    g.ResetAll();
    // ResetAll clears the colour fade, restores the whole-screen priority and sets an opaque black
    // background, so a render shows plain black.
    EXPECT_EQ(g.State(), kTransNone);
    EXPECT_EQ(g.Priority(), kWholeScreenPriority);
    EXPECT_EQ(g.Background(), 0xFF000000u);
    g.Render(false);
    EXPECT_EQ(g.Screen().Pixel(7, 41), 0xFF000000u);
    // An empty size is refused, and the screen keeps its previous width.
    EXPECT_THROW(g.SetScreenSize(0, 10), EError);
    EXPECT_EQ(g.Screen().Width(), kW);
}

}  // namespace
}  // namespace suzuri
