// The sound object over a device that the test renders itself, on a virtual clock: static
// channels, stream slots, volume groups, voices, deferred mode and the state records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "base/Stream.h"
#include "config/SystemData.h"
#include "platform/Clock.h"
#include "sound/OggData.h"
#include "sound/Sound.h"
#include "sound/SoundDevice.h"
#include "sound/TestWaves.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

std::string FixturePath(const char* name) {
    return (fs::path(__FILE__).parent_path() / "../data/sound" / name).string();
}

// Peak absolute sample of a rendered stretch.
int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSystemData();
        test::WriteFile(dir_ / "se/short.wav", test::SquareWave(44100, 8000));     // 1 s
        test::WriteFile(dir_ / "se/long.wav", test::SquareWave(44100 * 6, 8000));  // 6 s
        fs::copy_file(FixturePath("loop_time.ogg"), dir_ / "bgm.ogg");
        fs::copy_file(FixturePath("mono22050_1s.ogg"), dir_ / "voice.ogg");
        sound_ = std::make_unique<TSound>(device_, clock_, 16384);
    }
    void TearDown() override {
        sound_.reset();
        ResetSystemData();
    }

    // Renders `ms` of output, moving the clock along.
    std::vector<int16_t> Render(int ms) {
        const int frames = ms * 441 / 10;
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        device_.Render(out.data(), frames);
        clock_.Pass(static_cast<uint32_t>(ms));
        return out;
    }

    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    VirtualClock clock_{1000};
    TDDSD7 device_{kSoundDeviceChannels};
    std::unique_ptr<TSound> sound_;
};

TEST(SoundVolume, StaticChannelAttenuation) {
    struct Case {
        int volume, group, expected;
    } cases[] = {
        {255, 255, 0},   {1, 255, -3048}, {128, 255, -1524},
        {0, 255, -9000}, {255, 0, -9000}, {128, 128, 64 * 12 - 3060},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StaticChannelAttenuation(c.volume, c.group), c.expected)
            << c.volume << " in a group at " << c.group;
    }
}

TEST_F(SoundTest, StreamLengthIsKeptWithinItsBounds) {
    // A StreamLength from a hand-edited config.txt or a script's "sb" must not exhaust memory.
    for (auto [asked, kept] : {std::pair{0, kMinStreamLength},
                               {-5, kMinStreamLength},
                               {131072, 131072},
                               {2147483647, kMaxStreamLength}}) {
        sound_.reset();
        sound_ = std::make_unique<TSound>(device_, clock_, asked);
        EXPECT_EQ(sound_->StreamLength(), kept) << asked;
    }
}

TEST_F(SoundTest, StaticChannelPlaysStopsAndIgnoresAQuickRestart) {
    ASSERT_TRUE(sound_->LoadSound(0, "se\\short.wav", 0, false, kGroupSE));
    EXPECT_EQ(sound_->SoundStatus(0), 1);
    EXPECT_EQ(sound_->SoundName(0), "se\\short.wav");
    sound_->Play(0, false);
    EXPECT_EQ(sound_->SoundStatus(0), 2);
    EXPECT_EQ(Peak(Render(100)), 8000);
    // Started again 100 ms later: it restarts from the beginning.
    sound_->Play(0, false);
    EXPECT_EQ(sound_->SoundPositionMs(0), 0);
    Render(10);
    // Within 25 ms of that start another start is ignored: the cursor goes on.
    sound_->Play(0, false);
    EXPECT_GE(sound_->SoundPositionMs(0), 9);
    Render(1000);
    EXPECT_EQ(sound_->SoundStatus(0), 1) << "a one-shot ends by itself";
    sound_->Play(0, true);
    Render(1500);
    EXPECT_EQ(sound_->SoundStatus(0), 3);
    sound_->StopSound(0);
    EXPECT_EQ(Peak(Render(50)), 0);
    EXPECT_FALSE(sound_->LoadSound(1, "se\\missing.wav", 0, false, kGroupSE));
    EXPECT_EQ(sound_->SoundStatus(1), 0);
    // Channel numbers outside 0…14 are ignored.
    EXPECT_FALSE(sound_->LoadSound(15, "se\\short.wav", 0, false, kGroupSE));
    sound_->Play(-1, false);
}

