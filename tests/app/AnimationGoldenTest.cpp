// Pictures of image layers and animations as the real engine shows them headless, on the virtual
// clock (frame 1 at 1 ms, then one frame every 25 ms), compared with golden PNGs. The animations
// are built from suzuri-anim descriptions with a generated four-colour picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Golden.h"
#include "RunnerScene.h"
#include "TestUtil.h"
#include "anim/AnimDescription.h"
#include "anim/AnimationData.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/DisplayPresenter.h"
#include "graphics/ImageDecoders.h"

namespace suzuri {
namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

class AnimationGoldenTest : public test::RunnerSceneTest {
  protected:
    void SetUp() override {
        RunnerSceneTest::SetUp();
        quadPng_ = QuadPng();
    }

    // 16 × 16: red, green / blue, white quarters, so turns and flips show.
    std::vector<uint8_t> QuadPng() {
        std::vector<uint32_t> pixels(16 * 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const uint32_t rgb = y < 8 ? (x < 8 ? kRed : kGreen) : (x < 8 ? kBlue : kWhite);
                pixels[y * 16 + x] = 0xFF000000u | rgb;
            }
        }
        std::string error;
        EXPECT_TRUE(WriteScreenPng(out_ / "quad.png", pixels, 16, 16, error)) << error;
        return test::ReadFile(out_ / "quad.png");
    }

    // A ".b" file from a description whose images are all the four-colour picture.
    void AddAnimation(const std::string& name, const std::string& description) {
        RunnerSceneTest::AddAnimation(name, description, quadPng_);
    }

    std::vector<uint8_t> quadPng_;
};

TEST_F(AnimationGoldenTest, KeyframesOfEveryElementTypeInterpolate) {
    // A fill that widens and turns from red to blue, a picture that slides, a stretched picture, a
    // picture that turns a quarter and grows, and a fade request: each between two keyframes 400 ms
    // apart, shown at the start, in the middle and after the end.
    AddAnimation("elements.b",
                 "frame 64 48\n"
                 "image quad \"quad.png\" png\n"
                 "motion \"play\"\n"
                 "layer \"fill\"\n"
                 "key t=0 type=fill dst=0,0,16,6 mul=#FF0000 modes=geo:linear,col:linear\n"
                 "key t=400 type=fill dst=0,0,40,6 mul=#0000FF\n"
                 "layer \"slide\"\n"
                 "key t=0 type=image img=quad src=0,0,16,16 dst=0,8,0,0 modes=geo:linear\n"
                 "key t=400 type=image img=quad src=0,0,16,16 dst=24,8,0,0\n"
                 "layer \"stretch\"\n"
                 "key t=0 type=stretch img=quad src=0,0,16,16 dst=0,28,24,48\n"
                 "layer \"turn\"\n"
                 "key t=0 type=rotzoom img=quad src=0,0,16,16 dst=52,34,4096,4096 "
                 "modes=geo:linear\n"
                 "key t=400 type=rotzoom img=quad src=0,0,16,16 dst=52,34,6144,6144 angle=90\n"
                 "layer \"fade\"\n"
                 "key t=0 type=fade\n"
                 "key t=100 type=none\n");
    SetScript("\\gvar,img,a\r\n\\scp,a\r\n\\l,\"elements.b\"\r\n\\e\r\n");
    Run(20, {1, 9, 20});

    const auto startShot = Shot(1);
    const TARGB8888& start = *startShot;
    const auto middleShot = Shot(9);
    const TARGB8888& middle = *middleShot;
    const auto endShot = Shot(20);
    const TARGB8888& end = *endShot;
    test::ExpectGolden(start, "anim_elements_start");
    test::ExpectGolden(middle, "anim_elements_middle");
    test::ExpectGolden(end, "anim_elements_end");

    // Independent of the pictures: the fill is wider and bluer in the middle, the slide has moved.
    EXPECT_LT(FirstColumn(start, 2, 0), FirstColumn(middle, 2, 0)) << "the fill widens";
    EXPECT_EQ(FirstColumn(end, 2, 0), 40);
    EXPECT_EQ(Rgb(end, 0, 2), kBlue);
    EXPECT_EQ(FirstColumn(end, 10, kRed), 24) << "the picture ends at x 24";
    // The stretched picture is 1.5 times as wide and 1.25 times as high.
    EXPECT_EQ(Rgb(end, 10, 30), kRed);
    EXPECT_EQ(Rgb(end, 14, 30), kGreen);
    EXPECT_EQ(Rgb(end, 14, 46), kWhite);
    EXPECT_EQ(Rgb(end, 25, 30), 0u);
    // After a quarter turn clockwise, grown to 24 × 24 around (52, 34): blue top left, red top
    // right, white bottom left (scaled, so the colours are near the pure ones).
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) -
                         static_cast<int>((want >> shift) & 0xFF)) > 8) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(near(Rgb(end, 46, 28), kBlue)) << std::hex << Rgb(end, 46, 28);
    EXPECT_TRUE(near(Rgb(end, 58, 28), kRed)) << std::hex << Rgb(end, 58, 28);
    EXPECT_TRUE(near(Rgb(end, 46, 40), kWhite)) << std::hex << Rgb(end, 46, 40);
}

