// The row kernels under every drawing operation of TARGB8888. Each works on pixel pairs: `pairs`
// steps of two horizontally adjacent pixels. The scalar reference set defines the results bit for
// bit; the SSE2 and AVX2 sets must match it exactly (held by differential tests).
#pragma once

#include <cstdint>

namespace suzuri {

// Blend kinds; only the low 7 bits of a kind byte select one, other values draw nothing.
constexpr int kBlendCopy = 1;
constexpr int kBlendBlend = 2;
constexpr int kBlendScreen = 3;
constexpr int kBlendMultiply = 4;
constexpr int kBlendDifference = 5;
constexpr int kBlendLighten = 6;
constexpr int kBlendDarken = 7;

// Neutral modulate and add colours: with these a Copy is a straight copy of the source.
constexpr uint32_t kNeutralModulate = 0xFFFFFFFFu;
constexpr uint32_t kNeutralAdd = 0;

struct KernelSet {
    const char* name;
    // dst := mix(dst, prepare(src, modulate, add)) by kind 1..7. Copy with neutral colours copies
    // the source unchanged. Kinds 2..7 skip a pair whose two source alphas are 0.
    void (*blendRow)(uint32_t* dst, const uint32_t* src, int pairs, uint32_t modulate, uint32_t add,
                     int kind);
    // dst := mix(dst, colour) by kind 1..7 with a = colour alpha / 2; Copy writes the colour.
    void (*fillRow)(uint32_t* dst, int pairs, uint32_t colour, int kind);
    // Threshold wipe: per channel s + ((d - s) * (f / 2)) >> 7 with f = clamp((r - T) * 8, 0, 255)
    // where r is the source alpha and T the threshold (-32..256).
    void (*wipeRow)(uint32_t* dst, const uint32_t* src, int pairs, int threshold);
    // Bilinear row: out[i] mixes rowA/rowB at columns col0[i]/col1[i] with the horizontal weight
    // tx[i] (0..127), then the two rows with ty; each mix is (p * (127 - t) + q * t) >> 7.
    void (*stretchRow)(uint32_t* out, const uint32_t* rowA, const uint32_t* rowB, const int* col0,
                       const int* col1, const uint8_t* tx, int count, int ty);
    // Converts `count` pixels to a display format (kSurface565 ... kSurface32).
    void (*surfaceRow)(uint8_t* out, const uint32_t* in, int count, int format);
    // Nearest-neighbour row: out[i] := row[col[i]] for `count` pixels.
    void (*gatherRow)(uint32_t* out, const uint32_t* row, const int* col, int count);
};

constexpr int kSurface565 = 0;
constexpr int kSurface555 = 1;
constexpr int kSurface24 = 2;
constexpr int kSurface32 = 3;

const KernelSet& ReferenceKernels();
const KernelSet& Sse2Kernels();
// Null when the processor lacks AVX2.
const KernelSet* Avx2Kernels();

// The set the image operations use: the fastest available unless a test picked another.
const KernelSet& ActiveKernels();
void SelectKernels(const KernelSet& set);

// Per-channel arithmetic shared by the kernels (exposed for the tests of exact values).
// s' = min(255, s * m / 256 + p) for one channel.
inline int PrepareChannel(int s, int m, int p) {
    int v = ((s * m) >> 8) + p;
    return v > 255 ? 255 : v;
}
// The mix value X of a kind for one channel (Copy and Blend: s).
inline int MixValue(int kind, int s, int d) {
    switch (kind) {
        case kBlendScreen:
            return s + d - ((s * d) >> 8);
        case kBlendMultiply:
            return (s * d) >> 8;
        case kBlendDifference:
            return s >= d ? s - d : d - s - 1;
        case kBlendLighten:
            return s > d ? s : d;
        case kBlendDarken:
            return s < d ? s : d;
        default:
            return s;
    }
}
// d + ((X - d) * a) >> 7 with an arithmetic (flooring) shift, clamped to 0..255.
inline int MixChannel(int x, int d, int a) {
    int v = d + (((x - d) * a) >> 7);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace suzuri
