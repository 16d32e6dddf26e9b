// Image effects: the effect-string parser and defaults, and each effect's arithmetic on small
// pictures (expected values worked out by hand or by a direct reference formula).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graphics/ImageEffects.h"

namespace suzuri {
namespace {

// UpdateHasAlpha makes the image's alpha flag match the fill colour, so opaque and translucent
// fills are both handled as such.
void Solid(TARGB8888& img, int w, int h, uint32_t c) {
    img.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, c);
    }
    img.UpdateHasAlpha();
}

TEST(EffectParseTest, SplitsItemsAndFieldsAndReadsDefaults) {
    // A backslash separates items and a comma separates fields; the first field is the name,
    // lower-cased. The trailing backslash makes a fourth, empty item.
    std::vector<TEffectItem> items = ParseEffectString("ZOOM,1,,$10\\Blur\\mirror,x,1\\");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "zoom");
    // Int(i, default) reads field i. An empty, missing or non-numeric field gives the default, and
    // a "$" prefix reads hexadecimal ($10 = 16).
    EXPECT_EQ(items[0].Int(0, 7), 1);
    EXPECT_EQ(items[0].Int(1, 7), 7);   // empty
    EXPECT_EQ(items[0].Int(2, 7), 16);  // "$" hexadecimal
    EXPECT_EQ(items[0].Int(3, 7), 7);   // missing
    EXPECT_EQ(items[1].name, "blur");
    EXPECT_TRUE(items[1].fields.empty());
    EXPECT_EQ(items[2].Int(0, 9), 9);  // not a number
    EXPECT_EQ(items[2].Int(1, 9), 1);
    EXPECT_EQ(items[3].name, "");
    EXPECT_TRUE(ParseEffectString("").empty());
}

TEST(EffectImageTest, UnknownAndEmptyItemsChangeNothing) {
    TARGB8888 img;
    Solid(img, 4, 2, 0x80123456);
    // An unknown name, an empty item and an item with only empty fields are each skipped.
    ApplyImageEffects(img, "sparkle,3\\\\,,");
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.Pixel(x, 1), 0x80123456u);
}

TEST(EffectImageTest, ZoomPercentagesScaleAboutTheCentre) {
    struct Case {
        const char* effect;
        int x1, y1, x2, y2;  // the covered rectangle of a 16 x 8 picture
    } cases[] = {
        {"zoom,0,0,50", 4, 2, 12, 6},  {"zoom,0,0,50,100", 4, 0, 12, 8},
        {"zoom,2,-1,50", 6, 1, 14, 5}, {"zoom", 0, 0, 16, 8},
        {"zoom,0,0,0", 0, 0, 0, 0},
    };
    // For a 16 x 8 picture at 50 %, the covered rectangle is 8 x 4 centred at 4..12, 2..6. The
    // offsets 2, -1 move it to 6..14, 1..5.
    for (const Case& c : cases) {
        TARGB8888 img;
        Solid(img, 16, 8, 0xFF406080);
        ApplyImageEffects(img, c.effect);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                bool inside = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
                // Bilinear weights sum to 127/128, so covered pixels are nearly, not fully, opaque.
                ASSERT_EQ(img.Pixel(x, y) >> 24 != 0, inside)
                    << c.effect << " at " << x << "," << y;
            }
        }
    }
}

TEST(EffectImageTest, ToneLineTables) {
    struct Case {
        int x1, y1, x2, y2;
        int at[4];  // entries 0, 100, 128, 255
        uint8_t want[4];
    } cases[] = {
        {0, 300, 255, 300, {0, 100, 128, 255}, {255, 255, 255, 255}},  // flat, clamped
        {100, 0, 100, 255, {0, 99, 100, 255}, {0, 0, 255, 255}},       // vertical: a step
        {0, 0, 255, 255, {0, 100, 128, 255}, {0, 100, 128, 255}},      // identity
        {50, 0, 150, 255, {49, 99, 101, 150}, {0, 125, 130, 255}},     // k = 2.55
        {0, 255, 255, 0, {0, 100, 128, 255}, {255, 155, 127, 0}},      // inverted
    };
    for (const Case& c : cases) {
        // The table maps 256 inputs along the line through the two points, rounded and clamped.
        // With k = 2.55, input 99 gives (99 - 50) * 2.55 = 124.95, stored as 125.
        std::vector<uint8_t> t = ToneLineTable(c.x1, c.y1, c.x2, c.y2);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t[c.at[i]], c.want[i]) << c.x1 << "," << c.x2;
    }
}

