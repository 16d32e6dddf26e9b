/*
 * Checks the Ogg Vorbis decoder against a reference decoding of the same fixture files, made with
 * libvorbisfile directly. DecodePlain yields the raw interleaved samples. EngineFrames turns them
 * into the 44 100 Hz stereo frames at a volume factor that TOggData should produce. Span, Append
 * and FirstDifference build and compare expected runs for the loop tests. Most tests open a
 * fixture into a TOggData, call Play, pull bytes through DecodeChunk or FillNextHalf and compare;
 * others cover loop-comment parsing, the FFT, the equaliser, automatic gain, ring timing and a
 * decoder shared by two threads.
 */
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "sound/Equaliser.h"
#include "sound/OggData.h"

namespace suzuri {
namespace {

std::string FixturePath(const std::string& name) {
    // Fixtures are found relative to this source file's directory, so the tests do not depend on
    // the working directory.
    return (std::filesystem::path(__FILE__).parent_path() / "../data/sound" / name).string();
}

std::unique_ptr<TMemoryStream> FixtureStream(const std::string& name) {
    // The whole fixture is read into memory before the stream is made, so a decoder never touches
    // the file itself.
    return std::make_unique<TMemoryStream>(test::ReadFile(FixturePath(name)));
}

// The file decoded by libvorbisfile alone: interleaved 16-bit samples in its own format.
struct Plain {
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;
};

Plain DecodePlain(const std::string& name) {
    OggVorbis_File vf;
    Plain p;
    // If libvorbisfile cannot open the file, the empty Plain is returned (zero channels, no
    // samples), and EngineFrames then produces no frames.
    if (ov_fopen(FixturePath(name).c_str(), &vf) != 0) return p;
    p.channels = ov_info(&vf, -1)->channels;
    p.rate = static_cast<int>(ov_info(&vf, -1)->rate);
    char buffer[4096];
    int section = 0;
    // ov_read is asked for little-endian (0), 16-bit (2), signed (1) samples. It returns the bytes
    // written, 0 at the end of the stream and a negative value on error; either of the last two
    // ends the loop.
    for (long n; (n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0;) {
        const auto* s = reinterpret_cast<const int16_t*>(buffer);
        // n counts bytes, so n / 2 two-byte samples are appended.
        p.samples.insert(p.samples.end(), s, s + n / 2);
    }
    ov_clear(&vf);
    return p;
}

// What the engine should make of it: 44 100 Hz stereo frames, each sample scaled by k / 256
// (the volume factor over 256).
std::vector<int16_t> EngineFrames(const Plain& p, int k = 254) {
    std::vector<int16_t> out;
    // A 22 050 Hz source is doubled by repeating each frame, so one second of it becomes 44 100
    // engine frames.
    const int repeats = p.rate == 22050 ? 2 : 1;
    for (size_t i = 0; i < p.samples.size(); i += static_cast<size_t>(p.channels)) {
        // Integer division truncates towards zero: with k = 254, a sample of 1000 becomes 254 000
        // / 256 = 992, and −1000 becomes −992.
        const int l = p.samples[i] * k / 256;
        // The right side takes the last channel of the source frame; for mono, channels − 1 is 0,
        // so both sides take the same sample.
        const int r = p.samples[i + static_cast<size_t>(p.channels) - 1] * k / 256;
        for (int n = 0; n < repeats; ++n) {
            out.push_back(static_cast<int16_t>(l));
            out.push_back(static_cast<int16_t>(r));
        }
    }
    return out;
}

std::vector<int16_t> Samples(const uint8_t* bytes, size_t length) {
    // An odd trailing byte is dropped. memcpy is used rather than a cast, so the bytes need not be
    // aligned for int16_t.
    std::vector<int16_t> out(length / 2);
    std::memcpy(out.data(), bytes, out.size() * 2);
    return out;
}

// Decodes `chunks` chunks of `chunk` bytes through DecodeChunk.
std::vector<int16_t> DecodeChunks(TOggData& ogg, size_t chunks, size_t chunk = 65536) {
    std::vector<uint8_t> all(chunks * chunk);
    // The byte count DecodeChunk returns is ignored. The buffer starts zeroed, so anything a chunk
    // leaves unwritten reads as silence.
    for (size_t i = 0; i < chunks; ++i) ogg.DecodeChunk(all.data() + i * chunk, chunk);
    return Samples(all.data(), all.size());
}

// Frames [from, to) of a frame list (seconds at 44 100 Hz).
std::vector<int16_t> Span(const std::vector<int16_t>& frames, double from, double to) {
    // Seconds are rounded to frames and doubled for the two interleaved samples of each frame: 1.5
    // s is 66 150 frames, which is sample index 132 300.
    const auto a = static_cast<size_t>(std::llround(from * kSampleRate)) * 2;
    // The end is cut to the list's size, so a span reaching past the end of the decoded file stops
    // there.
    const auto b = std::min(static_cast<size_t>(std::llround(to * kSampleRate)) * 2, frames.size());
    return std::vector<int16_t>(frames.begin() + static_cast<long>(a),
                                frames.begin() + static_cast<long>(b));
}

void Append(std::vector<int16_t>& to, const std::vector<int16_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The first frame where two sample lists differ, or -1.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<long>(i / 2);
    }
    // When one list is a prefix of the other, the frame where the shorter one ends counts as the
    // difference. Only equal lists give -1.
    return a.size() == b.size() ? -1 : static_cast<long>(n / 2);
}

TEST(OggData, OpenReadsTheStreamInformation) {
    struct Case {
        const char* file;
        int channels, rate;
        int64_t samples;
        size_t pcmLength;
    } cases[] = {
        // A 22 050 Hz sample becomes two engine frames: one second is 176 400 bytes.
        {"mono22050_1s.ogg", 1, 22050, 22050, 176400},
        {"stereo22050_05s.ogg", 2, 22050, 11025, 88200},
        {"mono44100_05s.ogg", 1, 44100, 22050, 88200},
        {"loop_time.ogg", 2, 44100, 88200, 352800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TOggData ogg(65536);
        // Status is 0 with nothing open and 1 once a stream is open; Clear below returns it to 0
        // and empties the comments.
        EXPECT_EQ(ogg.Status(), 0);
        ASSERT_TRUE(ogg.Open(FixtureStream(c.file)));
        EXPECT_EQ(ogg.Status(), 1);
        EXPECT_EQ(ogg.Channels(), c.channels);
        EXPECT_EQ(ogg.Rate(), c.rate);
        EXPECT_EQ(ogg.Samples(), c.samples);
        // For loop_time this is 88 200 / 44 100 = 2.0 s.
        EXPECT_DOUBLE_EQ(ogg.LengthSeconds(), static_cast<double>(c.samples) / c.rate);
        // Each engine frame is 4 bytes: mono44100_05s is 22 050 frames × 4 = 88 200, and loop_time
        // is 88 200 × 4 = 352 800.
        EXPECT_EQ(ogg.PcmLength(), c.pcmLength);
        EXPECT_FALSE(ogg.Vendor().empty());
        ogg.Clear();
        EXPECT_EQ(ogg.Status(), 0);
        EXPECT_TRUE(ogg.Comments().empty());
    }
}

// Every source format becomes the engine's frames exactly, scaled by the volume factor of
// volume 1.0 with both gains full (254 × 256).
TEST(OggData, WholeFileDecodingConvertsEveryFormat) {
    struct Case {
        const char* file;
        size_t pcmLength, blockLength;
    } cases[] = {
        {"mono22050_1s.ogg", 176400, 177152},
        {"stereo22050_05s.ogg", 88200, 88064 + 1024},
        {"mono44100_05s.ogg", 88200, 89088},
        {"stereo44100_01s.ogg", 17640, 32768},  // at least 32 768 bytes, the tail silent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TPcmBlock block = DecodeOggFile(*FixtureStream(c.file));
        // Each expected block length is the PCM length rounded up to a whole multiple of 1024
        // bytes (176 400 → 173 × 1024 = 177 152), except the short file, whose block is 32 768.
        ASSERT_EQ(block.size(), c.blockLength);
        const auto expected = EngineFrames(DecodePlain(c.file));
        // EngineFrames holds 16-bit samples, so twice its size is the byte count the decoder
        // should fill before its silent padding.
        ASSERT_EQ(expected.size() * 2, c.pcmLength);
        EXPECT_EQ(FirstDifference(Samples(block.data(), c.pcmLength), expected), -1);
        // Every byte past the PCM data, up to the block's end, must be zero.
        EXPECT_TRUE(std::all_of(block.begin() + static_cast<long>(c.pcmLength), block.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

// A 22 050 Hz sample makes two frames; chunks of an odd number of frames split such a pair and
// the second frame must start the next chunk.
TEST(OggData, OddChunksOfAHalfRateSoundJoinSeamlessly) {
    for (const char* file : {"mono22050_1s.ogg", "stereo22050_05s.ogg"}) {
        SCOPED_TRACE(file);
        const auto expected = EngineFrames(DecodePlain(file));
        TOggData ogg(65536);
        ogg.Open(FixtureStream(file));
        ogg.Play(false);
        std::vector<uint8_t> all;
        // 1001 frames of 4 bytes is an odd frame count, so every other chunk boundary splits the
        // two frames made from one 22 050 Hz sample.
        std::vector<uint8_t> chunk(1001 * 4);
        // Status 2 is the play-once state. The loop ends when the decoder leaves it at the end of
        // the file.
        while (ogg.Status() == 2) {
            const size_t n = ogg.DecodeChunk(chunk.data(), chunk.size());
            // Only the n bytes DecodeChunk reports are kept, so the final chunk's unused tail is
            // not compared.
            all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        }
        EXPECT_EQ(FirstDifference(Samples(all.data(), all.size()), expected), -1);
    }
}

TEST(OggData, VolumeAndGainsScaleByTheIntegerFactor) {
    struct Case {
        double volume, gainA, gainB;
        int k;  // factor / 256
        bool clamped;
    } cases[] = {
        {1.0, 1.0, 1.0, 254, false},  // 254 × 256
        {0.5, 1.0, 1.0, 127, false},  // floor(0.5 × 256) = 128 → 254 × 128 / 256
        {1.0, 0.5, 1.0, 127, false},  // A = 128: floor(128 × 255 / 256) = 127
        {1.0, 0.0, 1.0, 0, false},
        {2.0, 1.0, 1.0, 508, true},  // factor 130 048 ≥ 65 536: clamped to ±32 766
    };
    const Plain plain = DecodePlain("stereo44100_01s.ogg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        TOggData ogg(65536);
        ogg.Open(FixtureStream("stereo44100_01s.ogg"));
        ogg.SetVolume(0, c.volume);
        ogg.SetGainA(c.gainA);
        ogg.SetGainB(c.gainB);
        ogg.Play(false);
        // 17 640 bytes is the whole 0.1 s stereo file (4410 frames × 4 bytes), so this single
        // chunk must be filled completely.
        std::vector<uint8_t> out(17640);
        ASSERT_EQ(ogg.DecodeChunk(out.data(), out.size()), out.size());
        auto expected = EngineFrames(plain, c.k);
        // For the clamped case each sample is rescaled with k = 508 and clipped to ±32 766,
        // because that scaled value can leave the 16-bit range. The file is stereo at 44 100 Hz,
        // so the indices of plain and expected line up one to one.
        if (c.clamped) {
            for (size_t i = 0; i < plain.samples.size(); ++i) {
                expected[i] =
                    static_cast<int16_t>(std::clamp(c.k * plain.samples[i] / 256, -32766, 32766));
            }
        }
        EXPECT_EQ(FirstDifference(Samples(out.data(), out.size()), expected), -1);
    }
}

TEST(OggData, LoopTimeJumpsAtTheExactByte) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("loop_time.ogg"));
    // Entry 0 holds 0.5 and 1.5 with a count of -1: decoding goes back to 0.5 s each time it
    // reaches 1.5 s, without end.
    EXPECT_EQ(ogg.Loops()[0], (TLoopEntry{0.5f, 1.5f, -1}));
    ogg.Play(false);
    const auto plain = EngineFrames(DecodePlain("loop_time.ogg"));
    // 0 … 1.5 s, then 0.5 … 1.5 s for ever: 1.5 + 3 × 1 s, compared up to 4.46 s.
    std::vector<int16_t> expected = Span(plain, 0, 1.5);
    for (int i = 0; i < 3; ++i) Append(expected, Span(plain, 0.5, 1.5));
    // 12 chunks of 65 536 bytes are 393 216 samples, about 4.46 s. Only the first 383 216 samples
    // are compared, because of the resize below.
    const auto got = DecodeChunks(ogg, 12);
    expected.resize(got.size() - 10000);
    EXPECT_EQ(FirstDifference(std::vector<int16_t>(
                                  got.begin(), got.begin() + static_cast<long>(expected.size())),
                              expected),
              -1);
    EXPECT_EQ(ogg.Status(), 2);  // the loop keeps it playing though the file does not loop
}

TEST(OggData, CountedLoopJumpsTwiceThenPlaysOnAndStartsAgain) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("loop_count2.ogg"));
    // *loopsample,0,22050,66150,2 at 44 100 Hz; the entry numbered 16 is ignored.
    EXPECT_EQ(ogg.Loops()[0], (TLoopEntry{0.5f, 1.5f, 2}));
    for (int i = 1; i < kLoopEntries; ++i) EXPECT_EQ(ogg.Loops()[i], TLoopEntry{});
    // Play(true) gives status 3, the state in which the file itself loops. The second pass of the
    // expected run relies on that.
    ogg.Play(true);
    const auto plain = EngineFrames(DecodePlain("loop_count2.ogg"));
    std::vector<int16_t> expected = Span(plain, 0, 1.5);
    Append(expected, Span(plain, 0.5, 1.5));
    Append(expected, Span(plain, 0.5, 2.0));  // past the trigger to the end: the file loops
    Append(expected, Span(plain, 0, 1.5));    // and the counter has started again
    Append(expected, Span(plain, 0.5, 1.5));
    Append(expected, Span(plain, 0.5, 1.5));
    // The expected runs total 7.5 s, so they cover all 7.06 s decoded before being cut to that
    // length.
    const auto got = DecodeChunks(ogg, 19);  // 7.06 s
    ASSERT_GE(expected.size(), got.size());
    expected.resize(got.size());
    EXPECT_EQ(FirstDifference(got, expected), -1);
    EXPECT_EQ(ogg.Status(), 3);
}

TEST(OggData, PlayingOnceEndsRewoundWithSilenceAfter) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("mono44100_05s.ogg"));
    ogg.Play(false);
    EXPECT_EQ(ogg.Status(), 2);
    std::vector<uint8_t> out(65536);
    size_t total = 0;
    total += ogg.DecodeChunk(out.data(), out.size());
    EXPECT_EQ(ogg.Status(), 2);
    // The 0.5 s file is 88 200 bytes: 65 536 come in the first chunk and the remaining 22 664 in
    // the second, so the rest of that buffer must be zero.
    const size_t last = ogg.DecodeChunk(out.data(), out.size());
    total += last;
    EXPECT_EQ(total, 88200u);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(last), out.end(),
                            [](uint8_t b) { return b == 0; }));
    // After the end, the decoder is back in status 1, rewound, and a further DecodeChunk yields
    // nothing.
    EXPECT_EQ(ogg.Status(), 1);
    EXPECT_DOUBLE_EQ(ogg.Position(), 0);
    EXPECT_EQ(ogg.DecodeChunk(out.data(), out.size()), 0u);
}

