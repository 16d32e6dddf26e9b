// The field reader/writer: one sync function writes and reads a record, every short or damaged
// input fails with EReadError, and slot texts are cut without splitting a two-byte character.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "base/Sjis.h"

namespace suzuri {
namespace {

constexpr uint32_t kTag = 0x31434552;  // "REC1"

// A record with one field of every kind, at known places.
struct Mixed {
    uint8_t flag = 0;
    uint16_t small = 0;
    int32_t number = 0;
    uint32_t colour = 0;
    float gain = 0;
    double seconds = 0;
    bool on = false;
    std::array<int32_t, 3> point{};
    std::array<uint8_t, 2> masks{};
    std::string name;  // slot of 8: offset 34, length byte + 7 bytes
    std::array<uint8_t, 4> raw{};
    std::string text;  // 16-bit length, after 3 unused bytes

    void Sync(TFieldSync& fs) {
        fs.Tag(kTag, "record: not a mixed record");
        fs.U8(flag);
        fs.U16(small);
        fs.Values(number, colour, gain);
        fs.F64(seconds);
        fs.Byte(on);
        fs.Values(point, masks);
        fs.SlotText(name, 8);
        fs.Bytes(raw.data(), raw.size());
        fs.Pad(3);
        fs.String16(text);
    }
    bool operator==(const Mixed&) const = default;
};

constexpr size_t kNameAt = 4 + 1 + 2 + 12 + 8 + 1 + 12 + 2;
constexpr size_t kPadAt = kNameAt + 8 + 4;
constexpr size_t kTextAt = kPadAt + 3;

Mixed Sample() {
    Mixed m;
    m.flag = 0xA5;
    m.small = 0xBEEF;
    m.number = -123456;
    m.colour = 0x80FF4020u;
    m.gain = 1.5f;
    m.seconds = -0.25;
    m.on = true;
    m.point = {-1, 0, 70000};
    m.masks = {0x0F, 0xF0};
    m.name = "abc";
    m.raw = {1, 2, 3, 4};
    m.text = "\x82\xA0\x82\xA2 text";  // two two-byte characters, then ASCII
    return m;
}

std::vector<uint8_t> Written(Mixed m) {
    TMemoryStream s;
    TFieldSync writer = TFieldSync::Writer(s);
    m.Sync(writer);
    return s.Bytes();
}

TEST(FieldSyncTest, OneSyncFunctionWritesAndReadsTheSameRecord) {
    const std::vector<uint8_t> bytes = Written(Sample());
    ASSERT_EQ(bytes.size(), kTextAt + 2 + Sample().text.size());
    EXPECT_EQ(bytes[0], 0x52);  // the tag, little-endian
    EXPECT_EQ(bytes[4], 0xA5);
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 0xBEEF);
    EXPECT_EQ(bytes[kNameAt], 3);
    EXPECT_EQ(std::string(bytes.begin() + kNameAt + 1, bytes.begin() + kNameAt + 4), "abc");
    for (size_t i = kNameAt + 4; i < kNameAt + 8; ++i) EXPECT_EQ(bytes[i], 0) << "slot padding";
    for (size_t i = kPadAt; i < kTextAt; ++i) EXPECT_EQ(bytes[i], 0) << "unused bytes";
    EXPECT_EQ(bytes[kTextAt], Sample().text.size());

    // Unused bytes are skipped whatever they hold.
    std::vector<uint8_t> dirty = bytes;
    dirty[kPadAt + 1] = 0x77;
    for (const std::vector<uint8_t>& input : {bytes, dirty}) {
        TMemoryStream s(input);
        TFieldSync reader = TFieldSync::Reader(s);
        EXPECT_TRUE(reader.Loading());
        Mixed m;
        m.Sync(reader);
        EXPECT_EQ(m, Sample());
        EXPECT_EQ(s.Remaining(), 0u);
    }
}

TEST(FieldSyncTest, ShortAndDamagedInputsAllRaiseReadError) {
    const std::vector<uint8_t> good = Written(Sample());
    // Every cut short of the whole record: inside each field and at each boundary.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        TMemoryStream s(std::vector<uint8_t>(good.begin(), good.begin() + cut));
        TFieldSync reader = TFieldSync::Reader(s);
        Mixed m;
        EXPECT_THROW(m.Sync(reader), EReadError) << "cut at " << cut;
    }
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } damages[] = {
        {"another tag", [](auto& b) { b[3] ^= 0x01; }},
        {"slot length byte beyond the slot", [](auto& b) { b[kNameAt] = 8; }},
        {"slot length byte of 255", [](auto& b) { b[kNameAt] = 255; }},
        {"16-bit text past the end", [](auto& b) { b[kTextAt] += 1; }},
        {"16-bit length of 65535", [](auto& b) { b[kTextAt] = b[kTextAt + 1] = 0xFF; }},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        d.change(bytes);
        TMemoryStream s(bytes);
        TFieldSync reader = TFieldSync::Reader(s);
        Mixed m;
        EXPECT_THROW(m.Sync(reader), EReadError) << d.what;
    }
}

TEST(FieldSyncTest, SlotTextIsCutWithoutSplittingATwoByteCharacter) {
    const std::string a = "\x82\xA0";  // a two-byte character
    struct Case {
        std::string text;
        size_t slot;
        std::string stored;
    } cases[] = {
        {"ab" + a, 4, "ab"},                      // the character would straddle the limit
        {"a" + a, 4, "a" + a},                    // it ends exactly at the limit
        {"ab" + a, 5, "ab" + a},                  // room to spare
        {"abcd", 4, "abc"},                       // one-byte characters are cut anywhere
        {"\xB1\xB2\xB3\xB4", 4, "\xB1\xB2\xB3"},  // so are half-width kana
        {a + a + a, 6, a + a},
        {"", 4, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        TMemoryStream s;
        TFieldSync writer = TFieldSync::Writer(s);
        writer.SlotText(text, c.slot);
        ASSERT_EQ(s.Size(), c.slot) << c.stored;
        EXPECT_EQ(s.Bytes()[0], c.stored.size());
        s.Seek(0);
        TFieldSync reader = TFieldSync::Reader(s);
        std::string back = "old";
        reader.SlotText(back, c.slot);
        EXPECT_EQ(back, c.stored);
        EXPECT_EQ(SjisPrefix(c.text, c.slot - 1).size(), c.stored.size());
    }
}

}  // namespace
}  // namespace suzuri
