/*
 * Plays an Ogg Vorbis stream held in memory through libvorbisfile. It turns 22 050 Hz and mono
 * output into interleaved stereo frames and follows loop points from the stream's comments. Each
 * decoded chunk runs through the equaliser, the automatic gain control and the volume fade. Audio
 * goes into a ring of two halves: FillNextHalf and AddNextHalf decode into the half after the one
 * written last, and each half's start time, the lead bytes and the fill time let PlayPosition and
 * Level estimate what is being heard. A mutex guards the decoder and ring; Open and Play must both
 * precede any sound.
 */
#include "sound/OggData.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/TextConv.h"
#include "sound/Equaliser.h"

namespace suzuri {

namespace {

// The volume as a fixed-point fraction: 1.0 is kVolumeOne, and ApplyVolume divides by kVolumeUnit,
// so 1.0 becomes 256 and the 2.0 maximum 512.
constexpr int64_t kVolumeOne = 722534400;  // 2 822 400 × 256
constexpr int64_t kVolumeUnit = 2822400;
// Bytes of library output per read for every converted format; stereo at the engine rate decodes
// straight into the output instead.
constexpr size_t kScratchBytes = 4096;
// Loop jumps inside one chunk: more than one lets a loop shorter than a chunk keep looping; the
// bound keeps an absurd loop (a few frames long) from stalling the audio thread with seeks.
constexpr int kMaxJumpsPerChunk = 16;
// A whole-file decode longer than this (about 50 minutes) is refused rather than allocated.
constexpr size_t kMaxWholeDecode = size_t{512} << 20;
// SkipSilence looks at most this many 0.2 s steps (more than five hours).
constexpr int kMaxSilenceSteps = 100000;

// The message of every load failure thrown here.
const std::string& LoadFailed() {
    return SysText(u8"ファイルの読み込みに失敗");
}

// The source stream as libvorbisfile sees it. The decoder owns the stream, so close does nothing.
size_t ReadCallback(void* dst, size_t size, size_t count, void* source) {
    auto* stream = static_cast<TMemoryStream*>(source);
    if (size == 0 || count == 0) return 0;
    // Only whole items are read: with 10 bytes left and items of 4, two items (8 bytes) are
    // returned and the last 2 bytes stay for the next call.
    const size_t items = std::min(count, stream->Remaining() / size);
    stream->Read(dst, items * size);
    return items;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* stream = static_cast<TMemoryStream*>(source);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(stream->Position());
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(stream->Size());
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // Any position before the start or past the end is refused, so the stream's Seek only gets 0 …
    // Size(); an unknown whence is refused above.
    if (offset < -base || offset > static_cast<int64_t>(stream->Size()) - base) return -1;
    stream->Seek(static_cast<size_t>(base + offset));
    return 0;
}

int CloseCallback(void*) {
    return 0;
}

long TellCallback(void* source) {
    return static_cast<long>(static_cast<TMemoryStream*>(source)->Position());
}

// How library output becomes engine frames.
enum class Conversion { kNone, kMono22, kStereo22, kMono44, kStereo44 };

// Any other rate or channel count gives kNone, which still opens but makes DecodePlain fail on its
// first read.
Conversion ConversionFor(long rate, int channels) {
    if (rate == 22050 && channels == 1) return Conversion::kMono22;
    if (rate == 22050 && channels == 2) return Conversion::kStereo22;
    if (rate == kSampleRate && channels == 1) return Conversion::kMono44;
    if (rate == kSampleRate && channels == 2) return Conversion::kStereo44;
    return Conversion::kNone;
}

}  // namespace

struct TOggData::Impl {
    // The gain control's window is a quarter of the ring length in bytes, capped to fit an int;
    // TAGC raises anything below 1 to 1.
    explicit Impl(size_t ringLength)
        : agc(static_cast<int>(std::min<size_t>(ringLength / 4, INT_MAX))) {}

