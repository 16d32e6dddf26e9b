// The button layer: which motion each state shows, the click test and its one-update pulse, the
// hooks, and the flags in the saved state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HitAnimation.h"
#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "base/Error.h"
#include "layers/ButtonLib.h"

namespace suzuri {
namespace {

// The fixture writes two animations into a temporary folder, opens the full one and records each
// hook call as a word in events, so tests can check both the order and the number of calls.
class ButtonLibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // full.b has all eight state motions, including check and lock; plain.b has only the first
        // four and no "*OffClick" motion.
        test::WriteFile("full.b",
                        test::HitAnimation({"idle", "*OnMouse", "*OffMouse", "*OnClick", "*OnCheck",
                                            "*OffCheck", "*OnLock", "*OffLock"},
                                           40, 20));
        test::WriteFile("plain.b",
                        test::HitAnimation({"idle", "*OnMouse", "*OffMouse", "*OnClick"}, 40, 20));
        Open(button, "full.b");
        button.SetClickHook([this](TButtonLib&) { events.push_back("click"); });
        button.SetCheckHook([this](TButtonLib&) { events.push_back("check"); });
        button.SetUncheckHook([this](TButtonLib&) { events.push_back("uncheck"); });
    }
    static void Open(TButtonLib& b, const char* file) {
        ASSERT_TRUE(b.LoadImage(file, "", false));
        b.Enable();
        b.Update(255, 1);  // the hit areas are where the animation last put them
    }
    // Turns the current motion index into its name so assertions can compare readable names.
    static std::string Motion(const TButtonLib& b) { return b.MotionName(b.CurrentMotion()); }

    test::TempDir dir_;
    // Declared after dir_, so it is constructed once the folder exists, and relative names such as
    // "full.b" resolve inside it.
    test::ScopedChdir chdir_{dir_.Path()};
    TButtonLib button;
    std::vector<std::string> events;
};

TEST_F(ButtonLibTest, HoverClickAndTheClickedPulse) {
    button.MouseMove(255, 10, 10);
    EXPECT_EQ(Motion(button), "*OnMouse");
    // x = 50 lies beyond the 40-pixel frame, so the click misses.
    EXPECT_FALSE(button.ButtonClick(255, 50, 10)) << "outside";
    EXPECT_TRUE(button.ButtonClick(255, 10, 10));
    EXPECT_EQ(Motion(button), "*OnClick");
    EXPECT_EQ(events, std::vector<std::string>{"click"});
    // Clicked stays true through the first Update after the click and clears on the second, so a
    // caller polling once per update sees it exactly once.
    EXPECT_TRUE(button.Clicked());
    button.Update(255, 16);
    EXPECT_TRUE(button.Clicked()) << "one whole update";
    button.Update(255, 16);
    EXPECT_FALSE(button.Clicked());

    // Without "*OffClick" the button goes back to "*OffMouse" once the pointer leaves.
    TButtonLib plain;
    Open(plain, "plain.b");
    ASSERT_TRUE(plain.ButtonClick(255, 10, 10));
    plain.MouseMove(255, 80, 80);
    // With no "*OffClick" motion, leaving after a click shows "*OffMouse".
    EXPECT_EQ(Motion(plain), "*OffMouse");

    // A click whose mouse mask has no bit in common with the mask set here is ignored.
    button.SetMasks(1, 255);
    EXPECT_FALSE(button.ButtonClick(2, 10, 10)) << "the masks do not meet";
    button.Disable();
    EXPECT_FALSE(button.ButtonClick(255, 10, 10)) << "disabled";
}

TEST_F(ButtonLibTest, LockedAndCheckedStates) {
    // Locking selects "*OnLock" at once, and the following checks show that clicks, hovers and
    // even SetChecked neither change the motion nor call a hook.
    button.SetLocked(true);
    EXPECT_EQ(Motion(button), "*OnLock");
    EXPECT_FALSE(button.ButtonClick(255, 10, 10)) << "a locked button ignores clicks";
    button.MouseMove(255, 10, 10);
    EXPECT_EQ(Motion(button), "*OnLock") << "and keeps showing its lock when hovered";
    EXPECT_TRUE(events.empty());

    button.SetChecked(true);
    EXPECT_EQ(Motion(button), "*OnLock") << "locked overrides checked";
    EXPECT_TRUE(events.empty()) << "no hook while locked";
    button.SetLocked(false);
    // Unlocking shows the checked state that was set while locked, again without calling the check
    // hook.
    EXPECT_EQ(Motion(button), "*OnCheck");

    // A checked button still clicks, but stays on its check motion.
    EXPECT_TRUE(button.ButtonClick(255, 10, 10));
    // The click hook still runs, but the motion stays "*OnCheck" instead of "*OnClick".
    EXPECT_EQ(Motion(button), "*OnCheck");
    EXPECT_EQ(events, std::vector<std::string>{"click"});

    button.SetChecked(true);
    EXPECT_EQ(events.size(), 1u) << "the same value calls no hook";
    button.SetChecked(false);
    EXPECT_EQ(Motion(button), "*OffCheck");
    // Only a real change of the value calls a hook: uncheck here and check on the next call.
    EXPECT_EQ(events, (std::vector<std::string>{"click", "uncheck"}));
    button.SetChecked(true);
    EXPECT_EQ(events.back(), "check");
}

TEST_F(ButtonLibTest, FlagsTravelInTheSavedState) {
    button.SetChecked(true);
    button.SetLocked(true);
    TMemoryStream stream;
    button.SaveState(stream);

    TButtonLib copy;
    stream.Seek(0);
    copy.LoadState(stream);
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_TRUE(copy.Checked());
    EXPECT_TRUE(copy.Locked());
    // The saved state also carries the loaded file name, so the copy knows which animation it
    // shows.
    EXPECT_EQ(copy.State().file, "full.b");

    // A flag that is not 0 or 1, or a stream cut anywhere, is refused and changes nothing.
    const std::vector<uint8_t> bytes = stream.Bytes();
    // The fixed-size flag block sits at the end of the stream, so its first byte, the checked
    // flag, is at the total size minus kButtonStateBytes.
    const size_t flags = bytes.size() - kButtonStateBytes;
    // An entry whose at field is test::kCutBytes cuts the stream at its third field; any other
    // entry writes the third field into the byte at that offset, as in setting the checked flag to
    // 7.
    const test::ByteDamage damages[] = {
        {"checked flag", flags, 7},
        {"cut in the image block", test::kCutBytes, 100},
        {"cut in the message texts", test::kCutBytes, flags - 1},
        {"cut in the flags", test::kCutBytes, flags + 2},
        {"cut in the reserved bytes", test::kCutBytes, bytes.size() - 1},
    };
    for (const test::ByteDamage& d : damages) {
        const std::vector<uint8_t> b = test::Damaged(bytes, d);
        TMemoryStream damaged(b);
        TButtonLib target;
        // The target starts locked, so a refused load that changed anything would show in Locked,
        // Checked or the file name.
        target.SetLocked(true);
        if (d.at == test::kCutBytes) {
            EXPECT_THROW(target.LoadState(damaged), EReadError) << d.what;
        } else {
            EXPECT_THROW(target.LoadState(damaged), EError) << d.what;
        }
        // A refused load leaves the stream at its start as well as leaving the button untouched.
        EXPECT_EQ(damaged.Position(), 0u) << d.what;
        EXPECT_FALSE(target.Checked()) << d.what;
        EXPECT_TRUE(target.Locked()) << d.what;
        EXPECT_TRUE(target.State().file.empty()) << d.what;
    }
}

}  // namespace
}  // namespace suzuri
