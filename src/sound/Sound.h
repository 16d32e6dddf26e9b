// The engine's one sound object: the static channels (whole decoded sounds, one device channel
// each) and the stream slots (sixteen Ogg decoders mixed in software into the device's last
// channel), the volume groups, the deferred mode, and the fixed-size state records written into
// the game state stream.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "platform/Clock.h"
#include "sound/OggData.h"
#include "sound/PcmFormat.h"
#include "sound/SoundDevice.h"

namespace suzuri {

inline constexpr int kSoundDeviceChannels = 16;
inline constexpr int kStaticChannels = kSoundDeviceChannels - 1;  // device channels 0…14
// The movie player's sound goes on a device channel after the sound object's.
inline constexpr int kMovieDeviceChannel = kSoundDeviceChannels;
inline constexpr int kDeviceChannelCount = kSoundDeviceChannels + 1;
inline constexpr int kStreamSlots = 16;
inline constexpr int kSoundGroups = 256;
inline constexpr int kGroupBGM = 0;
inline constexpr int kGroupVoice = 1;
inline constexpr int kGroupSE = 2;
inline constexpr int kStaticRecordSize = 274;
inline constexpr int kStreamRecordSize = 1313;
inline constexpr int kMinStreamLength = 16384;
// A StreamLength beyond this (about 24 s of sound per half) is taken as this: each stream slot
// holds buffers of that size, and an absurd setting must not exhaust memory at the next start.
inline constexpr int kMaxStreamLength = 1 << 22;

// The device attenuation of a static channel: v = volume × group volume / 255; v × 12 − 3060
// hundredths of a decibel when v > 0, else −9000.
int StaticChannelAttenuation(int volume, int groupVolume);

// Deferred mode (process-wide): while set, channel operations only record what was asked.
void SetSoundDeferred(bool on);
bool SoundDeferred();

class TOggPlayer;

class TSound {
  public:
    // `streamLength` below 16 384 becomes 16 384 (and is kept to whole frames in each half).
    // The stream wave goes on the device's last channel and starts looping at once.
    TSound(TDDSD7& device, Clock& clock, int streamLength);
    ~TSound();
    TSound(const TSound&) = delete;
    TSound& operator=(const TSound&) = delete;

    // On: stream output enabled. Off: silence from the stream and every static channel stopped.
    void Run(bool on);
    void ClearAll();
    void SaveState(TMemoryStream& stream);
    // Raises EReadError on a truncated stream; what was read before stays.
    void LoadState(TMemoryStream& stream);
    void SetGroupVolume(int group, int value);
    int GroupVolume(int group) const;
    void ApplyGroupVolumes();
    // Leaving deferred mode: replays what was recorded.
    void Restore();

    // ---- static channels 0…14 (other numbers are ignored) ----
    bool LoadSound(int n, const std::string& name, int tag, bool force, int group);
    bool LoadSoundData(int n, std::shared_ptr<const TPcmBlock> pcm, bool force, int group,
                       const std::string& name);
    void Play(int n, bool loop);
    void StopSound(int n);
    void SetSoundVolume(int n, int volume);
    // 0 no sound, 1 stopped, 2 playing, 3 looping.
    int SoundStatus(int n) const;
    int SoundVolume(int n) const;
    int SoundGroup(int n) const;
    // The resolved name of the loaded sound ("" for none).
    std::string SoundName(int n) const;
    // Play cursor in milliseconds.
    int SoundPositionMs(int n) const;
    void Clear(int n);
    void Swap(int a, int b);

    // ---- stream slots 0…15 ----
    bool LoadStream(int s, const std::string& name, int tag, bool force, int group);
    void PlayStream(int s, bool loop);
    void StopStream(int s);
    void HaltStream(int s);
    void SetStreamVolume(int s, int volume, int fadeMs);
    void SeekStream(int s, int ms);
    void SkipStreamSilence(int s, int threshold);
    void SetStreamAutoGain(int s, int value);
    void SetStreamBand(int s, int band, int gain);
    void SetStreamCurve4(int s, int fadeMs, const std::array<int, 4>& gains);
    void SetStreamCurve8(int s, int fadeMs, const std::array<int, 8>& gains);
    int StreamStatus(int s) const;
    int StreamVolume(int s) const;
    double StreamPosition(int s) const;
    double StreamPlayPosition(int s) const;
    double StreamDuration(int s) const;
    double StreamLevel(int s, int which) const;
    void SetStreamGroup(int s, int group);
    int StreamGroup(int s) const;
    int StreamAutoGain(int s) const;
    std::string StreamName(int s) const;
    void ClearStream(int s);
    void SwapStreams(int a, int b);

    // Voice playback for the message layer and the back-log: the actor is found from `actorName`
    // through the voice table; a muted actor plays nothing (false). Volume = actor volume ×
    // `volume` / 255; then the optional seek and silence skip, the gain level, play once.
    bool PlayVoice(int slot, const std::string& file, const std::string& actorName, int volume,
                   int seekMs, int skipThreshold, int autoGain);
    // Whether any stream slot of the voice group is playing.
    bool VoicePlaying() const;
    // The level 0…1 of the voice playing in a slot (animations jump on it).
    double VoiceLevel(int slot) const;

    int StreamLength() const { return streamLength_; }
    TDDSD7& Device() { return device_; }

  private:
    struct StaticChannel;
    struct StreamSlot;
    void FillStream(TDDSDWave& wave, size_t length, size_t offset);
    // Takes what slot `s` mixed ahead of the device out of the stream wave.
    void CutStream(int s);

    TDDSD7& device_;
    Clock& clock_;
    int streamLength_;
    std::unique_ptr<TOggPlayer> player_;
    std::vector<StaticChannel> channels_;
    std::vector<StreamSlot> slots_;
    std::array<std::atomic<int>, kSoundGroups> groups_;
    std::shared_ptr<TDDSDWave> streamWave_;
    std::atomic<bool> streamEnabled_{false};
};

}  // namespace suzuri
