#include "sound/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "config/SystemData.h"
#include "config/VoiceTable.h"
#include "sound/WaveData.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

std::atomic<bool> gDeferred{false};

constexpr uint32_t kRestartGuardMs = 25;
constexpr size_t kRestoreOnceMinBytes = 882000;  // five seconds: shorter one-shots stay stopped
constexpr int kRestoreFadeMs = 2000;
constexpr size_t kNameField = 128;

bool ValidChannel(int n) {
    return n >= 0 && n < kStaticChannels;
}
bool ValidSlot(int s) {
    return s >= 0 && s < kStreamSlots;
}

// A static channel's record: the sound's name, volume, status, group and tag, the flag of a
// sound made in memory and the stored number, then unused bytes.
struct StaticRecord {
    std::string name;
    int32_t volume = 0;
    uint8_t status = 0;
    int32_t group = 0, tag = 0;
    uint8_t generated = 0;  // never set when written: such a channel leaves its record empty
    int32_t stored = 0;

    void Sync(TFieldSync& fs) {
        fs.SlotText(name, kNameField);
        fs.Values(volume, status, group, tag, generated, stored);
        fs.Pad(kStaticRecordSize - (kNameField + 18));
    }
};

// A stream slot's record: name, volume, fade, skip threshold, start, status, the equaliser's
// band gains, group, tag, automatic gain and the play position in seconds, then unused bytes.
struct StreamRecord {
    std::string name;
    int32_t volume = 0, fadeMs = 0, skipThreshold = 0, startMs = 0;
    uint8_t status = 0;
    std::array<float, kEqualiserBands> bands{};
    int32_t group = 0, tag = 0, autoGain = 0;
    float position = 0;

    void Sync(TFieldSync& fs) {
        fs.SlotText(name, kNameField);
        fs.Values(volume, fadeMs, skipThreshold, startMs, status, bands, group, tag, autoGain,
                  position);
        fs.Pad(kStreamRecordSize - (kNameField + 17 + 4 * kEqualiserBands + 16));
    }
};

// A float read from a save: what is not a finite number counts as `fallback`.
float Finite(float f, float fallback) {
    return std::isfinite(f) ? f : fallback;
}

// Whole sounds for the static channels: Ogg decoded whole, or a RIFF wave already in the engine's
// format.
std::optional<TPcmBlock> DecodeWholeSound(TMemoryStream& file) {
    if (file.Size() >= 4 && std::memcmp(file.Data(), "RIFF", 4) == 0) return ReadWaveData(file);
    try {
        return DecodeOggFile(file);
    } catch (const EError&) {
        return std::nullopt;
    }
}

}  // namespace

int StaticChannelAttenuation(int volume, int groupVolume) {
    const int v = volume * groupVolume / 255;
    return v > 0 ? v * 12 - 3060 : -9000;
}

void SetSoundDeferred(bool on) {
    gDeferred = on;
}
bool SoundDeferred() {
    return gDeferred;
}

// ---- the stream mixer ----

// Mixes the decoders of the sixteen slots into the stream wave, a half at a time, and starts or
// stops a slot's sound inside the part of the wave already mixed ahead of the device's cursor, so
// that it is heard (or silent) from the sample of the frame that asked, as a static sound is,
// rather than from the next half on. For that the sums of the whole wave are kept, and what each
// slot added to them: a slot that starts or stops takes its part out, a start adds the new sound,
// and that part of the wave is rendered and written again. The mixing lock makes a slot swap
// wait until a mix has finished and orders fills, starts and stops.
class TOggPlayer {
  public:
    explicit TOggPlayer(size_t length)
        : output_(length, 0), sums_(length / 2, 0), scratch_(length / 2, 0) {}

    void SetDecoder(int slot, TOggData* decoder) {
        std::lock_guard<std::mutex> hold(mixing_);
        for (TOggData*& d : decoders_) {
            if (d == decoder) d = nullptr;
        }
        decoders_[static_cast<size_t>(slot)] = decoder;
    }
    void Swap(int a, int b) {
        std::lock_guard<std::mutex> hold(mixing_);
        std::swap(decoders_[static_cast<size_t>(a)], decoders_[static_cast<size_t>(b)]);
        std::swap(added_[static_cast<size_t>(a)], added_[static_cast<size_t>(b)]);
    }
    void SetMaster(int v) { master_ = std::clamp(v, 0, 255); }

    struct Outcome {
        bool silent = false;  // the mixed bytes are all zeros
        bool same = false;    // and were so already: the wave need not be written again
    };

