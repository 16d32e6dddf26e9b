// Text written straight onto the shown picture by the frame loop's error display, through the
// font system's platform fonts: hard-edged glyphs from the shared glyph cache, each character on
// an opaque background cell, spaced by the glyphs' own advances as a window's text output is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace suzuri {

class TSystemFont;

// 32-bit 0xAARRGGBB pixels, rows top to bottom; pitch counts pixels.
struct TPixelView {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

class TErrorText {
  public:
    // `cellHeight` is the height of a text line in pixels. A face that cannot be found or loaded
    // leaves the writer without glyphs (HasFace() false): it then draws the background cells only.
    TErrorText(std::string_view familyUtf8, int cellHeight);
    ~TErrorText();
    TErrorText(const TErrorText&) = delete;
    TErrorText& operator=(const TErrorText&) = delete;

    bool HasFace() const;
    std::string FontFile() const;
    int CellHeight() const { return cellHeight_; }

    // Writes CP932 text with the top-left corner of its first cell at (x, y), clipped to the
    // pixels: each character's cell (its advance × the cell height) is filled with `background`,
    // then the glyph's pixels are set to `colour`. Returns the x after the last character.
    int Draw(const TPixelView& target, int x, int y, std::string_view cp932, uint32_t colour,
             uint32_t background);

  private:
    std::unique_ptr<TSystemFont> font_;
    int cellHeight_;
};

}  // namespace suzuri