TEST(OggData, StatusStopHaltAndSeek) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("loop_time.ogg"));
    ogg.Play(true);
    EXPECT_EQ(ogg.Status(), 3);
    ogg.Seek(0.25);
    EXPECT_DOUBLE_EQ(ogg.Position(), 0.25);
    ogg.Seek(99);  // clamped to the length
    // loop_time is 88 200 samples at 44 100 Hz, so the clamp puts the position at 2.0 s.
    EXPECT_DOUBLE_EQ(ogg.Position(), 2.0);
    ogg.Seek(1.0);
    ogg.Halt();
    EXPECT_EQ(ogg.Status(), 1);
    EXPECT_DOUBLE_EQ(ogg.Position(), 1.0);  // halting keeps the place
    ogg.Play(false);
    EXPECT_EQ(ogg.Status(), 2);
    ogg.Stop();
    EXPECT_EQ(ogg.Status(), 1);
    // Unlike Halt, Stop rewinds to the start.
    EXPECT_DOUBLE_EQ(ogg.Position(), 0);
}

TEST(OggData, AFadeToSilenceHaltsTheSound) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("loop_time.ogg"));
    ogg.Play(true);
    // TargetVolume reports the fade's goal at once, while Volume only moves towards it as bytes
    // are decoded.
    ogg.SetVolume(2.0, 0.0);
    EXPECT_DOUBLE_EQ(ogg.TargetVolume(), 0);
    std::vector<uint8_t> out(65536);
    size_t bytes = 0;
    // The 10-second cap ends the loop if the fade never halts the sound.
    while (ogg.Status() == 3 && bytes < 10 * kBytesPerSecond) {
        bytes += ogg.DecodeChunk(out.data(), out.size());
    }
    EXPECT_EQ(ogg.Status(), 1);
    EXPECT_TRUE(ogg.Opened());
    EXPECT_LT(ogg.Volume(), 0.01);
    // Below 0.01 after 1.98 s; the chunk after that one finds it silent.
    EXPECT_GE(bytes, static_cast<size_t>(1.98 * kBytesPerSecond));
    // The bound allows up to two chunks of decoding past the 1.98 s mark.
    EXPECT_LE(bytes, static_cast<size_t>(1.98 * kBytesPerSecond) + 2 * out.size());
}