    // Decodes the next half of every decoder into the wave's bytes [offset, offset + length);
    // the mixed bytes (at most half the wave).
    const uint8_t* Mix(uint32_t nowMs, size_t offset, size_t length, Outcome* outcome = nullptr) {
        std::lock_guard<std::mutex> hold(mixing_);
        const size_t half = output_.size() / 2;
        offset = offset >= half ? half : 0;
        length = std::min(length, half);
        const size_t side = offset ? 1 : 0;
        int32_t* sums = sums_.data() + offset / 2;
        if (!silent_[side]) std::fill(sums, sums + half / 2, 0);
        bool silent = true;
        for (size_t s = 0; s < decoders_.size(); ++s) {
            std::vector<int16_t>& added = added_[s];
            // A slot keeps its own record once it has made a sound.
            int16_t* copy = added.empty() ? scratch_.data() : added.data() + offset / 2;
            const size_t got =
                decoders_[s] ? decoders_[s]->AddNextHalf(nowMs, sums, length / 2, copy) : 0;
            if (got == 0) {
                if (!added.empty() && !silent_[side]) {
                    std::fill_n(added.begin() + Index(offset), half / 2, 0);
                }
                continue;
            }
            silent = false;
            if (added.empty()) {
                added.assign(sums_.size(), 0);
                std::copy_n(scratch_.begin(), length / 2, added.begin() + Index(offset));
            }
        }
        filledEnd_ = offset + half;
        // Idle slots on a half that was silent already: sums, records and output are all zeros.
        const bool unchanged = silent && silent_[side];
        if (outcome) *outcome = {silent, unchanged};
        if (!unchanged) Render(offset, half);
        silent_[side] = silent;
        return output_.data() + offset;
    }

    // A fill that wrote silence instead of a mix (stream output off).
    void Silence(size_t offset) {
        std::lock_guard<std::mutex> hold(mixing_);
        const size_t half = output_.size() / 2;
        offset = offset >= half ? half : 0;
        std::fill_n(sums_.begin() + Index(offset), half / 2, 0);
        for (std::vector<int16_t>& added : added_) {
            if (!added.empty()) std::fill_n(added.begin() + Index(offset), half / 2, 0);
        }
        Render(offset, half);
        filledEnd_ = offset + half;
        silent_[offset ? 1 : 0] = true;
    }

    // Starts `slot`'s decoder (playing, and not yet heard) at the device's next frame, the wave's
    // byte that `cursor()` reads: what the slot had mixed ahead of the cursor is taken out and the
    // new sound decoded in its place, and `write` gets the mixed bytes again (offset, bytes,
    // length; at most two pieces). Fills go on after that. The cursor is read under the mixing
    // lock, so that no fill lands between the two.
    template <typename Cursor, typename Write>
    void Join(int slot, uint32_t nowMs, Cursor&& cursor, Write&& write) {
        std::lock_guard<std::mutex> hold(mixing_);
        TOggData* decoder = decoders_[static_cast<size_t>(slot)];
        if (!decoder) return;
        const Ahead region = AheadOf(cursor());
        if (region.first == 0) return;
        std::vector<int16_t>& added = added_[static_cast<size_t>(slot)];
        if (added.empty()) added.assign(sums_.size(), 0);
        TakeOut(added, region);
        int16_t* first = added.data() + region.cursor / 2;
        int16_t* second = region.second ? added.data() + region.next / 2 : nullptr;
        decoder->AddStart(nowMs, first, region.first / 2, second, region.second / 2);
        for (size_t i = 0; i < region.first / 2; ++i) sums_[region.cursor / 2 + i] += first[i];
        for (size_t i = 0; i < region.second / 2; ++i) sums_[region.next / 2 + i] += second[i];
        Rewrite(region, write);
    }

    // Silences `slot` from the device's next frame on: what it had mixed ahead of the cursor is
    // taken out of the wave.
    template <typename Cursor, typename Write>
    void Cut(int slot, Cursor&& cursor, Write&& write) {
        std::lock_guard<std::mutex> hold(mixing_);
        std::vector<int16_t>& added = added_[static_cast<size_t>(slot)];
        if (added.empty()) return;
        const Ahead region = AheadOf(cursor());
        if (region.first == 0) return;
        TakeOut(added, region);
        Rewrite(region, write);
    }

  private:
    // What was mixed ahead of a cursor: the rest of the half it is in ([cursor, cursor + first))
    // and, when it was mixed already, the other half ([next, next + second)).
    struct Ahead {
        size_t cursor = 0, first = 0, next = 0, second = 0;
    };

    static ptrdiff_t Index(size_t byteOffset) { return static_cast<ptrdiff_t>(byteOffset / 2); }

    Ahead AheadOf(size_t cursorBytes) const {
        Ahead a;
        const size_t size = output_.size();
        const size_t half = size / 2;
        if (size == 0 || half % kBytesPerFrame != 0) return a;
        a.cursor = cursorBytes / kBytesPerFrame * kBytesPerFrame % size;
        // Mixed ahead: up to the end of the half filled last. The cursor on that end means the
        // whole wave was mixed since it was last there; a fill not yet run when the cursor has
        // just crossed into a half leaves only the rest of that half.
        size_t ahead = (filledEnd_ % size + size - a.cursor) % size;
        if (ahead == 0) ahead = size;
        a.first = ahead > half ? ahead - half : ahead;
        a.second = ahead > half ? half : 0;
        a.next = (a.cursor + a.first) % size;
        return a;
    }

