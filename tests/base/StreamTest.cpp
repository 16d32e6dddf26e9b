/*
 * Tests the byte streams. TMemoryStream writes fixed-width integers low byte first, and writes
 * strings as a 16-bit length followed by their bytes. Reads and seeks past the end raise
 * EReadError, and ByteReader keeps its position after such a failure.
 */
#include <gtest/gtest.h>

#include "base/Stream.h"

namespace suzuri {
namespace {

TEST(Stream, WritesAndReadsLittleEndian) {
    TMemoryStream s;
    s.WriteU8(0x01);
    s.WriteU16(0x0302);
    s.WriteU32(0x07060504);
    s.WriteU64(0x0F0E0D0C0B0A0908ull);
    s.WriteI32(-2);
    s.WriteString16("ab\x95\x5C");
    // -2 as 32 bits is FE FF FF FF. The string is the count 4 in two bytes, then its four bytes
    // with no terminator.
    const std::vector<uint8_t> expected = {1,    2,  3,  4,   5,   6,    7,    8,    9,
                                           10,   11, 12, 13,  14,  15,   0xFE, 0xFF, 0xFF,
                                           0xFF, 4,  0,  'a', 'b', 0x95, 0x5C};
    EXPECT_EQ(s.Bytes(), expected);
    s.Seek(0);
    EXPECT_EQ(s.ReadU8(), 1);
    EXPECT_EQ(s.ReadU16(), 0x0302);
    EXPECT_EQ(s.ReadU32(), 0x07060504u);
    EXPECT_EQ(s.ReadU64(), 0x0F0E0D0C0B0A0908ull);
    EXPECT_EQ(s.ReadI32(), -2);
    EXPECT_EQ(s.ReadString16(), "ab\x95\x5C");
    EXPECT_EQ(s.Remaining(), 0u);
}

TEST(Stream, EveryReadPastTheEndRaisesAndLeavesThePosition) {
    const std::vector<uint8_t> bytes = {5, 0, 'a', 'b', 'c'};  // declares 5, holds 3
    ByteReader r(bytes);
    EXPECT_THROW(r.ReadString16(), EReadError);
    ByteReader r2(bytes);
    r2.Skip(3);
    EXPECT_THROW(r2.ReadU32(), EReadError);
    EXPECT_EQ(r2.Position(), 3u);
    EXPECT_THROW(r2.Seek(6), EReadError);
    EXPECT_THROW(r2.ReadSpan(3), EReadError);
    // After the three failures the position is still 3, so the last two bytes, 'b' and 'c', read
    // as 0x6362.
    EXPECT_EQ(r2.ReadU16(), 0x6362);

    TMemoryStream m(std::vector<uint8_t>{1, 2});
    EXPECT_THROW(m.ReadU32(), EReadError);
    EXPECT_THROW(m.Seek(3), EReadError);
    TMemoryStream w;
    // 65536 bytes is one more than a 16-bit length can hold. The write raises EError and leaves
    // nothing in the stream.
    EXPECT_THROW(w.WriteString16(std::string(65536, 'x')), EError);
    EXPECT_EQ(w.Size(), 0u);
}

}  // namespace
}  // namespace suzuri
