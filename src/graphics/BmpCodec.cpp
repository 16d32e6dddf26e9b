// BMP files: every header form (core, info, v2-v5), 1/4/8-bit palettes, 16/24/32-bit, bit-field
// masks, RLE4/RLE8, bottom-up and top-down. Every offset and length in the file is checked; what
// cannot be read raises the one bitmap error.
#include <cstring>

#include "base/TextConv.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"

namespace suzuri {
namespace {

// Compression codes as stored in the info header; code 6 is the form whose masks include an alpha
// mask.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// Every rejection throws this one EError, so a caller cannot tell which check failed.
[[noreturn]] void Fail() {
    throw EError(SysText(u8"Bitmapの読み込みに失敗"));
}

// Turns a bit-field mask into a shift and a field maximum, then scales a field to 0..255 with
// rounding. Example: mask 0x7C00 gives shift 10 and max 31, and field value 16 becomes
// (16*255+15)/31 = 132.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    void Set(uint32_t m) {
        mask = m;
        shift = 0;
        max = 0;
        // A zero mask leaves max at 0; Get then returns 0 before dividing, so an absent channel
        // reads as 0.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    uint32_t Get(uint32_t v) const {
        if (!mask) return 0;
        // The 64-bit product keeps x*255 from overflowing when the mask covers all 32 bits.
        uint64_t x = (v & mask) >> shift;
        return static_cast<uint32_t>((x * 255 + max / 2) / max);
    }
};

