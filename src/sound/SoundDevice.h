// The sound device: a software mixer over the platform's audio output. Numbered channels play
// device waves (static PCM shared between channels, or the one stream wave refilled half by
// half) once or looping, with a volume in hundredths of a decibel and a pan.
//
// Threads: Render runs on the audio output's thread (SDL's audio callback; headless, the frame
// loop's pump) while the script thread attaches, plays and stops channels. One mutex guards the
// channels and the stream data; it is held only while a piece of at most 1 024 frames is mixed or
// a channel is changed.
//
// The stream refill happens inside Render, not on a thread of its own: Render stops each piece
// of mixing where the stream channel's cursor reaches a half boundary and calls the fill
// callback there, with the mutex released. So the refill lands on the exact frame where the
// cursor passes (no polling delay), the audio thread never waits for a second thread, and a
// headless run fills at the same frames on every run. The rule is the usual half-buffer one: the
// stream starts in state 1; entering the second half fills the first half (offset 0, length
// half) and goes to state 0; wrapping into the first half fills the second half (offset half,
// length size − half) and goes to state 1. Fills happen only while the stream's channel plays.
// The fill callback may call WriteStream and any channel operation, but must not call Render.
// An exception it throws ends that fill only (the text goes to the debug log when asked for):
// nothing unwinds into the audio thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/DeviceLog.h"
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
    // no device; the mixer then works as before but nothing pulls it. The output must outlive
    // the device (the destructor closes it).
    bool Initialize(AudioOutput& output, std::string& error);
    bool Initialized() const;
    // Lets an output that is pulled on a clock (the headless one) render up to `nowMs`; a
    // device's own audio thread needs nothing.
    void Pump(uint32_t nowMs);
    int ChannelCount() const { return channelCount_; }
    // How errors are reported (the engine's: halt on error).
    void SetDebugOptions(TDSOptions options) { options_ = options; }
    TDSOptions DebugOptions() const { return options_.load(); }

    // A static wave holding `pcm` (engine PCM format); one wave may sound on several channels.
    std::shared_ptr<TDDSDWave> CreateWave(std::shared_ptr<const TPcmBlock> pcm);
    // The stream wave: `size` bytes (whole frames, two halves), zeroed, refilled through `fill`.
    // The size is cut to whole frames (at least two) and the half to whole frames.
    std::shared_ptr<TDDSDWave> CreateStreamWave(size_t size, FillFn fill);
    // Forgets the stream wave's fill callback, waiting for a fill that is running to end: after
    // it returns the callback is never called again (its owner may go). Not from a fill.
    void DetachStreamFill(TDDSDWave& wave);
    // Copies into the stream wave, wrapping past its end; at most the wave's size is written, and
    // a static wave is left alone. `silent`: the bytes are all zeros (a whole half of them lets
    // the mixer pass over that half while it stays so).
    void WriteStream(TDDSDWave& wave, size_t offset, const uint8_t* bytes, size_t length,
                     bool silent = false);

    // Channel control; a channel number outside 0…count−1 is reported ("チャンネル番号%dは無効で
    // す、%d～%dの範囲で指定してください") through the sound device's error path and ignored.
    // With halt on error that ends the program, so callers range-check numbers from scripts.
    //
    // SetWave: a channel holds one wave. Detaching (nullptr) a stream wave only stops it: it stays
    // on the channel. A stream wave attached to another channel leaves its old one.
    // PlayOnce/PlayLoop start at a byte position (cut to a whole frame); a one-shot stops and
    // goes back to 0 after its last frame; a position at or past the end plays nothing once and
    // starts a loop at 0. A channel without a wave, or with an empty one, does not play.
    // Volume is clamped to −10 000…0 (−10 000 is silence), pan to −10 000…10 000 (negative
    // attenuates the right side, positive the left, by that many hundredths of a decibel).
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
    int Pan(int channel) const;

    // Mixes `frames` stereo frames of every playing channel into `samples`, advancing cursors;
    // the stream wave's fill callback runs (without the channel lock held) as its cursor passes
    // a half: entering the second half fills the first, wrapping to the first fills the second.
    void Render(int16_t* samples, int frames);
    // Frames rendered since Initialize (or creation).
    uint64_t FramesRendered() const;

  private:
    struct Channel;
    struct PendingFill {
        std::shared_ptr<TDDSDWave> wave;
        int channel;
        size_t length;
        size_t offset;
    };
    // Reports a bad channel number (outside the lock); false then.
    bool CheckChannel(int channel) const;
    void MixLocked(int16_t* samples, int frames);
    static void StartLocked(Channel& ch, size_t position, bool loop);

    int channelCount_;
    std::atomic<TDSOptions> options_{kEngineDSOptions};  // read by the audio thread too
    mutable std::mutex lock_;
    // Held while fill callbacks run (never together with lock_ by Render).
    std::mutex fillLock_;
    std::vector<Channel> channels_;
    AudioOutput* output_ = nullptr;
    uint64_t rendered_ = 0;
    std::vector<PendingFill> fills_;  // Render's own, reserved for one per channel
};

// A device wave: static PCM (immutable, shared by every channel playing it) or the stream ring.
class TDDSDWave {
  public:
    // Bytes of sound (whole frames).
    size_t Size() const { return size_; }
    bool IsStream() const { return stream_; }
    // The stream's half: the first half is [0, Half()), the second [Half(), Size()).
    size_t Half() const { return half_; }

  private:
    friend class TDDSD7;
    TDDSDWave() = default;

    std::shared_ptr<const TPcmBlock> pcm_;
    size_t size_ = 0;
    size_t half_ = 0;
    bool stream_ = false;
    TDDSD7::FillFn fill_;
    // Stream state, guarded by the device's lock.
    std::vector<uint8_t> ring_;
    // Each half holds only zeros (the ring starts so): nothing to mix from it.
    std::array<bool, 2> silentHalf_{true, true};
    int state_ = 1;
    int channel_ = -1;
};

}  // namespace suzuri
