// SSE2 kernels: one pixel pair per step, unpacked to eight 16-bit lanes (B, G, R, A twice), the
// layout the 7-bit mix arithmetic was made for.
#include <emmintrin.h>

#include <cstring>

#include "graphics/PixelKernels.h"

namespace suzuri {
namespace {

// Masks the alpha byte of each of the two little-endian pixels read by PairBits, so the test in
// BlendRowT is zero only when both pixels have alpha 0.
constexpr uint64_t kPairAlpha = 0xFF000000FF000000ull;

// Reads two pixels (8 bytes) into the low half and widens each byte to a 16-bit lane.
inline __m128i LoadPair(const uint32_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}
// Narrows the lanes back to bytes with unsigned saturation, so values below 0 become 0 and values
// above 255 become 255, then writes only the low 8 bytes.
inline void StorePair(uint32_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}
inline uint64_t PairBits(const uint32_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// s' = min(255, s * m >> 8 + p) per lane; s * m <= 65025 so the low 16 bits are the product.
inline __m128i Prepare(__m128i s, __m128i m, __m128i p) {
    // Example for one lane: s = 200, m = 128 and p = 10 give 25600 >> 8 = 100, plus 10 = 110.
    return _mm_min_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(s, m), 8), p),
                         _mm_set1_epi16(255));
}
// a = alpha / 2 of each pixel, spread over its four lanes.
inline __m128i AlphaFactor(__m128i s) {
    // Shuffle mask 0xFF copies lane 3 of each four-lane half, the pixel's alpha, into all four of
    // its lanes. Halving maps 0…255 to the 0…127 weight that Mix expects.
    return _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF), 1);
}
template <int Kind>
inline __m128i MixValue(__m128i s, __m128i d) {
    if constexpr (Kind == kBlendScreen) {
        // Screen is s + d - s * d / 256, so s = d = 128 gives 256 - 64 = 192. The product fits in
        // 16 unsigned bits, which is why the shift is logical.
        return _mm_sub_epi16(_mm_add_epi16(s, d), _mm_srli_epi16(_mm_mullo_epi16(s, d), 8));
    } else if constexpr (Kind == kBlendMultiply) {
        return _mm_srli_epi16(_mm_mullo_epi16(s, d), 8);
    } else if constexpr (Kind == kBlendDifference) {
        __m128i diff = _mm_sub_epi16(s, d);  // s >= d: s - d; else ~diff = d - s - 1
        // Example: s = 10 and d = 30 give diff = -20 and ~diff = 19, so the result is 19.
        return _mm_max_epi16(diff, _mm_xor_si128(diff, _mm_set1_epi16(-1)));
    } else if constexpr (Kind == kBlendLighten) {
        return _mm_max_epi16(s, d);
    } else if constexpr (Kind == kBlendDarken) {
        return _mm_min_epi16(s, d);
    } else {
        // Plain blend, and any other kind, mixes the prepared source itself.
        return s;
    }
}
// d + ((x - d) * a) >> 7; |x - d| * a fits a signed 16-bit lane. Saturation clamps when packing.
inline __m128i Mix(__m128i x, __m128i d, __m128i a) {
    // Example: x = 200, d = 100 and a = 64 give 100 + (100 * 64 >> 7) = 150. A negative difference
    // rounds down through the arithmetic shift.
    return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(x, d), a), 7));
}

template <int Kind>
void BlendRowT(uint32_t* dst, const uint32_t* src, int pairs, __m128i m, __m128i p) {
    for (int i = 0; i < pairs; ++i, dst += 2, src += 2) {
        // Skipping loses nothing: Prepare keeps alpha 0 because BlendRow clears add's alpha byte,
        // so the weight is 0 and Mix would return d unchanged.
        if ((PairBits(src) & kPairAlpha) == 0) continue;
        __m128i s = Prepare(LoadPair(src), m, p);
        __m128i d = LoadPair(dst);
        StorePair(dst, Mix(MixValue<Kind>(s, d), d, AlphaFactor(s)));
    }
}

