#include "platform/EventInputSource.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace suzuri {

namespace {

// The left and right keys behind each generic modifier.
constexpr int kSides[3][3] = {{16, 160, 161}, {17, 162, 163}, {18, 164, 165}};

// Far beyond any drawing area, and safe to add two of.
constexpr int kCoordinateLimit = 1 << 24;

int ClampCoordinate(long long v) {
    return static_cast<int>(std::clamp<long long>(v, -kCoordinateLimit, kCoordinateLimit));
}

}  // namespace

bool EventInputSource::KeyDown(int vk) const {
    if (vk < 0 || vk > 255) return false;
    if (keys_[static_cast<size_t>(vk)]) return true;
    for (const auto& m : kSides) {
        if (vk == m[0]) return keys_[static_cast<size_t>(m[1])] || keys_[static_cast<size_t>(m[2])];
    }
    return false;
}

bool EventInputSource::Pointer(int& x, int& y) const {
    x = x_;
    y = y_;
    return pointerKnown_;
}

int EventInputSource::TakeWheelDelta() {
    int w = wheel_;
    wheel_ = 0;
    return w;
}

void EventInputSource::AddWheel(int steps) {
    wheel_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(wheel_) + steps,
                                                    -kCoordinateLimit, kCoordinateLimit));
}

void EventInputSource::SetActive(bool active) {
    // Keys held while the focus goes elsewhere never report their release here.
    if (!active) {
        keys_.fill(false);
        releaseAfterRead_.fill(false);
    }
    active_ = active;
}

void EventInputSource::SetKey(int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    auto k = static_cast<size_t>(vk);
    if (down) {
        keys_[k] = true;
        pressedSinceRead_[k] = true;
        releaseAfterRead_[k] = false;
        pressedSinceReadAny_ = true;
    } else if (pressedSinceRead_[k]) {
        releaseAfterRead_[k] = true;
    } else {
        keys_[k] = false;
    }
}

void EventInputSource::SetPointer(int x, int y) {
    x_ = ClampCoordinate(x);
    y_ = ClampCoordinate(y);
    pointerKnown_ = true;
}

void EventInputSource::BeginPump() {
    ApplySynthetic();
}

void EventInputSource::FrameRead() {
    // Frames are rarer than pumps while the loop sleeps for the frame rate: a quick tap ends
    // only once a frame has seen it. Nothing pressed since the last read: nothing to end.
    if (!pressedSinceReadAny_) return;
    for (size_t k = 0; k < keys_.size(); ++k) {
        if (releaseAfterRead_[k]) keys_[k] = false;
    }
    releaseAfterRead_.fill(false);
    pressedSinceRead_.fill(false);
    pressedSinceReadAny_ = false;
}

bool EventInputSource::AnyKeyDown() const {
    return std::find(keys_.begin(), keys_.end(), true) != keys_.end();
}

void EventInputSource::Queue(const Synthetic& s) {
    std::lock_guard lock(queueLock_);
    queue_.push_back(s);
    maybeQueued_.store(true, std::memory_order_release);
}

void EventInputSource::WarpPointer(int x, int y) {
    Queue({Kind::Warp, x, y});
}

void EventInputSource::PostPointerMove(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    Queue({Kind::Move, dx, dy});
}

void EventInputSource::PostKey(int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    Queue({Kind::Key, vk, down ? 1 : 0});
}

void EventInputSource::PostWheel(int steps) {
    if (steps == 0) return;
    Queue({Kind::Wheel, steps, 0});
}

size_t EventInputSource::PendingSynthetic() const {
    std::lock_guard lock(queueLock_);
    return queue_.size();
}

void EventInputSource::ApplySynthetic() {
    // Called on every pump, nearly always with nothing queued: an empty vector costs nothing.
    std::vector<Synthetic> batch;
    if (!maybeQueued_.load(std::memory_order_acquire)) return;
    {
        std::lock_guard lock(queueLock_);
        std::array<bool, 256> pressed{};
        while (!queue_.empty()) {
            const Synthetic& s = queue_.front();
            if (s.kind == Kind::Key) {
                auto vk = static_cast<size_t>(s.a);
                if (!s.b && pressed[vk]) break;
                if (s.b) pressed[vk] = true;
            }
            batch.push_back(s);
            queue_.pop_front();
        }
        maybeQueued_.store(!queue_.empty(), std::memory_order_release);
    }
    // Applied outside the lock: moving the cursor calls into the window system.
    for (const Synthetic& s : batch) {
        switch (s.kind) {
            case Kind::Key:
                SetKey(s.a, s.b != 0);
                break;
            case Kind::Wheel:
                AddWheel(s.a);
                break;
            case Kind::Warp:
                MovePointer(ClampCoordinate(s.a), ClampCoordinate(s.b));
                break;
            case Kind::Move:
                MovePointer(ClampCoordinate(static_cast<long long>(x_) + s.a),
                            ClampCoordinate(static_cast<long long>(y_) + s.b));
                break;
        }
    }
}

}  // namespace suzuri
