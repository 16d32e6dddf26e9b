// Text drawing through the slots: the slot-0 fallback, vertical writing, the settings reaching the
// slots, and golden pictures drawn with the committed test font.
#include <gtest/gtest.h>

#include <filesystem>

#include "Golden.h"
#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "config/SystemData.h"
#include "graphics/ARGB8888.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"
#include "text/FontSystem.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

std::string Sj(const char8_t* utf8) {
    return Utf8ToCp932(reinterpret_cast<const char*>(utf8));
}

constexpr int kCell = test::kTestFontCell;

std::vector<uint32_t> Pixels(const TARGB8888& image) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < image.Height(); ++y) {
        pixels.insert(pixels.end(), image.Row(y), image.Row(y) + image.Width());
    }
    return pixels;
}

class DrawTextTest : public ::testing::Test {
  protected:
    void TearDown() override { ResetFontTable(); }
};

// A character the slot's bitmap font lacks is drawn by slot 0 at the same place, and the pen
// moves by slot 0's advance.
TEST_F(DrawTextTest, AMissingGlyphFallsBackToSlotZero) {
    test::ScopedTestFont slot0(0);
    // Slot 5: a bitmap font of one character.
    TBitmapGlyphSet one = TBitmapGlyphSet::Parse(test::ReadFile(test::TestFontPath()), "one");
    for (size_t i = 0; i < one.map.size(); ++i) {
        if (i != static_cast<size_t>(BitmapGlyphIndex('A'))) one.map[i] = 0;
    }
    const std::vector<uint8_t> bytes = one.Serialise();
    TMemoryStream stream(bytes);
    SetBitmapFont(5, "one", &stream, nullptr);

    TARGB8888 viaFallback, direct;
    viaFallback.SetSize(80, 20);
    direct.SetSize(80, 20);
    const std::string text = Sj(u8"AあA");
    const TTextAdvance extent =
        DrawText(viaFallback, 2, 2, false, 5, 0xFFFFFFFF, kCell, kCell, text);
    int x = 2;
    for (uint32_t code : {uint32_t{'A'}, uint32_t{0x82A0}, uint32_t{'A'}}) {
        x += DrawGlyph(0, direct, x, 2, false, 0xFFFFFFFF, kCell, kCell, code).dx;
    }
    EXPECT_EQ(extent.dx, x - 2);
    EXPECT_EQ(extent.dy, kCell);
    EXPECT_EQ(Pixels(viaFallback), Pixels(direct));

    // Slot 0 lacks ん as well: it advances nothing and draws nothing.
    TARGB8888 blank;
    blank.SetSize(20, 20);
    const TTextAdvance none = DrawText(blank, 0, 0, false, 5, 0xFFFFFFFF, kCell, kCell, Sj(u8"ん"));
    EXPECT_EQ(none.dx, 0);
    for (uint32_t p : Pixels(blank)) ASSERT_EQ(p, 0u);
    // Slots outside 0..7 draw nothing of their own.
    EXPECT_EQ(DrawGlyph(8, blank, 0, 0, false, 0xFFFFFFFF, kCell, kCell, 'A').dx, 0);
    EXPECT_EQ(DrawGlyph(-1, blank, 0, 0, false, 0xFFFFFFFF, kCell, kCell, 'A').dx, 0);
}

TEST_F(DrawTextTest, TextWalksTwoByteCharactersAndATrailingLeadByte) {
    size_t pos = 0;
    std::string text = Sj(u8"aあ");
    text.push_back('\x82');
    EXPECT_EQ(NextCharacter(text, pos), uint32_t{'a'});
    EXPECT_EQ(NextCharacter(text, pos), 0x82A0u);
    EXPECT_EQ(NextCharacter(text, pos), 0x82u);  // a lead byte at the end stands alone
    EXPECT_EQ(NextCharacter(text, pos), 0u);
    EXPECT_EQ(pos, text.size());
}

