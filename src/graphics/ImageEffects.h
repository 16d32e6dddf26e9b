// Image effects applied to animated-bitmap images when they are loaded: an effect string such as
// "blur,6\bright,20,10\mirror,1" names effects that run in order on the image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/ARGB8888.h"

namespace suzuri {

// One item of an effect string: the lower-cased effect name and its raw fields.
struct TEffectItem {
    std::string name;
    std::vector<std::string> fields;
    // Field i as an integer (decimal or "$" hexadecimal), or `fallback` when it is missing,
    // empty or not a number.
    int64_t Int(size_t i, int64_t fallback) const;
};

// Lower-cases the text and splits it at "\" into items and each item at "," into fields.
std::vector<TEffectItem> ParseEffectString(std::string_view text);

// Runs every item of the effect string on the image in order; unknown names are ignored.
void ApplyImageEffects(TARGB8888& image, std::string_view effects);
void ApplyImageEffect(TARGB8888& image, const TEffectItem& item);

// The building blocks, exposed for tests.
// A tone line through (x1, y1) and (x2, y2) as a 256-entry table.
std::vector<uint8_t> ToneLineTable(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
// Applies a 256-entry table to red, green and blue, keeping alpha.
void ApplyToneTable(TARGB8888& image, const std::vector<uint8_t>& table);
void BoxBlur(TARGB8888& image, int64_t x, int64_t y);

}  // namespace suzuri
