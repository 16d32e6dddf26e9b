// Drawing operations of TARGB8888: exact values from the 7-bit arithmetic, the pixel-pair and
// clipping rules, and the vector kernels held equal to the scalar reference on random input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graphics/ARGB8888.h"

namespace suzuri {
namespace {

// Runs the test body with a chosen kernel set and restores the previous one.
class ScopedKernels {
  public:
    explicit ScopedKernels(const KernelSet& set) : previous_(ActiveKernels()) {
        SelectKernels(set);
    }
    ~ScopedKernels() { SelectKernels(previous_); }

  private:
    const KernelSet& previous_;
};

std::vector<const KernelSet*> AllKernelSets() {
    std::vector<const KernelSet*> sets = {&ReferenceKernels(), &Sse2Kernels()};
    if (Avx2Kernels()) sets.push_back(Avx2Kernels());
    return sets;
}

void Fill(TARGB8888& img, int w, int h, uint32_t c) {
    img.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, c);
    }
    img.UpdateHasAlpha();
}

std::vector<uint32_t> PixelsOf(const TARGB8888& img) {
    std::vector<uint32_t> v;
    for (int y = 0; y < img.Height(); ++y) {
        for (int x = 0; x < img.Width(); ++x) v.push_back(img.Pixel(x, y));
    }
    return v;
}

// One source pixel s over one target pixel d, in every kernel set; values worked out by hand.
TEST(ImageDrawTest, BlendKindsExactValues) {
    // s = 0x80C86432 (a 128, r 200, g 100, b 50), neutral colours: s' alpha 127 (128*255>>8),
    // r 199, g 99, b 49; a = 63. d = 0x40649664 (a 64, r 100, g 150, b 100).
    const uint32_t s = 0x80C86432, d = 0x40649664;
    struct Case {
        int kind;
        uint32_t expected;
    } cases[] = {
        // X = s': a 64+(63*63>>7)=95, r 100+(99*63>>7)=148, g 150+(-51*63>>7)=124 (floor of
        // -25.1), b 100+(-51*63>>7)=74
        {kBlendBlend, 0x5F947C4A},
        // Screen X: a 127+64-31=160, r 199+100-77=222, g 99+150-58=191, b 49+100-19=130
        // -> a 64+(96*63>>7)=111, r 100+(122*63>>7)=160, g 150+(41*63>>7)=170, b 100+(30*63>>7)=114
        {kBlendScreen, 0x6FA0AA72},
        // Multiply X: a 31, r 77, g 58, b 19 -> a 64-17=47, r 100-12=88, g 150-46=104, b 100-40=60
        {kBlendMultiply, 0x2F58683C},
        // Difference X: a 63, r 99, g 150-99-1=50, b 100-49-1=50 -> a 64-1=63, r 100-1=99,
        // g 150-50=100, b 100-25=75
        {kBlendDifference, 0x3F63644B},
        // Lighten X: a 127, r 199, g 150, b 100 -> a 95, r 148, g 150, b 100
        {kBlendLighten, 0x5F949664},
        // Darken X: a 64, r 100, g 99, b 49 -> a 64, r 100, g 124, b 74
        {kBlendDarken, 0x40647C4A},
        // Copy with neutral colours: the source as is
        {kBlendCopy, s},
        // Only the low 7 bits select the kind; 0 and 8 draw nothing.
        {0x80 | kBlendBlend, 0x5F947C4A},
        {0, d},
        {8, d},
    };
    for (const KernelSet* set : AllKernelSets()) {
        ScopedKernels use(*set);
        for (const Case& c : cases) {
            TARGB8888 src, dst;
            Fill(src, 2, 1, s);
            Fill(dst, 2, 1, d);
            dst.DrawImage(&src, 0, 0, 0, 0, 2, 1, kNeutralModulate, 0, c.kind);
            EXPECT_EQ(dst.Pixel(0, 0), c.expected) << set->name << " kind " << c.kind;
            EXPECT_EQ(dst.Pixel(1, 0), c.expected) << set->name << " kind " << c.kind;
        }
    }
}

