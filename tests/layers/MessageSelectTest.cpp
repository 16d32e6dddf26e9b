// The list layer of the back-log: entries typed one below another with their rows remembered,
// their bands and the band under the pointer drawn behind the text, and clicks toggling the entry
// under the pointer.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "graphics/CellDraw.h"
#include "layers/MessageSelect.h"

namespace suzuri {
namespace {

constexpr uint32_t kBack = 0xFF000000u;

class MessageSelectTest : public ::testing::Test {
  protected:
    // Boxes for glyphs: "AB" covers 16 × 16 pixels at 16 × 16 cells.
    test::ScopedBoxFont font_;
    void SetUp() override {
        screen_.SetSize(200, 120);
        cells_.SetTarget(&screen_);
        list_.MoveTo(10, 20, 100, 0);
        list_.SetArea(0, 0, 100, 80);
        list_.SetHitRect(0, 0, 100, 80);
        list_.ApplyStyle("[s,16,16][c,$FFFFFFFF]");
        list_.Show();
    }
    void Render() {
        list_.Draw(cells_, 255, 0, 0);
        cells_.Render(kBack, false, kCellFullPriority);
    }
    uint32_t Rgb(int x, int y) const { return screen_.Pixel(x, y) & 0xFFFFFFu; }
    // White text: the glyph blends may leave each channel a step off 255.
    bool White(int x, int y) const {
        const uint32_t p = Rgb(x, y);
        return (p & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) >= 0xF0 && ((p >> 16) & 0xFF) >= 0xF0;
    }

    TARGB8888 screen_;
    TARGB8888CellDraw cells_;
    TMessageSelect list_;
};

TEST_F(MessageSelectTest, EntriesGoOneBelowAnotherWithTheirSpaceUntilTheAreaIsFull) {
    // The second entry wraps: ten 8-pixel characters fit a line of the 100-pixel area.
    ASSERT_TRUE(list_.AddEntry("AB", 0xFF0000FFu, "v.ogg", 7, 4));
    ASSERT_TRUE(list_.AddEntry("ABABABABABABABAB", 0, "", 6, 4));
    ASSERT_TRUE(list_.AddEntry("AB", 0, "", 5, 4));
    const auto& e = list_.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].top, 0);
    EXPECT_EQ(e[0].bottom, 16);
    EXPECT_EQ(e[1].top, 20) << "4 pixels of space after each entry";
    EXPECT_EQ(e[1].bottom, 52) << "two lines";
    EXPECT_EQ(e[2].top, 56);
    EXPECT_EQ(e[0].voice, "v.ogg");
    EXPECT_EQ(e[1].age, 6);
    // Row 76 is inside the 80 rows: one more entry starts there (its foot is cut off).
    EXPECT_TRUE(list_.AddEntry("AB", 0, "", 4, 4));
    EXPECT_FALSE(list_.HasRoom());
    EXPECT_FALSE(list_.AddEntry("AB", 0, "", 3, 4));
    EXPECT_EQ(list_.Entries().size(), 4u);

    list_.ClearEntries();
    EXPECT_TRUE(list_.Entries().empty());
    EXPECT_TRUE(list_.HasRoom());
}

// A message page's text begins with the page's style tags, a cursor move to the window's first
// line among them: in the list every entry still goes below the one before it, and its text is
// drawn there, not over the first entry.
TEST_F(MessageSelectTest, CursorMovesInsideAnEntryDoNotTakeItBackToTheTop) {
    ASSERT_TRUE(list_.AddEntry("[p,0,0][spd,-1]AB", 0, "", 1, 4));
    ASSERT_TRUE(list_.AddEntry("[p,0,0][c,$FFFFFFFF]AB[pp,0,0]", 0, "", 0, 4));
    const auto& e = list_.Entries();
    EXPECT_EQ(e[1].top, 20);
    EXPECT_EQ(e[1].bottom, 36);
    Render();
    EXPECT_TRUE(White(10 + 4, 20 + 20 + 8)) << "the second entry's text on its own rows";
    EXPECT_EQ(WithoutCursorMoves("[P,1,2]A[pc,AB][pp,5,5][n]B"), "A[pc,AB][n]B");
}

TEST_F(MessageSelectTest, BandsAndTheSelectBandLieBehindTheText) {
    list_.SetSelectColour(0xFF00FF00u);
    ASSERT_TRUE(list_.AddEntry("AB", 0xFF0000FFu, "", 1, 0));
    ASSERT_TRUE(list_.AddEntry("AB", 0, "", 0, 0));
    Render();
    EXPECT_TRUE(White(12, 22)) << "the text over its band";
    EXPECT_EQ(Rgb(60, 22), 0x0000FFu) << "the band spans the text area";
    EXPECT_EQ(Rgb(60, 38), 0x000000u) << "the second entry has no band";
    EXPECT_EQ(Rgb(150, 22), 0x000000u) << "nothing right of the text area";

    // The pointer over the second entry: the select band behind it.
    list_.MouseMove(255, 50, 40);
    Render();
    EXPECT_EQ(Rgb(60, 38), 0x00FF00u);
    EXPECT_TRUE(White(12, 38)) << "the text stays over the select band";
    EXPECT_EQ(Rgb(60, 22), 0x0000FFu);

    // Outside the hit area there is no select band.
    list_.MouseMove(255, 150, 40);
    Render();
    EXPECT_EQ(Rgb(60, 38), 0x000000u);
}

TEST_F(MessageSelectTest, AClickTogglesTheEntryUnderThePointerInsideTheHitArea) {
    ASSERT_TRUE(list_.AddEntry("AB", 0, "", 1, 0));
    ASSERT_TRUE(list_.AddEntry("AB", 0, "", 0, 0));
    struct Case {
        const char* what;
        int x, y;
        int toggled;
    } const cases[] = {
        {"the second entry", 50, 40, 1},
        {"the first entry", 15, 21, 0},
        {"below the entries", 50, 70, -1},
        {"outside the hit area", 150, 21, -1},
    };
    for (const Case& c : cases) {
        list_.ClearClicked();
        EXPECT_EQ(list_.SelectClick(255, c.x, c.y), c.toggled) << c.what;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(list_.Entries()[static_cast<size_t>(i)].clicked, i == c.toggled) << c.what;
        }
    }
    list_.ClearClicked();
    list_.SelectClick(255, 50, 40);
    list_.SelectClick(255, 50, 40);
    EXPECT_FALSE(list_.Entries()[1].clicked) << "a second click toggles back";
    list_.SetMasks(0x02, 255);
    EXPECT_EQ(list_.SelectClick(0x01, 50, 40), -1) << "the mouse mask";
    EXPECT_EQ(list_.SelectClick(0x02, 50, 40), 1);
}

}  // namespace
}  // namespace suzuri
