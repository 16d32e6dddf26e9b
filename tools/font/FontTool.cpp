/*
 * Implements suzuri-font. Build gathers a sorted set of CP932 codes from the options, rasterises
 * each character the face has into its own cell of paged 8-bit coverage bitmaps, and writes two
 * glyph sets that share one map and cell layout: a horizontal one and a vertical one named with a
 * leading "@". In the vertical set a character uses the face's vertical form when it has one,
 * otherwise the horizontal coverage turned a quarter or shifted up, otherwise the horizontal
 * coverage unchanged. Dump parses an .of file, prints its header and, given a PNG path, renders
 * either every glyph in a grid or a line of text. Codes are integers: a single byte below 0x100,
 * lead << 8 | trail for double-byte characters.
 */
#include "font/FontTool.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "ToolCommand.h"
#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "graphics/ARGB8888.h"
#include "graphics/DisplayPresenter.h"
#include "platform/FontEnum.h"
#include "storage/FilePackLib.h"
#include "text/FontSystem.h"
#include "text/FreeTypeFace.h"

namespace suzuri::fonttool {

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage:\n"
    "  suzuri-font build FONT OUT.of [options]   write OUT.of (horizontal set) and @OUT.of\n"
    "                                            (vertical set) beside it\n"
    "      FONT                a TTF/OTF file, or a family name the font matching resolves\n"
    "      --size W[xH]        cell size in pixels (default 24)\n"
    "      --bold              weight 700\n"
    "      --aa 1|2|4          supersampling factor (default 4; 1 = hard edges)\n"
    "      --chars cp932|ascii|FILE.txt\n"
    "                          characters: all of CP932 (the default), printable ASCII, or\n"
    "                          those of a UTF-8 text file; may be repeated\n"
    "      --game DIR          the characters of the scripts (.s) in DIR's data*.pack, and ASCII\n"
    "  suzuri-font dump FILE.of [SAMPLE.png] [--text TEXT]\n"
    "                          show the header; with SAMPLE.png render the glyphs (or the UTF-8\n"
    "                          TEXT) to a picture\n"
    "  suzuri-font --help\n";

using tools::BadUsage;
using tools::Failure;

// Upper bound for each side given to --size.
constexpr int kMaxCell = 256;
// A map entry keeps the page number in its high byte, so no more than 255 pages can be addressed.
constexpr int kMaxPages = 255;
constexpr int kCellsPerPage = offile::kCellsPerSide * offile::kCellsPerSide;

// Turns a code back into its CP932 bytes: 0x82A0 gives the two bytes 0x82 0xA0, 0x41 gives the
// single byte 0x41.
std::string CodeBytes(uint32_t code) {
    std::string bytes;
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    return bytes;
}

// Turns a map position into its code, as dump does when listing glyphs: positions below 0x100 are
// single bytes, 0x100 to 0x1FFF become 0x8100 to 0x9FFF (0x2A0 gives 0x82A0), and from 0x2000 up
// they start at 0xE000.
uint32_t CodeOfIndex(size_t index) {
    if (index < 0x100) return static_cast<uint32_t>(index);
    if (index < 0x2000) return static_cast<uint32_t>(index + 0x8000);
    return static_cast<uint32_t>(index + 0xC000);
}

// Without a vertical form of the face, characters drawn along the line (long vowel mark, dashes,
// tildes, brackets) turn a quarter clockwise ...
bool TurnsInVerticalWriting(char32_t cp) {
    // A linear scan over a short literal list; it runs once per built glyph.
    for (char32_t c : std::u32string_view(
             U"ー－～〜＝─→←-=…‥―（）｛｝〔〕【】《》〈〉「」『』［］()[]{}<>＜＞")) {
        if (c == cp) return true;
    }
    return false;
}

// ... and the comma and full stop move from the bottom left to the top right of the cell.
bool MovesUpInVerticalWriting(char32_t cp) {
    for (char32_t c : std::u32string_view(U"、。，．")) {
        if (c == cp) return true;
    }
    return false;
}

// The set keeps codes sorted and drops duplicates, so repeated --chars or --game options do not
// add cells twice.
void AddCodes(std::set<uint32_t>& codes, const std::vector<uint32_t>& more) {
    codes.insert(more.begin(), more.end());
}

// The 95 printable ASCII codes, 0x20 to 0x7E.
std::vector<uint32_t> AsciiCodes() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
    return codes;
}