TEST(ImageDrawTest, ModulateAndAddPrepareTheSource) {
    // Copy with M = 0x80FF8000, P = 0x05010203 (its alpha byte is ignored):
    // a 255*128>>8=127, r 255*255>>8+1=255 (254+1), g 0x40*0x80>>8+2=34, b 0+3=3.
    for (const KernelSet* set : AllKernelSets()) {
        ScopedKernels use(*set);
        TARGB8888 src, dst;
        Fill(src, 2, 1, 0xFFFF40FF);
        Fill(dst, 2, 1, 0);
        dst.DrawImage(&src, 0, 0, 0, 0, 2, 1, 0x80FF8000, 0x05010203, kBlendCopy);
        EXPECT_EQ(dst.Pixel(0, 0), 0x7FFF2203u) << set->name;
        // Non-neutral modulate: 255 becomes 254 even at full strength.
        dst.DrawImage(&src, 0, 0, 0, 0, 2, 1, 0xFFFFFFFE, 0, kBlendCopy);
        EXPECT_EQ(dst.Pixel(1, 0), 0xFEFE3FFDu) << set->name;
    }
}

TEST(ImageDrawTest, PixelPairsAndBlendShortcuts) {
    TARGB8888 src, dst;
    Fill(src, 5, 1, 0xFF102030);
    Fill(dst, 5, 1, 0xFF000000);
    dst.DrawImage(&src, 0, 0, 0, 0, 5, 1, kNeutralModulate, 0, kBlendCopy);
    EXPECT_EQ(PixelsOf(dst),
              (std::vector<uint32_t>{0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF000000}));
    Fill(dst, 5, 1, 0xFF000000);
    dst.DrawImage(&src, 2, 0, 0, 0, 1, 1, kNeutralModulate, 0, kBlendCopy);
    EXPECT_EQ(PixelsOf(dst), std::vector<uint32_t>(5, 0xFF000000));

    // Blend at alpha 255 of an opaque image is a copy; of a transparent one leaves the target.
    Fill(dst, 4, 1, 0xFF000000);
    dst.DrawImage(&src, 0, 0, 0, 0, 4, 1, kNeutralModulate, 0, kBlendBlend);
    EXPECT_EQ(dst.Pixel(3, 0), 0xFF102030u);
    TARGB8888 clear;
    Fill(clear, 4, 1, 0x00FFFFFF);
    dst.DrawImage(&clear, 0, 0, 0, 0, 4, 1, kNeutralModulate, 0x00FFFFFF, kBlendBlend);
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF102030u);
    // With per-pixel alpha the shortcut does not apply: 254 -> a 127 mixes.
    src.SetPixel(4, 0, 0x80000000);
    src.UpdateHasAlpha();
    Fill(dst, 4, 1, 0xFF000000);
    dst.DrawImage(&src, 0, 0, 0, 0, 4, 1, kNeutralModulate, 0, kBlendBlend);
    // s' = a 254, r 15, g 31, b 47; a = 127: alpha 255+(-127>>7)=254, r 15*127>>7=14, ...
    EXPECT_EQ(dst.Pixel(0, 0), 0xFE0E1E2Eu);
}

TEST(ImageDrawTest, FillRectRules) {
    TARGB8888 dst;
    Fill(dst, 4, 2, 0x40649664);
    dst.FillRect(0, 0, 4, 2, 0x00FFFFFF, kBlendBlend);  // alpha 0: nothing
    EXPECT_EQ(PixelsOf(dst), std::vector<uint32_t>(8, 0x40649664));
    dst.FillRect(4, 2, 0, 1, 0xFF010203, kBlendBlend);  // alpha 255 Blend = Copy; corners swapped
    EXPECT_EQ(dst.Pixel(3, 1), 0xFF010203u);
    EXPECT_EQ(dst.Pixel(3, 0), 0x40649664u);
    // Other kinds take the colour unprepared with a = alpha / 2: 0x80C86432 Blend over d gives
    // a 64+(64*64>>7)=96, r 100+(100*64>>7)=150, g 150+(-50*64>>7)=125, b 100+(-50*64>>7)=75.
    dst.FillRect(0, 0, 2, 1, 0x80C86432, kBlendBlend);
    EXPECT_EQ(dst.Pixel(0, 0), 0x60967D4Bu);
    dst.FillRect(-5, -5, 50, 50, 0x00000000, kBlendCopy);  // Copy writes even alpha 0
    EXPECT_EQ(PixelsOf(dst), std::vector<uint32_t>(8, 0));
}

