// Platform fonts drawn with the committed test face (tests/data/fonts/testface.ttf, made by
// make-testface.py beside it) standing in for the start face, so that the pictures do not depend
// on the machine's fonts: the style passes the settings make (shadow, outline, bold) as golden
// pictures, and the vertical forms of punctuation and brackets. Each picture is also checked in
// plain numbers that hold whatever the golden says.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "Golden.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "config/SystemData.h"
#include "graphics/ARGB8888.h"
#include "graphics/PixelKernels.h"
#include "text/FontSystem.h"
#include "text/SystemFontCache.h"

namespace suzuri {
namespace {

constexpr int kCell = 32;
constexpr uint32_t kStyleRgb = 0x2040C0;
constexpr uint32_t kBackground = 0xFF808080;

std::string TestFacePath() {
    const std::filesystem::path tests = std::filesystem::path(__FILE__).parent_path().parent_path();
    return (tests / "data" / "fonts" / "testface.ttf").string();
}

std::string Sj(const char8_t* utf8) {
    return Utf8ToCp932(reinterpret_cast<const char*>(utf8));
}

uint32_t Alpha(uint32_t p) {
    return p >> 24;
}

uint32_t Rgb(uint32_t p) {
    return p & 0xFFFFFFu;
}

bool NearWhite(uint32_t p) {
    return Alpha(p) == 0xFF && (p & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) >= 0xF0 &&
           ((p >> 16) & 0xFF) >= 0xF0;
}

// The smallest rectangle (inclusive) holding every pixel with alpha above 0.
struct Box {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    bool Within(const Box& r) const { return x0 >= r.x0 && y0 >= r.y0 && x1 <= r.x1 && y1 <= r.y1; }
    bool operator==(const Box&) const = default;
};

Box LitBox(const TARGB8888& image) {
    Box box;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            if (Alpha(image.Pixel(x, y)) == 0) continue;
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x),
                   std::max(box.y1, y)};
        }
    }
    return box;
}

int Count(const TARGB8888& image, bool (*test)(uint32_t)) {
    int n = 0;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) n += test(image.Pixel(x, y)) ? 1 : 0;
    }
    return n;
}

// The picture as the screen shows it: blended onto an opaque grey.
void Show(TARGB8888& screen, const TARGB8888& picture, int x, int y) {
    screen.DrawImage(&picture, x, y, 0, 0, picture.Width(), picture.Height(), kNeutralModulate,
                     kNeutralAdd, kBlendBlend);
}

class TestFaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseFaceFile(StandardFaceName(), TestFacePath());
        ResetFontTable();
        ASSERT_EQ(FontSlot(0)->SystemFont()->FaceFile(), TestFacePath());
    }
    void TearDown() override {
        UseFaceFile(StandardFaceName(), "");
        ResetFontSetups();
        ResetFontTable();
    }

    // Slot 1 set up from the settings' style bits (style colour kStyleRgb, supersampling factor
    // 2), and "口十人" drawn in white onto a transparent picture, as a message draws its text.
    static std::unique_ptr<TARGB8888> Styled(int styleBits) {
        TSystemData settings;
        settings.fontStyle[1] = styleBits;
        settings.fontStyleColor[1] = kStyleRgb;
        settings.fontAA[1] = 1;
        ResetFontSetups();
        ApplyFontSettings(settings);
        ApplyFontSetup(1, FontSetups()[1]);
        EXPECT_EQ(FontSlot(1)->SystemFont()->AntiAliasFactor(), 2);
        auto image = std::make_unique<TARGB8888>();
        image->SetSize(3 * kCell + 12, kCell + 12);
        DrawText(*image, 4, 4, false, 1, 0xFFFFFFFF, kCell, kCell, Sj(u8"口十人"));
        return image;
    }
};

