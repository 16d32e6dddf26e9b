// JPEG through libjpeg(-turbo) and PNG through libpng's simplified reader. Both libraries report
// errors by long jumps; the JPEG path keeps only plain data alive across its setjmp.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "base/TextConv.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"

namespace suzuri {
namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
void JpegSilence(j_common_ptr) {}

inline size_t LoadBE16(const uint8_t* p) {
    return (size_t{p[0]} << 8) | p[1];
}

// Decodes into a malloc'd BGRX buffer; returns null on failure. No C++ object with a destructor
// lives in this frame, so the long jump skips nothing.
uint32_t* DecodeJpegBytes(const uint8_t* data, size_t size, int* width, int* height) {
    jpeg_decompress_struct info;
    JpegError error;
    uint32_t* volatile pixels = nullptr;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegErrorExit;
    error.mgr.output_message = JpegSilence;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Checked before start-up: a progressive file would otherwise size its buffers from the
    // header.
    if (info.image_width > kMaxImageSide || info.image_height > kMaxImageSide ||
        int64_t{info.image_width} * info.image_height > kMaxImagePixels) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_ISLOW;  // best quality
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    int64_t w = info.output_width, h = info.output_height;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels ||
        info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w * h) * 4));
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(pixels + static_cast<size_t>(info.output_scanline) * w);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return pixels;
}

// The offset of the first start-of-scan marker after the start of image at `begin`, following
// the segment lengths; begin + 3 (a plain scan) when the segments do not chain up.
size_t SkipHeaderSegments(const uint8_t* p, size_t size, size_t begin) {
    size_t at = begin + 2;
    while (at + 4 <= size && p[at] == 0xFF) {
        uint8_t marker = p[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA) return at;
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) break;
        size_t length = LoadBE16(p + at + 2);
        if (length < 2) break;
        at += 2 + length;
    }
    return begin + 3;
}

}  // namespace

bool DecodeJpeg(TMemoryStream& stream, TARGB8888& image,
                const std::function<void(const std::string&)>& notice) {
    const uint8_t* p = stream.Data();
    size_t size = stream.Size(), start = stream.Position(), at = start;
    while (at + 3 <= size && !(p[at] == 0xFF && p[at + 1] == 0xD8 && p[at + 2] == 0xFF)) ++at;
    if (at + 3 > size) return false;
    size_t begin = at;
    // The end marker is looked for from the first scan on: header segments (an Exif thumbnail
    // above all) may hold a whole small JPEG whose own FF D9 would cut the picture short.
    at = SkipHeaderSegments(p, size, begin);
    while (at + 2 <= size && !(p[at] == 0xFF && p[at + 1] == 0xD9)) ++at;
    if (at + 2 > size) return false;
    size_t end = at + 2;
    stream.Seek(end);

    int w = 0, h = 0;
    uint32_t* pixels = DecodeJpegBytes(p + begin, end - begin, &w, &h);
    if (!pixels) {
        if (notice) {
            notice(SysText(u8"規格外のJPEGを読み込みました。読み込みを中断します。"));
        }
        return false;
    }
    std::vector<uint32_t> out(pixels, pixels + static_cast<size_t>(w) * h);
    std::free(pixels);
    for (uint32_t& c : out) c |= 0xFF000000u;
    image.Adopt(w, h, std::move(out));
    return true;
}

void DecodePng(TMemoryStream& stream, TARGB8888& image) {
    static const uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
    uint8_t head[4];
    stream.Read(head, 4);
    // Data behind any other four-byte prefix is accepted: the prefix stays consumed.
    if (std::memcmp(head, kSignature, 4) == 0) stream.Seek(stream.Position() - 4);

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, stream.Data() + stream.Position(),
                                          stream.Remaining())) {
        throw EError(png.message);
    }
    int64_t w = png.width, h = png.height;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
        png_image_free(&png);
        throw EError("PNG too large");
    }
    bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_BGRA;
    // Deep files without a gamma or sRGB chunk hold sRGB values like 8-bit ones; read as linear
    // light (the library's assumption for 16 bits) they would come out far too light.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), static_cast<png_int_32>(w * 4),
                               nullptr)) {
        std::string message = png.message;
        png_image_free(&png);
        throw EError(message);
    }
    if (!alpha) {
        for (uint32_t& c : pixels) c |= 0xFF000000u;
    }
    stream.Seek(stream.Size());
    image.Adopt(static_cast<int>(w), static_cast<int>(h), std::move(pixels));
}

}  // namespace suzuri
