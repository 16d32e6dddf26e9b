// Playing animations: stepping and control actions, the interpolation modes, the key stack, and
// the commands and pixels an animation draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/AnimationBmp.h"
#include "config/SystemData.h"
#include "graphics/CellDraw.h"

namespace suzuri {
namespace {

// Builds a keyframe with only its time, element type, control action and the action's three
// arguments set; every other field keeps TABMPKeyframe's defaults.
TABMPKeyframe Key(uint32_t time, uint8_t type = kElementNone, uint8_t action = kActionNone,
                  uint8_t a = 0, uint8_t b = 0, uint8_t c = 0) {
    TABMPKeyframe k;
    k.time = time;
    k.type = type;
    k.action = action;
    k.argA = a;
    k.argB = b;
    k.argC = c;
    return k;
}

// A filled rectangle: dest holds x1, y1, x2, y2 as 16-bit values, and the colour goes into the
// modulate field with its own alpha.
TABMPKeyframe FillKey(uint32_t time, int x1, int y1, int x2, int y2, uint32_t rgb, uint8_t alpha) {
    TABMPKeyframe k = Key(time, kElementFill);
    k.dest = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
              static_cast<int16_t>(y2)};
    k.modulateColour = rgb;
    k.alpha = alpha;
    return k;
}

// stackMode 0 is a plain layer. The key-stack tests use 1 for a layer that pushes its values and 2
// for one that draws with the top entry and then pops it.
TABMPLayer Layer(std::vector<TABMPKeyframe> keys, uint8_t stackMode = 0, std::string name = "L") {
    TABMPLayer layer;
    layer.name = std::move(name);
    layer.stackMode = stackMode;
    layer.keyframes = std::move(keys);
    return layer;
}

TABMPMotion Motion(std::vector<TABMPLayer> layers, std::string name = "M") {
    TABMPMotion m;
    m.name = std::move(name);
    m.layers = std::move(layers);
    return m;
}

// Every test animation has a 16 × 16 frame; the name is given separately to Load.
TABMPFileData Data(std::vector<TABMPMotion> motions) {
    TABMPFileData d;
    d.frameWidth = 16;
    d.frameHeight = 16;
    d.motions = std::move(motions);
    return d;
}

// A solid w × h picture as the bytes of a 32-bit BMP.
std::vector<uint8_t> SolidBmp(int w, int h, uint32_t colour) {
    // The picture is saved through the image's own writer. A failed save counts as a test failure,
    // and the stream's bytes are returned either way.
    TARGB8888 img;
    img.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, colour);
    }
    img.UpdateHasAlpha();
    TMemoryStream s;
    EXPECT_TRUE(img.SaveToStream(&s));
    return s.Bytes();
}

// Hands a solid picture over in memory, for LoadStill, instead of as file bytes.
std::unique_ptr<TARGB8888> Solid(int w, int h, uint32_t colour) {
    auto img = std::make_unique<TARGB8888>();
    img->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img->SetPixel(x, y, colour);
    }
    img->UpdateHasAlpha();
    img->Touch();
    return img;
}

// One recorded call. A stop leaves name, volume and loop at their empty values.
struct SoundCall {
    std::string what;
    int channel = 0;
    std::string name;
    int volume = 0;
    bool loop = false;
};

// Records each play and stop in order. Level returns the same settable value for every channel, so
// a test can steer the voice jump.
struct RecordingSound : IAnimationSound {
    std::vector<SoundCall> calls;
    double level = 0.0;
    void PlaySound(int channel, const TABMPFile& sound, int volume, bool loop) override {
        calls.push_back({"play", channel, sound.name, volume, loop});
    }
    void StopSound(int channel) override { calls.push_back({"stop", channel, {}, 0, false}); }
    double Level(int) override { return level; }
};

// ---- stepping ----

TEST(AnimationBmpPlayTest, LoopBackToFirstKeyframeNeverFinishes) {
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(Data({Motion({Layer({FillKey(0, 0, 0, 4, 4, 0xFF0000, 255),
                                               Key(1000, kElementFill, kActionJump, 0)})})}),
                          "loop"));
    for (int i = 0; i < 100; ++i) {
        // 100 steps of 170 ms each play 17 seconds.
        anim.Advance(170);
        ASSERT_FALSE(anim.Finished()) << "after " << (i + 1) * 170 << " ms";
        // The jump at 1000 sends the layer back to keyframe 0 each time, so its time stays under
        // 1000 and it never finishes.
        ASSERT_LT(anim.LayerTime(0), 1000);
    }

    // Without the jump the same layer ends at its last keyframe.
    TAnimationBmp once;
    ASSERT_TRUE(once.Load(
        Data({Motion({Layer({FillKey(0, 0, 0, 4, 4, 0xFF0000, 255), Key(1000, kElementFill)})})}),
        "once"));
    once.Advance(999);
    EXPECT_FALSE(once.Finished());
    once.Advance(5000);
    EXPECT_TRUE(once.Finished());
    // 5999 ms were played in all, but the layer time stops at the last keyframe's 1000.
    EXPECT_EQ(once.LayerTime(0), 1000);  // clamped
}

TEST(AnimationBmpPlayTest, LongFramesAdvanceInStepsOfAtMost50ms) {
    // Keyframe 1 at 40 ms jumps back to 0 keeping the overshoot, once per step: the final time
    // tells the step sizes. 120 ms as 50, 50, 20: 50→10, 60→20, 40→0 (one 120 ms step would
    // give 80); 170 ms as 50, 50, 50, 20 ends at 10.
    struct Case {
        int elapsed;
        int time;
    };
    // 30 ms is one step that stays short of the jump at 40, so the time is simply 30.
    for (const Case c : {Case{30, 30}, Case{120, 0}, Case{170, 10}}) {
        TAnimationBmp anim;
        ASSERT_TRUE(anim.Load(
            Data({Motion({Layer({Key(0, kElementFill), Key(40, kElementFill, kActionJump, 0),
                                 Key(1000, kElementFill)})})}),
            "steps"));
        anim.Advance(c.elapsed);
        EXPECT_EQ(anim.LayerTime(0), c.time) << c.elapsed << " ms";
    }
}