    void TakeOut(std::vector<int16_t>& added, const Ahead& region) {
        for (auto [at, bytes] :
             {std::pair{region.cursor, region.first}, std::pair{region.next, region.second}}) {
            for (size_t i = at / 2; i < (at + bytes) / 2; ++i) {
                sums_[i] -= added[i];
                added[i] = 0;
            }
        }
    }

    template <typename Write>
    void Rewrite(const Ahead& region, Write& write) {
        // A start or a stop changed the sums somewhere ahead: neither half counts as silent.
        silent_ = {false, false};
        Render(region.cursor, region.first);
        write(region.cursor, output_.data() + region.cursor, region.first);
        if (region.second == 0) return;
        Render(region.next, region.second);
        write(region.next, output_.data() + region.next, region.second);
    }

    // The sums of the wave's bytes [offset, offset + length) (inside the wave) into the output.
    void Render(size_t offset, size_t length) {
        const int32_t* sums = sums_.data() + offset / 2;
        auto* out = reinterpret_cast<int16_t*>(output_.data() + offset);
        const int master = master_;
        for (size_t i = 0; i < length / 2; ++i) {
            int32_t sum = sums[i];
            if (master != 255) sum = sum * master / 255;
            out[i] = static_cast<int16_t>(std::clamp(sum, -32767, 32767));
        }
    }

    std::mutex mixing_;
    std::array<TOggData*, kStreamSlots> decoders_{};
    std::vector<uint8_t> output_;
    std::vector<int32_t> sums_;  // one per sample of the wave
    // What each slot added to the sums, one per sample of the wave; empty for a slot that has
    // not made a sound yet (most never do).
    std::array<std::vector<int16_t>, kStreamSlots> added_;
    std::vector<int16_t> scratch_;
    // Each half of the wave was last mixed from nothing but idle slots: its sums, every slot's
    // record and its output are zeros, as is the device's copy of it.
    std::array<bool, 2> silent_{true, true};
    // Where what was mixed ahead of the device ends (bytes; the device starts at 0 with the whole
    // silent wave ahead of it).
    size_t filledEnd_ = 0;
    std::atomic<int> master_{255};
};

// ---- channel and slot records ----

struct TSound::StaticChannel {
    std::string name;
    std::atomic<int> volume{255};
    int group = 0;
    int tag = 0;
    bool generated = false;
    int32_t stored = 0;
    std::shared_ptr<TDDSDWave> wave;
    size_t length = 0;
    bool started = false;
    uint32_t lastStart = 0;
    int groupVolume = 255;
    // Deferred mode: what was asked while the device was not to be touched.
    struct {
        std::string name;
        int tag = 0, group = 0, state = 0;
    } deferred;

    StaticChannel() = default;
    StaticChannel(StaticChannel&&) = delete;
};

struct TSound::StreamSlot {
    std::unique_ptr<TOggData> decoder;
    std::string name;
    int volume = 255;
    int fadeMs = 0;
    int skipThreshold = 0;
    int startMs = 0;
    int group = 0;
    int tag = 0;
    int autoGain = 0;
    // Halted (\s,1) and not stopped since: playing on continues after what was mixed ahead.
    bool paused = false;
    struct {
        std::string name;
        int tag = 0, group = 0, state = 0, volume = 255, autoGain = 0;
    } deferred;
};

// ---- TSound ----

TSound::TSound(TDDSD7& device, Clock& clock, int streamLength)
    : device_(device), clock_(clock), channels_(kStaticChannels), slots_(kStreamSlots) {
    // Two halves of whole frames.
    streamLength_ = std::clamp(streamLength, kMinStreamLength, kMaxStreamLength) /
                    (2 * kBytesPerFrame) * (2 * kBytesPerFrame);
    for (auto& g : groups_) g = 255;
    player_ = std::make_unique<TOggPlayer>(static_cast<size_t>(streamLength_));
    for (int s = 0; s < kStreamSlots; ++s) {
        slots_[static_cast<size_t>(s)].decoder =
            std::make_unique<TOggData>(static_cast<size_t>(streamLength_));
        player_->SetDecoder(s, slots_[static_cast<size_t>(s)].decoder.get());
    }
    streamWave_ =
        device_.CreateStreamWave(static_cast<size_t>(streamLength_),
                                 [this](TDDSDWave& wave, int, size_t length, size_t offset) {
                                     FillStream(wave, length, offset);
                                 });
    Run(true);
}