TEST(OggData, UnsupportedRateStopsTheSound) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("rate32000.ogg"));
    ogg.Play(true);
    // The buffer is prefilled with 0xAA, so the check below shows that DecodeChunk zeroes it even
    // when it returns 0.
    std::vector<uint8_t> out(4096, 0xAA);
    EXPECT_EQ(ogg.DecodeChunk(out.data(), out.size()), 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(ogg.Status(), 1);
}

TEST(OggData, RefusedStreamsRaiseTheLoadError) {
    const auto good = test::ReadFile(FixturePath("loop_time.ogg"));
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        test::Bytes("OggS but not really an Ogg stream at all"),
        std::vector<uint8_t>(good.begin(), good.begin() + 60),   // inside the first page
        std::vector<uint8_t>(good.begin(), good.begin() + 600),  // inside the headers
        test::RandomBytes(5000, 1),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        TOggData ogg(65536);
        try {
            ogg.Open(std::make_unique<TMemoryStream>(bad[i]));
            // Reached only when Open did not throw.
            ADD_FAILURE() << "opened";
        } catch (const EError& e) {
            EXPECT_EQ(std::string(e.what()), SysText(u8"ファイルの読み込みに失敗"));
        }
        // A failed Open leaves the decoder in status 0.
        EXPECT_EQ(ogg.Status(), 0);
        // The whole-file decoder refuses the same bytes.
        EXPECT_THROW(DecodeOggFile(TMemoryStream(bad[i])), EError);
    }
}

