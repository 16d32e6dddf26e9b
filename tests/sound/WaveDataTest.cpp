/*
 * Checks which wave files ReadWaveData accepts, using fixture files and headers built chunk by
 * chunk, each wrapped in a memory stream. The reader must return either exactly the PCM bytes of a
 * 44 100 Hz, 16-bit stereo PCM wave or no block at all. Build turns a WaveSpec into bytes, so each
 * case changes one field from the accepted default.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Stream.h"
#include "sound/WaveData.h"

namespace suzuri {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
    return test::DataFile("sound/" + name);
}

std::optional<TPcmBlock> Read(std::vector<uint8_t> bytes) {
    TMemoryStream stream(std::move(bytes));
    return ReadWaveData(stream);
}

TEST(WaveData, TheFixturesLoadOnlyInTheEngineFormat) {
    auto valid = Fixture("valid.wav");
    auto block = Read(valid);
    ASSERT_TRUE(block);
    // 0.01 s of 44 100 Hz stereo after the 44-byte header.
    EXPECT_EQ(block->size(), 441u * 4);
    EXPECT_TRUE(std::equal(block->begin(), block->end(), valid.begin() + 44));
    EXPECT_FALSE(Read(Fixture("list_chunk.wav")));  // LIST before data
    EXPECT_FALSE(Read(Fixture("rate22050.wav")));
    EXPECT_FALSE(Read(Fixture("truncated.wav")));
}

// A small wave file built chunk by chunk.
struct WaveSpec {
    const char* name;
    uint16_t tag = 1, channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint32_t fmtSize = 16;
    bool withFact = false;
    bool withFmt = true;
    bool lowerCaseIds = false;
    // Setting dataSize above dataBytes declares more data than the file holds.
    uint32_t dataSize = 8;   // as written in the header
    uint32_t dataBytes = 8;  // actually present
    size_t expected = 8;     // bytes of the block; SIZE_MAX for no data
};

std::vector<uint8_t> Build(const WaveSpec& s) {
    std::vector<uint8_t> out;
    // Room up front: GCC 12 at -O3 otherwise warns (wrongly) that the first appends overflow.
    out.reserve(128 + s.dataBytes);
    ByteWriter w(out);
    // Without lowerCaseIds the ids mix cases (RIFF, WAVE, FMT ), and with it all are lower case.
    // Both are accepted, so the reader compares ids without regard to case.
    w.Write(s.lowerCaseIds ? "riff" : "RIFF", 4);
    // The RIFF size is left as 0, and the accepted cases show the reader does not rely on it.
    w.WriteU32(0);
    w.Write(s.lowerCaseIds ? "wave" : "WAVE", 4);
    if (s.withFmt) {
        w.Write(s.lowerCaseIds ? "fmt " : "FMT ", 4);
        w.WriteU32(s.fmtSize);
        std::vector<uint8_t> fmt;
        ByteWriter f(fmt);
        f.WriteU16(s.tag);
        f.WriteU16(s.channels);
        f.WriteU32(s.rate);
        // Byte rate and block align are always written for 4-byte frames, so only tag, channels,
        // rate and bits vary between cases.
        f.WriteU32(s.rate * 4);
        f.WriteU16(4);
        f.WriteU16(s.bits);
        // Above 64 the body keeps its 16 bytes while the header still claims fmtSize, so the chunk
        // runs past the end of the file.
        if (s.fmtSize <= 64) fmt.resize(s.fmtSize);  // cut short or padded with zeros
        w.Write(fmt.data(), fmt.size());
    }
    if (s.withFact) {
        w.Write("fact", 4);
        w.WriteU32(4);
        w.WriteU32(2);
    }
    w.Write("data", 4);
    w.WriteU32(s.dataSize);
    // Data bytes count up from 1, which lets the accepted cases check that the block starts at the
    // first data byte.
    for (uint32_t i = 0; i < s.dataBytes; ++i) w.WriteU8(static_cast<uint8_t>(i + 1));
    return out;
}

TEST(WaveData, HeaderChecks) {
    constexpr size_t kNone = SIZE_MAX;
    // For the odd size, 10 declared bytes hold two 4-byte frames, so 8 are kept. The short case
    // declares 12 with only 8 present and is refused.
    const WaveSpec cases[] = {
        {.name = "plain"},
        {.name = "lower-case ids", .lowerCaseIds = true},
        {.name = "fact skipped", .withFact = true},
        {.name = "longer fmt", .fmtSize = 18},
        {.name = "odd data size keeps whole frames", .dataSize = 10, .dataBytes = 10},
        {.name = "float samples", .tag = 3, .expected = kNone},
        {.name = "mono", .channels = 1, .expected = kNone},
        {.name = "48 kHz", .rate = 48000, .expected = kNone},
        {.name = "8 bits", .bits = 8, .expected = kNone},
        {.name = "short fmt", .fmtSize = 14, .expected = kNone},
        {.name = "fmt past the end", .fmtSize = 0xFFFFFFF0, .expected = kNone},
        {.name = "no fmt", .withFmt = false, .expected = kNone},
        {.name = "data size past the end", .dataSize = 0xFFFFFFFC, .expected = kNone},
        {.name = "data short by a frame", .dataSize = 12, .expected = kNone},
    };
    for (const WaveSpec& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = Read(Build(c));
        if (c.expected == kNone) {
            EXPECT_FALSE(block);
        } else {
            ASSERT_TRUE(block);
            ASSERT_EQ(block->size(), c.expected);
            EXPECT_EQ((*block)[0], 1);
        }
    }
}

TEST(WaveData, EveryTruncationGivesNoData) {
    const auto bytes = Build({.name = "plain"});
    // The plain file is 52 bytes: 12 of RIFF header, 24 of fmt chunk, 8 of data header and 8 of
    // data. Every shorter prefix, even one missing only the last data byte, must give no block.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)));
    }
}

}  // namespace
}  // namespace suzuri