TEST_F(AnimationGoldenTest, EasingPlacesLayersAtFixedTimes) {
    // Four bars start together at x 0 and move to x 48 in 400 ms: straight, smooth, ease out and
    // ease in, one row each.
    std::string script;
    const int easings[] = {1, 2, 3, 4};
    for (int row = 0; row < 4; ++row) {
        const std::string name = "b" + std::to_string(row);
        const std::string y = std::to_string(row * 12);
        script += test::Cat({"\\gvar,img,", name, "\r\n\\scp,", name,
                             "\r\n\\l,\"rect,0,0,8,8,$FFFFFFFF\"\r\n", "\\mm,",
                             std::to_string(easings[row]), "\r\n\\p,0,", y,
                             ",0,0\r\n\\e\r\n\\p,48,", y, ",0,400\r\n"});
    }
    SetScript(script);
    Run(20, {5, 9, 20});
    for (int frame : {5, 9, 20}) {
        test::ExpectGolden(*Shot(frame), "easing_" + std::to_string(frame));
    }

    const auto quarterShot = Shot(5);
    const TARGB8888& quarter = *quarterShot;
    const int straight = FirstColumn(quarter, 2, kWhite);
    const int easeOut = FirstColumn(quarter, 26, kWhite);
    const int easeIn = FirstColumn(quarter, 38, kWhite);
    EXPECT_GT(straight, 0);
    EXPECT_GT(easeOut, straight) << "ease out runs ahead early on";
    EXPECT_LT(easeIn, straight) << "ease in lags behind early on";
    const auto endShot = Shot(20);
    const TARGB8888& end = *endShot;
    for (int row = 0; row < 4; ++row) EXPECT_EQ(FirstColumn(end, row * 12 + 2, kWhite), 48);
}

TEST_F(AnimationGoldenTest, TheCameraMovesLayersBelowZ1000) {
    SetScript(
        "\\gvar,img,scene,window\r\n"
        "\\scp,scene\r\n\\l,\"rect,8,8,24,24,$FFFF0000\"\r\n\\e\r\n"
        "\\scp,window\r\n\\l,\"rect,40,30,56,40,$FF00FF00\"\r\n\\p,0,0,1000,0\r\n\\e\r\n"
        "\\scp,cam\r\n\\p,-8,6,0\r\n");
    Run(3, {3});
    const auto picture = Shot(3);
    const TARGB8888& shot = *picture;
    test::ExpectGolden(shot, "camera_offset");
    EXPECT_EQ(Rgb(shot, 0, 14), kRed) << "the scene moved by (-8, 6)";
    EXPECT_EQ(Rgb(shot, 15, 29), kRed);
    EXPECT_EQ(Rgb(shot, 16, 14), 0u);
    EXPECT_EQ(Rgb(shot, 40, 30), kGreen) << "the window at z 1000 stays";
}

TEST_F(AnimationGoldenTest, HoverMotionsFollowThePointer) {
    // Grey while idle, yellow while the pointer is over the hit area.
    AddAnimation("hover.b",
                 "frame 64 48\n"
                 "motion \"idle\"\n"
                 "layer \"face\"\n"
                 "key t=0 type=fill dst=16,16,48,32 mul=#808080\n"
                 "layer \"area\"\n"
                 "key t=0 type=hit dst=16,16,48,32\n"
                 "motion \"*OnMouse\"\n"
                 "layer \"face\"\n"
                 "key t=0 type=fill dst=16,16,48,32 mul=#FFFF00\n"
                 "layer \"area\"\n"
                 "key t=0 type=hit dst=16,16,48,32\n"
                 "motion \"*OffMouse\"\n"
                 "layer \"face\"\n"
                 "key t=0 type=fill dst=16,16,48,32 mul=#808080\n"
                 "layer \"area\"\n"
                 "key t=0 type=hit dst=16,16,48,32\n");
    // Images follow the pointer while the script waits for a click.
    SetScript("\\gvar,img,b\r\n\\scp,b\r\n\\l,\"hover.b\"\r\n\\e\r\n\\scp\r\n\\clk\r\n");
    // Input counts from 300 ms after start-up: frame 14 is the first to reach the game.
    Run(24, {13, 17, 24}, "14 move 20 20\n20 move 60 44\n");
    const auto beforeShot = Shot(13);
    const TARGB8888& before = *beforeShot;
    const auto overShot = Shot(17);
    const TARGB8888& over = *overShot;
    const auto afterShot = Shot(24);
    const TARGB8888& after = *afterShot;
    test::ExpectGolden(over, "hover_over");
    EXPECT_EQ(Rgb(before, 30, 20), 0x808080u);
    EXPECT_EQ(Rgb(over, 30, 20), 0xFFFF00u);
    EXPECT_EQ(Rgb(after, 30, 20), 0x808080u);
}