// RLE pixels into an index buffer; unwritten pixels keep index 0. A run or delta that leaves the
// image is damage, not something to clip silently.
void DecodeRle(const uint8_t* p, size_t size, int width, int height, bool rle4,
               std::vector<uint8_t>& index, std::vector<uint8_t>& written) {
    // put writes one index and marks it written; stepping past the right edge or the last row
    // throws rather than wrapping.
    size_t pos = 0;
    int x = 0, y = 0;
    auto put = [&](int v) {
        if (x >= width || y >= height) Fail();
        size_t at = static_cast<size_t>(y) * width + x;
        index[at] = static_cast<uint8_t>(v);
        written[at] = 1;
        ++x;
    };
    // Commands are byte pairs; a lone trailing byte is ignored, and data that ends without an
    // end-of-bitmap code simply stops decoding.
    while (pos + 2 <= size) {
        uint8_t count = p[pos], value = p[pos + 1];
        pos += 2;
        if (count) {
            // RLE4 runs alternate the high and low nibble of the value byte, high first.
            for (int i = 0; i < count; ++i) put(rle4 ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta
            if (pos + 2 > size) Fail();
            x += p[pos];
            y += p[pos + 1];
            pos += 2;
            // A delta may land exactly on width or height; the next put there then fails.
            if (x > width || y > height) Fail();
        } else {  // absolute run, padded to 16 bits
            // An absolute run holds value pixels, two per byte in RLE4, rounded up and padded to
            // an even byte count. Example: RLE4 with value 5 needs 3 bytes, and pos advances by 4.
            size_t bytes = rle4 ? (value + 1) / 2 : value;
            if (pos + bytes > size) Fail();
            for (int i = 0; i < value; ++i) {
                put(rle4 ? ((i & 1) ? p[pos + i / 2] & 15 : p[pos + i / 2] >> 4) : p[pos + i]);
            }
            pos += (bytes + 1) & ~size_t{1};
        }
        // y equal to height is allowed so a final end-of-line is accepted; any later pixel fails
        // in put.
        if (y > height) Fail();
    }
}

void Decode(const uint8_t* file, size_t size, TARGB8888& image) {
    // The minimum is the 14-byte file header plus the 12-byte core header.
    if (size < 14 + 12 || file[0] != 'B' || file[1] != 'M') Fail();
    uint32_t dataOffset = LoadLE32(file + 10);
    const uint8_t* info = file + 14;
    uint32_t infoSize = LoadLE32(info);
    // size is at least 26 here, so size - 14 cannot underflow.
    if (infoSize < 12 || infoSize > size - 14) Fail();
    int64_t width, height;
    int bpp;
    uint32_t compression = kBiRgb, colours = 0;
    // The 12-byte core header has a 16-bit width and a signed 16-bit height, and no compression or
    // colour-count fields.
    bool core = infoSize < 40;
    if (core) {
        if (infoSize != 12) Fail();
        width = LoadLE16(info + 4);
        height = static_cast<int16_t>(LoadLE16(info + 6));
        bpp = LoadLE16(info + 10);
    } else {
        width = static_cast<int32_t>(LoadLE32(info + 4));
        height = static_cast<int32_t>(LoadLE32(info + 8));
        bpp = LoadLE16(info + 14);
        compression = LoadLE32(info + 16);
        colours = LoadLE32(info + 32);
    }
    // A negative height marks top-down rows; the 64-bit type lets even INT32_MIN be negated.
    bool topDown = height < 0;
    if (topDown) height = -height;
    // Each side is capped first, so the 64-bit product cannot overflow.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels) {
        Fail();
    }
    int w = static_cast<int>(width), h = static_cast<int>(height);

    // Colour masks: inside a v2+ header, else behind a 40-byte header.
    Channel red, green, blue, alpha;
    // tableAt is the offset just past the info header, where separate masks and then the palette
    // follow.
    size_t tableAt = 14 + infoSize;
    bool masks = compression == kBiBitfields || compression == kBiAlphaBitfields;
    if (masks) {
        if (bpp != 16 && bpp != 32) Fail();
        const uint8_t* m;
        // A header of 52 bytes or more carries the masks at offset 40, and one of 56 or more adds
        // the alpha mask after them.
        if (infoSize >= 52) {
            m = info + 40;
        } else {
            size_t n = compression == kBiAlphaBitfields ? 16 : 12;
            if (tableAt + n > size) Fail();
            m = file + tableAt;
            tableAt += n;
        }
        red.Set(LoadLE32(m));
        green.Set(LoadLE32(m + 4));
        blue.Set(LoadLE32(m + 8));
        if (infoSize >= 56 || compression == kBiAlphaBitfields) alpha.Set(LoadLE32(m + 12));
    } else if (compression == kBiRle8) {
        if (bpp != 8) Fail();
    } else if (compression == kBiRle4) {
        if (bpp != 4) Fail();
    } else if (compression != kBiRgb) {
        Fail();
    }

    std::vector<uint32_t> palette;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        // A colour count of 0 means the full 2^bpp palette.
        uint32_t maxColours = 1u << bpp;
        if (colours == 0) colours = maxColours;
        if (colours > maxColours) Fail();
        size_t entry = core ? 3 : 4;
        if (tableAt + colours * entry > size) Fail();
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* e = file + tableAt + i * entry;
            // Entries are stored B, G, R (then a reserved byte in non-core headers); alpha is
            // forced opaque.
            palette.push_back(0xFF000000u | (e[2] << 16) | (e[1] << 8) | e[0]);
        }
        tableAt += colours * entry;
    } else if (bpp == 16) {
        // 16-bit data without masks is read as 5-5-5.
        if (!masks) {
            red.Set(0x7C00);
            green.Set(0x03E0);
            blue.Set(0x001F);
        }
    } else if (bpp != 24 && bpp != 32) {
        Fail();
    }
    // A zero data offset means the pixels start right after the tables.
    if (dataOffset == 0) dataOffset = static_cast<uint32_t>(tableAt);
    if (dataOffset > size) Fail();
    const uint8_t* data = file + dataOffset;
    size_t dataSize = size - dataOffset;

    bool rle = compression == kBiRle8 || compression == kBiRle4;
    // Rows are padded to 4 bytes. Example: width 10 at 24 bpp is 240 bits, (240+31)/32 = 8 words,
    // so 32 bytes per row.
    size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    // Checked before allocating: the last row's padding may be missing, its pixels may not.
    if (!rle && dataSize < rowBytes * (h - 1) + (static_cast<size_t>(w) * bpp + 7) / 8) Fail();

    // Pixels start as opaque black, which is what unset RLE pixels and out-of-palette indices
    // show.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF000000u);
    // Maps the file's row order to image rows: in a bottom-up file, file row 0 is the image's last
    // row.
    auto target = [&](int row) {
        return pixels.data() + static_cast<size_t>(topDown ? row : h - 1 - row) * w;
    };
    // An index beyond the palette gives opaque black instead of failing.
    auto fromPalette = [&](uint32_t i) { return i < palette.size() ? palette[i] : 0xFF000000u; };

    if (rle) {
        std::vector<uint8_t> index(static_cast<size_t>(w) * h, 0), written(index.size(), 0);
        DecodeRle(data, dataSize, w, h, compression == kBiRle4, index, written);
        for (int row = 0; row < h; ++row) {
            uint32_t* out = target(row);
            for (int x = 0; x < w; ++x) {
                size_t at = static_cast<size_t>(row) * w + x;
                out[x] = written[at] ? fromPalette(index[at]) : 0xFF000000u;
            }
        }
    } else {
        // A 32-bit file with no masks, or with the plain 8-8-8 masks and no alpha mask, is copied
        // word for word so its fourth byte becomes alpha.
        bool rawAlpha = bpp == 32 && (!masks || (red.mask == 0xFF0000 && green.mask == 0xFF00 &&
                                                 blue.mask == 0xFF && alpha.mask == 0));
        for (int row = 0; row < h; ++row) {
            const uint8_t* in = data + rowBytes * row;
            uint32_t* out = target(row);
            for (int x = 0; x < w; ++x) {
                switch (bpp) {
                    case 1:
                        // Bits are read most significant first, so x = 0 is bit 7 of the first
                        // byte.
                        out[x] = fromPalette((in[x >> 3] >> (7 - (x & 7))) & 1);
                        break;
                    case 4:
                        out[x] = fromPalette((x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4);
                        break;
                    case 8:
                        out[x] = fromPalette(in[x]);
                        break;
                    case 24:
                        out[x] =
                            0xFF000000u | (in[3 * x + 2] << 16) | (in[3 * x + 1] << 8) | in[3 * x];
                        break;
                    default: {
                        uint32_t v = bpp == 16 ? LoadLE16(in + 2 * x) : LoadLE32(in + 4 * x);
                        if (rawAlpha) {
                            out[x] = v;  // a 32-bit file keeps its stored alpha bytes
                        } else {
                            // Only 32-bit data with an alpha mask yields alpha; 16-bit pixels are
                            // always opaque.
                            uint32_t a = bpp == 32 && alpha.mask ? alpha.Get(v) : 255;
                            out[x] =
                                (a << 24) | (red.Get(v) << 16) | (green.Get(v) << 8) | blue.Get(v);
                        }
                    }
                }
            }
        }
    }
    image.Adopt(w, h, std::move(pixels));
}

}  // namespace