void BlendRow(uint32_t* dst, const uint32_t* src, int pairs, uint32_t modulate, uint32_t add,
              int kind) {
    if (pairs <= 0) return;
    // With its alpha byte cleared, the offset never raises a pixel's alpha; only modulate changes
    // it.
    add &= 0x00FFFFFFu;
    // With neutral settings a copy is a plain byte move, and memmove also copes with overlapping
    // rows.
    if (kind == kBlendCopy && modulate == kNeutralModulate && add == 0) {
        std::memmove(dst, src, static_cast<size_t>(pairs) * 8);
        return;
    }
    __m128i zero = _mm_setzero_si128();
    // Broadcasts the 32-bit value, then widens its bytes, giving the same per-channel factor in
    // the lanes of both pixels.
    __m128i m = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(modulate)), zero);
    __m128i p = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(add)), zero);
    switch (kind) {
        case kBlendCopy:
            // Copy writes the prepared source outright, alpha included, with no mixing against
            // dst.
            for (int i = 0; i < pairs; ++i)
                StorePair(dst + 2 * i, Prepare(LoadPair(src + 2 * i), m, p));
            break;
        case kBlendBlend:
            BlendRowT<kBlendBlend>(dst, src, pairs, m, p);
            break;
        case kBlendScreen:
            BlendRowT<kBlendScreen>(dst, src, pairs, m, p);
            break;
        case kBlendMultiply:
            BlendRowT<kBlendMultiply>(dst, src, pairs, m, p);
            break;
        case kBlendDifference:
            BlendRowT<kBlendDifference>(dst, src, pairs, m, p);
            break;
        case kBlendLighten:
            BlendRowT<kBlendLighten>(dst, src, pairs, m, p);
            break;
        case kBlendDarken:
            BlendRowT<kBlendDarken>(dst, src, pairs, m, p);
            break;
        // Unknown kinds leave dst untouched.
        default:
            break;
    }
}

template <int Kind>
void FillRowT(uint32_t* dst, int pairs, __m128i s) {
    // The fill colour is fixed, so its weight is computed once for the whole row.
    __m128i a = AlphaFactor(s);
    for (int i = 0; i < pairs; ++i, dst += 2) {
        __m128i d = LoadPair(dst);
        StorePair(dst, Mix(MixValue<Kind>(s, d), d, a));
    }
}

void FillRow(uint32_t* dst, int pairs, uint32_t colour, int kind) {
    __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), _mm_setzero_si128());
    switch (kind) {
        case kBlendCopy:
            // A copy fill stores the colour exactly as given.
            for (int i = 0; i < 2 * pairs; ++i) dst[i] = colour;
            break;
        case kBlendBlend:
            FillRowT<kBlendBlend>(dst, pairs, s);
            break;
        case kBlendScreen:
            FillRowT<kBlendScreen>(dst, pairs, s);
            break;
        case kBlendMultiply:
            FillRowT<kBlendMultiply>(dst, pairs, s);
            break;
        case kBlendDifference:
            FillRowT<kBlendDifference>(dst, pairs, s);
            break;
        case kBlendLighten:
            FillRowT<kBlendLighten>(dst, pairs, s);
            break;
        case kBlendDarken:
            FillRowT<kBlendDarken>(dst, pairs, s);
            break;
        default:
            break;
    }
}

// The weight is f = clamp((alpha - threshold) * 8, 0, 255) / 2, and the result is src + (dst -
// src) * f >> 7. Pixels at or below the threshold therefore become src, and those 32 or more above
// it end up nearly dst. Example: alpha 100 with threshold 90 gives 80, halved to 40, a 31% step
// from src toward dst.
void WipeRow(uint32_t* dst, const uint32_t* src, int pairs, int threshold) {
    __m128i t = _mm_set1_epi16(static_cast<short>(threshold));
    __m128i zero = _mm_setzero_si128(), max = _mm_set1_epi16(255);
    for (int i = 0; i < pairs; ++i, dst += 2, src += 2) {
        __m128i s = LoadPair(src), d = LoadPair(dst);
        __m128i r = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        __m128i f = _mm_slli_epi16(_mm_sub_epi16(r, t), 3);
        f = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(f, zero), max), 1);
        StorePair(dst, Mix(d, s, f));
    }
}

