// Stand-in text drawing until the font slots arrive: every character is a filled box of its
// advance (width for a two-byte code, width / 2 for a one-byte code) by the height, one pixel
// short on the right and bottom so that neighbours stay apart; spaces draw nothing.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/Sjis.h"
#include "graphics/ARGB8888.h"
#include "graphics/PixelKernels.h"
#include "text/FontSystem.h"

namespace suzuri {

namespace {

constexpr int kMaxCell = 1 << 16;

}  // namespace

TTextAdvance DrawGlyph(int /*slot*/, TARGB8888& image, int x, int y, bool vertical, uint32_t colour,
                       int width, int height, uint32_t code) {
    if (width <= 0 || height <= 0) return {};
    width = std::min(width, kMaxCell);
    height = std::min(height, kMaxCell);
    const int advance = code > 0xFF ? width : width / 2;
    const bool space = code == 0x20 || code == 0x8140;
    if (!space && advance > 1 && height > 1 && !image.Empty()) {
        const int64_t x2 = static_cast<int64_t>(x) + advance - 1;
        const int64_t y2 = static_cast<int64_t>(y) + height - 1;
        image.FillRect(x, y, static_cast<int>(std::min<int64_t>(x2, INT32_MAX)),
                       static_cast<int>(std::min<int64_t>(y2, INT32_MAX)), colour, kBlendCopy);
    }
    if (vertical) return {width, height};
    return {advance, height};
}

TTextAdvance DrawText(TARGB8888& image, int x, int y, bool vertical, int slot, uint32_t colour,
                      int width, int height, std::string_view cp932) {
    TTextAdvance extent;
    for (size_t i = 0; i < cp932.size();) {
        const size_t n = CharLength(cp932, i);
        uint32_t code = static_cast<unsigned char>(cp932[i]);
        if (n == 2) code = code * 256 + static_cast<unsigned char>(cp932[i + 1]);
        i += n;
        const TTextAdvance a =
            DrawGlyph(slot, image, vertical ? x : x + extent.dx, vertical ? y + extent.dy : y,
                      vertical, colour, width, height, code);
        if (vertical) {
            extent.dx = a.dx;
            extent.dy += a.dy;
        } else {
            extent.dx += a.dx;
            extent.dy = a.dy;
        }
    }
    return extent;
}

}  // namespace suzuri
