// The installed font faces (fontconfig): the list of families and the file chosen for a family
// name. Names are UTF-8, as the platform gives them. Rasterising is the text folder's work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

struct TInstalledFont {
    std::string family;           // the Japanese family name when the face has one, else the first
    bool coversJapanese = false;  // the face supports the Japanese language
    bool fixedPitch = false;      // monospaced, dual-width or character-cell spacing
};

// One entry per family name, in a stable (sorted) order; styles of one family are merged, and the
// family counts as Japanese or fixed-pitch when any of its faces does. Empty when fontconfig
// cannot be initialised.
std::vector<TInstalledFont> ListInstalledFonts();

// A face inside a font file (collections such as ".ttc" hold several).
struct TFontFaceFile {
    std::string file;  // empty when no face was found
    int index = 0;
};

// The face fontconfig chooses for a family (UTF-8), preferring faces that cover Japanese. A family
// that is not installed falls back to a Japanese face of its kind: names with "明朝" or "Mincho"
// to a serif face, names with "ゴシック" or "Gothic" (and every other name) to a sans-serif face.
TFontFaceFile FindFontFace(std::string_view familyUtf8);
// The file of that face; empty when fontconfig finds none.
std::string FindFontFile(std::string_view familyUtf8);

// Frees the font configuration loaded by the first query; the next query loads it again (the
// start-up benchmark measures a cold start with it).
void ReleaseFontConfig();

}  // namespace suzuri
