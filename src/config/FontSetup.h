// The set-up of the eight fonts, computed from the settings record: the face each one uses after
// the check against its list (a bitmap font of the game or an installed face), and the decoration
// and anti-aliasing of its text style. The font system plugs in to receive them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/SystemData.h"

namespace suzuri {

// One glyph copy drawn under the glyph (shadow or outline).
struct TGlyphCopy {
    int dx = 0;
    int dy = 0;
    uint32_t color = 0;  // ARGB
    int emphasis = 0;    // weight step: weight 400 + 100 * emphasis
};
// The decoration of a text style, handed to the font system.
struct TFontDecoration {
    int emphasis = 0;                // weight step of the glyph itself (3 = bold)
    std::vector<TGlyphCopy> copies;  // in drawing order: shadow, then outlines
};
// What ApplyFontSettings decided for one of the eight fonts.
struct TFontSetup {
    enum class Source { None, System, Bitmap };
    std::string name;                // CP932, after the list check
    Source source = Source::None;    // None: not loaded yet
    bool reloaded = false;           // loaded or created by the last ApplyFontSettings
    std::string bitmapFile;          // game path of name + ".of", when it exists
    std::string verticalBitmapFile;  // game path of "@" + name + ".of", when it exists
    TFontDecoration decoration;
    int aaLevel = 1;  // 1, 2 or 4
};
// The font system plugs in here to receive each font's setup (index 0..7).
using FontSetupHandler = std::function<void(int index, const TFontSetup& setup)>;
void SetFontSetupHandler(FontSetupHandler handler);
// Computes the eight fonts from the record (the live record by default) and hands them over.
// Before the first call every slot is named "ＭＳ ゴシック" (CP932) with nothing loaded.
void ApplyFontSettings();
void ApplyFontSettings(const TSystemData& record);
const std::array<TFontSetup, kFontCount>& FontSetups();
// Forgets the applied fonts: every slot is back to its state before the first call.
void ResetFontSetups();

}  // namespace suzuri
