/*
 * Sets the window and the display to the mode a settings record asks for: full screen is tried at
 * the depths that suit the colour mode, a window is used otherwise, and the applied mode is
 * remembered for ModeSet and its siblings.
 */
#include "app/DisplayModeSwitcher.h"

#include "app/SystemDialogs.h"
#include "config/SystemData.h"

namespace suzuri {

void TDisplayModeSwitcher::Apply(TSystemData& settings) {
    const int width = TDisplayModeSwitcher::ScreenSide(settings.screenWidth);
    const int height = TDisplayModeSwitcher::ScreenSide(settings.screenHeight);
    // Any nonzero FullScreen becomes 1.
    settings.fullScreen = settings.fullScreen != 0 ? 1 : 0;
    if (settings.fullScreen && !ApplyFullScreen(width, height, settings.colorMode)) {
        ShowNoticeByKey("FullScreenError");
        settings.fullScreen = 0;
    }
    if (!settings.fullScreen) ApplyWindow(width, height);
    modeSet_ = true;
    lastFullScreen_ = settings.fullScreen != 0;
    lastColorMode_ = settings.colorMode;
}

void TDisplayModeSwitcher::Switch(TSystemData& settings) {
    settings.fullScreen = settings.fullScreen ? 0 : 1;
    Apply(settings);
}

bool TDisplayModeSwitcher::ApplyFullScreen(int width, int height, int colorMode) {
    // True colour first, else the high-colour depths; the desktop keeps its own mode either way.
    const int depths[2][2] = {{32, 24}, {16, 15}};
    // Colour mode 1 tries 32 then 24 bits, any other mode tries 16 then 15; a depth counts when
    // the window goes full screen and the display is either not yet initialised or reconfigures.
    for (int bits : depths[colorMode == 1 ? 0 : 1]) {
        display_.SetFullScreenMode(width, height, bits);
        if (!window_.SetFullScreen(true)) continue;
        if (!display_.Initialised() || display_.Reconfigure()) return true;
    }
    window_.SetFullScreen(false);
    return false;
}

void TDisplayModeSwitcher::ApplyWindow(int width, int height) {
    display_.SetWindowMode(width, height);
    window_.SetFullScreen(false);
    window_.SetClientSize(width, height);
    if (display_.Initialised() && !display_.Reconfigure()) FatalStop("DirectDrawERROR");
}

}  // namespace suzuri