TEST(ImageDrawTest, WipeEnds) {
    TARGB8888 src, dst;
    Fill(src, 4, 1, 0);
    for (int x = 0; x < 4; ++x) src.SetPixel(x, 0, (uint32_t(x * 85) << 24) | 0x00FF0000);
    for (const KernelSet* set : AllKernelSets()) {
        ScopedKernels use(*set);
        Fill(dst, 4, 1, 0xFF0000FF);
        dst.DrawWipe(&src, 0, 0, 0, 0, 4, 1, 255);
        EXPECT_EQ(PixelsOf(dst), PixelsOf(src)) << set->name;
        // Alpha 0: every channel s + ((d - s) * 127) >> 7, within one step of the target.
        Fill(dst, 4, 1, 0xFF0000FF);
        dst.DrawWipe(&src, 0, 0, 0, 0, 4, 1, 0);
        EXPECT_EQ(dst.Pixel(0, 0), 0xFD0100FDu) << set->name;  // a 0+255*127>>7=253, r 255-254
    }
}

TEST(ImageDrawTest, ClippingRowLimitsAndHalfLines) {
    TARGB8888 src, dst;
    Fill(src, 4, 4, 0xFFABCDEF);
    Fill(dst, 4, 4, 0);
    // Off the top-left corner: only source rows/columns 2..3 land, on target (0..1, 0..1).
    dst.DrawImage(&src, -2, -2, 0, 0, 4, 4, kNeutralModulate, 0, kBlendCopy);
    EXPECT_EQ(dst.Pixel(1, 1), 0xFFABCDEFu);
    EXPECT_EQ(dst.Pixel(2, 1), 0u);
    EXPECT_EQ(dst.Pixel(1, 2), 0u);
    // Empty and inverted-but-empty rectangles draw nothing; corners in any order draw.
    Fill(dst, 4, 4, 0);
    dst.DrawImage(&src, 0, 0, 2, 2, 2, 4, kNeutralModulate, 0, kBlendCopy);
    dst.DrawImage(&src, 5, 0, 0, 0, 4, 4, kNeutralModulate, 0, kBlendCopy);
    EXPECT_EQ(PixelsOf(dst), std::vector<uint32_t>(16, 0));
    dst.DrawImage(&src, 0, 0, 4, 4, 0, 0, kNeutralModulate, 0, kBlendCopy, 1, 3);
    EXPECT_EQ(dst.Pixel(0, 0), 0u);
    EXPECT_EQ(dst.Pixel(0, 1), 0xFFABCDEFu);
    EXPECT_EQ(dst.Pixel(0, 3), 0u);

    Fill(dst, 4, 4, 0);
    SetHalfLineMode(true);
    SetHalfLineParity(1);
    dst.FillRect(0, 0, 4, 4, 0xFF111111, kBlendCopy);
    SetHalfLineMode(false);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(dst.Pixel(0, y), y % 2 ? 0xFF111111u : 0u) << y;
}

