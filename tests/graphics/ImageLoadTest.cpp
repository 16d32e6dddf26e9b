// Loading, saving and the data model of TARGB8888: fixtures are built in the test (BMP bytes by
// hand, PNG and JPEG through libpng and libjpeg).
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/TextConv.h"
#include "graphics/ARGB8888.h"

namespace suzuri {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, then the next, so 0x1234 becomes 0x34, 0x12: the little-endian order
// every BMP field uses.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF);
}
// Two little-endian halves, low half first, give the whole 32-bit value in little-endian order.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF), Put16(b, v >> 16);
}

// A BMP with a 40-byte header (or `infoSize` with zeros after the common fields), an optional
// table (palette or masks) and the pixel data as given.
Bytes MakeBmp(int32_t w, int32_t h, int bpp, uint32_t compression, const Bytes& table,
              const Bytes& data, uint32_t colours = 0, uint32_t infoSize = 40) {
    // The 14-byte file header comes first: the signature, the total file size, a zero reserved
    // word and the offset of the pixel data. The info header follows it.
    Bytes b = {'B', 'M'};
    // The pixels start after both headers and the table. For a 24-bit picture with no table this
    // is 14 + 40 = 54.
    uint32_t offset = 14 + infoSize + static_cast<uint32_t>(table.size());
    Put32(b, offset + static_cast<uint32_t>(data.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, infoSize);
    // A negative height (for example -1) keeps its two's-complement bits through the cast, which
    // the loader reads as top-down rows.
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(h));
    Put16(b, 1);
    Put16(b, bpp);
    Put32(b, compression);
    Put32(b, static_cast<uint32_t>(data.size()));
    // Horizontal and vertical resolution, the used-colour count (`colours`, read as the palette
    // length) and the important-colour count. Only `colours` varies.
    Put32(b, 0), Put32(b, 0), Put32(b, colours), Put32(b, 0);
    // With an `infoSize` above 40 the header is padded with zeros, so the table really begins at
    // 14 + infoSize, as the offset field claims.
    b.resize(14 + infoSize, 0);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Collects the pixels row by row from the top, left to right, the same order as `BmpCase::pixels`.
std::vector<uint32_t> PixelsOf(const TARGB8888& img) {
    std::vector<uint32_t> v;
    for (int y = 0; y < img.Height(); ++y) {
        for (int x = 0; x < img.Width(); ++x) v.push_back(img.Pixel(x, y));
    }
    return v;
}

// Wraps the bytes in a fresh memory stream. The name's extension is what the loader uses to pick
// the format.
bool Load(TARGB8888& img, const Bytes& bytes, const char* name) {
    TMemoryStream s(bytes);
    return img.LoadFromStream(&s, name);
}

// Each entry is stored blue, green, red, then a zero byte. So entry 0 reads as 0xFF0000, and entry
// 3 reads as 0x302010.
const Bytes kPalette = {0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0,   // red, green
                        0xFF, 0x00, 0x00, 0, 0x10, 0x20, 0x30, 0};  // blue, 0x302010

struct BmpCase {
    const char* what;
    Bytes file;
    int w, h;
    std::vector<uint32_t> pixels;  // top-down
};

TEST(ImageLoadTest, BmpForms) {
    // Worked values: the 1-bit byte 0xA0 is bits 1,0,1, giving green, red, green. The 4-bit bytes
    // 0x23, 0x10 give indices 2, 3, 1, which are blue, 0x302010 and green. In 555 the word 0x7C00
    // has all five red bits set and expands to 0xFF.
    std::vector<BmpCase> cases = {
        // 3x2 24-bit bottom-up: rows padded to 12 bytes; the first stored row is the bottom one.
        {"24-bit",
         MakeBmp(3, 2, 24, 0, {},
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}),
         3,
         2,
         {0xFF0C0B0A, 0xFF0F0E0D, 0xFF121110, 0xFF030201, 0xFF060504, 0xFF090807}},
        // top-down 32-bit keeps the stored alpha bytes.
        {"32-bit top-down",
         MakeBmp(2, -1, 32, 0, {}, {1, 2, 3, 0x80, 4, 5, 6, 0xFF}),
         2,
         1,
         {0x80030201, 0xFF060504}},
        {"1-bit",
         MakeBmp(3, 1, 1, 0, kPalette, {0xA0, 0, 0, 0}, 2),
         3,
         1,
         {0xFF00FF00, 0xFFFF0000, 0xFF00FF00}},
        {"4-bit",
         MakeBmp(3, 1, 4, 0, kPalette, {0x23, 0x10, 0, 0}, 4),
         3,
         1,
         {0xFF0000FF, 0xFF302010, 0xFF00FF00}},
        // index 7 lies beyond the four palette entries: black
        {"8-bit", MakeBmp(2, 1, 8, 0, kPalette, {3, 7, 0, 0}, 4), 2, 1, {0xFF302010, 0xFF000000}},
        // 555: 0x7C00 red, 0x001F blue
        {"16-bit 555",
         MakeBmp(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}),
         2,
         1,
         {0xFFFF0000, 0xFF0000FF}},
        // 565 bit fields: 0x07E0 green; 0x0821 = one step of each channel
        {"16-bit 565",
         MakeBmp(2, 1, 16, 3, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
                 {0xE0, 0x07, 0x21, 0x08}),
         2,
         1,
         {0xFF00FF00, 0xFF080408}},
        // RLE8: run of 3 x index 1, end of line, absolute 2 pixels (3, 0), end of bitmap.
        {"RLE8",
         MakeBmp(3, 2, 8, 1, kPalette, {3, 1, 0, 0, 0, 3, 3, 0, 2, 0, 0, 1}, 4),
         3,
         2,
         {0xFF302010, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}},
        // RLE4: run of 3 alternating 2,3; end of line, a delta of one column, one pixel of index 1.
        {"RLE4",
         MakeBmp(3, 2, 4, 2, kPalette, {3, 0x23, 0, 0, 0, 2, 1, 0, 1, 0x11, 0, 1}, 4),
         3,
         2,
         {0xFF000000, 0xFF00FF00, 0xFF000000, 0xFF0000FF, 0xFF302010, 0xFF0000FF}},
    };
    for (const BmpCase& c : cases) {
        TARGB8888 img;
        // The upper-case ".BMP" shows that the extension is matched without regard to case.
        ASSERT_TRUE(Load(img, c.file, "a.BMP")) << c.what;
        EXPECT_EQ(img.Width(), c.w) << c.what;
        EXPECT_EQ(img.Height(), c.h) << c.what;
        EXPECT_EQ(PixelsOf(img), c.pixels) << c.what;
    }
}