std::vector<uint8_t> ReadOrFail(const std::string& path) {
    auto bytes = ReadHostFile(path);
    if (!bytes) throw Failure(path + ": cannot read the file");
    return std::move(*bytes);
}

// The characters of every script in the game folder's packs.
std::vector<uint32_t> GameScriptCodes(const std::string& dir) {
    // Probes data0.pack to data15.pack; absent packs are skipped, and only finding none at all is
    // an error.
    std::set<uint32_t> codes;
    int packs = 0;
    for (int n = 0; n < 16; ++n) {
        std::string packName = "data";
        packName.append(std::to_string(n)).append(".pack");
        const std::string path = (fs::path(dir) / packName).string();
        if (!fs::exists(path)) continue;
        ++packs;
        try {
            TFilePack pack(path, false);
            for (size_t i = 0; i < pack.Count(); ++i) {
                const std::string& name = pack.Names()[i];
                // The size test keeps substr from starting before the name; only entries whose
                // name ends in ".s" by SameText are read.
                if (name.size() < 2 ||
                    !SameText(std::string_view(name).substr(name.size() - 2), ".s"))
                    continue;
                std::unique_ptr<TMemoryStream> entry = pack.LoadEntry(static_cast<long>(i));
                // An entry that does not load is skipped instead of failing the whole build.
                if (entry) AddCodes(codes, CodesOfCp932Text(entry->Text()));
            }
        } catch (const EError& e) {
            // Pack errors carry CP932 text; they are converted and prefixed with the pack's path.
            throw Failure(path + ": " + Cp932ToUtf8(e.what()));
        }
    }
    if (packs == 0) throw Failure(dir + ": no data*.pack in the folder");
    return {codes.begin(), codes.end()};
}

// Accepts "W" or "WxH" (x in either case): "24" gives 24x24 and "16x24" gives 16x24. The `used`
// checks reject trailing characters such as "16x24a", and stoi's failures on an empty or
// non-numeric part, as in "16x", end in the usage message.
std::pair<int, int> ParseSize(const std::string& text) {
    size_t x = text.find_first_of("xX");
    try {
        size_t used = 0;
        const int w = std::stoi(text.substr(0, x), &used);
        if (used != (x == std::string::npos ? text.size() : x)) throw BadUsage("");
        int h = w;
        if (x != std::string::npos) {
            h = std::stoi(text.substr(x + 1), &used);
            if (used != text.size() - x - 1) throw BadUsage("");
        }
        if (w < 1 || h < 1 || w > kMaxCell || h > kMaxCell) throw BadUsage("");
        return {w, h};
    } catch (const std::exception&) {
        throw BadUsage("--size takes W or WxH, 1 to 256 pixels");
    }
}

// How PutCell places a character's coverage in its cell: unchanged, turned a quarter clockwise, or
// shifted towards the top right.
enum class Placement { kAsIs, kTurned, kMovedUp };

