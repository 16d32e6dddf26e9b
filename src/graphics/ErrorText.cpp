/*
 * Draws CP932 text straight into a pixel view with a monochrome FreeType face located through
 * fontconfig. FindFontFile asks fontconfig for the family, with Japanese as the language, and
 * returns the matched file path or an empty string. The constructor opens that file at the cell
 * height and derives the baseline. Draw converts the text to UTF-8, splits it into code points
 * with CodePoints and paints each glyph over a background-filled cell, clipping every write to the
 * view. Without a face, Draw still fills and advances each cell, so the layout stays the same.
 */
#include "graphics/ErrorText.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

#include "base/TextConv.h"

namespace suzuri {

namespace {

// Code points of UTF-8 text; a broken sequence becomes U+FFFD and decoding goes on after it.
std::vector<char32_t> CodePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        // The lead byte gives the count of continuation bytes: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three. A stray continuation byte or 11111xxx gives -1.
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        // Also catches a sequence cut off by the end of the text. With E3 81 last, two bytes
        // remain for a lead that needs three, so only the lead becomes U+FFFD and the next byte is
        // tried on its own.
        if (extra < 0 || utf8.size() - i <= static_cast<size_t>(extra)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead: 0x3F >> 1 = 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // A bad continuation byte replaces only the lead, so the bytes after it are decoded again
        // from the start.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace

// Returns an empty string when the configuration cannot be loaded, the pattern cannot be made or
// the match carries no file.
std::string FindFontFile(std::string_view familyUtf8) {
    // A configuration of our own, freed again: the process-wide one would stay for good.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string file;
    if (FcPattern* pattern = FcPatternCreate()) {
        const std::string family(familyUtf8);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // A Japanese system face is often installed under another name: asking for the language
        // makes fontconfig fall back to a Japanese face instead of a Latin one.
        if (FcLangSet* langs = FcLangSetCreate()) {
            FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
            FcPatternAddLangSet(pattern, FC_LANG, langs);
            FcLangSetDestroy(langs);
        }
        // Configuration substitution, then default substitution, must run before matching; they
        // fill in the fields FcFontMatch compares.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                file = reinterpret_cast<const char*>(path);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

// Owns the FreeType library and face. The destructor frees the face before the library that made
// it, and either may still be null when construction stopped early.
struct TErrorText::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int baseline = 0;  // from the top of a cell
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

TErrorText::TErrorText(std::string_view familyUtf8, int cellHeight)
    : cellHeight_(std::max(cellHeight, 1)) {
    fontFile_ = FindFontFile(familyUtf8);
    // Each early return leaves face_ null while the unique_ptr frees whatever was made, so
    // HasFace() reports the failure.
    if (fontFile_.empty()) return;
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) return;
    if (FT_New_Face(face->library, fontFile_.c_str(), 0, &face->face) != 0) return;
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(cellHeight_)) != 0) return;
    // The cell holds ascent and descent together; the baseline splits it as the face does.
    const long ascent = face->face->ascender;
    const long descent = -static_cast<long>(face->face->descender);
    face->baseline =
        ascent + descent > 0
            ? static_cast<int>((ascent * cellHeight_ + (ascent + descent) / 2) / (ascent + descent))
            : cellHeight_ * 7 / 8;
    face_ = std::move(face);
}

TErrorText::~TErrorText() = default;

bool TErrorText::HasFace() const {
    return face_ != nullptr;
}

int TErrorText::Draw(const TPixelView& target, int x, int y, std::string_view cp932,
                     uint32_t colour, uint32_t background) {
    // Fills a rectangle clipped to the view. std::max(x0, x1) keeps the end from falling before
    // the start when the rectangle lies wholly outside.
    auto fill = [&](int left, int top, int width, int height, uint32_t value) {
        const int x0 = std::max(left, 0), x1 = std::min(left + width, target.width);
        const int y0 = std::max(top, 0), y1 = std::min(top + height, target.height);
        for (int row = y0; row < y1; ++row) {
            uint32_t* line = target.pixels + static_cast<ptrdiff_t>(row) * target.pitch;
            std::fill(line + x0, line + std::max(x0, x1), value);
        }
    };
    // A view that is empty, or whose pitch is shorter than its width, draws nothing and returns x
    // unchanged.
    if (!target.pixels || target.width <= 0 || target.height <= 0 || target.pitch < target.width) {
        return x;
    }
    const std::vector<char32_t> text = CodePoints(Cp932ToUtf8(cp932));
    for (char32_t cp : text) {
        // Without a face every character keeps a cell of the usual width, so the layout holds.
        int advance = cp < 0x80 ? cellHeight_ / 2 : cellHeight_;
        if (!face_ ||
            FT_Load_Char(face_->face, cp,
                         FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
            fill(x, y, advance, cellHeight_, background);
            x += advance;
            continue;
        }
        const FT_GlyphSlot slot = face_->face->glyph;
        // advance.x is in 26.6 fixed point. Adding 32 before the shift rounds to the nearest
        // pixel, so 8.5 pixels (544) becomes 9.
        advance = static_cast<int>((slot->advance.x + 32) >> 6);
        fill(x, y, advance, cellHeight_, background);
        const FT_Bitmap& bitmap = slot->bitmap;
        const int left = x + slot->bitmap_left;
        // bitmap_top is the glyph's top above the baseline, so the first bitmap row lands that far
        // above the baseline row.
        const int top = y + face_->baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int py = top + static_cast<int>(row);
            if (py < 0 || py >= target.height) continue;
            const unsigned char* bits = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            uint32_t* line = target.pixels + static_cast<ptrdiff_t>(py) * target.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int px = left + static_cast<int>(col);
                if (px < 0 || px >= target.width) continue;
                // Mono bitmaps pack eight pixels per byte, most significant bit first; any other
                // mode is thresholded at half. Only set pixels are written, over the background
                // filled above.
                const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                    ? (bits[col >> 3] >> (7 - (col & 7))) & 1
                                    : bits[col] >= 128;
                if (on) line[px] = colour;
            }
        }
        x += advance;
    }
    // Returns x past the last character, so calls can continue on the same line.
    return x;
}

}  // namespace suzuri
