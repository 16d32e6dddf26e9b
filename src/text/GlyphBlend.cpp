#include "text/GlyphBlend.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SUZURI_GLYPH_AVX2 __attribute__((target("avx2")))
#endif

namespace suzuri::glyphblend {

#if defined(SUZURI_GLYPH_AVX2)
namespace {

// Eight pixels with their coverage bytes (`eight`, in memory order). The mix
// d + (c − d) × f ÷ 128 (f = g ÷ 2, the division truncating) is worked out on the bytes as they
// lie: each channel's distance |c − d| times f, divided by 128 and floored (one high-half multiply
// by f × 512), is added where the colour lies above the pixel and taken off where it lies below.
// The result stays between the two, so nothing needs clamping, and a factor of 0 leaves the pixel.
// Transparent covered pixels take the colour with alpha x ÷ 255 for x = c_a × g, floored as
// (x + 1 + (x >> 8)) >> 8, which is exact for every x up to 255 × 255.
inline SUZURI_GLYPH_AVX2 __m256i CoverEight(__m256i d, uint64_t eight, __m256i colour) {
    const __m256i zero = _mm256_setzero_si256();
    // Each pixel's coverage g in bytes 1 and 3 of its lane (g × 256 in both 16-bit halves); with
    // the lowest bit cleared, (g ÷ 2) × 512.
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi64x(static_cast<long long>(eight)),
        _mm256_setr_epi8(-1, 0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1, 4, -1, 4, -1,
                         5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7));
    const __m256i factor = _mm256_and_si256(spread, _mm256_set1_epi16(static_cast<short>(0xFE00)));
    const __m256i up = _mm256_subs_epu8(colour, d);
    const __m256i down = _mm256_subs_epu8(d, colour);
    const __m256i distance = _mm256_or_si256(up, down);
    const __m256i evenSteps =
        _mm256_mulhi_epu16(_mm256_and_si256(distance, _mm256_set1_epi16(0x00FF)), factor);
    const __m256i oddSteps = _mm256_mulhi_epu16(_mm256_srli_epi16(distance, 8), factor);
    const __m256i steps = _mm256_or_si256(evenSteps, _mm256_slli_epi16(oddSteps, 8));
    const __m256i mixed = _mm256_subs_epu8(_mm256_adds_epu8(d, _mm256_min_epu8(steps, up)),
                                           _mm256_min_epu8(steps, down));
    const __m256i transparent = _mm256_andnot_si256(
        _mm256_cmpeq_epi32(spread, zero), _mm256_cmpeq_epi32(_mm256_srli_epi32(d, 24), zero));
    if (_mm256_testz_si256(transparent, transparent)) return mixed;
    // c_a × g fits the low 16 bits of each pixel's lane.
    const __m256i x =
        _mm256_mullo_epi16(_mm256_srli_epi32(colour, 24), _mm256_srli_epi32(spread, 24));
    const __m256i alpha = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), _mm256_set1_epi32(1)), 8);
    const __m256i taken = _mm256_or_si256(_mm256_slli_epi32(alpha, 24),
                                          _mm256_and_si256(colour, _mm256_set1_epi32(0xFFFFFF)));
    return _mm256_blendv_epi8(mixed, taken, transparent);
}

inline SUZURI_GLYPH_AVX2 __attribute__((always_inline)) void CoverRowBody(uint32_t* row,
                                                                          const uint8_t* cover,
                                                                          int n, __m256i colour) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, cover + i, 8);
        // No test for a blank group: coverage 0 leaves its pixels as they are, and inside a row's
        // span a branch on it costs more in mispredictions than the arithmetic it saves.
        __m256i* p = reinterpret_cast<__m256i*>(row + i);
        _mm256_storeu_si256(p, CoverEight(_mm256_loadu_si256(p), eight, colour));
    }
    if (i == n) return;
    // The last one to seven pixels through a lane mask: no pixel past the row is touched.
    const int rest = n - i;
    uint64_t eight = 0;
    for (int k = 0; k < rest; ++k) eight |= static_cast<uint64_t>(cover[i + k]) << (8 * k);
    if (eight == 0) return;
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int* p = reinterpret_cast<int*>(row + i);
    _mm256_maskstore_epi32(p, lanes, CoverEight(_mm256_maskload_epi32(p, lanes), eight, colour));
}

