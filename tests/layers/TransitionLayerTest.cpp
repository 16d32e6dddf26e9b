// The animated transition: `\fdo` with a ".b" file loads it into the transition layer, whose first
// picture becomes the frozen screen, so the animation moves the old picture away over the new one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"
#include "layers/ScriptGraphics.h"
#include "layers/TransitionLayer.h"

namespace suzuri {
namespace {

constexpr int kW = 64, kH = 48;

// One motion of one layer: the whole first picture slides from the screen to the right of it in
// a second, then the motion ends.
std::vector<uint8_t> SlideOut() {
    TARGB8888 placeholder;
    placeholder.SetSize(kW, kH);
    TMemoryStream bmp;
    EncodeBmp32(placeholder, bmp);
    TABMPFileData data;
    data.name = "Data";
    data.frameWidth = kW;
    data.frameHeight = kH;
    data.images.push_back({"ImgDat0", 0, bmp.Bytes()});
    TABMPLayer layer;
    layer.name = "picture";
    TABMPKeyframe start;
    start.type = kElementImage;
    start.source = {0, 0, kW, kH};
    start.dest = {0, 0, kW, kH};
    start.geometryMode = 1;  // linear
    TABMPKeyframe end = start;
    end.time = 1000;
    end.dest = {kW, 0, 2 * kW, kH};
    layer.keyframes = {start, end};
    data.motions.push_back({"out", {layer}});
    return WriteAnimationFile(data);
}

TEST(TransitionLayer, TheFrozenPictureSlidesAwayOverTheNewScene) {
    test::TempDir dir;
    test::ScopedChdir cd(dir.Path());
    test::WriteFile(dir / "slide.b", SlideOut());
    TImageTransitionLayer layer;
    TScriptGraphics screen(kW, kH, &layer);
    TKelGraphic& graphic = screen.Graphic();
    graphic.SetBackground(0x0000FF);  // the old scene: blue
    screen.Compose(false);
    graphic.Freeze(65535);
    graphic.SetBackground(0xFF0000);  // the new scene: red
    graphic.FadeOut(1000, 65535, "slide.b");
    EXPECT_EQ(graphic.State(), 9) << "an animated transition";

    screen.Advance(500);
    screen.Compose(false);
    const TARGB8888& half = screen.ImageForCapture();
    EXPECT_EQ(half.Pixel(5, 10) & 0xFFFFFF, 0xFF0000u) << "the new scene shows where the old left";
    EXPECT_EQ(half.Pixel(kW - 5, 10) & 0xFFFFFF, 0x0000FFu) << "the old picture, moved right";

    screen.Advance(600);
    screen.Compose(false);
    EXPECT_EQ(graphic.State(), 0) << "the transition ends with its animation";
    EXPECT_EQ(screen.ImageForCapture().Pixel(kW - 5, 10) & 0xFFFFFF, 0xFF0000u);
}

TEST(TransitionLayer, AFileThatCannotBeLoadedStartsNoAnimation) {
    test::TempDir dir;
    test::ScopedChdir cd(dir.Path());
    TImageTransitionLayer layer;
    TScriptGraphics screen(kW, kH, &layer);
    screen.Graphic().Freeze(65535);
    screen.Graphic().FadeOut(1000, 65535, "missing.b");
    EXPECT_NE(screen.Graphic().State(), 9);
}

}  // namespace
}  // namespace suzuri