TSound::~TSound() {
    // The mixer must not call back into a sound object that is going.
    device_.DetachStreamFill(*streamWave_);
    device_.SetWave(kSoundDeviceChannels - 1, nullptr);
    for (int n = 0; n < kStaticChannels; ++n) device_.SetWave(n, nullptr);
}

void TSound::FillStream(TDDSDWave& wave, size_t length, size_t offset) {
    if (!streamEnabled_) {
        std::vector<uint8_t> silence(length, 0);
        device_.WriteStream(wave, offset, silence.data(), length, true);
        player_->Silence(offset);
        return;
    }
    TOggPlayer::Outcome outcome;
    const uint8_t* mixed = player_->Mix(clock_.Milliseconds(), offset, length, &outcome);
    if (outcome.same) return;
    device_.WriteStream(wave, offset, mixed,
                        std::min(length, static_cast<size_t>(streamLength_) / 2), outcome.silent);
}

void TSound::Run(bool on) {
    streamEnabled_ = on;
    if (on) {
        const int last = kSoundDeviceChannels - 1;
        device_.SetWave(last, streamWave_);
        if (!(device_.Status(last) & kDSStatusPlaying)) device_.PlayLoop(last);
    } else {
        for (int n = 0; n < kStaticChannels; ++n) device_.Stop(n);
    }
}

void TSound::ClearAll() {
    for (int s = 0; s < kStreamSlots; ++s) ClearStream(s);
    for (int n = 0; n < kStaticChannels; ++n) Clear(n);
}

void TSound::SetGroupVolume(int group, int value) {
    if (group < 0 || group >= kSoundGroups) return;
    groups_[static_cast<size_t>(group)] = std::clamp(value, 0, 255);
}

int TSound::GroupVolume(int group) const {
    if (group < 0 || group >= kSoundGroups) return 0;
    return groups_[static_cast<size_t>(group)];
}

void TSound::ApplyGroupVolumes() {
    for (StreamSlot& slot : slots_) slot.decoder->SetGainB(GroupVolume(slot.group) / 255.0);
    for (int n = 0; n < kStaticChannels; ++n) {
        StaticChannel& c = channels_[static_cast<size_t>(n)];
        c.groupVolume = GroupVolume(c.group);
        // A sound already playing follows the new volume at once.
        if (c.wave && (device_.Status(n) & kDSStatusPlaying)) {
            device_.SetVolume(n, StaticChannelAttenuation(c.volume, c.groupVolume));
        }
    }
}

// ---- static channels ----

bool TSound::LoadSound(int n, const std::string& name, int tag, bool force, int group) {
    if (!ValidChannel(n)) return false;
    StaticChannel& c = channels_[static_cast<size_t>(n)];
    if (SoundDeferred()) {
        c.deferred.name = name;
        c.deferred.tag = tag;
        c.deferred.group = group;
        return true;
    }
    const std::string resolved = ResolveGamePath(name);
    if (!resolved.empty() && resolved == c.name && !force && name.rfind("$$$", 0) != 0) {
        return true;
    }
    Clear(n);
    c.group = std::clamp(group, 0, kSoundGroups - 1);
    c.tag = tag;
    c.deferred.name = name;
    c.deferred.tag = tag;
    c.deferred.group = c.group;
    if (SystemData().forceDirectSoundMode != 0) return true;
    if (resolved.empty()) return false;
    std::unique_ptr<TMemoryStream> file;
    try {
        file = LoadGameFile(resolved);
    } catch (const EError&) {
        return false;
    }
    if (!file) return false;
    std::optional<TPcmBlock> pcm = DecodeWholeSound(*file);
    if (!pcm) return false;
    c.length = pcm->size();
    c.wave = device_.CreateWave(std::make_shared<const TPcmBlock>(std::move(*pcm)));
    device_.SetWave(n, c.wave);
    c.name = resolved;
    return true;
}

bool TSound::LoadSoundData(int n, std::shared_ptr<const TPcmBlock> pcm, bool force, int group,
                           const std::string& name) {
    if (!ValidChannel(n) || !pcm) return false;
    StaticChannel& c = channels_[static_cast<size_t>(n)];
    if (SoundDeferred()) return true;
    if (!force && !name.empty() && name == c.name && name.rfind("$$$", 0) != 0) return true;
    Clear(n);
    c.group = std::clamp(group, 0, kSoundGroups - 1);
    c.generated = true;
    c.length = pcm->size();
    c.wave = device_.CreateWave(std::move(pcm));
    device_.SetWave(n, c.wave);
    c.name = name;
    return true;
}

