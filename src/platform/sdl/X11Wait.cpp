// Kept apart from the rest of the SDL backend: Xlib's header defines names such as Window, Bool
// and None that would clash with the engine's own.
#include "platform/sdl/X11Wait.h"

#include <SDL_syswm.h>
#include <poll.h>

namespace suzuri {

X11EventWait::X11EventWait(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        display_ = info.info.x11.display;
        fd_ = ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
}

bool X11EventWait::Wait(uint32_t ms) const {
    pollfd p{fd_, POLLIN, 0};
    // A signal or a failed poll counts as something to look at: the pump finds out what.
    return poll(&p, 1, static_cast<int>(ms)) != 0;
}

bool X11EventWait::Queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    return display_ && QLength(static_cast<Display*>(display_)) > 0;
#else
    return false;
#endif
}

}  // namespace suzuri
