// How a glyph's pixels meet the picture: the 7-bit mix the image kernels use, with a transparent
// target pixel taking the colour outright.
#pragma once

#include <algorithm>
#include <cstdint>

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
