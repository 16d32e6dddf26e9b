// suzuri-font: builds ".of" bitmap font pairs (the horizontal set and the "@" vertical set) from an
// installed TTF/OTF face through the engine's own rasteriser, and dumps them back with a sample
// picture.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "text/BitmapFont.h"

namespace suzuri::fonttool {

struct TBuildOptions {
    std::string font;  // a font file, or a family name for the platform's font matching
    int cellWidth = 24;
    int cellHeight = 24;
    int weightStep = 0;           // 3: bold
    int aaFactor = 4;             // 1 (hard edges), 2 or 4
    std::vector<uint32_t> codes;  // CP932 codes, sorted, no duplicates
};

// Every character CP932 can express (one-byte codes from the space on, two-byte codes).
std::vector<uint32_t> AllCp932Codes();
// The CP932 characters of UTF-8 text (controls left out), sorted, without duplicates.
std::vector<uint32_t> CodesOfUtf8Text(std::string_view utf8);
// The characters of CP932 text, as above.
std::vector<uint32_t> CodesOfCp932Text(std::string_view cp932);

// The two glyph sets of a build; raises EError when the face cannot be opened or the characters do
// not fit the 255 pages a file can hold.
struct TBuiltFont {
    TBitmapGlyphSet horizontal;
    TBitmapGlyphSet vertical;
    int missing = 0;  // characters the face has no glyph for (left out of the map)
};
TBuiltFont BuildFont(const TBuildOptions& options);

// Runs one command line (without the program name); returns the exit status: 0 done, 1 bad input
// (nothing written), 2 a bad command line.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace suzuri::fonttool
