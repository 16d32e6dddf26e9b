// The raw device state TInput reads once per frame, and the synthetic input it can send. The SDL
// and headless backends implement this; key numbers are Windows virtual-key numbers (1 left,
// 2 right, 4 middle mouse button; 16 Shift, 17 Ctrl, 18 Alt), which is what scripts use.
#pragma once

namespace suzuri {

class InputSource {
  public:
    virtual ~InputSource() = default;

    // Whether the game window has the input focus.
    virtual bool Active() const = 0;
    // The down state of a virtual key 0…255 as of this frame's event processing.
    virtual bool KeyDown(int vk) const = 0;
    // The down state right now (used for Shift, Ctrl and Alt); may equal KeyDown.
    virtual bool AsyncKeyDown(int vk) const { return KeyDown(vk); }
    // The pointer in window (client) coordinates; false when it is not known.
    virtual bool Pointer(int& x, int& y) const = 0;
    // Wheel steps received since the previous call (up positive), and forgets them.
    virtual int TakeWheelDelta() = 0;
    // Size of the drawing area of the window, in window pixels.
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;

    virtual void SetCursorVisible(bool visible) = 0;
    // Moves the system cursor to a window point.
    virtual void WarpPointer(int x, int y) = 0;
    // Synthetic input: delivered like real input, so it is read by the next frame's update.
    virtual void PostKey(int vk, bool down) = 0;
    virtual void PostWheel(int steps) = 0;
};

}  // namespace suzuri
