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
    // Some key is down: false means KeyDown is false for every key.
    virtual bool AnyKeyDown() const {
        for (int vk = 0; vk < 256; ++vk) {
            if (KeyDown(vk)) return true;
        }
        return false;
    }
    // The pointer in drawing-area coordinates; false when it is not known. A backend that scales
    // the picture into its window (letter-boxing) maps the pointer back into the picture's pixels
    // with the same transform, so TInput's own mapping stays 1:1 there.
    virtual bool Pointer(int& x, int& y) const = 0;
    // Wheel steps received since the previous call (up positive), and forgets them.
    virtual int TakeWheelDelta() = 0;
    // Size of the drawing area, in the pixels Pointer answers in.
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;

    // TInput has read this frame's state. A source that holds a quick tap (down and up between
    // two frames) down so that one frame sees it lets it go here.
    virtual void FrameRead() {}

    virtual void SetCursorVisible(bool visible) = 0;
    // Moves the system cursor to a point of the drawing area.
    virtual void WarpPointer(int x, int y) = 0;
    // Synthetic input: delivered like real input, so it is read by the next frame's update. These
    // four may be called from any thread (the joystick-to-mouse thread uses them).
    // Moves the system cursor by (dx, dy) from wherever it is when the move is applied.
    virtual void PostPointerMove(int dx, int dy) = 0;
    virtual void PostKey(int vk, bool down) = 0;
    virtual void PostWheel(int steps) = 0;
};

}  // namespace suzuri