// Damaged audio pages after good headers: whatever opens decodes without a crash and ends.
TEST(OggData, DamagedStreamsDecodeWhatTheyCan) {
    const auto good = test::ReadFile(FixturePath("loop_count2.ogg"));
    std::vector<std::vector<uint8_t>> damaged = {test::ReadFile(FixturePath("truncated.ogg"))};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        auto copy = good;
        // 16 seeded random bytes give 8 pairs, each a position and a mask.
        const auto noise = test::RandomBytes(16, seed);
        for (size_t i = 0; i < noise.size(); i += 2) {
            // Positions fall from byte 4000 to the end of the file. OR-ing 1 into the mask makes
            // it non-zero, so each XOR changes its byte.
            copy[4000 + (noise[i] * 17 + i * 251) % (copy.size() - 4000)] ^= noise[i + 1] | 1;
        }
        damaged.push_back(copy);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        TOggData ogg(65536);
        try {
            ogg.Open(std::make_unique<TMemoryStream>(damaged[i]));
        } catch (const EError&) {
            // Streams that Open refuses are skipped; only the ones it accepts must decode.
            continue;
        }
        ogg.Play(true);
        std::vector<uint8_t> out(65536);
        // The return values are not checked: these calls only have to return, chunk after chunk.
        for (int n = 0; n < 12; ++n) ogg.DecodeChunk(out.data(), out.size());
        EXPECT_NO_THROW(DecodeOggFile(TMemoryStream(damaged[i])));
    }
}

