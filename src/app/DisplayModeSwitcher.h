// The display-mode switcher: puts the window and the display into window or full-screen mode as
// the settings ask, and falls back to the window when full screen cannot be had.
#pragma once

#include <cstdint>

#include "platform/Display.h"
#include "platform/Window.h"

namespace suzuri {

struct TSystemData;

class TDisplayModeSwitcher {
  public:
    static constexpr int kMaxScreenSide = 4096;
    // A screen side of the settings as the display gets it: outside 0..4096 it becomes 4096.
    static int ScreenSide(int32_t value) {
        return value < 0 || value > kMaxScreenSide ? kMaxScreenSide : value;
    }

    TDisplayModeSwitcher(Window& window, Display& display) : window_(window), display_(display) {}

    // Applies the screen size and `FullScreen` of the settings record. A refused full screen
    // shows the message keyed "FullScreenError" and falls back to the window; afterwards
    // `FullScreen` says which mode is in force.
    void Apply(TSystemData& settings);
    // Flips `FullScreen` and applies the result.
    void Switch(TSystemData& settings);

    // Whether a mode has been applied yet, and which (for the configuration's apply step).
    bool ModeSet() const { return modeSet_; }
    bool FullScreenSet() const { return lastFullScreen_; }
    int ColorModeSet() const { return lastColorMode_; }

    Window& GetWindow() { return window_; }
    Display& GetDisplay() { return display_; }

  private:
    bool ApplyFullScreen(int width, int height, int colorMode);
    void ApplyWindow(int width, int height);

    Window& window_;
    Display& display_;
    bool modeSet_ = false;
    bool lastFullScreen_ = false;
    int lastColorMode_ = 0;
};

}  // namespace suzuri