void TSound::Play(int n, bool loop) {
    if (!ValidChannel(n)) return;
    StaticChannel& c = channels_[static_cast<size_t>(n)];
    if (SoundDeferred()) {
        c.deferred.state = loop ? 3 : 2;
        return;
    }
    const uint32_t now = clock_.Milliseconds();
    if (c.started && now - c.lastStart < kRestartGuardMs) return;
    c.groupVolume = GroupVolume(c.group);
    device_.Stop(n);
    device_.SetVolume(n, StaticChannelAttenuation(c.volume, c.groupVolume));
    if (loop) {
        device_.PlayLoop(n, 0);
    } else {
        device_.PlayOnce(n, 0);
    }
    c.started = true;
    c.lastStart = now;
}

void TSound::StopSound(int n) {
    if (!ValidChannel(n)) return;
    if (SoundDeferred()) {
        channels_[static_cast<size_t>(n)].deferred.state = 1;
        return;
    }
    device_.Stop(n);
}

void TSound::SetSoundVolume(int n, int volume) {
    if (!ValidChannel(n)) return;
    channels_[static_cast<size_t>(n)].volume = std::clamp(volume, 0, 255);
}

int TSound::SoundStatus(int n) const {
    if (!ValidChannel(n)) return 0;
    if (!channels_[static_cast<size_t>(n)].wave) return 0;
    const int bits = device_.Status(n);
    if (!(bits & kDSStatusPlaying)) return 1;
    return (bits & kDSStatusLooping) ? 3 : 2;
}

int TSound::SoundVolume(int n) const {
    return ValidChannel(n) ? channels_[static_cast<size_t>(n)].volume.load() : 0;
}
int TSound::SoundGroup(int n) const {
    return ValidChannel(n) ? channels_[static_cast<size_t>(n)].group : 0;
}
std::string TSound::SoundName(int n) const {
    return ValidChannel(n) ? channels_[static_cast<size_t>(n)].name : std::string();
}
int TSound::SoundPositionMs(int n) const {
    if (!ValidChannel(n)) return 0;
    return static_cast<int>(device_.Position(n) * 1000 / kBytesPerSecond);
}

void TSound::Clear(int n) {
    if (!ValidChannel(n)) return;
    StaticChannel& c = channels_[static_cast<size_t>(n)];
    device_.Stop(n);
    device_.SetWave(n, nullptr);
    c.wave.reset();
    c.name.clear();
    c.volume = 255;
    c.group = 0;
    c.tag = 0;
    c.generated = false;
    c.stored = 0;
    c.length = 0;
    c.started = false;
    c.deferred = {};
}

void TSound::Swap(int a, int b) {
    if (!ValidChannel(a) || !ValidChannel(b) || a == b) return;
    StaticChannel& x = channels_[static_cast<size_t>(a)];
    StaticChannel& y = channels_[static_cast<size_t>(b)];
    const int statusA = SoundStatus(a), statusB = SoundStatus(b);
    std::swap(x.name, y.name);
    const int volume = x.volume;
    x.volume = y.volume.load();
    y.volume = volume;
    std::swap(x.group, y.group);
    std::swap(x.tag, y.tag);
    std::swap(x.generated, y.generated);
    std::swap(x.stored, y.stored);
    std::swap(x.wave, y.wave);
    std::swap(x.length, y.length);
    std::swap(x.groupVolume, y.groupVolume);
    std::swap(x.deferred, y.deferred);
    device_.SetWave(a, x.wave);
    device_.SetWave(b, y.wave);
    // What was playing carries on under its new number, from the start.
    for (auto [n, status] : {std::pair{a, statusB}, std::pair{b, statusA}}) {
        StaticChannel& c = channels_[static_cast<size_t>(n)];
        if (status < 2) continue;
        device_.SetVolume(n, StaticChannelAttenuation(c.volume, c.groupVolume));
        if (status == 3) {
            device_.PlayLoop(n, 0);
        } else {
            device_.PlayOnce(n, 0);
        }
    }
}

// ---- stream slots ----

bool TSound::LoadStream(int s, const std::string& name, int tag, bool force, int group) {
    if (!ValidSlot(s)) return false;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    if (SoundDeferred()) {
        slot.deferred.name = name;
        slot.deferred.tag = tag;
        slot.deferred.group = group;
        return true;
    }
    const std::string resolved = ResolveGamePath(name);
    if (resolved.empty()) {
        ClearStream(s);
        slot.name = name;
        return false;
    }
    if (!force && resolved == slot.name) return true;
    std::unique_ptr<TMemoryStream> file;
    try {
        file = LoadGameFile(resolved);
    } catch (const EError&) {
        file.reset();
    }
    bool opened = false;
    if (file) {
        try {
            opened = slot.decoder->Open(std::move(file));
        } catch (const EError&) {
            opened = false;
        }
    }
    // A new sound in the slot: nothing of the old one goes on from where it stood.
    slot.paused = false;
    if (!opened) {
        slot.decoder->Clear();
        slot.name.clear();
        return false;
    }
    slot.name = resolved;
    slot.group = std::clamp(group, 0, kSoundGroups - 1);
    slot.tag = tag;
    slot.deferred.name = name;
    slot.deferred.tag = tag;
    slot.deferred.group = slot.group;
    return true;
}