TEST(LoopComments, Parsing) {
    struct Case {
        const char* name;
        std::vector<std::string> comments;
        int entry;
        TLoopEntry expected;
    } cases[] = {
        {"seconds", {"COMMENT=*looptime,0,10.5,60,-1"}, 0, {10.5f, 60, -1}},
        {"count absent", {"COMMENT=*looptime,3,1,2"}, 3, {1, 2, -1}},
        {"samples", {"COMMENT=*loopsample,1,44100,441000"}, 1, {1, 10, -1}},
        {"number absent is entry 0", {"COMMENT=*looptime,,1,2,4"}, 0, {1, 2, 4}},
        {"key and tag in any case, blanks",
         {"comment= *LoopTime , 2 , 1.25 , 3 , 1 "},
         2,
         {1.25f, 3, 1}},
        {"lines at CR LF, later wins",
         {"COMMENT=*looptime,1,1,2\r\n*looptime,1,5,6,2 // the second"},
         1,
         {5, 6, 2}},
        {"first COMMENT line only",
         {"TITLE=x", "COMMENT=*looptime,0,1,2", "COMMENT=*looptime,0,7,8"},
         0,
         {1, 2, -1}},
        {"entry 16 ignored", {"COMMENT=*looptime,16,1,2"}, 15, {}},
        {"negative entry ignored", {"COMMENT=*looptime,-1,1,2"}, 0, {}},
        {"unknown tag", {"COMMENT=*loopstart,0,1,2"}, 0, {}},
        {"not a number", {"COMMENT=*looptime,0,abc,1e400x"}, 0, {0, 0, -1}},
        {"absurd values kept finite",
         {"COMMENT=*looptime,0,-5,99999999999.5,-9"},
         0,
         {-5, 1e9f, -9}},
    };
    // An entry the parser skips keeps the default TLoopEntry{}, which is what the ignored cases
    // check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rate converts loopsample entries to seconds: at 44 100, sample 44 100 is 1 s and
        // sample 441 000 is 10 s.
        const TLoopTable table = ParseLoopComments(c.comments, 44100);
        EXPECT_EQ(table[static_cast<size_t>(c.entry)], c.expected);
    }
    // The sample form and the time form of the same loop must give equal tables.
    EXPECT_EQ(ParseLoopComments({"COMMENT=*loopsample,1,44100,441000"}, 44100),
              ParseLoopComments({"COMMENT=*looptime,1,1,10"}, 44100));
    // With a rate of 0, a loopsample entry leaves the table empty.
    EXPECT_EQ(ParseLoopComments({"COMMENT=*loopsample,1,44100,441000"}, 0), TLoopTable{});
}

