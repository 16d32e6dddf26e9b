#include "text/GlyphBlend.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SUZURI_GLYPH_AVX2 __attribute__((target("avx2")))
#endif

namespace suzuri::glyphblend {

#if defined(SUZURI_GLYPH_AVX2)
namespace {

// d + (colour − d) × factor ÷ 128 in 16-bit lanes, the division truncating.
inline SUZURI_GLYPH_AVX2 __m256i Mix(__m256i d, __m256i colour, __m256i factor) {
    const __m256i product = _mm256_mullo_epi16(_mm256_sub_epi16(colour, d), factor);
    const __m256i biased = _mm256_add_epi16(
        product, _mm256_and_si256(_mm256_srai_epi16(product, 15), _mm256_set1_epi16(127)));
    return _mm256_add_epi16(d, _mm256_srai_epi16(biased, 7));
}

SUZURI_GLYPH_AVX2 void CoverRowAvx2Impl(uint32_t* row, const uint8_t* cover, int n, uint32_t c) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i colour = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(c)), zero);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, cover + i, 8);
        if (eight == 0) continue;
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i g = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
        const __m256i uncovered = _mm256_cmpeq_epi32(g, zero);
        const __m256i transparent = _mm256_cmpeq_epi32(_mm256_srli_epi32(pixels, 24), zero);
        if (_mm256_movemask_epi8(_mm256_andnot_si256(uncovered, transparent)) != 0) {
            CoverRowSse2(row + i, cover + i, 8, c);
            continue;
        }
        // Factor g ÷ 2 in both 16-bit halves of each pixel's lane, then spread over its channels
        // in the order the byte unpacking puts the pixels (0, 1 | 4, 5 low; 2, 3 | 6, 7 high).
        const __m256i half = _mm256_srli_epi32(g, 1);
        const __m256i twice = _mm256_or_si256(half, _mm256_slli_epi32(half, 16));
        const __m256i low =
            Mix(_mm256_unpacklo_epi8(pixels, zero), colour, _mm256_unpacklo_epi32(twice, twice));
        const __m256i high =
            Mix(_mm256_unpackhi_epi8(pixels, zero), colour, _mm256_unpackhi_epi32(twice, twice));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_packus_epi16(low, high));
    }
    CoverRowSse2(row + i, cover + i, n - i, c);
}

}  // namespace

CoverRowFunction CoverRowAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have ? &CoverRowAvx2Impl : nullptr;
}
#else
CoverRowFunction CoverRowAvx2() {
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

}  // namespace suzuri::glyphblend
