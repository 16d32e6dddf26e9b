/*
 * Checks TStringCache and THashTable. For the cache it covers the key hash, overwriting in place
 * and round-robin replacement. For the table it covers case-folded keys, the entry limit, the
 * saved file form and the refusal of damaged files. The file-form tests serialise a table through
 * Saved into a byte vector, then read it back into a fresh table through a ByteReader and
 * LoadFromStream.
 */
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"
#include "storage/HashTableLib.h"
#include "storage/StringCacheLib.h"

namespace suzuri {
namespace {

TEST(StringCache, FindsByHashAndKeyAndReplacesRoundRobin) {
    // KeyHash weights each byte by its 1-based position: "ab" gives 97*1 + 98*2 = 293.
    EXPECT_EQ(TStringCache::KeyHash("ab"), uint32_t{'a'} * 1 + uint32_t{'b'} * 2);
    // Two slots, so the third distinct key must displace one.
    TStringCache cache(2);
    cache.Put("a", 1);
    cache.Put("b", 2);
    cache.Put("a", 10);  // found: overwritten in place
    EXPECT_EQ(cache.Lookup("a", 0), 10u);
    cache.Put("c", 3);  // replaces slot 0 ("a"), the next victim
    EXPECT_EQ(cache.Find("a"), -1);
    EXPECT_EQ(cache.Lookup("b", 99), 2u);
    EXPECT_EQ(cache.Lookup("c", 99), 3u);
    // The empty key was never put, so it reports -1 like any absent key.
    EXPECT_EQ(cache.Find(""), -1);
    cache.Remove("b");
    EXPECT_EQ(cache.Lookup("b", 99), 99u);
    cache.Clear();
    EXPECT_EQ(cache.Find("c"), -1);
}

TEST(HashTable, StoresValuesUnderCaseFoldedKeys) {
    THashTable t(THashTable::kPackBuckets);
    uint32_t v = 7;
    EXPECT_TRUE(t.Put("System\\Etc\\Game.dat", &v, 4));
    uint32_t out = 0;
    EXPECT_TRUE(t.Get("SYSTEM\\ETC\\GAME.DAT", &out, 4));
    EXPECT_EQ(out, 7u);
    // Two-byte characters are not folded: full-width Ａ and ａ are different keys.
    EXPECT_TRUE(t.Put("\x82\x60", &v, 4));
    EXPECT_FALSE(t.Get("\x82\x81"));
    // Overwriting keeps the value's position.
    uint32_t w = 9;
    EXPECT_TRUE(t.Put("system\\etc\\game.dat", &w, 4));
    // The full-width key and the folded path make two entries.
    EXPECT_EQ(t.Count(), 2u);
    // Two four-byte values: the overwrite reused the first value's bytes instead of appending, so
    // the block stays at 8.
    EXPECT_EQ(t.DataBlock().size(), 8u);
    EXPECT_TRUE(t.Get("system\\etc\\game.dat", &out, 4));
    EXPECT_EQ(out, 9u);
    // The bucket is the same position-weighted sum taken mod 512: 97 + 2*98 = 293.
    EXPECT_EQ(t.BucketOf("ab"), (uint32_t{'a'} + 2u * 'b') % 512);
    t.Clear();
    EXPECT_FALSE(t.Get("system\\etc\\game.dat"));
}

TEST(HashTable, HoldsAtMost65535Entries) {
    THashTable t(THashTable::kLabelLogBuckets);
    uint8_t v = 1;
    // Exactly kMaxEntries distinct keys k0 to k65534; the streamed index names the first refused
    // put.
    for (uint32_t i = 0; i < THashTable::kMaxEntries; ++i) {
        ASSERT_TRUE(t.Put(test::Cat({"k", std::to_string(i)}), &v, 1)) << i;
    }
    EXPECT_EQ(t.Count(), 65535u);
    EXPECT_FALSE(t.Put("one more", &v, 1));
    v = 2;
    EXPECT_FALSE(t.Put("k0", &v, 1));  // full: even an existing key is refused
    uint8_t out = 0;
    EXPECT_TRUE(t.Get("k65534", &out, 1));
    EXPECT_EQ(out, 1);
}

std::vector<uint8_t> Saved(const THashTable& t) {
    std::vector<uint8_t> out;
    t.SaveToStream(out);
    return out;
}

TEST(HashTable, SavesAndLoadsItsFileForm) {
    THashTable t(THashTable::kPackBuckets);
    for (uint16_t i = 0; i < 300; ++i) {
        uint8_t n[2];
        StoreLE16(n, i);
        t.Put("data\\file" + std::to_string(i) + ".bmp", n, 2);
    }
    auto bytes = Saved(t);
    // Header: a 16-byte zero-padded magic, then four little-endian u32 fields: bucket count, entry
    // count, data size (300 entries of 2 bytes give 600) and the length of everything after the
    // 32-byte header.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16),
              std::string("HashVer1.2\0\0\0\0\0\0", 16));
    EXPECT_EQ(LoadLE32(&bytes[16]), 512u);
    EXPECT_EQ(LoadLE32(&bytes[20]), 300u);
    EXPECT_EQ(LoadLE32(&bytes[24]), 600u);
    EXPECT_EQ(LoadLE32(&bytes[28]), bytes.size() - 32);