    OggVorbis_File vf{};
    bool open = false;  // vf holds a stream
    std::unique_ptr<TMemoryStream> stream;
    Conversion conversion = Conversion::kNone;
    int section = 0;
    // Jumps made per loop entry, compared with the entry's count in DecodeLocked and zeroed on
    // Stop, Clear, a failure or once playback passes the trigger.
    std::array<int32_t, kLoopEntries> counters{};
    // A 22 050 Hz sample makes two frames; when only one fits, the other waits here.
    std::array<uint8_t, kBytesPerFrame> carry{};
    bool hasCarry = false;
    std::array<uint8_t, kScratchBytes> scratch{};
    TEqualiser equaliser;
    TAGC agc;
    // Reused by PostProcess for each chunk's samples.
    std::vector<int16_t> pcm;
};

TOggData::TOggData(size_t ringLength) : impl_(std::make_unique<Impl>(ringLength)) {
    // Each half holds whole frames: with 4-byte frames, a ring length of 44 100 gives halves of 22
    // 048 and a ring of 44 096.
    half_ = ringLength / 2 / kBytesPerFrame * kBytesPerFrame;
    ring_.assign(half_ * 2, 0);
    volume_ = kVolumeOne;
    volumeTarget_ = kVolumeOne;
}

TOggData::~TOggData() {
    // Clear closes the decoder under the lock before the members go.
    Clear();
}

// Caller holds lock_. vf is zeroed after ov_clear so a later open starts from an empty struct, and
// the stream is released only after the library has let go of it.
void TOggData::CloseLocked() {
    if (impl_->open) ov_clear(&impl_->vf);
    impl_->open = false;
    impl_->vf = OggVorbis_File{};
    impl_->stream.reset();
}

bool TOggData::Open(std::unique_ptr<TMemoryStream> stream) {
    // Clear takes the lock itself, so it runs before the guard below; the previous stream, flags
    // and ring are reset first.
    Clear();
    if (!stream) throw EError(LoadFailed());
    std::lock_guard<std::mutex> guard(lock_);
    impl_->stream = std::move(stream);
    impl_->stream->Seek(0);
    const ov_callbacks callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
    // The stream object is the callbacks' source pointer; on failure vf is zeroed and open stays
    // false, so CloseLocked will not call ov_clear on it.
    if (ov_open_callbacks(impl_->stream.get(), &impl_->vf, nullptr, 0, callbacks) < 0) {
        impl_->vf = OggVorbis_File{};
        impl_->stream.reset();
        throw EError(LoadFailed());
    }
    impl_->open = true;
    const vorbis_info* info = ov_info(&impl_->vf, -1);
    // A rate above INT_MAX is refused so that rate_ fits an int.
    if (!info || info->channels <= 0 || info->rate <= 0 || info->rate > INT_MAX) {
        CloseLocked();
        throw EError(LoadFailed());
    }
    channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    impl_->conversion = ConversionFor(info->rate, info->channels);
    impl_->section = 0;
    if (const vorbis_comment* vc = ov_comment(&impl_->vf, -1)) {
        if (vc->vendor) vendor_ = Utf8ToCp932(vc->vendor);
        for (int i = 0; i < vc->comments; ++i) {
            // Null or negative-length comments are skipped; the rest are converted from UTF-8 to
            // code page 932 before loop parsing.
            if (!vc->user_comments[i] || vc->comment_lengths[i] < 0) continue;
            comments_.push_back(Utf8ToCp932(std::string_view(
                vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]))));
        }
    }
    // Negative totals, which the library returns on errors, become 0.
    samples_ = std::max<ogg_int64_t>(ov_pcm_total(&impl_->vf, -1), 0);
    seconds_ = std::max(ov_time_total(&impl_->vf, -1), 0.0);
    if (!std::isfinite(seconds_)) seconds_ = 0;
    // The length once converted to engine frames: a 22 050 Hz sample makes two.
    const int64_t perSample =
        (impl_->conversion == Conversion::kMono22 || impl_->conversion == Conversion::kStereo22)
            ? 2 * kBytesPerFrame
            : kBytesPerFrame;
    // The frame count is capped so the byte length stays below SIZE_MAX / 16. Example: 1 000
    // samples of 22 050 Hz audio with 4-byte frames give 8 000 bytes.
    const int64_t limit = static_cast<int64_t>(SIZE_MAX / 16) / perSample;
    pcmLength_ = static_cast<size_t>(std::min<int64_t>(samples_, limit) * perSample);
    loops_ = ParseLoopComments(comments_, rate_);
    opened_ = true;
    return true;
}

// The equaliser's bands stay as set, while the automatic gain is reset, which turns it off until
// SetAutoGain.
void TOggData::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    playing_ = false;
    looping_ = false;
    opened_ = false;
    CloseLocked();
    vendor_.clear();
    comments_.clear();
    channels_ = rate_ = 0;
    samples_ = 0;
    seconds_ = 0;
    pcmLength_ = 0;
    loops_ = TLoopTable{};
    impl_->counters.fill(0);
    impl_->hasCarry = false;
    impl_->conversion = Conversion::kNone;
    impl_->agc.Reset();
    impl_->equaliser.ClearHistory();
    std::fill(ring_.begin(), ring_.end(), 0);
    // Both halves hold zeros, so the next decode into either may skip clearing it.
    halfSilent_ = {true, true};
    filled_ = false;
}

void TOggData::Play(bool loop) {
    std::lock_guard<std::mutex> guard(lock_);
    looping_ = loop;
    playing_ = true;
}

