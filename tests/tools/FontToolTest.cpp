// suzuri-font in process: building ".of" pairs from the installed Japanese face, the character
// sets, dumping with a sample picture, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "font/FontTool.h"
#include "storage/PackWriter.h"
#include "text/FontSystem.h"
#include "text/FreeTypeFace.h"
#include "text/SystemFont.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

// Holds what one in-process run of the tool produced: its exit status and everything it wrote to
// its output and error streams, so the tests can check messages without starting a process.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in process, with string streams in place of the standard output and error; args
// are what would follow the program name, so the first one is the command.
ToolRun Tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = fonttool::Run(args, out, err);
    return {status, out.str(), err.str()};
}

// Converts a UTF-8 literal to CP932 and reads only its first character code; for example u8"A"
// gives 0x41, because ASCII keeps its single byte in CP932.
uint32_t Code(const char8_t* utf8) {
    const std::string cp932 = Utf8ToCp932(reinterpret_cast<const char*>(utf8));
    size_t pos = 0;
    return NextCharacter(cp932, pos);
}

TEST(FontTool, CharacterSets) {
    // Sortedness is checked first because the binary searches below depend on it.
    const std::vector<uint32_t> all = fonttool::AllCp932Codes();
    EXPECT_GT(all.size(), 7000u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    for (const char8_t* c : {u8"A", u8"ｱ", u8"あ", u8"漢", u8"①", u8"髙"}) {
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), Code(c)))
            << reinterpret_cast<const char*>(c);
    }
    // Text: each character once, controls and characters the code page lacks left out.
    const std::vector<uint32_t> text =
        fonttool::CodesOfUtf8Text(reinterpret_cast<const char*>(u8"あいあ\nA\t😀A"));
    // Codes come back sorted and without duplicates, not in text order: 'A' comes before the
    // two-byte kana, the emoji has no CP932 code, and the newline and tab are controls.
    EXPECT_EQ(text, (std::vector<uint32_t>{'A', Code(u8"あ"), Code(u8"い")}));
}