// Vertically the "@" set is used, the pen moves down and the extent is (dx of the last glyph,
// sum of dy).
TEST_F(DrawTextTest, VerticalWritingUsesTheVerticalSet) {
    test::ScopedTestFont font(0);
    TARGB8888 across, down;
    across.SetSize(kCell, kCell);
    down.SetSize(kCell, kCell);
    const uint32_t bar = 0x815B;  // ー
    DrawGlyph(0, across, 0, 0, false, 0xFFFFFFFF, kCell, kCell, bar);
    DrawGlyph(0, down, 0, 0, true, 0xFFFFFFFF, kCell, kCell, bar);
    // The long vowel mark turns a quarter: the vertical glyph is the horizontal one turned.
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            ASSERT_EQ(down.Pixel(x, y), across.Pixel(y, kCell - 1 - x)) << x << "," << y;
        }
    }
    TARGB8888 column;
    column.SetSize(kCell, 4 * kCell);
    const TTextAdvance extent =
        DrawText(column, 0, 0, true, 0, 0xFFFFFFFF, kCell, kCell, Sj(u8"「あ」"));
    EXPECT_EQ(extent.dx, kCell);
    EXPECT_EQ(extent.dy, 3 * kCell);
}

TEST_F(DrawTextTest, GoldenPictures) {
    test::ScopedTestFont font(0);
    TARGB8888 image;
    image.SetSize(260, 100);
    image.FillRect(0, 0, 260, 100, 0xFF203048, kBlendCopy);
    DrawText(image, 4, 4, false, 0, 0xFFFFFFFF, kCell, kCell, Sj(u8"「漢字」かきくけこ、Suzuri。"));
    DrawText(image, 4, 24, false, 0, 0xFFFFE080, kCell, kCell, Sj(u8"振仮名 (ruby) ok!"));
    // Scaled up, and in a half-transparent colour.
    DrawText(image, 4, 44, false, 0, 0x80FFFFFF, 24, 24, Sj(u8"あいうえお"));
    DrawText(image, 238, 4, true, 0, 0xFF80FF80, kCell, kCell, Sj(u8"「あ、ー」。"));
    test::ExpectGolden(image, "text_testfont");
}

// The settings reach the slots: a name with ".of" files in the game becomes a bitmap font, a
// damaged one is logged and leaves a platform font, other names are platform fonts.
TEST_F(DrawTextTest, AppliedSettingsFillTheSlots) {
    test::TempDir dir;
    test::ScopedChdir chdir(dir.Path());
    fs::create_directories(dir / "GameData");
    {
        TPackWriter w(dir / "GameData/data0.pack");
        w.Add("system\\font\\testfont.of", test::ReadFile(test::TestFontPath(false)));
        w.Add("system\\font\\@testfont.of", test::ReadFile(test::TestFontPath(true)));
        w.Add("system\\font\\broken.of", test::Bytes("not a font"));
        w.Finish();
    }
    ASSERT_TRUE(OpenGamePacks("GameData\\"));
    ResetSystemData();
    ClearErrorLog();
    InstallFontSetupHandler();
    TSystemData settings;
    for (int i = 0; i < kFontCount; ++i) {
        settings.fontNameList[i] = {"testfont", "broken", StandardFaceName()};
        settings.fontKindList[i] = {"1", "1", "0"};
        settings.fontName[i] = StandardFaceName();
    }
    settings.fontName[1] = "testfont";
    settings.fontName[2] = "broken";
    settings.fontStyle[3] = 1;  // bold
    settings.fontAA[3] = 2;
    ApplyFontSettings(settings);
    ASSERT_NE(FontSlot(1)->BitmapFont(), nullptr);
    EXPECT_EQ(FontSlot(1)->Name(), "testfont");
    EXPECT_EQ(FontSlot(1)->BitmapFont()->Vertical().pageCount, 1);
    ASSERT_NE(FontSlot(2)->SystemFont(), nullptr);
    EXPECT_EQ(FontSlot(2)->Name(), "broken");
    ASSERT_EQ(ErrorLogLines().size(), 1u);
    EXPECT_NE(ErrorLogLines()[0].find("broken.of"), std::string::npos);
    const TSystemFont* bold = FontSlot(3)->SystemFont();
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->AntiAliasFactor(), 4);
    EXPECT_EQ(bold->Style()[15].weightStep, 3);
    EXPECT_EQ(bold->Style()[15].colour, 0xFFFFFFFFu);
    EXPECT_EQ(FontSlot(0)->SystemFont()->AntiAliasFactor(), 1);  // anti-aliasing setting 0
    SetFontSetupHandler(nullptr);
    CloseGamePacks();
    ClearErrorLog();
    ResetSystemData();
}

}  // namespace
}  // namespace suzuri