TEST(EffectImageTest, ToneEffectsKeepAlpha) {
    // Channels of the picture: blue 0, green 100, red 200; alpha 0x40.
    struct Case {
        const char* effect;
        uint32_t expected;
    } cases[] = {
        {"bright,20", 0x40DC7814u},             // +20 on each channel
        {"bright,0,100", 0x40FF0000u},          // through (127,0) and (128,255)
        {"bright,0,-100", 0x40807F7Fu},         // (0,127)-(255,128)
        {"gamma", 0x40C86400u},                 // 100 %: unchanged
        {"gamma,50", 0x409D2700u},              // (i/255)^2: 157, 39
        {"gamma,0", 0x40C86400u},               // no curve: unchanged
        {"range,200,100", 0x40FF0000u},         // (100,0)-(200,255)
        {"toneline,0,255,255,0", 0x40379BFFu},  // negative
        {"color,$80FF0000", 0x40E23100u},       // mode 0: (i*127 + 128*C)/256
        {"color,$80FF0000,3", 0x40486400u},     // |i - C'| with C' = (128, 0, 0)
        {"color,$80FF0000,2", 0x40C73100u},     // i*C'/256 with C' = (255, 127, 127)
        {"color,$FF000000,9", 0x40C86400u},     // unknown mode: unchanged
        {"chroma,100", 0x40FF6300u},            // b = -85, w = 425
        {"blur,0", 0x40C86400u},                // both radii 0: unchanged
    };
    for (const Case& c : cases) {
        TARGB8888 img;
        // On a 2 x 2 solid picture, every pixel sees the same neighbours, so (1, 1) stands for the
        // whole picture, even for blur.
        Solid(img, 2, 2, 0x40C86400u);
        ApplyImageEffects(img, c.effect);
        EXPECT_EQ(img.Pixel(1, 1), c.expected) << c.effect;
    }
}

TEST(EffectImageTest, MirrorFlipsEachWay) {
    TARGB8888 img;
    img.SetSize(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) img.SetPixel(x, y, uint32_t(y * 3 + x));
    }
    // After the horizontal flip, the rows read 2 1 0 and 5 4 3.
    ApplyImageEffects(img, "mirror,1");
    EXPECT_EQ(img.Pixel(0, 0), 2u);
    EXPECT_EQ(img.Pixel(2, 1), 3u);
    // Together the two items swap the rows, so (0, 0) now holds 5 and (0, 1) holds 2.
    ApplyImageEffects(img, "mirror,0,1\\mirror,2");
    EXPECT_EQ(img.Pixel(0, 0), 5u);
    EXPECT_EQ(img.Pixel(0, 1), 2u);
}

// The box blur by its definition: the clamped window summed directly, shifted and scaled.
void ReferenceBlurPass(TARGB8888& img, int rx, int ry) {
    // The number of pixels in the window: 25 for radius 2.
    int64_t n = int64_t(2 * rx + 1) * (2 * ry + 1);
    int s = 0;
    while ((n >> s) > 256) ++s;
    // For n = 25, f = round(65536/25) = 2621, which is a little under 1/25 in 16-bit fixed point.
    int64_t f = std::llround(65536.0 / double(n >> s));
    TARGB8888 src;
    // A copy, so each window reads the pixels from before this pass.
    src.Assign(&img);
    for (int y = 0; y < img.Height(); ++y) {
        for (int x = 0; x < img.Width(); ++x) {
            uint32_t out = 0;
            for (int ch = 0; ch < 4; ++ch) {
                int64_t sum = 0;
                for (int j = -ry; j <= ry; ++j) {
                    for (int i = -rx; i <= rx; ++i) {
                        // Coordinates outside the picture read the nearest edge pixel.
                        int px = std::clamp(x + i, 0, img.Width() - 1);
                        int py = std::clamp(y + j, 0, img.Height() - 1);
                        sum += (src.Pixel(px, py) >> (8 * ch)) & 0xFF;
                    }
                }
                out |= uint32_t(std::min<int64_t>(255, ((sum >> s) * f) >> 16)) << (8 * ch);
            }
            img.SetPixel(x, y, out);
        }
    }
}

TEST(EffectImageTest, BoxBlurMatchesTheDirectWindowSum) {
    struct Case {
        const char* effect;
        int rx, ry;
    } cases[] = {
        {"blur", 2, 2},
        {"blur,6,0", 3, 1},
        {"blur,1,9", 1, 4},
        {"blur,40", 20, 20},
    };
    // A fixed seed keeps the random pictures, alpha included, the same on every run.
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        TARGB8888 img, ref;
        img.SetSize(7, 5);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) img.SetPixel(x, y, rng());
        }
        ref.Assign(&img);
        ApplyImageEffects(img, c.effect);
        // The effect is expected to equal two passes of the reference blur at the radii listed for
        // each case.
        ReferenceBlurPass(ref, c.rx, c.ry);
        ReferenceBlurPass(ref, c.rx, c.ry);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                ASSERT_EQ(img.Pixel(x, y), ref.Pixel(x, y)) << c.effect << " " << x << "," << y;
            }
        }
    }
    // A flat picture loses a little to the rounded factor: 200 -> 199 -> 198 with n = 25.
    TARGB8888 flat;
    Solid(flat, 6, 6, 0xC8C8C8C8u);
    ApplyImageEffects(flat, "blur");
    // Flat 200 with n = 25: 5000 * 2621 >> 16 = 199, then 4975 * 2621 >> 16 = 198, which is 0xC6.
    EXPECT_EQ(flat.Pixel(3, 3), 0xC6C6C6C6u);
}

}  // namespace
}  // namespace suzuri