void DecodeBmp(TMemoryStream& stream, TARGB8888& image) {
    // Decodes from the current position to the end and then moves to the end, however much of the
    // data the file used; a throw skips the seek.
    Decode(stream.Data() + stream.Position(), stream.Remaining(), image);
    stream.Seek(stream.Size());
}

void EncodeBmp32(const TARGB8888& image, TMemoryStream& stream) {
    uint32_t w = static_cast<uint32_t>(image.Width()), h = static_cast<uint32_t>(image.Height());
    // The size field is 32 bits; at the pixel caps of kMaxImagePixels the product fits.
    uint32_t imageBytes = w * h * 4;
    stream.WriteU8('B');
    stream.WriteU8('M');
    stream.WriteU32(14 + 40 + imageBytes);
    stream.WriteU32(0);
    // The pixels start directly after the 40-byte info header, since no palette or masks are
    // written.
    stream.WriteU32(14 + 40);
    stream.WriteU32(40);
    stream.WriteI32(static_cast<int32_t>(w));
    stream.WriteI32(static_cast<int32_t>(h));  // bottom-up, the common form
    stream.WriteU16(1);
    stream.WriteU16(32);
    stream.WriteU32(kBiRgb);
    stream.WriteU32(imageBytes);
    stream.WriteU32(2835);  // 72 dpi
    stream.WriteU32(2835);
    // Zero colours used and zero important colours, as there is no palette.
    stream.WriteU32(0);
    stream.WriteU32(0);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    // Rows are written last first to match the positive height, each pixel as its little-endian
    // word (B, G, R, A), which the decoder reads back through its raw-alpha path.
    for (int y = static_cast<int>(h) - 1; y >= 0; --y) {
        const uint32_t* p = image.Row(y);
        for (uint32_t x = 0; x < w; ++x) StoreLE32(row.data() + 4 * x, p[x]);
        stream.Write(row.data(), row.size());
    }
}

}  // namespace suzuri
