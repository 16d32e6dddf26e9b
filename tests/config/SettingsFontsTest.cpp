/*
 * Tests font setup. LoadFontTable fills each font's candidate names and kinds from the font table
 * and the installed Japanese faces, with kind 0 for a system face and 1 for a bitmap font.
 * ApplyFontSettings turns a record's choices into the FontSetups array (source, files, decoration,
 * anti-aliasing level) and hands each reloaded font to an optional handler. ResetSystemData clears
 * records and applied fonts alike. The fixture works in a temporary folder, can build a pack under
 * GameData, and clears the handler and records after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "config/FontTable.h"
#include "config/SystemData.h"
#include "platform/FontEnum.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

using test::TempDir;

TMemoryStream Stream(std::string_view text) {
    return TMemoryStream(std::vector<uint8_t>(text.begin(), text.end()));
}

class SettingsFontsTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetSystemData(); }
    void TearDown() override {
        CloseGamePacks();
        SetFontSetupHandler(nullptr);
        ResetSystemData();
    }
    void MakePack(std::vector<std::pair<std::string, std::string>> files) {
        std::filesystem::create_directories(dir_ / "GameData");
        TPackWriter w(dir_ / "GameData/data0.pack");
        for (auto& [name, content] : files) w.Add(name, test::Bytes(content));
        w.Finish();
        ASSERT_TRUE(OpenGamePacks("GameData\\"));
    }

    TempDir dir_;
    test::ScopedChdir cd_{dir_.Path()};
};

TEST_F(SettingsFontsTest, FontTableExpandsTheSystemListsAndLeavesOutVerticalAndLegacyFaces) {
    const std::vector<TFontFace> installed = {
        {"Gothic", true},   {"PGothic", false},     {"@Gothic", true},  {"System", true},
        {"terminal", true}, {"Small Fonts", false}, {"FixedSys", true}, {"Mincho", true},
    };
    // Lines add entries in index order with gaps closed up, so font 2's list[3] and list[4] become
    // its first two entries. The list[32] and font[8] lines add nothing to the lists checked.
    TMemoryStream s = Stream(
        "font[0].list[0]=system\r\n"
        "font[1].list[0]=SYSTEM_FIX\r\n"
        "font[1].list[1]=fonts\\Maru\r\n"
        "font[2].list[3]=data/x/Round\r\n"
        "font[2].list[4]=system_pro\r\n"
        "font[2].list[32]=beyond\r\n"
        "font[3].list[0]=\r\n"
        "font[8].list[0]=beyond\r\n");
    TSystemData r;
    r.fontNameList[3] = {"stale"};
    r.fontKindList[3] = {"1"};
    // Font 3's stale entries are gone even though its only line is empty.
    LoadFontTable(r, &s, installed);
    using V = std::vector<std::string>;
    // system expands to every installed face except the @ faces and System, Terminal, Small Fonts
    // and FixedSys in any case, each with kind 0. system_fix keeps the fixed-pitch faces and
    // system_pro the rest.
    EXPECT_EQ(r.fontNameList[0], (V{"Gothic", "PGothic", "Mincho"}));
    EXPECT_EQ(r.fontKindList[0], (V{"0", "0", "0"}));
    // A name with a folder part, whether written with a backslash or a slash, keeps only its last
    // part and gets kind 1.
    EXPECT_EQ(r.fontNameList[1], (V{"Gothic", "Mincho", "Maru"}));
    EXPECT_EQ(r.fontKindList[1], (V{"0", "0", "1"}));
    EXPECT_EQ(r.fontNameList[2], (V{"Round", "PGothic"}));
    EXPECT_EQ(r.fontKindList[2], (V{"1", "0"}));
    EXPECT_TRUE(r.fontNameList[3].empty());
    EXPECT_TRUE(r.fontKindList[3].empty());
}

TEST_F(SettingsFontsTest, InstalledJapaneseFacesComeFromTheSystemEnumeration) {
    // Offered faces carry CP932 names, so they are converted before they are matched against the
    // enumerated family names.
    const std::vector<TInstalledFont> all = ListInstalledFonts();
    const std::vector<TFontFace> faces = InstalledJapaneseFaces();
    ASSERT_FALSE(faces.empty()) << "a Japanese face is installed on the build machines";
    for (const TFontFace& face : faces) {
        auto it = std::find_if(all.begin(), all.end(), [&](const TInstalledFont& f) {
            return f.family == Cp932ToUtf8(face.name);
        });
        ASSERT_NE(it, all.end()) << Cp932ToUtf8(face.name);
        EXPECT_TRUE(it->coversJapanese);
        EXPECT_EQ(it->fixedPitch, face.fixedPitch);
    }
    // Most fonts on a desktop do not cover Japanese; they must not be offered.
    const auto latinOnly = std::count_if(all.begin(), all.end(),
                                         [](const TInstalledFont& f) { return !f.coversJapanese; });
    // The counts only add up if the offered faces account for every font that covers Japanese.
    EXPECT_EQ(faces.size() + static_cast<size_t>(latinOnly), all.size());

    // "system" is the union of the fixed-pitch and variable-pitch lists.
    TMemoryStream s = Stream(
        "font[0].list[0]=system\r\nfont[1].list[0]=system_fix\r\nfont[2].list[0]=system_pro");
    TSystemData r;
    // Without an installed list, the system enumeration is used.
    LoadFontTable(r, &s);
    EXPECT_EQ(r.fontNameList[0].size(), r.fontNameList[1].size() + r.fontNameList[2].size());
    EXPECT_FALSE(r.fontNameList[0].empty());
}

TEST_F(SettingsFontsTest, FontNameFallsBackWhenNotInTheList) {
    // The standard face that fonts fall back to, in the system encoding.
    const std::string gothic = SysText("ＭＳ ゴシック");
    TSystemData r;
    r.fontNameList[0] = {};  // no list at all
    r.fontName[0] = "Maru";
    r.fontNameList[1] = {"Gothic", "PGothic"};
    r.fontKindList[1] = {"0", "0"};
    r.fontName[1] = "  pgothic \t";  // trimmed, compared without case
    r.fontNameList[2] = {"Gothic"};
    r.fontKindList[2] = {"0"};
    r.fontName[2] = "Unknown";  // first entry is installed: the standard face
    r.fontNameList[3] = {"Maru", "Gothic"};
    r.fontKindList[3] = {"1", "0"};
    r.fontName[3] = "";  // first entry is a bitmap font: that one
    ApplyFontSettings(r);
    const auto& f = FontSetups();
    EXPECT_EQ(f[0].name, gothic);
    // The matched name keeps the record's spelling after trimming, not the list's PGothic.
    EXPECT_EQ(f[1].name, "pgothic");
    EXPECT_EQ(f[2].name, gothic);
    EXPECT_EQ(f[3].name, "Maru");
    for (int i = 0; i < kFontCount; ++i) {
        EXPECT_EQ(f[i].source, TFontSetup::Source::System) << i;  // no .of files exist
        EXPECT_TRUE(f[i].reloaded) << i;
    }
}

TEST_F(SettingsFontsTest, BitmapFontsAreLoadedWhenTheirFilesExistAndOnlyOnAChange) {
    // Bitmap files are looked up in the pack as system\font\name.of, and the vertical variant as
    // system\font\@name.of.
    MakePack({{"system\\font\\Maru.of", "h"}, {"system\\font\\@Tate.of", "v"}});
    TSystemData r;
    for (int i = 0; i < kFontCount; ++i) {
        r.fontNameList[i] = {"Maru", "Tate", "Gothic"};
        r.fontKindList[i] = {"1", "1", "0"};
        r.fontName[i] = "Gothic";
    }
    r.fontName[0] = "Maru";
    r.fontName[1] = "Tate";
    std::vector<int> handed;
    SetFontSetupHandler([&](int i, const TFontSetup&) { handed.push_back(i); });
    ApplyFontSettings(r);
    // The first apply reloads every font and hands each index to the handler once, in order.
    EXPECT_EQ(handed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    const auto& f = FontSetups();
    EXPECT_EQ(f[0].source, TFontSetup::Source::Bitmap);
    EXPECT_EQ(f[0].bitmapFile, "system\\font\\Maru.of");
    EXPECT_EQ(f[0].verticalBitmapFile, "");
    EXPECT_EQ(f[1].source, TFontSetup::Source::Bitmap);  // the vertical file alone is enough
    EXPECT_EQ(f[1].bitmapFile, "");
    EXPECT_EQ(f[1].verticalBitmapFile, "system\\font\\@Tate.of");
    EXPECT_EQ(f[2].source, TFontSetup::Source::System);

    // Applying again with only the style changed reloads nothing but updates the decoration.
    r.fontStyle[0] = 1;
    ApplyFontSettings(r);
    // A style change alone updates the decoration without a reload, while a name change reloads
    // only that font.
    EXPECT_FALSE(f[0].reloaded);
    EXPECT_EQ(f[0].decoration.emphasis, 3);
    r.fontName[2] = "Maru";
    ApplyFontSettings(r);
    EXPECT_TRUE(f[2].reloaded);
    EXPECT_EQ(f[2].source, TFontSetup::Source::Bitmap);
    EXPECT_FALSE(f[3].reloaded);
}

TEST_F(SettingsFontsTest, DecorationAndAntiAliasing) {
    struct Case {
        int32_t style;
        int emphasis;
        std::vector<TGlyphCopy> copies;
    };
    const uint32_t rgb = 0x123456;
    // Style works as bits. 1 sets emphasis 3. 2 adds one copy offset by (2, 2). 4 adds four copies
    // at (-1,0), (1,0), (0,1) and (0,-1) with emphasis 5. Styles 3 and 6 show the bits combining,
    // with the (2, 2) copy first and also carrying emphasis 3 under bit 1.
    const Case cases[] = {
        {0, 0, {}},
        {1, 3, {}},
        {2, 0, {{2, 2, 0x66123456, 0}}},
        {3, 3, {{2, 2, 0x66123456, 3}}},
        {4,
         0,
         {{-1, 0, 0xFF123456, 5},
          {1, 0, 0xFF123456, 5},
          {0, 1, 0xFF123456, 5},
          {0, -1, 0xFF123456, 5}}},
        {6,
         0,
         {{2, 2, 0x66123456, 0},
          {-1, 0, 0xFF123456, 5},
          {1, 0, 0xFF123456, 5},
          {0, 1, 0xFF123456, 5},
          {0, -1, 0xFF123456, 5}}},
    };
    // Choice 0 gives level 1, 1 gives 2 and 2 gives 4. Every other choice, here 3, -1 and 7, gives
    // level 2.
    const int32_t aaChoices[] = {0, 1, 2, 3, -1, 0, 2, 7};
    const int aaLevels[] = {1, 2, 4, 2, 2, 1, 4, 2};
    TSystemData r;
    for (int i = 0; i < 6; ++i) {
        r.fontStyle[i] = cases[i].style;
        // Bits above the 24-bit colour are not the decoration's alpha.
        r.fontStyleColor[i] = static_cast<int32_t>(0x7F000000 | rgb);
    }
    r.fontAA = std::to_array(aaChoices);
    ApplyFontSettings(r);
    for (int i = 0; i < 6; ++i) {
        const TFontDecoration& d = FontSetups()[i].decoration;
        EXPECT_EQ(d.emphasis, cases[i].emphasis) << cases[i].style;
        ASSERT_EQ(d.copies.size(), cases[i].copies.size()) << cases[i].style;
        for (size_t k = 0; k < d.copies.size(); ++k) {
            const TGlyphCopy& got = d.copies[k];
            const TGlyphCopy& want = cases[i].copies[k];
            EXPECT_EQ(got.dx, want.dx);
            EXPECT_EQ(got.dy, want.dy);
            EXPECT_EQ(got.color, want.color) << std::hex << got.color;
            EXPECT_EQ(got.emphasis, want.emphasis);
        }
    }
    for (int i = 0; i < kFontCount; ++i) {
        EXPECT_EQ(FontSetups()[i].aaLevel, aaLevels[i]) << "choice " << aaChoices[i];
    }
}

TEST_F(SettingsFontsTest, ANameWithAPathIsNeverLookedUpAsABitmapFont) {
    MakePack({{"secret.of", "x"}});
    TSystemData r;
    r.fontNameList[0] = {"..\\..\\secret"};
    r.fontKindList[0] = {"1"};
    r.fontName[0] = "..\\..\\secret";
    // Even with kind 1 and a matching secret.of in the pack, this name is used as a system face
    // and no bitmap file is set.
    ApplyFontSettings(r);
    EXPECT_EQ(FontSetups()[0].source, TFontSetup::Source::System);
    EXPECT_EQ(FontSetups()[0].bitmapFile, "");
}

// A reset forgets the applied fonts as well as the records, so that a restarted game loads them
// anew.
TEST_F(SettingsFontsTest, ResetForgetsTheAppliedFonts) {
    TSystemData& live = SystemData();
    live.fontNameList[0] = {"Maru"};
    live.fontKindList[0] = {"1"};
    // Without an argument the live record is applied. Its name is empty, so the list's first
    // entry, Maru, is picked.
    ApplyFontSettings();
    ASSERT_EQ(FontSetups()[0].name, "Maru");
    // Reset also returns every applied setup to the standard face with no source.
    ResetSystemData();
    EXPECT_TRUE(live.fontNameList[0].empty());
    for (int i = 0; i < kFontCount; ++i) {
        EXPECT_EQ(FontSetups()[i].name, SysText("ＭＳ ゴシック")) << i;
        EXPECT_EQ(FontSetups()[i].source, TFontSetup::Source::None) << i;
    }
}

}  // namespace
}  // namespace suzuri
