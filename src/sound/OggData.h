// Ogg Vorbis data: one decoder (`TOggData`) that decodes a stream chunk by chunk into the engine's
// PCM format, applying loop points from the file's comments, a volume with fades, two gain
// factors, a 256-band equaliser and an automatic gain control; and whole-file decoding for short
// sounds. libvorbisfile does the decoding, on memory callbacks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "sound/PcmFormat.h"

namespace suzuri {

inline constexpr int kLoopEntries = 16;
inline constexpr int kEqualiserBands = 256;

// One loop point: when playback reaches `trigger` seconds it jumps to `target` seconds, `count`
// times (−1: for ever).
struct TLoopEntry {
    float target = 0;
    float trigger = 0;
    int32_t count = 0;
    bool operator==(const TLoopEntry&) const = default;
};
using TLoopTable = std::array<TLoopEntry, kLoopEntries>;

// The loop table of a stream from its comment lines ("KEY=value", Shift-JIS): the value of the
// COMMENT key cut into lines at CR LF, each "*looptime,n,target,trigger[,count]" or
// "*loopsample,n,target,trigger[,count]" (samples divided by `sampleRate`). Entries outside 0…15
// are ignored; later lines win. Never fails: what cannot be read is left out.
TLoopTable ParseLoopComments(const std::vector<std::string>& comments, int sampleRate);

// A radix-2 complex FFT of a fixed size with its window w(i) = 0.5 + 0.5 cos((i − n/2) π / n).
class TFFT {
  public:
    explicit TFFT(int size = 256);
    int Size() const { return size_; }
    // In place on the real and imaginary arrays of Size() floats.
    void Forward(float* re, float* im) const;
    // Scaled by 1/size so that Forward then Inverse gives back the input.
    void Inverse(float* re, float* im) const;
    float Window(int i) const { return window_[static_cast<size_t>(i)]; }
    float InverseWindow(int i) const { return inverseWindow_[static_cast<size_t>(i)]; }

  private:
    // The equaliser filters through the transform without reordering its bins.
    friend class TEqualiser;
    // Forward transform, a multiplication of every bin by its gain, inverse transform (scaled),
    // in place: the bins stay in the transform's own order in between, so `gains` must come from
    // ArrangeGains.
    void Filter(float* re, float* im, const float* gains) const;
    // `binGains` (Size() gains, bin k at k) in the order Filter reads them, with the inverse
    // transform's 1/size folded in.
    void ArrangeGains(const float* binGains, float* arranged) const;

    int size_;
    // cos and sin of π k / h at h + k for h = 1, 2, 4 … size / 2 and k < h: each butterfly
    // stage's twiddles side by side.
    std::vector<float> cos_, sin_;
    std::vector<int> reversed_;
    std::vector<float> window_, inverseWindow_;
};

// The automatic gain control over a chunk's samples (both channels as one sequence).
class TAGC {
  public:
    explicit TAGC(int window);
    // target 0 switches it off; on while target is above the quiet level 800.
    void Set(int target);
    int Target() const { return target_; }
    float Gain() const { return gain_; }
    void Reset();
    void Process(int16_t* samples, size_t count);

  private:
    int window_;
    int target_ = 0;
    int quiet_ = 800;
    float rate_ = 0.02f;
    float gain_ = 1.0f;
    int counter_ = 0;
    int quietCounter_ = 0;
    int peak_ = 0;
};

class TOggData {
  public:
    // `ringLength`: bytes of the ring buffer used as two halves (rounded down to whole frames in
    // each half).
    explicit TOggData(size_t ringLength);
    ~TOggData();
    TOggData(const TOggData&) = delete;
    TOggData& operator=(const TOggData&) = delete;

    // Takes the stream (the decoder owns it until Clear). A stream the decoder refuses raises
    // EError("ファイルの読み込みに失敗") and leaves the decoder cleared.
    bool Open(std::unique_ptr<TMemoryStream> stream);
    void Clear();
    void Play(bool loop);
    void Stop();  // also rewinds and forgets the loop counters
    void Halt();  // only stops
    // 0 not opened, 1 opened and not playing, 2 playing once, 3 playing in a loop.
    int Status() const;
    bool Opened() const;

    void Seek(double seconds);
    double Position();
    // The audible time: the ear is what was decoded ahead of it at the last fill (a ring's
    // duration in the steady state), less the time since, behind the end of the last half; its
    // time is that of the start of its half plus the way into it, so a loop jump decoded ahead
    // is not seen before it is heard. At most the length.
    double PlayPosition(uint32_t nowMs);

    void SetVolume(double fadeSeconds, double target);
    double Volume() const;
    double TargetVolume() const;
    void SetGainA(double x);
    void SetGainB(double x);
    void SetBand(int band, double fadeSeconds, double gain);
    double BandGain(int band) const;
    void SetCurve4(double fadeSeconds, const std::array<double, 4>& gains);
    void SetCurve8(double fadeSeconds, const std::array<double, 8>& gains);
    void SetAutoGain(double x);
    int AutoGainTarget() const;

