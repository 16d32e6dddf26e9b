// The event-fed input source (both backends), the letter-box mapping shared by the display and
// the pointer, and the headless input script.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/Error.h"
#include "base/TextConv.h"
#include "input/InputLib.h"
#include "platform/EventInputSource.h"
#include "platform/LetterBox.h"
#include "platform/Platform.h"
#include "platform/headless/InputScript.h"

namespace suzuri {
namespace {

TEST(EventInputSourceTest, SideModifiersAnswerForTheGenericKey) {
    struct Case {
        int side, generic, other;
    };
    const Case cases[] = {{160, 16, 161}, {161, 16, 160}, {162, 17, 163},
                          {163, 17, 162}, {164, 18, 165}, {165, 18, 164}};
    for (const Case& c : cases) {
        EventInputSource in(640, 480);
        in.SetKey(c.side, true);
        EXPECT_TRUE(in.KeyDown(c.generic)) << c.side;
        EXPECT_TRUE(in.KeyDown(c.side)) << c.side;
        EXPECT_FALSE(in.KeyDown(c.other)) << c.side;
        in.FrameRead();
        in.SetKey(c.side, false);
        EXPECT_FALSE(in.KeyDown(c.generic)) << c.side;
    }
    EventInputSource in(640, 480);
    for (int vk : {-1, 0, 256, 100000}) {
        in.SetKey(vk, true);
        in.PostKey(vk, true);
        EXPECT_FALSE(in.KeyDown(vk)) << vk;
    }
    in.BeginPump();
    EXPECT_EQ(in.PendingSynthetic(), 0u);
}

// The loop pumps events more often than it runs frames while it sleeps for the frame rate: a key
// that goes down and up between two frames is seen down by the next frame however many pumps
// pass first, and up after it.
TEST(EventInputSourceTest, TapBetweenFramesIsSeenByOneFrame) {
    EventInputSource in(640, 480);
    TInput input(in);
    int64_t now = 0;
    input.Update(now += 300, 300);
    in.BeginPump();
    in.SetKey(1, true);
    in.SetKey(1, false);
    in.SetKey('A', true);
    in.BeginPump();
    in.BeginPump();
    input.Update(now += 20, 20);
    EXPECT_TRUE(input.Pressed(kKeyMouseLeft));
    EXPECT_TRUE(input.Pressed('A'));
    in.BeginPump();
    input.Update(now += 20, 20);
    EXPECT_TRUE(input.Released(kKeyMouseLeft));
    EXPECT_TRUE(input.Held('A'));  // a key still held is not touched
    // Pressed again before the deferred release: it stays down.
    in.SetKey(2, true);
    in.SetKey(2, false);
    in.SetKey(2, true);
    in.FrameRead();
    EXPECT_TRUE(in.KeyDown(2));
    // Losing the focus forgets every key, including pending releases.
    in.SetKey(4, true);
    in.SetKey(4, false);
    in.SetActive(false);
    EXPECT_FALSE(in.Active());
    EXPECT_FALSE(in.KeyDown(2) || in.KeyDown(4) || in.KeyDown('A'));
}

// Synthetic input reaches TInput on the next frame, in order, and a down/up pair sent together
// is still seen pressed for a frame.
TEST(EventInputSourceTest, SynthesizedCodesArriveAtTheNextUpdate) {
    EventInputSource in(640, 480);
    TInput input(in);
    int64_t now = 0;
    auto frame = [&] {
        in.BeginPump();
        now += 20;
        input.Update(now, 20);
    };
    for (int i = 0; i < 16; ++i) frame();  // past the dead time

    struct Step {
        bool pressed, released, held;
    };
    struct Case {
        int32_t code;
        std::vector<Step> frames;
    };
    const Case cases[] = {
        // Ctrl+A pressed then released: Ctrl, A down; then A, Ctrl up.
        {0x1041 | kQueryPressedOrRepeating, {{true, false, true}, {false, true, false}}},
        {'B' | kQueryHeld, {{true, false, true}, {false, true, false}}},
        {'C' | kQueryPressed, {{true, false, true}, {false, false, true}}},
    };
    for (const Case& c : cases) {
        input.Synthesize(c.code);
        EXPECT_FALSE(input.Held(c.code & (kCodeKeyMask | kCodeModifierMask)));
        const int32_t plain = c.code & (kCodeKeyMask | kCodeModifierMask);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            frame();
            // The modifiers are already released in the frame where the key goes up.
            const int32_t asked = c.frames[f].released ? (plain & kCodeKeyMask) : plain;
            EXPECT_EQ(input.Pressed(asked), c.frames[f].pressed) << c.code << " frame " << f;
            EXPECT_EQ(input.Released(asked), c.frames[f].released) << c.code << " frame " << f;
            EXPECT_EQ(input.Held(asked), c.frames[f].held) << c.code << " frame " << f;
        }
        in.PostKey(c.code & kCodeKeyMask, false);
        frame();
        frame();
    }
    EXPECT_FALSE(in.KeyDown(17));

