#include <gtest/gtest.h>

#include <algorithm>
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

// Glyphs stored and stored again in a long run: the index finds exactly what a plain model of the
// ring holds (the newest 512 keys, a key stored again moving to the new slot), so entries leaving
// the index never hide the ones stored after them.
TEST(GlyphCache, TheIndexFollowsTheRingThroughEvictionsAndMoves) {
    TSystemFontCache cache;
    constexpr int kCapacity = TSystemFontCache::kCapacity;
    std::vector<int> slots(kCapacity, -1);  // the model: each ring slot's code, or -1
    auto key = [](int code) {
        return TGlyphKey("F", 0, 2, 16, 16, static_cast<uint32_t>(code), 0);
    };
    auto check = [&](int code, bool present) {
        const TCachedGlyph* g = cache.Find(key(code));
        ASSERT_EQ(g != nullptr, present) << "code " << code;
        if (g) {
            EXPECT_EQ(g->coverage[0], static_cast<uint8_t>(code));
        }
    };
    int next = 0;
    for (int i = 0; i < 4000; ++i) {
        // Mostly new codes, often one still cached (a move), sometimes one evicted earlier.
        const int code = i % 3 == 0 ? (i * 7919) % 900 : i % 3 == 1 ? 1000 + i : (i * 31) % 1200;
        for (int& c : slots) {
            if (c == code) c = -1;
        }
        const int evicted = slots[static_cast<size_t>(next)];
        slots[static_cast<size_t>(next)] = code;
        next = (next + 1) % kCapacity;
        cache.Insert(Glyph(key(code), code));
        check(code, true);
        if (evicted >= 0 && evicted != code) check(evicted, false);
        if (i % 250 == 0 || i == 3999) {
            int present = 0;
            for (int c : slots) {
                if (c < 0) continue;
                check(c, true);
                ++present;
            }
            EXPECT_EQ(cache.Size(), present) << "after " << i;
            for (int c = 0; c < 1200; ++c) {
                if (std::find(slots.begin(), slots.end(), c) == slots.end()) check(c, false);
            }
        }
    }
}