TEST_F(SoundTest, ReloadingTheSameNameKeepsTheSoundUnlessForced) {
    ASSERT_TRUE(sound_->LoadSound(0, "se\\short.wav", 0, false, kGroupSE));
    sound_->Play(0, true);
    Render(100);
    test::WriteFile(dir_ / "se/short.wav", test::SquareWave(44100, 3000));
    // The same name needs no loading: the old sound loops on.
    EXPECT_TRUE(sound_->LoadSound(0, "se\\short.wav", 0, false, kGroupSE));
    EXPECT_EQ(sound_->SoundStatus(0), 3);
    EXPECT_EQ(Peak(Render(50)), 8000);
    // Forced, it is read again (and stopped, as any new sound).
    EXPECT_TRUE(sound_->LoadSound(0, "se\\short.wav", 0, true, kGroupSE));
    EXPECT_EQ(sound_->SoundStatus(0), 1);
    sound_->Play(0, true);
    EXPECT_EQ(Peak(Render(50)), 3000);
}

TEST_F(SoundTest, ForcedSoundModeLoadsNothingAndSucceeds) {
    SystemData().forceDirectSoundMode = 1;
    EXPECT_TRUE(sound_->LoadSound(0, "se\\short.wav", 0, false, kGroupSE));
    EXPECT_EQ(sound_->SoundName(0), "");
    EXPECT_EQ(sound_->SoundStatus(0), 0);
}

TEST_F(SoundTest, GroupVolumeScalesStaticChannels) {
    ASSERT_TRUE(sound_->LoadSound(0, "se\\short.wav", 0, false, kGroupSE));
    sound_->SetGroupVolume(kGroupSE, 128);
    sound_->ApplyGroupVolumes();
    sound_->Play(0, true);
    // v = 128: −15.24 dB, a gain of about 0.173.
    const int peak = Peak(Render(50));
    EXPECT_NEAR(peak, 8000 * std::pow(10.0, -1524 / 2000.0), 40);
    sound_->SetGroupVolume(kGroupSE, 0);
    sound_->ApplyGroupVolumes();
    EXPECT_LE(Peak(Render(50)), 1) << "group volume 0 is −90 dB";
}

TEST_F(SoundTest, StreamSlotLoopsAndFollowsItsGroup) {
    ASSERT_TRUE(sound_->LoadStream(0, "bgm.ogg", 0, false, kGroupBGM));
    EXPECT_EQ(sound_->StreamStatus(0), 1);
    EXPECT_GT(sound_->StreamDuration(0), 1.0);
    sound_->PlayStream(0, true);
    EXPECT_EQ(sound_->StreamStatus(0), 3);
    Render(400);
    const int full = Peak(Render(300));
    EXPECT_GT(full, 1000);
    sound_->SetGroupVolume(kGroupBGM, 64);
    sound_->ApplyGroupVolumes();
    Render(400);
    const int quarter = Peak(Render(300));
    EXPECT_NEAR(quarter, full * 64 / 255, full / 20);
    // Unknown names clear the slot and keep the name as asked.
    EXPECT_FALSE(sound_->LoadStream(1, "nothing.ogg", 0, false, kGroupBGM));
    EXPECT_EQ(sound_->StreamStatus(1), 0);
    EXPECT_EQ(sound_->StreamName(1), "nothing.ogg");
}

// The left channel of a rendered stretch.
std::vector<int> Left(const std::vector<int16_t>& samples) {
    std::vector<int> left;
    for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
    return left;
}

TEST_F(SoundTest, AStreamIsHeardFromTheNextRenderedSampleWhereverTheWaveStands) {
    // The stream wave here is 16 384 bytes: halves of 46 ms. Starts in its first half, in its
    // second half, on the boundary and after whole rounds; the sound must come out sample for
    // sample as the file decodes, from the first sample rendered after the start and across the
    // refills that follow.
    const TPcmBlock whole = DecodeOggFile(TMemoryStream(test::ReadFile("bgm.ogg")));
    std::vector<int> reference;
    for (size_t i = 0; i + 4 <= whole.size(); i += 4) {
        reference.push_back(static_cast<int16_t>(whole[i] | (whole[i + 1] << 8)));
    }
    const size_t heard = 44100 * 29 / 100;
    ASSERT_GT(reference.size(), heard);
    // With another slot heard and stopped first, the wave's halves are mixed from idle slots
    // again before the start, one of which has a record of what it added.
    const struct {
        int before;
        bool otherSlotFirst;
    } cases[] = {{0, false},  {5, false},   {30, false}, {46, false}, {60, false},
                 {93, false}, {250, false}, {60, true},  {250, true}};
    for (const auto& c : cases) {
        const int before = c.before;
        SCOPED_TRACE(testing::Message() << "started after " << before << " ms"
                                        << (c.otherSlotFirst ? ", another slot first" : ""));
        sound_.reset();
        sound_ = std::make_unique<TSound>(device_, clock_, 16384);
        if (c.otherSlotFirst) {
            ASSERT_TRUE(sound_->LoadStream(1, "bgm.ogg", 0, false, kGroupBGM));
            sound_->PlayStream(1, true);
            ASSERT_GT(Peak(Render(100)), 1000);
            sound_->StopStream(1);
        }
        ASSERT_TRUE(sound_->LoadStream(0, "bgm.ogg", 0, false, kGroupBGM));
        for (int ms = 0; ms < before; ms += 5) Render(5);
        sound_->PlayStream(0, true);
        std::vector<int> out;
        for (int ms = 0; ms < 300; ms += 5) {
            const std::vector<int> piece = Left(Render(5));
            out.insert(out.end(), piece.begin(), piece.end());
        }
        ASSERT_GE(out.size(), heard);
        size_t differ = 0;
        for (size_t i = 0; i < heard; ++i) differ += out[i] != reference[i];
        EXPECT_EQ(differ, 0u);
        // The position the scripts see counts from that first sample.
        EXPECT_NEAR(sound_->StreamPlayPosition(0), 0.300, 0.006);
    }
}