TEST(ImageDrawTest, ZoomSamplesNearestInFixedPoint) {
    TARGB8888 src, dst;
    Fill(src, 2, 1, 0xFF000000);
    src.SetPixel(1, 0, 0xFFFFFFFF);
    Fill(dst, 6, 2, 0);
    // 2 -> 6 columns: step 8192 / 6 = 1365 rounds down, so column 3 (3 * 1365 = 4095) still
    // takes source column 0; columns 4 and 5 take source column 1.
    dst.DrawZoom(&src, 0, 0, 2, 1, 0, 0, 6, 2, kNeutralModulate, 0, kBlendCopy);
    EXPECT_EQ(PixelsOf(dst),
              (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF,
                                     0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                     0xFFFFFFFF, 0xFFFFFFFF}));
    // Clipped on the left: the mapping stays that of the whole rectangle.
    Fill(dst, 6, 2, 0);
    dst.DrawZoom(&src, 0, 0, 2, 1, -2, 0, 4, 1, kNeutralModulate, 0, kBlendCopy);
    EXPECT_EQ(dst.Pixel(1, 0), 0xFF000000u);  // i = 3
    EXPECT_EQ(dst.Pixel(2, 0), 0xFFFFFFFFu);  // i = 4
}

TEST(ImageDrawTest, RotateByAFullTurnIsAPlainDrawAndByHalfATurnMirrors) {
    TARGB8888 src, a, b;
    Fill(src, 8, 8, 0xFF000000);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 4; ++x) src.SetPixel(x, y, 0xFFFFFFFF);  // white left half
    }
    Fill(a, 32, 32, 0);
    Fill(b, 32, 32, 0);
    a.DrawRotate(&src, 0, 0, 8, 8, 16, 16, 4096, 4096, 4096, kNeutralModulate, 0, kBlendCopy);
    b.DrawImage(&src, 12, 12, 0, 0, 8, 8, kNeutralModulate, 0, kBlendCopy);
    EXPECT_EQ(PixelsOf(a), PixelsOf(b));
    Fill(a, 32, 32, 0);
    a.DrawRotate(&src, 0, 0, 8, 8, 16, 16, 4096, 4096, 2048, kNeutralModulate, 0, kBlendCopy);
    // Copy rotates with the Blend mix: white shows as 0xFEFEFEFE-ish, now on the right.
    EXPECT_GT(a.Pixel(18, 16) & 0xFF, 0xF0u);
    EXPECT_EQ(a.Pixel(13, 16) & 0xFFFFFF, 0u);
    EXPECT_GT(a.Pixel(13, 16) >> 24, 0xF0u);
    EXPECT_EQ(a.Pixel(2, 2), 0u);  // outside the box
}

TEST(ImageDrawTest, StretchSmoothWeightsSumTo127) {
    TARGB8888 src, dst;
    Fill(src, 2, 2, 0xFFFFFFFF);
    Fill(dst, 8, 8, 0x12345678);
    // Uniform white: each mix is 255 * 127 >> 7 = 253, twice: 253 * 127 >> 7 = 251.
    dst.StretchSmooth(&src, 0, 0, 8, 8, 0, 0, 2, 2);
    EXPECT_EQ(PixelsOf(dst), std::vector<uint32_t>(64, 0xFBFBFBFB));
    // Not covering the target clears it first.
    Fill(dst, 8, 8, 0x12345678);
    dst.StretchSmooth(&src, 2, 2, 6, 6, 0, 0, 2, 2);
    EXPECT_EQ(dst.Pixel(0, 0), 0u);
    EXPECT_EQ(dst.Pixel(3, 3), 0xFBFBFBFBu);
    // Halfway between black and white in x: t = (512 >> 3) & 127 = 64.
    src.SetPixel(1, 0, 0xFF000000);
    src.SetPixel(1, 1, 0xFF000000);
    dst.StretchSmooth(&src, 0, 0, 8, 8, 0, 0, 2, 2);
    // column 2 sits at 2 * 256 = 512: (255 * 63 + 0 * 64) >> 7 = 125 per colour channel.
    EXPECT_EQ(dst.Pixel(2, 0) & 0xFF, 125u * 127 >> 7);
}

