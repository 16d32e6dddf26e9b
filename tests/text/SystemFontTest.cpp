// Platform fonts through the installed Japanese face (the build machines have one): supersampling,
// weight, style passes and the layout of spaces. Pixel values are checked against the glyphs the
// cache holds, so the tests do not depend on which face the machine has.
#include <gtest/gtest.h>

#include <vector>

#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "graphics/ARGB8888.h"
#include "text/FontSystem.h"
#include "text/FreeTypeFace.h"
#include "text/GlyphBlend.h"
#include "text/SystemFont.h"

namespace suzuri {
namespace {

constexpr uint32_t kA = 0x82A0;    // あ
constexpr uint32_t kKan = 0x8ABF;  // 漢

// A glyph's coverage copied out of the cache (a later insertion may reuse the ring slot).
std::vector<uint8_t> Coverage(TSystemFont& font, uint32_t code, int step, int w, int h) {
    return font.Glyph(code, step, w, h).coverage;
}

int Covered(const std::vector<uint8_t>& coverage) {
    int n = 0;
    for (uint8_t c : coverage) n += c != 0 ? 1 : 0;
    return n;
}

class SystemFontTest : public ::testing::Test {
  protected:
    void TearDown() override { ResetFontTable(); }
};

TEST_F(SystemFontTest, WindowsFaceNamesResolveToAnInstalledJapaneseFace) {
    for (const char8_t* name : {u8"ＭＳ ゴシック", u8"ＭＳ 明朝", u8"@ＭＳ ゴシック"}) {
        const std::string cp932 = SysText(name);
        TSystemFont font(cp932, 0, false, DefaultFontStyle(), 1);
        ASSERT_TRUE(font.HasFace()) << reinterpret_cast<const char*>(name);
        EXPECT_EQ(font.FaceName()[0] == '@', false);
        EXPECT_GT(Covered(Coverage(font, kKan, 0, 32, 32)), 100);
    }
}

// Factor a: the character drawn hard-edged (unhinted) at a times the cell size, each a × a block
// averaged; factor 1 is the hinted hard-edged raster itself.
TEST_F(SystemFontTest, SupersamplingAveragesBlocksOfTheHardEdgedRaster) {
    constexpr int kSize = 24;
    TSystemFont probe(StandardFaceName(), 0, false, DefaultFontStyle(), 1);
    ASSERT_TRUE(probe.HasFace());
    TFreeTypeFace face(probe.FaceFile(), kSize);
    const char32_t cp = U'あ';
    for (uint8_t v : Coverage(probe, kA, 0, kSize, kSize)) {
        ASSERT_TRUE(v == 0 || v == 255) << "hard edges at factor 1";
    }
    for (int a : {2, 3, 4}) {
        TSystemFont soft(StandardFaceName(), 0, false, DefaultFontStyle(), a);
        const std::vector<uint8_t> small = Coverage(soft, kA, 0, kSize, kSize);
        ASSERT_EQ(small.size(), static_cast<size_t>(kSize * kSize));
        // The raster at a times the size, placed at the top-left of its surface.
        const int side = kSize * a;
        face.SetPixelSize(side, side);
        TGlyphBitmap raster;
        ASSERT_TRUE(face.RenderMono(cp, raster, 0, false));
        std::vector<int> big(static_cast<size_t>(side * side), 0);
        for (int row = 0; row < raster.rows; ++row) {
            for (int col = 0; col < raster.width; ++col) {
                const int x = raster.left + col, y = face.Baseline() - raster.top + row;
                if (x >= 0 && y >= 0 && x < side && y < side && raster.On(col, row)) {
                    big[static_cast<size_t>(y * side + x)] = 255;
                }
            }
        }
        bool partial = false;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                int sum = 0;
                for (int by = 0; by < a; ++by) {
                    for (int bx = 0; bx < a; ++bx) {
                        sum += big[static_cast<size_t>((y * a + by) * side + x * a + bx)];
                    }
                }
                const int want = a == 2 ? sum >> 2 : a == 4 ? sum >> 4 : sum / (a * a);
                ASSERT_EQ(small[static_cast<size_t>(y * kSize + x)], want)
                    << "factor " << a << " at " << x << "," << y;
                partial = partial || (want > 0 && want < 255 - 16);
            }
        }
        EXPECT_TRUE(partial) << "factor " << a << " smooths the edges";
    }
}