TEST(ImageLoadTest, HasAlphaFollowsThePixels) {
    TARGB8888 img;
    // An image with no pixels reports alpha.
    EXPECT_TRUE(img.HasAlpha());  // empty
    // Two 24-bit pixels fill 6 bytes, padded to 8. A 24-bit picture comes out fully opaque.
    ASSERT_TRUE(Load(img, MakeBmp(2, 1, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}), "x.bmp"));
    EXPECT_FALSE(img.HasAlpha());
    // 32-bit, 2x2: only the last pixel of the top row (stored last) is translucent.
    ASSERT_TRUE(Load(
        img, MakeBmp(2, 2, 32, 0, {}, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 254}),
        "x.bmp"));
    EXPECT_TRUE(img.HasAlpha());
    // The file is bottom-up, so the last stored row is the top one. Its last pixel, bytes
    // 4,4,4,254, is (1, 0).
    EXPECT_EQ(img.Pixel(1, 0), 0xFE040404u);
    // Resizing fills with zero pixels, which are transparent black, so alpha is reported again.
    img.SetSize(3, 3);
    EXPECT_TRUE(img.HasAlpha());  // transparent black
    EXPECT_EQ(img.Pixel(2, 2), 0u);
}

TEST(ImageLoadTest, DamagedBmpRaisesTheLoadErrorAndLeavesTheImageEmpty) {
    // 2 × 2 at 24 bits: each 6-byte row is padded to 8, giving 16 bytes of data.
    Bytes good = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 7));
    Bytes hugeOffset = good;
    // Bytes 10 to 12 are the low three bytes of the pixel-offset field. The offset becomes
    // 0x00FFFFFF, far past the end of the file.
    hugeOffset[10] = 0xFF, hugeOffset[11] = 0xFF, hugeOffset[12] = 0xFF;
    Bytes hugeInfo = good;
    // Byte 17 is the high byte of the info-header size, so the size becomes 0x70000028.
    hugeInfo[17] = 0x70;
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"not a bitmap", Bytes{'X', 'M', 0, 0}},
        {"truncated header", Bytes(good.begin(), good.begin() + 30)},
        {"truncated pixels", Bytes(good.begin(), good.end() - 6)},
        {"offset past the end", hugeOffset},
        {"header size past the end", hugeInfo},
        {"zero width", MakeBmp(0, 2, 24, 0, {}, Bytes(16, 7))},
        {"absurd size", MakeBmp(100000, 100000, 24, 0, {}, Bytes(16, 7))},
        {"pixels missing for a large size", MakeBmp(8000, 8000, 24, 0, {}, Bytes(16, 7))},
        {"too many pixels", MakeBmp(16384, 16384, 8, 1, kPalette, {0, 1}, 4)},
        {"bad depth", MakeBmp(2, 2, 7, 0, {}, Bytes(16, 7))},
        {"palette beyond 2^bpp", MakeBmp(2, 1, 1, 0, kPalette, {0, 0, 0, 0}, 4)},
        {"palette past the end", MakeBmp(2, 1, 8, 0, {}, {}, 200)},
        {"unknown compression", MakeBmp(2, 1, 24, 4, {}, Bytes(8, 0))},
        {"RLE run past the row", MakeBmp(3, 1, 8, 1, kPalette, {4, 1, 0, 1}, 4)},
        {"RLE rows past the image", MakeBmp(1, 1, 8, 1, kPalette, {0, 0, 0, 0, 1, 1}, 4)},
        {"RLE delta past the image", MakeBmp(2, 2, 8, 1, kPalette, {0, 2, 9, 0}, 4)},
        {"RLE absolute run past the data", MakeBmp(8, 1, 8, 1, kPalette, {0, 8, 1, 2}, 4)},
    };
    // The error text is the file name followed by a fixed message converted through SysText.
    const std::string expected = "pic.bmp" + SysText(u8"の読み込みに失敗しました");
    for (auto& [what, bytes] : cases) {
        TARGB8888 img;
        // The image starts non-empty, so the check below proves that a failed load empties it.
        img.SetSize(4, 4);
        try {
            // Every case must throw EError. ADD_FAILURE runs only when the load returns normally.
            Load(img, bytes, "pic.bmp");
            ADD_FAILURE() << what << ": no error";
        } catch (const EError& e) {
            EXPECT_EQ(e.what(), expected) << what;
        }
        EXPECT_TRUE(img.Empty()) << what;
    }
}

