// One font file opened through FreeType at a pixel height: the only place the engine talks to the
// rasteriser. Glyphs come out as 1-bit coverage rows, ready to be written in any colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace suzuri {

// A rendered glyph: `rows` rows of `width` coverage bytes (0 or 1), placed `left` pixels right of
// the pen and `top` pixels above the baseline; the pen then moves by `advance`.
struct TGlyphBitmap {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;
    bool On(int x, int y) const { return coverage[static_cast<size_t>(y) * width + x] != 0; }
};

class TFreeTypeFace {
  public:
    // Opens the face; Valid() tells whether the file could be read as a font at that height.
    TFreeTypeFace(const std::string& file, int pixelHeight);
    ~TFreeTypeFace();
    TFreeTypeFace(const TFreeTypeFace&) = delete;
    TFreeTypeFace& operator=(const TFreeTypeFace&) = delete;

    bool Valid() const { return face_ != nullptr; }
    int PixelHeight() const { return pixelHeight_; }
    // The baseline from the top of a line `pixelHeight` high, split as the face divides ascent
    // and descent.
    int Baseline() const { return baseline_; }
    // Renders one character without smoothing; false when the face has no such glyph or no face.
    bool RenderMono(char32_t codePoint, TGlyphBitmap& glyph) const;

  private:
    struct Face;
    std::unique_ptr<Face> face_;
    int pixelHeight_;
    int baseline_ = 0;
};

}  // namespace suzuri
