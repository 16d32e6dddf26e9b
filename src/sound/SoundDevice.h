// The sound device: a software mixer over the platform's audio output. Numbered channels play
// device waves (static PCM shared between channels, or the one stream wave refilled half by
// half) once or looping, with a volume in hundredths of a decibel and a pan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"
#include "sound/PcmFormat.h"

namespace suzuri {

// Channel status bits.
inline constexpr int kDSStatusPlaying = 1;
inline constexpr int kDSStatusLooping = 4;

// Volume and pan limits, hundredths of a decibel.
inline constexpr int kDSVolumeMax = 0;
inline constexpr int kDSVolumeMin = -10000;
inline constexpr int kDSPanLeft = -10000;
inline constexpr int kDSPanRight = 10000;

class TDDSDWave;

class TDDSD7 {
  public:
    // The stream wave's fill request: write `length` bytes at `offset` of the wave (with
    // WriteStream). `channel` is the channel it is attached to, or −1.
    using FillFn = std::function<void(TDDSDWave& wave, int channel, size_t length, size_t offset)>;

    explicit TDDSD7(int channelCount = 8);
    ~TDDSD7();
    TDDSD7(const TDDSD7&) = delete;
    TDDSD7& operator=(const TDDSD7&) = delete;

    // Opens the platform output and starts mixing. False (with the reason, UTF-8) when there is
    // no device; the mixer then works as before but nothing pulls it.
    bool Initialize(AudioOutput& output, std::string& error);
    bool Initialized() const;
    int ChannelCount() const { return channelCount_; }

    // A static wave holding `pcm` (engine PCM format); one wave may sound on several channels.
    std::shared_ptr<TDDSDWave> CreateWave(std::shared_ptr<const TPcmBlock> pcm);
    // The stream wave: `size` bytes (whole frames, two halves), zeroed, refilled through `fill`.
    std::shared_ptr<TDDSDWave> CreateStreamWave(size_t size, FillFn fill);
    // Copies into the stream wave, wrapping past its end.
    void WriteStream(TDDSDWave& wave, size_t offset, const uint8_t* bytes, size_t length);

    // Channel control; a channel number outside 0…count−1 is reported ("チャンネル番号%dは無効で
    // す、%d～%dの範囲で指定してください") through the sound device's error path and ignored.
    void SetWave(int channel, std::shared_ptr<TDDSDWave> wave);
    void Stop(int channel);
    void PlayOnce(int channel, size_t position = 0);
    void PlayLoop(int channel, size_t position = 0);
    void Restart(int channel);
    void SetVolume(int channel, int hundredthsDb);
    void SetPan(int channel, int pan);
    int Status(int channel) const;
    // Play cursor in bytes from the start of the channel's wave.
    size_t Position(int channel) const;
    int Volume(int channel) const;

    // Mixes `frames` stereo frames of every playing channel into `samples`, advancing cursors;
    // the stream wave's fill callback runs (without the channel lock held) as its cursor passes
    // a half: entering the second half fills the first, wrapping to the first fills the second.
    void Render(int16_t* samples, int frames);
    // Frames rendered since Initialize (or creation).
    uint64_t FramesRendered() const;

  private:
    struct Channel;
    int channelCount_;
    mutable std::mutex lock_;
    std::vector<Channel> channels_;
    AudioOutput* output_ = nullptr;
    uint64_t rendered_ = 0;
};

}  // namespace suzuri
