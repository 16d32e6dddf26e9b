#include "text/FreeTypeFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>

namespace suzuri {

namespace {

constexpr int kMaxWeightStep = 9;
// FreeType refuses sizes past 16-bit pixel counts; nothing on a screen is that large.
constexpr int kMaxPixelSize = 4096;

// Copies the rendered slot bitmap as coverage bytes: 0/1 for mono, 0..255 for grey.
void CopyBitmap(const FT_GlyphSlot slot, TGlyphBitmap& glyph) {
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.rows, 0);
    for (int row = 0; row < glyph.rows; ++row) {
        const unsigned char* bits = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        uint8_t* out = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int col = 0; col < glyph.width; col += 8) {
                const unsigned byte = bits[col >> 3];
                if (byte == 0) continue;  // the row starts out empty
                for (int k = 0; k < 8 && col + k < glyph.width; ++k) {
                    out[col + k] = static_cast<uint8_t>((byte >> (7 - k)) & 1);
                }
            }
        } else {
            std::copy(bits, bits + glyph.width, out);
        }
    }
}

}  // namespace

struct TFreeTypeFace::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

TFreeTypeFace::TFreeTypeFace(const std::string& file, int pixelHeight, int faceIndex)
    : file_(file), pixelWidth_(0), pixelHeight_(0) {
    if (file.empty()) return;
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) return;
    if (FT_New_Face(face->library, file.c_str(), std::max(faceIndex, 0), &face->face) != 0) return;
    face_ = std::move(face);
    SetPixelSize(pixelHeight, pixelHeight);
    if (pixelHeight_ == 0) face_.reset();
}

TFreeTypeFace::~TFreeTypeFace() = default;

void TFreeTypeFace::SetPixelSize(int width, int height) {
    width = std::clamp(width, 1, kMaxPixelSize);
    height = std::clamp(height, 1, kMaxPixelSize);
    if (!face_ || (width == pixelWidth_ && height == pixelHeight_)) return;
    FT_Face face = face_->face;
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(width), static_cast<FT_UInt>(height)) != 0) {
        return;
    }
    pixelWidth_ = width;
    pixelHeight_ = height;
    const long ascent = face->ascender;
    const long descent = -static_cast<long>(face->descender);
    baseline_ =
        ascent + descent > 0
            ? static_cast<int>((ascent * height + (ascent + descent) / 2) / (ascent + descent))
            : height * 7 / 8;
}

bool TFreeTypeFace::HasGlyph(char32_t codePoint) const {
    return face_ && FT_Get_Char_Index(face_->face, codePoint) != 0;
}

bool TFreeTypeFace::RenderMono(char32_t codePoint, TGlyphBitmap& glyph, int weightStep,
                               bool hinted) const {
    if (!face_ || pixelHeight_ == 0) return false;
    FT_Face face = face_->face;
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0) return false;
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (hinted ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
    if (FT_Load_Glyph(face, index, flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    const int step = std::clamp(weightStep, 0, kMaxWeightStep);
    if (step > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Weight 700 (step 3) widens the strokes by a 24th of the em, as bold faces usually do;
        // each further step by as much again divided by three.
        const FT_Pos strength =
            static_cast<FT_Pos>(std::min(pixelWidth_, pixelHeight_)) * 64 * step / 72;
        FT_Outline_EmboldenXY(&slot->outline, strength, strength);
        slot->advance.x += strength;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
    CopyBitmap(slot, glyph);
    return true;
}

bool TFreeTypeFace::RenderSmooth(char32_t codePoint, TGlyphBitmap& glyph) const {
    if (!face_ || pixelHeight_ == 0) return false;
    FT_Face face = face_->face;
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return false;
    CopyBitmap(face->glyph, glyph);
    return true;
}

}  // namespace suzuri