// Unlike Halt, this stops under the lock, rewinds to the start and silences the whole ring.
void TOggData::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    playing_ = false;
    looping_ = false;
    RewindLocked();
    impl_->counters.fill(0);
    std::fill(ring_.begin(), ring_.end(), 0);
    halfSilent_ = {true, true};
}

// Only the flags are cleared, without the lock and without rewinding; the next decode outputs
// silence and the position stays.
void TOggData::Halt() {
    playing_ = false;
    looping_ = false;
}

// 0: nothing opened, 1: opened but stopped, 2: playing once, 3: looping.
int TOggData::Status() const {
    if (!opened_) return 0;
    if (!playing_) return 1;
    return looping_ ? 3 : 2;
}

bool TOggData::Opened() const {
    return opened_;
}

void TOggData::RewindLocked() {
    // A carried frame belongs to the old position, so every rewind or seek drops it.
    impl_->hasCarry = false;
    if (impl_->open) ov_pcm_seek(&impl_->vf, 0);
}

bool TOggData::SeekLocked(double seconds) {
    impl_->hasCarry = false;
    // Without a seekable stream nothing moves and false is returned, which ends SkipSilence's
    // stepping.
    if (!impl_->open || !ov_seekable(&impl_->vf)) return false;
    // The library's time seek refuses the very end; the sample seek takes it.
    if (seconds >= seconds_) return ov_pcm_seek(&impl_->vf, samples_) == 0;
    return ov_time_seek(&impl_->vf, std::max(seconds, 0.0)) == 0;
}

void TOggData::Seek(double seconds) {
    if (!std::isfinite(seconds)) return;
    std::lock_guard<std::mutex> guard(lock_);
    SeekLocked(seconds);
}

double TOggData::Position() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!impl_->open) return 0;
    // The decoder's position runs ahead of what is heard by the buffered audio; PlayPosition
    // estimates the latter.
    return std::max(ov_time_tell(&impl_->vf), 0.0);
}

double TOggData::TellLocked() const {
    return impl_->open ? std::max(ov_time_tell(&impl_->vf), 0.0) : 0.0;
}

double TOggData::PlayPosition(uint32_t nowMs) {
    std::lock_guard<std::mutex> guard(lock_);
    const double decoded = TellLocked();
    if (!filled_ || ring_.empty()) {
        // Before the ring has played once the estimate would fall below the start.
        const double ring = static_cast<double>(ring_.size()) / kBytesPerSecond;
        return std::clamp(decoded - ring, 0.0, seconds_);
    }
    const size_t lead = leadBytes_.load();
    // Unsigned 32-bit subtraction keeps the elapsed milliseconds right across a wrap of the clock;
    // bytes per second over 1000 turns them into ring bytes.
    const uint64_t since =
        static_cast<uint64_t>(nowMs - lastFillMs_.load()) * kBytesPerSecond / 1000;
    // Once the ear has passed everything written, the decoder position is the estimate.
    if (since >= lead) return std::clamp(decoded, 0.0, seconds_);
    // The ear is `lead` bytes behind the end of the half filled last, less the time since; its
    // time is that of the start of its half plus the way into it.
    const size_t end = secondHalfLast_ ? ring_.size() : half_;
    const size_t behind = lead - static_cast<size_t>(since);
    // Example: a ring of 16 000 bytes, the second half filled last, lead 8 000 and 3 000 bytes
    // since. Behind is 5 000 and the offset 11 000, which lies in half 1 at 3 000 bytes in.
    const size_t offset = (end + ring_.size() - behind % ring_.size()) % ring_.size();
    const size_t half = std::min<size_t>(offset / half_, 1);
    const double at =
        halfStart_[half] + static_cast<double>(offset - half * half_) / kBytesPerSecond;
    return std::clamp(at, 0.0, seconds_);
}

size_t TOggData::LeadAfterFill(uint32_t nowMs) const {
    // What was still ahead of the ear, plus the half just decoded; never more than the ring
    // holds, which is the whole ring in the steady state.
    size_t ahead = ring_.size();
    // Before the first fill the whole ring counts as ahead.
    if (filled_) {
        const uint64_t since =
            static_cast<uint64_t>(nowMs - lastFillMs_.load()) * kBytesPerSecond / 1000;
        const size_t lead = leadBytes_.load();
        ahead = since >= lead ? 0 : lead - static_cast<size_t>(since);
    }
    return std::min(ahead + half_, ring_.size());
}