TEST(ImageLoadTest, SaveWritesA32BitBmpThatLoadsBack) {
    TARGB8888 img, back;
    img.SetSize(3, 2);
    // The values include zero and partial alpha, so the round trip shows that the saved file keeps
    // the alpha byte of each pixel.
    uint32_t values[] = {0x00000000, 0x80FF0010, 0xFF123456, 0x7F000000, 0x01020304, 0xFFFFFFFF};
    for (int i = 0; i < 6; ++i) img.SetPixel(i % 3, i / 3, values[i]);
    TMemoryStream s;
    ASSERT_TRUE(img.SaveToStream(&s));
    // 54 header bytes plus 3 × 2 pixels × 4 bytes.
    EXPECT_EQ(s.Size(), 54u + 24u);
    // Offset 28 is 14 bytes of file header plus 14 bytes into the info header: the low byte of the
    // depth field.
    EXPECT_EQ(s.Data()[28], 32);  // bits per pixel
    // The stream is left at the end after saving, so it must be rewound before reading back.
    s.Seek(0);
    ASSERT_TRUE(back.LoadFromStream(&s, "SAVE.BMP"));
    EXPECT_EQ(PixelsOf(back), PixelsOf(img));
    TARGB8888 empty;
    // An empty image writes nothing and reports failure.
    EXPECT_FALSE(empty.SaveToStream(&s));
}

