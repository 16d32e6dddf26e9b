/*
 * Holds a camera position that moves from a start point to a target over a duration. MoveCamera
 * sets the endpoints; each AdvanceCamera adds elapsed time, turns it into a 0…1024 progress and
 * eases each coordinate by the easing type. The eight 32-bit fields and the easing byte are saved
 * as one zero-padded block, with writing and reading sharing Sync.
 */
#include "layers/Camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/Error.h"
#include "base/FieldSync.h"

namespace suzuri {

namespace {

// Eight 4-byte fields and the easing byte make 33 bytes, padded up to kCameraStateSize.
constexpr size_t kCameraFields = 8 * 4 + 1;

// A curve on 0…1024: v^2.4/16384 maps 1024 to 1024, since 1024^2.4 = 2^24, and maps 512 to about
// 194.
int Weight(int v) {
    return static_cast<int>(std::lround(std::pow(static_cast<double>(v), 2.4) / 16384.0));
}

}  // namespace

TCamera::TCamera() : random_(AnimationRandom) {}

void TCamera::SetRandom(TRandomSource random) {
    // An empty source falls back to AnimationRandom, so random_ is not left empty.
    random_ = random ? std::move(random) : TRandomSource(AnimationRandom);
}

void TCamera::ResetCamera() {
    x_ = y_ = startX_ = startY_ = targetX_ = targetY_ = elapsed_ = duration_ = 0;
    // The easing type resets to 0, which holds the start position until a move ends.
    easing_ = 0;
}

void TCamera::MoveCamera(int x, int y, int duration) {
    // A new move starts from wherever the camera is now, even in the middle of a move.
    startX_ = x_;
    startY_ = y_;
    targetX_ = x;
    targetY_ = y;
    elapsed_ = 0;
    duration_ = duration;
}

int TCamera::Coordinate(int start, int target, int c) {
    // d is the remaining share, 1024 − c.
    const int64_t s = start, t = target, d = 1024 - c;
    switch (easing_) {
        case 0:
            return c >= 1024 ? target : start;
        case 3: {
            // Ease out: the start keeps weight Weight(d), so at c = 512 the start weighs 194/1024
            // and the target 830/1024, most of the way there at half time.
            const int64_t g = Weight(static_cast<int>(d));
            return static_cast<int>((s * g + t * (1024 - g)) / 1024);
        }
        case 4: {
            // Ease in: at c = 512 the target weighs only 194/1024.
            const int64_t g = Weight(c);
            return static_cast<int>((s * (1024 - g) + t * g) / 1024);
        }
        case 6: {
            const int64_t g = Weight(static_cast<int>(d));
            const int64_t base = (s * g + t * (1024 - g)) / 1024;
            // The random term is added on top of the ease-out and scaled by d/1024, so the shake
            // fades to nothing as c reaches 1024.
            return static_cast<int>(base + random_(-40) * d / 1024);
        }
        default:
            // Linear: at c = 256, a move from 0 to 1024 gives 256.
            return static_cast<int>((s * d + t * c) / 1024);
    }
}

void TCamera::AdvanceCamera(int elapsed) {
    // Negative elapsed counts as 0, and elapsed_ stops at duration_, so Moving turns false once
    // the end is reached.
    elapsed_ = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(elapsed_) + std::max(elapsed, 0), duration_));
    int c = 1024;
    // With a duration of zero or less, progress is 1024 at once. Otherwise duration 500 with 250
    // ms elapsed gives c = 512.
    if (duration_ > 0)
        c = static_cast<int>(static_cast<int64_t>(std::max(elapsed_, 0)) * 1024 / duration_);
    x_ = Coordinate(startX_, targetX_, c);
    y_ = Coordinate(startY_, targetY_, c);
}

void TCamera::SaveState(TMemoryStream& stream) const {
    // Sync takes non-const references, so a copy is synced.
    TCamera copy = *this;
    TFieldSync writer = TFieldSync::Writer(stream);
    copy.Sync(writer);
}

void TCamera::LoadState(TMemoryStream& stream) {
    const size_t start = stream.Position();
    // Reading into a copy of *this keeps the random source and leaves the camera unchanged when
    // the read throws.
    TCamera loaded = *this;
    try {
        TFieldSync reader = TFieldSync::Reader(stream);
        loaded.Sync(reader);
    } catch (const EError&) {
        stream.Seek(start);
        throw;
    }
    *this = std::move(loaded);
}

void TCamera::Sync(TFieldSync& fs) {
    fs.Values(x_, y_, startX_, startY_, targetX_, targetY_, elapsed_, duration_, easing_);
    fs.Pad(kCameraStateSize - kCameraFields);
}

}  // namespace suzuri
