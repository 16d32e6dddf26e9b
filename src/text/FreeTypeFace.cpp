#include "text/FreeTypeFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace suzuri {

namespace {

constexpr int kMaxWeightStep = 9;
// FreeType refuses sizes past 16-bit pixel counts; nothing on a screen is that large.
constexpr int kMaxPixelSize = 4096;

// Copies FreeType's smooth coverage bytes out of the slot.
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
        std::copy(bits, bits + glyph.width,
                  glyph.coverage.data() + static_cast<size_t>(row) * glyph.width);
    }
}

// The Unicode vertical presentation forms of the punctuation and brackets Japanese text uses,
// for faces whose layout tables give no vertical forms of their own.
char32_t PresentationForm(char32_t cp) {
    static constexpr std::pair<char32_t, char32_t> kForms[] = {
        {U'、', 0xFE11}, {U'。', 0xFE12}, {U'，', 0xFE10}, {U'：', 0xFE13}, {U'；', 0xFE14},
        {U'！', 0xFE15}, {U'？', 0xFE16}, {U'…', 0xFE19},  {U'‥', 0xFE30},  {U'―', 0xFE31},
        {U'—', 0xFE31},  {U'（', 0xFE35}, {U'）', 0xFE36}, {U'｛', 0xFE37}, {U'｝', 0xFE38},
        {U'〔', 0xFE39}, {U'〕', 0xFE3A}, {U'【', 0xFE3B}, {U'】', 0xFE3C}, {U'《', 0xFE3D},
        {U'》', 0xFE3E}, {U'〈', 0xFE3F}, {U'〉', 0xFE40}, {U'「', 0xFE41}, {U'」', 0xFE42},
        {U'『', 0xFE43}, {U'』', 0xFE44}, {U'［', 0xFE47}, {U'］', 0xFE48}};
    for (auto [from, to] : kForms) {
        if (from == cp) return to;
    }
    return cp;
}

}  // namespace

struct TFreeTypeFace::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The same file read by HarfBuzz for its layout tables, opened at the first vertical glyph;
    // null when the face has no substitutions (or HarfBuzz cannot read it).
    bool layoutOpened = false;
    hb_font_t* layout = nullptr;
    // Vertical glyphs found so far: shaping costs more than a cache lookup.
    std::unordered_map<char32_t, unsigned> vertical;
    ~Face() {
        if (layout) hb_font_destroy(layout);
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

unsigned TFreeTypeFace::GlyphIndex(char32_t codePoint, bool vertical) const {
    if (!face_) return 0;
    Face& f = *face_;
    const FT_UInt nominal = FT_Get_Char_Index(f.face, codePoint);
    if (!vertical || nominal == 0) return nominal;
    if (auto known = f.vertical.find(codePoint); known != f.vertical.end()) return known->second;
    if (!f.layoutOpened) {
        f.layoutOpened = true;
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(file_.c_str());
        if (blob) {
            // The low 16 bits of FreeType's index are the face in a collection.
            hb_face_t* layoutFace =
                hb_face_create(blob, static_cast<unsigned>(f.face->face_index & 0xFFFF));
            if (hb_ot_layout_has_substitution(layoutFace)) f.layout = hb_font_create(layoutFace);
            hb_face_destroy(layoutFace);
            hb_blob_destroy(blob);
        }
    }
    unsigned index = nominal;
    if (f.layout) {
        // The character shaped alone down the line as Japanese text: "vert" swaps in the
        // vertical form where the face has one.
        hb_buffer_t* buffer = hb_buffer_create();
        const hb_codepoint_t cp = codePoint;
        hb_buffer_add_codepoints(buffer, &cp, 1, 0, 1);
        hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
        hb_buffer_set_script(buffer, HB_SCRIPT_HAN);
        hb_buffer_set_language(buffer, hb_language_from_string("ja", -1));
        const hb_feature_t vert = {HB_TAG('v', 'e', 'r', 't'), 1, HB_FEATURE_GLOBAL_START,
                                   HB_FEATURE_GLOBAL_END};
        hb_shape(f.layout, buffer, &vert, 1);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        // A glyph past the face's count (a damaged table) is not drawn from.
        if (count == 1 && info[0].codepoint != 0 &&
            info[0].codepoint < static_cast<unsigned>(f.face->num_glyphs)) {
            index = info[0].codepoint;
        }
        hb_buffer_destroy(buffer);
    }
    if (index == nominal) {
        const char32_t form = PresentationForm(codePoint);
        if (form != codePoint) {
            if (const FT_UInt formIndex = FT_Get_Char_Index(f.face, form)) index = formIndex;
        }
    }
    f.vertical.emplace(codePoint, index);
    return index;
}

bool TFreeTypeFace::RenderMono(char32_t codePoint, TGlyphBitmap& glyph, int weightStep, bool hinted,
                               bool vertical) const {
    if (!RenderMonoPacked(codePoint, glyph, weightStep, hinted, vertical)) return false;
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.rows, 0);
    for (int row = 0; row < glyph.rows; ++row) {
        const uint8_t* bits = glyph.bits.data() + static_cast<size_t>(row) * glyph.pitch;
        uint8_t* out = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
        for (int col = 0; col < glyph.width; ++col)
            out[col] = (bits[col >> 3] >> (7 - (col & 7))) & 1;
    }
    return true;
}

