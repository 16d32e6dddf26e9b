/*
 * Implements the software mixer behind TDDSD7. Each Channel holds a wave, a frame cursor and
 * left/right Q15 gains derived from its volume and pan. Render splits a request into pieces that
 * end at a playing stream's half boundary. It mixes each piece under lock_, then runs the queued
 * stream fills under fillLock_ only. Those fills write back through WriteStream, which marks
 * halves that are wholly silent so MixLocked can pass over them. Every public channel call checks
 * the number first; a bad number goes through ReportSoundMessage, which may throw or end the
 * process.
 */
#include "sound/SoundDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "base/TextConv.h"

namespace suzuri {

namespace {

// MixLocked's accumulator holds exactly this many frames, so Render must never hand it a larger
// piece; it also bounds how long lock_ is held.
constexpr int kMixPiece = 1024;  // frames mixed under one hold of the lock
constexpr int kGainShift = 15;
// Unity gain is 32768, so a gain of 16384 halves a sample.
constexpr int32_t kUnityGain = 1 << kGainShift;

// Q15 gain of an attenuation in hundredths of a decibel: 10^(v/2000); −10 000 and below is silence.
int32_t GainOf(int hundredthsDb) {
    // Example: −600 gives 32768 × 10^−0.3 ≈ 16423 and −2000 gives 3277; at or below −10 000 the
    // result is exactly 0, which lets MixLocked skip the channel.
    if (hundredthsDb <= kDSVolumeMin) return 0;
    if (hundredthsDb >= 0) return kUnityGain;
    return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, hundredthsDb / 2000.0)));
}

inline int32_t SampleAt(const uint8_t* p) {
    // Little-endian 16-bit sample; going through uint16_t then int16_t restores the sign, so bytes
    // 0xFF,0xFF give −1.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline int32_t Scale(int32_t sample, int32_t gain) {
    // Rounds to nearest: sample 1000 at gain 16423 gives (16423000 + 16384) >> 15 = 501; the
    // largest product, 32768 × 32768, still fits in int32.
    return (sample * gain + (1 << (kGainShift - 1))) >> kGainShift;
}