// Absurd loop points from real files: before the start, past the end, onto their own trigger, a
// loop of four frames, a negative trigger; and a hundred entries. Decoding from anywhere goes on
// chunk after chunk and never hangs.
TEST(LoopComments, AbsurdLoopsNeitherCrashNorHang) {
    for (const char* file : {"absurd_loops.ogg", "many_loops.ogg"}) {
        // Decoding is started at several places before, inside and past the loop points.
        for (double start : {0.0, 0.6, 1.0, 1.3, 1.9}) {
            SCOPED_TRACE(std::string(file) + " from " + std::to_string(start));
            TOggData ogg(65536);
            ogg.Open(FixtureStream(file));
            ogg.Seek(start);
            ogg.Play(true);
            std::vector<uint8_t> out(65536);
            for (int n = 0; n < 20; ++n) {
                // Every chunk must come back full, with no early end.
                EXPECT_EQ(ogg.DecodeChunk(out.data(), out.size()), out.size());
            }
            EXPECT_EQ(ogg.Status(), 3);
            // The whole-file length is the same for both fixtures: 353 280 bytes, which is 345 ×
            // 1024.
            EXPECT_EQ(DecodeOggFile(*FixtureStream(file)).size(), 353280u);
        }
    }
    TOggData ogg(65536);
    ogg.Open(FixtureStream("absurd_loops.ogg"));
    EXPECT_EQ(ogg.Loops()[0], (TLoopEntry{-3, 0.5f, -1}));
    // A jump before the start plays from the start: 0 … 0.5 s over and over.
    ogg.Play(false);
    const auto plain = EngineFrames(DecodePlain("absurd_loops.ogg"));
    std::vector<int16_t> expected;
    for (int i = 0; i < 4; ++i) Append(expected, Span(plain, 0, 0.5));
    // Two chunks of 176 400 bytes are 2 s of frames, the four 0.5 s passes built above.
    EXPECT_EQ(FirstDifference(DecodeChunks(ogg, 2, 88200 * 2), expected), -1);
}

TEST(Fft, ForwardThenInverseGivesBackTheInput) {
    TFFT fft(256);
    std::vector<float> re(256), im(256);
    const auto noise = test::RandomBytes(512, 5);
    for (size_t i = 0; i < 256; ++i) {
        // Bytes 0…255 map to −12 800 … 12 700, giving a wide spread of values for the round trip.
        re[i] = static_cast<float>(noise[i]) * 100 - 12800;
        im[i] = static_cast<float>(noise[256 + i]) * 100 - 12800;
    }
    auto re0 = re, im0 = im;
    fft.Forward(re.data(), im.data());
    // The round trip comes back within 0.05 of the input, so Inverse includes the 1/256 scaling.
    fft.Inverse(re.data(), im.data());
    for (size_t i = 0; i < 256; ++i) {
        EXPECT_NEAR(re[i], re0[i], 0.05);
        EXPECT_NEAR(im[i], im0[i], 0.05);
    }
    // A complex tone at bin 10 lands on bin 10 alone.
    for (size_t i = 0; i < 256; ++i) {
        re[i] = static_cast<float>(std::cos(2 * std::numbers::pi * 10 * i / 256));
        im[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 10 * i / 256));
    }
    fft.Forward(re.data(), im.data());
    for (size_t k = 0; k < 256; ++k) {
        // A unit-amplitude tone sums to 256 in its bin, so Forward does not scale by 1/N.
        EXPECT_NEAR(std::hypot(re[k], im[k]), k == 10 ? 256 : 0, 0.01) << k;
    }
    EXPECT_FLOAT_EQ(fft.Window(0), 0.5f);
    EXPECT_FLOAT_EQ(fft.Window(128), 1.0f);
    // At bin 64, InverseWindow is the reciprocal of Window.
    EXPECT_FLOAT_EQ(fft.Window(64) * fft.InverseWindow(64), 1.0f);
}

// A stereo tone (left and right the same) as interleaved frames.
std::vector<int16_t> Tone(double hz, size_t frames, double amplitude = 12000) {
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // Both sides get the same rounded sample, so left and right are identical.
        const auto s = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / kSampleRate)));
        out[i * 2] = out[i * 2 + 1] = s;
    }
    return out;
}

double Rms(const std::vector<int16_t>& s, size_t from) {
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
    // The mean is over the samples from index from on, which lets callers skip a start-up stretch.
    return std::sqrt(sum / static_cast<double>(s.size() - from));
}

// Runs the equaliser over a signal in uneven chunks, as the ring halves and loop splits give it.
std::vector<int16_t> Equalise(TEqualiser& eq, std::vector<int16_t> s) {
    const size_t sizes[] = {1000, 50, 192, 191, 300, 1, 4096};
    size_t at = 0;
    // The sizes count frames and cycle until every frame is processed; the last piece is cut to
    // what remains.
    for (size_t i = 0; at < s.size() / 2; ++i) {
        const size_t n = std::min(sizes[i % std::size(sizes)], s.size() / 2 - at);
        // Process takes a frame count, and the pointer is at sample at × 2 for frame at.
        eq.Process(s.data() + at * 2, n);
        at += n;
    }
    return s;
}

