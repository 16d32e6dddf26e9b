// The image cache: decoding by extension from a resource inside a larger stream, what a damaged or
// unknown picture gives, and the decoded size the budget counts.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/ARGB8888.h"
#include "graphics/ImageCache.h"

namespace suzuri {
namespace {

using Bytes = std::vector<uint8_t>;

// A w × h picture whose pixel (x, y) is 0xFF000000 | x << 8 | y, with (0, 0) 0x80102030.
void Paint(TARGB8888& img, int w, int h) {
    img.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, 0xFF000000u | (x << 8) | y);
    }
    img.SetPixel(0, 0, 0x80102030u);
}

Bytes MakeBmp(int w, int h) {
    TARGB8888 img;
    Paint(img, w, h);
    TMemoryStream s;
    EXPECT_TRUE(img.SaveToStream(&s));
    return s.Bytes();
}

Bytes MakePng(int w, int h) {
    TARGB8888 img;
    Paint(img, w, h);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(w);
    png.height = static_cast<png_uint_32>(h);
    png.format = PNG_FORMAT_BGRA;  // the same byte order as the image rows
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, img.Row(0), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, img.Row(0), 0, nullptr));
    out.resize(size);
    return out;
}

// The resource between a 5-byte prefix and a 7-byte tail, positioned at the resource.
TMemoryStream Embedded(const Bytes& resource) {
    Bytes all = {'p', 'r', 'e', 'f', 'x'};
    all.insert(all.end(), resource.begin(), resource.end());
    all.insert(all.end(), {'t', 'r', 'a', 'i', 'l', 'e', 'r'});
    TMemoryStream s(std::move(all));
    s.Seek(5);
    return s;
}

TEST(ImageCacheTest, DecodesPicturesByExtension) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {{"Pic.BMP", MakeBmp(3, 2)}, {"dir\\pic.png", MakePng(3, 2)}};
    for (const Case& c : cases) {
        TARGB8888Manager cache;
        cache.SetBudget(1 << 20);
        TMemoryStream s = Embedded(c.file);
        TARGB8888* img = cache.Acquire(s, c.file.size(), c.name);
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(s.Position(), 5 + c.file.size()) << c.name;
        EXPECT_EQ(img->Width(), 3) << c.name;
        EXPECT_EQ(img->Height(), 2) << c.name;
        EXPECT_EQ(img->Pixel(0, 0), 0x80102030u) << c.name;
        EXPECT_EQ(img->Pixel(2, 1), 0xFF000201u) << c.name;
        EXPECT_TRUE(img->HasAlpha()) << c.name;
        ASSERT_TRUE(cache.Find(img)) << c.name;
        EXPECT_EQ(cache.Find(img)->size, 3u * 2u * 4u) << c.name;
        EXPECT_EQ(cache.Find(img)->sourceLength, c.file.size()) << c.name;
        cache.ReleaseResource(img);
    }
}

TEST(ImageCacheTest, DamagedPicturesGiveNothingAndAreSkipped) {
    Bytes bmp = MakeBmp(3, 2);
    Bytes png = MakePng(3, 2);
    struct Case {
        const char* what;
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"BMP cut short", "a.bmp", Bytes(bmp.begin(), bmp.end() - 8)},
        {"not a BMP", "a.bmp", {'B', 'M', 1, 2, 3}},
        {"PNG cut short", "a.png", Bytes(png.begin(), png.begin() + 40)},
        {"JPEG markers around junk", "a.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0xFF, 0xD9}},
        {"no JPEG markers", "a.jpg", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        TARGB8888Manager cache;
        cache.SetBudget(1 << 20);
        TMemoryStream s = Embedded(c.file);
        EXPECT_EQ(cache.Acquire(s, c.file.size(), c.name), nullptr) << c.what;
        EXPECT_EQ(s.Position(), 5 + c.file.size()) << c.what;
        EXPECT_TRUE(cache.Entries().empty()) << c.what;
    }
}

TEST(ImageCacheTest, DecodingStopsAtTheResourceLength) {
    // A 32-bit BMP whose last pixel is cut off, followed in the stream by bytes that would
    // complete it. Given its length it is damaged; given no length the decoder reads on.
    Bytes bmp = MakeBmp(2, 2);
    Bytes cut(bmp.begin(), bmp.end() - 4);
    TARGB8888Manager cache;
    cache.SetBudget(1 << 20);
    TMemoryStream bounded = Embedded(cut);
    EXPECT_EQ(cache.Acquire(bounded, cut.size(), "a.bmp"), nullptr);
    EXPECT_EQ(bounded.Position(), 5 + cut.size());
    TMemoryStream open = Embedded(cut);
    TARGB8888* img = cache.Acquire(open, 0, "a.bmp");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width(), 2);
    cache.ReleaseResource(img);
}

TEST(ImageCacheTest, OtherExtensionsGiveAnEmptyImage) {
    Bytes bmp = MakeBmp(3, 2);
    for (const char* name : {"a.gif", "a.bmp.txt", "bmp"}) {
        TARGB8888Manager cache;
        cache.SetBudget(1 << 20);
        TMemoryStream s = Embedded(bmp);
        TARGB8888* img = cache.Acquire(s, bmp.size(), name);
        ASSERT_TRUE(img) << name;
        EXPECT_TRUE(img->Empty()) << name;
        EXPECT_EQ(s.Position(), 5 + bmp.size()) << name;
        ASSERT_TRUE(cache.Find(img)) << name;
        EXPECT_EQ(cache.Find(img)->size, 0u) << name;
        cache.ReleaseResource(img);
    }
}

TEST(ImageCacheTest, BudgetCountsDecodedPixels) {
    // Two 400 × 400 pictures are 640 000 bytes each against a 1 000 000-byte budget: once both
    // are unused, the one with fewer hits goes.
    Bytes bmp = MakeBmp(400, 400);
    TARGB8888Manager cache;
    cache.SetBudget(1000000);
    auto get = [&](const char* name) {
        TMemoryStream s(bmp);
        return cache.Acquire(s, bmp.size(), name);
    };
    TARGB8888* a = get("a.bmp");
    EXPECT_EQ(get("A.BMP"), a);
    TARGB8888* b = get("b.bmp");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(cache.Find(a));
    EXPECT_EQ(cache.Find(a)->size, 640000u);
    EXPECT_EQ(cache.Find(a)->referenceCount, 2);
    cache.ReleaseResource(a);
    cache.ReleaseResource(a);
    cache.ReleaseResource(b);
    auto entries = cache.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "a.bmp");
}

TEST(ImageCacheDeathTest, ProcessExitsCleanlyWithPicturesStillCached) {
    // At exit the process-wide cache frees its pictures, which unregister themselves from the
    // register of live images: that register must still exist then, even when the cache was
    // made before the first picture. A fresh process (the "threadsafe" style runs the test binary
    // anew) makes the cache first.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ImageCache().SetBudget(1 << 20);
            Bytes bmp = MakeBmp(2, 2);
            TMemoryStream s(bmp);
            ImageCache().ReleaseResource(ImageCache().Acquire(s, bmp.size(), "kept.bmp"));
            s.Seek(0);
            ImageCache().Acquire(s, bmp.size(), "held.bmp");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace suzuri
