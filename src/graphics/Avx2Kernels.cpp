// AVX2 kernels: two pixel pairs per step in sixteen 16-bit lanes, the same arithmetic as the SSE2
// set. Compiled for AVX2 function by function and chosen only when the processor has it; an odd
// pair at the end of a row goes through the SSE2 kernel.
#include <immintrin.h>

#include <cstring>

#include "graphics/PixelKernels.h"

#define SUZURI_AVX2 __attribute__((target("avx2")))

namespace suzuri {
namespace {

SUZURI_AVX2 inline __m256i Load4(const uint32_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
SUZURI_AVX2 inline void Store4(uint32_t* p, __m256i v) {
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}
SUZURI_AVX2 inline __m256i Prepare(__m256i s, __m256i m, __m256i p) {
    return _mm256_min_epi16(_mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(s, m), 8), p),
                            _mm256_set1_epi16(255));
}
SUZURI_AVX2 inline __m256i AlphaLanes(__m256i s) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
}
template <int Kind>
SUZURI_AVX2 inline __m256i MixValue(__m256i s, __m256i d) {
    if constexpr (Kind == kBlendScreen) {
        return _mm256_sub_epi16(_mm256_add_epi16(s, d),
                                _mm256_srli_epi16(_mm256_mullo_epi16(s, d), 8));
    } else if constexpr (Kind == kBlendMultiply) {
        return _mm256_srli_epi16(_mm256_mullo_epi16(s, d), 8);
    } else if constexpr (Kind == kBlendDifference) {
        __m256i diff = _mm256_sub_epi16(s, d);
        return _mm256_max_epi16(diff, _mm256_xor_si256(diff, _mm256_set1_epi16(-1)));
    } else if constexpr (Kind == kBlendLighten) {
        return _mm256_max_epi16(s, d);
    } else if constexpr (Kind == kBlendDarken) {
        return _mm256_min_epi16(s, d);
    } else {
        return s;
    }
}
SUZURI_AVX2 inline __m256i Mix(__m256i x, __m256i d, __m256i a) {
    return _mm256_add_epi16(d, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(x, d), a), 7));
}

// A group whose four alphas are 0 is left alone: with a = 0 the mix gives d anyway, so this is the
// reference's per-pair skip with the same result.
template <int Kind>
SUZURI_AVX2 void BlendRowT(uint32_t* dst, const uint32_t* src, int quads, __m256i m, __m256i p) {
    __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < quads; ++i, dst += 4, src += 4) {
        __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        if (_mm_testz_si128(raw, alphaMask)) continue;
        __m256i s = Prepare(_mm256_cvtepu8_epi16(raw), m, p);
        __m256i d = Load4(dst);
        Store4(dst, Mix(MixValue<Kind>(s, d), d, _mm256_srli_epi16(AlphaLanes(s), 1)));
    }
}

SUZURI_AVX2 void BlendRow(uint32_t* dst, const uint32_t* src, int pairs, uint32_t modulate,
                          uint32_t add, int kind) {
    if (pairs <= 0) return;
    add &= 0x00FFFFFFu;
    if (kind == kBlendCopy && modulate == kNeutralModulate && add == 0) {
        std::memmove(dst, src, static_cast<size_t>(pairs) * 8);
        return;
    }
    int quads = pairs / 2;
    __m256i m = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(modulate)));
    __m256i p = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(add)));
    switch (kind) {
        case kBlendCopy:
            for (int i = 0; i < quads; ++i) Store4(dst + 4 * i, Prepare(Load4(src + 4 * i), m, p));
            break;
        case kBlendBlend:
            BlendRowT<kBlendBlend>(dst, src, quads, m, p);
            break;
        case kBlendScreen:
            BlendRowT<kBlendScreen>(dst, src, quads, m, p);
            break;
        case kBlendMultiply:
            BlendRowT<kBlendMultiply>(dst, src, quads, m, p);
            break;
        case kBlendDifference:
            BlendRowT<kBlendDifference>(dst, src, quads, m, p);
            break;
        case kBlendLighten:
            BlendRowT<kBlendLighten>(dst, src, quads, m, p);
            break;
        case kBlendDarken:
            BlendRowT<kBlendDarken>(dst, src, quads, m, p);
            break;
        default:
            return;
    }
    if (pairs & 1) {
        Sse2Kernels().blendRow(dst + 4 * quads, src + 4 * quads, 1, modulate, add, kind);
    }
}

template <int Kind>
SUZURI_AVX2 void FillRowT(uint32_t* dst, int quads, __m256i s) {
    __m256i a = _mm256_srli_epi16(AlphaLanes(s), 1);
    for (int i = 0; i < quads; ++i, dst += 4) {
        __m256i d = Load4(dst);
        Store4(dst, Mix(MixValue<Kind>(s, d), d, a));
    }
}

SUZURI_AVX2 void FillRow(uint32_t* dst, int pairs, uint32_t colour, int kind) {
    if (pairs <= 0) return;
    int quads = pairs / 2;
    __m256i s = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(colour)));
    switch (kind) {
        case kBlendCopy:
            for (int i = 0; i < 2 * pairs; ++i) dst[i] = colour;
            return;
        case kBlendBlend:
            FillRowT<kBlendBlend>(dst, quads, s);
            break;
        case kBlendScreen:
            FillRowT<kBlendScreen>(dst, quads, s);
            break;
        case kBlendMultiply:
            FillRowT<kBlendMultiply>(dst, quads, s);
            break;
        case kBlendDifference:
            FillRowT<kBlendDifference>(dst, quads, s);
            break;
        case kBlendLighten:
            FillRowT<kBlendLighten>(dst, quads, s);
            break;
        case kBlendDarken:
            FillRowT<kBlendDarken>(dst, quads, s);
            break;
        default:
            return;
    }
    if (pairs & 1) Sse2Kernels().fillRow(dst + 4 * quads, 1, colour, kind);
}

