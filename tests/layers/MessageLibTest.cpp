// The message layer around its text engine: drawing the text surface with and without a skin, the
// opacity fades, clicks, the scroll motions, the log handed to the back-log, and the saved state
// giving back the same picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "base/Error.h"
#include "base/TextConv.h"
#include "graphics/CellDraw.h"
#include "layers/MessageLib.h"

namespace suzuri {
namespace {

std::string J(const char8_t* utf8) {
    return Utf8ToCp932(std::string_view(reinterpret_cast<const char*>(utf8)));
}

constexpr uint32_t kBack = 0xFF000000u;

// Red text blended at full opacity (the glyph's and the 7-bit blends may leave a step off 255
// and 0).
bool Red(uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) >= 0xF8 && ((pixel >> 8) & 0xFF) <= 4 && (pixel & 0xFF) <= 4;
}

TABMPKeyframe Key(uint32_t time, uint8_t type, std::array<int16_t, 4> dest,
                  std::array<int16_t, 4> source = {}, uint8_t action = kActionNone) {
    TABMPKeyframe k;
    k.time = time;
    k.type = type;
    k.dest = dest;
    k.source = source;
    k.action = action;
    return k;
}

// A 200 × 100 window: a dark fill, and a "*messurface" layer showing the text surface at
// (10, 10); the motions "Idle", "*OnScroll" and "*OffScroll" look the same.
std::vector<uint8_t> Skin() {
    TABMPFileData data;
    data.name = "skin";
    data.frameWidth = 200;
    data.frameHeight = 100;
    auto motion = [](std::string name) {
        TABMPMotion m;
        m.name = std::move(name);
        TABMPLayer back;
        back.name = "back";
        back.keyframes = {Key(0, kElementFill, {0, 0, 200, 100}),
                          Key(1000, kElementFill, {0, 0, 200, 100}, {}, kActionJump)};
        for (auto& k : back.keyframes) k.modulateColour = 0x000040;
        TABMPLayer text;
        text.name = "*messurface";
        text.keyframes = {Key(0, kElementImage, {10, 10, 0, 0}, {0, 0, 100, 50}),
                          Key(1000, kElementImage, {10, 10, 0, 0}, {0, 0, 100, 50}, kActionJump)};
        for (auto& k : text.keyframes) k.priority = 1;
        m.layers = {back, text};
        return m;
    };
    data.motions = {motion("Idle"), motion("*OnScroll"), motion("*OffScroll")};
    return WriteAnimationFile(data);
}

struct Host : IMessageHost {
    std::vector<TMessageLogEntry> log;
    int autoWait = 0;
    void CommitLog(const TMessageLogEntry& e) override { log.push_back(e); }
    void AddAutoWait(int ms) override { autoWait += ms; }
};

class MessageLibTest : public ::testing::Test {
  protected:
    // Solid boxes for glyphs, so each character covers exactly its cell.
    test::ScopedBoxFont font_;
    void SetUp() override {
        screen_.SetSize(300, 200);
        cells_.SetTarget(&screen_);
        msg_.SetHost(&host_);
    }
    // Draws the layer alone on black.
    void Render(TMessageLib& m) {
        m.Draw(cells_, 255, 0, 0);
        cells_.Render(kBack, false, kCellFullPriority);
    }
    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    TARGB8888 screen_;
    TARGB8888CellDraw cells_;
    Host host_;
    TMessageLib msg_;
};

TEST_F(MessageLibTest, WithoutASkinTheTextIsDrawnAboveTheLayerAndFades) {
    msg_.MoveTo(20, 30, 0, 0);
    msg_.SetArea(5, 5, 105, 55);
    msg_.SetFadeTime(100);
    msg_.Enable();
    msg_.SetMessage("[s,20,20][c,$FFFF0000]" + J(u8"あい"));
    msg_.Update(255, 200);  // typed over 100 ms, and the fade is done
    EXPECT_EQ(msg_.Message().opacity, kMessageOpacityFull);
    Render(msg_);
    // Layer (20, 30) + area (5, 5): the first character's box.
    EXPECT_TRUE(Red(screen_.Pixel(26, 36)));
    EXPECT_TRUE(Red(screen_.Pixel(46, 36)));
    EXPECT_EQ(screen_.Pixel(24, 34), kBack);

    // Hiding fades the text out over the fade time; at 0 nothing is drawn.
    msg_.Hide();
    EXPECT_EQ(msg_.Message().opacity, 0);
    TARGB8888CellDraw fresh;
    msg_.Draw(fresh, 255, 0, 0);
    EXPECT_EQ(fresh.PendingCommands(), 0);
    // A new page starts transparent; enabling raises it over the fade time.
    msg_.ClearPage();
    EXPECT_EQ(msg_.Message().opacity, 0);
    msg_.Enable();
    msg_.Update(255, 50);
    EXPECT_NEAR(msg_.Message().opacity, kMessageOpacityFull / 2, 12);
    msg_.Update(255, 60);
    EXPECT_EQ(msg_.Message().opacity, kMessageOpacityFull);
}

TEST_F(MessageLibTest, ASkinShowsTheSurfaceAndScrollsWithItsMotions) {
    test::WriteFile("skin.b", Skin());
    ASSERT_TRUE(msg_.LoadImage("skin.b", "", false));
    msg_.SetArea(0, 0, 100, 50);
    msg_.Enable();
    msg_.SetMessage("[s,20,20][c,$FFFF0000]" + J(u8"ああああああい"));
    msg_.Update(255, 2000);
    EXPECT_EQ(msg_.MessageState(), kMessagePageFull);
    EXPECT_EQ(msg_.MotionName(msg_.CurrentMotion()), "*OnScroll");
    Render(msg_);
    // The surface at (10, 10) of the skin, over the window fill.
    EXPECT_TRUE(Red(screen_.Pixel(11, 11)));
    EXPECT_EQ(screen_.Pixel(5, 5) & 0xFFFFFF, 0x000040u);

    msg_.Click(255);
    msg_.Update(255, 100);
    EXPECT_EQ(msg_.MotionName(msg_.CurrentMotion()), "*OffScroll");
    EXPECT_EQ(msg_.MessageState(), kMessageIdle);
}

TEST_F(MessageLibTest, ClicksCompleteTypingAndRespectTheMouseMask) {
    msg_.SetArea(0, 0, 200, 100);
    msg_.SetMessage(J(u8"あいうえお"));
    msg_.SetMasks(0x02, 255);
    msg_.Click(0x01);
    EXPECT_EQ(msg_.MessageState(), kMessageTyping);
    msg_.Click(0x02);
    EXPECT_EQ(msg_.Text().Get().messageChars, 5);
    EXPECT_EQ(msg_.Message().opacity, kMessageOpacityFull);
}

TEST_F(MessageLibTest, FlushLogCommitsPagesWithTextOnly) {
    msg_.SetArea(0, 0, 200, 100);
    msg_.SetSpeaker("Aoi");
    msg_.SetVoice("missing.ogg", true);  // not found: the name is kept as given
    msg_.SetSpeakerNumber(3);
    msg_.SetMessage(J(u8"こんにちは"));
    EXPECT_TRUE(msg_.HasLogText());
    msg_.FlushLog();
    ASSERT_EQ(host_.log.size(), 1u);
    EXPECT_NE(host_.log[0].text.find(J(u8"こんにちは")), std::string::npos);
    EXPECT_EQ(host_.log[0].speaker, "Aoi");
    EXPECT_EQ(host_.log[0].voice, "missing.ogg");
    EXPECT_EQ(host_.log[0].speakerNumber, 3);
    msg_.FlushLog();  // the log was emptied
    msg_.AppendTag("C,$FF00FF00");
    EXPECT_FALSE(msg_.HasLogText());
    msg_.FlushLog();
    EXPECT_EQ(host_.log.size(), 1u);
    // A new page forgets the voice.
    msg_.ClearPage();
    EXPECT_EQ(msg_.Message().voice, "");
}

TEST_F(MessageLibTest, AutoWaitAddsPerCharacterAndPerPage) {
    msg_.SetArea(0, 0, 100, 20);
    msg_.SetAutoWait(true);
    msg_.SetMessage("[s,20,20]" + J(u8"あい"));
    msg_.Update(255, 1000);
    EXPECT_GT(host_.autoWait, 0);
    const int perChar = host_.autoWait / 2;
    msg_.SetMessage(J(u8"[n]う"));
    msg_.Update(255, 1000);
    EXPECT_EQ(msg_.MessageState(), kMessagePageFull);
    EXPECT_GT(host_.autoWait, 2 * perChar);
}

TEST_F(MessageLibTest, ASavedLayerLoadsToTheSamePicture) {
    msg_.MoveTo(10, 10, 0, 0);
    msg_.SetArea(0, 0, 120, 60);
    msg_.Enable();
    msg_.SetSpeaker("Aoi");
    msg_.SetMessage("[s,20,20][c,$FF00FF00]" + J(u8"いろはにほへとちりぬるを[c]わかよたれそ"));
    msg_.Update(255, 50 * 9 + 25);
    TMemoryStream saved;
    msg_.SaveState(saved);

    TMessageLib loaded;
    saved.Seek(0);
    loaded.LoadState(saved);
    EXPECT_EQ(loaded.Message().speaker, "Aoi");
    // Loading runs one millisecond of update: the same on the original.
    msg_.Update(255, 1);
    EXPECT_EQ(loaded.Text().Get(), msg_.Text().Get());
    Render(msg_);
    TARGB8888 first;
    first.Assign(&screen_);
    Render(loaded);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 150; ++x)
            ASSERT_EQ(screen_.Pixel(x, y), first.Pixel(x, y)) << x << "," << y;
    }

    // A damaged or cut block is refused wherever the damage is, and changes nothing: not even
    // the image layer's part that came before it.
    const std::vector<uint8_t> bytes(saved.Data(), saved.Data() + saved.Size());
    TMemoryStream image;
    TImageLib plain;
    plain.SaveState(image);
    const size_t message = image.Size(), text = message + 4 + 12 + 1 + 3 * 128 + 20;
    const test::ByteDamage damages[] = {
        {"message tag", message, 0},
        {"opacity", message + 7, 0x80},
        {"speaker longer than its slot", message + 17, 200},
        {"text tag", text, 0},
        {"cut in the image block", test::kCutBytes, message / 2},
        {"cut in the message tag", test::kCutBytes, message + 1},
        {"cut in the speaker", test::kCutBytes, message + 30},
        {"cut in the text fields", test::kCutBytes, text + 40},
        {"cut in the log text", test::kCutBytes, bytes.size() - 1},
    };
    for (const test::ByteDamage& d : damages) {
        const std::vector<uint8_t> b = test::Damaged(bytes, d);
        TMemoryStream damaged(b);
        TMessageLib other;
        other.MoveTo(5, 6, 0, 0);
        other.SetSpeaker("Kei");
        other.SetMessage("old");
        const TMessageText::Fields before = other.Text().Get();
        const std::string mainBefore = other.Text().MainText();
        if (d.at == test::kCutBytes) {
            EXPECT_THROW(other.LoadState(damaged), EReadError) << d.what;
        } else {
            EXPECT_THROW(other.LoadState(damaged), EError) << d.what;
        }
        EXPECT_EQ(damaged.Position(), 0u) << d.what;
        EXPECT_EQ(other.State().x, 5) << d.what;
        EXPECT_EQ(other.Message().speaker, "Kei") << d.what;
        EXPECT_EQ(other.Text().MainText(), mainBefore) << d.what;
        EXPECT_EQ(other.Text().Get(), before) << d.what;
    }
}

}  // namespace
}  // namespace suzuri