TEST_F(AnimationGoldenTest, AnAnimatedTransitionMovesTheFrozenPictureAway) {
    // The frozen red screen slides to the right over the live blue scene in 200 ms, then ends.
    AddAnimation("slide.b",
                 "frame 64 48\n"
                 "image old \"quad.png\" png\n"
                 "motion \"away\"\n"
                 "layer \"old\"\n"
                 "key t=0 type=image img=old src=0,0,64,48 dst=0,0,0,0 modes=geo:linear\n"
                 "key t=200 type=image img=old src=0,0,64,48 dst=64,0,0,0 action=end\n");
    SetScript(
        "\\gvar,img,bg\r\n\\scp,bg\r\n\\l,\"rect,0,0,64,48,$FFFF0000\"\r\n\\e\r\n"
        "\\wait,50\r\n"
        "\\scp,eff\r\n\\c\r\n"
        "\\scp,bg\r\n\\l,\"rect,0,0,64,48,$FF0000FF\"\r\n"
        "\\scp,eff\r\n\\fdo,0,0,\"slide.b\"\r\n");
    Run(20, {6, 8, 20});
    const auto middleShot = Shot(8);
    const TARGB8888& middle = *middleShot;
    test::ExpectGolden(middle, "transition_slide_middle");
    const int edge = FirstColumn(middle, 24, kRed);
    EXPECT_GT(edge, 0) << "the old picture has moved right";
    EXPECT_LT(edge, 64);
    EXPECT_EQ(Rgb(middle, 0, 24), kBlue) << "the live scene shows where it has gone";
    const auto endShot = Shot(20);
    const TARGB8888& end = *endShot;
    EXPECT_EQ(Rgb(end, 0, 0), kBlue);
    EXPECT_EQ(Rgb(end, 63, 47), kBlue);
}

TEST_F(AnimationGoldenTest, AClickOnAButtonEndsTheButtonWaitWithIt) {
    for (const auto& [file, colour] : {std::pair{"yes.b", "#00FF00"}, {"no.b", "#FF0000"}}) {
        AddAnimation(file, test::Cat({"frame 40 20\n"
                                      "motion \"idle\"\n"
                                      "layer \"face\"\n"
                                      "key t=0 type=fill dst=0,0,40,20 mul=",
                                      colour,
                                      "\n"
                                      "layer \"hit\"\n"
                                      "key t=0 type=hit dst=0,0,40,20\n"}));
    }
    // The chosen button moves to the right.
    SetScript(
        "\\gvar,btn,yes,no\r\n"
        "\\scp,yes\r\n\\l,\"yes.b\"\r\n\\p,2,2,0,0\r\n\\e\r\n"
        "\\scp,no\r\n\\l,\"no.b\"\r\n\\p,2,24,0,0\r\n\\e\r\n"
        "\\scp,skey\r\n\\a,$10001,\"click\"\r\n"
        "\\btn\r\n"
        "\\scp,ResultBtn\r\n\\p,22,24,0,0\r\n");
    Run(20, {13, 20}, "14 click 10 30\n");
    const auto beforeShot = Shot(13);
    const auto afterShot = Shot(20);
    EXPECT_EQ(Rgb(*beforeShot, 5, 30), 0xFF0000u);
    EXPECT_EQ(Rgb(*afterShot, 5, 30), 0u) << "the red button was chosen and moved";
    EXPECT_EQ(Rgb(*afterShot, 50, 30), 0xFF0000u);
    EXPECT_EQ(Rgb(*afterShot, 5, 5), 0x00FF00u) << "the other one stayed";
}

}  // namespace
}  // namespace suzuri
