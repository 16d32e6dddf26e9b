// The main window: caption, icon, size, full screen and the event pump. Texts come in as CP932 and
// are converted at this edge. The headless backend has no window at all but keeps the same state,
// so the engine above never asks which one it has.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace suzuri {

enum class WindowEvent {
    CloseRequest,  // close box, window manager or RequestClose(): the engine decides what happens
    Expose,        // the window's content must be shown again (repaint the last frame)
    Minimised,
    Restored,
    FocusGained,
    FocusLost,
    // Alt+Enter: the engine switches between window and full screen through its display-mode
    // switcher, so that the setting follows; without a handler the window switches itself.
    ToggleFullScreen,
};

class Window {
  public:
    virtual ~Window() = default;

    virtual void SetCaption(std::string_view cp932) = 0;
    virtual std::string Caption() const = 0;  // CP932
    // Window icon from 32-bit 0xAARRGGBB pixels, rows top to bottom, width * height of them.
    virtual void SetIcon(int width, int height, const uint32_t* argb) = 0;

    // Size of the drawing area inside the frame.
    virtual void SetClientSize(int width, int height) = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void CentreOnScreen() = 0;

    // The window starts hidden; the engine shows it once start-up has finished.
    virtual void Show() = 0;
    virtual bool Visible() const = 0;
    virtual bool Minimised() const = 0;
    // Minimises the window (the game's "minimize" request); windows that cannot ignore it.
    virtual void Minimise() {}

    // Desktop full screen (no mode switch); false when the window system refuses.
    virtual bool SetFullScreen(bool on) = 0;
    virtual bool FullScreen() const = 0;

    // Handles every pending window-system event, calling the handler for those of interest. Call
    // once per loop iteration; it never blocks.
    virtual void PumpEvents() = 0;
    // The wait before the next frame: up to `ms` on `clock`. A window may return as soon as the
    // window system has input, so that the next pump reads it; then the caller waits again.
    virtual void WaitForInput(Clock& clock, uint32_t ms) { clock.Sleep(ms); }
    // Queues a close request, delivered by the next PumpEvents() (tray "exit", headless input).
    virtual void RequestClose() = 0;

    void SetEventHandler(std::function<void(WindowEvent)> handler) {
        handler_ = std::move(handler);
    }

  protected:
    bool HasEventHandler() const { return static_cast<bool>(handler_); }
    void Notify(WindowEvent e) {
        if (handler_) handler_(e);
    }

  private:
    std::function<void(WindowEvent)> handler_;
};

}  // namespace suzuri
