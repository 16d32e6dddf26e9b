// One font file opened through FreeType: the only place the engine talks to the rasteriser (and to
// HarfBuzz, which finds a face's vertical forms). Glyphs come out as hard-edged coverage rows (0 or
// 1), which the platform fonts supersample into smooth ones, or as FreeType's own 8-bit coverage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace suzuri {

// A rendered glyph: `rows` rows of `width` coverage bytes, placed `left` pixels right of the pen
// and `top` pixels above the baseline; the pen then moves by `advance`.
struct TGlyphBitmap {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;
    // Packed rows of a hard-edged glyph (RenderMonoPacked): `pitch` bytes a row, eight pixels a
    // byte, the leftmost in bit 7.
    int pitch = 0;
    std::vector<uint8_t> bits;
    bool On(int x, int y) const { return coverage[static_cast<size_t>(y) * width + x] != 0; }
};

// A hard-edged glyph as FreeType left it (RenderMonoView): `rows` packed rows of `pitch` bytes,
// eight pixels a byte, the leftmost in bit 7, each row `stride` bytes after the one above. The
// bits stay valid until the face renders again.
struct TMonoView {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int pitch = 0;
    int stride = 0;
    const uint8_t* bits = nullptr;
};

class TFreeTypeFace {
  public:
    // Opens face `faceIndex` of the file at an em `pixelHeight` high and as wide; Valid() tells
    // whether the file could be read as a font.
    TFreeTypeFace(const std::string& file, int pixelHeight, int faceIndex = 0);
    ~TFreeTypeFace();
    TFreeTypeFace(const TFreeTypeFace&) = delete;
    TFreeTypeFace& operator=(const TFreeTypeFace&) = delete;

    bool Valid() const { return face_ != nullptr; }
    const std::string& File() const { return file_; }
    // Changes the em size (pixels); a full-width character fills `width`. Cheap when unchanged.
    void SetPixelSize(int width, int height);
    int PixelWidth() const { return pixelWidth_; }
    int PixelHeight() const { return pixelHeight_; }
    // The baseline from the top of a line `PixelHeight()` high, split as the face divides ascent
    // and descent.
    int Baseline() const { return baseline_; }
    bool HasGlyph(char32_t codePoint) const;
    // The face's glyph for a character, 0 when it has none. In vertical writing punctuation and
    // brackets take their vertical forms: the face's own ("vert" substitution of its OpenType
    // layout), else the Unicode vertical presentation form when the face maps it, else the
    // horizontal glyph.
    unsigned GlyphIndex(char32_t codePoint, bool vertical = false) const;
    // Renders one character without smoothing (coverage 0 or 1), its strokes widened for the
    // weight 400 + 100 × weightStep (3 is the usual bold, steps past 9 count as 9); false when
    // the face has no such glyph or no face. `hinted` fits the outline to the pixel grid, which
    // matters when the raster is shown as it is and costs much time when it is supersampled.
    // `vertical` takes the character's vertical form (GlyphIndex).
    bool RenderMono(char32_t codePoint, TGlyphBitmap& glyph, int weightStep = 0, bool hinted = true,
                    bool vertical = false) const;
    // RenderMono with the rows left packed in `bits` (`coverage` stays empty): what the
    // supersampling reads, without a byte per pixel.
    bool RenderMonoPacked(char32_t codePoint, TGlyphBitmap& glyph, int weightStep, bool hinted,
                          bool vertical) const;
    // RenderMonoPacked without the copy: the rows are read where FreeType drew them.
    bool RenderMonoView(char32_t codePoint, TMonoView& view, int weightStep, bool hinted,
                        bool vertical) const;
    // Renders one character with FreeType's own anti-aliasing (coverage 0..255).
    bool RenderSmooth(char32_t codePoint, TGlyphBitmap& glyph) const;

  private:
    struct Face;
    std::unique_ptr<Face> face_;
    std::string file_;
    int pixelWidth_;
    int pixelHeight_;
    int baseline_ = 0;
};

}  // namespace suzuri