TEST_F(SoundTest, AStreamStoppedOrStartedAgainChangesAtTheNextSample) {
    ASSERT_TRUE(sound_->LoadStream(0, "bgm.ogg", 0, false, kGroupBGM));
    sound_->PlayStream(0, true);
    Render(20);
    const std::vector<int16_t> first = Render(40);
    EXPECT_GT(Peak(first), 1000);
    // Started again from the beginning: the sound restarts at once, not over the old one.
    sound_->StopStream(0);
    sound_->PlayStream(0, true);
    Render(20);
    EXPECT_EQ(Render(40), first);
    // Stopped: silent from the next sample.
    sound_->StopStream(0);
    EXPECT_EQ(Peak(Render(200)), 0);
    // A pause goes on where it left off: what was mixed ahead plays out first and nothing is
    // skipped or heard twice.
    sound_->PlayStream(0, true);
    const std::vector<int16_t> head = Render(60);
    sound_->StopStream(0);
    sound_->PlayStream(0, true);
    Render(20);
    sound_->HaltStream(0);
    std::vector<int16_t> resumed = Render(20);
    sound_->PlayStream(0, true);
    const std::vector<int16_t> after = Render(20);
    resumed.insert(resumed.end(), after.begin(), after.end());
    EXPECT_TRUE(std::equal(resumed.begin(), resumed.end(), head.begin() + 20 * 441 / 10 * 2));
}

TEST_F(SoundTest, FadeToSilenceStopsTheStream) {
    ASSERT_TRUE(sound_->LoadStream(0, "bgm.ogg", 0, false, kGroupBGM));
    sound_->PlayStream(0, true);
    sound_->SetStreamVolume(0, 0, 300);
    EXPECT_EQ(sound_->StreamVolume(0), 0);
    Render(1500);
    EXPECT_EQ(sound_->StreamStatus(0), 1) << "opened, no longer playing";
}

TEST_F(SoundTest, VoiceOfAMutedActorIsNotPlayed) {
    SystemData().actorVoiceList[3] = {"hana"};
    SystemData().actorVolume[3] = 128;
    EXPECT_TRUE(sound_->PlayVoice(2, "voice.ogg", "HANA", 255, 0, 0, 0));
    EXPECT_EQ(sound_->StreamStatus(2), 2);
    EXPECT_EQ(sound_->StreamVolume(2), 128);
    EXPECT_EQ(sound_->StreamGroup(2), kGroupVoice);
    EXPECT_TRUE(sound_->VoicePlaying());
    sound_->ClearStream(2);
    SystemData().actorMute[3] = 1;
    EXPECT_FALSE(sound_->PlayVoice(2, "voice.ogg", "hana", 255, 0, 0, 0));
    EXPECT_EQ(sound_->StreamStatus(2), 0);
    EXPECT_FALSE(sound_->VoicePlaying());
}

TEST_F(SoundTest, DeferredModeRecordsAndRestoreReplays) {
    SetSoundDeferred(true);
    EXPECT_TRUE(sound_->LoadSound(0, "se\\short.wav", 0, false, kGroupSE));
    sound_->Play(0, true);
    EXPECT_TRUE(sound_->LoadStream(0, "bgm.ogg", 0, false, kGroupBGM));
    sound_->PlayStream(0, true);
    EXPECT_EQ(sound_->SoundStatus(0), 0) << "nothing touched the device";
    EXPECT_EQ(sound_->StreamStatus(0), 0);
    SetSoundDeferred(false);
    sound_->Restore();
    EXPECT_EQ(sound_->SoundStatus(0), 3);
    EXPECT_EQ(sound_->StreamStatus(0), 3);
}