TEST(AnimationBmpPlayTest, DelayActionsHoldTheLayerFromEntry) {
    struct Case {
        uint8_t action;
        uint8_t a;
        int delay;
        int randomAsked;  // the n handed to random(n), 0 when none
    };
    // The random source answers n / 2.
    const Case cases[] = {
        {kActionFixedDelay, 2, 2000, 0},
        {kActionFixedDelayShort, 7, 70, 0},
        {kActionRandomDelay, 3, 1500, 3000},
        {kActionRandomDelayShort, 9, 45, 90},
    };
    // Fixed delays take A × 1000 ms and the short ones A × 10 ms. The random ones ask random(n)
    // with that n and wait for the answer, n / 2 here: A 3 asks 3000 and waits 1500.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << int{c.action} << " A " << int{c.a});
        TAnimationBmp anim;
        std::vector<int> asked;
        anim.SetRandom([&asked](int n) {
            asked.push_back(n);
            return n / 2;
        });
        ASSERT_TRUE(anim.Load(
            Data(
                {Motion({Layer({Key(0, kElementFill, c.action, c.a), Key(10000, kElementFill)})})}),
            "delay"));
        anim.Advance(50);  // enters keyframe 0 at 50 ms
        EXPECT_EQ(anim.LayerTime(0), 50);
        EXPECT_EQ(anim.LayerDelay(0), c.delay);
        // Fixed delays never touch the random source.
        EXPECT_EQ(asked, c.randomAsked ? std::vector<int>{c.randomAsked} : std::vector<int>{});
        anim.Advance(c.delay);
        // Advancing by exactly the delay leaves the layer time where it entered.
        EXPECT_EQ(anim.LayerTime(0), 50) << "held for the whole delay";
        anim.Advance(30);
        EXPECT_EQ(anim.LayerTime(0), 80) << "moving again, and the delay is not re-entered";
    }
}

TEST(AnimationBmpPlayTest, SelectMotionRestartsAtStartMarkersAndIgnoresBadIndices) {
    TAnimationBmp anim;
    ASSERT_TRUE(
        anim.Load(Data({Motion({Layer({Key(0), Key(1000)})}, "Idle"),
                        Motion({Layer({Key(0), Key(700, kElementNone, kActionStart), Key(2000)}),
                                Layer({Key(0), Key(3000)})},
                               "*OnMouse")}),
                  "select"));
    // Motion names are matched regardless of case. An unknown name gives -1, and an index past the
    // last motion gives an empty name.
    EXPECT_EQ(anim.MotionIndex("*onmouse"), 1);
    EXPECT_EQ(anim.MotionIndex("idle"), 0);
    EXPECT_EQ(anim.MotionIndex("Other"), -1);
    EXPECT_EQ(anim.MotionName(1), "*OnMouse");
    EXPECT_EQ(anim.MotionName(2), "");
    // The 300 ms played here do not carry over, because selecting a motion restarts it.
    anim.Advance(300);
    anim.SelectMotion(1);
    EXPECT_EQ(anim.CurrentMotion(), 1);
    // Layer 0 restarts at its start marker, 700; layer 1 has no marker and restarts at 0.
    EXPECT_EQ(anim.LayerTime(0), 700);
    EXPECT_EQ(anim.LayerTime(1), 0);
    anim.SelectMotion(5);
    // Both indices are out of range, so the motion and the layer times stay as they were.
    anim.SelectMotion(-1);
    EXPECT_EQ(anim.CurrentMotion(), 1);
    EXPECT_EQ(anim.LayerTime(0), 700);
    // Layer -1 sets every layer. 2500 is past layer 0's last key at 2000, but layer 1 runs to
    // 3000, so the animation is not finished yet.
    anim.SetLayerTime(-1, 2500);
    EXPECT_EQ(anim.LayerTime(0), 2500);
    EXPECT_EQ(anim.LayerTime(1), 2500);
    EXPECT_FALSE(anim.Finished());
    anim.SetLayerTime(1, 3000);
    // The animation finishes only once every layer has reached its last keyframe.
    EXPECT_TRUE(anim.Finished());
}

TEST(AnimationBmpPlayTest, LoadRejectsMoreThan32KeyframesAndStaysEmpty) {
    std::vector<TABMPKeyframe> keys;
    // 33 keyframes in one layer, one more than the 32 allowed.
    for (uint32_t i = 0; i < 33; ++i) keys.push_back(FillKey(i * 10, 0, 0, 4, 4, 0xFFFFFF, 255));
    TAnimationBmp anim;
    EXPECT_FALSE(anim.Load(Data({Motion({Layer(keys)})}), "big"));
    // A rejected load leaves the empty state: the name "none", no motion, finished, and drawing
    // issues no command.
    EXPECT_EQ(anim.Name(), "none");
    EXPECT_EQ(anim.CurrentMotion(), -1);
    EXPECT_TRUE(anim.Finished());
    TARGB8888 screen;
    screen.SetSize(8, 8);
    TARGB8888CellDraw cells;
    cells.SetTarget(&screen);
    anim.DrawAnimation(cells, 0, 0, 0, 255);
    EXPECT_EQ(cells.PendingCommands(), 0);
}

// ---- control actions with sound and motions ----