TEST(ImageLoadTest, UnknownExtensionAndAbsentStreamLoadNothingQuietly) {
    TARGB8888 img;
    img.SetSize(2, 2);
    Bytes bmp = MakeBmp(2, 1, 24, 0, {}, Bytes(8, 1));
    // None of these names ends in ".bmp". The load returns false without throwing, yet still
    // empties the image.
    for (const char* name : {"a.gif", "a", "bmp", "a.bmp.txt"}) {
        EXPECT_FALSE(Load(img, bmp, name)) << name;
        EXPECT_TRUE(img.Empty()) << name;
    }
    // A null stream also gives false, with no exception.
    EXPECT_FALSE(img.LoadFromStream(nullptr, "a.bmp"));
}

// --- PNG and JPEG fixtures ---

Bytes EncodePng(int w, int h, bool alpha, const std::vector<uint32_t>& argb) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    // The format must match the byte order pushed below: blue, green, red and then, only with
    // alpha, the alpha byte.
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<uint8_t> raw;
    for (uint32_t c : argb) {
        raw.push_back(c & 0xFF), raw.push_back((c >> 8) & 0xFF), raw.push_back((c >> 16) & 0xFF);
        if (alpha) raw.push_back(c >> 24);
    }
    png_alloc_size_t size = 0;
    // The first call with a null buffer only reports the needed size. The second call writes into
    // a buffer of that size.
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, raw.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, raw.data(), 0, nullptr));
    // The second call may set `size` to fewer bytes than the first reported, so the vector is
    // trimmed to it.
    out.resize(size);
    return out;
}

// Encodes a gradient: red rises across the columns, green rises down the rows, and blue stays at
// 100.
Bytes EncodeJpeg(int w, int h) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output buffer itself and sets `mem` and `size` once compression
    // finishes. The copy below is taken before std::free releases it.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    // next_scanline advances by one with each jpeg_write_scanlines call, so this loop writes every
    // row exactly once.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uint8_t>(x * 255 / w);
            row[3 * x + 1] = static_cast<uint8_t>(info.next_scanline * 255 / h);
            row[3 * x + 2] = 100;
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

TEST(ImageLoadTest, PngAlphaAndPrefix) {
    std::vector<uint32_t> argb = {0x00112233, 0x80445566, 0xFF778899, 0x10AABBCC};
    TARGB8888 img;
    ASSERT_TRUE(Load(img, EncodePng(2, 2, true, argb), "a.PNG"));
    // Alpha comes back exactly, and so do the colour bytes of the pixel with alpha 0.
    EXPECT_EQ(PixelsOf(img), argb);
    EXPECT_TRUE(img.HasAlpha());

    // Without an alpha channel every pixel comes out with alpha 0xFF, and HasAlpha turns false.
    ASSERT_TRUE(Load(img, EncodePng(2, 2, false, argb), "a.png"));
    EXPECT_EQ(PixelsOf(img),
              (std::vector<uint32_t>{0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}));
    EXPECT_FALSE(img.HasAlpha());

    // Four junk bytes before the PNG signature do not stop the load.
    Bytes prefixed = {'J', 'U', 'N', 'K'};
    Bytes png = EncodePng(2, 2, true, argb);
    prefixed.insert(prefixed.end(), png.begin(), png.end());
    ASSERT_TRUE(Load(img, prefixed, ".png"));  // the image cache passes only the extension
    EXPECT_EQ(PixelsOf(img), argb);

    Bytes broken = png;
    // A PNG cut in half throws EError, and the image is left empty.
    broken.resize(broken.size() / 2);
    EXPECT_THROW(Load(img, broken, "p.png"), EError);
    EXPECT_TRUE(img.Empty());
    // Even a two-byte start of a signature counts as a damaged PNG, not as a quiet failure.
    EXPECT_THROW(Load(img, Bytes{0x89, 'P'}, "p.png"), EError);
}