TEST(ImageDrawTest, AlphaRectCopyAlphaAndSurfaceFormats) {
    TARGB8888 img, rule;
    Fill(img, 3, 2, 0x80123456);
    img.SetAlphaRect(3, 2, 1, 0, 999);
    EXPECT_EQ(img.Pixel(0, 0), 0x80123456u);
    EXPECT_EQ(img.Pixel(2, 1), 0xFF123456u);
    img.SetAlphaRect(0, 0, 1, 1, -4);
    EXPECT_EQ(img.Pixel(0, 0), 0x00123456u);
    Fill(rule, 2, 5, 0xFF0000AB);
    img.CopyAlphaFrom(&rule);
    EXPECT_EQ(img.Pixel(1, 1), 0xAB123456u);
    EXPECT_EQ(img.Pixel(2, 1), 0xFF123456u);  // outside the common size

    // c = 0x80FF8040: 565 -> (0x40>>3)|(0x80<<3 & 0x7E0)|(0xF800) = 0x08|0x400|0xF800 = 0xFC08
    // 555 -> 0x08 | 0x200 | 0x7C00 = 0x7E08
    Fill(img, 2, 1, 0x80FF8040);
    struct Case {
        int bpp;
        uint32_t green;
        std::vector<uint8_t> bytes;
    } cases[] = {{16, 0x07E0, {0x08, 0xFC}},
                 {16, 0x03E0, {0x08, 0x7E}},
                 {24, 0, {0x40, 0x80, 0xFF}},
                 {32, 0, {0x40, 0x80, 0xFF, 0x80}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> surface(64, 0xEE);
        SurfaceDesc desc{.width = 4,
                         .height = 4,
                         .bitsPerPixel = c.bpp,
                         .greenMask = c.green,
                         .pitch = 16,
                         .pixels = surface.data()};
        img.CopyToSurface(desc, 3, 2, 0, 0, 2, 1);  // clipped to the one column at x 3
        size_t at = 2 * 16 + 3 * (c.bpp / 8);
        EXPECT_EQ(std::vector<uint8_t>(surface.begin() + at, surface.begin() + at + c.bytes.size()),
                  c.bytes)
            << c.bpp;
        EXPECT_EQ(surface[at - 1], 0xEE);
        EXPECT_EQ(surface[at + c.bytes.size()], 0xEE);
    }
    // Half-line mode writes only the rows of the current parity.
    std::vector<uint8_t> surface(64, 0xEE);
    SurfaceDesc desc{
        .width = 4, .height = 4, .bitsPerPixel = 32, .pitch = 16, .pixels = surface.data()};
    Fill(img, 4, 4, 0x01020304);
    SetHalfLineMode(true);
    SetHalfLineParity(0);
    img.CopyToSurface(desc, 0, 0, 0, 0, 4, 4);
    SetHalfLineMode(false);
    EXPECT_EQ(surface[0], 0x04);
    EXPECT_EQ(surface[16], 0xEE);
    EXPECT_EQ(surface[32], 0x04);
    EXPECT_EQ(SwapRedBlue(0x11223344), 0x11443322u);
}

// Every fast kernel set against the reference, through the whole operations: random images,
// rectangles reaching past every edge (and empty or inverted ones), colours, alphas, kinds and
// row limits, in both half-line parities.
TEST(ImageDrawTest, FastKernelsMatchTheReference) {
    std::mt19937 rng(1234);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto colour = [&]() {
        switch (rnd(0, 3)) {
            case 0:
                return 0xFFFFFFFFu;
            case 1:
                return 0u;
            default:
                return static_cast<uint32_t>(rng());
        }
    };
    auto randomImage = [&](TARGB8888& img, int w, int h) {
        img.SetSize(w, h);
        bool opaque = rnd(0, 2) == 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t c = static_cast<uint32_t>(rng());
                if (rnd(0, 4) == 0) c &= 0x00FFFFFF;
                img.SetPixel(x, y, opaque ? c | 0xFF000000 : c);
            }
        }
        img.UpdateHasAlpha();
    };
    std::vector<const KernelSet*> fast = {&Sse2Kernels()};
    if (Avx2Kernels()) fast.push_back(Avx2Kernels());
    for (int iter = 0; iter < 600; ++iter) {
        TARGB8888 src, base;
        randomImage(src, rnd(1, 23), rnd(1, 9));
        randomImage(base, rnd(1, 29), rnd(1, 11));
        int op = iter % 7, kind = rnd(0, 9) == 0 ? rnd(0, 255) : rnd(1, 7);
        int x1 = rnd(-12, 30), y1 = rnd(-6, 12), x2 = rnd(-12, 30), y2 = rnd(-6, 12);
        int sx1 = rnd(-6, 25), sy1 = rnd(-4, 10), sx2 = rnd(-6, 25), sy2 = rnd(-4, 10);
        uint32_t m = colour(), p = colour(), c = colour();
        int clipTop = rnd(-2, 6), clipBottom = rnd(0, 14), angle = rnd(-9000, 9000);
        bool half = rnd(0, 3) == 0;
        int parity = rnd(0, 1);
        auto run = [&](const KernelSet& set) {
            ScopedKernels use(set);
            TARGB8888 dst;
            dst.Assign(&base);
            SetHalfLineMode(half);
            SetHalfLineParity(parity);
            switch (op) {
                case 0:
                    dst.FillRect(x1, y1, x2, y2, c, kind, clipTop, clipBottom);
                    break;
                case 1:
                    dst.DrawImage(&src, x1, y1, sx1, sy1, sx2, sy2, m, p, kind, clipTop,
                                  clipBottom);
                    break;
                case 2:
                    dst.DrawZoom(&src, sx1, sy1, sx2, sy2, x1, y1, x2, y2, m, p, kind, clipTop,
                                 clipBottom);
                    break;
                case 3:
                    dst.DrawRotate(&src, sx1, sy1, sx2, sy2, x1, y1, rnd(1, 12000), rnd(1, 12000),
                                   angle, m, p, kind, clipTop, clipBottom);
                    break;
                case 4:
                    dst.StretchSmooth(&src, x1, y1, x2, y2, sx1, sy1, sx2, sy2);
                    break;
                case 5: {
                    // 16-bit display surfaces (565 or 555 by the green mask) hold the result.
                    SurfaceDesc surface;
                    surface.width = base.Width();
                    surface.height = base.Height();
                    surface.pitch = surface.width * 2 + 6;
                    surface.bitsPerPixel = 16;
                    surface.greenMask = (x2 & 1) ? 0x07E0 : 0x03E0;
                    std::vector<uint8_t> bytes(static_cast<size_t>(surface.pitch) * surface.height,
                                               0xA5);
                    surface.pixels = bytes.data();
                    src.CopyToSurface(surface, x1, y1, sx1, sy1, sx2, sy2);
                    SetHalfLineMode(false);
                    std::vector<uint32_t> out(bytes.size());
                    std::copy(bytes.begin(), bytes.end(), out.begin());
                    return out;
                }
                default:
                    dst.DrawWipe(&src, x1, y1, sx1, sy1, sx2, sy2, rnd(-10, 270), clipTop,
                                 clipBottom);
            }
            SetHalfLineMode(false);
            return PixelsOf(dst);
        };
        auto seed = rng();
        rng.seed(seed);
        std::vector<uint32_t> expected = run(ReferenceKernels());
        for (const KernelSet* set : fast) {
            rng.seed(seed);  // the same zoom factors for the rotated draw
            ASSERT_EQ(run(*set), expected)
                << set->name << " op " << op << " kind " << kind << " iteration " << iter;
        }
    }
}

