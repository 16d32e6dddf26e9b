// The audio outputs: the headless one pulled on the virtual clock (with its WAV capture), and
// SDL's on the disk and dummy drivers, which need no sound card.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "ScopedEnv.h"
#include "TestUtil.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/sdl/SdlAudio.h"

namespace suzuri {
namespace {

// A render function writing a known ramp: frame k of the stream gets left k+1, right −(k+1)
// (wrapping inside 1…30 000), so any lost, repeated or shifted frame shows.
struct Ramp {
    // Frame k's left sample is k mod 30000 plus 1, so it runs from 1 to 30000 and is never zero; k
    // = 29999 gives 30000 and k = 30000 gives 1 again. The right sample is its negation, which
    // also fits in int16_t.
    int16_t Left(uint64_t k) const { return static_cast<int16_t>(k % 30000 + 1); }
    int16_t Right(uint64_t k) const { return static_cast<int16_t>(-Left(k)); }
    // Fills `frames` interleaved stereo frames, left at 2i and right at 2i+1. It carries `next`
    // across calls, so consecutive calls continue one ramp. It also counts calls and keeps the
    // largest request seen. The counters are atomic because SDL calls this from its own audio
    // thread while the test reads them.
    void operator()(int16_t* samples, int frames) {
        ++calls;
        if (frames > largest) largest = frames;
        for (int i = 0; i < frames; ++i, ++next) {
            samples[2 * i] = Left(next);
            samples[2 * i + 1] = Right(next);
        }
    }
    std::atomic<uint64_t> next{0};
    std::atomic<int> calls{0};
    std::atomic<int> largest{0};
};

// Frames come from the whole time since Open at 44 100 per second, rounded down. So 10 ms gives
// 441, even though the first millisecond alone gave 44 and the next nine alone would give 396.
// Across the wrap, 0xFFFFFFF0 to 0x10 is 32 ms, giving 1411. A clock before the opening renders
// nothing, and repeating a time adds nothing.
TEST(HeadlessAudio, PumpRendersExactlyTheFramesUpToTheClock) {
    struct Case {
        const char* name;
        uint32_t openMs;
        std::vector<std::pair<uint32_t, uint64_t>> pumps;  // clock, frames rendered in all
    } cases[] = {
        {"whole and broken milliseconds",
         1000,
         {{1000, 0}, {1001, 44}, {1010, 441}, {1011, 485}, {2000, 44100}, {2001, 44144}}},
        {"the counter wraps", 0xFFFFFFF0u, {{0xFFFFFFFFu, 661}, {0x10u, 1411}}},
        {"a clock that goes back renders nothing", 500, {{400, 0}, {500, 0}, {600, 4410}}},
        {"one long step is rendered in pieces", 0, {{250, 11025}, {250, 11025}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock(c.openMs);
        HeadlessAudio audio(clock, false);
        Ramp ramp;
        std::string error;
        // std::ref hands over the test's own Ramp, so its counters show what the output rendered;
        // Ramp holds atomics and cannot be copied.
        ASSERT_TRUE(audio.Open(std::ref(ramp), error));
        for (const auto& [now, frames] : c.pumps) {
            audio.Pump(now);
            EXPECT_EQ(ramp.next.load(), frames) << "at " << now;
            EXPECT_EQ(audio.FramesRendered(), frames);
        }
        // The single 250 ms step of 11 025 frames must have been asked for in pieces no larger
        // than kPieceFrames.
        EXPECT_LE(ramp.largest.load(), HeadlessAudio::kPieceFrames);
    }
}

TEST(HeadlessAudio, PumpsNothingWhenClosedAndRestartsTheTimelineOnOpen) {
    VirtualClock clock(100);
    HeadlessAudio audio(clock, true);
    Ramp ramp;
    audio.Pump(200);  // not open yet
    EXPECT_EQ(ramp.calls.load(), 0);
    std::string error;
    ASSERT_TRUE(audio.Open(std::ref(ramp), error));
    clock.Sleep(10);
    // 10 ms at 44.1 frames per millisecond is 441 frames.
    audio.Pump(clock.Milliseconds());
    EXPECT_EQ(ramp.next.load(), 441u);
    audio.Close();
    EXPECT_FALSE(audio.IsOpen());
    clock.Sleep(1000);
    audio.Pump(clock.Milliseconds());
    EXPECT_EQ(ramp.next.load(), 441u);

    // The new timeline starts at this Open, so 20 ms gives 882 frames, while the same Ramp keeps
    // counting on from 441.
    ASSERT_TRUE(audio.Open(std::ref(ramp), error));
    clock.Sleep(20);
    audio.Pump(clock.Milliseconds());
    EXPECT_EQ(audio.FramesRendered(), 882u);  // counted from the new Open
    // The capture holds both runs back to back.
    ASSERT_EQ(audio.Captured().size(), 2u * (441 + 882));
    // Because the Ramp's counter ran on through both openings, capture frame k is ramp frame k for
    // every k.
    for (uint64_t k = 0; k < 441 + 882; ++k) {
        ASSERT_EQ(audio.Captured()[2 * k], ramp.Left(k)) << k;
        ASSERT_EQ(audio.Captured()[2 * k + 1], ramp.Right(k)) << k;
    }
}

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t first, since a byte of
// 0x80 or more shifted 24 places as int would overflow.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Reads a little-endian 16-bit value; callers cast it to int16_t to get signed samples back.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(HeadlessAudio, CaptureIsWrittenAsAStereoWavFile) {
    test::TempDir dir;
    VirtualClock clock;
    HeadlessAudio audio(clock, true);
    Ramp ramp;
    std::string error;
    ASSERT_TRUE(audio.Open(std::ref(ramp), error));
    audio.Pump(100);  // 4 410 frames
    const std::string path = dir / "out.wav";
    ASSERT_TRUE(audio.WriteCapture(path, error)) << error;

    std::vector<uint8_t> wav = test::ReadFile(path);
    // 4 bytes per frame: two channels of 16 bits.
    const uint32_t dataBytes = 4410 * 4;
    ASSERT_EQ(wav.size(), 44u + dataBytes);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    EXPECT_EQ(Le32(wav, 4), 36u + dataBytes);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);     // fmt chunk size
    EXPECT_EQ(Le16(wav, 20), 1u);      // PCM
    EXPECT_EQ(Le16(wav, 22), 2u);      // channels
    EXPECT_EQ(Le32(wav, 24), 44100u);  // rate
    // Byte rate: 44 100 frames × 4 bytes = 176 400.
    EXPECT_EQ(Le32(wav, 28), 176400u);
    EXPECT_EQ(Le16(wav, 32), 4u);  // block alignment
    EXPECT_EQ(Le16(wav, 34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le32(wav, 40), dataBytes);
    // Samples start at byte 44; frame k's left sample is at 44 + 4k and its right at 46 + 4k.
    for (uint64_t k = 0; k < 4410; ++k) {
        ASSERT_EQ(static_cast<int16_t>(Le16(wav, 44 + 4 * k)), ramp.Left(k)) << k;
        ASSERT_EQ(static_cast<int16_t>(Le16(wav, 46 + 4 * k)), ramp.Right(k)) << k;
    }
}

TEST(HeadlessAudio, CaptureFailuresAreReportedAndLeaveTheOldFile) {
    test::TempDir dir;
    VirtualClock clock;
    std::string error;

    // An output built without capture has nothing to write, so the call fails with a reason and
    // creates no file.
    HeadlessAudio silent(clock, false);  // capture off
    EXPECT_FALSE(silent.WriteCapture(dir / "a.wav", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));

    HeadlessAudio audio(clock, true);
    ASSERT_TRUE(audio.Open([](int16_t*, int) {}, error));
    audio.Pump(10);
    error.clear();
    // error was cleared first, so the text checked here comes from this call, and it must name the
    // missing folder.
    EXPECT_FALSE(audio.WriteCapture(dir / "no/such/folder/a.wav", error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;

    // A folder in the way: the folder stays as it was.
    std::filesystem::create_directory(dir / "taken.wav");
    EXPECT_FALSE(audio.WriteCapture(dir / "taken.wav", error));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.wav"));
}

// The headless platform's audio output runs on the platform's own clock. PeriodFrames is 0 there,
// and 40 ms of sleeping gives 40 × 44.1 = 1764 frames. The capture file is then 44 + 1764 × 4
// bytes.
TEST(HeadlessAudio, ThePlatformGivesItsAudioOutputOnTheVirtualClock) {
    test::TempDir dir;
    PlatformOptions options;
    options.headless = true;
    options.audioCapture = true;
    auto platform = CreatePlatform(options);
    AudioOutput& audio = platform->GetAudioOutput();
    EXPECT_EQ(audio.PeriodFrames(), 0);
    Ramp ramp;
    std::string error;
    ASSERT_TRUE(audio.Open(std::ref(ramp), error));
    platform->GetClock().Sleep(40);
    audio.Pump(platform->GetClock().Milliseconds());
    EXPECT_EQ(ramp.next.load(), 1764u);
    ASSERT_TRUE(audio.WriteCapture(dir / "run.wav", error)) << error;
    EXPECT_EQ(test::ReadFile(dir / "run.wav").size(), 44u + 1764u * 4u);
}

// SDL's audio part, isolated: the driver comes from the environment, read when SDL's audio starts.
class SdlAudioTest : public testing::Test {
  protected:
    // Points SDL at `driver`. The disk driver writes into disk.raw in the test's folder, and a
    // delay of 0 keeps it from pausing between periods. This must run before the output is created
    // and opened.
    void UseDriver(const char* driver) {
        env_.Set("SDL_AUDIODRIVER", driver)
            .Set("SDL_DISKAUDIOFILE", dir_ / "disk.raw")
            .Set("SDL_DISKAUDIODELAY", "0");
    }
    // Waits (bounded) until the render function has been called `calls` times.
    static bool WaitForCalls(const Ramp& ramp, int calls) {
        // At most 2000 waits of 5 ms, about 10 seconds, before giving up.
        for (int i = 0; i < 2000 && ramp.calls.load() < calls; ++i) SDL_Delay(5);
        return ramp.calls.load() >= calls;
    }
    test::TempDir dir_;
    test::ScopedEnv env_;
};

TEST_F(SdlAudioTest, DiskDriverPullsTheRenderFunctionAndWritesItsFrames) {
    UseDriver("disk");
    auto audio = CreateSdlAudioOutput();
    Ramp ramp;
    std::string error;
    ASSERT_TRUE(audio->Open(std::ref(ramp), error)) << error;
    EXPECT_TRUE(audio->IsOpen());
    EXPECT_GT(audio->PeriodFrames(), 0);
    EXPECT_FALSE(audio->DeviceName().empty());
    ASSERT_TRUE(WaitForCalls(ramp, 3));
    audio->Close();
    EXPECT_FALSE(audio->IsOpen());
    // Frames rendered at Close; 20 ms later the count must be unchanged, showing the callback
    // stopped.
    const uint64_t rendered = ramp.next.load();
    SDL_Delay(20);
    EXPECT_EQ(ramp.next.load(), rendered) << "rendered after Close";

    // The file holds the device's periods: silence while paused, then the ramp unchanged.
    std::vector<uint8_t> raw = test::ReadFile(dir_ / "disk.raw");
    ASSERT_EQ(raw.size() % 4, 0u);
    size_t first = 0;
    while (first + 4 <= raw.size() && Le32(raw, first) == 0) first += 4;
    const size_t frames = (raw.size() - first) / 4;
    ASSERT_GE(frames, static_cast<size_t>(audio->PeriodFrames()));
    // The file holds at least one period and never more frames than were rendered, since rendered
    // frames need not all have reached the file.
    ASSERT_LE(frames, rendered);
    for (size_t k = 0; k < frames; ++k) {
        ASSERT_EQ(static_cast<int16_t>(Le16(raw, first + 4 * k)), ramp.Left(k)) << k;
        ASSERT_EQ(static_cast<int16_t>(Le16(raw, first + 4 * k + 2)), ramp.Right(k)) << k;
    }
}

// Disk and dummy must open, call back and accept a second Open. An unknown driver must fail, be
// named in the error and never call back. In every case, destroying the output must leave SDL's
// audio subsystem uninitialised.
TEST_F(SdlAudioTest, OpensOnWorkingDriversAndFailsWithAReasonOtherwise) {
    struct Case {
        const char* driver;
        bool opens;
    } cases[] = {{"disk", true}, {"dummy", true}, {"no-such-driver", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        UseDriver(c.driver);
        auto audio = CreateSdlAudioOutput();
        Ramp ramp;
        std::string error;
        EXPECT_EQ(audio->Open(std::ref(ramp), error), c.opens);
        EXPECT_EQ(audio->IsOpen(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(WaitForCalls(ramp, 1));
            // Opening again replaces the first opening.
            EXPECT_TRUE(audio->Open(std::ref(ramp), error));
        } else {
            EXPECT_NE(error.find("no-such-driver"), std::string::npos) << error;
            EXPECT_EQ(ramp.calls.load(), 0);
            audio->Close();  // harmless
        }
        audio.reset();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "SDL's audio part left running";
    }
}

// A windowed platform on dummy drivers is asked for the first sound device's name. The answer must
// match the open output's name, and the query must neither close the output nor stop its
// callbacks.
TEST_F(SdlAudioTest, ThePlatformsOutputKeepsPlayingWhileTheSoundDeviceNameIsAsked) {
    UseDriver("dummy");
    env_.Set("SDL_VIDEODRIVER", "dummy");
    PlatformOptions options;
    auto platform = CreatePlatform(options);
    ASSERT_FALSE(platform->Headless());
    AudioOutput& audio = platform->GetAudioOutput();
    Ramp ramp;
    std::string error;
    ASSERT_TRUE(audio.Open(std::ref(ramp), error)) << error;
    // The system information probe starts and stops SDL's audio part on its own.
    EXPECT_EQ(platform->GetSystemInfo().Get("sound,name,0").value_or("N/A"), audio.DeviceName());
    EXPECT_TRUE(audio.IsOpen());
    const int calls = ramp.calls.load();
    // Two more callbacks after the query show the device still running.
    EXPECT_TRUE(WaitForCalls(ramp, calls + 2));
    audio.Close();
}

}  // namespace
}  // namespace suzuri
