// Waiting for the X server's input without SDL's event pump. SDL reads the X connection on every
// pump with a few system calls even when nothing came; a still screen pumps once a frame, so the
// frame's sleep is spent waiting on the connection itself and the pump is left out when nothing
// arrived. Only for SDL's X11 video driver; other drivers keep the plain sleep and pump.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace suzuri {

class X11EventWait {
  public:
    // Finds the window's X connection; Available() stays false on any other video driver.
    explicit X11EventWait(SDL_Window* window);
    ~X11EventWait();
    X11EventWait(const X11EventWait&) = delete;
    X11EventWait& operator=(const X11EventWait&) = delete;

    bool Available() const { return fd_ >= 0; }
    // Sleeps up to `ms` milliseconds, returning early once the connection has something to read.
    // True when something came (or the connection broke, which the next pump reports).
    bool Wait(uint32_t ms) const;
    // Events Xlib has already read from the connection but nobody has taken yet (a reply that
    // came with events in front of it leaves them there without the connection being readable).
    bool Queued() const;

  private:
    int fd_ = -1;  // an epoll set holding the X connection
    void* display_ = nullptr;
};

}  // namespace suzuri