SUZURI_AVX2 void WipeRow(uint32_t* dst, const uint32_t* src, int pairs, int threshold) {
    if (pairs <= 0) return;
    int quads = pairs / 2;
    __m256i t = _mm256_set1_epi16(static_cast<short>(threshold));
    __m256i zero = _mm256_setzero_si256(), max = _mm256_set1_epi16(255);
    for (int i = 0; i < quads; ++i) {
        __m256i s = Load4(src + 4 * i), d = Load4(dst + 4 * i);
        __m256i f = _mm256_slli_epi16(_mm256_sub_epi16(AlphaLanes(s), t), 3);
        f = _mm256_srli_epi16(_mm256_min_epi16(_mm256_max_epi16(f, zero), max), 1);
        Store4(dst + 4 * i, Mix(d, s, f));
    }
    if (pairs & 1) Sse2Kernels().wipeRow(dst + 4 * quads, src + 4 * quads, 1, threshold);
}

// (p * (127 - t) + q * t) >> 7 per lane; the sum stays within 255 * 127, a signed 16-bit lane.
SUZURI_AVX2 inline __m256i Mix127(__m256i p, __m256i q, __m256i t) {
    __m256i u = _mm256_sub_epi16(_mm256_set1_epi16(127), t);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p, u), _mm256_mullo_epi16(q, t)),
                             7);
}
// Four pixels of a row at the given columns, widened to 16-bit channels.
SUZURI_AVX2 inline __m256i Gather4(const uint32_t* row, const int* col) {
    __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col));
    return _mm256_cvtepu8_epi16(_mm_i32gather_epi32(reinterpret_cast<const int*>(row), index, 4));
}

// Four output pixels per step: the columns are gathered, and the four horizontal weights are
// spread over the four channel lanes of their pixel by one byte shuffle.
SUZURI_AVX2 void StretchRow(uint32_t* out, const uint32_t* rowA, const uint32_t* rowB,
                            const int* col0, const int* col1, const uint8_t* tx, int count,
                            int ty) {
    const __m256i tv = _mm256_set1_epi16(static_cast<short>(ty));
    // Lanes 0-3 of each 128-bit half take weight byte 0 (low half) or 2 (high half), lanes 4-7
    // byte 1 or 3; the high byte of every lane is zero.
    const __m256i spread = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1,
                                            2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        int32_t weights;
        std::memcpy(&weights, tx + i, 4);
        __m256i t = _mm256_shuffle_epi8(_mm256_set1_epi32(weights), spread);
        __m256i top = Mix127(Gather4(rowA, col0 + i), Gather4(rowA, col1 + i), t);
        __m256i bottom = Mix127(Gather4(rowB, col0 + i), Gather4(rowB, col1 + i), t);
        Store4(out + i, Mix127(top, bottom, tv));
    }
    if (i < count) {
        Sse2Kernels().stretchRow(out + i, rowA, rowB, col0 + i, col1 + i, tx + i, count - i, ty);
    }
}

// 16-bit formats eight pixels at a time, as the SSE2 form does four: the 32-bit lanes are
// narrowed by a signed pack after sign-extending their low half, which keeps the bit pattern.
SUZURI_AVX2 void SurfaceRow(uint8_t* out, const uint32_t* in, int count, int format) {
    int x = 0;
    if (format == kSurface565 || format == kSurface555) {
        const bool g6 = format == kSurface565;
        const __m256i lo = _mm256_set1_epi32(0x1F);
        const __m256i mid = _mm256_set1_epi32(g6 ? 0x7E0 : 0x3E0);
        const __m256i hi = _mm256_set1_epi32(g6 ? 0xF800 : 0x7C00);
        const __m128i midShift = _mm_cvtsi32_si128(g6 ? 5 : 6);
        const __m128i hiShift = _mm_cvtsi32_si128(g6 ? 8 : 9);
        for (; x + 8 <= count; x += 8) {
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
            __m256i v = _mm256_and_si256(_mm256_srli_epi32(c, 3), lo);
            v = _mm256_or_si256(v, _mm256_and_si256(_mm256_srl_epi32(c, midShift), mid));
            v = _mm256_or_si256(v, _mm256_and_si256(_mm256_srl_epi32(c, hiShift), hi));
            v = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
            // The pack works within each 128-bit half; the permute brings the halves together.
            __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x),
                             _mm256_castsi256_si128(packed));
        }
    }
    if (x < count) {
        int bytes = format == kSurface24 ? 3 : (format == kSurface32 ? 4 : 2);
        Sse2Kernels().surfaceRow(out + static_cast<size_t>(x) * bytes, in + x, count - x, format);
    }
}

SUZURI_AVX2 void GatherRow(uint32_t* out, const uint32_t* row, const int* col, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), index, 4));
    }
    for (; i < count; ++i) out[i] = row[col[i]];
}

}  // namespace

const KernelSet* Avx2Kernels() {
    static const KernelSet set{"avx2",     BlendRow,   FillRow,  WipeRow,
                               StretchRow, SurfaceRow, GatherRow};
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &set : nullptr;
}

}  // namespace suzuri
