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

}  // namespace

const KernelSet* Avx2Kernels() {
    // Resampling and format conversion are gather- and store-bound: the SSE2 forms serve.
    static const KernelSet set{
        "avx2", BlendRow, FillRow, WipeRow, Sse2Kernels().stretchRow, Sse2Kernels().surfaceRow};
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &set : nullptr;
}

}  // namespace suzuri