TEST(AnimationBmpPlayTest, SoundActionsPlayOnEntryOnTheAnimationChannel) {
    // A picks the sound by its index in the file, B is the volume out of 255 with 0 meaning full,
    // and a non-zero C loops. Index 7 is past the two sounds the file has.
    TABMPFileData data = Data({Motion({Layer(
        {Key(0, kElementNone, kActionSound, 1, 100, 1),
         Key(100, kElementNone, kActionSound, 0, 0, 0), Key(200, kElementNone, kActionSound, 7),
         Key(300, kElementNone, kActionStopSound), Key(1000)})})});
    // Sound 0 is "bell" and sound 1 is "drum".
    data.sounds = {TABMPFile{"bell", 1, {1, 2, 3}}, TABMPFile{"drum", 0, {4}}};
    TAnimationBmp anim;
    RecordingSound sound;
    anim.SetSoundHook(&sound);
    anim.SetSoundChannel(3);
    // The parameter 128 scales every volume, so B 0 plays at 128.
    anim.SetParameter(128);
    ASSERT_TRUE(anim.Load(std::move(data), "snd"));
    anim.Advance(400);
    ASSERT_EQ(sound.calls.size(), 3u);  // sound 7 does not exist
    EXPECT_EQ(sound.calls[0].what, "play");
    EXPECT_EQ(sound.calls[0].channel, 3);
    EXPECT_EQ(sound.calls[0].name, "drum");
    // Integer arithmetic: 100 × 128 = 12800, and 12800 / 255 = 50.
    EXPECT_EQ(sound.calls[0].volume, 100 * 128 / 255);
    EXPECT_TRUE(sound.calls[0].loop);
    EXPECT_EQ(sound.calls[1].name, "bell");
    EXPECT_EQ(sound.calls[1].volume, 128);  // B = 0 is full volume
    EXPECT_FALSE(sound.calls[1].loop);
    EXPECT_EQ(sound.calls[2].what, "stop");
    EXPECT_EQ(sound.calls[2].channel, 3);
    anim.Advance(400);
    EXPECT_EQ(sound.calls.size(), 3u) << "entry actions run once per entry";
}

TEST(AnimationBmpPlayTest, VoiceJumpComparesTheChannelLevelWithB) {
    struct Case {
        double level;
        uint8_t b;
        bool jumps;
    };
    // With B 100 the layer jumps at level 0.5 and not at 0.3; with B 0 it jumps at 0.2 and not at
    // 0.1.
    for (const Case c :
         {Case{0.5, 100, true}, Case{0.3, 100, false}, Case{0.2, 0, true}, Case{0.1, 0, false}}) {
        TAnimationBmp anim;
        RecordingSound sound;
        sound.level = c.level;
        anim.SetSoundHook(&sound);
        ASSERT_TRUE(anim.Load(
            Data({Motion({Layer({Key(0), Key(100), Key(200),
                                 Key(300, kElementNone, kActionVoiceJump, 1, c.b), Key(2000)})})}),
            "voice"));
        anim.Advance(350);  // at 350 in keyframe 3; a jump to keyframe 1 gives 150
        EXPECT_EQ(anim.LayerTime(0), c.jumps ? 150 : 350) << c.level << " B " << int{c.b};
    }
}

TEST(AnimationBmpPlayTest, MotionActionSwitchesAndCarriesTheOvershoot) {
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(
        Data({Motion({Layer({Key(0), Key(80, kElementNone, kActionMotion, 1), Key(1000)})}),
              Motion({Layer({Key(0), Key(1000)}), Layer({Key(0), Key(1000)})}, "next")}),
        "motion"));
    anim.Advance(120);  // 50; 100 → motion 1 at 20 (the overshoot past 80); then + 20
    EXPECT_EQ(anim.CurrentMotion(), 1);
    // Both layers of the new motion start at the carried 20 and then take the last 20 ms step, 40
    // in all, so every layer takes the carry.
    EXPECT_EQ(anim.LayerTime(0), 40);
    EXPECT_EQ(anim.LayerTime(1), 40);
}

TEST(AnimationBmpPlayTest, EndActionFinishesEveryLayer) {
    TAnimationBmp anim;
    ASSERT_TRUE(
        anim.Load(Data({Motion({Layer({Key(0), Key(100, kElementNone, kActionEnd), Key(900)}),
                                Layer({Key(0), Key(5000)})})}),
                  "end"));
    // At 90 ms the End key at 100 is still ahead; the next 10 ms reach it.
    anim.Advance(90);
    EXPECT_FALSE(anim.Finished());
    anim.Advance(10);
    EXPECT_TRUE(anim.Finished());
    // End puts every layer at its own last keyframe (900 and 5000), although only the first layer
    // holds the End key.
    EXPECT_EQ(anim.LayerTime(0), 900);
    EXPECT_EQ(anim.LayerTime(1), 5000);
}

TEST(AnimationBmpPlayTest, SetTimeActionMovesEveryLayerAndClearsDelays) {
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(
        Data({Motion(
            {Layer({Key(0), Key(100, kElementNone, kActionSetTime, 2), Key(1500), Key(3000)}),
             Layer({Key(0, kElementNone, kActionFixedDelay, 1), Key(5000)})})}),
        "settime"));
    // After 50 ms layer 1 has entered its delay key: A 1 is 1000 ms.
    anim.Advance(50);
    EXPECT_EQ(anim.LayerDelay(1), 1000);
    // Step 2 reaches 100: every layer to 2000, delays cleared, the step stops; step 3 adds 20 to
    // both.
    anim.Advance(70);
    // SetTime with A 2 moves every layer to 2000 ms; the 20 is the step that follows.
    EXPECT_EQ(anim.LayerTime(0), 2020);
    EXPECT_EQ(anim.LayerTime(1), 2020);
    EXPECT_EQ(anim.LayerDelay(1), 0);
}

// ---- interpolation ----

