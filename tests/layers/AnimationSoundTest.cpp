// The animation sound bridge: an embedded wave plays on the layer's static channel at the
// animation's volume, a broken one is skipped, and a stop action stops the channel.
#include <gtest/gtest.h>

#include "layers/AnimationSound.h"
#include "platform/Clock.h"
#include "sound/Sound.h"
#include "sound/TestWaves.h"

namespace suzuri {
namespace {

TEST(AnimationSoundTest, EmbeddedSoundsPlayOnTheStaticChannel) {
    VirtualClock clock{1000};
    TDDSD7 device{kSoundDeviceChannels};
    TSound sound{device, clock, 16384};
    TAnimationSoundBridge bridge(&sound);

    const TABMPFile bell{"bell", 0, test::SquareWave(4410, 1000)};
    bridge.PlaySound(4, bell, 90, true);
    EXPECT_EQ(sound.SoundStatus(4), 3);
    EXPECT_EQ(sound.SoundVolume(4), 90);
    EXPECT_EQ(sound.SoundGroup(4), kGroupSE);
    bridge.StopSound(4);
    EXPECT_EQ(sound.SoundStatus(4), 1);

    const TABMPFile broken{"broken", 0, {1, 2, 3}};
    bridge.PlaySound(5, broken, 90, false);
    EXPECT_EQ(sound.SoundStatus(5), 0);
    const TABMPFile brokenOgg{"broken", 1, {1, 2, 3}};
    bridge.PlaySound(5, brokenOgg, 90, false);
    EXPECT_EQ(sound.SoundStatus(5), 0);
    EXPECT_EQ(bridge.Level(0), 0.0);  // nothing on the stream slot

    TAnimationSoundBridge silent(nullptr);
    silent.PlaySound(4, bell, 90, false);
    EXPECT_EQ(silent.Level(0), 0.0);
}

}  // namespace
}  // namespace suzuri