// Cells are numbered across pages: page = index / cells per page, then row and column inside the
// page. Pages lie one after another in set.pages, each pageWidth × pageHeight bytes, row by row.
// The coverage is a cellWidth × cellHeight row-major array. Every pixel of the target cell is
// written, and pixels whose source falls outside the coverage become 0.
void PutCell(TBitmapGlyphSet& set, int cellIndex, const std::vector<uint8_t>& coverage,
             Placement placement) {
    const int page = cellIndex / kCellsPerPage;
    const int row = (cellIndex % kCellsPerPage) / offile::kCellsPerSide;
    const int column = cellIndex % offile::kCellsPerSide;
    const int w = set.cellWidth, h = set.cellHeight;
    uint8_t* cell = set.pages.data() + static_cast<size_t>(page) * set.pageWidth * set.pageHeight +
                    static_cast<size_t>(row) * h * set.pageWidth + static_cast<size_t>(column) * w;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A quarter turn clockwise: the target (x, y) shows the source (y, h − 1 − x), the
            // axes stretched when the cell is not square. Moved up: the target shows the source
            // five eighths of the cell down and to the left.
            int sx = x, sy = y;
            if (placement == Placement::kTurned) {
                // With a 24 × 24 cell, target (0, 0) reads source (0, 23): the bottom-left of the
                // glyph becomes its top-left, as a clockwise quarter turn requires.
                sx = y * w / h;
                sy = h - 1 - x * h / w;
            } else if (placement == Placement::kMovedUp) {
                // With a 24 × 24 cell the offset is 15, so target (15, 0) reads source (0, 15):
                // ink from the lower left moves to the upper right.
                sx = x - w * 5 / 8;
                sy = y + h * 5 / 8;
            }
            const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
            cell[static_cast<size_t>(y) * set.pageWidth + x] =
                inside ? coverage[static_cast<size_t>(sy) * w + sx] : 0;
        }
    }
}

// A set of `pages` blank pages whose every map entry is 0, meaning "no glyph", and whose advances
// are 0 until BuildFont fills them.
TBitmapGlyphSet EmptySet(const TBuildOptions& o, int pages) {
    TBitmapGlyphSet set;
    set.map.assign(offile::kGlyphCount, 0);
    set.advanceWidth.assign(offile::kGlyphCount, 0);
    set.advanceHeight.assign(offile::kGlyphCount, 0);
    // Palette index = coverage: white, as opaque as the pixel is covered; the text colour
    // multiplies it.
    for (uint32_t i = 0; i < 256; ++i) set.palette[i] = (i << 24) | 0xFFFFFFu;
    set.cellWidth = o.cellWidth;
    set.cellHeight = o.cellHeight;
    set.pageCount = pages;
    set.pageWidth = o.cellWidth * offile::kCellsPerSide;
    set.pageHeight = o.cellHeight * offile::kCellsPerSide;
    set.colourMode = offile::kColourMultiply;
    set.pages.assign(static_cast<size_t>(set.pageWidth) * set.pageHeight * pages, 0);
    return set;
}

// Options after OUT.of may come in any order. value() advances i so an option's argument is not
// read again as an option. The code set starts empty, and all of CP932 is used only when neither
// --chars nor --game was given.
int BuildCommand(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 3) throw BadUsage("build takes FONT OUT.of");
    TBuildOptions options;
    options.font = args[1];
    const std::string outPath = args[2];
    std::set<uint32_t> codes;
    bool chosen = false;
    for (size_t i = 3; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw BadUsage(a + " needs a value");
            return args[++i];
        };
        if (a == "--size") {
            std::tie(options.cellWidth, options.cellHeight) = ParseSize(value());
        } else if (a == "--bold") {
            options.weightStep = 3;
        } else if (a == "--aa") {
            const std::string& v = value();
            if (v != "1" && v != "2" && v != "4") throw BadUsage("--aa takes 1, 2 or 4");
            // Only "1", "2" or "4" reach this line, so the first digit is the whole value.
            options.aaFactor = v[0] - '0';
        } else if (a == "--chars") {
            const std::string& v = value();
            chosen = true;
            if (v == "cp932") {
                AddCodes(codes, AllCp932Codes());
            } else if (v == "ascii") {
                AddCodes(codes, AsciiCodes());
            } else {
                const std::vector<uint8_t> text = ReadOrFail(v);
                AddCodes(codes, CodesOfUtf8Text(std::string_view(
                                    reinterpret_cast<const char*>(text.data()), text.size())));
            }
        } else if (a == "--game") {
            chosen = true;
            AddCodes(codes, GameScriptCodes(value()));
            // ASCII is always added with --game, so digits and Latin letters exist even if no
            // script uses them.
            AddCodes(codes, AsciiCodes());
        } else {
            throw BadUsage("unknown option " + a);
        }
    }
    if (!chosen) AddCodes(codes, AllCp932Codes());
    options.codes.assign(codes.begin(), codes.end());
    TBuiltFont built;
    try {
        built = BuildFont(options);
    } catch (const EError& e) {
        // The font argument is put in front of BuildFont's message.
        throw Failure(options.font + ": " + e.what());
    }
    const fs::path path(outPath);
    // Example: "out/font.of" gives "out/@font.of" for the vertical set.
    std::string verticalName = "@";
    verticalName.append(path.filename().string());
    const std::string verticalPath = (path.parent_path() / verticalName).string();
    const std::vector<uint8_t> h = built.horizontal.Serialise();
    const std::vector<uint8_t> v = built.vertical.Serialise();
    if (!WriteHostFileAtomic(outPath, h.data(), h.size())) {
        throw Failure(outPath + ": cannot write the file");
    }
    if (!WriteHostFileAtomic(verticalPath, v.data(), v.size())) {
        throw Failure(verticalPath + ": cannot write the file");
    }
    out << "wrote " << outPath << " and " << verticalPath << ": "
        << options.codes.size() - static_cast<size_t>(built.missing) << " glyphs of "
        << options.cellWidth << "x" << options.cellHeight << ", " << built.horizontal.pageCount
        << " pages, " << h.size() << " bytes each";
    if (built.missing > 0) out << "; " << built.missing << " characters not in the face";
    out << "\n";
    return 0;
}