// A glyph drawn straight into a reused slot gets the spans of its own coverage, not those the
// slot's previous glyph left behind; spans the caller gives (one per row) are kept.
TEST(GlyphCache, CommitWorksOutSpansUnlessGiven) {
    TSystemFontCache cache;
    auto fill = [&](uint32_t code, std::vector<uint8_t> coverage,
                    std::vector<glyphblend::TCoverSpan> spans) -> const TCachedGlyph& {
        TCachedGlyph& slot = cache.Claim(TGlyphKey("F", 0, 2, 1, 4, code, 0));
        slot.width = 4;
        slot.height = 1;
        slot.coverage = std::move(coverage);
        if (!spans.empty()) slot.spans = std::move(spans);
        return cache.Commit();
    };
    for (uint32_t code = 0; code < TSystemFontCache::kCapacity; ++code)
        fill(code, {9, 0, 0, 0}, {});
    // The ring wraps: the next glyph takes the first one's slot.
    const TCachedGlyph& reused = fill(1000, {0, 0, 7, 0}, {});
    ASSERT_EQ(reused.spans.size(), 1u);
    EXPECT_EQ(reused.spans[0].first, 2);
    EXPECT_EQ(reused.spans[0].last, 3);
    // A span wider than the coverage still bounds it; the cache does not scan again.
    const TCachedGlyph& given = fill(1001, {0, 5, 7, 0}, {glyphblend::TCoverSpan{0, 4}});
    ASSERT_EQ(given.spans.size(), 1u);
    EXPECT_EQ(given.spans[0].first, 0);
    EXPECT_EQ(given.spans[0].last, 4);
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

// A whole glyph blended at once over its row spans, cut to a column range, gives what blending
// every row pixel by pixel over that range gives; the spans hold each row's coverage exactly.
TEST(GlyphBlend, GlyphsBlendOverTheirRowSpans) {
    constexpr int kW = 21, kH = 9, kStride = 30;
    std::vector<uint8_t> cover(kW * kH, 0);
    const std::vector<uint8_t> bytes = test::RandomBytes(kW * kH + kStride * kH * 4, 7);
    for (int y = 0; y < kH; ++y) {
        if (y == 0 || y == 4) continue;  // blank rows
        for (int x = y % 5 + 1; x < kW - y % 3; ++x) cover[y * kW + x] = bytes[y * kW + x];
    }
    std::vector<glyphblend::TCoverSpan> spans(kH);
    glyphblend::FindCoverSpans(cover.data(), kW, kH, spans.data());
    for (int y = 0; y < kH; ++y) {
        int first = kW, last = 0;
        for (int x = 0; x < kW; ++x) {
            if (cover[y * kW + x] != 0) first = std::min(first, x), last = x + 1;
        }
        EXPECT_EQ(spans[y].first, first < last ? first : 0) << y;
        EXPECT_EQ(spans[y].last, first < last ? last : 0) << y;
    }
    std::vector<uint32_t> picture(kStride * kH);
    std::memcpy(picture.data(), bytes.data() + kW * kH, picture.size() * 4);
    for (size_t i = 0; i < picture.size(); i += 3) picture[i] &= 0x00FFFFFF;
    const uint32_t colour = 0xC0336699;
    std::vector<glyphblend::CoverRowsFunction> forms = {
        glyphblend::CoverRows, [](const glyphblend::TCoverRows& g, uint32_t c) {
            glyphblend::CoverRowsWith(glyphblend::CoverRowSse2, g, c);
        }};
    if (glyphblend::CoverRowsAvx2()) forms.push_back(glyphblend::CoverRowsAvx2());
    for (auto [x0, x1] : {std::pair{0, kW}, {3, 17}, {9, 10}}) {
        std::vector<uint32_t> expected = picture;
        for (int y = 0; y < kH; ++y) {
            glyphblend::CoverRowScalar(expected.data() + y * kStride + 2 + x0,
                                       cover.data() + y * kW + x0, x1 - x0, colour);
        }
        for (auto form : forms) {
            std::vector<uint32_t> got = picture;
            form({got.data() + 2 + x0, kStride, cover.data() + x0, kW, spans.data(), kH, x0, x1},
                 colour);
            EXPECT_EQ(got, expected) << x0 << ".." << x1;
        }
    }
}

// Spans of rows of every width around the sizes they are scanned in (16, 8 and single bytes): one
// covered byte at each place, and two at each pair of places, give exactly the first and past
// the last covered column.
TEST(GlyphBlend, SpansFindTheFirstAndLastCoveredByteAtEveryPlace) {
    for (int width : {1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 47, 70}) {
        for (int first = 0; first < width; ++first) {
            for (int last = first; last < width; ++last) {
                // Three rows: blank, the covered pair, blank (so a scan past a row shows).
                std::vector<uint8_t> cover(static_cast<size_t>(width) * 3, 0);
                cover[static_cast<size_t>(width + first)] = 1;
                cover[static_cast<size_t>(width + last)] = 200;
                glyphblend::TCoverSpan spans[3];
                glyphblend::FindCoverSpans(cover.data(), width, 3, spans);
                ASSERT_EQ(spans[0].first, 0);
                ASSERT_EQ(spans[0].last, 0);
                ASSERT_EQ(spans[1].first, first) << width << ": " << first << ".." << last;
                ASSERT_EQ(spans[1].last, last + 1) << width << ": " << first << ".." << last;
                ASSERT_EQ(spans[2].last, 0);
            }
        }
    }
}

// Every colour channel value against every pixel channel value at every coverage: the rows of 64
// pixels hold each byte value once among their channels, two of them transparent.
TEST(GlyphBlend, RowsMatchThePixelByPixelResultForEveryValue) {
    std::vector<glyphblend::CoverRowFunction> forms = {glyphblend::CoverRowSse2};
    if (glyphblend::CoverRowAvx2()) forms.push_back(glyphblend::CoverRowAvx2());
    std::vector<uint32_t> row(64), expected(64), got(64);
    std::vector<uint8_t> cover(64);
    for (uint32_t k = 0; k < 64; ++k) {
        row[k] = (4 * k) | (4 * k + 1) << 8 | (4 * k + 2) << 16 | (4 * k + 3) << 24;
    }
    row[0] &= 0x00FFFFFF;
    row[7] &= 0x00FFFFFF;
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t colour = v | (255 - v) << 8 | (v ^ 0x5A) << 16 | v << 24;
        for (int g = 0; g < 256; ++g) {
            std::fill(cover.begin(), cover.end(), static_cast<uint8_t>(g));
            for (size_t i = 0; i < 64; ++i) {
                expected[i] = g ? glyphblend::CoverPixel(row[i], colour, g) : row[i];
            }
            for (auto form : forms) {
                got = row;
                form(got.data(), cover.data(), 64, colour);
                ASSERT_EQ(got, expected) << "colour " << std::hex << colour << " coverage " << g;
            }
        }
    }
}

}  // namespace
}  // namespace suzuri
