// What a game plays, heard through the headless runner's --audio-out capture: sounds start at the
// sample of the frame that started them, loops jump at the exact sample, fades and volume groups
// end at the stated levels, and a voice replaced by another stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "app/StartupGame.h"
#include "base/Stream.h"
#include "sound/TestWaves.h"

namespace suzuri {
namespace {

using test::RunCommand;
using test::RunResult;
using test::StartupGame;
using test::TempDir;

namespace fs = std::filesystem;

const std::string kEngine = SUZURI_ENGINE;
constexpr int kRate = 44100;

std::vector<uint8_t> Fixture(const char* name) {
    return test::DataFile(std::string("sound/") + name);
}

// The left channel of a captured WAV file (44 100 Hz 16-bit stereo, data after a 44-byte header).
std::vector<int> LeftChannel(const std::string& path) {
    const std::vector<uint8_t> bytes = test::ReadFile(path);
    std::vector<int> left;
    if (bytes.size() < 44) return left;
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LoadLE32(&bytes[24]), uint32_t{kRate});
    for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
        left.push_back(static_cast<int16_t>(LoadLE16(&bytes[i])));
    }
    return left;
}

int Peak(const std::vector<int>& s, size_t from, size_t count) {
    int peak = 0;
    for (size_t i = from; i < from + count && i < s.size(); ++i)
        peak = std::max(peak, std::abs(s[i]));
    return peak;
}

std::optional<size_t> FirstSound(const std::vector<int>& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] != 0) return i;
    }
    return std::nullopt;
}