TEST(Equaliser, UnitGainsGiveBackTheInput) {
    TEqualiser eq;
    EXPECT_FALSE(eq.Active());
    std::vector<int16_t> in = Tone(440, 8000, 20000);
    const auto noise = test::RandomBytes(in.size(), 9);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(in[i] + noise[i] * 40 - 5120);
    const auto out = Equalise(eq, in);
    // The first 64 frames see the silent history as their past, which a unit gain keeps too.
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1) << i;
}

TEST(Equaliser, ACutBandAttenuatesItsToneAndLeavesOthers) {
    // Bin 10 is 1 722.7 Hz; its bands are 20 (bin 10) and 19 (the mirrored bin 246).
    const double low = 10 * 44100.0 / 256, high = 60 * 44100.0 / 256;
    for (double hz : {low, high}) {
        SCOPED_TRACE(hz);
        TEqualiser eq;
        // Bands 10 to 30 are cut to zero, covering band 20 of the low tone and band 19 of its
        // mirrored bin.
        for (int band = 10; band <= 30; ++band) eq.SetBand(band, 0, 0.0);
        EXPECT_TRUE(eq.Active());
        const auto in = Tone(hz, 20000);
        const auto out = Equalise(eq, in);
        // The RMS is taken from sample 2000 (frame 1000) on, past the equaliser's start-up.
        const double ratio = Rms(out, 2000) / Rms(in, 2000);
        if (hz == low) {
            EXPECT_LT(ratio, 0.1);
        } else {
            EXPECT_GT(ratio, 0.9);
        }
    }
}