// Factor 2 counts whole bytes of the packed raster into blocks; a glyph whose raster starts at an
// odd column is read one column earlier (or, in rows of up to eight bytes, from its second column,
// the first given a block of its own). Every size and character here must give exactly the
// block averages of the raster, and both kinds of start must occur.
TEST_F(SystemFontTest, FactorTwoCountsMatchTheRasterAtEveryStartColumn) {
    TSystemFont probe(StandardFaceName(), 0, false, DefaultFontStyle(), 2);
    ASSERT_TRUE(probe.HasFace());
    TFreeTypeFace face(probe.FaceFile(), 16);
    int oddStarts = 0, evenStarts = 0;
    // Rows of up to eight bytes (a full eight with an odd start among them), and large cells:
    // rows of more than sixteen bytes, and an odd start that adds a byte.
    std::vector<int> sizes = {64, 65, 127, 130};
    for (int size = 17; size <= 33; ++size) sizes.push_back(size);
    for (const char32_t cp : {U'あ', U'漢', U'W', U'i', U'」', U'.'}) {
        for (int size : sizes) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(cp)
                                            << std::dec << " at " << size);
            const TCachedGlyph glyph = RasteriseGlyph(&face, cp, 0, 2, size, size);
            const int side = 2 * size;
            face.SetPixelSize(side, side);
            TGlyphBitmap raster;
            ASSERT_TRUE(face.RenderMono(cp, raster, 0, false));
            (raster.left % 2 != 0 ? oddStarts : evenStarts) += 1;
            std::vector<int> sums(static_cast<size_t>(size * size), 0);
            for (int row = 0; row < raster.rows; ++row) {
                for (int col = 0; col < raster.width; ++col) {
                    const int x = raster.left + col, y = face.Baseline() - raster.top + row;
                    if (x >= 0 && y >= 0 && x < side && y < side && raster.On(col, row)) {
                        sums[static_cast<size_t>(y / 2 * size + x / 2)] += 255;
                    }
                }
            }
            ASSERT_EQ(glyph.coverage.size(), sums.size());
            for (size_t i = 0; i < sums.size(); ++i) {
                ASSERT_EQ(glyph.coverage[i], sums[i] >> 2) << "block " << i;
            }
            // The spans found while reducing are those of the coverage.
            std::vector<glyphblend::TCoverSpan> spans(static_cast<size_t>(size));
            glyphblend::FindCoverSpans(glyph.coverage.data(), size, size, spans.data());
            ASSERT_EQ(glyph.spans.size(), spans.size());
            for (size_t y = 0; y < spans.size(); ++y) {
                ASSERT_EQ(glyph.spans[y].first, spans[y].first) << "row " << y;
                ASSERT_EQ(glyph.spans[y].last, spans[y].last) << "row " << y;
            }
        }
    }
    EXPECT_GT(oddStarts, 0);
    EXPECT_GT(evenStarts, 0);
}

TEST_F(SystemFontTest, BoldWidensTheStrokes) {
    TSystemFont font(StandardFaceName(), 0, false, DefaultFontStyle(), 2);
    const int regular = Covered(Coverage(font, kKan, 0, 32, 32));
    const int bold = Covered(Coverage(font, kKan, 3, 32, 32));
    const int heavier = Covered(Coverage(font, kKan, 5, 32, 32));
    EXPECT_GT(bold, regular * 11 / 10);
    EXPECT_GT(heavier, bold);
    EXPECT_GE(font.Glyph('W', 3, 32, 32).advanceX, font.Glyph('W', 0, 32, 32).advanceX);
}

