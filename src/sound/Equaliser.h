// The 256-band equaliser of an Ogg decoder: overlap-save filtering of the stereo signal, taken as
// one complex signal (left real, right imaginary), through a windowed 256-point FFT.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/OggData.h"

namespace suzuri {

class TEqualiser {
  public:
    static constexpr int kPoints = 256;
    static constexpr int kHistory = 64;  // frames of the previous input before a block
    static constexpr int kNewFrames = 192;
    static constexpr int kStep = 128;  // frames output by a full block

    TEqualiser();
    // Gain 1.0 leaves a band unchanged; a fade below 0.001 s sets it at once, otherwise the
    // band moves towards the gain at a steady rate over the fade.
    void SetBand(int band, double fadeSeconds, double gain);
    float Band(int band) const { return current_[static_cast<size_t>(band)]; }
    float BandTarget(int band) const { return target_[static_cast<size_t>(band)]; }
    // Whether filtering would change anything: some band away from 1.0 now or after its fade.
    bool Active() const;
    // All bands back to 1.0 and the history silent.
    void Reset();
    // The history silent, for a new stream or position; the bands stay.
    void ClearHistory() { history_.fill(0); }
    // Filters `frames` interleaved stereo frames in place.
    void Process(int16_t* samples, size_t frames);

  private:
    // Moves the fading bands by a block of `frames` frames.
    void MoveBands(size_t frames);
    // The bins' gains from the bands, in the order the transform wants them.
    void PlaceGains();

    TFFT fft_;
    std::array<float, kEqualiserBands> current_, target_, step_;
    bool fading_ = false;     // some band may still be away from its target
    bool gainsStale_ = true;  // the bands changed since PlaceGains
    std::array<int16_t, kHistory * 2> history_{};
    std::vector<int16_t> input_;
    alignas(16) std::array<float, kPoints> re_{}, im_{}, gains_{};
    alignas(16) std::array<float, kPoints> window_{}, inverseWindow_{};
};

}  // namespace suzuri