void TOggData::SetVolume(double fadeSeconds, double target) {
    if (!std::isfinite(target)) return;
    // The target is clamped to 0 … 2 and held in kVolumeOne units: 0.5 becomes 361 267 200.
    const int64_t scaled = std::llround(std::clamp(target, 0.0, 2.0) * kVolumeOne);
    std::lock_guard<std::mutex> guard(lock_);
    volumeTarget_ = scaled;
    // A fade below 0.01 s, or a NaN fade, jumps to the target at once.
    if (!(fadeSeconds >= 0.01)) {
        volume_ = scaled;
        volumeStep_ = 0;
        return;
    }
    // The fade is capped at 1e9 s before it becomes frames; the step is the per-frame change that
    // ApplyVolume adds.
    const double frames = std::min(fadeSeconds, 1e9) * kSampleRate;
    int64_t step = std::llround(static_cast<double>(scaled - volume_) / frames);
    // A very long fade still moves, one unit a frame.
    if (step == 0 && scaled != volume_) step = scaled > volume_ ? 1 : -1;
    volumeStep_ = step;
}

double TOggData::Volume() const {
    return static_cast<double>(volume_.load()) / kVolumeOne;
}

double TOggData::TargetVolume() const {
    return static_cast<double>(volumeTarget_.load()) / kVolumeOne;
}

namespace {
// 0 … 1 becomes 0 … 255, rounded: 0.5 gives 128.
int GainByte(double x) {
    return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255));
}
}  // namespace

// Non-finite values are ignored. The two gain bytes multiply in ApplyVolume, so with both at 255
// the product is 254 after the division by 256.
void TOggData::SetGainA(double x) {
    if (std::isfinite(x)) gainA_ = GainByte(x);
}

void TOggData::SetGainB(double x) {
    if (std::isfinite(x)) gainB_ = GainByte(x);
}

void TOggData::SetBand(int band, double fadeSeconds, double gain) {
    std::lock_guard<std::mutex> guard(lock_);
    impl_->equaliser.SetBand(band, fadeSeconds, gain);
}

// Out-of-range bands read as 0 here, while Band itself does no check.
double TOggData::BandGain(int band) const {
    if (band < 0 || band >= kEqualiserBands) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    return impl_->equaliser.Band(band);
}

namespace {

// The piecewise cubic through the control points at x (0 … points − 1).
template <size_t N>
double Curve(const std::array<double, N>& p, double x) {
    // Indices past either end reuse the end points when the tangents are taken.
    const int last = static_cast<int>(N) - 1;
    auto at = [&](int i) { return p[static_cast<size_t>(std::clamp(i, 0, last))]; };
    const int k = std::clamp(static_cast<int>(std::floor(x)), 0, last);
    const double u = x - k;
    // Each tangent is the difference of the neighbours on either side; where a segment's two
    // points are equal, both are quartered, which lowers the bulge between them.
    double m0 = at(k + 1) - at(k - 1);
    double m1 = at(k + 2) - at(k);
    if (at(k) == at(k + 1)) {
        m0 *= 0.25;
        m1 *= 0.25;
    }
    // Cubic Hermite form: u = 0 gives at(k), and u = 1 gives at(k + 1). Example: x = 1.5 between
    // points 2 and 4 with equal tangents gives 0.5·2 + 0.5·4 = 3.
    return at(k) * (u - 1) * (u - 1) * (2 * u + 1) + at(k + 1) * u * u * (3 - 2 * u) +
           u * (1 - u) * (1 - u) * m0 + u * u * (u - 1) * m1;
}

}  // namespace

void TOggData::SetCurve4(double fadeSeconds, const std::array<double, 4>& gains) {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < kEqualiserBands; ++i) {
        // Band i sits at x = 3i / 255, so band 0 takes the first point and band 255 the last;
        // negative results become 0 before SetBand.
        impl_->equaliser.SetBand(i, fadeSeconds, std::max(0.0, Curve(gains, i * 3.0 / 255)));
    }
}

void TOggData::SetCurve8(double fadeSeconds, const std::array<double, 8>& gains) {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < kEqualiserBands; ++i) {
        // As SetCurve4, with x = 7i / 255 across eight points.
        impl_->equaliser.SetBand(i, fadeSeconds, std::max(0.0, Curve(gains, i * 7.0 / 255)));
    }
}

void TOggData::SetAutoGain(double x) {
    if (!std::isfinite(x)) return;
    // x = 1 gives a target of 30 000; x up to about 0.0267 gives at most 800, which TAGC treats as
    // off.
    const int target = static_cast<int>(std::lround(std::clamp(x * 30000, 0.0, 32767.0)));
    std::lock_guard<std::mutex> guard(lock_);
    impl_->agc.Set(target);
}

int TOggData::AutoGainTarget() const {
    std::lock_guard<std::mutex> guard(lock_);
    return impl_->agc.Target();
}

