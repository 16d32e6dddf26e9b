// Kept apart from the rest of the SDL backend: Xlib's header defines names such as Window, Bool
// and None that would clash with the engine's own.
#include "platform/sdl/X11Wait.h"

#include <SDL_syswm.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace suzuri {

X11EventWait::X11EventWait(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        // An epoll set holding the connection: waiting on it costs less per frame than a poll,
        // which sets the wait up anew on every call.
        const int set = epoll_create1(EPOLL_CLOEXEC);
        epoll_event e{};
        e.events = EPOLLIN;
        if (set >= 0 &&
            epoll_ctl(set, EPOLL_CTL_ADD, ConnectionNumber(info.info.x11.display), &e) == 0) {
            display_ = info.info.x11.display;
            fd_ = set;
        } else if (set >= 0) {
            close(set);
        }
    }
#else
    (void)window;
#endif
}

X11EventWait::~X11EventWait() {
    if (fd_ >= 0) close(fd_);
}

bool X11EventWait::Wait(uint32_t ms) const {
    epoll_event e{};
    // A signal or a failed wait counts as something to look at: the pump finds out what.
    return epoll_wait(fd_, &e, 1, static_cast<int>(ms)) != 0;
}

bool X11EventWait::Queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    return display_ && QLength(static_cast<Display*>(display_)) > 0;
#else
    return false;
#endif
}

}  // namespace suzuri
