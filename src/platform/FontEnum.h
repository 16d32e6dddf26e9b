// Enumeration of the installed font faces (fontconfig). Names are UTF-8, as the platform gives
// them.
#pragma once

#include <string>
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

}  // namespace suzuri
