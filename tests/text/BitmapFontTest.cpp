// Bitmap fonts: reading ".of" files (every damaged form refused with a clear error, the slot kept),
// and drawing their glyphs: palette, colour modes, scaling, spaces and missing glyphs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "graphics/ARGB8888.h"
#include "text/FontSystem.h"

namespace suzuri {
namespace {

using namespace offile;

struct TestGlyph {
    uint32_t code;
    std::vector<uint8_t> pixels;  // cell rows of palette indices
    uint8_t advanceWidth = 128;
};

// One page of 16 × 16 cells; glyph i sits in cell i + 1.
TBitmapGlyphSet MakeSet(int cw, int ch, const std::vector<TestGlyph>& glyphs) {
    TBitmapGlyphSet set;
    set.map.assign(kGlyphCount, 0);
    set.advanceWidth.assign(kGlyphCount, 0);
    set.advanceHeight.assign(kGlyphCount, 0);
    set.cellWidth = cw;
    set.cellHeight = ch;
    set.pageCount = 1;
    set.pageWidth = cw * 16;
    set.pageHeight = ch * 16;
    set.pages.assign(static_cast<size_t>(set.pageWidth) * set.pageHeight, 0);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const int cell = static_cast<int>(i) + 1;
        const size_t index = static_cast<size_t>(BitmapGlyphIndex(glyphs[i].code));
        set.map[index] = static_cast<uint16_t>((cell / 16) << 4 | (cell % 16));
        set.advanceWidth[index] = glyphs[i].advanceWidth;
        set.advanceHeight[index] = 128;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                set.pages[static_cast<size_t>(((cell / 16) * ch + y) * set.pageWidth +
                                              (cell % 16) * cw + x)] =
                    glyphs[i].pixels[static_cast<size_t>(y * cw + x)];
            }
        }
    }
    return set;
}

TEST(BitmapFont, GlyphIndexFoldsTheLeadBytes) {
    const struct {
        uint32_t code;
        int index;
    } cases[] = {{0x41, 0x41},     {0xDF, 0xDF},     {0x8140, 0x140}, {0x9FFC, 0x1FFC},
                 {0xE040, 0x2040}, {0xFFFF, 0x3FFF}, {0x100, 0},      {0xA0A0, 0}};
    for (const auto& c : cases) EXPECT_EQ(BitmapGlyphIndex(c.code), c.index) << std::hex << c.code;
}

TEST(BitmapFont, TheCommittedTestFontReadsAndWritesBackTheSame) {
    const std::vector<uint8_t> bytes = test::ReadFile(test::TestFontPath());
    const TBitmapGlyphSet set = TBitmapGlyphSet::Parse(bytes, "testfont");
    EXPECT_EQ(set.cellWidth, test::kTestFontCell);
    EXPECT_EQ(set.cellHeight, test::kTestFontCell);
    EXPECT_EQ(set.pageCount, 1);
    EXPECT_EQ(set.Serialise(), bytes);
    EXPECT_NE(set.map[static_cast<size_t>(BitmapGlyphIndex('A'))], 0);
    EXPECT_NE(set.map[static_cast<size_t>(BitmapGlyphIndex(0x8ABF))], 0);  // 漢
    EXPECT_EQ(set.map[static_cast<size_t>(BitmapGlyphIndex(0x82F1))], 0);  // ん is left out
}

// Each damaged form is refused with an error naming the file, and the slot keeps its font.
TEST(BitmapFont, DamagedFilesAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> good =
        MakeSet(2, 2, {{'A', {1, 1, 1, 1}}, {'B', {2, 0, 0, 2}}}).Serialise();
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"empty file", [](auto& b) { b.clear(); }},
        {"cut inside the header", [](auto& b) { b.resize(kHeaderSize - 1); }},
        {"cut inside the pages", [](auto& b) { b.pop_back(); }},
        {"more pages than bytes", [](auto& b) { b[kPageCountOffset] = 2; }},
        {"page count 255", [](auto& b) { b[kPageCountOffset] = 255; }},
        {"cell width 0", [](auto& b) { StoreLE16(&b[kCellWidthOffset], 0); }},
        {"cell height 0", [](auto& b) { StoreLE16(&b[kCellHeightOffset], 0); }},
        {"cells wider than the page", [](auto& b) { StoreLE16(&b[kCellWidthOffset], 3); }},
        {"cells taller than the page", [](auto& b) { StoreLE16(&b[kCellHeightOffset], 3); }},
        {"page width too small", [](auto& b) { StoreLE16(&b[kPageWidthOffset], 31); }},
        {"huge page", [](auto& b) { StoreLE16(&b[kPageHeightOffset], 0xFFFF); }},
        {"colour mode 2", [](auto& b) { b[kColourModeOffset] = 2; }},
        {"glyph on a missing page", [](auto& b) { StoreLE16(&b[kMapOffset + 2 * 'A'], 0x0101); }},
    };
    test::ScopedTestFont testFont(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        TMemoryStream stream(bytes);
        try {
            SetBitmapFont(3, "broken", &stream, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const EError& e) {
            const std::string message = Cp932ToUtf8(e.what());
            EXPECT_NE(message.find("broken"), std::string::npos) << message;
        }
        try {
            SetBitmapFont(3, "broken", nullptr, &stream);
            ADD_FAILURE() << "accepted as the vertical set";
        } catch (const EError& e) {
            EXPECT_NE(Cp932ToUtf8(e.what()).find("@broken"), std::string::npos);
        }
        EXPECT_EQ(FontSlot(3)->Name(), "testfont");
    }
    // A file without pages is valid and draws nothing.
    std::vector<uint8_t> noPages(good.begin(), good.begin() + kHeaderSize);
    noPages[kPageCountOffset] = 0;
    TMemoryStream stream(noPages);
    SetBitmapFont(3, "empty", &stream, nullptr);
    TARGB8888 image;
    image.SetSize(4, 4);
    const TTextAdvance a = DrawGlyph(3, image, 0, 0, false, 0xFFFFFFFF, 2, 2, 'A');
    EXPECT_EQ(a.dx, 0);
    EXPECT_EQ(a.dy, 0);
}

