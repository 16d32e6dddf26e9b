// The headless audio output: no device. The mixer is pulled on the virtual clock, when the frame
// loop pumps it, so a headless run renders exactly the sound a player would have heard by then;
// with capture on, every rendered sample is kept for a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"
#include "platform/Clock.h"

namespace suzuri {

class HeadlessAudio : public AudioOutput {
  public:
    // Frames rendered by one call of the render function at most.
    static constexpr int kPieceFrames = 4096;

    HeadlessAudio(Clock& clock, bool capture) : clock_(clock), capture_(capture) {}

    // Never fails: records the clock's time as sample 0.
    bool Open(RenderFn render, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    // Renders every frame from the last one rendered up to sample
    // floor((nowMs − open time) × 44 100 / 1000). Time is taken as unsigned 32-bit differences
    // from the previous pump, so the counter may wrap; a `nowMs` before the previous one (a
    // difference of 2^31 ms or more) renders nothing.
    void Pump(uint32_t nowMs) override;
    int PeriodFrames() const override { return 0; }
    std::string DeviceName() const override { return "headless"; }
    bool WriteCapture(const std::string& hostPath, std::string& error) override;

    // Frames rendered since the last Open.
    uint64_t FramesRendered() const { return rendered_; }
    // The captured samples (interleaved left, right), empty without capture.
    const std::vector<int16_t>& Captured() const { return captured_; }

  private:
    Clock& clock_;
    bool capture_;
    bool open_ = false;
    RenderFn render_;
    uint32_t lastMs_ = 0;     // the clock at the previous pump (or at Open)
    uint64_t elapsedMs_ = 0;  // since Open
    uint64_t rendered_ = 0;   // frames since Open
    std::vector<int16_t> piece_;
    std::vector<int16_t> captured_;
};

// The bytes of a 44 100 Hz 16-bit stereo RIFF WAV file holding `samples` (interleaved stereo).
// Empty when the data would not fit the format's 32-bit sizes.
std::vector<uint8_t> MakeWavFile(const std::vector<int16_t>& samples);

}  // namespace suzuri
