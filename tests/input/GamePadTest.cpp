#include "input/GamePad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "input/InputLib.h"
#include "platform/EventInputSource.h"
#include "platform/FakeInputSource.h"

namespace suzuri {
namespace {

using test::FakeInputSource;

// Pads whose readings the test sets; a pad can be made unreadable.
class FakePads : public PadSource {
  public:
    std::vector<TPadState> pads;
    std::vector<bool> readable;
    bool Open() override { return true; }
    int PadCount() override { return static_cast<int>(pads.size()); }
    std::string PadName(int) override { return "pad"; }
    bool ReadPad(int index, TPadState& out) override {
        if (index < 0 || static_cast<size_t>(index) >= pads.size()) return false;
        if (!readable.empty() && !readable[static_cast<size_t>(index)]) return false;
        out = pads[static_cast<size_t>(index)];
        return true;
    }
};

TEST(GamePadTest, PollMergesDevicesAndAppliesTheDeadZoneToPads) {
    FakeInputSource keyboard;
    FakePads pads;
    pads.pads.resize(2);
    pads.pads[0].axes = {3000, 32767, -20000, 100, 0, 0, 5000, 0, 9000, -1, -1, -1};
    pads.pads[0].buttons[4] = 0x80;
    pads.pads[1].buttons[6] = 0x80;
    TPadDevices device(&keyboard, &pads);
    device.SetDeadZone(10);

    ASSERT_TRUE(device.Poll({2}));
    auto axes = device.PadAxes();
    EXPECT_EQ(axes[0], 0);      // inside the dead zone
    EXPECT_EQ(axes[1], 32767);  // (32767 − 3276) × 100 / 90
    EXPECT_EQ(axes[2], (-20000 + 3276) * 100 / 90);
    EXPECT_EQ(axes[6], 5000);  // sliders and points of view keep their raw values
    EXPECT_EQ(axes[8], 9000);
    EXPECT_TRUE(device.PadButton(4));
    EXPECT_FALSE(device.PadButton(6));

    // The second pad is ORed in; a missing device is skipped.
    ASSERT_TRUE(device.Poll({2, 3, 9}));
    EXPECT_TRUE(device.PadButton(4));
    EXPECT_TRUE(device.PadButton(6));

    // Keyboard as pad (device 0) and the mouse (device 1).
    keyboard.keys[37] = true;  // cursor left
    keyboard.keys['Z'] = true;
    keyboard.keys[kKeyMouseRight] = true;
    ASSERT_TRUE(device.Poll({0, 1}));
    axes = device.PadAxes();
    EXPECT_EQ(axes[0], -32767);
    EXPECT_TRUE(device.PadButton(0));  // Z, and the left mouse button's slot is free
    EXPECT_TRUE(device.PadButton(1));  // the right mouse button
    EXPECT_FALSE(device.PadButton(2));
    EXPECT_FALSE(device.PadButton(-1));
    EXPECT_FALSE(device.PadButton(32));

    // Nothing readable: false, and the merged state stays as it was.
    pads.readable = {false, false};
    EXPECT_FALSE(device.Poll({2, 3}));
    EXPECT_EQ(device.PadAxes()[0], -32767);
    TPadDevices none(nullptr, nullptr);
    EXPECT_FALSE(none.Poll({0, 1, 2}));
}

TEST(GamePadTest, JoyToMouseStepMovesThePointerAndSendsButtons) {
    FakePads pads;
    pads.pads.resize(1);
    FakeInputSource out;
    TPadDevices device(nullptr, &pads);
    TJoyToMouse joy(device, out);
    TPadConfig config;
    config.buttons.fill(0);
    config.buttons[0] = 0x441;  // Shift+A
    config.buttons[1] = kPadMouseLeft;
    config.buttons[2] = kPadWheelUp;
    config.deadZone = 10;
    joy.SetSettings(config);
    EXPECT_EQ(device.DeadZone(), 10);

    struct Case {
        int x, y, dt;
        std::vector<int> down;  // pad buttons held this pass
        std::vector<std::pair<int, int>> moves;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {32767, 0, 15, {}, {{6, 0}}, {}},
        {0, -32768, 1000, {}, {{0, -400}}, {}},
        {3000, 3000, 15, {}, {}, {}},          // inside the dead zone: no move
        {32767, 0, 5000, {}, {{400, 0}}, {}},  // a stall counts as one second
        {0, 0, 15, {0}, {}, {"+16", "+65"}},
        {0, 0, 15, {0}, {}, {}},  // still held: nothing new
        {0, 0, 15, {1, 2}, {}, {"-16", "-65", "+1", "w+1"}},
        {0, 0, 15, {2}, {}, {"-1"}},
        {0, 0, 15, {}, {}, {}},  // the wheel sends nothing on release
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        pads.pads[0] = TPadState{};
        pads.pads[0].axes[0] = c.x;
        pads.pads[0].axes[1] = c.y;
        for (int b : c.down) pads.pads[0].buttons[static_cast<size_t>(b)] = 0x80;
        out.moves.clear();
        out.posted.clear();
        EXPECT_TRUE(joy.Step(c.dt)) << i;
        EXPECT_EQ(out.moves, c.moves) << i;
        EXPECT_EQ(out.posted, c.posted) << i;
    }
    // No pad: nothing is read and nothing sent.
    pads.pads.clear();
    out.posted.clear();
    EXPECT_FALSE(joy.Step(15));
    EXPECT_TRUE(out.posted.empty() && out.moves.empty());
}

// The thread acts only through synthetic input, which the next frame's update reads.
TEST(GamePadTest, ThreadClicksThroughSyntheticInput) {
    FakePads pads;
    pads.pads.resize(1);
    pads.pads[0].buttons[0] = 0x80;
    EventInputSource window(640, 480);
    TPadDevices device(&window, &pads);
    TJoyToMouse joy(device, window);
    TPadConfig config;
    config.buttons.fill(0);
    config.buttons[0] = kPadMouseLeft;
    joy.SetSettings(config);
    joy.Start();
    ASSERT_TRUE(joy.Running());
    // Waits for the first pass, however slow the machine.
    for (int i = 0; i < 5000 && window.PendingSynthetic() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    joy.Stop();
    EXPECT_FALSE(joy.Running());
    ASSERT_EQ(window.PendingSynthetic(), 1u);
    EXPECT_FALSE(window.KeyDown(kKeyMouseLeft));
    window.BeginPump();
    EXPECT_TRUE(window.KeyDown(kKeyMouseLeft));
    joy.Stop();  // stopping twice is harmless
}

}  // namespace
}  // namespace suzuri
