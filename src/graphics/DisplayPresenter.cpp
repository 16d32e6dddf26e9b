/*
 * Moves finished frames onto the display and saves the screen as a PNG. PresentFrame copies each
 * band of changed rows into the locked back buffer through CopyRows, then presents it. When a lock
 * fails it calls Reconfigure once and refills the whole image. lost_ records whether the frame had
 * to be dropped. WriteScreenPng works separately: it repacks the pixels as RGB bytes, lets libpng
 * encode them in memory and writes the file in one step.
 */
#include "graphics/DisplayPresenter.h"

#include <png.h>

#include <algorithm>

#include "base/HostPath.h"

namespace suzuri {

// Each band is clipped to the image's rows. A band {-5, 20} on a 10-row image copies rows 0 to 10,
// and an empty or inverted band is skipped without locking. Returns false at the first band that
// cannot be locked; bands copied before it stay in the back buffer.
bool TDisplayPresenter::CopyRows(const TARGB8888& image, const std::vector<TBandRows>& rows) {
    for (const TBandRows& r : rows) {
        int top = std::max(r.top, 0);
        int bottom = std::min(r.bottom, image.Height());
        if (top >= bottom) continue;
        auto desc = display_.LockBackBufferRows(top, bottom);
        if (!desc) return false;
        // CopyToSurface clips to the back buffer, so a picture of another size cannot overrun it.
        image.CopyToSurface(*desc, 0, top, 0, top, image.Width(), bottom);
        display_.UnlockBackBuffer();
    }
    return true;
}

void TDisplayPresenter::PresentFrame(const TARGB8888& image, const std::vector<TBandRows>& rows) {
    // An empty image presents nothing and leaves lost_ as it was.
    if (image.Empty()) return;
    if (!CopyRows(image, rows)) {
        // The display lost its buffer: build it again, and refill all of it since nothing says
        // what it still holds.
        if (!display_.Reconfigure() || !CopyRows(image, {{0, image.Height()}})) {
            lost_ = true;
            return;
        }
    }
    // A successful copy clears lost_, so one dropped frame does not stick once the display works
    // again.
    lost_ = false;
    display_.Present(false);
}

bool WriteScreenPng(const std::string& hostPath, const std::vector<uint32_t>& argb, int width,
                    int height, std::string& error) {
    if (width <= 0 || height <= 0 ||
        argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = "no picture of that size to write";
        return false;
    }
    // Three bytes per pixel in red, green, blue order. The shifts take the bytes at bits 16, 8 and
    // 0, so 0xFF102030 becomes 10 20 30 (hex) and alpha is dropped.
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(argb[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(argb[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only measures: libpng sets size to the bytes the file
    // needs, and the second call fills a vector of exactly that size. A row stride of 0 means the
    // rows are packed width × 3 bytes apart.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    std::vector<uint8_t> file(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, rgb.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    if (!WriteHostFileAtomic(hostPath, file.data(), size)) {
        error = "cannot write " + hostPath;
        return false;
    }
    return true;
}

}  // namespace suzuri