TEST_F(TestFaceTest, ShadowOutlineAndBoldPasses) {
    const auto plainPicture = Styled(0), shadowPicture = Styled(2), outlinePicture = Styled(4),
               boldOutlinePicture = Styled(5);
    const TARGB8888 &plain = *plainPicture, &shadow = *shadowPicture, &outline = *outlinePicture,
                    &boldOutline = *boldOutlinePicture;
    const int w = plain.Width(), h = plain.Height();
    TARGB8888 screen;
    screen.SetSize(w, 4 * h);
    screen.FillRect(0, 0, w, 4 * h, kBackground, kBlendCopy);
    int row = 0;
    for (const TARGB8888* picture : {&plain, &shadow, &outline, &boldOutline}) {
        Show(screen, *picture, 0, h * row++);
    }
    test::ExpectGolden(screen, "platform_font_styles");

    // Plain: white, each pixel's alpha the glyph's coverage, smoothed at the slanted edges.
    bool partial = false;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = plain.Pixel(x, y);
            if (Alpha(p) != 0) {
                ASSERT_EQ(Rgb(p), 0xFFFFFFu) << x << "," << y;
            }
            partial = partial || (Alpha(p) > 0 && Alpha(p) < 0xFF);
        }
    }
    EXPECT_TRUE(partial);

    // Shadow: the same glyphs in the style colour at 40 % (0x66 where fully covered), two pixels
    // right and down, under the text; the text itself unchanged where no shadow lies under it.
    const Box box = LitBox(plain);
    EXPECT_EQ(LitBox(shadow), (Box{box.x0, box.y0, box.x1 + 2, box.y1 + 2}));
    int shadowOnly = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t text = plain.Pixel(x, y);
            const uint32_t under = x >= 2 && y >= 2 ? plain.Pixel(x - 2, y - 2) : 0;
            const uint32_t p = shadow.Pixel(x, y);
            if (Alpha(text) == 0 && Alpha(under) != 0) {
                ++shadowOnly;
                ASSERT_EQ(p, (0x66 * Alpha(under) / 255) << 24 | kStyleRgb) << x << "," << y;
            } else if (Alpha(under) == 0) {
                ASSERT_EQ(p, text) << x << "," << y;
            }
        }
    }
    EXPECT_GT(shadowOnly, 100);

    // Outline: every pixel next to a fully covered pixel of the text but outside it holds the
    // style colour, nearly all of them opaque (the heavier copies grow up and to the right, so
    // a slanted stroke's copies may cover its lower left edge only in part; and when an earlier
    // copy covered a pixel in part, the 7-bit mix leaves the alpha a step or two short). The
    // fully covered text pixels stay (nearly) white on top of the outline.
    const std::pair<int, int> kNeighbours[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    int edge = 0, opaqueEdge = 0;
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            if (Alpha(plain.Pixel(x, y)) != 0xFF) continue;
            ASSERT_TRUE(NearWhite(outline.Pixel(x, y))) << x << "," << y;
            for (auto [dx, dy] : kNeighbours) {
                if (Alpha(plain.Pixel(x + dx, y + dy)) != 0) continue;
                ++edge;
                const uint32_t p = outline.Pixel(x + dx, y + dy);
                ASSERT_EQ(Rgb(p), kStyleRgb) << x + dx << "," << y + dy;
                ASSERT_GT(Alpha(p), 0u) << x + dx << "," << y + dy;
                opaqueEdge += Alpha(p) >= 0xFD ? 1 : 0;
            }
        }
    }
    EXPECT_GT(edge, 100);
    EXPECT_GT(opaqueEdge, edge * 9 / 10);

    // Bold under the same outline: more of the picture is the white text.
    EXPECT_EQ(LitBox(boldOutline), LitBox(outline));
    EXPECT_GT(Count(boldOutline, NearWhite), Count(outline, NearWhite) * 5 / 4);
}

