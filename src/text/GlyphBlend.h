// How a glyph's pixels meet the picture: the 7-bit mix the image kernels use, with a transparent
// target pixel taking the colour outright.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace suzuri::glyphblend {

inline int Channel(uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFFu);
}

// d + (c − d) × factor ÷ 128, clamped; factor 0..127.
inline uint32_t Mix(int d, int c, int factor) {
    return static_cast<uint32_t>(std::clamp(d + (c - d) * factor / 128, 0, 255));
}

// A platform glyph's coverage g (1..255) in pass colour c over the target pixel. A transparent
// pixel takes the colour with its alpha scaled by the coverage, so that a fully covered pixel
// holds exactly the pass colour (a shadow of alpha 0x66 stays 0x66).
inline uint32_t CoverPixel(uint32_t d, uint32_t c, int g) {
    if ((d >> 24) == 0) {
        return (static_cast<uint32_t>(Channel(c, 24) * g / 255) << 24) | (c & 0xFFFFFFu);
    }
    const int factor = g / 2;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= Mix(Channel(d, shift), Channel(c, shift), factor) << shift;
    }
    return out;
}

// CoverPixel along a row of n pixels with their coverage bytes (0 leaves the pixel). The scalar
// form defines the result; the SSE2 and AVX2 forms mix four or eight opaque pixels at a time with
// the same integer arithmetic ((c − d) × factor fits 16 bits, the division truncates, packing
// clamps; a factor of 0 leaves the pixel as it is) and hand groups with a transparent covered
// pixel to the narrower form. CoverRow takes the widest form the processor has.
inline void CoverRowScalar(uint32_t* row, const uint8_t* cover, int n, uint32_t c) {
    for (int i = 0; i < n; ++i) {
        if (cover[i] != 0) row[i] = CoverPixel(row[i], c, cover[i]);
    }
}

inline void CoverRowSse2(uint32_t* row, const uint8_t* cover, int n, uint32_t c) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c)), zero);
    const __m128i round = _mm_set1_epi16(127);
    auto mix = [&](__m128i d, __m128i factor) {
        const __m128i product = _mm_mullo_epi16(_mm_sub_epi16(colour, d), factor);
        // Truncating division by 128: negative products are raised by 127 first.
        const __m128i biased =
            _mm_add_epi16(product, _mm_and_si128(_mm_srai_epi16(product, 15), round));
        return _mm_add_epi16(d, _mm_srai_epi16(biased, 7));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t four;
        std::memcpy(&four, cover + i, 4);
        if (four == 0) continue;  // most of a glyph's cell is empty
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i coverage = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
        // A transparent pixel under a covered one takes the colour outright: the scalar form.
        const __m128i uncovered = _mm_cmpeq_epi32(_mm_unpacklo_epi16(coverage, zero), zero);
        const __m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(pixels, 24), zero);
        if (_mm_movemask_epi8(_mm_andnot_si128(uncovered, transparent)) != 0) {
            CoverRowScalar(row + i, cover + i, 4, c);
            continue;
        }
        // Factor g ÷ 2 of each pixel in its four channels.
        const __m128i g = _mm_srli_epi16(coverage, 1);
        const __m128i pairs = _mm_unpacklo_epi16(g, g);
        const __m128i low = mix(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi32(pairs, pairs));
        const __m128i high = mix(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi32(pairs, pairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(low, high));
    }
    CoverRowScalar(row + i, cover + i, n - i, c);
#else
    CoverRowScalar(row, cover, n, c);
#endif
}

// Null when the processor lacks AVX2 (or the build targets another kind of processor).
using CoverRowFunction = void (*)(uint32_t* row, const uint8_t* cover, int n, uint32_t c);
CoverRowFunction CoverRowAvx2();

void CoverRow(uint32_t* row, const uint8_t* cover, int n, uint32_t c);

// The columns [first, last) of a coverage row that can hold coverage (first == last: none).
struct TCoverSpan {
    uint16_t first = 0;
    uint16_t last = 0;
};

// A whole glyph at once: `rows` rows, row r's pixels from dst + r × dstStride and its coverage
// bytes from cover + r × coverStride (both at the glyph's column x0), each blended with CoverRow
// over its span cut to the columns [x0, x1). One call per glyph pass instead of one per row.
struct TCoverRows {
    uint32_t* dst;
    ptrdiff_t dstStride;
    const uint8_t* cover;
    ptrdiff_t coverStride;
    const TCoverSpan* spans;
    int rows;
    int x0;
    int x1;
};
inline void CoverRowsWith(CoverRowFunction row, const TCoverRows& g, uint32_t c) {
    for (int r = 0; r < g.rows; ++r) {
        const int from = std::max<int>(g.x0, g.spans[r].first);
        const int to = std::min<int>(g.x1, g.spans[r].last);
        if (to > from) {
            row(g.dst + r * g.dstStride + (from - g.x0),
                g.cover + r * g.coverStride + (from - g.x0), to - from, c);
        }
    }
}
// Null as CoverRowAvx2.
using CoverRowsFunction = void (*)(const TCoverRows& glyph, uint32_t c);
CoverRowsFunction CoverRowsAvx2();
void CoverRows(const TCoverRows& glyph, uint32_t c);
// The spans of a width × height coverage bitmap: from the first to past the last non-zero byte of
// each row.
void FindCoverSpans(const uint8_t* cover, int width, int height, TCoverSpan* spans);

// A bitmap glyph's colour g (already tinted and multiplied by the text colour) over the target
// pixel: the colour mixes by its own alpha, and the alpha mixes towards opaque.
inline uint32_t PaintPixel(uint32_t d, uint32_t g) {
    if ((d >> 24) == 0) return g;
    const int factor = Channel(g, 24) / 2;
    uint32_t out = Mix(Channel(d, 24), 255, factor) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        out |= Mix(Channel(d, shift), Channel(g, shift), factor) << shift;
    }
    return out;
}

}  // namespace suzuri::glyphblend
