// The audio output the sound device mixes into: 44 100 Hz, 16-bit signed, stereo, interleaved.
// The SDL backend pulls from its audio thread; the headless backend pulls on the virtual clock,
// when told to, and can keep everything it produced for a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace suzuri {

class AudioOutput {
  public:
    // Fills `frames` stereo frames (2 × frames samples). Called from the audio thread (SDL) or
    // from Pump (headless); never from two threads at once.
    using RenderFn = std::function<void(int16_t* samples, int frames)>;

    virtual ~AudioOutput() = default;
    // Starts pulling from `render`. False, with a reason in `error` (UTF-8), when there is no
    // device to play on; the engine then carries on silent.
    virtual bool Open(RenderFn render, std::string& error) = 0;
    // Stops pulling; after it returns `render` is never called again. Open may be called again.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Headless: renders up to the clock's present time (the sample of `nowMs` counted from the
    // time of Open). The SDL backend pulls by itself and does nothing here.
    virtual void Pump(uint32_t /*nowMs*/) {}
    // Frames the device asks for at a time (its period); the headless backend answers 0.
    virtual int PeriodFrames() const = 0;
    // The device's name, for the system information queries.
    virtual std::string DeviceName() const = 0;
    // Headless with capture switched on: writes every sample rendered since the first Open as a
    // 44 100 Hz 16-bit stereo RIFF WAV file, replacing `hostPath` atomically. False, with a reason
    // in `error` (UTF-8), when the file cannot be written or the output keeps no capture.
    virtual bool WriteCapture(const std::string& /*hostPath*/, std::string& error) {
        error = "this audio output keeps no capture";
        return false;
    }
};

}  // namespace suzuri