// Shadow and outline passes from the settings' decoration, drawn onto a transparent picture:
// a pixel only a copy covers holds exactly that copy's colour; the text is drawn last, on top.
TEST_F(SystemFontTest, ShadowAndOutlinePassesLieUnderTheText) {
    struct Case {
        const char* name;
        int style;  // the settings' style bits
        uint32_t textColour;
        uint32_t copyColour;  // what a pixel covered only by a copy holds
    } cases[] = {
        {"shadow", 2, 0xFFFFFFFF, 0x66123456},
        {"shadow under half-transparent text", 2, 0x80FFFFFF, 0x33123456},
        {"outline", 4, 0xFFFFFFFF, 0xFF123456},
    };
    constexpr int kSize = 32, kX = 8, kY = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSystemData settings;
        settings.fontStyle[1] = c.style;
        settings.fontStyleColor[1] = 0x123456;
        settings.fontAA[1] = 0;  // hard edges: coverage is 0 or 255
        ResetFontSetups();
        ApplyFontSettings(settings);
        const TFontSetup& setup = FontSetups()[1];
        ApplyFontSetup(1, setup);
        TSystemFont* font = FontSlot(1)->SystemFont();
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->AntiAliasFactor(), 1);
        const std::vector<uint8_t> text = Coverage(*font, kA, 0, kSize, kSize);
        std::vector<std::vector<uint8_t>> copies;
        for (const TGlyphCopy& copy : setup.decoration.copies) {
            copies.push_back(Coverage(*font, kA, copy.emphasis, kSize, kSize));
        }
        TARGB8888 image;
        image.SetSize(64, 64);
        const TTextAdvance a = DrawGlyph(1, image, kX, kY, false, c.textColour, kSize, kSize, kA);
        EXPECT_EQ(a.dx, kSize);
        EXPECT_EQ(a.dy, kSize);
        int copyOnly = 0, textOnly = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                auto at = [&](const std::vector<uint8_t>& cov, int gx, int gy) {
                    return gx >= 0 && gy >= 0 && gx < kSize && gy < kSize &&
                           cov[static_cast<size_t>(gy * kSize + gx)] != 0;
                };
                const bool byText = at(text, x - kX, y - kY);
                bool byCopy = false;
                for (size_t i = 0; i < copies.size(); ++i) {
                    const TGlyphCopy& copy = setup.decoration.copies[i];
                    byCopy = byCopy || at(copies[i], x - kX - copy.dx, y - kY - copy.dy);
                }
                const uint32_t p = image.Pixel(x, y);
                if (byText && !byCopy) {
                    ++textOnly;
                    ASSERT_EQ(p, c.textColour) << x << "," << y;
                } else if (byCopy && !byText) {
                    ++copyOnly;
                    ASSERT_EQ(p, c.copyColour) << x << "," << y;
                } else if (byText) {
                    // The text mixed over the copy: nearly the text colour.
                    ASSERT_GE(p & 0xFF, 0xF0u) << x << "," << y;
                } else {
                    ASSERT_EQ(p, 0u) << x << "," << y;
                }
            }
        }
        EXPECT_GT(copyOnly, 20);
        if (c.style == 2) {
            EXPECT_GT(textOnly, 0);
        }
    }
    ResetFontSetups();
}

TEST_F(SystemFontTest, SpacesAdvanceWithoutDrawingAndCentringMovesNarrowGlyphs) {
    TARGB8888 image;
    image.SetSize(64, 64);
    EXPECT_EQ(DrawGlyph(0, image, 0, 0, false, 0xFFFFFFFF, 32, 30, 0x20).dx, 16);
    EXPECT_EQ(DrawGlyph(0, image, 0, 0, true, 0xFFFFFFFF, 32, 30, 0x20).dy, 15);
    const TTextAdvance full = DrawGlyph(0, image, 0, 0, false, 0xFFFFFFFF, 32, 30, 0x8140);
    EXPECT_EQ(full.dx, 32);
    EXPECT_EQ(full.dy, 30);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(image.Pixel(x, y), 0u);
    }
    // A half-width letter sits at the left of its cell, or in the middle with centring on.
    auto leftmost = [](uint32_t code, bool centring) {
        SetSystemFont(2, StandardFaceName(), 0, centring, DefaultFontStyle(), 1);
        TARGB8888 im;
        im.SetSize(32, 32);
        DrawGlyph(2, im, 0, 0, false, 0xFFFFFFFF, 32, 32, code);
        for (int x = 0; x < 32; ++x) {
            for (int y = 0; y < 32; ++y) {
                if (im.Pixel(x, y) != 0) return x;
            }
        }
        return -1;
    };
    const int plain = leftmost('I', false);
    const int centred = leftmost('I', true);
    const int advance = FontSlot(2)->SystemFont()->Glyph('I', 0, 32, 32).advanceX;
    ASSERT_GE(plain, 0);
    EXPECT_EQ(centred - plain, (32 - advance) / 2);
}

}  // namespace
}  // namespace suzuri
