// The eight font slots and text drawing onto pictures. Layers draw text only through the two
// functions below; which font a slot holds (a platform face through FreeType or a bitmap font from
// a ".of" pair) is the font table's business.
#pragma once

#include <cstdint>
#include <string_view>

namespace suzuri {

class TARGB8888;

constexpr int kFontSlotCount = 8;

// How far the pen moved: across (dx) and down (dy).
struct TTextAdvance {
    int dx = 0;
    int dy = 0;
};

// Draws one CP932 character (a one-byte code, or lead byte * 256 + trail byte) with the font of
// `slot` into `image`, its cell's top-left corner at (x, y), in `colour` (ARGB), `width` × `height`
// pixels. Returns the pen's advance; (0, 0) when the slot's font has no such glyph.
TTextAdvance DrawGlyph(int slot, TARGB8888& image, int x, int y, bool vertical, uint32_t colour,
                       int width, int height, uint32_t code);

// Draws CP932 text character by character with the font of `slot`, falling back to slot 0 for a
// character the slot cannot draw. Horizontally the extent is (sum of dx, dy of the last glyph),
// vertically (dx of the last glyph, sum of dy).
TTextAdvance DrawText(TARGB8888& image, int x, int y, bool vertical, int slot, uint32_t colour,
                      int width, int height, std::string_view cp932);

}  // namespace suzuri