TEST_F(SoundTest, SavedStateRestoresWhatWasPlaying) {
    ASSERT_TRUE(sound_->LoadSound(0, "se\\short.wav", 7, false, kGroupSE));
    ASSERT_TRUE(sound_->LoadSound(1, "se\\long.wav", 0, false, kGroupSE));
    ASSERT_TRUE(sound_->LoadSound(2, "se\\short.wav", 0, false, kGroupSE));
    sound_->SetSoundVolume(0, 90);
    sound_->Play(0, false);
    sound_->Play(1, false);
    sound_->Play(2, true);
    ASSERT_TRUE(sound_->LoadStream(3, "bgm.ogg", 0, false, kGroupBGM));
    sound_->SetStreamVolume(3, 200, 0);
    sound_->PlayStream(3, true);
    Render(1200);
    const double heard = sound_->StreamPlayPosition(3);
    TMemoryStream saved;
    sound_->SaveState(saved);
    ASSERT_EQ(saved.Size(),
              size_t{kStaticChannels * kStaticRecordSize + kStreamSlots * kStreamRecordSize});

    TDDSD7 device(kSoundDeviceChannels);
    TSound loaded(device, clock_, 16384);
    saved.Seek(0);
    loaded.LoadState(saved);
    EXPECT_EQ(loaded.SoundStatus(0), 1) << "a short one-shot comes back stopped";
    EXPECT_EQ(loaded.SoundVolume(0), 90);
    EXPECT_EQ(loaded.SoundStatus(1), 2) << "a one-shot over five seconds starts again";
    EXPECT_EQ(loaded.SoundPositionMs(1), 0);
    EXPECT_EQ(loaded.SoundStatus(2), 3);
    EXPECT_EQ(loaded.StreamStatus(3), 3);
    EXPECT_EQ(loaded.StreamVolume(3), 200) << "fading in to the saved volume";
    // Heard from where it was heard (the decoder itself has run ahead into the stream wave).
    EXPECT_NEAR(loaded.StreamPlayPosition(3), heard, 0.01);

    // A state stream cut short, or with a name longer than its slot, changes nothing.
    const std::vector<uint8_t>& bytes = saved.Bytes();
    const size_t streams = size_t{kStaticChannels} * kStaticRecordSize;
    const size_t slot3 = streams + 3 * size_t{kStreamRecordSize};
    const test::ByteDamage damages[] = {
        {"static name longer than its slot", 0, 128},
        {"stream name longer than its slot", slot3, 200},
        {"cut in a static name", test::kCutBytes, 50},
        {"cut in a static record's tail", test::kCutBytes, 2 * size_t{kStaticRecordSize} - 1},
        {"cut in a stream's band gains", test::kCutBytes, slot3 + 600},
        {"cut in the last record's tail", test::kCutBytes, bytes.size() - 1},
    };
    for (const test::ByteDamage& d : damages) {
        const std::vector<uint8_t> b = test::Damaged(bytes, d);
        TMemoryStream cut(b);
        EXPECT_THROW(loaded.LoadState(cut), EReadError) << d.what;
        EXPECT_EQ(cut.Position(), 0u) << d.what;
        EXPECT_EQ(loaded.SoundStatus(2), 3) << d.what;
        EXPECT_EQ(loaded.SoundVolume(0), 90) << d.what;
        EXPECT_EQ(loaded.StreamStatus(3), 3) << d.what;
    }
    EXPECT_EQ(loaded.StreamStatus(3), 3);
}

// The audio thread mixes while the script thread loads, plays, seeks, swaps and clears: run under
// ThreadSanitizer (make tsan) this shows the locking between them.
TEST_F(SoundTest, MixesOnAnAudioThreadWhileTheScriptWorks) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> frames{0};
    std::thread audio([&] {
        std::vector<int16_t> out(2 * 1024);
        while (!stop) {
            device_.Render(out.data(), 1024);
            frames += 1024;
        }
    });
    for (int round = 0; round < 20; ++round) {
        const int s = round % 4;
        ASSERT_TRUE(sound_->LoadStream(s, "bgm.ogg", 0, true, kGroupBGM));
        sound_->SetStreamVolume(s, 200, 100);
        sound_->PlayStream(s, true);
        sound_->SeekStream(s, 300);
        sound_->SetStreamCurve4(s, 50, {255, 128, 200, 255});
        ASSERT_TRUE(sound_->LoadSound(s, "se\\short.wav", 0, true, kGroupSE));
        sound_->Play(s, round % 2 == 0);
        sound_->SwapStreams(s, s + 4);
        sound_->Swap(s, s + 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (round % 3 == 0) sound_->ClearStream(s + 4);
        sound_->StopSound(s + 4);
    }
    while (frames < 16384 * 4) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(sound_->StreamStatus(7), 3) << "round 19 left a looping stream in slot 7";
}

}  // namespace
}  // namespace suzuri
