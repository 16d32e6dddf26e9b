// The software sound device: channels mixing shared static waves and the stream wave, volume and
// pan, one-shots and loops, the stream's half-by-half refill, bad channel numbers, and the
// audio output it runs on.
#include "sound/SoundDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "TestUtil.h"
#include "base/DeviceLog.h"
#include "base/TextConv.h"
#include "platform/Clock.h"
#include "platform/ScopedEnv.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/sdl/SdlAudio.h"

namespace suzuri {
namespace {

// Each frame is written as two little-endian 16-bit values, left then right; for example, −100
// becomes 0x9C, 0xFF.
std::shared_ptr<const TPcmBlock> Pcm(const std::vector<std::pair<int, int>>& frames) {
    auto pcm = std::make_shared<TPcmBlock>();
    for (auto [l, r] : frames) {
        for (int v : {l, r}) {
            pcm->push_back(static_cast<uint8_t>(v & 0xFF));
            pcm->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    }
    return pcm;
}

std::shared_ptr<const TPcmBlock> Constant(int frames, int left, int right) {
    return Pcm(std::vector<std::pair<int, int>>(static_cast<size_t>(frames), {left, right}));
}

// Frames 1…n with left = k × 100, right = −k × 100.
std::shared_ptr<const TPcmBlock> Ramp(int n) {
    std::vector<std::pair<int, int>> frames;
    // Ramp(3) gives lefts 100, 200, 300 and rights −100, −200, −300.
    for (int k = 1; k <= n; ++k) frames.push_back({k * 100, -k * 100});
    return Pcm(frames);
}

class SoundDeviceTest : public testing::Test {
  protected:
    // With dsoExceptOnError a bad call throws EDDSD instead of following the engine's default,
    // which the halt test shows ends the program.
    SoundDeviceTest() { dev_.SetDebugOptions(dsoExceptOnError); }

    // Renders `frames` into a buffer first filled with garbage (Render must write every sample).
    std::vector<int16_t> Render(int frames) {
        // 12345 fills the buffer first, so any sample Render leaves unwritten shows up as a
        // mismatch.
        std::vector<int16_t> out(2 * static_cast<size_t>(frames), 12345);
        dev_.Render(out.data(), frames);
        return out;
    }
    static std::vector<int> Lefts(const std::vector<int16_t>& s) {
        std::vector<int> out;
        for (size_t i = 0; i < s.size(); i += 2) out.push_back(s[i]);
        return out;
    }

    // 16 channels, numbered 0 to 15 in the error messages below.
    TDDSD7 dev_{16};
};

TEST_F(SoundDeviceTest, OneStaticWaveSoundsOnSeveralChannelsEachWithItsOwnCursor) {
    auto wave = dev_.CreateWave(Ramp(6));
    dev_.SetWave(0, wave);
    dev_.SetWave(3, wave);
    dev_.PlayOnce(0);
    // The start position is in bytes, so this channel begins at frame 3 (value 300).
    dev_.PlayOnce(3, 2 * kBytesPerFrame);  // two frames ahead
    auto out = Render(4);
    // Each frame sums both channels: 100 + 300 on the left, and −100 + −300 = −400 on the right of
    // the first frame.
    EXPECT_EQ(Lefts(out), (std::vector<int>{100 + 300, 200 + 400, 300 + 500, 400 + 600}));
    EXPECT_EQ(out[1], -400);
    // Channel 3 has reached the end of its one-shot; channel 0 goes on alone.
    EXPECT_EQ(dev_.Status(3), 0);
    EXPECT_EQ(dev_.Status(0), kDSStatusPlaying);
    // Channel 0 plays its frames 5 and 6 and then falls silent.
    EXPECT_EQ(Lefts(Render(3)), (std::vector<int>{500, 600, 0}));
    // 4 + 3 frames have been rendered in all.
    EXPECT_EQ(dev_.FramesRendered(), 7u);
}

TEST_F(SoundDeviceTest, OneShotEndsAtTheEndOfDataAndALoopWraps) {
    auto wave = dev_.CreateWave(Ramp(5));
    dev_.SetWave(1, wave);
    dev_.PlayOnce(1);
    EXPECT_EQ(dev_.Status(1), kDSStatusPlaying);
    EXPECT_EQ(Lefts(Render(7)), (std::vector<int>{100, 200, 300, 400, 500, 0, 0}));
    EXPECT_EQ(dev_.Status(1), 0);
    // Ending a one-shot resets the cursor to 0.
    EXPECT_EQ(dev_.Position(1), 0u);

    // The loop starts at frame 3, whose value is 400.
    dev_.PlayLoop(1, 3 * kBytesPerFrame);
    EXPECT_EQ(dev_.Status(1), kDSStatusPlaying | kDSStatusLooping);
    // In odd pieces: the loop wraps inside a piece and across pieces alike.
    std::vector<int> lefts;
    for (int n : {1, 4, 6}) {
        auto part = Lefts(Render(n));
        lefts.insert(lefts.end(), part.begin(), part.end());
    }
    EXPECT_EQ(lefts, (std::vector<int>{400, 500, 100, 200, 300, 400, 500, 100, 200, 300, 400}));
    // 11 frames from frame 3: (3 + 11) mod 5 = 4.
    EXPECT_EQ(dev_.Position(1), 4u * kBytesPerFrame);

    dev_.Stop(1);
    EXPECT_EQ(dev_.Status(1), 0);
    EXPECT_EQ(Lefts(Render(2)), (std::vector<int>{0, 0}));
    EXPECT_EQ(dev_.Position(1), 4u * kBytesPerFrame);  // a stop keeps the cursor
    // Restart plays from frame 0 with the looping flag kept, though the stop left the cursor at 4.
    dev_.Restart(1);
    EXPECT_EQ(dev_.Status(1), kDSStatusPlaying | kDSStatusLooping);
    EXPECT_EQ(Lefts(Render(2)), (std::vector<int>{100, 200}));
}

TEST_F(SoundDeviceTest, StartPositionsAreCutToFramesAndKeptInsideTheWave) {
    struct Case {
        size_t position;
        bool loop;
        int status;
        std::vector<int> lefts;
    } cases[] = {
        {6, false, kDSStatusPlaying, {200, 300, 0}},  // inside frame 1
        {12, false, 0, {0, 0, 0}},                    // the end: nothing to play
        {1000, false, 0, {0, 0, 0}},
        {12, true, kDSStatusPlaying | kDSStatusLooping, {100, 200, 300}},
        {1000, true, kDSStatusPlaying | kDSStatusLooping, {100, 200, 300}},
    };
    auto wave = dev_.CreateWave(Ramp(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << (c.loop ? " loop" : " once"));
        // Each case reuses channel 2 and stops it afterwards, so no case inherits the state of the
        // one before.
        dev_.SetWave(2, wave);
        if (c.loop)
            dev_.PlayLoop(2, c.position);
        else
            dev_.PlayOnce(2, c.position);
        EXPECT_EQ(dev_.Status(2), c.status);
        EXPECT_EQ(Lefts(Render(3)), c.lefts);
        dev_.Stop(2);
    }
}

TEST_F(SoundDeviceTest, ChannelsWithoutSoundDoNotPlay) {
    dev_.PlayLoop(4);  // no wave
    EXPECT_EQ(dev_.Status(4), 0);
    dev_.SetWave(4, dev_.CreateWave(nullptr));
    dev_.PlayLoop(4);
    EXPECT_EQ(dev_.Status(4), 0);
    // A block with a broken last frame plays its whole frames only.
    auto pcm = std::make_shared<TPcmBlock>(*Ramp(2));
    pcm->push_back(0x7F);
    auto wave = dev_.CreateWave(pcm);
    // The stray ninth byte is dropped, leaving two 4-byte frames.
    EXPECT_EQ(wave->Size(), 8u);
    dev_.SetWave(4, wave);
    dev_.PlayOnce(4);
    EXPECT_EQ(Lefts(Render(3)), (std::vector<int>{100, 200, 0}));
}

TEST_F(SoundDeviceTest, VolumeIsAnAttenuationInHundredthsOfADecibel) {
    struct Case {
        int volume;
        int stored;
        double gain;
    } cases[] = {
        {0, 0, 1.0},           {-600, -600, 0.50119}, {-2000, -2000, 0.1},   {-100, -100, 0.89125},
        {-6000, -6000, 0.001}, {-10000, -10000, 0.0}, {-20000, -10000, 0.0}, {500, 0, 1.0},
    };
    dev_.SetWave(5, dev_.CreateWave(Constant(4, 20000, -30000)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        dev_.SetVolume(5, c.volume);
        EXPECT_EQ(dev_.Volume(5), c.stored);
        // PlayOnce restarts the one-shot, so each case renders frame 0 again.
        dev_.PlayOnce(5);
        auto out = Render(1);
        EXPECT_NEAR(out[0], 20000 * c.gain, 1.0);
        EXPECT_NEAR(out[1], -30000 * c.gain, 1.0);
    }
}

TEST_F(SoundDeviceTest, PanAttenuatesOneSide) {
    struct Case {
        int volume;
        int pan;
        int storedPan;
        double left;
        double right;
    } cases[] = {
        {0, 0, 0, 1.0, 1.0},
        {0, -600, -600, 1.0, 0.50119},  // towards the left: the right is quieter
        {0, 600, 600, 0.50119, 1.0},    // towards the right
        {0, kDSPanLeft, kDSPanLeft, 1.0, 0.0},
        {0, kDSPanRight, kDSPanRight, 0.0, 1.0},
        {0, 30000, kDSPanRight, 0.0, 1.0},
        {-600, -600, -600, 0.50119, 0.25119},  // volume and pan add up
        {-6000, 6000, 6000, 0.0, 0.001},
    };
    dev_.SetWave(6, dev_.CreateWave(Constant(4, 20000, 20000)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        dev_.SetVolume(6, c.volume);
        dev_.SetPan(6, c.pan);
        // Pan attenuates only the side it points away from. With volume −600 and pan −600 the
        // right gets −1200, 10^(−0.6) = 0.25119. In the last case the left gets −12 000 (about
        // 0.02) and the right −6000 (0.001 × 20 000 = 20).
        EXPECT_EQ(dev_.Pan(6), c.storedPan);
        dev_.PlayOnce(6);
        auto out = Render(1);
        EXPECT_NEAR(out[0], 20000 * c.left, 1.0);
        EXPECT_NEAR(out[1], 20000 * c.right, 1.0);
    }
}

TEST_F(SoundDeviceTest, TheSumIsClampedToSixteenBits) {
    auto loud = dev_.CreateWave(Constant(2, 30000, -30000));
    for (int c : {0, 1, 2}) {
        dev_.SetWave(c, loud);
        dev_.PlayOnce(c);
    }
    auto out = Render(1);
    // 3 × 30 000 = 90 000 is clamped to 32 767, and −90 000 to −32 768.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

TEST_F(SoundDeviceTest, BadChannelNumbersAreReportedWithTheRange) {
    test::TempDir dir;
    // The test works in a temporary directory, where the log file read below is found as
    // ddsd.debug.
    test::ScopedChdir cd(dir.Path());
    RestartDeviceLogs();
    // dsoDebugMessage adds a log line for each report, on top of the exception.
    dev_.SetDebugOptions(dsoExceptOnError | dsoDebugMessage);
    const std::vector<std::function<void(int)>> operations = {
        [&](int n) { dev_.SetWave(n, nullptr); },
        [&](int n) { dev_.PlayOnce(n); },
        [&](int n) { dev_.PlayLoop(n); },
        [&](int n) { dev_.Restart(n); },
        [&](int n) { dev_.Stop(n); },
        [&](int n) { dev_.SetVolume(n, -100); },
        [&](int n) { dev_.SetPan(n, 100); },
        [&](int n) { (void)dev_.Status(n); },
        [&](int n) { (void)dev_.Position(n); },
        [&](int n) { (void)dev_.Volume(n); },
    };
    // 16 is just past the range; −1 and the int extremes cover negative and overflowing numbers.
    for (int n : {16, -1, INT_MIN, INT_MAX}) {
        // The expected text is converted to CP932, the encoding e.what() is compared in.
        const std::string expected = Utf8ToCp932(test::Cat(
            {"チャンネル番号", std::to_string(n), "は無効です、0～15の範囲で指定してください"}));
        for (size_t op = 0; op < operations.size(); ++op) {
            try {
                operations[op](n);
                // Reached only when the operation did not throw.
                ADD_FAILURE() << "no report for channel " << n << " in operation " << op;
            } catch (const EDDSD& e) {
                EXPECT_EQ(e.what(), expected);
            }
        }
    }
    const std::string text =
        Utf8ToCp932("チャンネル番号16は無効です、0～15の範囲で指定してください");
    EXPECT_NE(text.find("\x81\x60"), std::string::npos);  // the wave dash of CP932
    auto log = test::ReadFile(dir / "ddsd.debug");
    // The first report opens the log: the 16-character prefix "debug#00001 ... ", the message,
    // then CR LF.
    EXPECT_EQ(std::string(log.begin(), log.begin() + static_cast<ptrdiff_t>(16 + text.size() + 2)),
              test::Cat({"debug#00001 ... ", text, "\r\n"}));
    RestartDeviceLogs();

    // Without options the call is only ignored; the valid channels are untouched.
    dev_.SetDebugOptions(0);
    dev_.SetWave(0, dev_.CreateWave(Ramp(2)));
    dev_.PlayLoop(0);
    dev_.Stop(16);
    dev_.SetVolume(-1, -10000);
    EXPECT_EQ(dev_.Status(16), 0);
    EXPECT_EQ(dev_.Status(0), kDSStatusPlaying | kDSStatusLooping);
    // SetVolume on channel −1 changed nothing on channel 0.
    EXPECT_EQ(dev_.Volume(0), 0);
}

TEST(SoundDeviceHalt, TheEnginesOptionsEndTheProgramOnABadChannel) {
    TDDSD7 device(16);
    EXPECT_EQ(device.DebugOptions(), kEngineDSOptions);
    // EXPECT_EXIT runs the call in a child process, which must exit with code 1 and write to
    // stderr something matching the pattern "0".
    EXPECT_EXIT(device.PlayOnce(16), testing::ExitedWithCode(1), "0");
}

// ---- the stream wave ----

struct Fill {
    int channel;
    size_t length;
    size_t offset;
    uint64_t frame;   // frames rendered when it came
    size_t position;  // the channel's cursor then
    bool operator==(const Fill&) const = default;
};

// Lets gtest print a Fill when a comparison of fill lists fails.
std::ostream& operator<<(std::ostream& os, const Fill& f) {
    return os << "{ch " << f.channel << ", len " << f.length << ", off " << f.offset << ", frame "
              << f.frame << ", pos " << f.position << "}";
}

class StreamTest : public SoundDeviceTest {
  protected:
    // Every fill writes frames of value 100 × (its number from 1) into the half it is given.
    std::shared_ptr<TDDSDWave> MakeStream(size_t size) {
        return dev_.CreateStreamWave(
            size, [this](TDDSDWave& wave, int channel, size_t length, size_t offset) {
                // A negative channel is recorded with position 0, without calling Position.
                const size_t position = channel >= 0 ? dev_.Position(channel) : 0;
                fills_.push_back({channel, length, offset, dev_.FramesRendered(), position});
                // The n-th fill writes the value 100 × n, so a value heard identifies the fill
                // that wrote it.
                const int value = static_cast<int>(fills_.size()) * 100;
                // The length is in bytes, so it is divided by kBytesPerFrame to get frames.
                auto pcm = Constant(static_cast<int>(length / kBytesPerFrame), value, -value);
                dev_.WriteStream(wave, offset, pcm->data(), pcm->size());
            });
    }
    std::vector<int> RenderPieces(std::initializer_list<int> pieces) {
        std::vector<int> lefts;
        for (int n : pieces) {
            auto part = Lefts(Render(n));
            lefts.insert(lefts.end(), part.begin(), part.end());
        }
        return lefts;
    }
    std::vector<Fill> fills_;
};

TEST_F(StreamTest, HalvesAreFilledOnTheFrameTheCursorPassesThem) {
    auto stream = MakeStream(64);  // 16 frames, halves of 8
    ASSERT_EQ(stream->Size(), 64u);
    ASSERT_EQ(stream->Half(), 32u);
    dev_.SetWave(15, stream);
    dev_.PlayLoop(15);
    // The pieces add up to 40 frames. The fill at frame 24 falls inside the 9-frame piece, so
    // fills come at the exact frame, not at the ends of pieces.
    auto lefts = RenderPieces({3, 5, 7, 1, 9, 2, 13});  // 40 frames
    // The first fill is of the first half, once the cursor has entered the second.
    EXPECT_EQ(fills_, (std::vector<Fill>{{15, 32, 0, 8, 32},
                                         {15, 32, 32, 16, 0},
                                         {15, 32, 0, 24, 32},
                                         {15, 32, 32, 32, 0},
                                         {15, 32, 0, 40, 32}}));
    // What a fill wrote is what plays when the cursor comes round to it.
    std::vector<int> expected(16, 0);
    // Nothing is written before the cursor first reaches each half, so frames 0 to 15 are silent.
    // Each fill is heard 8 frames after it is made.
    for (int v : {100, 200, 300}) expected.insert(expected.end(), 8, v);
    EXPECT_EQ(lefts, expected);
}

TEST_F(StreamTest, AStoppedStreamGetsNoFillsAndARestartResumesThem) {
    auto stream = MakeStream(64);
    dev_.SetWave(15, stream);
    // The rendered-frame count still advances by 4, which puts the fill below at frame 4 + 8 = 12.
    Render(4);
    EXPECT_TRUE(fills_.empty());  // attached but not playing
    dev_.PlayLoop(15);
    Render(10);
    ASSERT_EQ(fills_.size(), 1u);
    dev_.Stop(15);
    Render(100);
    EXPECT_EQ(fills_.size(), 1u);
    // Stop keeps the cursor at 10 frames, 40 bytes.
    EXPECT_EQ(dev_.Position(15), 10u * kBytesPerFrame);

    // From the start again: the cursor is in the first half, whose fill was the last one, so the
    // second half comes next, and the first once the cursor reaches it.
    dev_.Restart(15);
    // Rendering resumes at frame 114 = 4 + 10 + 100. The second half is filled at the end of the
    // first piece (cursor at 4 bytes), and the first half at 114 + 8 = 122.
    RenderPieces({1, 6, 1, 4});
    EXPECT_EQ(fills_,
              (std::vector<Fill>{{15, 32, 0, 12, 32}, {15, 32, 32, 115, 4}, {15, 32, 0, 122, 32}}));
}

TEST_F(StreamTest, SizesAreCutToWholeFramesAndTheHalvesFollow) {
    struct Case {
        size_t size;
        size_t kept;
        size_t half;
    } cases[] = {{64, 64, 32}, {65, 64, 32}, {30, 28, 12}, {6, 8, 4}, {0, 8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fills_.clear();
        auto stream = MakeStream(c.size);
        EXPECT_EQ(stream->Size(), c.kept);
        EXPECT_EQ(stream->Half(), c.half);
        dev_.SetWave(15, stream);
        dev_.PlayLoop(15);
        const uint64_t start = dev_.FramesRendered();
        Render(static_cast<int>(c.kept / kBytesPerFrame));
        const uint64_t half = c.half / kBytesPerFrame;
        const uint64_t end = c.kept / kBytesPerFrame;
        // The first half is filled when the cursor crosses into the second half, and the second
        // half at the wrap back to the start.
        EXPECT_EQ(fills_, (std::vector<Fill>{{15, c.half, 0, start + half, c.half},
                                             {15, c.kept - c.half, c.half, start + end, 0}}));
    }
}

TEST_F(StreamTest, WriteStreamWrapsAndStaysInsideTheWave) {
    // There is no fill callback, so only WriteStream puts data in this wave.
    auto stream = dev_.CreateStreamWave(16, nullptr);  // 4 frames
    dev_.SetWave(15, stream);
    auto data = Pcm({{1, 0}, {2, 0}, {3, 0}});
    // The 12 bytes start at offset 12: frame 3 gets 1, then the write wraps and frames 0 and 1 get
    // 2 and 3.
    dev_.WriteStream(*stream, 12, data->data(), data->size());  // last frame, then the first two
    dev_.PlayOnce(15);
    EXPECT_EQ(Lefts(Render(4)), (std::vector<int>{2, 3, 0, 1}));

    auto tooMuch = Ramp(9);  // more than the wave holds: only its size is written
    // Offset 52 wraps to 4. Only 16 of the 36 bytes are written: frames 1, 2, 3 and 0 get 100,
    // 200, 300 and 400.
    dev_.WriteStream(*stream, 4 + 16 * 3, tooMuch->data(), tooMuch->size());
    dev_.PlayOnce(15);
    EXPECT_EQ(Lefts(Render(4)), (std::vector<int>{400, 100, 200, 300}));

    // A static wave is never written.
    auto pcm = Ramp(2);
    auto wave = dev_.CreateWave(pcm);
    dev_.WriteStream(*wave, 0, data->data(), data->size());
    EXPECT_EQ(*pcm, *Ramp(2));
}

TEST_F(StreamTest, OnlyAWholeHalfWrittenAsSilenceIsPassedOverAndAnyLaterWriteIsHeard) {
    auto stream = dev_.CreateStreamWave(64, nullptr);  // 16 frames, halves of 8
    dev_.SetWave(15, stream);
    auto loud = Constant(16, 500, -500);
    dev_.WriteStream(*stream, 0, loud->data(), loud->size());
    auto zeros = Constant(8, 0, 0);
    // The final true marks the write as silence, and here it covers all of the first half.
    dev_.WriteStream(*stream, 0, zeros->data(), zeros->size(), true);
    dev_.PlayOnce(15);
    std::vector<int> expected(8, 0);
    expected.insert(expected.end(), 8, 500);
    EXPECT_EQ(Lefts(Render(16)), expected);

    // Two frames written into the silent half are heard.
    auto two = Constant(2, 700, -700);
    dev_.WriteStream(*stream, 2 * kBytesPerFrame, two->data(), two->size());
    dev_.PlayOnce(15);
    expected = {0, 0, 700, 700, 0, 0, 0, 0};
    expected.insert(expected.end(), 8, 500);
    EXPECT_EQ(Lefts(Render(16)), expected);

    // Said to be silent but covering only part of a half: that half is mixed as it is.
    auto partial = Constant(4, 300, -300);
    dev_.WriteStream(*stream, 0, partial->data(), partial->size(), true);
    dev_.PlayOnce(15);
    expected = {300, 300, 300, 300, 0, 0, 0, 0};
    expected.insert(expected.end(), 8, 500);
    EXPECT_EQ(Lefts(Render(16)), expected);

    // Silence wrapping past the end: the second half it covers is passed over, the first, which
    // it only touches, is not.
    auto last = Constant(2, 900, -900);
    dev_.WriteStream(*stream, 6 * kBytesPerFrame, last->data(), last->size());
    auto wrapping = Constant(12, 0, 0);
    // The write spans 12 frames from frame 8: all of the second half (8 to 15) and frames 0 to 3
    // of the first.
    dev_.WriteStream(*stream, 8 * kBytesPerFrame, wrapping->data(), wrapping->size(), true);
    dev_.PlayOnce(15);
    expected = {0, 0, 0, 0, 0, 0, 900, 900};
    expected.insert(expected.end(), 8, 0);
    EXPECT_EQ(Lefts(Render(16)), expected);
}

TEST_F(StreamTest, AStreamStaysOnItsChannelWhenDetachedAndMovesWhenAttachedElsewhere) {
    auto stream = MakeStream(64);
    dev_.SetWave(15, stream);
    dev_.PlayLoop(15);
    Render(2);
    dev_.SetWave(15, nullptr);  // only stops it
    EXPECT_EQ(dev_.Status(15), 0);
    dev_.SetWave(15, stream);  // the same wave: nothing happens
    EXPECT_EQ(dev_.Position(15), 2u * kBytesPerFrame);
    dev_.Restart(15);
    // Restart resumes the channel, which still holds the stream.
    EXPECT_EQ(dev_.Status(15), kDSStatusPlaying | kDSStatusLooping);

    // Attached to channel 14, it leaves 15, and its fills name 14.
    dev_.SetWave(14, stream);
    // Attaching the stream to channel 14 stops channel 15, and PlayLoop on 15 then has no wave to
    // play.
    EXPECT_EQ(dev_.Status(15), 0);
    dev_.PlayLoop(15);
    EXPECT_EQ(dev_.Status(15), 0);
    dev_.PlayLoop(14);
    Render(8);
    ASSERT_EQ(fills_.size(), 1u);
    EXPECT_EQ(fills_[0].channel, 14);

    // A static wave in its place detaches it.
    dev_.SetWave(14, dev_.CreateWave(Ramp(2)));
    dev_.PlayLoop(14);
    // After the static wave replaces the stream on channel 14, 40 frames bring no further fills.
    Render(40);
    EXPECT_EQ(fills_.size(), 1u);
}

TEST_F(StreamTest, AFailingFillEndsOnlyThatFill) {
    test::TempDir dir;
    test::ScopedChdir cd(dir.Path());
    RestartDeviceLogs();
    // Only dsoDebugMessage is set, so the failure is logged rather than thrown to the caller.
    dev_.SetDebugOptions(dsoDebugMessage);
    int calls = 0;
    auto stream = dev_.CreateStreamWave(64, [&](TDDSDWave&, int, size_t, size_t) {
        // Only the first fill throws; later ones succeed.
        if (++calls == 1) throw EError("decoder broke");
    });
    dev_.SetWave(15, stream);
    dev_.PlayLoop(15);
    Render(20);
    // The 64-byte stream has halves of 8 frames, so 20 frames cross a half at frames 8 and 16: two
    // calls.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dev_.FramesRendered(), 20u);
    EXPECT_EQ(dev_.Status(15), kDSStatusPlaying | kDSStatusLooping);
    auto log = test::ReadFile(dir / "ddsd.debug");
    // The log line carries the exception's text.
    EXPECT_EQ(std::string(log.begin(), log.end()), "debug#00001 ... decoder broke\r\n");
    RestartDeviceLogs();
}

// ---- on an audio output ----

class FailingOutput : public AudioOutput {
  public:
    bool Open(RenderFn, std::string& error) override {
        error = "no device here";
        return false;
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
    int PeriodFrames() const override { return 0; }
    std::string DeviceName() const override { return ""; }
};

TEST(SoundDeviceOutput, InitializeOpensTheOutputAndTheDestructorClosesIt) {
    // The virtual clock starts at 5000 ms and moves only when Sleep is called.
    VirtualClock clock(5000);
    HeadlessAudio audio(clock, true);
    {
        TDDSD7 device(16);
        EXPECT_FALSE(device.Initialized());
        std::string error;
        ASSERT_TRUE(device.Initialize(audio, error)) << error;
        EXPECT_TRUE(device.Initialized());
        EXPECT_TRUE(audio.IsOpen());
        device.SetWave(0, device.CreateWave(Ramp(3)));
        device.PlayLoop(0);
        clock.Sleep(10);
        audio.Pump(clock.Milliseconds());
        // 10 ms at 44 100 Hz is 441 frames.
        EXPECT_EQ(device.FramesRendered(), 441u);
    }
    // Leaving the block destroyed the device, which closed the output.
    EXPECT_FALSE(audio.IsOpen());
    ASSERT_EQ(audio.Captured().size(), 2u * 441);
    for (size_t k = 0; k < 441; ++k)
        ASSERT_EQ(audio.Captured()[2 * k], static_cast<int>(100 * (k % 3 + 1))) << k;

    FailingOutput none;
    TDDSD7 device(16);
    std::string error;
    EXPECT_FALSE(device.Initialize(none, error));
    // The output's error text is passed back through Initialize.
    EXPECT_EQ(error, "no device here");
    EXPECT_FALSE(device.Initialized());
}

// The script thread works the channels while another thread renders; the stream's fills stay in
// step with the frames rendered.
TEST(SoundDeviceThreads, ChannelOperationsRunWhileAnotherThreadRenders) {
    TDDSD7 device(16);
    device.SetDebugOptions(dsoExceptOnError);
    std::atomic<int> fills{0};
    // 256 bytes are 64 frames, so the halves are 32 frames each.
    auto stream = device.CreateStreamWave(
        256, [&](TDDSDWave& wave, int channel, size_t length, size_t offset) {
            ++fills;
            (void)device.Status(channel);
            // Each fill writes a byte value taken from the fill count at that moment.
            std::vector<uint8_t> bytes(length, static_cast<uint8_t>(fills.load()));
            device.WriteStream(wave, offset, bytes.data(), bytes.size());
        });
    device.SetWave(15, stream);
    device.PlayLoop(15);
    auto wave = device.CreateWave(Ramp(100));

    constexpr int kPieces = 400;
    constexpr int kFrames = 333;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<int16_t> out(2 * kFrames);
        for (int i = 0; i < kPieces; ++i) device.Render(out.data(), kFrames);
        done = true;
    });
    for (int i = 0; !done.load(); ++i) {
        const int ch = i % 4;
        // Every seventh step detaches the channel's wave instead.
        device.SetWave(ch, i % 7 == 0 ? nullptr : wave);
        device.SetVolume(ch, -(i % 3000));
        // Volumes run 0 to −2999 and pans −100 to 99.
        device.SetPan(ch, (i % 200) - 100);
        if (i % 2)
            device.PlayOnce(ch, static_cast<size_t>(i % 400));
        else
            device.PlayLoop(ch);
        (void)device.Status(ch);
        (void)device.Position(ch);
        if (i % 5 == 0) device.Stop(ch);
    }
    audio.join();
    const uint64_t total = uint64_t{kPieces} * kFrames;
    EXPECT_EQ(device.FramesRendered(), total);
    // 400 × 333 = 133 200 frames, and 133 200 / 32 = 4162 fills, with the last 16 frames short of
    // another half.
    EXPECT_EQ(static_cast<uint64_t>(fills.load()), total / 32);  // a fill every 32 frames
}

// The same on SDL's audio thread (disk driver): once the output is closed, every frame the device
// rendered there is accounted for by the stream's fills.
TEST(SoundDeviceThreads, TheDeviceRunsOnSdlsAudioThread) {
    test::TempDir dir;
    test::ScopedEnv env;
    // The disk driver writes the mix to out.raw, with no delay between periods.
    env.Set("SDL_AUDIODRIVER", "disk")
        .Set("SDL_DISKAUDIOFILE", dir / "out.raw")
        .Set("SDL_DISKAUDIODELAY", "0");
    auto output = CreateSdlAudioOutput();
    TDDSD7 device(16);
    device.SetDebugOptions(dsoExceptOnError);
    std::atomic<int> fills{0};
    // 4096 bytes give halves of 2048 bytes, 512 frames each.
    auto stream =
        device.CreateStreamWave(4096, [&](TDDSDWave& wave, int, size_t length, size_t offset) {
            ++fills;
            std::vector<uint8_t> bytes(length, 1);
            device.WriteStream(wave, offset, bytes.data(), bytes.size());
        });
    device.SetWave(15, stream);
    device.PlayLoop(15);
    std::string error;
    ASSERT_TRUE(device.Initialize(*output, error)) << error;
    auto wave = device.CreateWave(Ramp(50));
    // The loop stops after 4 fills, or after 200 000 steps if fills never come.
    for (int i = 0; i < 200000 && fills.load() < 4; ++i) {
        device.SetWave(i % 3, wave);
        device.SetVolume(i % 3, -(i % 1000));
        device.PlayOnce(i % 3, static_cast<size_t>(i % 200));
        (void)device.Status(i % 3);
        if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The output is closed before counting, so the audio thread has stopped rendering.
    output->Close();
    EXPECT_GE(fills.load(), 4);
    // One fill for every 512 frames rendered.
    EXPECT_EQ(static_cast<uint64_t>(fills.load()), device.FramesRendered() / 512);
}

}  // namespace
}  // namespace suzuri
