// Arbitrary bytes through the image loader under each of the three decoders: a damaged file must
// give an error or an empty image, never a crash, an overrun or an absurd allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Error.h"
#include "graphics/ARGB8888.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size < 1) return 0;
    static const char* kNames[] = {"f.bmp", "f.jpg", "f.png"};
    // The first byte picks the decoder so one corpus serves all three.
    const char* name = kNames[data[0] % 3];
    TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
    TARGB8888 image;
    try {
        if (image.LoadFromStream(&stream, name)) {
            TARGB8888 target;
            target.SetSize(64, 32);
            target.DrawImage(&image, -3, -2, 0, 0, image.Width(), image.Height(), 0xFFFFFFFF, 0,
                             kBlendBlend);
            TMemoryStream out;
            image.SaveToStream(&out);
        }
    } catch (const EError&) {
    }
    return 0;
}
