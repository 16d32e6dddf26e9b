// Pictures of message text as the real engine shows it headless, with the committed 16-pixel test
// font in every font slot (so the pictures do not depend on the machine's fonts), compared with
// golden PNGs: typing halfway, ruby, the line-break rules at the margin, vertical writing, and a
// full page that scrolls after a click. Each test also checks what the picture must show in
// plain numbers, so a wrong golden cannot hide a fault.
#include <gtest/gtest.h>

#include <string>

#include "Golden.h"
#include "RunnerScene.h"
#include "TestUtil.h"
#include "base/TextConv.h"
#include "graphics/ARGB8888.h"

namespace suzuri {
namespace {

class MessageGoldenTest : public test::RunnerSceneTest {
  protected:
    void SetUp() override {
        RunnerSceneTest::SetUp();
        SetScreen(160, 120);
        UseTestFont();
    }

    // A message without a skin at the top left (z 1000), its text area (x1, y1)-(x2, y2) on the
    // screen, showing `text` (UTF-8, the tags included) after `settings`.
    void Message(const std::string& area, const std::string& text,
                 const std::string& settings = "") {
        SetScript(test::Cat({"\\gvar,msg,m\r\n\\scp,m\r\n\\p,0,0,1000,0\r\n\\ts,", area,
                             "\r\n\\e\r\n", settings, "\\t,{[s,16,16]", text, "}\r\n"}));
    }
};

TEST_F(MessageGoldenTest, TypingHalfwayShowsTheFirstCharactersOnly) {
    // 50 ms a character: after 200 ms four or five of the eighteen are there.
    Message("4,4,148,116", "ABCDEFGHIJKLMNOPQR");
    Run(60, {9, 60});
    const auto half = Shot(9);
    const auto done = Shot(60);
    test::ExpectGolden(*half, "message_typing_half");
    test::ExpectGolden(*done, "message_typing_done");
    EXPECT_TRUE(Lit(*half, 4, 4, 36, 20)) << "the first characters";
    EXPECT_FALSE(Lit(*half, 100, 4, 160, 20)) << "not the end of the line";
    EXPECT_FALSE(Lit(*half, 0, 20, 160, 36)) << "not the second line";
    EXPECT_TRUE(Lit(*done, 4, 20, 148, 36)) << "typed out: nine on the second line";
}

TEST_F(MessageGoldenTest, RubySitsCentredOverItsBase) {
    // The base starts 12 pixels down, so the 8-pixel reading fits above it.
    Message("4,4,148,116", "[p,0,12][rs,8,8][rb,漢字,かき]あい", "");
    Run(60, {60});
    const auto shot = Shot(60);
    test::ExpectGolden(*shot, "message_ruby");
    EXPECT_TRUE(Lit(*shot, 4, 16, 68, 32)) << "base and following text";
    EXPECT_TRUE(Lit(*shot, 4, 4, 36, 16)) << "the reading above the two-character base";
    EXPECT_FALSE(Lit(*shot, 40, 4, 160, 15)) << "nothing above the text without ruby";
}

TEST_F(MessageGoldenTest, PunctuationHangsAndAnOpeningBracketMovesOn) {
    // A 144-pixel line of 16-pixel characters breaks when a character at x would reach past
    // x + 32 = 144, so after seven. On line 1 the "。" in the eighth place hangs there; on line 2
    // the "「" in the same place does not, and opens line 3.
    Message("4,4,148,116", "あいうえおかき。[n]あいうえおかき「こ」");
    Run(80, {80});
    const auto shot = Shot(80);
    test::ExpectGolden(*shot, "message_line_break");
    EXPECT_TRUE(Lit(*shot, 4, 4, 116, 20)) << "seven characters on line 1";
    EXPECT_TRUE(Lit(*shot, 116, 4, 132, 20)) << "the full stop hangs in the eighth place";
    EXPECT_TRUE(Lit(*shot, 4, 20, 116, 36)) << "seven characters on line 2";
    EXPECT_FALSE(Lit(*shot, 116, 20, 160, 36)) << "no bracket in the eighth place";
    EXPECT_TRUE(Lit(*shot, 0, 36, 40, 52)) << "the bracket opens line 3";
}

TEST_F(MessageGoldenTest, VerticalWritingRunsDownFromTheRight) {
    Message("4,4,148,116", "あいう漢字", "\\ls,1\r\n");
    Run(60, {60});
    const auto shot = Shot(60);
    test::ExpectGolden(*shot, "message_vertical");
    EXPECT_TRUE(Lit(*shot, 116, 4, 160, 84)) << "one column at the right";
    EXPECT_FALSE(Lit(*shot, 0, 0, 100, 120)) << "nothing on the left";
}

TEST_F(MessageGoldenTest, AFullPageWaitsForAClickAndScrolls) {
    // Two lines of seven fit; the third waits until the player clicks, then the page moves up one
    // line.
    SetScript(
        "\\gvar,msg,m\r\n\\scp,m\r\n\\p,0,0,1000,0\r\n\\ts,4,4,148,36\r\n\\e\r\n"
        "\\scp,skey\r\n\\a,$10001,\"click\"\r\n"
        "\\scp,m\r\n\\t,{[s,16,16][spd,0]あああああああいいいいいいいううううううう}"
        "\r\n\\msg\r\n");
    // Input counts from 300 ms after start-up: frame 14 is the first to reach the game.
    Run(24, {13, 24}, "14 click 80 60\n");
    const auto full = Shot(13);
    const auto scrolled = Shot(24);
    test::ExpectGolden(*full, "message_page_full");
    test::ExpectGolden(*scrolled, "message_page_scrolled");
    // What was the second line is now the first: the same pixels, 16 rows higher.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(Rgb(*scrolled, x, 4 + y), Rgb(*full, x, 20 + y)) << x << "," << y;
        }
    }
    EXPECT_TRUE(Lit(*scrolled, 4, 20, 148, 36)) << "the third line";
}

}  // namespace
}  // namespace suzuri