// (p * (127 - t) + q * t) >> 7 per lane; the sum stays within 255 * 127, a signed 16-bit lane.
inline __m128i Mix127(__m128i p, __m128i q, __m128i t) {
    // Example with t = 64: p = 100 and q = 200 give (6300 + 12800) >> 7 = 149.
    __m128i u = _mm_sub_epi16(_mm_set1_epi16(127), t);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, u), _mm_mullo_epi16(q, t)), 7);
}
inline __m128i Gather2(const uint32_t* row, const int* col) {
    // col[0] lands in the low lanes, so pixel i comes before pixel i + 1, in the order StorePair
    // writes them.
    return _mm_unpacklo_epi8(
        _mm_set_epi32(0, 0, static_cast<int>(row[col[1]]), static_cast<int>(row[col[0]])),
        _mm_setzero_si128());
}

void StretchRow(uint32_t* out, const uint32_t* rowA, const uint32_t* rowB, const int* col0,
                const int* col1, const uint8_t* tx, int count, int ty) {
    __m128i tv = _mm_set1_epi16(static_cast<short>(ty));
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        // Each pixel's horizontal weight fills its four lanes, with tx weighting the col1 pixel
        // against the col0 pixel.
        __m128i t =
            _mm_set_epi16(tx[i + 1], tx[i + 1], tx[i + 1], tx[i + 1], tx[i], tx[i], tx[i], tx[i]);
        __m128i top = Mix127(Gather2(rowA, col0 + i), Gather2(rowA, col1 + i), t);
        __m128i bottom = Mix127(Gather2(rowB, col0 + i), Gather2(rowB, col1 + i), t);
        // Interpolates across columns in both rows first, then between the two rows by ty.
        StorePair(out + i, Mix127(top, bottom, tv));
    }
    // An odd last pixel goes to the reference kernel, with every pointer advanced to it.
    if (i < count) {
        ReferenceKernels().stretchRow(out + i, rowA, rowB, col0 + i, col1 + i, tx + i, count - i,
                                      ty);
    }
}

// 16-bit formats four pixels at a time; the 32-bit lanes are narrowed by a signed pack after
// sign-extending the low half, which keeps the bit pattern.
void SurfaceRow(uint8_t* out, const uint32_t* in, int count, int format) {
    int x = 0;
    // Other formats skip the vector loop, so x stays 0 and the reference kernel converts the whole
    // row.
    if (format == kSurface565 || format == kSurface555) {
        bool g6 = format == kSurface565;
        __m128i lo = _mm_set1_epi32(0x1F);
        __m128i mid = _mm_set1_epi32(g6 ? 0x7E0 : 0x3E0);
        __m128i hi = _mm_set1_epi32(g6 ? 0xF800 : 0x7C00);
        for (; x + 4 <= count; x += 4) {
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            // Example for 565 with c = 0x00FF8040: blue 0x40 >> 3 = 0x08, green gives 0x400 and
            // red gives 0xF800, so v = 0xFC08. The 555 shifts keep five bits of each channel.
            __m128i v = _mm_and_si128(_mm_srli_epi32(c, 3), lo);
            v = _mm_or_si128(v,
                             _mm_and_si128(g6 ? _mm_srli_epi32(c, 5) : _mm_srli_epi32(c, 6), mid));
            v = _mm_or_si128(v,
                             _mm_and_si128(g6 ? _mm_srli_epi32(c, 8) : _mm_srli_epi32(c, 9), hi));
            // Read as a positive 32-bit value, 0xFC08 would saturate to 0x7FFF in the signed pack;
            // sign-extended, it passes through bit for bit.
            v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
            // Four pixels of two bytes each fill the 8 bytes stored.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x), _mm_packs_epi32(v, v));
        }
    }
    if (x < count) {
        // Bytes per pixel locate the output of the first pixel left unconverted.
        int bytes = format == kSurface24 ? 3 : (format == kSurface32 ? 4 : 2);
        ReferenceKernels().surfaceRow(out + static_cast<size_t>(x) * bytes, in + x, count - x,
                                      format);
    }
}

}  // namespace

// The set is built once, on the first call, as a function-local static.
const KernelSet& Sse2Kernels() {
    // SSE2 has no gather: the plain loop serves.
    static const KernelSet set{
        "sse2", BlendRow, FillRow, WipeRow, StretchRow, SurfaceRow, ReferenceKernels().gatherRow};
    return set;
}

}  // namespace suzuri