// --text may come anywhere among the arguments; every other argument counts as a positional one.
int DumpCommand(const std::vector<std::string>& args, std::ostream& out) {
    std::vector<std::string> positional;
    std::string text;
    bool haveText = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--text") {
            if (i + 1 >= args.size()) throw BadUsage("--text needs a value");
            text = args[++i];
            haveText = true;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.empty() || positional.size() > 2)
        throw BadUsage("dump takes FILE.of [SAMPLE.png]");
    const std::string& inPath = positional[0];
    const std::vector<uint8_t> bytes = ReadOrFail(inPath);
    TBitmapGlyphSet set;
    try {
        set = TBitmapGlyphSet::Parse(bytes, Utf8ToCp932(inPath));
    } catch (const EError& e) {
        throw Failure(Cp932ToUtf8(e.what()));
    }
    std::vector<uint32_t> glyphs;
    for (size_t i = 0; i < set.map.size(); ++i) {
        // Any non-zero map entry is a glyph. Because CodeOfIndex rises with the position, the list
        // is ascending, so front and back below are the lowest and highest codes.
        if (set.map[i] != 0) glyphs.push_back(CodeOfIndex(i));
    }
    int colours = 0;
    // Counts palette entries whose alpha byte is not zero.
    for (uint32_t c : set.palette) colours += (c >> 24) != 0 ? 1 : 0;
    out << inPath << ": " << bytes.size() << " bytes\n"
        << "cell " << set.cellWidth << "x" << set.cellHeight << ", " << set.pageCount
        << " pages of " << set.pageWidth << "x" << set.pageHeight << ", colour mode "
        << set.colourMode << (set.colourMode == offile::kColourTint ? " (tint)" : " (multiply)")
        << ", " << colours << " palette colours not transparent\n"
        << glyphs.size() << " glyphs";
    if (!glyphs.empty()) {
        out << ", codes " << std::hex << std::uppercase << glyphs.front() << " to " << glyphs.back()
            << std::dec;
    }
    out << "\n";
    if (positional.size() < 2) return 0;
    // With no pages there is nothing to draw from, so no picture is made.
    if (set.pageCount == 0) throw Failure(inPath + ": no glyphs to render");
    const std::string cp932 = haveText ? Utf8ToCp932(text) : std::string();
    const int gap = 2;
    // Text is drawn in one row with one cell column for each CP932 byte and at least one column.
    // Otherwise the grid is 32 glyphs wide and at most 32 rows tall, so 100 glyphs give 4 rows and
    // at most 1024 are shown.
    const int columns = haveText ? static_cast<int>(std::max<size_t>(cp932.size(), 1)) : 32;
    const int rows =
        haveText ? 1 : static_cast<int>(std::min<size_t>((glyphs.size() + 31) / 32, 32));
    const int cw = set.cellWidth + gap, ch = set.cellHeight + gap;
    TARGB8888 image;
    // At least one row, so an empty glyph list still gives a picture of a valid size.
    image.SetSize(gap + columns * cw, gap + std::max(rows, 1) * ch);
    image.FillRect(0, 0, image.Width(), image.Height(), 0xFF203048u, kBlendCopy);
    const TBitmapFont font(set, set);
    if (haveText) {
        int x = gap;
        size_t pos = 0;
        while (pos < cp932.size()) {
            const uint32_t code = NextCharacter(cp932, pos);
            // Each character starts where the previous one's advance (dx) ended.
            x += font.Draw(image, x, gap, false, 0xFFFFFFFFu, set.cellWidth, set.cellHeight, code)
                     .dx;
        }
    } else {
        for (size_t i = 0; i < glyphs.size() && i < 32u * 32u; ++i) {
            const int x = gap + static_cast<int>(i % 32) * cw;
            const int y = gap + static_cast<int>(i / 32) * ch;
            font.Draw(image, x, y, false, 0xFFFFFFFFu, set.cellWidth, set.cellHeight, glyphs[i]);
        }
    }
    std::vector<uint32_t> pixels;
    // Copies the rows into one contiguous width × height buffer, the form WriteScreenPng takes.
    for (int y = 0; y < image.Height(); ++y) {
        pixels.insert(pixels.end(), image.Row(y), image.Row(y) + image.Width());
    }
    std::string error;
    if (!WriteScreenPng(positional[1], pixels, image.Width(), image.Height(), error)) {
        throw Failure(positional[1] + ": " + error);
    }
    out << "wrote " << positional[1] << "\n";
    return 0;
}

}  // namespace