TEST(AnimationInterpolationTest, FieldModes) {
    struct Case {
        int mode;
        int prev, cur, next, after;
        double t;
        int expected;
    };
    // Each case gives the key values before, at, after and two after the current time, with t the
    // fraction of the way from cur to next. Value, move and an unknown mode such as 9 all hold
    // cur.
    const Case cases[] = {
        {kInterpValue, 0, 10, 20, 30, 0.5, 10},
        {kInterpLinear, 0, 10, 20, 30, 0.25, 13},  // 12.5 rounds away from zero
        {kInterpLinear, 0, 10, -20, 30, 0.5, -5},
        {kInterpBSpline, 0, 10, 20, 30, 0.5, 15},
        {kInterpBSpline, 0, 0, 60, 60, 0.0, 10},    // (0 + 4·0 + 60) ÷ 6: not through the key
        {kInterpBSpline, 0, 0, 60, 60, 1.0, 50},    // (0 + 4·60 + 60) ÷ 6
        {kInterpEaseOut, 0, 0, 1024, 0, 0.5, 831},  // i = 512, 1024 − round(511^2.4 ÷ 16384)
        {kInterpEaseOut, 0, 0, 100, 0, 256.0 / 1023, 50},  // weight 512
        {kInterpEaseOut, 0, 0, 1024, 0, 0.0, 2},           // weight 1024 − 1022
        {kInterpEaseIn, 0, 0, 1024, 0, 0.5, 194},
        {kInterpEaseIn, 0, 0, 100, 0, 767.0 / 1023, 50},
        {kInterpHermite, 0, 0, 100, 100, 0.5, 50},
        {kInterpHermite, 0, 0, 100, 300, 0.5, 25},  // 50 + 100/8 − 300/8
        {kInterpHermite, 50, 10, 10, 90, 0.5, 6},   // equal keys: tangents −40/4 and 80/4
        {kInterpShake, 0, 0, 100, 0, 0.0, 10},      // ease-out 0 plus (30 − 20) × 1
        {kInterpMove, 0, 10, 20, 30, 0.5, 10},
        {9, 0, 10, 20, 30, 0.5, 10},
    };
    for (const Case& c : cases) {
        int asked = 0;
        // The source always answers 30 and records its n, so the test sees that only the shake
        // mode draws a random number, asking for 40.
        const TRandomSource random = [&asked](int n) {
            asked = n;
            return 30;
        };
        EXPECT_EQ(InterpolateField(c.mode, c.prev, c.cur, c.next, c.after, c.t, random), c.expected)
            << "mode " << c.mode << " t " << c.t;
        EXPECT_EQ(asked, c.mode == kInterpShake ? 40 : 0) << "mode " << c.mode;
    }
}

TEST(AnimationInterpolationTest, ColoursMixPerChannelOnlyInMode1) {
    // d = round(0.5 × 255) = 128: 255 × 127 ÷ 255 = 127 and 255 × 128 ÷ 255 = 128.
    EXPECT_EQ(InterpolateColour(kInterpLinear, 0x00FF00, 0xFF0000, 0.5), 0x807F00u);
    EXPECT_EQ(InterpolateColour(kInterpLinear, 0x102030, 0x405060, 1.0), 0x405060u);
    // Every mode except linear keeps the first colour, whatever the fraction.
    for (int mode : {0, 2, 3, 5, 7}) {
        EXPECT_EQ(InterpolateColour(mode, 0x102030, 0x405060, 0.7), 0x102030u) << mode;
    }
}

TEST(AnimationInterpolationTest, RandomTableIsFixedAndShapedByN) {
    // Resetting rewinds the table, so the same eight draws come back.
    ResetAnimationRandom();
    std::vector<int> first;
    for (int i = 0; i < 8; ++i) first.push_back(AnimationRandom(1000));
    ResetAnimationRandom();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(AnimationRandom(1000), first[i]);
    bool varied = false;
    for (int i = 1; i < 8; ++i) varied |= first[i] != first[0];
    EXPECT_TRUE(varied);
    // A positive n gives 0 to n − 1, a negative n a range of |n| centred on 0 (−20 to 19 for −40),
    // and 0 always gives 0.
    for (int i = 0; i < 2048; ++i) {
        const int p = AnimationRandom(40);
        ASSERT_TRUE(p >= 0 && p < 40) << p;
        const int m = AnimationRandom(-40);
        ASSERT_TRUE(m >= -20 && m < 20) << m;
        ASSERT_EQ(AnimationRandom(0), 0);
    }
}

TEST(AnimationInterpolationTest, LayersInterpolateByGroupAndMoveRectangles) {
    TABMPKeyframe a = FillKey(0, 0, 0, 10, 10, 0x000000, 0);
    TABMPKeyframe b = FillKey(1000, 100, 50, 200, 200, 0xFF00FF, 200);
    a.geometryMode = kInterpMove;
    a.colourMode = kInterpLinear;
    a.sourceMode = kInterpMove;
    a.source = {5, 5, 15, 15};
    a.sourceMotion = {20, -10, 0, 0};
    a.priority = 10;
    b.priority = 30;
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(Data({Motion({Layer({a, b})})}), "move"));
    // 500 ms is halfway between the keyframes at 0 and 1000.
    anim.SetLayerTime(0, 500);
    TABMPElement e;
    ASSERT_TRUE(anim.EvaluateLayer(0, e));
    EXPECT_EQ(e.dest, (std::array<int, 4>{50, 25, 60, 35}));  // moved, size of keyframe 0 kept
    // Source (5, 5, 15, 15) moved by half the source motion (20, −10) gives (15, 0, 25, 10), with
    // its size kept.
    EXPECT_EQ(e.source, (std::array<int, 4>{15, 0, 25, 10}));
    // Priority reaches 20, halfway from 10 to 30.
    EXPECT_EQ(e.priority, 20);
    EXPECT_EQ(e.modulate, 0x800080u);  // d = 128
    EXPECT_EQ(e.alpha, 100);           // 200 × 128 ÷ 255

    // Linear geometry reaches keyframe 1's rectangle at its time.
    a.geometryMode = kInterpLinear;
    ASSERT_TRUE(anim.Load(Data({Motion({Layer({a, b, Key(2000)})})}), "move2"));
    anim.SetLayerTime(0, 500);
    ASSERT_TRUE(anim.EvaluateLayer(0, e));
    // Each corner goes halfway, from (0, 0, 10, 10) towards (100, 50, 200, 200).
    EXPECT_EQ(e.dest, (std::array<int, 4>{50, 25, 105, 105}));
}

