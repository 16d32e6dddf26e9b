#include <gtest/gtest.h>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/Stream.h"
#include "storage/DataCodec.h"

namespace suzuri {
namespace {

using test::RandomBytes;
using test::TextBytes;

// The checksum exactly as its definition reads, one lane at a time.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& d) {
    uint16_t a[4] = {}, p[4] = {};
    for (size_t b = 0; b + 8 <= d.size(); b += 8) {
        for (int k = 0; k < 4; ++k) {
            p[k] = static_cast<uint16_t>(p[k] + 0x0307);
            a[k] = static_cast<uint16_t>(a[k] + (LoadLE16(&d[b + 2 * k]) ^ p[k]));
        }
    }
    return (a[0] | (uint32_t{a[1]} << 16)) ^ (a[2] | (uint32_t{a[3]} << 16));
}

TEST(BlockChecksum, MatchesItsDefinition) {
    EXPECT_EQ(BlockChecksum(std::vector<uint8_t>(16, 0)), 0u);    // lanes equal: halves cancel
    EXPECT_EQ(BlockChecksum(std::vector<uint8_t>(7, 0xAB)), 0u);  // no whole block
    // One block of zeros: every lane 0x0307, so low == high.
    EXPECT_EQ(BlockChecksum(std::vector<uint8_t>(8, 0)), 0u);
    std::vector<uint8_t> one(8, 0);
    one[0] = 1;  // lane 0 becomes 0x0306
    EXPECT_EQ(BlockChecksum(one), 0x0306u ^ 0x0307u);
    for (size_t n : {0, 1, 8, 9, 24, 31, 32, 33, 63, 64, 100, 1000, 4097}) {
        auto d = RandomBytes(n, static_cast<uint32_t>(n));
        EXPECT_EQ(BlockChecksum(d), ReferenceChecksum(d)) << n;
    }
    // Trailing bytes are not covered.
    auto d = RandomBytes(20, 1);
    auto e = d;
    e[19] ^= 0xFF;
    EXPECT_EQ(BlockChecksum(d), BlockChecksum(e));
}

TEST(BlockScramble, ScramblesWholeBlocksAndRoundTrips) {
    auto plain = RandomBytes(15, 7);
    auto buf = plain;
    BlockScramble(buf.data(), buf.size(), false, kPackEntryKey);
    EXPECT_NE(std::vector<uint8_t>(buf.begin(), buf.begin() + 8),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 8, buf.end()),
              std::vector<uint8_t>(plain.begin() + 8, plain.end()));
    BlockScramble(buf.data(), buf.size(), true, kPackEntryKey);
    EXPECT_EQ(buf, plain);

    // The first block follows the definition: S = (V + T) ^ seed, out = in ^ S per lane.
    std::vector<uint8_t> zero(8, 0);
    BlockScramble(zero.data(), 8, false, 5);
    const uint32_t seed = (8u + 5u) ^ kBlockScrambleW;
    const uint32_t s = (kBlockScrambleV + kBlockScrambleT) ^ seed;
    EXPECT_EQ(LoadLE32(zero.data()), s);
    EXPECT_EQ(LoadLE32(zero.data() + 4), s);

    // The key and the length both change the result; each block depends on the one before.
    auto a = RandomBytes(64, 3), b = a, c = a;
    BlockScramble(a.data(), a.size(), false, 1);
    BlockScramble(b.data(), b.size(), false, 2);
    EXPECT_NE(a, b);
    c[0] ^= 1;
    auto c2 = RandomBytes(64, 3);
    BlockScramble(c.data(), c.size(), false, 1);
    BlockScramble(c2.data(), c2.size(), false, 1);
    EXPECT_NE(std::vector<uint8_t>(c.begin() + 8, c.begin() + 16),
              std::vector<uint8_t>(c2.begin() + 8, c2.begin() + 16));
}

TEST(NameScramble, IsItsOwnInverseAndFollowsTheDefinition) {
    std::string name = "system\\etc\\message.dat";
    std::string s = name;
    NameScramble(s, kPackNameKey);
    EXPECT_NE(s, name);
    const uint32_t m = (name.size() + ((kPackNameKey ^ kNameScrambleC))) & 0xFF;
    EXPECT_EQ(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(name[0] ^ (((1 ^ m) + 1) & 0xFF)));
    NameScramble(s, kPackNameKey);
    EXPECT_EQ(s, name);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> b(4);
    StoreLE32(b.data(), v);
    return b;
}