SUZURI_GLYPH_AVX2 void CoverRowAvx2Impl(uint32_t* row, const uint8_t* cover, int n, uint32_t c) {
    CoverRowBody(row, cover, n, _mm256_set1_epi32(static_cast<int>(c)));
}

SUZURI_GLYPH_AVX2 void CoverRowsAvx2Impl(const TCoverRows& g, uint32_t c) {
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(c));
    // Held in locals: the stores into the picture could otherwise alias them.
    const int x0 = g.x0, x1 = g.x1, rows = g.rows;
    const ptrdiff_t dstStride = g.dstStride, coverStride = g.coverStride;
    const TCoverSpan* spans = g.spans;
    uint32_t* dst = g.dst;
    const uint8_t* cover = g.cover;
    for (int r = 0; r < rows; ++r, dst += dstStride, cover += coverStride) {
        int from = std::max<int>(x0, spans[r].first);
        int to = std::min<int>(x1, spans[r].last);
        if (to <= from) continue;
        // Whole groups of eight where the columns allow, moved left as far as needed: the pixels
        // taken in besides have no coverage and stay as they are, and the masked last group is
        // only needed where the columns are fewer.
        const int whole = (to - from + 7) & ~7;
        if (whole <= x1 - x0) {
            from = std::max(x0, std::min(from, x1 - whole));
            to = from + whole;
        }
        CoverRowBody(dst + (from - x0), cover + (from - x0), to - from, colour);
    }
}

}  // namespace

namespace {
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
}  // namespace

CoverRowFunction CoverRowAvx2() {
    return HaveAvx2() ? &CoverRowAvx2Impl : nullptr;
}

CoverRowsFunction CoverRowsAvx2() {
    return HaveAvx2() ? &CoverRowsAvx2Impl : nullptr;
}
#else
CoverRowFunction CoverRowAvx2() {
    return nullptr;
}

CoverRowsFunction CoverRowsAvx2() {
    return nullptr;
}
#endif

void CoverRow(uint32_t* row, const uint8_t* cover, int n, uint32_t c) {
    static const CoverRowFunction avx2 = CoverRowAvx2();
    if (avx2) {
        avx2(row, cover, n, c);
    } else {
        CoverRowSse2(row, cover, n, c);
    }
}

void CoverRows(const TCoverRows& glyph, uint32_t c) {
    static const CoverRowsFunction avx2 = CoverRowsAvx2();
    if (avx2) {
        avx2(glyph, c);
    } else {
        CoverRowsWith(CoverRowSse2, glyph, c);
    }
}

namespace {

// The first non-zero byte of cover[from, to), or `to`: sixteen bytes at a time where the processor
// allows, then eight, then one (the first byte in memory is the lowest of a word).
int FirstCovered(const uint8_t* cover, int from, int to) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; from + 16 <= to; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cover + from));
        const unsigned covered = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        if ((covered & 0xFFFFu) != 0) return from + std::countr_zero(covered);
    }
#endif
    for (; from + 8 <= to; from += 8) {
        uint64_t w;
        std::memcpy(&w, cover + from, sizeof w);
        if (w != 0) return from + std::countr_zero(w) / 8;
    }
    while (from < to && cover[from] == 0) ++from;
    return from;
}

// One past the last non-zero byte of cover[from, to), where cover[from] is not zero.
int PastLastCovered(const uint8_t* cover, int from, int to) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; to - 16 >= from; to -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cover + to - 16));
        const unsigned covered = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        if ((covered & 0xFFFFu) != 0) return to - std::countl_zero(covered << 16);
    }
#endif
    for (; to - 8 >= from; to -= 8) {
        uint64_t w;
        std::memcpy(&w, cover + to - 8, sizeof w);
        if (w != 0) return to - std::countl_zero(w) / 8;
    }
    while (cover[to - 1] == 0) --to;
    return to;
}

}  // namespace

void FindCoverSpans(const uint8_t* cover, int width, int height, TCoverSpan* spans) {
    static_assert(std::endian::native == std::endian::little);
    for (int y = 0; y < height; ++y, cover += width) {
        const int first = FirstCovered(cover, 0, width);
        spans[y] = first < width
                       ? TCoverSpan{static_cast<uint16_t>(first),
                                    static_cast<uint16_t>(PastLastCovered(cover, first, width))}
                       : TCoverSpan{};
    }
}

}  // namespace suzuri::glyphblend