    THashTable u(THashTable::kPackBuckets);
    ByteReader in(bytes);
    ASSERT_TRUE(u.LoadFromStream(in));
    EXPECT_EQ(u.Count(), 300u);
    uint8_t n[2];
    ASSERT_TRUE(u.Get("DATA\\FILE299.BMP", n, 2));
    EXPECT_EQ(LoadLE16(n), 299);
    // Saving the reloaded table reproduces the same bytes, so the form round-trips exactly.
    EXPECT_EQ(Saved(u), bytes);
}

TEST(HashTable, DamagedFilesAreRefusedAndLeaveTheTableEmpty) {
    THashTable t(THashTable::kPackBuckets);
    uint8_t v[2] = {1, 0};
    t.Put("a", v, 2);
    t.Put("b", v, 2);
    const auto good = Saved(t);

    // Loads into a fresh table and, when EError is raised, checks the table was left empty before
    // returning the message.
    auto load = [](const std::vector<uint8_t>& bytes, uint32_t buckets = 512) {
        THashTable u(buckets);
        ByteReader in(bytes);
        try {
            u.LoadFromStream(in);
        } catch (const EError& e) {
            EXPECT_EQ(u.Count(), 0u);
            EXPECT_FALSE(u.Get("a"));
            return std::string(e.what());
        }
        return std::string("loaded");
    };
    EXPECT_EQ(load(good), "loaded");
    auto magic = good;
    magic[0] = 'X';
    EXPECT_EQ(load(magic), SysText("ファイルヘッダが異なります"));
    auto lower = good;
    std::memcpy(lower.data(), "hashver1.2", 10);  // the magic compares without regard to case
    EXPECT_EQ(load(lower), "loaded");
    // A file written with 512 buckets is refused by a table built with 256.
    EXPECT_EQ(load(good, 256), SysText("ハッシュテーブルの大きさが異なります"));

    auto count = good;
    // Three entries declared, two stored.
    StoreLE32(&count[20], 3);
    EXPECT_NE(load(count), "loaded");
    auto huge = good;
    StoreLE32(&huge[20], 0xFFFFFFFF);
    EXPECT_NE(load(huge), "loaded");
    auto stored = good;
    StoreLE32(&stored[28], 0x7FFFFFFF);
    EXPECT_NE(load(stored), "loaded");
    auto data = good;
    // Five bytes declared against the four that two 2-byte values occupy.
    StoreLE32(&data[24], 5);
    EXPECT_NE(load(data), "loaded");
    // Every strict prefix, the empty one included, must be refused.
    for (size_t n = 0; n < good.size(); ++n) {
        EXPECT_NE(load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n))),
                  "loaded");
    }
}

}  // namespace
}  // namespace suzuri