TEST(AnimationInterpolationTest, TimeBeforeTheFirstKeyframeYieldsNoElement) {
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(Data({Motion({Layer({FillKey(100, 0, 0, 4, 4, 0xFFFFFF, 255),
                                               FillKey(200, 0, 0, 4, 4, 0xFFFFFF, 255)})})}),
                          "late"));
    TARGB8888 screen;
    screen.SetSize(8, 8);
    TARGB8888CellDraw cells;
    cells.SetTarget(&screen);
    TABMPElement e;
    anim.Advance(50);
    // At 50 ms the layer is still before its first key at 100, so it yields no element and no
    // command.
    EXPECT_FALSE(anim.EvaluateLayer(0, e));
    anim.DrawAnimation(cells, 0, 0, 0, 255);
    EXPECT_EQ(cells.PendingCommands(), 0);
    anim.Advance(50);
    // At 100 ms the first key is reached, and the fill becomes one command.
    EXPECT_TRUE(anim.EvaluateLayer(0, e));
    anim.DrawAnimation(cells, 0, 0, 0, 255);
    EXPECT_EQ(cells.PendingCommands(), 1);
}

// ---- key stack and drawing ----

class AnimationDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen.SetSize(16, 16);
        cells.SetTarget(&screen);
    }
    // Tests change SystemData (the message alpha), so it is reset after each one.
    void TearDown() override { ResetSystemData(); }
    // Draws the animation alone on black and returns the band's commands.
    std::vector<TCellCommand> Frame(TAnimationBmp& anim, int x = 0, int y = 0, int z = 0,
                                    int alpha = 255) {
        anim.DrawAnimation(cells, x, y, z, alpha);
        cells.Render(0xFF000000u, false, kCellFullPriority);
        std::vector<TCellCommand> out;
        for (const TCellCommand& c : cells.BandCommands(0)) {
            // Fill commands with no image and modulate 0 are dropped; what is left are the
            // animation's own commands.
            if (c.image != nullptr || c.type != kCellFill || c.modulate != 0) out.push_back(c);
        }
        return out;
    }
    // The priority sits above the low 10 bits of the sort key.
    static int Priority(const TCellCommand& c) { return static_cast<uint32_t>(c.key) >> 10; }

    TARGB8888 screen;
    TARGB8888CellDraw cells;
};

TEST_F(AnimationDrawTest, KeyStackPushUseAndPop) {
    // Layer 0 pushes an offset (3, 2), priority 5, add 0x101010, modulate 0x808080 and alpha 128;
    // layer 1 nests a second push; layers 2 and 3 use the stack (3 pops), layer 4 pops the outer
    // push, layer 5 sees the empty stack.
    TABMPKeyframe outer = Key(0);
    outer.dest = {3, 2, 0, 0};
    outer.priority = 5;
    outer.addColour = 0x101010;
    outer.modulateColour = 0x808080;
    outer.alpha = 128;
    TABMPKeyframe inner = Key(0);
    inner.dest = {1, 1, 0, 0};
    inner.addColour = 0xF80000;
    // The inner push sets no modulate, and the result keeps the outer modulate 0x808080 and alpha
    // 128.
    inner.alpha = 255;
    TABMPKeyframe image = Key(0, kElementImage);
    image.dest = {0, 0, 0, 0};
    image.addColour = 0x200000;
    image.modulateColour = 0xFFFFFF;
    TABMPFileData data = Data({Motion({
        Layer({outer, Key(1000)}, 1),
        Layer({inner, Key(1000)}, 1),
        Layer({image, Key(1000)}, 0),
        Layer({image, Key(1000)}, 2),
        Layer({image, Key(1000)}, 2),
        Layer({image, Key(1000)}, 0),
    })});
    data.images = {TABMPFile{"px", 0, SolidBmp(2, 2, 0xFFFFFFFF)}};
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(std::move(data), "stack"));
    // Drawn at (1, 1) with z 100. The bare layer lands there with priority 100, and the offsets
    // and priority of the pushes add to these values.
    const std::vector<TCellCommand> cmds = Frame(anim, 1, 1, 100, 255);
    ASSERT_EQ(cmds.size(), 4u);
    struct Want {
        int x, y, priority;
        int add, modulate, alpha;
    };
    // Sorted by priority: the bare layer 5 comes first.
    const Want want[] = {
        {1, 1, 100, 0x200000, 0xFFFFFF, 255},
        {5, 4, 105, 0xFF1010, 0x808080, 128},  // both pushes: 0x20 + 0xF8 + 0x10 saturates
        {5, 4, 105, 0xFF1010, 0x808080, 128},  // the same top, then the inner push is popped
        {4, 3, 105, 0x301010, 0x808080, 128},  // the outer push only, then popped
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cmds[i].dx1, want[i].x);
        EXPECT_EQ(cmds[i].dy1, want[i].y);
        // A dest x2 of 0 takes the image's width of 2.
        EXPECT_EQ(cmds[i].dx2, want[i].x + 2);
        EXPECT_EQ(Priority(cmds[i]), want[i].priority);
        EXPECT_EQ(cmds[i].add, want[i].add);
        EXPECT_EQ(cmds[i].modulate, want[i].modulate);
        EXPECT_EQ(cmds[i].alpha, want[i].alpha);
        EXPECT_EQ(cmds[i].sx2, 2) << "all-zero source is the whole image";
    }
}

