// TBitmapFont: pre-rendered glyphs from a ".of" pair (the horizontal set and the "@" vertical
// set): 8-bit glyph pages of 16 × 16 cells whose bytes index a 256-colour palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

class TARGB8888;
class TMemoryStream;
struct TTextAdvance;

// The ".of" layout (little-endian).
namespace offile {
inline constexpr size_t kUnusedBytes = 64;
inline constexpr size_t kGlyphCount = 16384;
inline constexpr size_t kMapOffset = kUnusedBytes;
inline constexpr size_t kAdvanceWidthOffset = kMapOffset + 2 * kGlyphCount;
inline constexpr size_t kAdvanceHeightOffset = kAdvanceWidthOffset + kGlyphCount;
inline constexpr size_t kPaletteOffset = kAdvanceHeightOffset + kGlyphCount;
inline constexpr size_t kCellWidthOffset = kPaletteOffset + 256 * 4;  // 66624
inline constexpr size_t kCellHeightOffset = kCellWidthOffset + 2;
inline constexpr size_t kPageCountOffset = kCellHeightOffset + 2;
inline constexpr size_t kPageWidthOffset = kPageCountOffset + 1;
inline constexpr size_t kPageHeightOffset = kPageWidthOffset + 2;
inline constexpr size_t kColourModeOffset = kPageHeightOffset + 2;
inline constexpr size_t kHeaderSize = kColourModeOffset + 1;  // 66634
inline constexpr int kCellsPerSide = 16;
inline constexpr int kColourMultiply = 0;
inline constexpr int kColourTint = 1;
}  // namespace offile

// The glyph index of a CP932 code: one-byte codes as they are, lead bytes 0x81–0x9F and 0xE0–0xFF
// folded below 16384; 0 for anything else.
int BitmapGlyphIndex(uint32_t code);

// One ".of" file.
struct TBitmapGlyphSet {
    std::vector<uint16_t> map;  // per glyph index: 0 none, else page << 8 | row << 4 | column
    std::vector<uint8_t> advanceWidth;   // 1/128 of the cell width
    std::vector<uint8_t> advanceHeight;  // 1/128 of the cell height
    std::array<uint32_t, 256> palette{};
    int cellWidth = 0;
    int cellHeight = 0;
    int pageCount = 0;  // 0: the set draws nothing
    int pageWidth = 0;
    int pageHeight = 0;
    int colourMode = offile::kColourMultiply;
    std::vector<uint8_t> pages;  // pageCount pages of pageWidth × pageHeight palette indices

    // Reads a whole file; raises EError naming `name` and what is wrong when any count, size or
    // index does not fit the file. Every map entry is checked against the pages here, so drawing
    // never reads outside them.
    static TBitmapGlyphSet Parse(std::span<const uint8_t> bytes, std::string_view name);
    // The file bytes of the set (the unused header bytes zero).
    std::vector<uint8_t> Serialise() const;
};

class TBitmapFont {
  public:
    // Either set may be empty (its file was absent).
    TBitmapFont(TBitmapGlyphSet horizontal, TBitmapGlyphSet vertical);
    // Parses either stream when present (null: absent); raises EError for a damaged file, naming
    // it name + ".of" or "@" + name + ".of".
    static TBitmapFont Load(const TMemoryStream* horizontal, const TMemoryStream* vertical,
                            std::string_view name);

    const TBitmapGlyphSet& Horizontal() const { return horizontal_; }
    const TBitmapGlyphSet& Vertical() const { return vertical_; }

    // Draws with the vertical set when `vertical`, else the horizontal one. (0, 0) when the set
    // has no such glyph; spaces and a transparent colour only advance. A cell size other than
    // the requested one scales the glyph by nearest neighbour.
    TTextAdvance Draw(TARGB8888& image, int x, int y, bool vertical, uint32_t colour, int width,
                      int height, uint32_t code) const;

  private:
    TBitmapGlyphSet horizontal_;
    TBitmapGlyphSet vertical_;
};

}  // namespace suzuri