    input.Synthesize(kKeyWheelDown);
    frame();
    EXPECT_TRUE(input.Held(kKeyWheelDown));
    frame();
    EXPECT_FALSE(input.Held(kKeyWheelDown));
}

TEST(EventInputSourceTest, PointerWarpsAndMovesApplyAtThePumpInOrder) {
    EventInputSource in(640, 480);
    int x = -1, y = -1;
    EXPECT_FALSE(in.Pointer(x, y));
    in.SetPointer(100, 100);
    in.WarpPointer(10, 20);
    in.PostPointerMove(5, -3);
    in.PostPointerMove(0, 0);  // nothing to queue
    EXPECT_EQ(in.PendingSynthetic(), 2u);
    ASSERT_TRUE(in.Pointer(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 100));
    in.BeginPump();
    ASSERT_TRUE(in.Pointer(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(15, 17));
    // Extreme moves saturate instead of overflowing.
    in.PostPointerMove(INT32_MAX, INT32_MIN);
    in.PostPointerMove(INT32_MAX, INT32_MIN);
    in.BeginPump();
    ASSERT_TRUE(in.Pointer(x, y));
    EXPECT_GT(x, 1000000);
    EXPECT_LT(y, -1000000);
}

// Another thread posts while the owner pumps: nothing is lost and the keys end up released.
TEST(EventInputSourceTest, SyntheticQueueIsSafeAcrossThreads) {
    EventInputSource in(640, 480);
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i) {
            in.PostKey(65 + i % 3, true);
            in.PostKey(65 + i % 3, false);
            in.PostWheel(1);
        }
        done = true;
    });
    int wheel = 0;
    while (!done || in.PendingSynthetic() > 0) {
        in.BeginPump();
        wheel += in.TakeWheelDelta();
        in.FrameRead();
    }
    poster.join();
    in.BeginPump();
    wheel += in.TakeWheelDelta();
    in.FrameRead();
    EXPECT_EQ(wheel, 2000);
    for (int vk = 65; vk < 68; ++vk) EXPECT_FALSE(in.KeyDown(vk)) << vk;
}