void TSound::PlayStream(int s, bool loop) {
    if (!ValidSlot(s)) return;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    if (SoundDeferred()) {
        slot.deferred.state = loop ? 3 : 2;
        return;
    }
    slot.decoder->SetGainB(GroupVolume(slot.group) / 255.0);
    const bool wasPlaying = slot.decoder->Status() >= 2;
    const bool paused = slot.paused;
    slot.paused = false;
    slot.decoder->Play(loop);
    // A sound that starts is heard from this frame's sample on, as a static one is: it joins the
    // part of the stream wave already mixed ahead of the device, in place of what the slot had
    // there. A paused one goes on after what it had mixed ahead, with the next half.
    const int channel = kSoundDeviceChannels - 1;
    if (wasPlaying || paused || !streamEnabled_ || !(device_.Status(channel) & kDSStatusPlaying))
        return;
    player_->Join(
        s, clock_.Milliseconds(), [&] { return device_.Position(channel); },
        [&](size_t offset, const uint8_t* bytes, size_t length) {
            device_.WriteStream(*streamWave_, offset, bytes, length);
        });
}

void TSound::CutStream(int s) {
    const int channel = kSoundDeviceChannels - 1;
    if (!streamEnabled_ || !(device_.Status(channel) & kDSStatusPlaying)) return;
    player_->Cut(
        s, [&] { return device_.Position(channel); },
        [&](size_t offset, const uint8_t* bytes, size_t length) {
            device_.WriteStream(*streamWave_, offset, bytes, length);
        });
}

void TSound::StopStream(int s) {
    if (!ValidSlot(s)) return;
    if (SoundDeferred()) {
        slots_[static_cast<size_t>(s)].deferred.state = 1;
        return;
    }
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    slot.decoder->Stop();
    slot.paused = false;
    // Silent from this frame's sample on.
    CutStream(s);
}

void TSound::HaltStream(int s) {
    if (!ValidSlot(s)) return;
    if (SoundDeferred()) {
        slots_[static_cast<size_t>(s)].deferred.state = 1;
        return;
    }
    // A pause lets what was mixed ahead play out: the decoder is that far ahead of the ear, and
    // playing on continues from there, so a cut would lose that part.
    slots_[static_cast<size_t>(s)].decoder->Halt();
    slots_[static_cast<size_t>(s)].paused = true;
}

void TSound::SetStreamVolume(int s, int volume, int fadeMs) {
    if (!ValidSlot(s)) return;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    volume = std::clamp(volume, 0, 255);
    if (SoundDeferred()) {
        slot.deferred.volume = volume;
        return;
    }
    slot.volume = volume;
    slot.fadeMs = std::max(fadeMs, 0);
    slot.decoder->SetVolume(slot.fadeMs / 1000.0, volume / 255.0);
    slot.decoder->SetGainB(GroupVolume(slot.group) / 255.0);
}

void TSound::SeekStream(int s, int ms) {
    if (!ValidSlot(s) || SoundDeferred()) return;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    slot.startMs = ms;
    slot.decoder->Seek(ms / 1000.0);
}

void TSound::SkipStreamSilence(int s, int threshold) {
    if (!ValidSlot(s) || SoundDeferred()) return;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    slot.skipThreshold = threshold;
    if (threshold > 0) slot.decoder->SkipSilence(threshold);
}

void TSound::SetStreamAutoGain(int s, int value) {
    if (!ValidSlot(s)) return;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    value = std::clamp(value, 0, 255);
    if (SoundDeferred()) {
        slot.deferred.autoGain = value;
        return;
    }
    slot.autoGain = value;
    slot.decoder->SetAutoGain(value / 255.0);
}

void TSound::SetStreamBand(int s, int band, int gain) {
    if (!ValidSlot(s) || SoundDeferred() || band < 0 || band >= kEqualiserBands) return;
    slots_[static_cast<size_t>(s)].decoder->SetBand(band, 0, std::max(gain, 0) / 255.0);
}

void TSound::SetStreamCurve4(int s, int fadeMs, const std::array<int, 4>& gains) {
    if (!ValidSlot(s) || SoundDeferred()) return;
    std::array<double, 4> g;
    for (size_t i = 0; i < 4; ++i) g[i] = std::max(gains[i], 0) / 255.0;
    slots_[static_cast<size_t>(s)].decoder->SetCurve4(std::max(fadeMs, 0) / 1000.0, g);
}