TEST(BitmapFont, PaletteColourModesAndScaling) {
    TBitmapGlyphSet set = MakeSet(2, 2, {{'A', {1, 2, 0, 1}, 64}, {' ', {1, 1, 1, 1}}});
    set.palette[1] = 0xFF808080;
    set.palette[2] = 0x80FFFFFF;
    const TBitmapFont multiply(set, {});
    set.colourMode = kColourTint;
    set.palette[1] = 0xFF102030;
    const TBitmapFont tint(set, {});

    TARGB8888 image;
    image.SetSize(4, 4);
    // Multiply: palette × text colour ÷ 256, written as it is onto transparent pixels.
    TTextAdvance a = multiply.Draw(image, 0, 0, false, 0xFFFF0000, 2, 2, 'A');
    EXPECT_EQ(a.dx, 1);  // 2 × 64 ÷ 128
    EXPECT_EQ(a.dy, 2);
    EXPECT_EQ(image.Pixel(0, 0), 0xFE7F0000u);
    EXPECT_EQ(image.Pixel(1, 0), 0x7FFE0000u);
    EXPECT_EQ(image.Pixel(0, 1), 0u);
    // Over an opaque pixel the colour mixes by its alpha ÷ 2 in 128ths, the alpha towards 255.
    image.SetPixel(0, 1, 0xFF000000);
    image.SetPixel(1, 1, 0x40000000);
    multiply.Draw(image, 0, 0, false, 0xFFFFFFFF, 2, 2, 'A');
    // The glyph colour is 0xFE7F7F7F (0x80 × 0xFF ÷ 256); it mixes with factor 0xFE ÷ 2.
    const uint32_t mixed = (0x7F * 127) / 128;
    EXPECT_EQ(image.Pixel(1, 1),
              (static_cast<uint32_t>(0x40 + (255 - 0x40) * 127 / 128) << 24) | mixed * 0x010101u);
    EXPECT_EQ(image.Pixel(0, 1), 0xFF000000u);  // index 0 leaves the pixel

    // Tint: the text's RGB is added to the palette (saturating) and then counts as white.
    image.SetSize(4, 4);
    tint.Draw(image, 0, 0, false, 0xFF00F0FF, 2, 2, 'A');
    EXPECT_EQ(image.Pixel(0, 0), 0xFE0FFEFEu);  // (0x10, 0xFF, 0xFF) × 255 ÷ 256

    // Another size scales by nearest neighbour and advances by the requested size.
    image.SetSize(4, 4);
    a = multiply.Draw(image, 0, 0, false, 0xFFFFFFFF, 4, 4, 'A');
    EXPECT_EQ(a.dx, 2);
    EXPECT_EQ(a.dy, 4);
    const uint32_t one = image.Pixel(0, 0), two = image.Pixel(2, 0);
    EXPECT_NE(one, 0u);
    EXPECT_NE(two, 0u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t want = y < 2 ? (x < 2 ? one : two) : (x < 2 ? 0u : one);
            EXPECT_EQ(image.Pixel(x, y), want) << x << "," << y;
        }
    }

    // Spaces and a transparent text colour only advance; a missing glyph gives (0, 0).
    image.SetSize(4, 4);
    EXPECT_EQ(multiply.Draw(image, 0, 0, false, 0xFFFFFFFF, 2, 2, ' ').dx, 2);
    EXPECT_EQ(multiply.Draw(image, 0, 0, false, 0x00FFFFFF, 2, 2, 'A').dx, 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Pixel(x, y), 0u);
    }
    a = multiply.Draw(image, 0, 0, false, 0xFFFFFFFF, 2, 2, 'Z');
    EXPECT_EQ(a.dx, 0);
    EXPECT_EQ(a.dy, 0);
    // Drawing past the picture's edges is clipped.
    multiply.Draw(image, -1, 3, false, 0xFFFFFFFF, 4, 4, 'A');
    multiply.Draw(image, 3, -3, false, 0xFFFFFFFF, 4, 4, 'A');
}

}  // namespace
}  // namespace suzuri
