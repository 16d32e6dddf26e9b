// An input source kept up to date from events: the backend feeds it the window system's key,
// button, wheel, pointer and focus events as they come, and it answers TInput from that state.
//
// Once per event pump the owner calls BeginPump() and then reports the pump's events. A key that
// goes down and up again before a frame has read it stays down until the next FrameRead(), so
// TInput (which reads states once per frame) still sees a quick tap or click in one frame.
//
// Synthetic input (PostKey, PostWheel, WarpPointer, PostPointerMove) may come from any thread; it
// is queued under a lock and applied in order by the next BeginPump(). A key released in the
// same batch that pressed it waits, with everything queued after it, for the pump after that.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/InputSource.h"

namespace suzuri {

class EventInputSource : public InputSource {
  public:
    EventInputSource(int clientWidth, int clientHeight)
        : clientWidth_(clientWidth), clientHeight_(clientHeight) {}

    bool Active() const override { return active_; }
    // 16/17/18 answer for either side (160/161, 162/163, 164/165) as well as for themselves.
    bool KeyDown(int vk) const override;
    bool AnyKeyDown() const override;
    bool Pointer(int& x, int& y) const override;
    int TakeWheelDelta() override;
    int ClientWidth() const override { return clientWidth_; }
    int ClientHeight() const override { return clientHeight_; }
    void SetCursorVisible(bool visible) override { cursorVisible_ = visible; }
    void WarpPointer(int x, int y) override;
    void PostPointerMove(int dx, int dy) override;
    void PostKey(int vk, bool down) override;
    void PostWheel(int steps) override;
    void FrameRead() override;

    // Owner thread.
    void BeginPump();
    void SetActive(bool active);
    void SetKey(int vk, bool down);
    // A pointer position in drawing-area coordinates.
    void SetPointer(int x, int y);
    void AddWheel(int steps);
    void SetClientSize(int width, int height) {
        clientWidth_ = width;
        clientHeight_ = height;
    }
    bool CursorVisible() const { return cursorVisible_; }
    // Synthetic events still waiting.
    size_t PendingSynthetic() const;

  protected:
    // Moves the real cursor to a drawing-area point; the base only records the position.
    virtual void MovePointer(int x, int y) { SetPointer(x, y); }

  private:
    enum class Kind { Key, Wheel, Warp, Move };
    struct Synthetic {
        Kind kind;
        int a;
        int b;
    };
    void ApplySynthetic();

    bool active_ = true;
    std::array<bool, 256> keys_{};
    std::array<bool, 256> pressedSinceRead_{};
    std::array<bool, 256> releaseAfterRead_{};
    bool pressedSinceReadAny_ = false;  // some pressedSinceRead_ entry is set
    bool pointerKnown_ = false;
    int x_ = 0;
    int y_ = 0;
    int wheel_ = 0;
    int clientWidth_;
    int clientHeight_;
    bool cursorVisible_ = true;

    void Queue(const Synthetic& s);

    mutable std::mutex queueLock_;
    std::deque<Synthetic> queue_;
    // Something may be queued: the pump looks at the queue under its lock only then.
    std::atomic<bool> maybeQueued_{false};
};

}  // namespace suzuri