bool TFreeTypeFace::RenderMonoPacked(char32_t codePoint, TGlyphBitmap& glyph, int weightStep,
                                     bool hinted, bool vertical) const {
    TMonoView view;
    if (!RenderMonoView(codePoint, view, weightStep, hinted, vertical)) return false;
    glyph.advance = view.advance;
    glyph.left = view.left;
    glyph.top = view.top;
    glyph.width = view.width;
    glyph.rows = view.rows;
    glyph.pitch = view.pitch;
    glyph.coverage.clear();
    glyph.bits.resize(static_cast<size_t>(view.pitch) * view.rows);
    for (int row = 0; row < view.rows; ++row) {
        const uint8_t* from = view.bits + static_cast<ptrdiff_t>(row) * view.stride;
        std::copy(from, from + view.pitch,
                  glyph.bits.data() + static_cast<size_t>(row) * view.pitch);
    }
    return true;
}

bool TFreeTypeFace::RenderMonoView(char32_t codePoint, TMonoView& view, int weightStep, bool hinted,
                                   bool vertical) const {
    if (!face_ || pixelHeight_ == 0) return false;
    FT_Face face = face_->face;
    const FT_UInt index = GlyphIndex(codePoint, vertical);
    if (index == 0) return false;
    const int step = std::clamp(weightStep, 0, kMaxWeightStep);
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (hinted ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
    // Strokes left as they are: FreeType renders (hard-edged) as it loads, which spares it
    // setting up a bitmap for the loaded outline that a separate render sets up again.
    if (step == 0) flags |= FT_LOAD_RENDER | FT_LOAD_MONOCHROME;
    if (FT_Load_Glyph(face, index, flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (step > 0) {
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // Weight 700 (step 3) widens the strokes by a 24th of the em, as bold faces usually
            // do; each further step by as much again divided by three.
            const FT_Pos strength =
                static_cast<FT_Pos>(std::min(pixelWidth_, pixelHeight_)) * 64 * step / 72;
            FT_Outline_EmboldenXY(&slot->outline, strength, strength);
            slot->advance.x += strength;
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    const int pitch = (width + 7) / 8;
    // Rows running upwards (a negative pitch) or shorter than the width are not read.
    if (rows > 0 && (bitmap.pitch < pitch || !bitmap.buffer)) return false;
    view.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    view.left = slot->bitmap_left;
    view.top = slot->bitmap_top;
    view.width = width;
    view.rows = rows;
    view.pitch = pitch;
    view.stride = rows > 0 ? bitmap.pitch : pitch;
    view.bits = bitmap.buffer;
    return true;
}

bool TFreeTypeFace::RenderSmooth(char32_t codePoint, TGlyphBitmap& glyph) const {
    if (!face_ || pixelHeight_ == 0) return false;
    FT_Face face = face_->face;
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return false;
    if (face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    CopyBitmap(face->glyph, glyph);
    return true;
}

}  // namespace suzuri