// Code 0 = ('a','b'), codes 1..255 literal: count 0 and one definition; a run of 128 literal codes
// and the one definition that always follows a run (code 129, a literal); a run of the last 126.
const std::vector<uint8_t> kPairTable = {0x00, 'a', 'b', 255, 0x81, 253};

// A pair table that keeps defining codes past 255.
std::vector<uint8_t> OverlongPairTable() {
    std::vector<uint8_t> t = {255, 128, 198, 200, 100};  // runs and literals up to code 200
    for (int c = 201; c <= 255; ++c) t.push_back(static_cast<uint8_t>(c));
    t.push_back(0);  // a definition for code 256
    return t;
}

TEST(BytePair, DecodesBothContainerForms) {
    // Older form: the first u32 is the decoded size, block sizes are u32.
    auto old = Concat({U32(5), kPairTable, U32(3), {0x00, 0x00, 'c'}});
    EXPECT_EQ(BytePairDecode(old), test::Bytes("ababc"));
    // Newer form with u16 block sizes, two blocks.
    auto current = Concat({U32(kBytePairMagic),
                           U32(1),
                           U32(5),
                           kPairTable,
                           {2, 0, 0x00, 'x'},
                           kPairTable,
                           {1, 0, 0x00}});
    EXPECT_EQ(BytePairDecode(current), test::Bytes("abxab"));
    // A literal code in the data stands for itself, even one a pair uses.
    auto literal = Concat({U32(4), kPairTable, U32(3), {'a', 0x00, 'b'}});
    EXPECT_EQ(BytePairDecode(literal), test::Bytes("aabb"));
}

TEST(BytePair, RoundTripsAndCompresses) {
    std::vector<std::vector<uint8_t>> inputs = {{},
                                                {42},
                                                test::Bytes("abababababababab"),
                                                TextBytes(100000, 1),
                                                RandomBytes(20000, 2),
                                                std::vector<uint8_t>(30000, 0x55)};
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    for (int r = 0; r < 40; ++r) all.push_back(static_cast<uint8_t>(r * 7));
    inputs.push_back(all);
    for (const auto& in : inputs) {
        auto enc = BytePairEncode(in);
        ASSERT_GE(enc.size(), 12u);
        EXPECT_EQ(LoadLE32(enc.data()), kBytePairMagic);
        EXPECT_EQ(LoadLE32(enc.data() + 4), 1u);
        EXPECT_EQ(LoadLE32(enc.data() + 8), in.size());
        EXPECT_EQ(BytePairDecode(enc), in) << in.size();
    }
    auto text = TextBytes(100000, 9);
    EXPECT_LT(BytePairEncode(text).size(), text.size() / 2);
}

// Inputs that exercise the encoder's bookkeeping: overlapping pairs in runs, pairs of codes made in
// the same block (abab... becomes XX... becomes YY...), block cuts at the size limit and at the
// 200th distinct byte value, and structured records. Each must round-trip and not grow by more
// than the block framing.
TEST(BytePair, RoundTripsInputsThatStressPairReplacement) {
    auto repeat = [](std::string_view unit, size_t n) {
        std::vector<uint8_t> out;
        while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
        out.resize(n);
        return out;
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
        {"run of one value", std::vector<uint8_t>(20001, 0)},
        {"runs of odd lengths", {}},
        {"alternating pair", repeat("ab", 40000)},
        {"nested repeats", repeat("abcabcabdabcabcabd", 50000)},
        {"three-byte run", repeat("aaab", 9000)},
        {"block size minus one", TextBytes(8191, 4)},
        {"block size", TextBytes(8192, 5)},
        {"block size plus one", TextBytes(8193, 6)},
        {"every value, then repeats", {}},
        {"records", {}},
        {"text and noise", TextBytes(60000, 8)},
    };
    for (int len = 1; len < 40; ++len) {
        inputs[1].second.insert(inputs[1].second.end(), static_cast<size_t>(len),
                                static_cast<uint8_t>(len % 3));
    }
    for (int r = 0; r < 3; ++r) {
        for (int v = 0; v < 256; ++v) inputs[8].second.push_back(static_cast<uint8_t>(v));
    }
    for (uint32_t i = 0; i < 5000; ++i) {
        uint8_t rec[12];
        StoreLE32(rec, i);
        StoreLE32(rec + 4, i % 7 == 0 ? 0xFFFFFFFF : 0);
        StoreLE32(rec + 8, i * 2654435761u >> 20);
        inputs[9].second.insert(inputs[9].second.end(), rec, rec + 12);
    }
    auto noise = RandomBytes(3000, 11);
    std::copy(noise.begin(), noise.end(), inputs[10].second.begin() + 20000);
    for (const auto& [name, in] : inputs) {
        const auto enc = BytePairEncode(in);
        EXPECT_EQ(BytePairDecode(enc), in) << name;
        // A block holds at least 200 bytes unless it ends the input; one that pairs nothing costs
        // a four-byte pair table (runs of literals, each followed by one definition) and its size,
        // and a pair only gets a code when that pays.
        EXPECT_LE(enc.size(), in.size() + 12 + (in.size() / 200 + 1) * 6) << name;
    }
    // Highly repetitive input shrinks far.
    EXPECT_LT(BytePairEncode(inputs[0].second).size(), 20001u / 20);
    EXPECT_LT(BytePairEncode(inputs[2].second).size(), 40000u / 20);
}