TEST(LetterBoxTest, FitsTheWindowKeepingTheShape) {
    struct Case {
        int ww, wh, pw, ph;
        int left, top, width, height;
        double scale;
    };
    const Case cases[] = {
        {640, 480, 640, 480, 0, 0, 640, 480, 1.0},         // same size
        {1280, 960, 640, 480, 0, 0, 1280, 960, 2.0},       // same shape
        {1920, 1080, 640, 480, 240, 0, 1440, 1080, 2.25},  // wider: bars left and right
        {800, 800, 800, 600, 0, 100, 800, 600, 1.0},       // taller: bars above and below
        {321, 240, 640, 480, 0, 0, 320, 240, 0.5},         // odd spare column goes right
        {0, 480, 640, 480, 0, 0, 640, 480, 1.0},           // no window: identity
        {640, 480, 0, 0, 0, 0, 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        LetterBox b = FitLetterBox(c.ww, c.wh, c.pw, c.ph);
        EXPECT_EQ(b.left, c.left) << c.ww << "x" << c.wh;
        EXPECT_EQ(b.top, c.top) << c.ww << "x" << c.wh;
        EXPECT_EQ(b.width, c.width) << c.ww << "x" << c.wh;
        EXPECT_EQ(b.height, c.height) << c.ww << "x" << c.wh;
        EXPECT_DOUBLE_EQ(b.scale, c.scale) << c.ww << "x" << c.wh;
    }
}

TEST(LetterBoxTest, PointerMapsIntoThePictureAndBack) {
    const LetterBox wide = FitLetterBox(1920, 1080, 640, 480);  // scale 2.25, bars of 240
    struct Case {
        int wx, wy, px, py;
    };
    const Case cases[] = {
        {240, 0, 0, 0},          // the picture's first pixel
        {1679, 1079, 639, 479},  // its last
        {239, 0, -1, 0},         // on the left bar: outside the picture
        {1680, 540, 640, 240},   // on the right bar
        {960, 540, 320, 240},    // centre
    };
    for (const Case& c : cases) {
        int px = 0, py = 0;
        WindowToPicture(wide, c.wx, c.wy, px, py);
        EXPECT_EQ(std::make_pair(px, py), std::make_pair(c.px, c.py)) << c.wx << "," << c.wy;
    }
    // Enlarged or 1:1, every picture pixel sent to the window comes back as itself.
    for (const LetterBox& box :
         {wide, FitLetterBox(800, 800, 800, 600), FitLetterBox(1000, 700, 640, 480),
          FitLetterBox(640, 480, 640, 480)}) {
        for (int p : {0, 1, 17, 299, 479}) {
            int wx = 0, wy = 0, px = 0, py = 0;
            PictureToWindow(box, p, p, wx, wy);
            WindowToPicture(box, wx, wy, px, py);
            EXPECT_EQ(std::make_pair(px, py), std::make_pair(p, p)) << box.scale << " @" << p;
        }
    }
    // Shrunk, every window pixel of the picture's area still lands inside the picture.
    const LetterBox small = FitLetterBox(333, 250, 640, 480);
    for (int w = 0; w < small.width; ++w) {
        int px = 0, py = 0;
        WindowToPicture(small, small.left + w, small.top + small.height - 1, px, py);
        ASSERT_TRUE(px >= 0 && px < 640 && py >= 0 && py < 480) << w << ": " << px << "," << py;
    }
}

using K = InputEvent::Kind;

std::string Describe(const std::vector<InputEvent>& events) {
    std::string s;
    for (const InputEvent& e : events) {
        const char* k = e.kind == K::Pointer     ? "P"
                        : e.kind == K::Key       ? "K"
                        : e.kind == K::Wheel     ? "W"
                        : e.kind == K::PadButton ? "B"
                                                 : "V";
        s += std::to_string(e.frame) + k + std::to_string(e.a) + "," + std::to_string(e.b) + " ";
    }
    return s;
}

TEST(InputScriptTest, ParsesEveryAction) {
    struct Case {
        const char* line;
        const char* events;
    };
    const Case cases[] = {
        {"3 click 100 120", "3P100,120 3K1,1 4P100,120 4K1,0 "},
        {"3 CLICK 5 6 right", "3P5,6 3K2,1 4P5,6 4K2,0 "},
        {"3 click -5 +6 middle", "3P-5,6 3K4,1 4P-5,6 4K4,0 "},
        {"7 down left 1 2", "7P1,2 7K1,1 "},
        {"7 up middle 1 2", "7P1,2 7K4,0 "},
        {"1 move 639 479", "1P639,479 "},
        {"2 key 65", "2K65,1 3K65,0 "},
        {"2 key 0x41 shift ctrl", "2K16,1 2K17,1 2K65,1 3K65,0 3K17,0 3K16,0 "},
        {"\t5   keydown 13  \r", "5K13,1 "},
        {"5 keyup 255", "5K255,0 "},
        {"9 wheel -2", "9W-2,0 "},
        {"9 wheel +3", "9W3,0 "},
        {"4 pad 1 down", "4B0,1 "},
        {"4 pad 32 up", "4B31,0 "},
        {"4 axis 0 -32768", "4V0,-32768 "},
        {"4 axis 11 32767", "4V11,32767 "},
        {"# 1 click 2 3", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(InputScript::Parse(c.line, "in.txt").Events()), c.events) << c.line;
    }
    // Events come out ordered by frame, keeping the file's order within a frame.
    InputScript s = InputScript::Parse("5 keydown 66\n2 key 65\n3 keydown 67\n", "in.txt");
    EXPECT_EQ(Describe(s.Events()), "2K65,1 3K65,0 3K67,1 5K66,1 ");
}

TEST(InputScriptTest, BadLinesNameTheLine) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"0 move 1 2", "in.txt:2: the frame 0 is out of range"},
        {"x move 1 2", "in.txt:2: the frame must be a number"},
        {"5", "in.txt:2: an action must follow the frame"},
        {"5 jump 1 2", "in.txt:2: unknown action \"jump\""},
        {"5 click 1", "in.txt:2: expected \"FRAME click X Y"},
        {"5 click 1 2 left extra", "in.txt:2: expected \"FRAME click X Y"},
        {"5 click 1 2 side", "in.txt:2: unknown mouse button \"side\""},
        {"5 down 1 2 3", "in.txt:2: unknown mouse button \"1\""},
        {"5 move 1 2000000", "in.txt:2: Y 2000000 is out of range"},
        {"5 move 1x 2", "in.txt:2: X must be a number, not \"1x\""},
        {"5 key 256", "in.txt:2: the key 256 is out of range"},
        {"5 key 0", "in.txt:2: the key 0 is out of range"},
        {"5 key 65 meta", "in.txt:2: unknown modifier \"meta\""},
        {"5 key 65 ctrl ctrl", "in.txt:2: modifier \"ctrl\" given twice"},
        {"5 keydown", "in.txt:2: expected \"FRAME keydown|keyup VK\""},
        {"5 wheel 0", "in.txt:2: the wheel steps must not be 0"},
        {"5 wheel 99999", "in.txt:2: the wheel steps 99999 is out of range"},
        {"5 pad 33 down", "in.txt:2: the pad button 33 is out of range"},
        {"5 pad 1 pressed", "in.txt:2: expected down or up after the pad button"},
        {"5 axis 12 0", "in.txt:2: the axis 12 is out of range"},
        {"5 axis 1 40000", "in.txt:2: the axis value 40000 is out of range"},
        {"99999999999999999999 move 1 2", "in.txt:2: the frame must be a number"},
    };
    for (const Case& c : cases) {
        try {
            InputScript::Parse(std::string("1 move 0 0\n") + c.line + "\n3 move 0 0\n", "in.txt");
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const EError& e) {
            const std::string message = Cp932ToUtf8(e.what());
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.line << " -> " << message;
        }
    }
    EXPECT_THROW(InputScript::Load("/nonexistent/input.txt"), EError);
}

