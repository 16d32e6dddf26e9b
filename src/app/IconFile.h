// The icon container (.ico): a directory of pictures of several sizes, each stored either as a
// device-independent bitmap with a transparency mask or as a PNG file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace suzuri {

// A decoded picture: 0xAARRGGBB pixels, top row first.
struct TIconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes the most useful picture of an icon file: the largest, deepest colour first. PNG
// pictures take part only when a PNG decoder is given; without one the bitmaps are chosen from.
// Raises EError when the container or the chosen picture is damaged; nullopt when the file is
// sound but holds nothing that can be decoded.
using IconPngDecoder = std::optional<TIconImage> (*)(std::span<const uint8_t> png);
std::optional<TIconImage> DecodeIcon(std::span<const uint8_t> file,
                                     IconPngDecoder pngDecoder = nullptr);

// The engine's PNG decoder in the form DecodeIcon takes; raises EError on a damaged picture.
std::optional<TIconImage> DecodePngIconPicture(std::span<const uint8_t> png);

}  // namespace suzuri
