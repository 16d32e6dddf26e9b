// The font table (system\font\fontdata.dat): for each of the eight fonts, the names the player may
// choose from, each either an installed face or a bitmap font file of the game.
#pragma once

#include <string>
#include <vector>

#include "base/Stream.h"
#include "config/SystemData.h"

namespace suzuri {

inline constexpr char kFontTableFile[] = "system\\font\\fontdata.dat";
inline constexpr int kFontListEntries = 32;

// Kinds of a font list entry: an installed face, or a bitmap font file of the game.
inline constexpr char kFontKindInstalled[] = "0";
inline constexpr char kFontKindBitmap[] = "1";

// An installed face as the lists offer it.
struct TFontFace {
    std::string name;  // CP932
    bool fixedPitch = false;
};
// The installed faces that cover Japanese, from the platform's enumeration, names in CP932.
std::vector<TFontFace> InstalledJapaneseFaces();

// Keys "font[%d].list[%d]"; each value's file name part is a list entry. "system", "system_fix"
// and "system_pro" stand for the installed Japanese faces (all, fixed-pitch, variable-pitch).
// Replaces the previous lists of the record (the live record by default); a null stream (file not
// found) leaves them unchanged.
void LoadFontTable(const TMemoryStream* stream);
void LoadFontTable(TSystemData& record, const TMemoryStream* stream);
// With a given list of installed faces; vertical faces ("@" names) and the legacy raster faces
// "terminal", "system", "fixedsys" and "small fonts" are never added.
void LoadFontTable(TSystemData& record, const TMemoryStream* stream,
                   const std::vector<TFontFace>& installed);

}  // namespace suzuri
