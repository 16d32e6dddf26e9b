// Arbitrary effect strings on a small picture: every field value, however large or malformed,
// must give a picture of the same size without a crash, an overrun or an absurd allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/ImageEffects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size < 1) return 0;
    // The first byte picks the picture's size, so odd and tiny sizes are covered too.
    int w = 1 + (data[0] & 15), h = 1 + (data[0] >> 4);
    TARGB8888 image;
    image.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image.SetPixel(x, y, 0x9E3779B9u * uint32_t(y * w + x + 1));
    }
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    ApplyImageEffects(image, text);
    if (image.Width() != w || image.Height() != h) __builtin_trap();
    return 0;
}
