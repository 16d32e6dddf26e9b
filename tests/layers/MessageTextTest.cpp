// The message text engine on its own: tokens and tags (missing and non-numeric fields, masked
// groups), line breaking with hanging punctuation, ruby, typing on a virtual timeline, page fill
// and scrolling, vertical writing, the saved state, and hostile text. Positions are computed from
// the glyph advances (a two-byte character advances by the font width, a one-byte one by half),
// drawn with a font of solid boxes so that each character covers exactly its cell.
#include <gtest/gtest.h>

#include "TestUtil.h"

#include <string>
#include <vector>

#include "base/Error.h"
#include "base/TextConv.h"
#include "layers/MessageText.h"

namespace suzuri {
namespace {

std::string J(const char8_t* utf8) {
    return Utf8ToCp932(std::string_view(reinterpret_cast<const char*>(utf8)));
}

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// An engine with a 20 × 20 box font in an area of w × h.
struct Engine {
    test::ScopedBoxFont font;
    TMessageText t;
    Engine(int w, int h) {
        t.SetArea(0, 0, w, h);
        t.AppendText("[s,20,20]");
        t.Complete();
    }
    void Type(const std::string& text) {
        t.AppendText(text);
        t.Complete();
    }
    // The pixel with each channel within 7 of 0 or 255 taken as that: the glyph blend may leave
    // a step below full colour, and these tests are about where the characters are.
    uint32_t Pixel(int x, int y) const {
        uint32_t p = t.Surface().Pixel(x, y);
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c = (p >> shift) & 0xFF;
            if (c >= 0xF8) p |= 0xFFu << shift;
            if (c <= 0x07) p &= ~(0xFFu << shift);
        }
        return p;
    }
};

TEST(MessageTagTest, TokensKeepNestingAndTwoByteCharacters) {
    const struct {
        std::string text;
        size_t length;
    } cases[] = {
        {"ab", 1},           {J(u8"あい"), 2},
        {"[a[b]c]x", 7},     {"[ab", 3},  // never closed: the rest of the text
        {"[a\x81\x5D]x", 5},              // a trail byte 0x5D is no bracket
        {"\x81", 1},                      // a lead byte at the end stands alone
    };
    for (const auto& c : cases) EXPECT_EQ(MessageTokenLength(c.text, 0), c.length) << c.text;
    EXPECT_EQ(MessageTokenLength("a", 1), 0u);
}

TEST(MessageTagTest, ParseSplitsOutsideNestedTagsAndTrims) {
    const struct {
        std::string token;
        std::string keyword;
        std::vector<std::string> fields;
    } cases[] = {
        {"[C,$FF00FF00]", "c", {"$FF00FF00"}},
        {" [ s , 20 , 30 ] ", "s", {"20", "30"}},
        {"[pc,[c,1]ab,x]", "pc", {"[c,1]ab", "x"}},
        {J(u8"[rb,漢字,かんじ]"), "rb", {J(u8"漢字"), J(u8"かんじ")}},
        {"[abc", "ab", {}},  // unclosed: first and last byte still go
        {"[]", "[]", {}},
    };
    for (const auto& c : cases) {
        const TMessageTag tag = ParseMessageTag(c.token);
        EXPECT_EQ(tag.keyword, c.keyword) << c.token;
        EXPECT_EQ(tag.fields, c.fields) << c.token;
    }
    int32_t v = 0;
    EXPECT_TRUE(ParseMessageNumber("$FFFFFFFF", v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(ParseMessageNumber("-12", v));
    EXPECT_EQ(v, -12);
    EXPECT_TRUE(ParseMessageNumber("99999999999", v));
    EXPECT_EQ(v, INT32_MAX);
    for (const char* bad : {"", "x", "1x", "$", "$G"}) EXPECT_FALSE(ParseMessageNumber(bad, v));
}

TEST(MessageTagTest, TagsSetTheStyleWithTheirFallbacks) {
    using F = TMessageText::Fields;
    const struct {
        const char* tags;
        bool (*check)(const F&);
    } cases[] = {
        {"[c,$FF00FF00]", [](const F& f) { return f.colour == kGreen; }},
        {"[c,$FF00FF00][c]", [](const F& f) { return f.colour == 0xFFFFFFFFu; }},
        {"[c,blue]", [](const F& f) { return f.colour == 0xFFFFFFFFu; }},
        {"[s,12,24]", [](const F& f) { return f.width == 12 && f.height == 24; }},
        {"[s,12,x]", [](const F& f) { return f.width == 12 && f.height == 32; }},
        {"[s,12,24][s,9]", [](const F& f) { return f.width == 20 && f.height == 20; }},
        {"[sp,50,200]", [](const F& f) { return f.width == 10 && f.height == 40; }},
        {"[f,3]", [](const F& f) { return f.font == 3; }},
        {"[f,3][f,9]", [](const F& f) { return f.font == 3; }},
        {"[f,3][f]", [](const F& f) { return f.font == 0; }},
        {"[p,10,20]", [](const F& f) { return f.x == 10 && f.y == 20; }},
        {"[p,5000,-3]", [](const F& f) { return f.x == 200 && f.y == 0; }},
        {"[p,30,30][p,7]", [](const F& f) { return f.x == 0 && f.y == 0; }},
        {"[pp,50,50]", [](const F& f) { return f.x == 100 && f.y == 50; }},
        {"[pi,4,6]", [](const F& f) { return f.pitchX == 4 && f.pitchY == 6 && f.y == 6; }},
        {"[spd,7]", [](const F& f) { return f.speed == 7; }},
        {"[spd,7][spd,abc]", [](const F& f) { return f.speed == -1; }},
        {"[rs,10]", [](const F& f) { return f.rubyWidth == 12 && f.rubyHeight == 12; }},
        {"[rp]", [](const F& f) { return f.rubyOffsetX == 0 && f.rubyOffsetY == -12; }},
        {"[rf]", [](const F& f) { return f.rubyFont == 7; }},
        {"[rc]", [](const F& f) { return f.rubyColour == 0xFFFFFFFFu; }},
        {"[p,50,0][i]", [](const F& f) { return f.x == 50; }},  // needs its field
        {"[p,50,0][i,-80]", [](const F& f) { return f.x == 0; }},
        {"[p,50,0][ip,50]", [](const F& f) { return f.x == 60; }},
        {"[lim,100]", [](const F& f) { return f.limit == 100; }},
        {"[zz,1][c,$FF0000FF]", [](const F& f) { return f.colour == kBlue; }},
    };
    for (const auto& c : cases) {
        Engine e(200, 100);
        e.Type(c.tags);
        EXPECT_TRUE(c.check(e.t.Get())) << c.tags;
    }
}

TEST(MessageTagTest, AMaskedGroupIsConsumedWithoutEffect) {
    const struct {
        std::array<int, 3> masks;
        const char* tags;
        bool (*check)(const TMessageText::Fields&);
    } cases[] = {
        {{0x08, 0, 0}, "[c,$FF00FF00]", [](const auto& f) { return f.colour == 0xFFFFFFFFu; }},
        {{0x40, 0, 0}, "[f,3]", [](const auto& f) { return f.font == 0; }},
        {{0, 0x01, 0}, "[spd,7]", [](const auto& f) { return f.speed == -1; }},
        {{0, 0x20, 0}, "[rf,2]", [](const auto& f) { return f.rubyFont == 7; }},
        {{0, 0, 0x10}, "[lim,9]", [](const auto& f) { return f.limit == 0; }},
        {{0, 0, 0x01}, "[p,10,0][i,30]", [](const auto& f) { return f.x == 10; }},
        // Another group's bit does not stop the tag.
        {{0, 0x08, 0}, "[c,$FF00FF00]", [](const auto& f) { return f.colour == kGreen; }},
    };
    for (const auto& c : cases) {
        Engine e(200, 100);
        e.t.SetTagMasks(c.masks[0], c.masks[1], c.masks[2]);
        e.Type(c.tags);
        EXPECT_TRUE(c.check(e.t.Get())) << c.tags;
        EXPECT_FALSE(e.t.HasUnread()) << c.tags;
    }
}

// Area 100 wide, font 20: a character at x reaches x + 40, so a line holds three before the
// margin check fires at x = 60.
TEST(MessageLineBreakTest, HangingPunctuationAndForbiddenCharacters) {
    const struct {
        const char8_t* text;
        int x, y;
    } cases[] = {
        {u8"あああ", 60, 0},      {u8"ああああ", 20, 20},  // an ordinary fourth character breaks
        {u8"あああ。", 80, 0},                             // 。 hangs beyond the margin
        {u8"あああ。。", 20, 20},                          // a second hanging candidate breaks
        {u8"あああ　　", 100, 0},                          // spaces always hang
        {u8"あああ（", 20, 20},  // an opening bracket moves to the next line
        {u8"ああ（", 60, 0},      {u8"あああ」あ", 20, 20},
    };
    for (const auto& c : cases) {
        Engine e(100, 200);
        e.Type(J(c.text));
        EXPECT_EQ(e.t.Get().x, c.x) << reinterpret_cast<const char*>(c.text);
        EXPECT_EQ(e.t.Get().y, c.y) << reinterpret_cast<const char*>(c.text);
    }
    // The hanging 。 is drawn on the first line, past the margin check.
    Engine e(100, 200);
    e.Type("[c,$FFFF0000]" + J(u8"あああ。"));
    EXPECT_EQ(e.Pixel(61, 1), kRed);
    EXPECT_EQ(e.Pixel(1, 21), kMessageBlank);
}

TEST(MessageLineBreakTest, AnOpeningQuoteHangsIntoTheIndent) {
    Engine e(200, 200);
    e.t.SetLineStart(20);
    e.t.ClearPage();
    e.Type(J(u8"「あ[n]い"));
    // The quote sits at 0, the text after it at 20, and the next line starts at 20 too.
    EXPECT_EQ(e.t.Get().x, 40);
    EXPECT_EQ(e.t.Get().y, 20);
    e.t.ClearPage();
    e.Type("[c,$FFFF0000]" + J(u8"「"));
    EXPECT_EQ(e.Pixel(1, 1), kRed);
}

TEST(MessageRubyTest, RubyAppearsAtOnceCentredAboveATwoCharacterBase) {
    Engine e(200, 100);
    e.t.AppendText("[rs,10,10][rc,$FFFF0000][c,$FF00FF00][p,0,30]" + J(u8"[rb,漢字,かんじ]"));
    e.t.Step(false);  // the style tags and the ruby tag end this step
    // Base 4 bytes × 20 ÷ 2 = 40 wide, ruby (6 − 1) × 10 ÷ 2 = 25: ruby starts at (40 − 25) ÷ 2
    // and 8 above the base; three 10-pixel characters.
    const int rubyX = (40 - 25) / 2, rubyY = 30 - 8;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.Pixel(rubyX + 10 * i + 1, rubyY + 1), kRed) << i;
    EXPECT_EQ(e.Pixel(rubyX - 1, rubyY + 1), kMessageBlank);
    EXPECT_EQ(e.Pixel(rubyX + 30, rubyY + 1), kMessageBlank);
    EXPECT_EQ(e.Pixel(1, 35), kMessageBlank);  // the base (below the ruby's rows) is not typed yet
    e.t.Step(false);
    EXPECT_EQ(e.Pixel(1, 35), kGreen);
    EXPECT_EQ(e.Pixel(21, 35), kMessageBlank);
    e.t.Step(false);
    EXPECT_EQ(e.Pixel(21, 35), kGreen);
    EXPECT_EQ(e.t.Get().x, 40);
    EXPECT_TRUE(e.t.Step(false));
}

TEST(MessageTypingTest, CharactersFollowTheClockAndWaitTags) {
    Engine e(400, 100);
    e.t.AppendText(J(u8"あいうえお"));
    e.t.Advance(120);  // speed 50: two characters, 20 ms carried
    EXPECT_EQ(e.t.Get().messageChars, 2);
    EXPECT_EQ(e.t.Get().accumulator, 20);
    e.t.Advance(30);
    EXPECT_EQ(e.t.Get().messageChars, 3);
    e.t.Complete();
    EXPECT_EQ(e.t.Get().messageChars, 5);
    EXPECT_TRUE(e.t.Step(false));
    EXPECT_EQ(e.t.State(), kMessageIdle);

    Engine w(400, 100);
    w.t.AppendText(J(u8"あ[w,500]い"));
    w.t.Advance(50);
    w.t.Advance(50);  // reads the wait; い waits
    EXPECT_EQ(w.t.Get().messageChars, 1);
    w.t.Advance(400);
    EXPECT_EQ(w.t.Get().messageChars, 1);
    w.t.Advance(100);  // the wait is over; the clock starts again
    w.t.Advance(50);
    EXPECT_EQ(w.t.Get().messageChars, 2);

    // A completed page skips its waits.
    Engine c(400, 100);
    c.t.AppendText(J(u8"あ[w,500]い"));
    c.t.Advance(60);
    c.t.Complete();
    EXPECT_EQ(c.t.Get().messageChars, 2);

    // A speed of 0 types the rest of the text in the same frame.
    Engine z(400, 100);
    z.t.AppendText(J(u8"[spd,0]あいうえお"));
    z.t.Advance(50);
    EXPECT_EQ(z.t.Get().messageChars, 5);
}

// Area 100 × 50, font 20: lines at y 0 and 20; the third would end at 60 > 50.
TEST(MessagePageTest, AFullPageWaitsThenScrollsOneLine) {
    Engine e(100, 50);
    e.t.AppendText("[c,$FFFF0000]" + J(u8"あああ") + "[c,$FF00FF00]" + J(u8"あああ") +
                   "[c,$FF0000FF]" + J(u8"あ"));
    e.t.Advance(10000);
    EXPECT_EQ(e.t.State(), kMessagePageFull);
    EXPECT_EQ(e.t.Get().messageChars, 6);
    e.t.Advance(10000);
    EXPECT_EQ(e.t.Get().messageChars, 6);  // waiting for the click
    EXPECT_EQ(e.Pixel(1, 1), kRed);

    e.t.Scroll();
    EXPECT_EQ(e.t.State(), kMessageTyping);
    EXPECT_EQ(e.Pixel(1, 1), kGreen);          // the second line moved up
    EXPECT_EQ(e.Pixel(1, 31), kMessageBlank);  // uncovered rows
    EXPECT_EQ(e.t.Get().y, 20);
    e.t.Advance(10000);
    EXPECT_EQ(e.Pixel(1, 21), kBlue);
    EXPECT_EQ(e.t.State(), kMessageIdle);

    // Instant typing scrolls at once.
    Engine i(100, 50);
    i.Type(J(u8"あああいいいう"));
    EXPECT_EQ(i.t.State(), kMessageIdle);
    EXPECT_EQ(i.t.Get().messageChars, 7);
}

TEST(MessageVerticalTest, ColumnsRunDownwardsFromTheRight) {
    Engine e(100, 100);
    e.t.SetVertical(true);
    e.Type("[c,$FFFF0000]" + J(u8"あいうえお"));
    // The first column starts at 100 − 20; a column holds three characters (y + 40 reaches 100
    // at y = 60), then the next column is 20 to the left.
    EXPECT_EQ(e.t.Get().x, 60);
    EXPECT_EQ(e.t.Get().y, 40);
    EXPECT_EQ(e.Pixel(81, 41), kRed);
    EXPECT_EQ(e.Pixel(81, 61), kMessageBlank);
    EXPECT_EQ(e.Pixel(61, 21), kRed);
    EXPECT_EQ(e.Pixel(61, 41), kMessageBlank);

    // Columns past the left edge fill the page: in a 60 × 100 area columns at 40, 20 and 0 of
    // three characters each; the tenth would start at −20. A scroll moves the text right.
    Engine p(60, 100);
    p.t.SetVertical(true);
    p.t.AppendText("[c,$FFFF0000]" + J(u8"あいうえおかきくけ") + "[c,$FF00FF00]" + J(u8"こ"));
    p.t.Advance(10000);
    EXPECT_EQ(p.t.State(), kMessagePageFull);
    EXPECT_EQ(p.t.Get().messageChars, 9);
    EXPECT_EQ(p.Pixel(1, 1), kRed);
    p.t.Scroll();
    EXPECT_EQ(p.Pixel(1, 1), kMessageBlank);
    EXPECT_EQ(p.Pixel(21, 1), kRed);
    p.t.Advance(10000);
    EXPECT_EQ(p.t.State(), kMessageIdle);
    EXPECT_EQ(p.Pixel(1, 1), kGreen);
}

TEST(MessageStateTest, ASaveWhileTypingLoadsToTheSameStateAndPicture) {
    Engine e(100, 50);
    e.t.AppendText("[c,$FFFF0000]" + J(u8"あああ[rb,漢字,かんじ]いいい[w,300]うう[c]えええ"));
    e.t.Advance(50 * 8);  // into the second line
    e.t.Advance(1000);    // the page fills
    ASSERT_EQ(e.t.State(), kMessagePageFull);
    e.t.Scroll();
    e.t.Advance(80);  // half a character's time towards the next one
    TMemoryStream saved;
    e.t.SaveState(saved);

    TMessageText loaded;
    saved.Seek(0);
    loaded.LoadState(saved);
    EXPECT_EQ(loaded.Get(), e.t.Get());
    EXPECT_EQ(loaded.MainText(), e.t.MainText());
    EXPECT_EQ(loaded.LogText(), e.t.LogText());
    auto samePicture = [&] {
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (loaded.Surface().Pixel(x, y) != e.t.Surface().Pixel(x, y)) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(samePicture());
    for (int frame = 0; frame < 100; ++frame) {
        for (TMessageText* t : {&e.t, &loaded}) {
            if (t->State() == kMessagePageFull) t->Scroll();
            t->Advance(30);
        }
    }
    EXPECT_EQ(loaded.Get(), e.t.Get());
    EXPECT_TRUE(samePicture());

    // A truncated block is refused and changes nothing, wherever it was cut: in the tag, the
    // fields, the main text's length or bytes, the log text.
    const TMessageText::Fields before = loaded.Get();
    const std::string mainBefore = loaded.MainText();
    for (size_t cut : {size_t{3}, size_t{60}, size_t{190}, saved.Size() / 2, saved.Size() - 1}) {
        TMemoryStream shortStream(std::vector<uint8_t>(saved.Data(), saved.Data() + cut));
        EXPECT_THROW(loaded.LoadState(shortStream), EReadError) << cut;
        EXPECT_EQ(loaded.Get(), before) << cut;
        EXPECT_EQ(loaded.MainText(), mainBefore) << cut;
        EXPECT_EQ(shortStream.Position(), 0u) << cut;
    }
}

TEST(MessageStateTest, TextsFrom65535BytesOnTakeA32BitLength) {
    // Below 65 535 bytes a text has a 16-bit length; from there on 0xFFFF and a 32-bit length.
    constexpr size_t kTexts = 187;  // where the main text starts in the block
    for (size_t size : {size_t{0xFFFE}, size_t{0xFFFF}, size_t{70000}}) {
        Engine e(100, 50);
        e.t.AppendText(std::string(size - e.t.MainText().size(), 'a'));
        ASSERT_EQ(e.t.MainText().size(), size);
        TMemoryStream saved;
        e.t.SaveState(saved);
        auto prefix = [](size_t n) { return n < 0xFFFF ? size_t{2} : size_t{6}; };
        const size_t logSize = e.t.LogText().size();
        ASSERT_EQ(saved.Size(), kTexts + prefix(size) + size + prefix(logSize) + logSize);
        const uint8_t* b = saved.Data() + kTexts;
        EXPECT_EQ(b[0] | b[1] << 8, size < 0xFFFF ? size : 0xFFFF);

        TMessageText loaded;
        saved.Seek(0);
        loaded.LoadState(saved);
        EXPECT_EQ(loaded.MainText(), e.t.MainText()) << size;
        EXPECT_EQ(loaded.LogText(), e.t.LogText()) << size;

        TMemoryStream cut(std::vector<uint8_t>(saved.Data(), saved.Data() + kTexts + 4));
        EXPECT_THROW(loaded.LoadState(cut), EReadError) << size;
        EXPECT_EQ(loaded.MainText().size(), size);
    }
}

TEST(MessageHostileTextTest, EverythingEndsTypingAndDrawsInsideTheSurface) {
    const std::string cases[] = {
        "[c,$FF00FF00",
        "[[[[[",
        "]]]]" + J(u8"あ"),
        "\x81",
        "\x81[",
        "[rb,\x81,\x82]",
        "[pc,[pc,[pc,x]]]",
        "[s,99999999,99999999]" + J(u8"あい"),
        "[s,0,0]" + J(u8"ああ"),
        "[pi,-99999999,99999999]" + J(u8"あああ"),
        "[pi,-40,-40]" + J(u8"あいうえおかきくけこ"),
        "[w,2147483647]" + J(u8"あ"),
        "[np,2147483647]" + J(u8"あ[nnp,-2147483648]い"),
        "[lim,1]" + J(u8"あいう"),
        "[p,-5,-5][i,2147483647]" + J(u8"あ"),
        J(u8"[rb,ああああああああああああああああああああ,あ]"),
        "[s,300,300]" + J(u8"あいうえお"),
        "[pr,\x81]",
        "[rs,5000,5000][rpi,-5000,5000][rb,ab,cd]",
        J(u8"「あいう」「（「"),  // indent characters in an area too narrow for any line
    };
    for (const std::string& text : cases) {
        for (auto [w, h] : {std::pair{100, 60}, {10, 140}}) {
            Engine e(w, h);
            e.t.AppendText(text);
            for (int frame = 0; frame < 200 && e.t.State() != kMessageIdle; ++frame) {
                if (e.t.State() == kMessagePageFull) e.t.Scroll();
                e.t.Complete();
                e.t.Advance(1000);
            }
            EXPECT_EQ(e.t.State(), kMessageIdle) << text << " in " << w;
            EXPECT_FALSE(e.t.HasUnread()) << text << " in " << w;
            const auto& d = e.t.Get().dirty;
            if (!e.t.DirtyEmpty()) {
                EXPECT_GE(d[0], 0);
                EXPECT_LE(d[2], w);
                EXPECT_GE(d[1], 0);
                EXPECT_LE(d[3], h);
            }
        }
    }
    // An empty area swallows the text.
    TMessageText empty;
    empty.AppendText(J(u8"あいう"));
    empty.Advance(1000);
    EXPECT_EQ(empty.State(), kMessageIdle);
}

TEST(MessageLogTextTest, VisibleTextIsOutsideBracketsOrTwoBytes) {
    EXPECT_FALSE(HasVisibleText(""));
    EXPECT_FALSE(HasVisibleText("[p,0,0][c,$FFFFFFFF]"));
    EXPECT_TRUE(HasVisibleText("[p,0,0]a"));
    EXPECT_TRUE(HasVisibleText("[" + J(u8"あ") + "]"));
    // A carriage return becomes a line break tag, its line feed goes.
    TMessageText t;
    t.AppendText("a\r\nb");
    EXPECT_NE(t.LogText().find("a[n]b"), std::string::npos);
}

}  // namespace
}  // namespace suzuri