// In ascending order: printable ASCII, the single-byte codes 0xA1 to 0xDF, then every lead byte
// 0x81 to 0x9F and 0xE0 to 0xFC with trail bytes 0x40 to 0xFC except 0x7F. A double-byte code is
// kept only if it converts to UTF-8, so unassigned pairs drop out.
std::vector<uint32_t> AllCp932Codes() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
    for (uint32_t c = 0xA1; c <= 0xDF; ++c) codes.push_back(c);
    for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const uint32_t code = lead << 8 | trail;
            if (TryCp932ToUtf8(CodeBytes(code))) codes.push_back(code);
        }
    }
    return codes;
}

// Reads the text character by character with NextCharacter; control codes below 0x20 and 0x7F are
// dropped, and the result is sorted with no duplicates.
std::vector<uint32_t> CodesOfCp932Text(std::string_view cp932) {
    std::set<uint32_t> codes;
    size_t pos = 0;
    while (pos < cp932.size()) {
        const uint32_t code = NextCharacter(cp932, pos);
        if (code >= 0x20 && code != 0x7F) codes.insert(code);
    }
    return {codes.begin(), codes.end()};
}

std::vector<uint32_t> CodesOfUtf8Text(std::string_view utf8) {
    // Character by character, so that one the code page lacks does not spoil the others.
    std::string cp932;
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t b = static_cast<uint8_t>(utf8[i]);
        // The sequence length comes from the first byte alone: below 0x80 one byte, below 0xE0
        // two, below 0xF0 three, otherwise four. substr stops at the end of the text when the last
        // sequence is cut short.
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const std::string_view one = utf8.substr(i, n);
        i += n;
        if (auto converted = TryUtf8ToCp932(one)) cp932 += *converted;
    }
    return CodesOfCp932Text(cp932);
}

