// Sounds made for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/headless/HeadlessAudio.h"

namespace suzuri::test {

// A RIFF wave in the engine's format (44 100 Hz, 16-bit, stereo): `frames` frames of a square
// wave of the given amplitude, starting low, 100 frames a period.
inline std::vector<uint8_t> SquareWave(size_t frames, int16_t amplitude) {
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const int16_t v = (i / 50) % 2 ? amplitude : static_cast<int16_t>(-amplitude);
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return MakeWavFile(samples);
}

}  // namespace suzuri::test
