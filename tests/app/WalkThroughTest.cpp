// The walk-throughs in docs/ run as written: their animation descriptions and scripts are read out
// of the pages and played by the real engine headless, with pictures of known colours in place of
// the drawn ones, and the shots are checked against what the pages say the player sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RunnerScene.h"
#include "TestUtil.h"
#include "graphics/ARGB8888.h"
#include "graphics/DisplayPresenter.h"

namespace suzuri {
namespace {

constexpr uint32_t kField = 0x208040;  // the background picture
constexpr uint32_t kBody = 0xC03030;   // sprite sheet: the body
constexpr uint32_t kEyes = 0x3030C0;   // eyes (open and closed alike)
constexpr uint32_t kMouth = 0xE0E000;  // the plain mouth
constexpr uint32_t kSmile = 0xE000E0;  // the smiling mouth
constexpr uint32_t kPanel = 0x283C5A;  // the dialogue window's panel

class WalkThroughTest : public test::RunnerSceneTest {
  protected:
    // A PNG of the given size, each pixel the colour `at` gives it.
    template <typename F>
    std::vector<uint8_t> Png(int width, int height, F at) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | at(x, y);
            }
        }
        std::string error;
        const std::string file = out_ / "picture.png";
        EXPECT_TRUE(WriteScreenPng(file, pixels, width, height, error)) << error;
        return test::ReadFile(file);
    }

    // The errors the run logged (empty when there were none).
    std::string ErrorLog() {
        const std::string path = game_.Path() + "/ERRORLOG.txt";
        if (!std::filesystem::exists(path)) return {};
        const std::vector<uint8_t> log = test::ReadFile(path);
        return std::string(log.begin(), log.end());
    }
};

TEST_F(WalkThroughTest, FirstSpriteSlidesInBlinksAndSmiles) {
    SetScreen(800, 600);
    const std::string description = test::DocExample("first-sprite.md", "## 2. Describe");
    const std::string script = test::DocExample("first-sprite.md", "## 4. Show it");
    ASSERT_FALSE(description.empty());
    ASSERT_FALSE(script.empty());
    // The sheet's parts as the page's table places them.
    AddAnimation("chara\\girl.b", description, Png(300, 400, [](int x, int y) {
                     if (x < 200) return kBody;
                     if (y < 60) return x < 280 ? kEyes : 0u;
                     if (y < 80) return x < 232 ? kMouth : (x >= 240 && x < 272 ? kSmile : 0u);
                     return 0u;
                 }));
    game_.SetBytes("bg\\field.png", Png(800, 600, [](int, int) { return kField; }));
    SetScript(script);
    Run(100, {20, 100});

    // Half a second in the sprite is still on its way from the left.
    const auto sliding = Shot(20);
    EXPECT_EQ(Rgb(*sliding, 480, 580), kField);
    EXPECT_EQ(Rgb(*sliding, 700, 300), kField);
    // After the slide the 200 × 400 frame stands with its bottom middle at (400, 600), smiling.
    const auto done = Shot(100);
    EXPECT_EQ(Rgb(*done, 310, 580), kBody);
    EXPECT_EQ(Rgb(*done, 490, 210), kBody);
    EXPECT_EQ(Rgb(*done, 290, 400), kField);
    EXPECT_EQ(Rgb(*done, 510, 400), kField);
    EXPECT_EQ(Rgb(*done, 400, 310), kEyes);   // dst 60,96,140,126 in the frame
    EXPECT_EQ(Rgb(*done, 400, 340), kSmile);  // dst 84,132,116,152: the "smile" motion
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(WalkThroughTest, DialogueWindowTypesTheLineWithRoomForItsRuby) {
    SetScreen(800, 600);
    UseTestFont();
    const std::string skin = test::DocExample("dialogue-window.md", "## 1. The window skin");
    const std::string plate = test::DocExample("dialogue-window.md", "## 2. The name plate");
    const std::string window = test::DocExample("dialogue-window.md", "## 3. The window", 0);
    const std::string line = test::DocExample("dialogue-window.md", "## 3. The window", 1);
    ASSERT_FALSE(skin.empty());
    ASSERT_NE(line.find("@@line1"), std::string::npos);
    AddAnimation("system\\window.b", skin, Png(760, 176, [](int, int) { return kPanel; }));
    game_.SetBytes("voice\\aoi_001.ogg", test::DataFile("sound/mono44100_05s.ogg"));
    SetScript(test::Cat({plate, window, line}));
    Run(120, {120});

    // The window at (20, 420); its text area (20, 20)-(740, 140) is (40, 440)-(760, 560) on the
    // screen, its lines 8 pixels down, 40 apart.
    const auto shot = Shot(120);
    EXPECT_EQ(Rgb(*shot, 30, 430), kPanel);
    EXPECT_TRUE(Lit(*shot, 40, 448, 360, 480, kPanel)) << "the line is typed";
    EXPECT_FALSE(Lit(*shot, 40, 488, 760, 560, kPanel)) << "it fits on one line";
    // 「 fills the first cell; the reading of 明日 (cells 2 and 3) sits in the 8 pixels above.
    EXPECT_FALSE(Lit(*shot, 40, 440, 72, 448, kPanel)) << "the line starts 8 pixels down";
    EXPECT_TRUE(Lit(*shot, 72, 440, 136, 448, kPanel)) << "the ruby is inside the area";
    EXPECT_FALSE(Lit(*shot, 20, 420, 780, 440, kPanel)) << "nothing above the text area";
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(WalkThroughTest, TextLayoutBreaksAfterTwentyOneCells) {
    SetScreen(800, 600);
    UseTestFont();
    const std::string script = test::DocExample("dialogue-window.md", "## 5. How text is laid out");
    ASSERT_FALSE(script.empty());
    SetScript(script);
    Run(100, {100});

    // No skin: the area's (0, 0) is the screen's (40, 440). Lines at y 8 and 48, 32 tall.
    const auto shot = Shot(100);
    EXPECT_TRUE(Lit(*shot, 40 + 640, 448, 40 + 672, 480)) << "a 21st character on line 1";
    EXPECT_FALSE(Lit(*shot, 40 + 672, 440, 800, 480)) << "no 22nd: x + 2 cells would reach 720";
    EXPECT_TRUE(Lit(*shot, 40, 488, 72, 520)) << "line 2 starts at the left edge";
    EXPECT_TRUE(Lit(*shot, 40 + 320, 488, 40 + 352, 520)) << "eleven kana on line 2";
    EXPECT_FALSE(Lit(*shot, 40 + 352, 488, 800, 520)) << "and no more";
    EXPECT_TRUE(Lit(*shot, 40 + 17, 440, 40 + 53, 446)) << "the reading above 漢字";
    EXPECT_FALSE(Lit(*shot, 40 + 64, 440, 40 + 640, 448)) << "no ruby: nothing in the pitch";
    EXPECT_FALSE(Lit(*shot, 40, 480, 800, 488)) << "8 pixels between the lines";
    EXPECT_FALSE(Lit(*shot, 0, 0, 800, 440)) << "nothing above the area";
    EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace suzuri