TEST(Equaliser, BandsFadeAndCurvesFollowTheControlPoints) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("loop_time.ogg"));
    ogg.Play(true);
    ogg.SetBand(5, 1.0, 0.0);
    // The band gain does not jump to the target; just after SetBand it is still 1.
    EXPECT_FLOAT_EQ(ogg.BandGain(5), 1.0f);
    std::vector<uint8_t> out(88200);  // half a second
    ogg.DecodeChunk(out.data(), out.size());
    // After 0.5 s the gain is near 0.5, within one 128-frame block.
    EXPECT_NEAR(ogg.BandGain(5), 0.5, 128.0 / 44100);  // moved block by block
    ogg.DecodeChunk(out.data(), out.size());
    ogg.DecodeChunk(out.data(), out.size());
    // After 1.5 s of decoding, the gain has reached its target and stays there.
    EXPECT_EQ(ogg.BandGain(5), 0.0);  // stops exactly at the target
    ogg.SetBand(300, 0, 2.0);         // no such band: ignored
    // An unknown band reads as 0.
    EXPECT_EQ(ogg.BandGain(300), 0.0);

    ogg.SetCurve4(0, {0.7, 0.7, 0.7, 0.7});
    for (int b : {0, 100, 255}) EXPECT_NEAR(ogg.BandGain(b), 0.7, 1e-6);
    ogg.SetCurve8(0, {1, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_NEAR(ogg.BandGain(0), 1, 1e-6);
    EXPECT_NEAR(ogg.BandGain(255), 1, 1e-6);
    EXPECT_NEAR(ogg.BandGain(128), 0, 1e-6);
    for (int b = 0; b < kEqualiserBands; ++b) EXPECT_GE(ogg.BandGain(b), 0.0);  // never below 0
    ogg.SetCurve4(0, {0, 1, 2, 3});  // a straight line stays one
    // A line through 0, 1, 2, 3 gives 1 at band 85 and 2 at band 170, a third and two thirds of
    // the way to band 255.
    EXPECT_NEAR(ogg.BandGain(85), 1.0, 1e-6);
    EXPECT_NEAR(ogg.BandGain(170), 2.0, 1e-6);
}

TEST(AutoGain, RaisesQuietSoundLimitsLoudAndRestsInSilence) {
    TAGC agc(1000);
    // A null buffer with zero length must be harmless.
    agc.Process(nullptr, 0);
    std::vector<int16_t> quiet = Tone(440, 20000, 2000);
    std::vector<int16_t> untouched = quiet;
    // No Set has been called yet, so the samples pass through unchanged.
    agc.Process(quiet.data(), quiet.size());  // off: nothing changes
    EXPECT_EQ(quiet, untouched);

    // Set(15000) switches the control on with that target.
    agc.Set(15000);
    agc.Process(quiet.data(), quiet.size());
    EXPECT_GT(agc.Gain(), 2.0f);
    const auto peak = [](const std::vector<int16_t>& s, size_t from) {
        int p = 0;
        for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
        return p;
    };
    // In the second half, after the gain has settled, the peak is more than twice the input's
    // 2000.
    EXPECT_GT(peak(quiet, quiet.size() / 2), 2 * 2000);
    EXPECT_LE(peak(quiet, 0), 32760);

    std::vector<int16_t> loud = Tone(440, 20000, 32000);
    agc.Process(loud.data(), loud.size());
    EXPECT_LT(agc.Gain(), 1.0f);
    EXPECT_LE(peak(loud, 0), 32760);

    std::vector<int16_t> silence(20000 * 2, 0);
    agc.Process(silence.data(), silence.size());
    EXPECT_NEAR(agc.Gain(), 1.0f, 0.05f);

    TOggData ogg(65536);
    ogg.SetAutoGain(0.5);
    // SetAutoGain(0.5) maps to a target of 15 000, and Clear resets it to 0 (off).
    EXPECT_EQ(ogg.AutoGainTarget(), 15000);
    ogg.Clear();
    EXPECT_EQ(ogg.AutoGainTarget(), 0);
}

TEST(OggData, RingHalvesLevelAndPlayPosition) {
    TOggData ogg(131072);
    ogg.Open(FixtureStream("loop_time.ogg"));
    ogg.Play(true);
    EXPECT_EQ(ogg.Level(2, 0), 0.0);  // nothing filled yet
    // Each call fills one 65 536-byte half of the 131 072-byte ring and returns its size.
    EXPECT_EQ(ogg.FillNextHalf(1000), 65536u);
    const uint8_t* second = ogg.CurrentHalf();
    EXPECT_EQ(ogg.FillNextHalf(1300), 65536u);
    const uint8_t* first = ogg.CurrentHalf();
    // Consecutive fills alternate halves; the half reported after the first fill lies one half
    // above the one reported after the second.
    EXPECT_EQ(second - first, 65536);
    // While the first half is being refilled the device plays the second: the level is that of
    // its first 256 frames.
    int64_t left = 0;
    for (int i = 0; i < 256; ++i) {
        int16_t s;
        // Frames are 4 bytes, so the left sample of frame i is at byte i × 4.
        std::memcpy(&s, second + i * 4, 2);
        left += std::abs(s);
    }
    // The channel-0 level is the integer mean of |left| over 256 frames, divided by 32 768.
    EXPECT_DOUBLE_EQ(ogg.Level(0, 1300), static_cast<double>(left / 256) / 32768);
    EXPECT_GT(ogg.Level(2, 1300), 0.0);
    // At 2100 ms, 800 ms have passed since the last fill, more than the ring's 743 ms.
    EXPECT_EQ(ogg.Level(2, 1300 + 800), 0.0);  // later than the ring lasts
    // Decoded 0.743 s; audible about one ring earlier plus the time since the last fill.
    const double ring = 131072.0 / kBytesPerSecond;
    // Asking 100 ms after the fill at 1300 ms adds 0.1 s to the position heard.
    EXPECT_NEAR(ogg.PlayPosition(1400), ogg.Position() - ring + 0.1, 1e-9);
    EXPECT_GE(ogg.PlayPosition(1300), 0.0);
}

TEST(OggData, SkipSilenceStopsShortOfTheSound) {
    TOggData ogg(65536);
    ogg.Open(FixtureStream("late_start.ogg"));  // 1 s of silence, then a tone
    // 100 is the level the search must reach.
    ogg.SkipSilence(100);
    // Steps of 0.2 s find the tone at 1.0 s; it starts 0.2 s before that.
    EXPECT_NEAR(ogg.Position(), 0.8, 1e-6);
    EXPECT_EQ(ogg.Status(), 1);
    ogg.Seek(0);
    // 40 000 is above any 16-bit sample's magnitude, so the search never succeeds.
    ogg.SkipSilence(40000);  // never loud enough: back to the start
    EXPECT_NEAR(ogg.Position(), 0.0, 1e-6);
}

// The script thread changes volume, bands, position and asks for levels while the audio thread
// decodes; run under ThreadSanitizer this shows every shared field is guarded.
TEST(OggData, ScriptAndAudioThreadsShareADecoder) {
    TOggData ogg(32768);
    ogg.Open(FixtureStream("loop_time.ogg"));
    ogg.Play(true);
    std::thread audio([&] {
        // The audio thread fills 60 halves, each at a time 10 ms later than the last.
        for (int i = 0; i < 60; ++i) ogg.FillNextHalf(static_cast<uint32_t>(i * 10));
    });
    for (int i = 0; i < 60; ++i) {
        ogg.SetVolume(0.1, (i % 3) * 0.5);
        ogg.SetBand(i % 256, 0.05, 0.5);
        ogg.SetGainA(0.9);
        // Every tenth step seeks while the audio thread may be mid-fill.
        if (i % 10 == 0) ogg.Seek(0.1 * (i % 7));
        ogg.Level(2, static_cast<uint32_t>(i * 10));
        ogg.PlayPosition(static_cast<uint32_t>(i * 10));
        (void)ogg.Status();
        (void)ogg.Volume();
    }
    audio.join();
    EXPECT_TRUE(ogg.Opened());
}

}  // namespace
}  // namespace suzuri