TEST(BytePair, DamagedStreamsAreErrorsNeverCrashes) {
    auto good = BytePairEncode(TextBytes(20000, 4));
    // Every truncation is refused.
    for (size_t n = 0; n < good.size(); n += 1 + n / 16) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_THROW(BytePairDecode(cut), EError) << n;
    }
    // Random damage either decodes to exactly the declared size or is refused.
    for (uint32_t seed = 0; seed < 300; ++seed) {
        auto bad = good;
        auto noise = RandomBytes(4, seed);
        bad[12 + noise[0] * noise[1] % (bad.size() - 12)] ^= static_cast<uint8_t>(noise[2] | 1);
        try {
            EXPECT_EQ(BytePairDecode(bad).size(), 20000u);
        } catch (const EError&) {
        }
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"declares more than 64 MiB",
         Concat({U32(kBytePairMagic), U32(1), U32(64 * 1024 * 1024 + 1)})},
        {"expands past its size", Concat({U32(3), kPairTable, U32(2), {0x00, 0x00}})},
        {"short of its size", Concat({U32(9), kPairTable, U32(2), {0x00, 0x00}})},
        {"codes refer to each other",
         Concat({U32(100), {0x01, 0x01, 0x00, 0x00, 0x00}, {255, 130, 252}, U32(1), {0x00}})},
        {"definitions past code 255", Concat({U32(1), OverlongPairTable(), U32(1), {'a'}})},
        {"literal run past code 255", Concat({U32(1), {255, 128, 255}, U32(1), {'a'}})},
        {"block size past the end", Concat({U32(1), kPairTable, U32(100), {'a'}})},
        {"too short", {1, 2}},
    };
    for (const auto& c : cases) EXPECT_THROW(BytePairDecode(c.stream), EError) << c.what;
    // Exactly 64 MiB is allowed (an empty stream of that size is short, not refused outright).
    try {
        BytePairDecode(Concat({U32(kBytePairMagic), U32(1), U32(64 * 1024 * 1024)}));
        FAIL();
    } catch (const EError& e) {
        EXPECT_NE(std::string(e.what()).find("short"), std::string::npos);
    }
}

TEST(ChecksummedBlock, WrapsAndDetectsDamage) {
    auto payload = RandomBytes(100, 5);
    auto block = WrapChecksummed(payload);
    ASSERT_EQ(block.size(), 112u);
    EXPECT_EQ(LoadLE32(block.data()), kChecksummedMagic);
    auto back = UnwrapChecksummed(block);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), payload);

    auto flipped = block;
    flipped[20] ^= 1;
    EXPECT_THROW(UnwrapChecksummed(flipped), EError);
    auto longer = block;
    StoreLE32(longer.data() + 8, 101);
    EXPECT_THROW(UnwrapChecksummed(longer), EError);
    auto magic = block;
    magic[0] ^= 1;
    EXPECT_THROW(UnwrapChecksummed(magic), EError);
    EXPECT_THROW(UnwrapChecksummed(std::vector<uint8_t>(11, 0)), EError);
}

}  // namespace
}  // namespace suzuri
