#include "text/ErrorText.h"

#include <algorithm>
#include <string>

#include "base/TextConv.h"
#include "platform/FontEnum.h"
#include "text/FreeTypeFace.h"

namespace suzuri {

TErrorText::TErrorText(std::string_view familyUtf8, int cellHeight)
    : fontFile_(FindFontFile(familyUtf8)), cellHeight_(std::max(cellHeight, 1)) {
    auto face = std::make_unique<TFreeTypeFace>(fontFile_, cellHeight_);
    if (face->Valid()) face_ = std::move(face);
}

TErrorText::~TErrorText() = default;

bool TErrorText::HasFace() const {
    return face_ != nullptr;
}

int TErrorText::Draw(const TPixelView& target, int x, int y, std::string_view cp932,
                     uint32_t colour, uint32_t background) {
    auto fill = [&](int left, int top, int width, int height, uint32_t value) {
        const int x0 = std::max(left, 0), x1 = std::min(left + width, target.width);
        const int y0 = std::max(top, 0), y1 = std::min(top + height, target.height);
        for (int row = y0; row < y1; ++row) {
            uint32_t* line = target.pixels + static_cast<ptrdiff_t>(row) * target.pitch;
            std::fill(line + x0, line + std::max(x0, x1), value);
        }
    };
    if (!target.pixels || target.width <= 0 || target.height <= 0 || target.pitch < target.width) {
        return x;
    }
    TGlyphBitmap glyph;
    for (char32_t cp : Cp932ToCodePoints(cp932)) {
        // Without a glyph every character keeps a cell of the usual width, so the layout holds.
        if (!face_ || !face_->RenderMono(cp, glyph)) {
            const int advance = cp < 0x80 ? cellHeight_ / 2 : cellHeight_;
            fill(x, y, advance, cellHeight_, background);
            x += advance;
            continue;
        }
        fill(x, y, glyph.advance, cellHeight_, background);
        const int left = x + glyph.left;
        const int top = y + face_->Baseline() - glyph.top;
        for (int row = 0; row < glyph.rows; ++row) {
            const int py = top + row;
            if (py < 0 || py >= target.height) continue;
            uint32_t* line = target.pixels + static_cast<ptrdiff_t>(py) * target.pitch;
            for (int col = 0; col < glyph.width; ++col) {
                const int px = left + col;
                if (px >= 0 && px < target.width && glyph.On(col, row)) line[px] = colour;
            }
        }
        x += glyph.advance;
    }
    return x;
}

}  // namespace suzuri