    // Decodes `length` bytes (whole frames) into `buffer` with loops, equaliser, gain control and
    // volume; the bytes produced (0 and a silent buffer when not playing).
    size_t DecodeChunk(uint8_t* buffer, size_t length);
    // Decodes the next half of the ring (the first call fills the second half); bytes produced.
    size_t FillNextHalf(uint32_t nowMs);
    const uint8_t* CurrentHalf() const;
    // FillNextHalf, then adds the half's samples to `sums` (at most `samples` of them) while
    // still holding the decoder's lock, so that a Clear or Stop on another thread cannot change
    // the half as it is read; `copy`, when given, receives those samples (untouched when nothing
    // was produced). The bytes produced (0: nothing was added).
    size_t AddNextHalf(uint32_t nowMs, int32_t* sums, size_t samples, int16_t* copy = nullptr);
    // Starts the sound inside a ring that is already playing: decodes `firstSamples` samples for
    // the rest of the half heard now into `first` and, with `second`, a whole half after them
    // into `second` (zeros for what was not produced); the next AddNextHalf goes on from there.
    // The position and level estimates count from now as the sound's first sample. The bytes
    // produced.
    size_t AddStart(uint32_t nowMs, int16_t* first, size_t firstSamples, int16_t* second,
                    size_t secondSamples);
    size_t HalfLength() const { return half_; }
    size_t RingLength() const { return ring_.size(); }
    // Mean absolute amplitude 0…1 at the estimated playing position: which 0 left, 1 right,
    // otherwise both.
    double Level(int which, uint32_t nowMs);
    void SkipSilence(int threshold);

    // Stream information, valid while opened.
    const std::string& Vendor() const { return vendor_; }
    const std::vector<std::string>& Comments() const { return comments_; }
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    int64_t Samples() const { return samples_; }
    double LengthSeconds() const { return seconds_; }
    // The length decoded into the engine's format, in bytes: a 22 050 Hz sample makes two frames.
    size_t PcmLength() const { return pcmLength_; }
    const TLoopTable& Loops() const { return loops_; }

  private:
    struct Impl;
    // The parts below run with lock_ held.
    // `knownSilent`: the buffer holds only zeros already, so a sound that is not playing need
    // not clear it again.
    size_t DecodeLocked(uint8_t* buffer, size_t length, bool knownSilent = false);
    // The lead after a fill of a half at `nowMs`.
    size_t LeadAfterFill(uint32_t nowMs) const;
    // The stream's current decoding time (0 when nothing is open).
    double TellLocked() const;
    size_t DecodePlain(uint8_t* buffer, size_t length, bool& failed);
    void PostProcess(uint8_t* buffer, size_t length);
    void ApplyVolume(int16_t* samples, size_t frames);
    bool SeekLocked(double seconds);
    void RewindLocked();
    void CloseLocked();

    std::unique_ptr<Impl> impl_;
    mutable std::mutex lock_;
    std::vector<uint8_t> ring_;
    // Each half of the ring holds only zeros: an idle sound's fills need not clear it again.
    std::array<bool, 2> halfSilent_{true, true};
    size_t half_ = 0;
    std::string vendor_;
    std::vector<std::string> comments_;
    int channels_ = 0, rate_ = 0;
    int64_t samples_ = 0;
    double seconds_ = 0;
    size_t pcmLength_ = 0;
    TLoopTable loops_{};

    // Shared with the audio thread: atomics, read without the lock. The volume is changed only
    // under the lock, so that a fade step and a new target never overwrite each other.
    std::atomic<bool> opened_{false}, playing_{false}, looping_{false};
    std::atomic<int64_t> volume_{0}, volumeTarget_{0}, volumeStep_{0};  // 1.0 = 722 534 400
    std::atomic<int> gainA_{255}, gainB_{255};
    std::atomic<bool> secondHalfLast_{false};  // the half filled last
    std::atomic<uint32_t> lastFillMs_{0};
    std::atomic<bool> filled_{false};
    // Bytes decoded ahead of the ear at the last fill: the whole ring once the halves run, less
    // when the sound joined a ring part-way through a half (AddStart).
    std::atomic<size_t> leadBytes_{0};
    // The stream's time at the first byte of each ring half (under lock_): the position heard is
    // read from the half the ear is in, so a loop jump decoded ahead of the ear does not show
    // before it is heard.
    std::array<double, 2> halfStart_{};
};

// Decodes a whole Ogg file (loops, volume and gains apply): the PCM length rounded up to a
// multiple of 1024 bytes and at least 32 768, the tail silent. EError when the stream is refused.
TPcmBlock DecodeOggFile(const TMemoryStream& stream);

}  // namespace suzuri