void TSound::SetStreamCurve8(int s, int fadeMs, const std::array<int, 8>& gains) {
    if (!ValidSlot(s) || SoundDeferred()) return;
    std::array<double, 8> g;
    for (size_t i = 0; i < 8; ++i) g[i] = std::max(gains[i], 0) / 255.0;
    slots_[static_cast<size_t>(s)].decoder->SetCurve8(std::max(fadeMs, 0) / 1000.0, g);
}

int TSound::StreamStatus(int s) const {
    return ValidSlot(s) ? slots_[static_cast<size_t>(s)].decoder->Status() : 0;
}
int TSound::StreamVolume(int s) const {
    if (!ValidSlot(s)) return 0;
    return static_cast<int>(
        std::lround(slots_[static_cast<size_t>(s)].decoder->TargetVolume() * 255));
}
double TSound::StreamPosition(int s) const {
    return ValidSlot(s) ? slots_[static_cast<size_t>(s)].decoder->Position() : 0;
}
double TSound::StreamPlayPosition(int s) const {
    return ValidSlot(s)
               ? slots_[static_cast<size_t>(s)].decoder->PlayPosition(clock_.Milliseconds())
               : 0;
}
double TSound::StreamDuration(int s) const {
    if (!ValidSlot(s)) return 0;
    const TOggData& d = *slots_[static_cast<size_t>(s)].decoder;
    return d.Opened() ? d.LengthSeconds() : 0;
}
double TSound::StreamLevel(int s, int which) const {
    return ValidSlot(s)
               ? slots_[static_cast<size_t>(s)].decoder->Level(which, clock_.Milliseconds())
               : 0;
}
void TSound::SetStreamGroup(int s, int group) {
    if (!ValidSlot(s)) return;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    slot.group = std::clamp(group, 0, kSoundGroups - 1);
    slot.decoder->SetGainB(GroupVolume(slot.group) / 255.0);
}
int TSound::StreamGroup(int s) const {
    return ValidSlot(s) ? slots_[static_cast<size_t>(s)].group : 0;
}
int TSound::StreamAutoGain(int s) const {
    return ValidSlot(s) ? slots_[static_cast<size_t>(s)].autoGain : 0;
}
std::string TSound::StreamName(int s) const {
    return ValidSlot(s) ? slots_[static_cast<size_t>(s)].name : std::string();
}

void TSound::ClearStream(int s) {
    if (!ValidSlot(s)) return;
    StreamSlot& slot = slots_[static_cast<size_t>(s)];
    TOggData& d = *slot.decoder;
    d.Halt();
    d.Clear();
    CutStream(s);
    d.SetVolume(0, 1.0);
    for (int b = 0; b < kEqualiserBands; ++b) d.SetBand(b, 0, 1.0);
    d.SetAutoGain(0);
    d.SetGainB(GroupVolume(0) / 255.0);
    TOggData* keep = slot.decoder.release();
    slot = StreamSlot{};
    slot.decoder.reset(keep);
}

void TSound::SwapStreams(int a, int b) {
    if (!ValidSlot(a) || !ValidSlot(b) || a == b) return;
    player_->Swap(a, b);
    std::swap(slots_[static_cast<size_t>(a)], slots_[static_cast<size_t>(b)]);
}

// ---- voices ----

bool TSound::PlayVoice(int slot, const std::string& file, const std::string& actorName, int volume,
                       int seekMs, int skipThreshold, int autoGain) {
    if (!ValidSlot(slot)) return false;
    const int actor = FindVoiceActor(actorName);
    int actorVolume = 255;
    if (actor >= 0) {
        if (SystemData().actorMute[static_cast<size_t>(actor)] == 1) return false;
        actorVolume = std::clamp(SystemData().actorVolume[static_cast<size_t>(actor)], 0, 255);
    }
    if (!LoadStream(slot, file, actor, true, kGroupVoice)) return false;
    SetStreamVolume(slot, actorVolume * std::clamp(volume, 0, 255) / 255, 0);
    if (seekMs > 0) SeekStream(slot, seekMs);
    if (skipThreshold > 0) SkipStreamSilence(slot, skipThreshold);
    SetStreamAutoGain(slot, autoGain);
    PlayStream(slot, false);
    return true;
}

bool TSound::VoicePlaying() const {
    for (const StreamSlot& slot : slots_) {
        if (slot.group == kGroupVoice && slot.decoder->Status() >= 2) return true;
    }
    return false;
}

double TSound::VoiceLevel(int slot) const {
    return StreamLevel(slot, 2);
}

// ---- deferred mode ----