// Caller holds lock_. Fills out with up to n bytes of engine frames, starting with a frame carried
// over from the previous call, and returns the bytes written. On any decoding or format error,
// failed is set and playback stops.
size_t TOggData::DecodePlain(uint8_t* out, size_t n, bool& failed) {
    Impl& d = *impl_;
    size_t done = 0;
    if (d.hasCarry && n >= kBytesPerFrame) {
        std::memcpy(out, d.carry.data(), kBytesPerFrame);
        d.hasCarry = false;
        done = kBytesPerFrame;
    }
    bool rewound = false;  // a second end of stream straight after a rewind: nothing to play
    while (done < n) {
        const size_t want = n - done;
        // ratio is engine bytes per library byte and unit the library's bytes per sample frame: 22
        // 050 Hz mono turns one 2-byte sample into two 4-byte frames, a ratio of 4.
        size_t ratio = 1, unit = 4;
        switch (d.conversion) {
            case Conversion::kStereo44:
                ratio = 1, unit = 4;
                break;
            case Conversion::kMono44:
                ratio = 2, unit = 2;
                break;
            case Conversion::kStereo22:
                ratio = 2, unit = 4;
                break;
            case Conversion::kMono22:
                ratio = 4, unit = 2;
                break;
            case Conversion::kNone:
                failed = true;
                break;
        }
        if (failed) break;
        uint8_t* dst;
        size_t ask;
        if (d.conversion == Conversion::kStereo44) {
            dst = out + done;
            // Stereo at the engine rate decodes straight into the output, at most 1 MiB a read, so
            // the size fits ov_read's int.
            ask = std::min<size_t>(want, 1 << 20);
        } else {
            dst = d.scratch.data();
            // Example: 100 bytes wanted from 22 050 Hz mono gives 100 / 4 = 25, rounded down to 24
            // bytes: twelve samples making 96 bytes of frames.
            ask = std::min(kScratchBytes, want / ratio) / unit * unit;
            if (ask == 0) ask = unit;  // one sample, part of it carried over
        }
        int section = d.section;
        const long r =
            ov_read(&d.vf, reinterpret_cast<char*>(dst), static_cast<int>(ask), 0, 2, 1, &section);
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0) {
            // At the end while looping, the stream restarts once; an end straight after that
            // restart means the stream yields nothing, so playback stops instead of spinning.
            if (looping_ && !rewound) {
                RewindLocked();
                rewound = true;
                continue;
            }
            playing_ = false;
            looping_ = false;
            RewindLocked();
            break;
        }
        rewound = false;
        if (section != d.section) {
            // A chained stream whose next part has another format cannot be converted.
            const vorbis_info* info = ov_info(&d.vf, section);
            d.section = section;
            if (!info || ConversionFor(info->rate, info->channels) != d.conversion) {
                failed = true;
                break;
            }
        }
        const size_t got = static_cast<size_t>(r);
        // A partial sample frame, or more than was asked for, is treated as a failure.
        if (got % unit != 0 || got > ask) {
            failed = true;
            break;
        }
        if (d.conversion == Conversion::kStereo44) {
            done += got;
            continue;
        }
        // Expand into engine frames; the last frame may not fit and is carried.
        uint8_t frame[kBytesPerFrame];
        for (size_t i = 0; i < got; i += unit) {
            const uint8_t* s = d.scratch.data() + i;
            // Mono at the engine rate writes each frame once, and 22 050 Hz audio writes it twice.
            const int repeats = d.conversion == Conversion::kMono44 ? 1 : 2;
            // A mono sample's two bytes fill both channels.
            if (unit == 2) {
                frame[0] = frame[2] = s[0];
                frame[1] = frame[3] = s[1];
            } else {
                std::memcpy(frame, s, kBytesPerFrame);
            }
            for (int k = 0; k < repeats; ++k) {
                // Only the last frame of a read can overflow n, since ask was sized from the space
                // left, except when ask was raised to one unit.
                if (done + kBytesPerFrame <= n) {
                    std::memcpy(out + done, frame, kBytesPerFrame);
                    done += kBytesPerFrame;
                } else {
                    std::memcpy(d.carry.data(), frame, kBytesPerFrame);
                    d.hasCarry = true;
                }
            }
        }
    }
    if (failed) {
        // A decoding error or a format we cannot play stops the sound; what was made stays.
        playing_ = false;
        looping_ = false;
        RewindLocked();
        d.counters.fill(0);
    }
    return done;
}

namespace {

// One sample scaled by the volume factor: trunc(trunc(factor / 256) × s / 256), clamped once the
// factor reaches 65 536.
inline int16_t Scale(int16_t s, int64_t factor) {
    // Integer steps truncate: at factor 65 024 (both gains 255, volume 1.0) a sample of 1 000
    // becomes 254 × 1 000 / 256 = 992.
    int64_t v = factor / 256 * s / 256;
    // A factor of 65 536 is unity gain; from there up, results are clamped.
    if (factor >= 65536) v = std::clamp<int64_t>(v, -32766, 32766);
    return static_cast<int16_t>(v);
}

}  // namespace