TBuiltFont BuildFont(const TBuildOptions& o) {
    TFontFaceFile file{o.font, 0};
    // A name that is not an existing file is taken as a family name and resolved to a file and
    // face index by FindFontFace.
    if (!fs::exists(o.font)) file = FindFontFace(o.font);
    TFreeTypeFace face(file.file, o.cellHeight, file.index);
    if (!face.Valid()) throw EError("cannot open the font");
    std::vector<uint32_t> present;
    std::vector<char32_t> points;
    TBuiltFont built;
    for (uint32_t code : o.codes) {
        const std::u32string cp = Cp932ToCodePoints(CodeBytes(code));
        // A code counts as missing when it does not map to exactly one code point or when the face
        // has no glyph for that point.
        if (cp.size() != 1 || !face.HasGlyph(cp[0])) {
            ++built.missing;
            continue;
        }
        present.push_back(code);
        points.push_back(cp[0]);
    }
    // Cell 0 of page 0 would be map entry 0, which means "no glyph": the glyphs start at cell 1.
    const size_t cells = present.size() + 1;
    const int pages = static_cast<int>((cells + kCellsPerPage - 1) / kCellsPerPage);
    if (pages > kMaxPages) throw EError("too many characters for one file");
    built.horizontal = EmptySet(o, pages);
    built.vertical = EmptySet(o, pages);
    for (size_t i = 0; i < present.size(); ++i) {
        const int cell = static_cast<int>(i + 1);
        const size_t index = static_cast<size_t>(BitmapGlyphIndex(present[i]));
        // The entry keeps the page in the high byte, (cell within the page) / 16 in bits 4 to 7
        // and cell % 16 in bits 0 to 3.
        const uint16_t entry = static_cast<uint16_t>(
            (cell / kCellsPerPage) << 8 | ((cell % kCellsPerPage) / 16) << 4 | (cell % 16));
        const TCachedGlyph glyph =
            RasteriseGlyph(&face, points[i], o.weightStep, o.aaFactor, o.cellWidth, o.cellHeight);
        // Advance in 128ths of the cell width, rounded to nearest and kept within 1 to 255. With a
        // 24-pixel cell, an advance of 24 gives (3072 + 12) / 24 = 128 and an advance of 12 gives
        // 1548 / 24 = 64.
        const int advance =
            std::clamp((glyph.advanceX * 128 + o.cellWidth / 2) / o.cellWidth, 1, 255);
        for (TBitmapGlyphSet* set : {&built.horizontal, &built.vertical}) {
            set->map[index] = entry;
            set->advanceWidth[index] =
                static_cast<uint8_t>(set == &built.horizontal ? advance : 128);
            set->advanceHeight[index] = 128;
        }
        PutCell(built.horizontal, cell, glyph.coverage, Placement::kAsIs);
        // The face's own vertical form (its "vert" alternate or the presentation form).
        if (face.GlyphIndex(points[i], true) != face.GlyphIndex(points[i], false)) {
            const TCachedGlyph vertical = RasteriseGlyph(&face, points[i], o.weightStep, o.aaFactor,
                                                         o.cellWidth, o.cellHeight, true);
            PutCell(built.vertical, cell, vertical.coverage, Placement::kAsIs);
        } else if (TurnsInVerticalWriting(points[i])) {
            PutCell(built.vertical, cell, glyph.coverage, Placement::kTurned);
        } else if (MovesUpInVerticalWriting(points[i])) {
            PutCell(built.vertical, cell, glyph.coverage, Placement::kMovedUp);
        } else {
            PutCell(built.vertical, cell, glyph.coverage, Placement::kAsIs);
        }
    }
    return built;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Dispatches on the first argument; anything other than build or dump is a usage error.
    return tools::RunToolCommand("suzuri-font", kUsage, args, out, err, [&] {
        const std::string& cmd = args[0];
        if (cmd == "build") return BuildCommand(args, out);
        if (cmd == "dump") return DumpCommand(args, out);
        throw BadUsage(std::string("unknown command ") + cmd);
    });
}

}  // namespace suzuri::fonttool