void TSound::Restore() {
    for (int n = 0; n < kStaticChannels; ++n) {
        StaticChannel& c = channels_[static_cast<size_t>(n)];
        const auto wanted = c.deferred;
        const int volume = c.volume;
        if (wanted.name.empty()) continue;
        if (!LoadSound(n, wanted.name, wanted.tag, true, wanted.group)) continue;
        c.volume = volume;
        if (wanted.state == 1) StopSound(n);
        if (wanted.state >= 2) {
            c.started = false;
            Play(n, wanted.state == 3);
        }
    }
    for (int s = 0; s < kStreamSlots; ++s) {
        StreamSlot& slot = slots_[static_cast<size_t>(s)];
        const auto wanted = slot.deferred;
        if (wanted.name.empty()) continue;
        if (!LoadStream(s, wanted.name, wanted.tag, false, wanted.group)) continue;
        if (wanted.state == 1) StopStream(s);
        if (wanted.state >= 2) PlayStream(s, wanted.state == 3);
        SetStreamVolume(s, wanted.volume, 0);
        SetStreamAutoGain(s, wanted.autoGain);
    }
}

// ---- the game state stream ----

void TSound::SaveState(TMemoryStream& stream) {
    TFieldSync writer = TFieldSync::Writer(stream);
    for (int n = 0; n < kStaticChannels; ++n) {
        StaticChannel& c = channels_[static_cast<size_t>(n)];
        StaticRecord r;
        // A sound made in memory (an animation's) cannot be loaded back by name: its record stays
        // empty. The sound itself plays on.
        if (!c.generated) {
            r.name = c.name;
            r.volume = c.volume;
            r.status = static_cast<uint8_t>(SoundStatus(n));
            r.group = c.group;
            r.tag = c.tag;
            r.stored = c.stored;
        }
        r.Sync(writer);
    }
    for (int s = 0; s < kStreamSlots; ++s) {
        StreamSlot& slot = slots_[static_cast<size_t>(s)];
        const TOggData& d = *slot.decoder;
        StreamRecord r;
        r.name = slot.name;
        r.volume = static_cast<int32_t>(std::lround(d.TargetVolume() * 255));
        r.fadeMs = slot.fadeMs;
        r.skipThreshold = slot.skipThreshold;
        r.startMs = slot.startMs;
        r.status = static_cast<uint8_t>(d.Status());
        for (int b = 0; b < kEqualiserBands; ++b) {
            r.bands[static_cast<size_t>(b)] = static_cast<float>(d.BandGain(b));
        }
        r.group = slot.group;
        r.tag = slot.tag;
        r.autoGain = slot.autoGain;
        r.position = static_cast<float>(StreamPlayPosition(s));
        r.Sync(writer);
    }
}

void TSound::LoadState(TMemoryStream& stream) {
    // Read everything first: a short or damaged stream changes nothing.
    const size_t start = stream.Position();
    std::vector<StaticRecord> statics(kStaticChannels);
    std::vector<StreamRecord> streams(kStreamSlots);
    try {
        TFieldSync reader = TFieldSync::Reader(stream);
        for (StaticRecord& r : statics) r.Sync(reader);
        for (StreamRecord& r : streams) r.Sync(reader);
    } catch (const EError&) {
        stream.Seek(start);
        throw;
    }
    ClearAll();
    for (int n = 0; n < kStaticChannels; ++n) {
        const StaticRecord& r = statics[static_cast<size_t>(n)];
        if (r.generated) continue;  // made in memory: nothing to load back
        StaticChannel& c = channels_[static_cast<size_t>(n)];
        const int group = std::clamp(r.group, 0, kSoundGroups - 1);
        if (!r.name.empty()) LoadSound(n, r.name, r.tag, true, group);
        c.volume = std::clamp(r.volume, 0, 255);
        c.stored = r.stored;
        if (r.status == 2 && c.length > kRestoreOnceMinBytes) Play(n, false);
        if (r.status == 3) Play(n, true);
    }
    for (int s = 0; s < kStreamSlots; ++s) {
        const StreamRecord& r = streams[static_cast<size_t>(s)];
        const int volume = std::clamp(r.volume, 0, 255);
        const int autoGain = std::clamp(r.autoGain, 0, 255);
        SetStreamVolume(s, volume, 0);
        SetStreamAutoGain(s, autoGain);
        if (r.status == 0) continue;
        const int group = std::clamp(r.group, 0, kSoundGroups - 1);
        if (!LoadStream(s, r.name, r.tag, true, group)) continue;
        const float position = std::max(Finite(r.position, 0), 0.0f);
        SeekStream(s, static_cast<int>(std::lround(std::min(position, 1e6f) * 1000)));
        SetStreamVolume(s, 0, 0);
        SetStreamVolume(s, volume, kRestoreFadeMs);
        SetStreamAutoGain(s, autoGain);
        for (int b = 0; b < kEqualiserBands; ++b) {
            const float gain =
                std::clamp(Finite(r.bands[static_cast<size_t>(b)], 1.0f), 0.0f, 16.0f);
            slots_[static_cast<size_t>(s)].decoder->SetBand(b, 0, gain);
        }
        if (r.status == 2 || r.status == 3) PlayStream(s, r.status == 3);
    }
}

}  // namespace suzuri
