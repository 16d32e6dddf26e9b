#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "text/GlyphBlend.h"
#include "text/SystemFontCache.h"

namespace suzuri {
namespace {

TCachedGlyph Glyph(const TGlyphKey& key, int marker) {
    TCachedGlyph g;
    g.key = key;
    g.width = 1;
    g.height = 1;
    g.coverage = {static_cast<uint8_t>(marker)};
    return g;
}

// Every field of the key tells glyphs apart (vertical writing too); the face name only by its first
// 30 bytes.
TEST(GlyphCache, KeysHitOnlyOnEveryFieldEqual) {
    TSystemFontCache cache;
    const TGlyphKey base("Face", 0, 2, 32, 32, 0x82A0, 0);
    cache.Insert(Glyph(base, 1));
    const TGlyphKey others[] = {
        {"Face2", 0, 2, 32, 32, 0x82A0, 0}, {"Face", 3, 2, 32, 32, 0x82A0, 0},
        {"Face", 0, 4, 32, 32, 0x82A0, 0},  {"Face", 0, 2, 24, 32, 0x82A0, 0},
        {"Face", 0, 2, 32, 24, 0x82A0, 0},  {"Face", 0, 2, 32, 32, 0x82A2, 0},
        {"Face", 0, 2, 32, 32, 0x82A0, 1},  {"Face", 0, 2, 32, 32, 0x82A0, 0, true},
    };
    for (const TGlyphKey& key : others) EXPECT_EQ(cache.Find(key), nullptr);
    EXPECT_EQ(cache.Misses(), 8u);
    const TCachedGlyph* hit = cache.Find(TGlyphKey("Face", 0, 2, 32, 32, 0x82A0, 0));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->coverage[0], 1);
    EXPECT_EQ(cache.Hits(), 1u);
    // Only two flag bits are part of the key.
    EXPECT_NE(cache.Find(TGlyphKey("Face", 0, 2, 32, 32, 0x82A0, 4)), nullptr);

    const std::string long1 = std::string(30, 'x') + "A";
    const std::string long2 = std::string(30, 'x') + "B";
    cache.Insert(Glyph(TGlyphKey(long1, 0, 1, 8, 8, 65, 0), 2));
    EXPECT_NE(cache.Find(TGlyphKey(long2, 0, 1, 8, 8, 65, 0)), nullptr);
}

TEST(GlyphCache, TheRingEvictsTheOldestGlyph) {
    TSystemFontCache cache;
    for (uint32_t code = 0; code < TSystemFontCache::kCapacity; ++code) {
        cache.Insert(Glyph(TGlyphKey("F", 0, 1, 8, 8, code, 0), 0));
    }
    EXPECT_EQ(cache.Size(), TSystemFontCache::kCapacity);
    EXPECT_NE(cache.Find(TGlyphKey("F", 0, 1, 8, 8, 0, 0)), nullptr);
    // The 513th distinct glyph takes the first one's slot.
    cache.Insert(Glyph(TGlyphKey("F", 0, 1, 8, 8, 9999, 0), 0));
    EXPECT_EQ(cache.Size(), TSystemFontCache::kCapacity);
    EXPECT_EQ(cache.Find(TGlyphKey("F", 0, 1, 8, 8, 0, 0)), nullptr);
    EXPECT_NE(cache.Find(TGlyphKey("F", 0, 1, 8, 8, 1, 0)), nullptr);
    EXPECT_NE(cache.Find(TGlyphKey("F", 0, 1, 8, 8, 9999, 0)), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0);
    EXPECT_EQ(cache.Find(TGlyphKey("F", 0, 1, 8, 8, 1, 0)), nullptr);
}

// The row blends (four or eight pixels at a time where the processor allows) give exactly the
// per-pixel results, over transparent, half-transparent and opaque pixels, for every coverage.
TEST(GlyphBlend, RowsMatchThePixelByPixelResult) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const std::vector<uint8_t> bytes = test::RandomBytes(64 * 5 + 4, seed);
        std::vector<uint32_t> row(64), expected(64);
        std::vector<uint8_t> cover(64);
        for (size_t i = 0; i < 64; ++i) {
            std::memcpy(&row[i], &bytes[i * 4], 4);
            if (bytes[256 + i] % 4 == 0) row[i] &= 0x00FFFFFF;  // some transparent pixels
            const uint8_t c = bytes[256 + i];
            cover[i] = c % 3 == 0 ? 0 : c % 5 == 0 ? 255 : c;  // empty, full and partial
        }
        uint32_t colour;
        std::memcpy(&colour, &bytes[320], 4);
        for (size_t i = 0; i < 64; ++i) {
            expected[i] = cover[i] ? glyphblend::CoverPixel(row[i], colour, cover[i]) : row[i];
        }
        std::vector<glyphblend::CoverRowFunction> forms = {glyphblend::CoverRowSse2,
                                                           glyphblend::CoverRow};
        if (glyphblend::CoverRowAvx2()) forms.push_back(glyphblend::CoverRowAvx2());
        for (auto form : forms) {
            for (int n : {64, 61, 3}) {
                std::vector<uint32_t> got = row;
                form(got.data(), cover.data(), n, colour);
                for (int i = 0; i < 64; ++i) {
                    ASSERT_EQ(got[static_cast<size_t>(i)], i < n ? expected[static_cast<size_t>(i)]
                                                                 : row[static_cast<size_t>(i)])
                        << "seed " << seed << " n " << n << " pixel " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace suzuri