// An image drawn onto itself gives what drawing a copy of it gives: no row feeds on output.
TEST(ImageDrawTest, DrawingOntoItselfReadsThePictureAsItWas) {
    using Draw = void (*)(TARGB8888 & target, const TARGB8888* source);
    const struct {
        const char* name;
        Draw draw;
    } cases[] = {
        {"image",
         [](TARGB8888& t, const TARGB8888* s) {
             t.DrawImage(s, 3, 5, 0, 0, 20, 16, 0xC0FFFFFF, 0, kBlendBlend);
         }},
        {"zoom",
         [](TARGB8888& t, const TARGB8888* s) {
             t.DrawZoom(s, 0, 0, 10, 8, 0, 2, 20, 18, kNeutralModulate, 0, kBlendCopy);
         }},
        {"zoom blend",
         [](TARGB8888& t, const TARGB8888* s) {
             t.DrawZoom(s, 2, 0, 12, 8, 0, 1, 20, 17, 0x80FFFFFF, 0, kBlendBlend);
         }},
        {"rotate",
         [](TARGB8888& t, const TARGB8888* s) {
             t.DrawRotate(s, 0, 0, 20, 16, 10, 9, 4096, 4096, 300, kNeutralModulate, 0, kBlendCopy);
         }},
        {"wipe", [](TARGB8888& t, const TARGB8888* s) { t.DrawWipe(s, 2, 3, 0, 0, 20, 16, 100); }},
        {"stretch",
         [](TARGB8888& t, const TARGB8888* s) { t.StretchSmooth(s, 0, 0, 20, 16, 0, 0, 10, 8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TARGB8888 image, copy;
        image.SetSize(20, 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 20; ++x)
                image.SetPixel(x, y, 0x80000000u | uint32_t(x * 12 + y * 3000));
        }
        copy.Assign(&image);
        TARGB8888 expected;
        expected.Assign(&image);
        c.draw(expected, &copy);
        c.draw(image, &image);
        EXPECT_EQ(PixelsOf(image), PixelsOf(expected));
    }
}

// Row kernels directly, on long rows so the vector loops and their tails all run.
TEST(ImageDrawTest, FastRowKernelsMatchTheReferenceOnLongRows) {
    std::mt19937 rng(99);
    std::vector<const KernelSet*> fast = {&Sse2Kernels()};
    if (Avx2Kernels()) fast.push_back(Avx2Kernels());
    for (int iter = 0; iter < 300; ++iter) {
        int pairs = static_cast<int>(rng() % 70);
        std::vector<uint32_t> src(2 * pairs + 2), dst(2 * pairs + 2);
        for (auto& v : src) v = rng() % 5 == 0 ? rng() & 0x00FFFFFF : rng();
        for (auto& v : dst) v = rng();
        uint32_t m = rng() % 3 ? rng() : kNeutralModulate, p = rng() % 3 ? rng() : 0;
        int kind = static_cast<int>(rng() % 9), threshold = static_cast<int>(rng() % 289) - 32;
        uint32_t colour = rng();
        // Resampling inputs: columns anywhere in the source row, weights 0..127.
        int count = static_cast<int>(src.size()) - 1;
        std::vector<int> col0(count), col1(count);
        std::vector<uint8_t> tx(count);
        for (int i = 0; i < count; ++i) {
            col0[i] = static_cast<int>(rng() % src.size());
            col1[i] = static_cast<int>(rng() % src.size());
            tx[i] = static_cast<uint8_t>(rng() % 128);
        }
        int ty = static_cast<int>(rng() % 128);
        for (int which = 0; which < 8; ++which) {
            auto apply = [&](const KernelSet& k) {
                std::vector<uint32_t> out = dst;
                if (which == 0) k.blendRow(out.data(), src.data(), pairs, m, p, kind);
                if (which == 1) k.fillRow(out.data(), pairs, colour, kind);
                if (which == 2) k.wipeRow(out.data(), src.data(), pairs, threshold);
                if (which == 3) {
                    k.stretchRow(out.data(), src.data(), dst.data(), col0.data(), col1.data(),
                                 tx.data(), count, ty);
                }
                if (which >= 4 && which <= 6) {  // 565, 555 and 24-bit surfaces, into `out`
                    k.surfaceRow(reinterpret_cast<uint8_t*>(out.data()), src.data(), count / 2,
                                 which - 4);
                }
                if (which == 7) k.gatherRow(out.data(), src.data(), col0.data(), count);
                return out;
            };
            std::vector<uint32_t> expected = apply(ReferenceKernels());
            EXPECT_EQ(expected.back(), dst.back());  // nothing past the row
            for (const KernelSet* set : fast) {
                ASSERT_EQ(apply(*set), expected)
                    << set->name << " kernel " << which << " kind " << kind << " pairs " << pairs;
            }
        }
    }
}

}  // namespace
}  // namespace suzuri