// Down the line the comma and full stop move to the top right and the corner bracket turns: the
// face's own vertical forms ("vert"), else the presentation form it maps (。 has only U+FE12);
// characters without a vertical form look the same either way. The cache keeps both apart.
TEST_F(TestFaceTest, VerticalWritingDrawsVerticalForms) {
    constexpr int kHalf = kCell / 2;
    const Box lowerLeft{0, kHalf, kHalf - 1, kCell - 1}, upperRight{kHalf, 0, kCell - 1, kHalf - 1},
        rightHalf{kHalf, 0, kCell - 1, kCell - 1}, whole{0, 0, kCell - 1, kCell - 1};
    struct Case {
        const char8_t* text;
        Box horizontal;  // where each form lies
        Box vertical;
        bool differs;
    } cases[] = {
        {u8"、", lowerLeft, upperRight, true}, {u8"。", lowerLeft, upperRight, true},
        {u8"「", rightHalf, whole, true},      {u8"」", whole, whole, false},
        {u8"口", whole, whole, false},
    };
    auto draw = [](const std::string& text, bool vertical) {
        auto image = std::make_unique<TARGB8888>();
        image->SetSize(kCell, kCell);
        const TTextAdvance a = DrawText(*image, 0, 0, vertical, 0, 0xFFFFFFFF, kCell, kCell, text);
        EXPECT_EQ(a.dx, kCell);
        EXPECT_EQ(a.dy, kCell);
        return image;
    };
    std::string column;
    for (const Case& c : cases) {
        SCOPED_TRACE(reinterpret_cast<const char*>(c.text));
        const std::string text = Sj(c.text);
        column += text;
        const auto acrossPicture = draw(text, false), downPicture = draw(text, true),
                   acrossAgainPicture = draw(text, false);
        const TARGB8888 &across = *acrossPicture, &down = *downPicture,
                        &acrossAgain = *acrossAgainPicture;
        EXPECT_TRUE(LitBox(across).Within(c.horizontal));
        EXPECT_TRUE(LitBox(down).Within(c.vertical));
        bool same = true;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                ASSERT_EQ(acrossAgain.Pixel(x, y), across.Pixel(x, y));
                same = same && down.Pixel(x, y) == across.Pixel(x, y);
            }
        }
        EXPECT_EQ(same, !c.differs);
        if (c.differs) {
            EXPECT_FALSE(LitBox(down).Within(c.horizontal));
        }
    }

    // The same characters as a column and as a line, as the screen shows them.
    const int n = static_cast<int>(std::size(cases));
    TARGB8888 screen;
    screen.SetSize(kCell + 8 + n * kCell, n * kCell + 8);
    screen.FillRect(0, 0, screen.Width(), screen.Height(), kBackground, kBlendCopy);
    TARGB8888 text;
    text.SetSize(screen.Width(), screen.Height());
    EXPECT_EQ(DrawText(text, 4, 4, true, 0, 0xFFFFFFFF, kCell, kCell, column).dy, n * kCell);
    DrawText(text, kCell + 4, 4, false, 0, 0xFFFFFFFF, kCell, kCell, column);
    Show(screen, text, 0, 0);
    test::ExpectGolden(screen, "platform_font_vertical");
}

// A character whose vertical form is its horizontal glyph is cached once for both directions;
// one with a form of its own takes a second entry. Either way each direction draws what it drew
// from a cache of its own.
TEST_F(TestFaceTest, VerticalWritingSharesTheHorizontalGlyphWhenTheFormIsTheSame) {
    struct Case {
        const char8_t* text;
        int entries;  // in the cache after drawing across and down
    } cases[] = {{u8"口", 1}, {u8"」", 1}, {u8"、", 2}, {u8"「", 2}};
    auto draw = [](const std::string& text, bool vertical) {
        auto image = std::make_unique<TARGB8888>();
        image->SetSize(kCell, kCell);
        DrawText(*image, 0, 0, vertical, 0, 0xFFFFFFFF, kCell, kCell, text);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(reinterpret_cast<const char*>(c.text));
        const std::string text = Sj(c.text);
        // Down the line first, from an empty cache: the picture a cache of its own gives.
        SystemFontCache().Clear();
        const auto alone = draw(text, true);
        SystemFontCache().Clear();
        const auto across = draw(text, false);
        ASSERT_EQ(SystemFontCache().Size(), 1);
        const uint64_t misses = SystemFontCache().Misses();
        const auto down = draw(text, true);
        EXPECT_EQ(SystemFontCache().Size(), c.entries);
        EXPECT_EQ(SystemFontCache().Misses(), misses + static_cast<uint64_t>(c.entries - 1));
        int lit = 0;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                ASSERT_EQ(down->Pixel(x, y), alone->Pixel(x, y)) << x << "," << y;
                lit += Alpha(down->Pixel(x, y)) != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 0);
        // And the other way round: down first, then across finds the shared entry.
        SystemFontCache().Clear();
        draw(text, true);
        const auto acrossAfter = draw(text, false);
        EXPECT_EQ(SystemFontCache().Size(), c.entries);
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                ASSERT_EQ(acrossAfter->Pixel(x, y), across->Pixel(x, y)) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace suzuri
