// The scroll bar: where the thumb sits for a value, dragging and clicking on the track, the
// changed pulse and its hook, and the saved state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HitAnimation.h"
#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "base/Error.h"
#include "layers/ImageScrollBar.h"

namespace suzuri {
namespace {

// Each test starts from a horizontal bar at (100, 50, 7) with value 0 and maximum 100, whose hook
// records the value after each change; the hook is set last, so the setup's own calls record
// nothing.
class ImageScrollBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile("track.b", test::HitAnimation({"idle"}, 200, 20));
        test::WriteFile("tall.b", test::HitAnimation({"idle"}, 20, 100));
        ASSERT_TRUE(bar.LoadBar(kThumb, "track.b", false));
        // The thumb's z is then 17, ten above this.
        bar.SetBarPosition(100, 50, 7);
        // Shown and run once: the track's hit area is where its animation last put it.
        bar.BarShow();
        // Without this update the track has no hit area yet, and pointer moves and clicks would
        // miss it.
        bar.BarUpdate(255, 1);
        bar.SetChangeHook([this](TImageScrollBar& b) { changes.push_back(b.Value()); });
    }
    // A 10 × 20 thumb: the travel runs from 5 to 195 along a 200-wide track.
    static constexpr const char* kThumb = "rect,0,0,10,20,$FFFFFFFF";

    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    TImageScrollBar bar;
    std::vector<int> changes;
};

TEST_F(ImageScrollBarTest, TheThumbSitsWhereTheValueSays) {
    const struct {
        int value;
        int thumbX;
    } cases[] = {{0, 100}, {50, 195}, {100, 290}, {33, 100 + 5 + 190 * 33 / 100 - 5}};
    for (const auto& c : cases) {
        bar.SetValue(c.value);
        EXPECT_EQ(bar.Thumb().State().x, c.thumbX) << c.value;
        EXPECT_EQ(bar.Thumb().State().y, 50);
        EXPECT_EQ(bar.Thumb().State().z, 17) << "ten above the track";
        EXPECT_EQ(bar.Track().State().x, 100);
    }

    // Vertical: centred across the track, moving down it.
    TImageScrollBar tall;
    // A 10 × 6 thumb on a 20 × 100 track centres at x (20 − 10) / 2 = 5; its travel runs 3 to 97,
    // so at the maximum its y is 97 − 3.
    ASSERT_TRUE(tall.LoadBar("rect,0,0,10,6,$FFFFFFFF", "tall.b", true));
    tall.SetBarPosition(0, 0, 0);
    tall.SetValue(100);
    EXPECT_EQ(tall.Thumb().State().x, 5);
    EXPECT_EQ(tall.Thumb().State().y, 97 - 3);
    EXPECT_FALSE(tall.LoadBar(kThumb, "missing.b", true)) << "a missing file fails the load";
}

TEST_F(ImageScrollBarTest, DraggingAndClicksFollowThePointerWithinTheRange) {
    struct Case {
        const char* what;
        int buttons;
        int x;
        int expected;
    } cases[] = {
        {"no button held: hover only", 0, 200, 0},
        {"the middle", kBarDragButton, 100 + 100, 50},
        {"the far end of the travel", kBarDragButton, 100 + 195, 100},
        {"past it, still on the track", kBarDragButton, 100 + 199, 100},
        {"off the track: unchanged", kBarDragButton, 100 + 260, 100},
        {"before the travel", kBarDragButton, 100 + 1, 0},
    };
    for (const Case& c : cases) {
        // The value is (offset − 5) × 100 / 190, clamped to 0..100: offset 100 gives 95 × 100 /
        // 190 = 50, offset 199 clamps to 100, offset 1 clamps to 0. The y of 60 lies within the
        // track's rows 50 to 70.
        bar.BarMouseMove(255, c.buttons, c.x, 60);
        EXPECT_EQ(bar.Value(), c.expected) << c.what;
    }
    // The hover, the repeated 100 and the move off the track call no hook.
    EXPECT_EQ(changes, (std::vector<int>{50, 100, 0})) << "one hook call per change";

    // Offset 24 gives (24 − 5) × 100 / 190 = 10.
    EXPECT_TRUE(bar.BarClick(255, 100 + 24, 55));
    EXPECT_EQ(bar.Value(), 10);
    EXPECT_FALSE(bar.BarClick(255, 100 + 24, 75)) << "below the track";
    bar.SetMasks(2, 255);
    // The pointer bits 1 and the mask 2 share no bit, so the click is ignored.
    EXPECT_FALSE(bar.BarClick(1, 100 + 100, 55)) << "the pointer mask does not meet";
    EXPECT_EQ(bar.Value(), 10);
}