void TOggData::ApplyVolume(int16_t* samples, size_t frames) {
    // The fade runs per frame until the step reaches 0, and the result is stored back so that the
    // next chunk continues it.
    int64_t current = volume_, target = volumeTarget_, step = volumeStep_;
    const int64_t gains = static_cast<int64_t>(gainA_) * gainB_ / 256;
    size_t f = 0;
    for (; f < frames && step != 0; ++f) {
        // When less than one step is left, the volume lands exactly on the target and the fade
        // ends.
        if (std::llabs(target - current) < std::llabs(step)) {
            current = target;
            step = 0;
        }
        current += step;
        const int64_t factor = gains * (current / kVolumeUnit);
        samples[f * 2] = Scale(samples[f * 2], factor);
        samples[f * 2 + 1] = Scale(samples[f * 2 + 1], factor);
    }
    // Without a fade the factor stays the same for the rest of the chunk; trunc(factor / 256) is
    // at most 508, so the products fit in 32 bits and the loop vectorises.
    const int64_t factor = gains * (current / kVolumeUnit);
    const int32_t k = static_cast<int32_t>(factor / 256);
    // The same limit as Scale: ±32 766 from unity gain up, ±32 767 below.
    const int32_t limit = factor >= 65536 ? 32766 : 32767;
    for (size_t i = f * 2; i < frames * 2; ++i) {
        samples[i] = static_cast<int16_t>(std::clamp(k * samples[i] / 256, -limit, limit));
    }
    volume_ = current;
    volumeStep_ = step;
}

void TOggData::PostProcess(uint8_t* buffer, size_t length) {
    // A trailing partial frame is left untouched.
    const size_t frames = length / kBytesPerFrame;
    if (frames == 0) return;
    std::vector<int16_t>& pcm = impl_->pcm;
    pcm.resize(frames * 2);
    std::memcpy(pcm.data(), buffer, frames * kBytesPerFrame);
    // The equaliser runs only while some band is away from 1.0 now or after its fade; then come
    // the gain control over every sample and the volume.
    if (impl_->equaliser.Active()) impl_->equaliser.Process(pcm.data(), frames);
    impl_->agc.Process(pcm.data(), frames * 2);
    ApplyVolume(pcm.data(), frames);
    std::memcpy(buffer, pcm.data(), frames * kBytesPerFrame);
}

size_t TOggData::DecodeLocked(uint8_t* buffer, size_t length, bool knownSilent) {
    // 1 % of full volume; when both the current and the target volume are under it, the sound
    // counts as faded out.
    const int64_t silent = kVolumeOne / 100;
    if (volume_ < silent && volumeTarget_ < silent) {
        // A finished fade-out stops the sound.
        playing_ = false;
        looping_ = false;
    }
    if (!opened_ || !playing_ || !impl_->open) {
        // knownSilent tells that the buffer already holds zeros, so the clearing is skipped.
        if (!knownSilent) std::memset(buffer, 0, length);
        return 0;
    }
    const size_t whole = length / kBytesPerFrame * kBytesPerFrame;
    Impl& d = *impl_;
    size_t produced = 0;
    bool failed = false;
    bool jumped = false;
    // Each pass either decodes the rest of the chunk plainly, or decodes up to one loop trigger
    // and seeks to its target; after kMaxJumpsPerChunk jumps the rest decodes plainly.
    for (int jumps = 0; produced < whole && !failed && playing_;) {
        const double t = ov_time_tell(&d.vf);
        const size_t remaining = whole - produced;
        const double span = static_cast<double>(remaining) / kBytesPerSecond;
        int fire = -1;
        size_t before = 0;
        // The lowest-numbered entry fires whose trigger lies within the time this chunk still
        // covers and whose count is -1 or not yet reached.
        for (int i = 0; i < kLoopEntries; ++i) {
            const TLoopEntry& e = loops_[static_cast<size_t>(i)];
            const size_t n = static_cast<size_t>(i);
            // Once playback has passed a trigger its counter starts again.
            if (t > e.trigger) d.counters[n] = 0;
            if (fire >= 0 || jumps >= kMaxJumpsPerChunk) continue;
            if (t <= e.trigger && e.trigger <= t + span &&
                (e.count == -1 || d.counters[n] < e.count)) {
                // Example: at t = 10.0 with a trigger at 10.25, before is 0.25 s of frames, at
                // most what remains.
                const double frames = std::round((e.trigger - t) * kSampleRate);
                const size_t g = std::min(
                    static_cast<size_t>(std::max(frames, 0.0)) * kBytesPerFrame, remaining);
                // Straight after a jump, a trigger at the very same place would never let
                // playback move on.
                if (jumped && g == 0) continue;
                fire = i;
                before = g;
            }
        }
        if (fire < 0) {
            produced += DecodePlain(buffer + produced, remaining, failed);
            break;
        }
        const TLoopEntry& e = loops_[static_cast<size_t>(fire)];
        // The count goes up before decoding, so an entry with a count of 2 jumps twice, then not
        // again until playback passes its trigger and the counter clears.
        if (e.count != -1) ++d.counters[static_cast<size_t>(fire)];
        const size_t got = DecodePlain(buffer + produced, before, failed);
        produced += got;
        if (got < before) break;  // the stream ended or failed first
        SeekLocked(e.target);
        jumped = true;
        ++jumps;
    }
    // Bytes left unwritten after an end or failure become silence, and only the decoded bytes go
    // through the effects.
    std::memset(buffer + produced, 0, length - produced);
    PostProcess(buffer, produced);
    return produced;
}

