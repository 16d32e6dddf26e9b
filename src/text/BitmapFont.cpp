/*
 * Parses, writes back and draws ".of" glyph sets. Parse checks every size and map entry against
 * the file so that Draw can index the pages without bounds checks, and Serialise writes the same
 * fields back at the same offsets. Load parses the horizontal file and the "@" vertical file into
 * one TBitmapFont. Draw turns a CP932 code into a glyph index, finds the cell through the map
 * entry, runs the palette through the text colour once per glyph, then copies the cell onto the
 * image, scaling by nearest neighbour when needed.
 */
#include "text/BitmapFont.h"

#include <algorithm>

#include "base/Error.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "graphics/ARGB8888.h"
#include "text/FontSystem.h"
#include "text/GlyphBlend.h"

namespace suzuri {

using namespace offile;

namespace {

// Requested glyph sides past this draw nothing (but still advance).
constexpr int kMaxGlyphSide = 2048;

// The message is a fixed system text followed by the file name and the fault in parentheses, for
// example "…@font.of (unknown colour mode)".
[[noreturn]] void Damaged(std::string_view name, std::string_view what) {
    std::string message = SysText(u8"フォントファイルが壊れています:");
    message.append(name);
    message.append(" (");
    message.append(what);
    message.append(")");
    throw EError(message);
}

}  // namespace

// Examples: 0x41 stays 0x41; 0x82A0 becomes 0x02A0; 0xE040 becomes 0x2040; 0xFFFF becomes 0x3FFF,
// the last of the 16384 indices. The three ranges do not overlap, and every other code shares
// index 0.
int BitmapGlyphIndex(uint32_t code) {
    if (code <= 0xFF) return static_cast<int>(code);
    if (code >= 0x8100 && code <= 0x9FFF) return static_cast<int>(code - 0x8000);
    if (code >= 0xE000 && code <= 0xFFFF) return static_cast<int>(code - 0xC000);
    return 0;
}

TBitmapGlyphSet TBitmapGlyphSet::Parse(std::span<const uint8_t> bytes, std::string_view name) {
    // Every fixed-offset read below lies inside the header, so this one check covers all of them.
    if (bytes.size() < kHeaderSize) Damaged(name, "shorter than the header");
    const uint8_t* p = bytes.data();
    TBitmapGlyphSet set;
    set.cellWidth = LoadLE16(p + kCellWidthOffset);
    set.cellHeight = LoadLE16(p + kCellHeightOffset);
    set.pageCount = p[kPageCountOffset];
    set.pageWidth = LoadLE16(p + kPageWidthOffset);
    set.pageHeight = LoadLE16(p + kPageHeightOffset);
    set.colourMode = p[kColourModeOffset];
    if (set.colourMode != kColourMultiply && set.colourMode != kColourTint) {
        Damaged(name, "unknown colour mode");
    }
    // With no pages, the cell and page sizes go unchecked and every map entry is zeroed below, so
    // the set draws nothing.
    if (set.pageCount > 0) {
        if (set.cellWidth == 0 || set.cellHeight == 0) Damaged(name, "empty cell size");
        // Example: 24-pixel cells need pages at least 384 pixels on each side. Both operands come
        // from 16-bit fields, so the int products cannot overflow.
        if (set.cellWidth * kCellsPerSide > set.pageWidth ||
            set.cellHeight * kCellsPerSide > set.pageHeight) {
            Damaged(name, "16 x 16 cells do not fit the page");
        }
        // The 64-bit product of width, height and up to 255 pages cannot wrap before it is
        // compared with the bytes after the header.
        const uint64_t pageBytes = static_cast<uint64_t>(set.pageWidth) * set.pageHeight;
        if (pageBytes * static_cast<uint64_t>(set.pageCount) > bytes.size() - kHeaderSize) {
            Damaged(name, "the pages run past the end of the file");
        }
    }
    set.map.resize(kGlyphCount);
    for (size_t i = 0; i < kGlyphCount; ++i) {
        const uint16_t entry = LoadLE16(p + kMapOffset + 2 * i);
        // Only the page byte needs checking: row and column are at most 15, and the check above
        // guarantees that 16 cells fit the page, so any nonzero entry on a valid page lies inside
        // it.
        if (entry != 0 && (entry >> 8) >= set.pageCount && set.pageCount > 0) {
            Damaged(name, "a glyph points past the pages");
        }
        set.map[i] = set.pageCount > 0 ? entry : 0;
    }
    set.advanceWidth.assign(p + kAdvanceWidthOffset, p + kAdvanceWidthOffset + kGlyphCount);
    set.advanceHeight.assign(p + kAdvanceHeightOffset, p + kAdvanceHeightOffset + kGlyphCount);
    for (size_t i = 0; i < 256; ++i) set.palette[i] = LoadLE32(p + kPaletteOffset + 4 * i);
    const size_t pagesSize =
        static_cast<size_t>(set.pageWidth) * set.pageHeight * static_cast<size_t>(set.pageCount);
    // Only the pages the header counts are kept; any bytes after them are ignored.
    set.pages.assign(p + kHeaderSize, p + kHeaderSize + pagesSize);
    return set;
}

// Short vectors are written as zeros and entries past 16384 are dropped. The int fields are
// narrowed to their stored 8- or 16-bit widths.
std::vector<uint8_t> TBitmapGlyphSet::Serialise() const {
    const size_t pagesSize =
        static_cast<size_t>(pageWidth) * pageHeight * static_cast<size_t>(pageCount);
    std::vector<uint8_t> out(kHeaderSize + pagesSize, 0);
    uint8_t* p = out.data();
    for (size_t i = 0; i < kGlyphCount; ++i) {
        StoreLE16(p + kMapOffset + 2 * i, i < map.size() ? map[i] : 0);
        p[kAdvanceWidthOffset + i] = i < advanceWidth.size() ? advanceWidth[i] : 0;
        p[kAdvanceHeightOffset + i] = i < advanceHeight.size() ? advanceHeight[i] : 0;
    }
    for (size_t i = 0; i < 256; ++i) StoreLE32(p + kPaletteOffset + 4 * i, palette[i]);
    StoreLE16(p + kCellWidthOffset, static_cast<uint16_t>(cellWidth));
    StoreLE16(p + kCellHeightOffset, static_cast<uint16_t>(cellHeight));
    p[kPageCountOffset] = static_cast<uint8_t>(pageCount);
    StoreLE16(p + kPageWidthOffset, static_cast<uint16_t>(pageWidth));
    StoreLE16(p + kPageHeightOffset, static_cast<uint16_t>(pageHeight));
    p[kColourModeOffset] = static_cast<uint8_t>(colourMode);
    // Copies at most the size the header implies; if pages is shorter, the rest of the output
    // stays zero.
    std::copy(pages.begin(),
              pages.begin() + static_cast<ptrdiff_t>(std::min(pagesSize, pages.size())),
              p + kHeaderSize);
    return out;
}

TBitmapFont::TBitmapFont(TBitmapGlyphSet horizontal, TBitmapGlyphSet vertical)
    : horizontal_(std::move(horizontal)), vertical_(std::move(vertical)) {}

TBitmapFont TBitmapFont::Load(const TMemoryStream* horizontal, const TMemoryStream* vertical,
                              std::string_view name) {
    TBitmapGlyphSet h, v;
    // Errors name the files as the game folder holds them.
    std::string fileName(name);
    fileName.append(".of");
    // An absent stream leaves a default set whose pageCount of 0 makes Draw return (0, 0) for it.
    if (horizontal) h = TBitmapGlyphSet::Parse(horizontal->Bytes(), fileName);
    if (vertical) {
        std::string verticalName = "@";
        verticalName.append(fileName);
        v = TBitmapGlyphSet::Parse(vertical->Bytes(), verticalName);
    }
    return TBitmapFont(std::move(h), std::move(v));
}

TTextAdvance TBitmapFont::Draw(TARGB8888& image, int x, int y, bool vertical, uint32_t colour,
                               int width, int height, uint32_t code) const {
    const TBitmapGlyphSet& set = vertical ? vertical_ : horizontal_;
    if (set.pageCount == 0) return {};
    const int index = BitmapGlyphIndex(code);
    const uint16_t entry = set.map[static_cast<size_t>(index)];
    if (entry == 0) return {};
    const bool native = width == set.cellWidth && height == set.cellHeight;
    const int unitX = native ? set.cellWidth : width;
    const int unitY = native ? set.cellHeight : height;
    // Advances are in 1/128 of the drawn size: a glyph drawn 24 wide with a stored width of 64
    // advances 24 × 64 / 128 = 12 pixels.
    const TTextAdvance advance{unitX * set.advanceWidth[static_cast<size_t>(index)] / 128,
                               unitY * set.advanceHeight[static_cast<size_t>(index)] / 128};
    // Spaces (0x20 and the full-width 0x8140) and a colour with a zero alpha byte keep their
    // advance but draw nothing; the same holds for sizes outside 1 to 2048, which also keeps the
    // step division below from dividing by zero.
    if (code == 0x20 || code == 0x8140 || (colour >> 24) == 0) return advance;
    if (width <= 0 || height <= 0 || width > kMaxGlyphSide || height > kMaxGlyphSide) {
        return advance;
    }
    // Example: entry 0x0235 is page 2, row 3, column 5, so the cell starts 3 × cellHeight lines
    // down and 5 × cellWidth pixels across page 2.
    const int page = entry >> 8;
    const int column = entry & 15;
    const int row = (entry >> 4) & 15;
    const uint8_t* cell = set.pages.data() +
                          static_cast<size_t>(page) * set.pageWidth * set.pageHeight +
                          static_cast<size_t>(row) * set.cellHeight * set.pageWidth +
                          static_cast<size_t>(column) * set.cellWidth;
    // The palette through the text colour, worked out once per glyph.
    std::array<uint32_t, 256> paint{};
    // Index 0 stays zero and is skipped while copying, so it is the transparent index.
    for (int i = 1; i < 256; ++i) {
        uint32_t pal = set.palette[static_cast<size_t>(i)];
        uint32_t text = colour;
        // Tint adds the text colour's red, green and blue to the palette's, capped at 255, and
        // keeps the palette's alpha. The multiply below then uses white with the text's alpha,
        // which leaves the colour almost unchanged and scales only the alpha.
        if (set.colourMode == kColourTint) {
            uint32_t tinted = pal & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t v =
                    std::min<uint32_t>(((pal >> shift) & 0xFF) + ((colour >> shift) & 0xFF), 255);
                tinted |= v << shift;
            }
            pal = tinted;
            text = colour | 0xFFFFFFu;
        }
        uint32_t g = 0;
        // Each channel, alpha included, becomes palette × text / 256, for example 255 × 128 / 256
        // = 127.
        for (int shift = 0; shift < 32; shift += 8) {
            g |= (((pal >> shift) & 0xFF) * ((text >> shift) & 0xFF) / 256) << shift;
        }
        paint[static_cast<size_t>(i)] = g;
    }
    // Nearest-neighbour steps in 1/1024 of a source pixel.
    const int stepX = set.cellWidth * 1024 / width;
    const int stepY = set.cellHeight * 1024 / height;
    // The glyph rectangle is clipped to the image; a glyph wholly outside it leaves an empty
    // range, so the loops do not run.
    const int x0 = std::max(0, -x), x1 = std::min(width, image.Width() - x);
    const int y0 = std::max(0, -y), y1 = std::min(height, image.Height() - y);
    for (int gy = y0; gy < y1; ++gy) {
        // Clamped to the last source row so that rounding never reads into the next cell.
        const int sy = native ? gy : std::min((gy * stepY) >> 10, set.cellHeight - 1);
        const uint8_t* src = cell + static_cast<size_t>(sy) * set.pageWidth;
        uint32_t* out = image.Row(y + gy) + x;
        for (int gx = x0; gx < x1; ++gx) {
            const int sx = native ? gx : std::min((gx * stepX) >> 10, set.cellWidth - 1);
            const uint8_t index8 = src[sx];
            if (index8 != 0) out[gx] = glyphblend::PaintPixel(out[gx], paint[index8]);
        }
    }
    return advance;
}

}  // namespace suzuri