TEST_F(ImageScrollBarTest, ValueMaximumAndTheChangedPulse) {
    bar.SetValue(150);
    EXPECT_EQ(bar.Value(), 100) << "kept within the maximum";
    EXPECT_TRUE(bar.Changed());
    // The pulse set by a change lasts through the whole next update and clears on the one after.
    bar.BarUpdate(255, 16);
    EXPECT_TRUE(bar.Changed()) << "one whole update";
    bar.BarUpdate(255, 16);
    EXPECT_FALSE(bar.Changed());

    bar.SetValue(100);
    EXPECT_FALSE(bar.Changed()) << "the same value is no change";
    EXPECT_EQ(changes, std::vector<int>{100});

    // A maximum of zero or below is ignored.
    bar.SetMaximum(0);
    EXPECT_EQ(bar.Maximum(), 100);
    bar.SetMaximum(-4);
    EXPECT_EQ(bar.Maximum(), 100);
    // Lowering the maximum pulls the value down with it, so the thumb keeps its place at the far
    // end.
    bar.SetMaximum(40);
    EXPECT_EQ(bar.Maximum(), 40);
    EXPECT_EQ(bar.Value(), 40);
    EXPECT_EQ(bar.Thumb().State().x, 290) << "still at the far end";
}

TEST_F(ImageScrollBarTest, StateRoundTripsAndDamageChangesNothing) {
    bar.SetMaximum(10);
    bar.SetValue(3);
    TMemoryStream stream;
    bar.SaveState(stream);

    TImageScrollBar copy;
    // Saving leaves the position at the end of the block, so it is rewound before loading.
    stream.Seek(0);
    copy.LoadState(stream);
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_EQ(copy.Value(), 3);
    EXPECT_EQ(copy.Maximum(), 10);
    EXPECT_EQ(copy.TrackFile(), "track.b");
    EXPECT_EQ(copy.ThumbFile(), kThumb);
    EXPECT_EQ(copy.Thumb().State().x, bar.Thumb().State().x);
    EXPECT_TRUE(copy.Visible());

    const std::vector<uint8_t> bytes = stream.Bytes();
    // An entry at test::kCutBytes truncates the block to its third field's length; the others
    // overwrite the byte at that position with that value.
    const test::ByteDamage damages[] = {
        {"tag", 0, 0},
        {"vertical", 16, 5},
        {"thumb name longer than its slot", 17, 128},
        {"cut in the track name", test::kCutBytes, 200},
        {"cut in the reserved bytes", test::kCutBytes, kBarStateBytes - 1},
        {"cut in the thumb layer", test::kCutBytes, kBarStateBytes + 100},
        {"cut in the track layer", test::kCutBytes, bytes.size() - 10},
    };
    for (const test::ByteDamage& d : damages) {
        const std::vector<uint8_t> b = test::Damaged(bytes, d);
        TMemoryStream s(b);
        if (d.at == test::kCutBytes) {
            // A cut block throws EReadError; other damage may throw any EError.
            EXPECT_THROW(copy.LoadState(s), EReadError) << d.what;
        } else {
            EXPECT_THROW(copy.LoadState(s), EError) << d.what;
        }
        // A refused load rewinds the stream and leaves the bar as it was after the good load.
        EXPECT_EQ(s.Position(), 0u) << d.what;
        EXPECT_EQ(copy.Value(), 3) << d.what;
        EXPECT_EQ(copy.Thumb().State().file, kThumb) << d.what;
    }
}

}  // namespace
}  // namespace suzuri
