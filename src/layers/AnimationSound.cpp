/*
 * Passes an animation's sound requests on to a TSound. PlaySound decodes the embedded sound bytes
 * to PCM, loads them into the requested channel under a built name and plays them; StopSound
 * forwards the stop. Level reports the voice level of the stream slot set through SetLevelChannel.
 * The built name lets a repeated request on the same channel skip decoding.
 */
#include "layers/AnimationSound.h"

#include <memory>
#include <optional>
#include <string>

#include "base/Error.h"
#include "sound/OggData.h"
#include "sound/Sound.h"
#include "sound/WaveData.h"

namespace suzuri {

namespace {

// The channel's name for an embedded sound: distinct from any game file name.
std::string EmbeddedSoundName(const TABMPFile& sound) {
    // The name joins the sound's own name, an extension chosen by format and the byte count, so a
    // 5000-byte wave named "hit" becomes "*anim*hit.wav#5000". Two sounds sharing a name but
    // differing in size are therefore decoded separately.
    std::string name = "*anim*";
    name += sound.name;
    name += sound.format == 1 ? ".ogg" : ".wav";
    name += "#";
    name += std::to_string(sound.bytes.size());
    return name;
}

std::shared_ptr<const TPcmBlock> DecodeEmbedded(const TABMPFile& sound) {
    TMemoryStream stream(sound.bytes);
    try {
        // Format 1 is decoded as Ogg; any other value is read as a wave file.
        if (sound.format == 1) return std::make_shared<const TPcmBlock>(DecodeOggFile(stream));
        std::optional<TPcmBlock> pcm = ReadWaveData(stream);
        if (pcm) return std::make_shared<const TPcmBlock>(std::move(*pcm));
    } catch (const EError&) {
    }
    // A decoding error, or a wave reader that returns nothing, ends here as nullptr.
    return nullptr;
}

}  // namespace

void TAnimationSoundBridge::PlaySound(int channel, const TABMPFile& sound, int volume, bool loop) {
    // Without a sound object every call does nothing.
    if (!sound_) return;
    const std::string name = EmbeddedSoundName(sound);
    // When the channel already holds this name, its loaded data is reused and only the volume and
    // playback are set.
    if (sound_->SoundName(channel) != name) {
        std::shared_ptr<const TPcmBlock> pcm = DecodeEmbedded(sound);
        // A failed decode or load returns before the volume is set or playback starts.
        if (!pcm || !sound_->LoadSoundData(channel, std::move(pcm), false, kGroupSE, name)) return;
    }
    sound_->SetSoundVolume(channel, volume);
    sound_->Play(channel, loop);
}

void TAnimationSoundBridge::StopSound(int channel) {
    if (sound_) sound_->StopSound(channel);
}

double TAnimationSoundBridge::Level(int /*channel*/) {
    return sound_ ? sound_->VoiceLevel(levelChannel_) : 0.0;
}

}  // namespace suzuri