// A 16-bit RGB PNG without a gamma chunk, as paint programs write them: each sample is the 8-bit
// value repeated (0x80 → 0x8080).
Bytes EncodePng16(int w, int h, const std::vector<uint32_t>& rgb) {
    // The low-level write API is used because the simplified one writes only 8-bit samples.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // Each written chunk is appended to `out`, reached through the io pointer. No flush function
    // is needed for memory.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Six bytes per pixel: three 16-bit samples.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 6);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rgb[static_cast<size_t>(y * w + x)];
            for (int k = 0; k < 3; ++k) {
                // k = 0, 1, 2 take red (shift 16), green (shift 8) and blue (shift 0). Both bytes
                // of a sample hold the same value, so 0x80 becomes 0x8080.
                const uint8_t v = (c >> (16 - 8 * k)) & 0xFF;
                row[static_cast<size_t>(x * 6 + k * 2)] = v;
                row[static_cast<size_t>(x * 6 + k * 2 + 1)] = v;
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Without a gamma chunk a 16-bit file holds the same sRGB values as an 8-bit one: mid grey stays
// mid grey (read as linear light it came out near 0xBB).
TEST(ImageLoadTest, SixteenBitPngKeepsItsColours) {
    const std::vector<uint32_t> rgb = {0x808080, 0x102030, 0xFF0000, 0x00FF7F};
    TARGB8888 img;
    ASSERT_TRUE(Load(img, EncodePng16(2, 2, rgb), "deep.png"));
    EXPECT_EQ(PixelsOf(img),
              (std::vector<uint32_t>{0xFF808080, 0xFF102030, 0xFFFF0000, 0xFF00FF7F}));
}

TEST(ImageLoadTest, JpegFoundBetweenGarbageAndBrokenOnesGiveTheNotice) {
    std::vector<std::string> notices;
    // The handler records every notice, so the test can count exactly when a notice is raised.
    SetImageNoticeHandler([&](const std::string& text) { notices.push_back(text); });
    Bytes jpeg = EncodeJpeg(8, 6);
    TARGB8888 bare, wrapped;
    ASSERT_TRUE(Load(bare, jpeg, "a.jpg"));
    EXPECT_EQ(bare.Width(), 8);
    EXPECT_FALSE(bare.HasAlpha());
    // A false start marker, junk, then a real JPEG and trailing bytes. The loader must find the
    // real picture inside.
    Bytes framed = {0xFF, 0xD8, 0x00, 'g', 'a', 'r', 0xFF};
    framed.insert(framed.end(), jpeg.begin(), jpeg.end());
    framed.insert(framed.end(), {'t', 'a', 'i', 'l'});
    ASSERT_TRUE(Load(wrapped, framed, "A.JPG"));
    EXPECT_EQ(PixelsOf(wrapped), PixelsOf(bare));
    EXPECT_TRUE(notices.empty());

    // A header segment carrying a whole small JPEG (as an Exif thumbnail does) does not end the
    // picture early.
    Bytes thumb = EncodeJpeg(2, 2);
    Bytes withThumb = {0xFF, 0xD8, 0xFF, 0xE1};
    // A segment length counts its own two bytes, the six bytes of "Exif\0\0" and the thumbnail. It
    // is written high byte first.
    size_t segment = 2 + 6 + thumb.size();
    withThumb.push_back(static_cast<uint8_t>(segment >> 8));
    withThumb.push_back(static_cast<uint8_t>(segment));
    withThumb.insert(withThumb.end(), {'E', 'x', 'i', 'f', 0, 0});
    withThumb.insert(withThumb.end(), thumb.begin(), thumb.end());
    // The main JPEG's own start marker is skipped, since `withThumb` already opens with one.
    withThumb.insert(withThumb.end(), jpeg.begin() + 2, jpeg.end());
    ASSERT_TRUE(Load(wrapped, withThumb, "t.jpg"));
    EXPECT_EQ(PixelsOf(wrapped), PixelsOf(bare));

    // No end marker: nothing loaded, no notice, the stream is left where it was.
    TMemoryStream noEnd(Bytes(jpeg.begin(), jpeg.end() - 2));
    // Starting at position 1 shows that a failed search restores the stream position instead of
    // rewinding it to zero.
    noEnd.Seek(1);
    EXPECT_FALSE(wrapped.LoadFromStream(&noEnd, "a.jpg"));
    EXPECT_EQ(noEnd.Position(), 1u);
    EXPECT_TRUE(wrapped.Empty());
    EXPECT_TRUE(notices.empty());

    // Markers present but the data is not a JPEG: the notice, no error.
    EXPECT_FALSE(Load(wrapped, Bytes{0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02, 0xFF, 0xD9}, "b.jpg"));
    EXPECT_TRUE(wrapped.Empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], SysText(u8"規格外のJPEGを読み込みました。読み込みを中断します。"));

    // A frame header claiming 60000 x 60000 is refused before anything that size is allocated.
    Bytes huge = jpeg;
    // The loop finds the baseline frame marker. After the marker come two length bytes and a
    // precision byte. Then come height (i+5, i+6) and width (i+7, i+8), both set to 0xEA60, which
    // is 60000, high byte first.
    for (size_t i = 0; i + 9 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    }
    // The oversized frame fails quietly but raises a second notice.
    EXPECT_FALSE(Load(wrapped, huge, "c.jpg"));
    EXPECT_EQ(notices.size(), 2u);
    // The handler is reset so that later tests do not write into this test's captured vector.
    SetImageNoticeHandler(nullptr);
}

TEST(ImageLoadTest, SerialsAndTheImageList) {
    TARGB8888 img;
    uint32_t first = img.Serial();
    img.SetSize(2, 2);
    uint32_t second = img.Serial();
    // Each change takes the next global serial, which wraps at 24 bits.
    EXPECT_EQ(second, (first + 1) & 0xFFFFFF);
    img.Touch();
    EXPECT_EQ(img.Serial(), (second + 1) & 0xFFFFFF);
    // The next serial is one past the last one handed out, under the same 24-bit wrap.
    EXPECT_EQ(TARGB8888::PeekNextSerial(), (img.Serial() + 1) & 0xFFFFFF);
    TARGB8888 copy;
    uint32_t before = copy.Serial();
    // Assign copies the pixels and gives the target a new serial.
    copy.Assign(&img);
    EXPECT_NE(copy.Serial(), before);
    EXPECT_EQ(copy.Width(), 2);
    // Assigning from null leaves the image as it was.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Width(), 2);

    // A new image joins the register of live images at construction, and deleting it removes it.
    auto* temp = new TARGB8888;
    auto live = TARGB8888::LiveImages();
    EXPECT_NE(std::find(live.begin(), live.end(), temp), live.end());
    delete temp;
    live = TARGB8888::LiveImages();
    EXPECT_EQ(std::find(live.begin(), live.end(), temp), live.end());
    // One pixel more than kMaxImageSide on a side throws EError.
    EXPECT_THROW(img.SetSize(kMaxImageSide + 1, 1), EError);
}

}  // namespace
}  // namespace suzuri
