// The scalar reference kernels: one channel at a time, written for clarity. They define the
// results that the vector kernels must reproduce bit for bit.
#include "graphics/PixelKernels.h"

namespace suzuri {
namespace {

// i is the byte index: 0 is the low byte and 3 is alpha.
inline int Channel(uint32_t c, int i) {
    return static_cast<int>((c >> (8 * i)) & 0xFF);
}

// Applies PrepareChannel to all four channels, alpha included. For example, s = 200, m = 128, p =
// 10 gives 110. Because m = 255 turns 255 into 254, BlendRow copies directly when the colours are
// neutral.
uint32_t Prepare(uint32_t s, uint32_t m, uint32_t p) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        r |= static_cast<uint32_t>(PrepareChannel(Channel(s, i), Channel(m, i), Channel(p, i)))
             << (8 * i);
    }
    return r;
}

uint32_t Mix(uint32_t d, uint32_t s, int kind) {
    // Alpha is halved to 0..127 to suit MixChannel's >> 7. Even full alpha falls short: d = 0, x =
    // 255 gives 253.
    int a = Channel(s, 3) >> 1;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        int dc = Channel(d, i);
        int x = MixValue(kind, Channel(s, i), dc);
        r |= static_cast<uint32_t>(MixChannel(x, dc, a)) << (8 * i);
    }
    return r;
}

void BlendRow(uint32_t* dst, const uint32_t* src, int pairs, uint32_t modulate, uint32_t add,
              int kind) {
    // Kinds outside 1..7 leave dst untouched, as PixelKernels.h describes.
    if (kind < kBlendCopy || kind > kBlendDarken) return;
    // The add colour's alpha is cleared, so prepare cannot raise the source alpha.
    add &= 0x00FFFFFFu;
    bool neutral = modulate == kNeutralModulate && add == 0;
    for (int i = 0; i < pairs; ++i) {
        uint32_t s0 = src[2 * i], s1 = src[2 * i + 1];
        if (kind == kBlendCopy) {
            dst[2 * i] = neutral ? s0 : Prepare(s0, modulate, add);
            dst[2 * i + 1] = neutral ? s1 : Prepare(s1, modulate, add);
            continue;
        }
        // Skipping is only a shortcut: a pixel with alpha 0 mixes with a = 0 and returns d
        // unchanged.
        if ((s0 >> 24) == 0 && (s1 >> 24) == 0) continue;
        dst[2 * i] = Mix(dst[2 * i], Prepare(s0, modulate, add), kind);
        dst[2 * i + 1] = Mix(dst[2 * i + 1], Prepare(s1, modulate, add), kind);
    }
}

// The fill colour is not prepared, and there is no transparent skip.
void FillRow(uint32_t* dst, int pairs, uint32_t colour, int kind) {
    if (kind < kBlendCopy || kind > kBlendDarken) return;
    for (int i = 0; i < 2 * pairs; ++i)
        dst[i] = kind == kBlendCopy ? colour : Mix(dst[i], colour, kind);
}

void WipeRow(uint32_t* dst, const uint32_t* src, int pairs, int threshold) {
    for (int i = 0; i < 2 * pairs; ++i) {
        uint32_t s = src[i], d = dst[i];
        // For example, threshold 100 and rule alpha 104 give f = 32. Alpha 132 or more gives 255,
        // and alpha 100 or less gives 0.
        int f = (Channel(s, 3) - threshold) * 8;
        f = f < 0 ? 0 : (f > 255 ? 255 : f);
        uint32_t r = 0;
        for (int c = 0; c < 4; ++c) {
            int sc = Channel(s, c);
            // The mix starts at the source channel and moves toward dst by f / 2. So f = 0 writes
            // the source, and f = 32 gives s + ((d - s) * 16 >> 7), about an eighth of the way.
            // Alpha is mixed the same way.
            r |= static_cast<uint32_t>(MixChannel(Channel(d, c), sc, f >> 1)) << (8 * c);
        }
        dst[i] = r;
    }
}

// One 7-bit weighted mix per channel.
uint32_t Mix127(uint32_t p, uint32_t q, int t) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        // The weights sum to 127 before >> 7. So t = 0 maps 255 to 253, not 255.
        int v = (Channel(p, i) * (127 - t) + Channel(q, i) * t) >> 7;
        r |= static_cast<uint32_t>(v) << (8 * i);
    }
    return r;
}

void StretchRow(uint32_t* out, const uint32_t* rowA, const uint32_t* rowB, const int* col0,
                const int* col1, const uint8_t* tx, int count, int ty) {
    for (int i = 0; i < count; ++i) {
        // Mixes horizontally in both rows first, then vertically with ty. col0 and col1 must index
        // inside both rows.
        uint32_t top = Mix127(rowA[col0[i]], rowA[col1[i]], tx[i]);
        uint32_t bottom = Mix127(rowB[col0[i]], rowB[col1[i]], tx[i]);
        out[i] = Mix127(top, bottom, ty);
    }
}

void SurfaceRow(uint8_t* out, const uint32_t* in, int count, int format) {
    for (int x = 0; x < count; ++x) {
        uint32_t c = in[x];
        switch (format) {
            case kSurface565: {
                // Keeps the top 5/6/5 bits of the low, middle and high colour bytes, written low
                // byte first. For example, 0xFFFFFFFF becomes 0xFFFF.
                uint32_t v = ((c >> 3) & 0x1F) | ((c >> 5) & 0x7E0) | ((c >> 8) & 0xF800);
                out[2 * x] = static_cast<uint8_t>(v);
                out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                break;
            }
            case kSurface555: {
                // Same as 565 with 5 bits each; bit 15 stays 0.
                uint32_t v = ((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00);
                out[2 * x] = static_cast<uint8_t>(v);
                out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                break;
            }
            case kSurface24:
                // Three bytes per pixel, low byte first; alpha is dropped.
                out[3 * x] = static_cast<uint8_t>(c);
                out[3 * x + 1] = static_cast<uint8_t>(c >> 8);
                out[3 * x + 2] = static_cast<uint8_t>(c >> 16);
                break;
            default:
                // kSurface32 and any unknown format write all four bytes, low byte first.
                for (int i = 0; i < 4; ++i) out[4 * x + i] = static_cast<uint8_t>(c >> (8 * i));
        }
    }
}

void GatherRow(uint32_t* out, const uint32_t* row, const int* col, int count) {
    for (int i = 0; i < count; ++i) out[i] = row[col[i]];
}

}  // namespace

// Built once on first use; the function-local static gives the vector sets a fixed comparison
// target.
const KernelSet& ReferenceKernels() {
    static const KernelSet set{"reference", BlendRow,   FillRow,  WipeRow,
                               StretchRow,  SurfaceRow, GatherRow};
    return set;
}

}  // namespace suzuri
