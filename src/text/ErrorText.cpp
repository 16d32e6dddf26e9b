/*
 * Draws error messages one character at a time with a system font built for one sample per pixel.
 * Each CP932 character is decoded and its glyph is fetched at the cell height. The character's
 * cell is then filled with the background, and every covered pixel is set to the text colour
 * without blending. The x position only moves along one line; nothing wraps.
 */
#include "text/ErrorText.h"

#include <algorithm>
#include <string>

#include "base/TextConv.h"
#include "text/FontSystem.h"
#include "text/SystemFont.h"

namespace suzuri {

TErrorText::TErrorText(std::string_view familyUtf8, int cellHeight)
    // One sample per pixel: the display writes a single colour, without smoothing.
    : font_(
          std::make_unique<TSystemFont>(Utf8ToCp932(familyUtf8), 0, false, DefaultFontStyle(), 1)),
      cellHeight_(std::max(cellHeight, 1)) {}

TErrorText::~TErrorText() = default;

bool TErrorText::HasFace() const {
    return font_->HasFace();
}

std::string TErrorText::FontFile() const {
    return font_->FaceFile();
}

int TErrorText::Draw(const TPixelView& target, int x, int y, std::string_view cp932,
                     uint32_t colour, uint32_t background) {
    auto fill = [&](int left, int top, int width, int height, uint32_t value) {
        // The bounds are clipped to the target; taking max(x0, x1) as the end gives an empty fill
        // when the rectangle lies wholly left or right of it.
        const int x0 = std::max(left, 0), x1 = std::min(left + width, target.width);
        const int y0 = std::max(top, 0), y1 = std::min(top + height, target.height);
        for (int row = y0; row < y1; ++row) {
            uint32_t* line = target.pixels + static_cast<ptrdiff_t>(row) * target.pitch;
            std::fill(line + x0, line + std::max(x0, x1), value);
        }
    };
    // A missing buffer, an empty size or a pitch shorter than a row draws nothing and returns x
    // unchanged.
    if (!target.pixels || target.width <= 0 || target.height <= 0 || target.pitch < target.width) {
        return x;
    }
    size_t pos = 0;
    while (pos < cp932.size()) {
        const uint32_t code = NextCharacter(cp932, pos);
        // A full-width cell is as wide as the line is high.
        const TCachedGlyph& glyph = font_->Glyph(code, 0, cellHeight_, cellHeight_);
        // Without a glyph every character keeps a cell of the usual width, so the layout holds.
        const int advance = glyph.advanceX > 0 ? glyph.advanceX
                            : code < 0x100     ? cellHeight_ / 2
                                               : cellHeight_;
        fill(x, y, advance, cellHeight_, background);
        for (int row = 0; row < glyph.height; ++row) {
            const int py = y + row;
            if (py < 0 || py >= target.height) continue;
            uint32_t* line = target.pixels + static_cast<ptrdiff_t>(py) * target.pitch;
            const uint8_t* cover = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
            // Columns past the advance are cut so that a glyph never paints outside its own
            // background cell; any nonzero coverage counts as ink.
            for (int col = 0; col < std::min(glyph.width, advance); ++col) {
                const int px = x + col;
                if (px >= 0 && px < target.width && cover[col] != 0) line[px] = colour;
            }
        }
        x += advance;
    }
    return x;
}

}  // namespace suzuri
