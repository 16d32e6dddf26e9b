// TSystemFont: a platform face rasterised through FreeType, smoothed by supersampling, and drawn
// in up to 16 coloured, offset passes (shadow and outline under the text).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/SystemFontCache.h"

namespace suzuri {

class TARGB8888;
class TFreeTypeFace;
struct TTextAdvance;

// One pass of a style: drawn when its colour's alpha (after the text colour) is not 0.
struct TFontPass {
    uint32_t colour = 0;  // ARGB
    int16_t dx = 0;
    int16_t dy = 0;
    uint8_t weightStep = 0;  // weight 400 + 100 × step
    uint8_t flags = 0;       // kPassKeepColour
};
inline constexpr int kFontPassCount = 16;
// The pass keeps its own colour and takes only the alpha from the text colour.
inline constexpr uint8_t kPassKeepColour = 1;
using TFontStyle = std::array<TFontPass, kFontPassCount>;

// Pass 0 white at (0, 0), every other pass unused.
TFontStyle DefaultFontStyle();

inline constexpr int kMaxAntiAliasFactor = 16;
inline constexpr int kDefaultAntiAliasFactor = 4;

class TSystemFont {
  public:
    // `faceName` is CP932; a leading "@" is dropped. An anti-aliasing factor outside 1..16 counts
    // as the default 4. The face file is found through the platform's font matching once per name.
    TSystemFont(std::string_view faceName, int flags, bool centring, const TFontStyle& style,
                int aaFactor);
    ~TSystemFont();

    const std::string& FaceName() const { return faceName_; }
    int Flags() const { return flags_; }
    bool Centring() const { return centring_; }
    const TFontStyle& Style() const { return style_; }
    int AntiAliasFactor() const { return aaFactor_; }
    // Whether a font file was found for the face (without one, glyphs are blank).
    bool HasFace() const;
    // The font file of the face ("" without one).
    std::string FaceFile() const;

    // The glyph of a CP932 code at that weight in a `width` × `height` cell, from the shared cache
    // or rasterised into it; `vertical` gives the vertical form of punctuation and brackets.
    const TCachedGlyph& Glyph(uint32_t code, int weightStep, int width, int height,
                              bool vertical = false);

    // Draws every pass of the style; spaces draw nothing. Advances (width, height), a half-width
    // space half the width along the line. Vertically, punctuation and brackets take their
    // vertical forms (TFreeTypeFace::GlyphIndex).
    TTextAdvance Draw(TARGB8888& image, int x, int y, bool vertical, uint32_t colour, int width,
                      int height, uint32_t code);

  private:
    std::string faceName_;
    int flags_;
    bool centring_;
    TFontStyle style_;
    int aaFactor_;
    std::shared_ptr<TFreeTypeFace> face_;  // shared through the process-wide face pool
    // Characters (CP932 codes) whose vertical form is the horizontal glyph, and those with a form
    // of their own: the first share the horizontal glyph's cache entry.
    std::unordered_map<uint32_t, bool> verticalSame_;
    // The glyph asked for last and the cache generation it was found in: a character drawn in one
    // pass, or typed again, is found without building its key.
    struct LastGlyph {
        uint32_t code = 0;
        int weightStep = 0;
        int width = 0;
        int height = 0;
        bool vertical = false;
        uint64_t generation = 0;
        const TCachedGlyph* glyph = nullptr;
    };
    LastGlyph last_;
    // Whether the character is drawn with the same glyph down the line as across it.
    bool SameGlyphVertically(uint32_t code);
};

// The platform glyph raster: the character drawn hard-edged at `aaFactor` times the cell size
// (em aaFactor·width wide, aaFactor·height high, weight 400 + 100 × weightStep) into the top-left
// of an 8-bit surface, each aaFactor × aaFactor block then averaged into one coverage byte; the
// advance is the face's own divided by the factor. A face without the character gives a blank glyph
// with advance 0. `vertical` draws the character's vertical form. The key is left empty.
TCachedGlyph RasteriseGlyph(TFreeTypeFace* face, char32_t codePoint, int weightStep, int aaFactor,
                            int width, int height, bool vertical = false);
// RasteriseGlyph into a glyph whose buffers are reused (a cache slot); its key is left as it is.
// Both also give the glyph its row spans.
void RasteriseGlyphInto(TCachedGlyph& glyph, TFreeTypeFace* face, char32_t codePoint,
                        int weightStep, int aaFactor, int width, int height, bool vertical = false);

// Forgets the faces opened so far; fonts made before keep theirs (the start-up benchmark).
void ClearFacePool();

// From now on the face of that name (CP932, a leading "@" ignored) is face `index` of this font
// file rather than the one the platform's font matching picks; an empty file undoes it. Fonts made
// before keep their face. Lets tests draw with a face of known shapes.
void UseFaceFile(std::string_view faceName, const std::string& file, int index = 0);

}  // namespace suzuri