// The report path for a message that is no failing platform call (so without an error code).
void ReportSoundMessage(TDSOptions options, const std::string& text) {
    // Logs first, then throws if asked; the halt runs only when no exception was thrown, and _Exit
    // skips destructors.
    if (options & dsoDebugMessage) WriteDeviceDebugLog(TDeviceComponent::Sound, text);
    if (options & dsoExceptOnError) throw EDDSD(text);
    if (options & dsoHaltOnError) {
        std::fprintf(stderr, "%s\n", Cp932ToUtf8(text).c_str());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

}  // namespace

struct TDDSD7::Channel {
    std::shared_ptr<TDDSDWave> wave;
    size_t cursor = 0;  // frames
    bool playing = false;
    bool looping = false;
    int volume = 0;
    int pan = 0;
    int32_t gainLeft = kUnityGain;
    int32_t gainRight = kUnityGain;

    void UpdateGains() {
        // Positive pan lowers the left side only, negative pan the right: volume −600 with pan
        // 1000 gives left GainOf(−1600) and right GainOf(−600).
        gainLeft = GainOf(volume - std::max(pan, 0));
        gainRight = GainOf(volume + std::min(pan, 0));
    }
    size_t Frames() const { return wave ? wave->size_ / kBytesPerFrame : 0; }
    const uint8_t* Data() const {
        // A null result makes MixLocked stop the channel and reset its cursor.
        if (!wave) return nullptr;
        if (wave->stream_) return wave->ring_.data();
        return wave->pcm_ ? wave->pcm_->data() : nullptr;
    }
};

TDDSD7::TDDSD7(int channelCount)
    : channelCount_(std::max(channelCount, 0)), channels_(static_cast<size_t>(channelCount_)) {
    // Render queues at most one fill per channel per piece, so this reserve keeps push_back from
    // allocating on the audio thread.
    fills_.reserve(channels_.size());
}

TDDSD7::~TDDSD7() {
    // The output holds a callback that captures this, so it is closed before the members go.
    if (output_) output_->Close();
}

bool TDDSD7::Initialize(AudioOutput& output, std::string& error) {
    if (output_) {
        // The old output is closed and forgotten first, so a failed reopen leaves the device
        // uninitialized.
        output_->Close();
        output_ = nullptr;
    }
    if (!output.Open([this](int16_t* samples, int frames) { Render(samples, frames); }, error))
        return false;
    output_ = &output;
    return true;
}

bool TDDSD7::Initialized() const {
    return output_ != nullptr;
}

void TDDSD7::Pump(uint32_t nowMs) {
    if (output_) output_->Pump(nowMs);
}

bool TDDSD7::CheckChannel(int channel) const {
    if (channel >= 0 && channel < channelCount_) return true;
    const std::string& format =
        SysText(u8"チャンネル番号%dは無効です、%d～%dの範囲で指定してください");
    // Room for the format plus three formatted ints; the report may throw or end the program, and
    // otherwise the caller gets false.
    std::vector<char> text(format.size() + 64);
    std::snprintf(text.data(), text.size(), format.c_str(), channel, 0, channelCount_ - 1);
    ReportSoundMessage(options_.load(), text.data());
    return false;
}

std::shared_ptr<TDDSDWave> TDDSD7::CreateWave(std::shared_ptr<const TPcmBlock> pcm) {
    std::shared_ptr<TDDSDWave> wave(new TDDSDWave);
    // A null block gives an empty wave, which StartLocked never starts.
    wave->size_ = pcm ? pcm->size() / kBytesPerFrame * kBytesPerFrame : 0;
    wave->pcm_ = std::move(pcm);
    return wave;
}

std::shared_ptr<TDDSDWave> TDDSD7::CreateStreamWave(size_t size, FillFn fill) {
    std::shared_ptr<TDDSDWave> wave(new TDDSDWave);
    wave->stream_ = true;
    // At least two frames, so each half has a frame. The half is rounded down: with five frames
    // the first half has two and the second three.
    wave->size_ = std::max<size_t>(size / kBytesPerFrame, 2) * kBytesPerFrame;
    wave->half_ = wave->size_ / 2 / kBytesPerFrame * kBytesPerFrame;
    wave->ring_.assign(wave->size_, 0);
    // state_ starts at 1, so the first fill comes when the cursor enters the second half.
    wave->fill_ = std::move(fill);
    return wave;
}

void TDDSD7::WriteStream(TDDSDWave& wave, size_t offset, const uint8_t* bytes, size_t length,
                         bool silent) {
    if (!wave.stream_ || !bytes || length == 0) return;
    std::lock_guard guard(lock_);
    const size_t size = wave.size_;
    // Example with size 100: offset 90 and length 30 copy 10 bytes to 90…99, then 20 bytes to
    // 0…19.
    offset %= size;
    length = std::min(length, size);
    const size_t first = std::min(length, size - offset);
    std::memcpy(wave.ring_.data() + offset, bytes, first);
    if (length > first) std::memcpy(wave.ring_.data(), bytes + first, length - first);
    // A half counts as silent only when silence covered all of it; any other write to it ends
    // that.
    const std::pair<size_t, size_t> written[] = {{offset, offset + first}, {0, length - first}};
    for (size_t h = 0; h < 2; ++h) {
        const size_t start = h ? wave.half_ : 0;
        const size_t end = h ? size : wave.half_;
        size_t overlap = 0;
        for (const auto& [from, to] : written) {
            const size_t a = std::max(from, start);
            const size_t b = std::min(to, end);
            overlap += a < b ? b - a : 0;
        }
        // A half touched only in part loses its silent mark even on a silent write; a half not
        // touched keeps its mark.
        if (overlap > 0) wave.silentHalf_[h] = silent && overlap == end - start;
    }
}

void TDDSD7::SetWave(int channel, std::shared_ptr<TDDSDWave> wave) {
    if (!CheckChannel(channel)) return;
    std::lock_guard guard(lock_);
    Channel& ch = channels_[static_cast<size_t>(channel)];
    // Setting the same wave again does not even stop it.
    if (ch.wave == wave) return;
    ch.playing = false;
    ch.looping = false;
    // A detached stream stays on its channel, stopped, for the caller to restart.
    if (!wave && ch.wave && ch.wave->stream_) return;
    // The old stream forgets this channel so a later attach elsewhere does not clear this one.
    if (ch.wave && ch.wave->stream_ && ch.wave->channel_ == channel) ch.wave->channel_ = -1;
    if (wave && wave->stream_) {
        // One cursor drives a stream's refill: it leaves the channel it was on.
        if (wave->channel_ >= 0 && wave->channel_ != channel) {
            Channel& old = channels_[static_cast<size_t>(wave->channel_)];
            old.wave.reset();
            old.playing = false;
            old.looping = false;
            // That channel is left empty and stopped, so only one cursor ever triggers fills.
            old.cursor = 0;
        }
        wave->channel_ = channel;
    }
    ch.wave = std::move(wave);
    ch.cursor = 0;
}

void TDDSD7::Stop(int channel) {
    if (!CheckChannel(channel)) return;
    std::lock_guard guard(lock_);
    Channel& ch = channels_[static_cast<size_t>(channel)];
    ch.playing = false;
    // The cursor is kept, so Position still reports where it stopped.
    ch.looping = false;
}

void TDDSD7::StartLocked(Channel& ch, size_t position, bool loop) {
    const size_t frames = ch.Frames();
    // An empty or missing wave leaves the channel's state as it was.
    if (frames == 0) return;
    size_t cursor = position / kBytesPerFrame;
    // Example with 100 frames: position 120 as one-shot stops with the cursor at 0; as a loop it
    // starts at frame 0.
    if (cursor >= frames) {
        ch.cursor = 0;
        if (!loop) {
            ch.playing = false;
            ch.looping = false;
            return;
        }
        cursor = 0;
    }
    ch.cursor = cursor;
    ch.playing = true;
    ch.looping = loop;
}

void TDDSD7::PlayOnce(int channel, size_t position) {
    if (!CheckChannel(channel)) return;
    std::lock_guard guard(lock_);
    StartLocked(channels_[static_cast<size_t>(channel)], position, false);
}

void TDDSD7::PlayLoop(int channel, size_t position) {
    if (!CheckChannel(channel)) return;
    std::lock_guard guard(lock_);
    StartLocked(channels_[static_cast<size_t>(channel)], position, true);
}

void TDDSD7::Restart(int channel) {
    PlayLoop(channel, 0);
}

void TDDSD7::SetVolume(int channel, int hundredthsDb) {
    if (!CheckChannel(channel)) return;
    std::lock_guard guard(lock_);
    Channel& ch = channels_[static_cast<size_t>(channel)];
    ch.volume = std::clamp(hundredthsDb, kDSVolumeMin, kDSVolumeMax);
    // Volume and gains change under one lock, so the mixer never sees them out of step.
    ch.UpdateGains();
}

void TDDSD7::SetPan(int channel, int pan) {
    if (!CheckChannel(channel)) return;
    std::lock_guard guard(lock_);
    Channel& ch = channels_[static_cast<size_t>(channel)];
    ch.pan = std::clamp(pan, kDSPanLeft, kDSPanRight);
    ch.UpdateGains();
}

int TDDSD7::Status(int channel) const {
    if (!CheckChannel(channel)) return 0;
    std::lock_guard guard(lock_);
    const Channel& ch = channels_[static_cast<size_t>(channel)];
    if (!ch.playing) return 0;
    // So a looping channel reports 5 and a one-shot reports 1.
    return kDSStatusPlaying | (ch.looping ? kDSStatusLooping : 0);
}

size_t TDDSD7::Position(int channel) const {
    if (!CheckChannel(channel)) return 0;
    std::lock_guard guard(lock_);
    return channels_[static_cast<size_t>(channel)].cursor * kBytesPerFrame;
}

int TDDSD7::Volume(int channel) const {
    if (!CheckChannel(channel)) return 0;
    std::lock_guard guard(lock_);
    return channels_[static_cast<size_t>(channel)].volume;
}

int TDDSD7::Pan(int channel) const {
    if (!CheckChannel(channel)) return 0;
    std::lock_guard guard(lock_);
    return channels_[static_cast<size_t>(channel)].pan;
}

uint64_t TDDSD7::FramesRendered() const {
    std::lock_guard guard(lock_);
    return rendered_;
}

void TDDSD7::MixLocked(int16_t* samples, int frames) {
    int32_t acc[2 * kMixPiece];
    // Zeroing waits for the first audible run, so a piece with nothing audible only fills the
    // output with zeros.
    bool any = false;  // acc holds something (it is cleared when the first sound comes)
    for (Channel& ch : channels_) {
        if (!ch.playing) continue;
        const size_t total = ch.Frames();
        const uint8_t* data = ch.Data();
        if (total == 0 || !data) {
            ch.playing = ch.looping = false;
            ch.cursor = 0;
            continue;
        }
        const int32_t gl = ch.gainLeft;
        const int32_t gr = ch.gainRight;
        const TDDSDWave* stream = ch.wave && ch.wave->stream_ ? ch.wave.get() : nullptr;
        const size_t half = stream ? stream->half_ / kBytesPerFrame : 0;
        int done = 0;
        while (done < frames && ch.playing) {
            // Both the piece end and the wave end bound the run.
            size_t run = std::min<size_t>(static_cast<size_t>(frames - done), total - ch.cursor);
            bool silent = false;
            if (stream) {
                // Runs of a stream stay inside one half, so that a silent half is passed over.
                const size_t side = ch.cursor < half ? 0 : 1;
                // In the first half the run stops at the boundary, so one silent flag covers the
                // whole run.
                if (side == 0) run = std::min(run, half - ch.cursor);
                silent = stream->silentHalf_[side];
            }
            // Muted or silent runs are not summed but still advance the cursor, so timing and
            // refills go on.
            if ((gl != 0 || gr != 0) && !silent) {
                if (!any) {
                    std::fill_n(acc, 2 * frames, 0);
                    any = true;
                }
                const uint8_t* p = data + ch.cursor * kBytesPerFrame;
                int32_t* out = acc + 2 * done;
                for (size_t i = 0; i < run; ++i, p += kBytesPerFrame, out += 2) {
                    out[0] += Scale(SampleAt(p), gl);
                    out[1] += Scale(SampleAt(p + 2), gr);
                }
            }
            done += static_cast<int>(run);
            ch.cursor += run;
            if (ch.cursor >= total) {
                ch.cursor = 0;
                // Once a one-shot ends, the rest of the piece gets nothing from this channel.
                if (!ch.looping) ch.playing = false;
            }
        }
    }
    if (!any) {
        std::fill_n(samples, 2 * frames, int16_t{0});
        return;
    }
    for (int i = 0; i < 2 * frames; ++i) {
        // The summed channels can exceed 16 bits, so they are clipped.
        samples[i] = static_cast<int16_t>(std::clamp<int32_t>(acc[i], -32768, 32767));
    }
}

void TDDSD7::DetachStreamFill(TDDSDWave& wave) {
    // Render holds fillLock_ over every fill of a piece, so this waits for a fill that is running.
    std::lock_guard fillGuard(fillLock_);
    wave.fill_ = nullptr;
}

void TDDSD7::Render(int16_t* samples, int frames) {
    if (!samples || frames <= 0) return;
    int done = 0;
    while (done < frames) {
        int n = std::min(frames - done, kMixPiece);
        fills_.clear();
        {
            std::lock_guard guard(lock_);
            // The piece ends where a playing stream's cursor reaches a half boundary.
            for (const Channel& ch : channels_) {
                if (!ch.playing || !ch.wave || !ch.wave->stream_) continue;
                const size_t half = ch.wave->half_ / kBytesPerFrame;
                const size_t end = ch.Frames();
                // This is never 0, since MixLocked wraps a cursor that reaches the end. Example:
                // cursor 1000 with a 1024-frame half ends the piece after 24 frames.
                const size_t left = ch.cursor < half ? half - ch.cursor : end - ch.cursor;
                n = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), left));
            }
            MixLocked(samples + 2 * static_cast<ptrdiff_t>(done), n);
            rendered_ += static_cast<uint64_t>(n);
            for (size_t c = 0; c < channels_.size(); ++c) {
                const Channel& ch = channels_[c];
                if (!ch.playing || !ch.wave || !ch.wave->stream_) continue;
                TDDSDWave& w = *ch.wave;
                const size_t half = w.half_ / kBytesPerFrame;
                // Entering the second half queues a fill of the first half (offset 0, length
                // half_) and flips state_.
                if (w.state_ == 1 && ch.cursor >= half) {
                    w.state_ = 0;
                    // The shared_ptr copy keeps the wave alive through its fill even if a channel
                    // drops it.
                    fills_.push_back({ch.wave, static_cast<int>(c), w.half_, 0});
                } else if (w.state_ == 0 && ch.cursor < half) {
                    w.state_ = 1;
                    fills_.push_back({ch.wave, static_cast<int>(c), w.size_ - w.half_, w.half_});
                }
            }
        }
        // Outside the channel lock: the callback decodes and writes with WriteStream. The fill
        // lock lets DetachStreamFill wait for it.
        std::lock_guard fillGuard(fillLock_);
        for (PendingFill& f : fills_) {
            // This is checked under fillLock_, so a detach that took the lock first prevents the
            // call.
            if (!f.wave->fill_) continue;
            try {
                // state_ has already flipped, so a fill that throws is not retried, and that half
                // keeps its previous bytes.
                f.wave->fill_(*f.wave, f.channel, f.length, f.offset);
            } catch (const std::exception& e) {
                if (options_.load() & dsoDebugMessage)
                    WriteDeviceDebugLog(TDeviceComponent::Sound, e.what());
            } catch (...) {
                if (options_.load() & dsoDebugMessage)
                    WriteDeviceDebugLog(TDeviceComponent::Sound, "stream fill failed");
            }
        }
        // Releases the wave references before the next piece.
        fills_.clear();
        done += n;
    }
}

}  // namespace suzuri