TEST_F(AnimationDrawTest, KeyStackHoldsAtMost31EntriesAndMovesHitAreas) {
    // 33 pushes of (1, 0): only 31 count, so the hit area under them moves by 31. The first two
    // pops undo the two ignored pushes (the next area still moves by 31); 31 more empty the stack.
    TABMPKeyframe step = Key(0);
    step.dest = {1, 0, 0, 0};
    TABMPKeyframe hit = Key(0, kElementHit);
    hit.dest = {0, 0, 2, 2};
    std::vector<TABMPLayer> layers;
    for (int i = 0; i < 33; ++i) layers.push_back(Layer({step, Key(1000)}, 1));
    layers.push_back(Layer({hit, Key(1000)}, 0));
    for (int i = 0; i < 2; ++i) layers.push_back(Layer({Key(0), Key(1000)}, 2));
    layers.push_back(Layer({hit, Key(1000)}, 0));
    for (int i = 0; i < 31; ++i) layers.push_back(Layer({Key(0), Key(1000)}, 2));
    layers.push_back(Layer({hit, Key(1000)}, 0));
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(Data({Motion(layers)}), "deep"));
    // The hit areas are read after Advance; 10 ms is enough to put every layer on its first key.
    anim.Advance(10);
    ASSERT_EQ(anim.HitAreas().size(), 3u);
    EXPECT_EQ(anim.HitAreas()[0].x1, 31);
    EXPECT_EQ(anim.HitAreas()[1].x1, 31);
    // After all the pops the stack is empty, so the last area keeps its own corners (0, 0) and (2,
    // 2).
    EXPECT_EQ(anim.HitAreas()[2].x1, 0);
    EXPECT_EQ(anim.HitAreas()[2].x2, 2);
}

TEST_F(AnimationDrawTest, EachElementTypeIssuesItsCommand) {
    // Drawn at (2, 1) with z 10; the image is 2 × 2.
    struct Case {
        const char* what;
        uint8_t type;
        uint8_t blend;
        std::array<int16_t, 4> dest;
        int16_t angle;
        int cellType;
        int kind;
        std::array<int, 4> cellDest;
        int cellAngle;
    };
    // Blend codes map 0 to blend, 1 to screen, 2 to multiply, 5 to darken, and any unknown code to
    // blend. Angles scale 90 to 1024, that is 4096 per turn. A rotate-zoom element centres at dest
    // x1, y1 and reads x2, y2 as zooms with 4096 as 1 (0 counts as 4096). Unrotated, it becomes a
    // stretch: the 2 × 2 image zoomed 2 × 1 about (7, 6) spans (5, 5)–(9, 7).
    const Case cases[] = {
        {"fill", kElementFill, 0, {0, 0, 4, 4}, 45, kCellFill, kBlendBlend, {2, 1, 6, 5}, 512},
        {"image", kElementImage, 2, {3, 3, 0, 0}, 0, kCellImage, kBlendMultiply, {5, 4, 7, 6}, 0},
        {"stretch",
         kElementStretch,
         5,
         {0, 0, 8, 4},
         0,
         kCellStretch,
         kBlendDarken,
         {2, 1, 10, 5},
         0},
        {"rotated",
         kElementRotZoom,
         1,
         {5, 5, 0, 0},
         90,
         kCellRotZoom,
         kBlendScreen,
         {7, 6, 4096, 4096},
         1024},
        {"zoomed",
         kElementRotZoom,
         0,
         {5, 5, 8192, 4096},
         0,
         kCellStretch,
         kBlendBlend,
         {5, 5, 9, 7},
         0},
        {"unknown blend",
         kElementImage,
         9,
         {0, 0, 0, 0},
         0,
         kCellImage,
         kBlendBlend,
         {2, 1, 4, 3},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TABMPKeyframe k = Key(0, c.type);
        k.blend = c.blend;
        k.dest = c.dest;
        k.angle = c.angle;
        TABMPFileData data = Data({Motion({Layer({k, Key(1000)})})});
        data.images = {TABMPFile{"img", 0, SolidBmp(2, 2, 0xFFFFFFFF)}};
        TAnimationBmp anim;
        ASSERT_TRUE(anim.Load(std::move(data), "types.b"));
        // Load drops the ".b" extension from the name.
        EXPECT_EQ(anim.Name(), "types");
        const std::vector<TCellCommand> cmds = Frame(anim, 2, 1, 10);
        ASSERT_EQ(cmds.size(), 1u);
        const TCellCommand& cmd = cmds[0];
        EXPECT_EQ(cmd.type, c.cellType);
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ((std::array<int, 4>{cmd.dx1, cmd.dy1, cmd.dx2, cmd.dy2}), c.cellDest);
        EXPECT_EQ(cmd.angle, c.cellAngle);
        EXPECT_EQ(Priority(cmd), 10);
        // Fills have no source; each image command reads the whole 2 × 2 image.
        if (c.type != kElementFill) {
            EXPECT_EQ((std::array<int, 4>{cmd.sx1, cmd.sy1, cmd.sx2, cmd.sy2}),
                      (std::array<int, 4>{0, 0, 2, 2}));
        }
    }

    // A fade request becomes the compositor's fade command.
    TAnimationBmp fade;
    ASSERT_TRUE(fade.Load(Data({Motion({Layer({Key(0, kElementFade), Key(1000)})})}), "fade"));
    // Reset clears the commands the cases left, so the count is the fade's alone.
    cells.Reset();
    fade.DrawAnimation(cells, 0, 0, 0, 255);
    EXPECT_EQ(cells.PendingCommands(), 1);
}

TEST_F(AnimationDrawTest, ExtraImageReplacesAnImage) {
    TABMPKeyframe picture = Key(0, kElementImage);
    TABMPFileData data = Data({Motion({Layer({picture, Key(1000)})})});
    data.images = {TABMPFile{"first", 0, SolidBmp(2, 2, 0xFFFF0000)}};
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(std::move(data), "extra"));
    TMemoryStream blue(SolidBmp(2, 2, 0xFF0000FF));
    TMemoryStream broken(std::vector<uint8_t>{'B', 'M', 1, 2});
    // Index 1 is past the one image, and the broken file is refused; in both cases the first image
    // stays.
    EXPECT_FALSE(anim.LoadExtraImage(1, blue, "extra_blue.bmp"));
    EXPECT_FALSE(anim.LoadExtraImage(0, broken, "extra_broken.bmp"));
    Frame(anim);
    EXPECT_EQ(screen.Pixel(1, 1), 0xFFFF0000u);
    // The replacement shows from the next frame drawn.
    EXPECT_TRUE(anim.LoadExtraImage(0, blue, "extra_blue.bmp"));
    Frame(anim);
    EXPECT_EQ(screen.Pixel(1, 1), 0xFF0000FFu);
}

