// The "img" object driven by script lines: loading, the layer commands and their queries, the
// range and load errors, the state text, saving and swapping.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "graphics/CellDraw.h"
#include "objects/ObjectScriptTest.h"
#include "objects/ObjectServices.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"

namespace suzuri {
namespace {

// Fixture on top of the shared object script harness; each test starts with two image objects, bg
// and fg, and reaches their data under the internal names "0_bg,0" and "0_fg,0".
class ImageObjectTest : public test::ObjectScriptTest {
  protected:
    // The objects must exist before any test selects them with \scp.
    void SetUp() override {
        StartScript();
        Run("\\var,img,bg,fg");
    }
    // EXPECT_NE is used because ASSERT_* macros only work in functions returning void; a missing
    // object still marks the test failed.
    TKelObjectDataCustom& Object(const char* name) {
        TKelObjectDataCustom* object = script_.Objects().Find(name);
        EXPECT_NE(object, nullptr);
        return *object;
    }
};

TEST_F(ImageObjectTest, CommandsAndQueries) {
    // The rect runs from 10,20 to 100,50, so the layer is 90 x 30 (as \?wh answers), anchored by
    // \alg,1,2 and placed at 300,200, z 7.
    Run("\\scp,bg\\l,\"rect,10,20,100,50,$80FF0000\"\\e\\alg,1,2\\p,300,200,7,0\\a,128,0");
    const struct {
        const char* line;
        std::vector<int32_t> ints;
    } queries[] = {
        {"\\?e", {1}},
        {"\\?p,0,0", {255, 170, 7}},
        {"\\?p,2,1", {345, 185, 7}},
        {"\\?a", {128}},
        {"\\?alg", {1, 2}},
        {"\\?wh", {90, 30}},
        {"\\?mm", {1}},
        {"\\mm,3\\?mm", {3}},
        {"\\in,4\\?in", {4}},
        {"\\in\\?in", {255}},
        {"\\out,2\\?out", {2}},
        {"\\out\\?out", {255}},
        {"\\sp,5,6\\?sp", {5, 6}},
        {"\\ui,1,,3\\ui,,2\\?ui", {1, 2, 3, 0}},
        {"\\tmp,1\\?tmp", {1}},
        {"\\tmp,2\\?tmp", {0}},
        {"\\dc,3\\?dc", {3}},
        {"\\sc,15\\?sc", {15}},
        {"\\lsk,300,40\\?lsk,300", {40}},
        {"\\lsk,2,-5\\?lsk,2", {0}},
        {"\\lsk,7,9\\?lsk,-1", {40}},
        {"\\?m", {0}},
    };
    // Each row selects bg again because a row's text is run as a separate line.
    for (const auto& q : queries) {
        Run(std::string("\\scp,bg") + q.line);
        for (size_t i = 0; i < q.ints.size(); ++i) {
            EXPECT_EQ(Int(static_cast<int>(i)), q.ints[i]) << q.line << " [" << i << "]";
        }
    }
    // Only one load text was given, so the second string result stays empty.
    Run("\\scp,bg\\?l");
    EXPECT_EQ(Str(0), "rect,10,20,100,50,$80FF0000");
    EXPECT_EQ(Str(1), "");
    Run("\\scp,bg\\us,\"a\",,\"c\"\\?us");
    EXPECT_EQ(Str(0), "a");
    EXPECT_EQ(Str(2), "c");
    // Slot 2 keeps its filter text, while the text given for slot 16 reads back empty.
    Run("\\scp,bg\\flt,2,\"mono\"\\flt,16,\"x\"\\?flt,2");
    EXPECT_EQ(Str(0), "mono");
    Run("\\scp,bg\\?flt,16");
    EXPECT_EQ(Str(0), "");
    // A query clears every result first.
    Run("\\scp,bg\\?a");
    // Slot 1 still held a value from an earlier query; \?a writes only slot 0.
    EXPECT_EQ(Int(1), 0);

    // xyza packs position, z and alpha; file shows the load text plus the empty second part after
    // its comma.
    EXPECT_EQ(Object("0_bg,0").GetStateText(),
              "xyza(300,200,7,128)file(rect,10,20,100,50,$80FF0000,)show(1)motion(0,Motion0)");
    Run("\\scp,bg\\d");
    EXPECT_EQ(Object("0_bg,0").GetStateText().find("show(0)") != std::string::npos, true);
}

// The error flag is cleared after each expected failure, before the next line runs.
TEST_F(ImageObjectTest, ErrorsAreReported) {
    EXPECT_FALSE(script_.ExecuteText("\\scp,bg\\dc,15"));
    EXPECT_TRUE(Logged("\\dc:範囲外のチャンネルを指定しました"));
    ClearScriptErrorFlag();
    EXPECT_FALSE(script_.ExecuteText("\\scp,bg\\sc,-1"));
    EXPECT_TRUE(Logged("\\sc:範囲外のチャンネルを指定しました"));
    ClearScriptErrorFlag();
    // The rejected channel 15 left the earlier value 0 in place.
    Run("\\scp,bg\\?dc");
    EXPECT_EQ(Int(0), 0) << "an out-of-range channel changes nothing";
    EXPECT_FALSE(script_.ExecuteText("\\scp,bg\\l,\"none.png\",\"none.txt\""));
    EXPECT_TRUE(Logged("\\l：画像にロードに失敗：none.png:none.txt"));
    ClearScriptErrorFlag();
    EXPECT_FALSE(script_.ExecuteText("\\scp,bg\\tt"));
    EXPECT_TRUE(Logged("未定義の命令：\\tt"));
}

// The fill covers x 20..29; with the offset of 5 subtracted it covers 15..24, so pixel 15 is white
// and 25 is black. The layer at z 1000 queues nothing.
TEST_F(ImageObjectTest, DrawsWithTheCameraOffsetBelowZ1000Only) {
    Run("\\scp,bg\\fr,0,0,10,10,$FFFFFFFF\\e\\p,20,20,0,0");
    Run("\\scp,fg\\fr,0,0,10,10,$FFFFFFFF\\e\\p,20,20,1000,0");
    TKelObjectDataCustom& bg = Object("0_bg,0");
    TKelObjectDataCustom& fg = Object("0_fg,0");
    bg.SetOffset(5, 0);
    fg.SetOffset(5, 0);
    TARGB8888 screen;
    screen.SetSize(64, 64);
    TARGB8888CellDraw cells;
    cells.SetTarget(&screen);
    fg.Draw(cells, 255, false);
    EXPECT_EQ(cells.PendingCommands(), 0) << "upper layers wait for the include-upper flag";
    bg.Draw(cells, 255, false);
    cells.Render(0xFF000000u, false, kCellFullPriority);
    EXPECT_EQ(screen.Pixel(15, 20), 0xFFFFFFFFu);
    EXPECT_EQ(screen.Pixel(25, 20), 0xFF000000u);
    EXPECT_FALSE(bg.HitClick(255, 30, 25)) << "a fill has no hit area";
}

// Loading bg's saved stream into fg copies its position, z and user values.
TEST_F(ImageObjectTest, SaveLoadAndSwapCarryTheLayer) {
    Run("\\scp,bg\\fr,0,0,8,8,$FF00FF00\\e\\p,3,4,5,0\\ui,9");
    TMemoryStream stream;
    ASSERT_TRUE(Object("0_bg,0").SaveToStream(stream));
    stream.Seek(0);
    ASSERT_TRUE(Object("0_fg,0").LoadFromStream(stream));
    Run("\\scp,fg\\?p,0,0");
    EXPECT_EQ(Int(0), 3);
    EXPECT_EQ(Int(2), 5);
    Run("\\scp,fg\\?ui");
    EXPECT_EQ(Int(0), 9);

    // fg is emptied first, so after the swap the 8-wide picture is in fg and the empty layer is in
    // bg.
    Run("\\scp,fg\\i\\?wh");
    EXPECT_EQ(Int(0), 0);
    Run("\\swap,bg,fg");
    Run("\\scp,fg\\?wh");
    EXPECT_EQ(Int(0), 8);
    Run("\\scp,bg\\?wh");
    EXPECT_EQ(Int(0), 0);
}

}  // namespace
}  // namespace suzuri
