// The one PCM format all sound travels in: 44 100 Hz, 16-bit signed little-endian, two channels
// interleaved left then right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace suzuri {

inline constexpr int kSampleRate = 44100;
inline constexpr int kBytesPerFrame = 4;
inline constexpr int kBytesPerSecond = kSampleRate * kBytesPerFrame;  // 176 400

// A decoded sound: whole frames in the format above.
using TPcmBlock = std::vector<uint8_t>;

}  // namespace suzuri
