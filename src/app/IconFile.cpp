/*
 * Picks one picture out of an icon file and turns it into 0xAARRGGBB pixels, top row first.
 * DecodeIcon checks every directory entry against the file's bounds and tells PNG entries from
 * bitmaps by their signature. It then ranks the decodable entries with Better and hands the winner
 * either to DecodeBitmapEntry or to the caller's PNG decoder. DecodeBitmapEntry reads the bitmap
 * header, the palette, the bottom-up colour rows and the transparency mask. DecodePngIconPicture
 * adapts the engine's picture loader to the decoder signature DecodeIcon takes.
 */
#include "app/IconFile.h"

#include <cstring>

#include "base/Error.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"

namespace suzuri {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Icon pictures are at most 256 pixels square; anything larger is not an icon.
constexpr int kMaxIconSide = 256;

// One directory entry: the entry's bytes in the file, its size and depth, and whether it is PNG.
struct Entry {
    std::span<const uint8_t> data;
    int width;  // from the directory, 0 meaning 256
    int height;
    int bits;
    bool png;
};

[[noreturn]] void Damaged(const char* why) {
    throw EError(std::string("icon file damaged: ") + why);
}

TIconImage DecodeBitmapEntry(std::span<const uint8_t> data) {
    ByteReader r(data);
    // All 40 header bytes are needed before the reads below, whose fields follow one another at
    // fixed offsets.
    if (data.size() < 40) Damaged("bitmap header cut short");
    uint32_t headerSize = r.ReadU32();
    int32_t width = r.ReadI32();
    int32_t doubledHeight = r.ReadI32();
    r.ReadU16();  // planes
    int bits = r.ReadU16();
    uint32_t compression = r.ReadU32();
    r.Skip(12);  // image size, resolution
    uint32_t colorsUsed = r.ReadU32();
    // A header size within the data keeps `data.size() - pos` below from wrapping around.
    if (headerSize < 40 || headerSize > data.size()) Damaged("bad bitmap header size");
    // The stored height covers the colour picture and the mask below it.
    if (width < 1 || width > kMaxIconSide || doubledHeight < 2 ||
        doubledHeight > 2 * kMaxIconSide || doubledHeight % 2 != 0) {
        Damaged("bad picture size");
    }
    if (compression != 0) Damaged("compressed bitmap");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        Damaged("unsupported colour depth");
    }
    const int height = doubledHeight / 2;

    std::vector<uint32_t> palette;
    size_t pos = headerSize;
    if (bits <= 8) {
        // Zero colours used means a full palette, e.g. 16 entries for 4 bits.
        size_t count = colorsUsed ? colorsUsed : (size_t{1} << bits);
        if (count > (size_t{1} << bits)) Damaged("palette too large");
        if (count * 4 > data.size() - pos) Damaged("palette cut short");
        for (size_t i = 0; i < count; ++i) {
            // Each entry is stored as blue, green, red and a spare byte; the spare byte is dropped
            // and alpha is made opaque.
            palette.push_back(0xFF000000u | (LoadLE32(&data[pos + 4 * i]) & 0xFFFFFFu));
        }
        pos += count * 4;
    }
    // Rows are padded to whole 32-bit words: width 16 at 4 bits gives (64+31)/32*4 = 8 bytes, and
    // its mask row (16+31)/32*4 = 4 bytes.
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const size_t maskRowBytes = (static_cast<size_t>(width) + 31) / 32 * 4;
    const size_t colourBytes = rowBytes * height;
    if (colourBytes > data.size() - pos) Damaged("pixels cut short");
    const uint8_t* colour = &data[pos];
    pos += colourBytes;
    // Some writers leave the mask out of 32-bit pictures; then alpha alone decides.
    const uint8_t* mask = maskRowBytes * height <= data.size() - pos ? &data[pos] : nullptr;

    TIconImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so output row y reads stored row height-1-y.
        const uint8_t* row = colour + static_cast<size_t>(height - 1 - y) * rowBytes;
        uint32_t* out = &image.pixels[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            uint32_t argb;
            if (bits == 32) {
                argb = LoadLE32(row + 4 * x);
                anyAlpha |= (argb >> 24) != 0;
            } else if (bits == 24) {
                const uint8_t* p = row + 3 * x;
                argb = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            } else if (bits == 16) {
                uint32_t v = LoadLE16(row + 2 * x);
                uint32_t r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
                // Five bits are widened to eight by repeating the top bits: 31 gives 248|7 = 255,
                // and 0 stays 0.
                argb = 0xFF000000u | (((r5 << 3) | (r5 >> 2)) << 16) |
                       (((g5 << 3) | (g5 >> 2)) << 8) | ((b5 << 3) | (b5 >> 2));
            } else {
                size_t bit = static_cast<size_t>(x) * bits;
                // Pixels are packed from the high bits down: at 4 bits, x=0 shifts by 4 (high
                // nibble) and x=1 by 0 (low nibble).
                unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= palette.size()) Damaged("colour index outside the palette");
                argb = palette[index];
            }
            out[x] = argb;
        }
    }
    // A 32-bit picture with any nonzero alpha keeps its own alpha and ignores the mask.
    if (bits == 32 && anyAlpha) return image;
    for (int y = 0; y < height; ++y) {
        const uint8_t* maskRow =
            mask ? mask + static_cast<size_t>(height - 1 - y) * maskRowBytes : nullptr;
        uint32_t* out = &image.pixels[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            // A set mask bit makes the pixel fully transparent; with no mask every pixel becomes
            // opaque.
            bool transparent = maskRow && ((maskRow[x / 8] >> (7 - x % 8)) & 1);
            out[x] = transparent ? 0 : (out[x] | 0xFF000000u);
        }
    }
    return image;
}

// Ranks entries by pixel area, then colour depth: 48x48 beats 32x32 at any depth. On a full tie
// the earlier entry stays, because the comparison is strict.
bool Better(const Entry& a, const Entry& b) {
    long areaA = static_cast<long>(a.width) * a.height;
    long areaB = static_cast<long>(b.width) * b.height;
    return areaA != areaB ? areaA > areaB : a.bits > b.bits;
}

}  // namespace

std::optional<TIconImage> DecodeIcon(std::span<const uint8_t> file, IconPngDecoder pngDecoder) {
    if (file.size() < 6) Damaged("directory cut short");
    ByteReader r(file);
    uint16_t reserved = r.ReadU16();
    uint16_t type = r.ReadU16();
    uint16_t count = r.ReadU16();
    if (reserved != 0 || type != 1 || count == 0) Damaged("not an icon directory");
    // Each directory entry takes 16 bytes.
    if (size_t{count} * 16 > r.Remaining()) Damaged("directory cut short");

    std::vector<Entry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        int width = r.ReadU8();
        int height = r.ReadU8();
        r.Skip(4);  // colour count, reserved, planes
        int bits = r.ReadU16();
        uint32_t size = r.ReadU32();
        uint32_t offset = r.ReadU32();
        // Comparing size with `file.size() - offset` rather than adding the two cannot overflow.
        if (size == 0 || offset > file.size() || size > file.size() - offset) {
            Damaged("entry outside the file");
        }
        auto data = file.subspan(offset, size);
        bool png = size >= sizeof kPngSignature &&
                   std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
        if (!png && size >= 16) bits = LoadLE16(&data[14]);  // the bitmap header knows best
        // A stored width or height of 0 stands for 256.
        entries.push_back({data, width ? width : 256, height ? height : 256, bits, png});
    }

    const Entry* best = nullptr;
    for (const Entry& e : entries) {
        // PNG entries compete only when a decoder was given.
        if ((!e.png || pngDecoder) && (!best || Better(e, *best))) best = &e;
    }
    // Reached only when every entry is PNG and no decoder was given.
    if (!best) return std::nullopt;
    if (!best->png) return DecodeBitmapEntry(best->data);
    auto image = pngDecoder(best->data);
    if (!image) Damaged("PNG picture cannot be decoded");
    return image;
}

std::optional<TIconImage> DecodePngIconPicture(std::span<const uint8_t> png) {
    TMemoryStream stream(std::vector<uint8_t>(png.begin(), png.end()));
    TARGB8888 picture;
    if (!picture.LoadFromStream(&stream, "icon.png") || picture.Empty()) return std::nullopt;
    TIconImage image{picture.Width(), picture.Height(), {}};
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        image.pixels.insert(image.pixels.end(), picture.Row(y), picture.Row(y) + image.width);
    }
    return image;
}

}  // namespace suzuri