// The headless platform delivers the script's events at their frames, through the pump, to
// TInput: a click is down in its frame and released (a click) in the next.
TEST(InputScriptTest, HeadlessRunSeesEventsAtTheirFrames) {
    PlatformOptions options;
    options.headless = true;
    auto platform = CreatePlatform(options);
    auto* events = dynamic_cast<EventInputSource*>(&platform->GetInputSource());
    ASSERT_NE(events, nullptr);
    auto* pad = dynamic_cast<VirtualPad*>(&platform->GetPadSource());
    ASSERT_NE(pad, nullptr);
    InputScript script = InputScript::Parse(
        "2 click 100 100\n"
        "4 down left 100 100\n5 up left 120 100\n"
        "6 key 65 ctrl\n"
        "8 wheel 2\n"
        "9 pad 3 down\n9 axis 1 -1234\n",
        "in.txt");
    TInput input(platform->GetInputSource());
    int64_t now = 0;
    input.Update(now += 300, 300);  // the dead time passes before frame 1

    struct Expect {
        long frame;
        int32_t code;
        bool answer;
    };
    const Expect expected[] = {
        {1, kKeyMouseLeft | kQueryHeld, false},
        {2, kKeyMouseLeft | kQueryPressed, true},
        {3, kKeyMouseLeft | kQueryReleased, true},  // a click: released where pressed
        {4, kKeyMouseLeft | kQueryPressed, true},
        {5, kKeyMouseLeft | kQueryReleased, false},  // released 20 pixels away: no click
        {5, kKeyMouseLeft | kQueryHeld, false},
        {6, 0x1041 | kQueryPressed, true},
        {6, 0x41 | kQueryPressed, false},
        {7, 0x41 | kQueryReleased, true},
        {8, kKeyWheelUp | kQueryHeld, true},
        {9, kKeyWheelUp | kQueryHeld, false},
    };
    size_t next = 0;
    for (long frame = 1; frame <= 9; ++frame) {
        platform->GetWindow().PumpEvents();
        script.Deliver(frame, *events, pad);
        input.Update(now += 20, 20);
        for (; next < std::size(expected) && expected[next].frame == frame; ++next) {
            EXPECT_EQ(input.Query(expected[next].code), expected[next].answer)
                << "frame " << frame << " code " << expected[next].code;
        }
    }
    EXPECT_EQ(next, std::size(expected));
    TPadState state;
    ASSERT_TRUE(platform->GetPadSource().ReadPad(0, state));
    EXPECT_EQ(state.buttons[2], 0x80);
    EXPECT_EQ(state.buttons[0], 0);
    EXPECT_EQ(state.axes[1], -1234);
    EXPECT_EQ(state.axes[8], kPadPovCentred);
}

}  // namespace
}  // namespace suzuri