class AudioCaptureTest : public ::testing::Test {
  protected:
    // Runs the game headless for `frames` frames with the capture and the frame log on.
    void Run(const std::string& startUp, int frames) {
        game_.SetText("StartUp.s", startUp);
        game_.Build();
        if (!userConfig_.empty()) {
            fs::create_directories(fs::path(game_.Path()) / "GameData/System");
            test::WriteFile(game_.Path() + "/GameData/System/config.txt", userConfig_);
        }
        test::WriteFile(answers_, "exit\n");
        RunResult r = RunCommand("(XDG_RUNTIME_DIR=" + locks_.Path() + " " + kEngine +
                                 " --headless " + game_.Path() + " --answers " + answers_ +
                                 " --frames " + std::to_string(frames) + " --audio-out " + wav_ +
                                 " --frame-log " + frameLog_ + ") 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        samples_ = LeftChannel(wav_);
        ASSERT_FALSE(samples_.empty());
        const std::vector<uint8_t> log = test::ReadFile(frameLog_);
        std::istringstream in(std::string(log.begin(), log.end()));
        for (int64_t t; in >> t;) frameTimes_.push_back(t);
    }

    TempDir locks_;
    TempDir out_;
    StartupGame game_;
    std::string userConfig_;
    const std::string answers_ = out_ / "answers.txt";
    const std::string wav_ = out_ / "out.wav";
    const std::string frameLog_ = out_ / "frames.txt";
    std::vector<int> samples_;
    std::vector<int64_t> frameTimes_;
};

TEST_F(AudioCaptureTest, StaticSoundsBeginAtTheSampleOfTheirFrame) {
    game_.SetBytes("a.wav", test::SquareWave(4410, 8000));
    game_.SetBytes("b.wav", test::SquareWave(4410, 4000));
    Run("@@top\r\n\\wait,200\r\n\\scp,dsnd(0)\r\n\\l,\"a.wav\"\r\n\\p,0\r\n"
        "\\wait,333\r\n\\scp,dsnd(1)\r\n\\l,\"b.wav\"\r\n\\p,0\r\n\\wait,100000\r\n",
        60);
    const std::optional<size_t> a = FirstSound(samples_);
    ASSERT_TRUE(a);
    const std::optional<size_t> b = FirstSound(samples_, *a + 4410);
    ASSERT_TRUE(b);
    EXPECT_EQ(std::abs(samples_[*a]), 8000) << "at full volume the sound is copied as it is";
    EXPECT_EQ(std::abs(samples_[*b]), 4000);
    // Sample 0 is the time the output opened, before the first frame. Some opening time must put
    // both starts exactly on the sample of a frame's time.
    ASSERT_FALSE(frameTimes_.empty());
    auto sampleOf = [](int64_t ms) { return static_cast<size_t>(ms * kRate / 1000); };
    bool found = false;
    for (int64_t open = frameTimes_.front() - 5000; open <= frameTimes_.front() && !found; ++open) {
        bool hitA = false, hitB = false;
        for (int64_t t : frameTimes_) {
            if (t < open) continue;
            hitA = hitA || sampleOf(t - open) == *a;
            hitB = hitB || sampleOf(t - open) == *b;
        }
        found = hitA && hitB;
    }
    EXPECT_TRUE(found) << "starts at samples " << *a << " and " << *b;
}

TEST_F(AudioCaptureTest, StreamsBeginAtTheSampleOfTheirFrame) {
    // A static sound marks a frame's sample; half a second later music starts on a stream slot,
    // with the default stream buffer (halves of 0.37 s). Its first sound must come within the
    // frame that started it, not with the buffer's next half.
    game_.SetBytes("a.wav", test::SquareWave(4410, 8000));
    game_.SetBytes("b.ogg", Fixture("mono44100_05s.ogg"));
    Run("@@top\r\n\\wait,200\r\n\\scp,dsnd(0)\r\n\\l,\"a.wav\"\r\n\\p,0\r\n"
        "\\wait,500\r\n\\scp,snd(0)\r\n\\l,\"b.ogg\"\r\n\\p,0\r\n\\wait,100000\r\n",
        80);
    const std::optional<size_t> a = FirstSound(samples_);
    ASSERT_TRUE(a);
    const std::optional<size_t> b = FirstSound(samples_, *a + 4410);
    ASSERT_TRUE(b);
    ASSERT_FALSE(frameTimes_.empty());
    auto sampleOf = [](int64_t ms) { return static_cast<size_t>(ms * kRate / 1000); };
    const size_t frame = kRate / 40;  // the default 40 frames a second
    // For each opening time that puts the static sound on a frame's sample, the frame that ran
    // the stream's \p is the first or second frame 500 ms after that one.
    bool found = false;
    for (int64_t open = frameTimes_.front() - 5000; open <= frameTimes_.front() && !found; ++open) {
        for (size_t i = 0; i < frameTimes_.size() && !found; ++i) {
            if (frameTimes_[i] < open || sampleOf(frameTimes_[i] - open) != *a) continue;
            int tried = 0;
            for (size_t j = i; j < frameTimes_.size() && tried < 2; ++j) {
                if (frameTimes_[j] < frameTimes_[i] + 500) continue;
                ++tried;
                const size_t start = sampleOf(frameTimes_[j] - open);
                found = found || (*b >= start && *b < start + frame);
            }
        }
    }
    EXPECT_TRUE(found) << "static sound at sample " << *a << ", stream at " << *b;
    EXPECT_LT(*b - *a, size_t{kRate / 2 + 2 * frame});
}

TEST_F(AudioCaptureTest, StreamLoopJumpsAtTheExactSample) {
    // A 1.5 s rising sweep whose comment loops 1.25 s back to 0.25 s: a period of 44 100 samples.
    game_.SetBytes("sweep.ogg", Fixture("sweep_loop.ogg"));
    Run("@@top\r\n\\scp,snd(0)\r\n\\l,\"sweep.ogg\"\r\n\\p,1\r\n\\wait,100000\r\n", 200);
    ASSERT_GT(samples_.size(), size_t{kRate * 4});
    // Well inside the loop: every sample repeats one period later, and only at that period.
    auto worst = [&](size_t period) {
        int diff = 0;
        for (size_t i = 2 * kRate; i < 3 * kRate; ++i) {
            diff = std::max(diff, std::abs(samples_[i] - samples_[i + period]));
        }
        return diff;
    };
    EXPECT_GT(Peak(samples_, 2 * kRate, kRate), 4000);
    EXPECT_LE(worst(kRate), 4);
    EXPECT_GT(worst(kRate - 1), 200);
    EXPECT_GT(worst(kRate + 1), 200);
}

TEST_F(AudioCaptureTest, FadesAndVolumeGroupsEndAtTheirLevels) {
    game_.SetBytes("sweep.ogg", Fixture("sweep_loop.ogg"));
    // Full volume for 2 s, then a fade to 64 over half a second.
    Run("@@top\r\n\\scp,snd(0)\r\n\\l,\"sweep.ogg\"\r\n\\p,1\r\n\\wait,2000\r\n\\v,64,500\r\n"
        "\\wait,100000\r\n",
        200);
    const int before = Peak(samples_, kRate, kRate);  // one whole loop
    const int after = Peak(samples_, size_t{kRate * 7 / 2}, kRate);
    EXPECT_NEAR(double(after) / before, 64.0 / 255, 0.01);

    // The player's music volume at 128 (with the game's multiplier of 256) scales the group.
    userConfig_ = "BGMVolume=128\r\n";
    Run("@@top\r\n\\scp,snd(0)\r\n\\l,\"sweep.ogg\"\r\n\\p,1\r\n\\wait,100000\r\n", 120);
    const int half = Peak(samples_, kRate, kRate);
    EXPECT_NEAR(double(half) / before, 128.0 / 255, 0.01);
}

TEST_F(AudioCaptureTest, AVoiceReplacedByAnotherStops) {
    // 440 Hz for a second, replaced after 400 ms by 550 Hz for half a second. A short stream
    // buffer (halves of 93 ms) lets a be heard before b replaces it.
    userConfig_ = "StreamLength=32768\r\n";
    game_.SetBytes("a.ogg", Fixture("mono22050_1s.ogg"));
    game_.SetBytes("b.ogg", Fixture("mono44100_05s.ogg"));
    Run("@@top\r\n\\scp,snd(1)\r\n\\t,_stVOICE\r\n\\l,\"a.ogg\"\r\n\\p,0\r\n\\wait,400\r\n"
        "\\l,\"b.ogg\"\r\n\\p,0\r\n\\wait,100000\r\n",
        160);
    const std::optional<size_t> start = FirstSound(samples_);
    ASSERT_TRUE(start);
    // Find where b begins: the first stretch whose zero crossings run at 550 Hz.
    auto crossings = [&](size_t from, size_t count) {
        int n = 0;
        for (size_t i = from + 1; i < from + count && i < samples_.size(); ++i) {
            n += (samples_[i - 1] < 0) != (samples_[i] < 0);
        }
        return n;
    };
    const size_t window = kRate / 10;
    EXPECT_NEAR(crossings(*start + 1000, window), 88, 3) << "a at 440 Hz";
    size_t lastSound = 0;
    for (size_t i = 0; i < samples_.size(); ++i) {
        if (samples_[i] != 0) lastSound = i;
    }
    // b ends half a second after it began, and nothing of a comes back after it.
    EXPECT_NEAR(crossings(lastSound - window - 1000, window), 110, 3) << "b at 550 Hz";
    EXPECT_LT(lastSound - *start, size_t{kRate}) << "a did not play to its end";
}

}  // namespace
}  // namespace suzuri