// The character file holds five characters (A, g, あ, ー, 「), which is where "5 glyphs" comes from.
TEST(FontTool, BuildsAPairTheEngineReads) {
    test::TempDir dir;
    test::WriteFile(dir / "chars.txt",
                    std::string("Ag") + reinterpret_cast<const char*>(u8"あー「"));
    ToolRun r = Tool({"build", "IPAGothic", dir / "f.of", "--size", "20x24", "--chars",
                      dir / "chars.txt", "--bold"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 glyphs"), std::string::npos) << r.out;
    const TBitmapGlyphSet h = TBitmapGlyphSet::Parse(test::ReadFile(dir / "f.of"), "f.of");
    const TBitmapGlyphSet v = TBitmapGlyphSet::Parse(test::ReadFile(dir / "@f.of"), "@f.of");
    EXPECT_EQ(h.cellWidth, 20);
    EXPECT_EQ(h.cellHeight, 24);
    // A page is 16 cells across and 16 down: 16 × 20 = 320 and 16 × 24 = 384, so the five glyphs
    // fit on one page.
    EXPECT_EQ(h.pageWidth, 320);
    EXPECT_EQ(h.pageHeight, 384);
    EXPECT_EQ(h.pageCount, 1);
    auto index = [](uint32_t code) { return static_cast<size_t>(BitmapGlyphIndex(code)); };
    // Glyphs take the cells from 1 on, in code order; cell 0 would read as "no glyph".
    EXPECT_EQ(h.map[index('A')], 0x01);
    EXPECT_EQ(h.map[index('g')], 0x02);
    // In CP932 order ー comes before 「 and あ, so it takes the third cell.
    EXPECT_EQ(h.map[index(Code(u8"ー"))], 0x03);
    // 'B' was not requested, so its map entry keeps the "no glyph" value 0.
    EXPECT_EQ(h.map[index('B')], 0);
    // Half-width letters advance about half a cell, full-width ones a whole cell.
    EXPECT_NEAR(h.advanceWidth[index('A')], 64, 16);
    EXPECT_EQ(h.advanceWidth[index(Code(u8"あ"))], 128);
    // In the vertical set every character advances a whole cell (128), half-width letters
    // included.
    EXPECT_EQ(v.advanceWidth[index('A')], 128);
    EXPECT_EQ(h.advanceHeight[index('A')], 128);
    // The vertical set holds the same characters; brackets and the long vowel mark differ.
    EXPECT_EQ(v.map, h.map);
    // The pages differ only through the drawings: the map is equal, but ー and 「 are drawn in their
    // vertical forms.
    EXPECT_NE(v.pages, h.pages);

    r = Tool({"dump", dir / "f.of", dir / "f.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cell 20x24, 1 pages of 320x384"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 glyphs"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "f.png"));
    // With --text the sample picture shows the given string as well as the pages.
    r = Tool({"dump", dir / "f.of", dir / "t.png", "--text", "gA"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "t.png"));
}

// The vertical set takes the face's own vertical forms, as the engine draws installed faces in
// vertical writing: with the committed test face, 、 and 「 have "vert" alternates and 口 none.
TEST(FontTool, TheVerticalSetTakesTheFacesVerticalForms) {
    // Finds the committed face by walking from this source file up to tests/data/fonts.
    const std::string faceFile =
        (fs::path(__FILE__).parent_path().parent_path() / "data" / "fonts" / "testface.ttf")
            .string();
    fonttool::TBuildOptions o;
    o.font = faceFile;
    o.cellWidth = o.cellHeight = 24;
    // The factor 2 is the same one passed to RasteriseGlyph below, so built cells and fresh
    // renderings can be compared byte for byte.
    o.aaFactor = 2;
    o.codes = fonttool::CodesOfUtf8Text(reinterpret_cast<const char*>(u8"、「口"));
    const fonttool::TBuiltFont built = fonttool::BuildFont(o);
    // Every requested character must be in the face, or the cell numbers below would not line up
    // with the characters.
    ASSERT_EQ(built.missing, 0);
    TFreeTypeFace face(faceFile, 24);
    ASSERT_TRUE(face.Valid());
    // Cell n (from 1, in code order) of a set, row by row.
    auto cell = [](const TBitmapGlyphSet& set, int n) {
        std::vector<uint8_t> bytes;
        // Offset of cell n on page 0 with one byte per pixel: whole cell rows above it, then the
        // columns to its left; for example n = 17 with 24-pixel cells and a 384-byte page gives 1
        // × 24 × 384 + 1 × 24 = 9240.
        const size_t top = static_cast<size_t>(n / 16) * set.cellHeight * set.pageWidth +
                           static_cast<size_t>(n % 16) * set.cellWidth;
        for (int y = 0; y < set.cellHeight; ++y) {
            const uint8_t* row = set.pages.data() + top + static_cast<size_t>(y) * set.pageWidth;
            bytes.insert(bytes.end(), row, row + set.cellWidth);
        }
        return bytes;
    };
    // Counting starts at 1 because cell 0 is unused, and 、, 「 and 口 already come in ascending
    // CP932 order.
    int n = 1;
    for (const char32_t c : {U'、', U'「', U'口'}) {
        // A character has a vertical form when asking for the vertical glyph index gives a
        // different glyph.
        const bool hasForm = face.GlyphIndex(c, true) != face.GlyphIndex(c, false);
        EXPECT_EQ(hasForm, c != U'口');
        // Renders the character in vertical mode at the same 24-pixel size; the built vertical
        // cell must match this coverage exactly.
        const TCachedGlyph vertical = RasteriseGlyph(&face, c, 0, 2, 24, 24, true);
        EXPECT_EQ(cell(built.vertical, n), vertical.coverage) << static_cast<uint32_t>(c);
        if (hasForm) {
            EXPECT_NE(cell(built.vertical, n), cell(built.horizontal, n));
        } else {
            EXPECT_EQ(cell(built.vertical, n), cell(built.horizontal, n));
        }
        ++n;
    }
}

TEST(FontTool, TakesTheCharactersOfAGamesScripts) {
    test::TempDir dir;
    {
        // The scope closes the writer after Finish, so the pack is complete on disk before the
        // tool reads it.
        TPackWriter w(dir / "data0.pack");
        w.Add("StartUp.s",
              test::Bytes(Utf8ToCp932(reinterpret_cast<const char*>(u8"@@top\r\n振仮名"))));
        // This PNG entry holds 漢 as bytes, so the build must read only script entries for it to
        // stay out of the set.
        w.Add("image.png", test::Bytes(Utf8ToCp932(reinterpret_cast<const char*>(u8"漢"))));
        w.Finish();
    }
    const ToolRun r =
        Tool({"build", "IPAGothic", dir / "g.of", "--size", "12", "--game", dir.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const TBitmapGlyphSet h = TBitmapGlyphSet::Parse(test::ReadFile(dir / "g.of"), "g.of");
    auto has = [&](uint32_t code) {
        return h.map[static_cast<size_t>(BitmapGlyphIndex(code))] != 0;
    };
    EXPECT_TRUE(has(Code(u8"振")));
    EXPECT_TRUE(has(Code(u8"名")));
    EXPECT_TRUE(has('~'));            // ASCII always comes along
    EXPECT_FALSE(has(Code(u8"漢")));  // not a script
}

// Usage errors exit with 2, failures at run time with 1, and --help with 0.
TEST(FontTool, ExitStatuses) {
    test::TempDir dir;
    test::WriteFile(dir / "bad.of", std::string("not a font"));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 2, "usage"},
        {{"--help"}, 0, ""},
        {{"frobnicate"}, 2, "unknown command"},
        {{"build", "IPAGothic"}, 2, "build takes"},
        {{"build", "IPAGothic", dir / "x.of", "--size", "0"}, 2, "--size"},
        {{"build", "IPAGothic", dir / "x.of", "--aa", "3"}, 2, "--aa"},
        {{"build", "IPAGothic", dir / "x.of", "--chars", dir / "none.txt"}, 1, "cannot read"},
        {{"build", dir / "bad.of", dir / "x.of"}, 1, "cannot open the font"},
        {{"build", "IPAGothic", dir / "x.of", "--game", dir.Path()}, 1, "no data*.pack"},
        {{"dump", dir / "bad.of"}, 1, "bad.of"},
        {{"dump"}, 2, "dump takes"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        // The message is searched in both streams because help text does not go to the error
        // stream; the empty message for --help always matches.
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err;
    }
    // None of the failing builds may leave a partial output file behind.
    EXPECT_FALSE(fs::exists(dir / "x.of"));
}

}  // namespace
}  // namespace suzuri
