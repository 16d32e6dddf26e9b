#include "text/FreeTypeFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace suzuri {

struct TFreeTypeFace::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

TFreeTypeFace::TFreeTypeFace(const std::string& file, int pixelHeight)
    : pixelHeight_(std::max(pixelHeight, 1)) {
    if (file.empty()) return;
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) return;
    if (FT_New_Face(face->library, file.c_str(), 0, &face->face) != 0) return;
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixelHeight_)) != 0) return;
    const long ascent = face->face->ascender;
    const long descent = -static_cast<long>(face->face->descender);
    baseline_ = ascent + descent > 0
                    ? static_cast<int>((ascent * pixelHeight_ + (ascent + descent) / 2) /
                                       (ascent + descent))
                    : pixelHeight_ * 7 / 8;
    face_ = std::move(face);
}

TFreeTypeFace::~TFreeTypeFace() = default;

bool TFreeTypeFace::RenderMono(char32_t codePoint, TGlyphBitmap& glyph) const {
    if (!face_ || FT_Load_Char(face_->face, codePoint,
                               FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
        return false;
    }
    const FT_GlyphSlot slot = face_->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.rows, 0);
    for (int row = 0; row < glyph.rows; ++row) {
        const unsigned char* bits = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        for (int col = 0; col < glyph.width; ++col) {
            const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                ? (bits[col >> 3] >> (7 - (col & 7))) & 1
                                : bits[col] >= 128;
            glyph.coverage[static_cast<size_t>(row) * glyph.width + col] = on ? 1 : 0;
        }
    }
    return true;
}

}  // namespace suzuri