size_t TOggData::DecodeChunk(uint8_t* buffer, size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    return DecodeLocked(buffer, length);
}

size_t TOggData::FillNextHalf(uint32_t nowMs) {
    std::lock_guard<std::mutex> guard(lock_);
    // Halves alternate, and the first fill after a reset goes to the second half.
    const bool second = !filled_ || !secondHalfLast_;
    secondHalfLast_ = second;
    // LeadAfterFill reads the previous fill's time, so it runs before lastFillMs_ is updated.
    leadBytes_ = LeadAfterFill(nowMs);
    filled_ = true;
    lastFillMs_ = nowMs;
    // The decoder's time before decoding is the time of this half's first byte, which PlayPosition
    // uses.
    halfStart_[second ? 1 : 0] = TellLocked();
    const size_t produced =
        DecodeLocked(ring_.data() + (second ? half_ : 0), half_, halfSilent_[second ? 1 : 0]);
    // A half with no decoded audio is all zeros, so the next decode into it can skip clearing.
    halfSilent_[second ? 1 : 0] = produced == 0;
    return produced;
}

size_t TOggData::AddNextHalf(uint32_t nowMs, int32_t* sums, size_t samples, int16_t* copy) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool second = !filled_ || !secondHalfLast_;
    secondHalfLast_ = second;
    leadBytes_ = LeadAfterFill(nowMs);
    filled_ = true;
    lastFillMs_ = nowMs;
    halfStart_[second ? 1 : 0] = TellLocked();
    uint8_t* half = ring_.data() + (second ? half_ : 0);
    const size_t produced = DecodeLocked(half, half_, halfSilent_[second ? 1 : 0]);
    halfSilent_[second ? 1 : 0] = produced == 0;
    // Nothing added: `copy` is left as it is, the caller knows it holds nothing of this sound.
    if (produced == 0) return 0;
    // sums and copy take int16 samples, at most a half's worth; bytes past those produced are
    // zeros and add nothing.
    const size_t n = std::min(samples, half_ / 2);
    const int16_t* pcm = reinterpret_cast<const int16_t*>(half);
    for (size_t i = 0; i < n; ++i) sums[i] += pcm[i];
    if (copy) std::copy(pcm, pcm + n, copy);
    return produced;
}

size_t TOggData::AddStart(uint32_t nowMs, int16_t* first, size_t firstSamples, int16_t* second,
                          size_t secondSamples) {
    std::lock_guard<std::mutex> guard(lock_);
    // Each piece is cut to at most a half, in whole frames.
    const size_t firstBytes = std::min(firstSamples * 2, half_) / kBytesPerFrame * kBytesPerFrame;
    const size_t secondBytes =
        second ? std::min(secondSamples * 2, half_) / kBytesPerFrame * kBytesPerFrame : 0;
    // The own ring as the device's: the first piece ends the first half, the second piece fills
    // the second half, so the level estimate reads where the ear is and the next fill goes on
    // in the half after the last one written.
    std::fill(ring_.begin(), ring_.end(), 0);
    halfSilent_ = {false, false};
    size_t produced = 0;
    auto decode = [&](uint8_t* at, size_t bytes, int16_t* out) {
        // A piece with no bytes or no output buffer is not decoded at all.
        if (bytes == 0 || !out) return;
        produced += DecodeLocked(at, bytes);
        const int16_t* pcm = reinterpret_cast<const int16_t*>(at);
        std::copy(pcm, pcm + bytes / 2, out);
    };
    // The first piece ends the first half, so the half's start time is set back by the zeros that
    // come before the piece.
    halfStart_[0] = TellLocked() - static_cast<double>(half_ - firstBytes) / kBytesPerSecond;
    decode(ring_.data() + half_ - firstBytes, firstBytes, first);
    halfStart_[1] = TellLocked();
    decode(ring_.data() + half_, secondBytes, second);
    // Without a second piece, the first half counts as filled last, so the next fill goes to the
    // second half.
    secondHalfLast_ = secondBytes > 0;
    // The ear starts at the first piece's first byte, so the lead is every byte just written.
    leadBytes_ = firstBytes + secondBytes;
    filled_ = true;
    lastFillMs_ = nowMs;
    return produced;
}

