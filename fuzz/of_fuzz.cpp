// Bitmap font files: arbitrary bytes must read or be refused with EError, without any
// out-of-bounds access. A file that reads writes back to the same set, and its glyphs draw
// (native, scaled and clipped) without touching anything outside the picture.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Error.h"
#include "graphics/ARGB8888.h"
#include "text/BitmapFont.h"
#include "text/FontSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    TBitmapGlyphSet set;
    try {
        set = TBitmapGlyphSet::Parse({data, size}, "fuzz.of");
    } catch (const EError&) {
        return 0;
    }
    const TBitmapGlyphSet again = TBitmapGlyphSet::Parse(set.Serialise(), "again.of");
    if (again.map != set.map || again.pages != set.pages || again.cellWidth != set.cellWidth) {
        std::abort();
    }
    TARGB8888 image;
    image.SetSize(40, 40);
    const TBitmapFont font(std::move(set), {});
    int drawn = 0;
    for (size_t index = 0; index < offile::kGlyphCount && drawn < 64; ++index) {
        if (font.Horizontal().map[index] == 0) continue;
        const uint32_t code = index < 0x100    ? static_cast<uint32_t>(index)
                              : index < 0x2000 ? static_cast<uint32_t>(index + 0x8000)
                                               : static_cast<uint32_t>(index + 0xC000);
        const int w = font.Horizontal().cellWidth, h = font.Horizontal().cellHeight;
        font.Draw(image, drawn % 7 - 3, drawn % 5 - 2, false, 0xC0FF8040, w, h, code);
        font.Draw(image, 30, 30, false, 0xFFFFFFFF, 1 + drawn % 23, 1 + drawn % 17, code);
        ++drawn;
    }
    return 0;
}
