// The animation sound hook over the game's sound object: an animation's embedded sounds play on a
// static channel, and voice-driven jumps read the level of a stream slot.
#pragma once

#include "anim/AnimationBmp.h"

namespace suzuri {

class TSound;

class TAnimationSoundBridge : public IAnimationSound {
  public:
    explicit TAnimationSoundBridge(TSound* sound) : sound_(sound) {}
    // The stream slot whose voice level Level reports.
    void SetLevelChannel(int slot) { levelChannel_ = slot; }

    // Decodes the embedded ".wav" or ".ogg" file into the static channel (kept while the same
    // sound stays loaded there), sets its volume and plays it. A sound that does not decode is
    // skipped.
    void PlaySound(int channel, const TABMPFile& sound, int volume, bool loop) override;
    void StopSound(int channel) override;
    // The level of the voice in the level channel, whatever channel is asked.
    double Level(int channel) override;

  private:
    TSound* sound_;
    int levelChannel_ = 0;
};

}  // namespace suzuri