const uint8_t* TOggData::CurrentHalf() const {
    return ring_.data() + (secondHalfLast_ ? half_ : 0);
}

// lastFillMs_ and leadBytes_ are read without the lock; the lock is taken only to read the ring.
double TOggData::Level(int which, uint32_t nowMs) {
    if (!filled_ || ring_.empty()) return 0;
    const double elapsed = (nowMs - lastFillMs_.load()) / 1000.0;
    const size_t lead = leadBytes_.load();
    // The ear has passed everything written, so there is no level.
    if (elapsed > static_cast<double>(lead) / kBytesPerSecond) return 0;
    // The ear is `lead` bytes behind the end of the half filled last, less the time since.
    const size_t since = static_cast<size_t>(std::llround(elapsed * kBytesPerSecond)) /
                         kBytesPerFrame * kBytesPerFrame;
    const size_t end = secondHalfLast_ ? ring_.size() : half_;
    size_t offset =
        (end + ring_.size() - (lead - std::min(since, lead)) % ring_.size() + ring_.size()) %
        ring_.size();
    int64_t left = 0, right = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Mean absolute value of 256 frames from the ear's position, wrapping at the ring's end.
        // which = 0 gives the left channel, 1 the right and any other value both, each about 0 …
        // 1.
        for (int i = 0; i < 256; ++i) {
            const uint8_t* f = ring_.data() + offset;
            left += std::abs(static_cast<int16_t>(LoadLE16(f)));
            right += std::abs(static_cast<int16_t>(LoadLE16(f + 2)));
            offset = (offset + kBytesPerFrame) % ring_.size();
        }
    }
    left /= 256;
    right /= 256;
    if (which == 0) return static_cast<double>(left) / 32768;
    if (which == 1) return static_cast<double>(right) / 32768;
    return static_cast<double>(left + right) / 65536;
}

// Steps the decoder forward by 0.2 s while the 256 samples read at each step average at most
// threshold in absolute value, then settles 0.2 s before the first louder step.
void TOggData::SkipSilence(int threshold) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!opened_ || !impl_->open) return;
    // Reading here must not end or loop the sound: the flags are kept and put back.
    const bool playing = playing_, looping = looping_;
    double t = std::max(ov_time_tell(&impl_->vf), 0.0);
    for (int step = 0; step < kMaxSilenceSteps; ++step) {
        uint8_t block[512];
        bool failed = false;
        looping_ = false;
        const size_t got = DecodePlain(block, sizeof block, failed);
        if (got == 0 || failed) break;
        int64_t sum = 0;
        for (size_t i = 0; i + 1 < got; i += 2) {
            sum += std::abs(static_cast<int16_t>(LoadLE16(block + i)));
        }
        if (sum / 256 > threshold || t >= seconds_) break;
        t += 0.2;
        if (!SeekLocked(t)) break;
    }
    // When silence reached the last 0.2 s, the whole stream counts as silent and playback starts
    // from 0. Example: loud audio first found at t = 1.4 s leaves the decoder at 1.2 s.
    if (t > seconds_ - 0.2) t = 0;
    t = std::max(t - 0.2, 0.0);
    SeekLocked(t);
    playing_ = playing;
    looping_ = looping;
}

TPcmBlock DecodeOggFile(const TMemoryStream& stream) {
    // 44 100 is the ring length in bytes; DecodeChunk writes straight into the block rather than
    // the ring.
    TOggData ogg(44100);
    ogg.Open(std::make_unique<TMemoryStream>(stream.Bytes()));
    if (ogg.PcmLength() > kMaxWholeDecode) throw EError(LoadFailed());
    ogg.SetVolume(0, 1.0);
    ogg.Play(false);
    const size_t length = std::max<size_t>(ogg.PcmLength(), 32768);
    // At least 32 768 bytes, rounded up to a multiple of 1 024, so 100 000 becomes 100 352; bytes
    // past the decoded length stay zero.
    TPcmBlock block((length + 1023) / 1024 * 1024, 0);
    ogg.DecodeChunk(block.data(), ogg.PcmLength());
    return block;
}

}  // namespace suzuri