TEST_F(AnimationDrawTest, FillImageAndOpacityReachThePixels) {
    TABMPKeyframe picture = Key(0, kElementImage);
    picture.dest = {4, 4, 0, 0};
    TABMPFileData data = Data({Motion({
        Layer({FillKey(0, 0, 0, 2, 2, 0x00FF00, 255), Key(1000)}),
        Layer({picture, Key(1000)}),
    })});
    data.images = {TABMPFile{"red", 0, SolidBmp(4, 4, 0xFFFF0000)}};
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(std::move(data), "pixels"));
    ASSERT_NE(anim.Image(0), nullptr);
    Frame(anim, 1, 1, 0, 255);
    // The fill (0, 0)–(2, 2) drawn at (1, 1) covers pixels 1 and 2 only, because x2 and y2 are
    // exclusive.
    EXPECT_EQ(screen.Pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(screen.Pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(screen.Pixel(3, 3), 0xFF000000u);
    // The 4 × 4 image at (4, 4), drawn at (1, 1), covers pixels 5 through 8.
    EXPECT_EQ(screen.Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(screen.Pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(screen.Pixel(9, 9), 0xFF000000u);

    // Half opacity: the same pixel as the picture blended directly at alpha 128 over black.
    Frame(anim, 1, 1, 0, 128);
    TARGB8888 reference;
    reference.SetSize(2, 1);
    reference.SetPixel(0, 0, 0xFF000000u);
    reference.SetPixel(1, 0, 0xFF000000u);
    // The reference is the same image drawn at modulate alpha 0x80 over black, so the test does
    // not hard-code the blend's rounding.
    reference.DrawImage(anim.Image(0), 0, 0, 0, 0, 2, 1, 0x80FFFFFFu, 0, kBlendBlend);
    EXPECT_EQ(screen.Pixel(6, 6) & 0xFFFFFF, reference.Pixel(0, 0) & 0xFFFFFF);
    // The red must also be clearly present, not faded to nothing.
    EXPECT_GT((screen.Pixel(6, 6) >> 16) & 0xFF, 100u);
}

TEST_F(AnimationDrawTest, EffectStringsChangeTheDrawnPicturesAndCanBeTakenBack) {
    TAnimationBmp still;
    ASSERT_TRUE(still.LoadStill(Solid(4, 2, 0xFF0000FF), "pic"));
    std::array<std::string, 16> effects;
    effects[0] = "toneline,0,255,255,0";  // every channel inverted
    still.ApplyEffects(effects);
    Frame(still, 0, 0);
    EXPECT_EQ(screen.Pixel(1, 1), 0xFFFFFF00u);
    // Effects change the animation's image itself, not only what is drawn.
    EXPECT_EQ(still.Image(0)->Pixel(0, 0), 0xFFFFFF00u);
    // Applying again starts from the decoded picture, and an empty string shows it as it is.
    still.ApplyEffects(effects);
    EXPECT_EQ(still.Image(0)->Pixel(0, 0), 0xFFFFFF00u);
    // An empty set of strings brings back the decoded picture.
    still.ApplyEffects({});
    EXPECT_EQ(still.Image(0)->Pixel(0, 0), 0xFF0000FFu);
}

TEST_F(AnimationDrawTest, StillPicturesAndRectangles) {
    TAnimationBmp still;
    ASSERT_TRUE(still.LoadStill(Solid(4, 2, 0xFF0000FF), "pic"));
    EXPECT_EQ(still.FrameWidth(), 4);
    EXPECT_EQ(still.FrameHeight(), 2);
    ASSERT_EQ(still.Data().motions.size(), 1u);
    ASSERT_EQ(still.Data().motions[0].layers.size(), 2u);
    // A still is one motion with two layers. The picture layer's key at 1000 jumps back, so a
    // still never finishes.
    const auto& keys = still.Data().motions[0].layers[1].keyframes;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].time, 1000u);
    EXPECT_EQ(keys[1].action, kActionJump);
    still.Advance(5000);
    EXPECT_FALSE(still.Finished());
    Frame(still, 2, 3);
    EXPECT_EQ(screen.Pixel(2, 3), 0xFF0000FFu);
    // The 4 × 2 picture at (2, 3) covers x 2–5 and y 3–4.
    EXPECT_EQ(screen.Pixel(5, 4), 0xFF0000FFu);
    EXPECT_EQ(screen.Pixel(6, 4), 0xFF000000u);
    EXPECT_EQ(screen.Pixel(2, 5), 0xFF000000u);

    // From a picture file through the image cache, named without the extension.
    TAnimationBmp file;
    TMemoryStream bmp(SolidBmp(2, 2, 0xFF00FF00));
    ASSERT_TRUE(file.LoadPicture(bmp, "still_green.bmp"));
    EXPECT_EQ(file.Name(), "still_green");
    EXPECT_EQ(file.FrameWidth(), 2);
    Frame(file, 10, 10);
    EXPECT_EQ(screen.Pixel(11, 11), 0xFF00FF00u);
    TMemoryStream text(std::vector<uint8_t>{'h', 'i'});
    // A file that is not a picture fails and leaves the empty state.
    EXPECT_FALSE(file.LoadPicture(text, "still_notes.txt"));
    EXPECT_EQ(file.Name(), "none");
    EXPECT_EQ(file.CurrentMotion(), -1);

    TAnimationBmp rect;
    // The corners are exclusive at x2 and y2: the rectangle covers x 8–11 and y 8–9.
    rect.MakeRect(8, 8, 12, 10, 0xFFFFFF00);
    Frame(rect);
    EXPECT_EQ(screen.Pixel(8, 8), 0xFFFFFF00u);
    EXPECT_EQ(screen.Pixel(11, 9), 0xFFFFFF00u);
    EXPECT_EQ(screen.Pixel(12, 9), 0xFF000000u);
    EXPECT_EQ(screen.Pixel(2, 3), 0xFF000000u);
    // Each frame renders over black, so nothing of the still drawn before is left at (2, 3).
    EXPECT_EQ(screen.Pixel(11, 11), 0xFF000000u);
}

TEST_F(AnimationDrawTest, HitAreasAreCollectedAndShownOnlyInDebug) {
    TABMPKeyframe hit = Key(0, kElementHit);
    hit.dest = {2, 2, 6, 6};
    hit.secondIndex = 7;
    TABMPKeyframe dot = Key(0, kElementHit);  // x1 = x2 and y1 = y2: not an area
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(Data({Motion({Layer({hit, Key(1000)}), Layer({dot, Key(1000)}),
                                        Layer({FillKey(0, 8, 8, 9, 9, 0xFFFFFF, 255)})})}),
                          "hits"));
    anim.Advance(10);
    ASSERT_EQ(anim.HitAreas().size(), 1u);
    // secondIndex becomes the area's last field, 7.
    EXPECT_EQ(anim.HitAreas()[0], (TABMPHitArea{2, 2, 6, 6, 7}));

    Frame(anim);
    // Without debug, a hit area draws nothing.
    EXPECT_EQ(screen.Pixel(3, 3), 0xFF000000u);
    anim.SetDebug(true);
    const std::vector<TCellCommand> cmds = Frame(anim);
    EXPECT_EQ(screen.Pixel(3, 3) & 0xFFFF, 0u);
    // In debug the area shows as a red fill at alpha 0x60 over black: about 0x60 red and no green
    // or blue.
    EXPECT_NEAR(static_cast<int>((screen.Pixel(3, 3) >> 16) & 0xFF), 0x60, 1);
    bool found = false;
    for (const TCellCommand& c : cmds) {
        if (c.dx1 == 2 && c.type == kCellFill) {
            found = true;
            EXPECT_EQ(Priority(c), kAnimHitDebugPriority);
            EXPECT_EQ(c.alpha, 0x60);
            EXPECT_EQ(c.kind, kBlendBlend);
        }
    }
    EXPECT_TRUE(found);

    // Forty more areas on top of the one collected leave the list at kAnimMaxHitAreas.
    for (int i = 0; i < 40; ++i) anim.AddHitArea(0, 0, i + 1, 1, i);
    EXPECT_EQ(anim.HitAreas().size(), static_cast<size_t>(kAnimMaxHitAreas));
}

