// The "clip" object on the headless clipboard: Shift-JIS text round trips, what "gt" answers,
// pictures from game image files, and a string list's whole text both ways.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "MiscClipFixture.h"
#include "base/TextConv.h"
#include "graphics/ARGB8888.h"
#include "objects/StringListText.h"

namespace suzuri {
namespace {

// A 2 × 2 BMP: red, green / blue, white.
std::vector<uint8_t> TestPicture() {
    TARGB8888 image;
    image.SetSize(2, 2);
    image.SetPixel(0, 0, 0xFFFF0000);
    image.SetPixel(1, 0, 0xFF00FF00);
    image.SetPixel(0, 1, 0xFF0000FF);
    image.SetPixel(1, 1, 0xFFFFFFFF);
    TMemoryStream stream;
    image.SaveToStream(&stream);
    return stream.Bytes();
}

class ClipboardObjectTest : public test::MiscClipFixture {
  protected:
    void Clip(const std::string& utf8Line) { Run(Utf8ToCp932("\\scp,clip" + utf8Line)); }
    int Held() {
        Clip("\\gt");
        return Int(0);
    }
    MemoryClipboard& Board() { return dynamic_cast<MemoryClipboard&>(platform_->GetClipboard()); }
};

TEST_F(ClipboardObjectTest, TextRoundTripsInShiftJis) {
    EXPECT_EQ(Held(), 0);
    Clip("\\pt");
    EXPECT_EQ(Str(0), "");
    for (const char* text : {"plain", "日本語と①の行\r\n二行目", ""}) {
        Clip(std::string("\\ct,\"") + text + "\"");
        EXPECT_EQ(Board().Text(), Utf8ToCp932(text));
        Clip("\\pt");
        EXPECT_EQ(Cp932ToUtf8(Str(0)), text);
    }
    EXPECT_EQ(Held(), 1);
}

TEST_F(ClipboardObjectTest, PicturesFromGameImageFiles) {
    Game({{"pic.bmp", TestPicture()}, {"broken.bmp", {'B', 'M', 1, 2, 3}}});
    Clip("\\ct,\"text\"");
    Clip("\\cb,\"pic.bmp\"");
    EXPECT_EQ(Held(), 2);
    const auto picture = Board().Picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->argb,
              (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    // A missing or damaged file leaves the clipboard as it was, without stopping the script.
    Clip("\\cb,\"missing.bmp\"");
    Clip("\\cb,\"broken.bmp\"");
    EXPECT_EQ(Held(), 2);
    EXPECT_FALSE(ScriptErrorFlag());
    // Text put afterwards takes the picture's place.
    Clip("\\ct,\"after\"");
    EXPECT_EQ(Held(), 1);
    // A program that copies a picture with a text form leaves both: the picture counts first.
    Board().Offer(std::string("alt"), picture);
    EXPECT_EQ(Held(), 2);
    Clip("\\pt");
    EXPECT_EQ(Str(0), "alt");
    Clip("\\ci");
    EXPECT_EQ(Held(), 2);
}

TEST_F(ClipboardObjectTest, ListsGiveAndTakeTheirWholeText) {
    // A stand-in list kind: the text of each object named here.
    std::map<std::string, std::string> lists{{"0_notes,0", "one\r\ntwo\r\n"}};
    const TStringListTextAccess saved = StringListTextAccess();
    StringListTextAccess() = {.text = [&](TKelObjectDataCustom& o) -> std::optional<std::string> {
                                  auto it = lists.find(o.Name());
                                  if (it == lists.end()) return std::nullopt;
                                  return it->second;
                              },
                              .setText =
                                  [&](TKelObjectDataCustom& o, std::string_view text) {
                                      auto it = lists.find(o.Name());
                                      if (it == lists.end()) return false;
                                      it->second = std::string(text);
                                      return true;
                                  }};
    Run("\\gvar,list,notes\\gvar,list,other");
    Clip("\\cl,notes");
    EXPECT_EQ(Board().Text(), "one\r\ntwo\r\n");
    Clip("\\ct,\"three\"");
    Clip("\\pl,notes");
    EXPECT_EQ(lists["0_notes,0"], "three");
    // Objects that are no lists, and names of no object, change nothing.
    Clip("\\cl,other");
    Clip("\\cl,\"nothing\"");
    Clip("\\cl,sys");
    EXPECT_EQ(Board().Text(), "three");
    StringListTextAccess() = saved;
}

// The list kind's own access: a list's lines go to the clipboard, and a text's lines become
// another list's lines.
TEST_F(ClipboardObjectTest, AListsLinesGoToTheClipboardAndComeBackAsLines) {
    Run("\\gvar,list,names,copy\\scp,names\\a,\"one\"\\a,\"two\"");
    Clip("\\cl,names");
    EXPECT_EQ(Board().Text(), "one\r\ntwo\r\n");
    Board().Offer(std::string("a\r\nb\r\nc"), std::nullopt);
    Clip("\\pl,copy");
    Run("\\scp,copy\\?c");
    EXPECT_EQ(Int(0), 3);
    Run("\\scp,copy\\?s,2");
    EXPECT_EQ(Str(0), "c");
}

TEST_F(ClipboardObjectTest, WithoutAPlatformTheCommandsAreUnknown) {
    services_.platform = nullptr;
    EXPECT_FALSE(script_.ExecuteText("\\scp,clip\\ct,\"x\""));
    EXPECT_TRUE(Logged("未定義の命令：\\ct,\"x\""));
}

}  // namespace
}  // namespace suzuri
