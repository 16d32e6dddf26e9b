// The SDL backend's input, fed through SDL's own event queue on the dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "input/InputLib.h"
#include "platform/Platform.h"

namespace suzuri {
namespace {

class SdlInputTest : public testing::Test {
  protected:
    void SetUp() override {
        env_.Set("SDL_VIDEODRIVER", "dummy");
        PlatformOptions options;
        options.width = 640;
        options.height = 480;
        platform_ = CreatePlatform(options);
        ASSERT_FALSE(platform_->Headless());
        ASSERT_TRUE(platform_->GetDisplay().InitDisplay());
        window_ = SDL_GetWindowFromID(1);
        for (Uint32 id = 1; !window_ && id < 64; ++id) window_ = SDL_GetWindowFromID(id);
        ASSERT_NE(window_, nullptr);
        Pump();
    }
    void Pump() { platform_->GetWindow().PumpEvents(); }

    void Key(SDL_Scancode code, bool down, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(window_);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Button(Uint8 button, bool down, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(window_);
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window_);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Wheel(int y, bool flipped) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(window_);
        e.wheel.y = y;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Focus(bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window_);
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    test::ScopedEnv env_;
    std::unique_ptr<Platform> platform_;
    SDL_Window* window_ = nullptr;
};

TEST_F(SdlInputTest, KeysButtonsWheelAndFocus) {
    InputSource& in = platform_->GetInputSource();
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_RSHIFT, true);
    Button(SDL_BUTTON_RIGHT, true, 10, 10);
    Button(SDL_BUTTON_RIGHT, false, 10, 10);  // a click within one pump
    Wheel(2, false);
    Wheel(1, true);
    Pump();
    EXPECT_TRUE(in.KeyDown('A'));
    EXPECT_TRUE(in.KeyDown(161));
    EXPECT_TRUE(in.KeyDown(16));
    EXPECT_FALSE(in.KeyDown(160));
    EXPECT_TRUE(in.KeyDown(2));
    EXPECT_EQ(in.TakeWheelDelta(), 1);  // 2 up, then 1 down on a flipped wheel
    EXPECT_EQ(in.TakeWheelDelta(), 0);
    Key(SDL_SCANCODE_A, false);
    Pump();
    EXPECT_TRUE(in.KeyDown(2));  // the click and A stay down until a frame has read them
    EXPECT_TRUE(in.KeyDown('A'));
    in.FrameRead();
    EXPECT_FALSE(in.KeyDown('A'));
    EXPECT_FALSE(in.KeyDown(2));

    Focus(false);
    Pump();
    EXPECT_FALSE(in.Active());
    EXPECT_FALSE(in.KeyDown(16));  // its release will not be reported here
    Focus(true);
    Pump();
    EXPECT_TRUE(in.Active());
}

TEST_F(SdlInputTest, AltEnterSwitchesFullScreenWithoutTheGameSeeingEnter) {
    Window& window = platform_->GetWindow();
    const bool before = window.FullScreen();
    Key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    Pump();
    EXPECT_NE(window.FullScreen(), before);
    EXPECT_FALSE(platform_->GetInputSource().KeyDown(13));
    Key(SDL_SCANCODE_RETURN, true);
    Pump();
    EXPECT_TRUE(platform_->GetInputSource().KeyDown(13));
}

// With the engine listening, Alt+Enter is its request: the window leaves the switch to it, so the
// player's full-screen setting follows.
TEST_F(SdlInputTest, AltEnterIsHandedToTheEngineWhenItListens) {
    Window& window = platform_->GetWindow();
    const bool before = window.FullScreen();
    int toggles = 0;
    window.SetEventHandler([&](WindowEvent e) {
        if (e == WindowEvent::ToggleFullScreen) ++toggles;
    });
    Key(SDL_SCANCODE_RETURN, true, KMOD_RALT);
    Pump();
    window.SetEventHandler(nullptr);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(window.FullScreen(), before);
    EXPECT_FALSE(platform_->GetInputSource().KeyDown(13));
}

// In a window of another shape the pointer is mapped through the same letter-box the picture is
// drawn with: TInput reports picture pixels, and a click on a bar lands on the picture's edge.
TEST_F(SdlInputTest, PointerIsMappedThroughTheLetterBox) {
    platform_->GetWindow().SetClientSize(1280, 480);  // bars of 320 left and right
    Pump();
    platform_->GetDisplay().Present(true);
    InputSource& in = platform_->GetInputSource();
    EXPECT_EQ(in.ClientWidth(), 640);
    EXPECT_EQ(in.ClientHeight(), 480);
    TInput input(in);
    int64_t now = 0;
    input.Update(now += 300, 300);
    struct Case {
        int wx, wy, px, py;
    };
    const Case cases[] = {{320, 0, 0, 0},
                          {959, 479, 639, 479},
                          {640, 240, 320, 240},
                          {10, 100, 0, 100},
                          {1270, 100, 639, 100}};
    for (const Case& c : cases) {
        Motion(c.wx, c.wy);
        Pump();
        input.Update(now += 20, 20);
        EXPECT_EQ(input.PointerX(), c.px) << c.wx;
        EXPECT_EQ(input.PointerY(), c.py) << c.wx;
    }
}

}  // namespace
}  // namespace suzuri