TEST_F(AnimationDrawTest, MessageLayersFollowWindowOpacityAndSurface) {
    TABMPKeyframe picture = Key(0, kElementImage);
    picture.dest = {0, 4, 0, 0};
    TABMPFileData data = Data({Motion({
        Layer({FillKey(0, 0, 0, 2, 2, 0xFFFFFF, 255), Key(1000)}, 0, "Back*Message"),
        Layer({FillKey(0, 4, 0, 6, 2, 0xFFFFFF, 255), Key(1000)}, 0, "*MesAlpha"),
        Layer({FillKey(0, 8, 0, 10, 2, 0xFFFFFF, 255), Key(1000)}, 0, "plain"),
        Layer({picture, Key(1000)}, 0, "*MesSurface"),
    })});
    data.images = {TABMPFile{"own", 0, SolidBmp(2, 2, 0xFFFF0000)}};
    TAnimationBmp anim;
    ASSERT_TRUE(anim.Load(std::move(data), "msg"));
    // At message alpha 0, the two layers named for the message window draw nothing, while the
    // plain layer still draws.
    SystemData().messageAlpha = 0;
    TARGB8888 surface;
    surface.SetSize(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) surface.SetPixel(x, y, 0xFF00FF00);
    }
    surface.UpdateHasAlpha();

    // With the flag false, the *MesSurface layer shows its own red 2 × 2 image.
    anim.SetMessageSurface(&surface, false);
    Frame(anim);
    EXPECT_EQ(screen.Pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(screen.Pixel(5, 1), 0xFF000000u);
    EXPECT_EQ(screen.Pixel(9, 1), 0xFFFFFFFFu);
    EXPECT_EQ(screen.Pixel(1, 5), 0xFFFF0000u);
    EXPECT_EQ(screen.Pixel(3, 7), 0xFF000000u);

    SystemData().messageAlpha = 255;
    // With the flag true, it shows the message surface instead, at the surface's 4 × 4 size rather
    // than the image's.
    anim.SetMessageSurface(&surface, true);
    Frame(anim);
    // At message alpha 255, both message layers draw in full.
    EXPECT_EQ(screen.Pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(screen.Pixel(5, 1), 0xFFFFFFFFu);
    EXPECT_EQ(screen.Pixel(1, 5), 0xFF00FF00u);
    EXPECT_EQ(screen.Pixel(3, 7), 0xFF00FF00u) << "the surface's whole size";
}

}  // namespace
}  // namespace suzuri
