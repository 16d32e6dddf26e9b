// TCamera: the scroll offset of the layers below z 1000, moved over time like a layer. The
// offsets handed to the layers are −x and −y.
#pragma once

#include <cstdint>

#include "anim/AnimationMath.h"
#include "base/Stream.h"

namespace suzuri {

class TFieldSync;

inline constexpr size_t kCameraStateSize = 161;

class TCamera {
  public:
    TCamera();

    // Starts a move from the current position to (x, y) over `duration` ms.
    void MoveCamera(int x, int y, int duration);
    // Type 0 stays at the start until the end, 1 (and unknown types) is linear, 3 eases out,
    // 4 eases in, 6 eases out with a decaying shake.
    void AdvanceCamera(int elapsed);
    void ResetCamera();
    void SetEasing(int type) { easing_ = static_cast<uint8_t>(type); }
    int Easing() const { return easing_; }
    // Replaces the random source (AnimationRandom by default).
    void SetRandom(TRandomSource random);

    int X() const { return x_; }
    int Y() const { return y_; }
    int TargetX() const { return targetX_; }
    int TargetY() const { return targetY_; }
    bool Moving() const { return elapsed_ < duration_; }

    // The raw 161-byte block: x, y, start x, y, target x, y, elapsed, duration (signed 32-bit
    // little-endian), the easing byte, the rest zero.
    void SaveState(TMemoryStream& stream) const;
    // EReadError (the camera unchanged) when fewer than 161 bytes remain.
    void LoadState(TMemoryStream& stream);

  private:
    int Coordinate(int start, int target, int c);
    // The state block, both ways.
    void Sync(TFieldSync& fs);

    int32_t x_ = 0, y_ = 0;
    int32_t startX_ = 0, startY_ = 0;
    int32_t targetX_ = 0, targetY_ = 0;
    int32_t elapsed_ = 0, duration_ = 0;
    uint8_t easing_ = 0;
    TRandomSource random_;
};

}  // namespace suzuri
