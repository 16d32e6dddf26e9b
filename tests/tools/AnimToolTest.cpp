// suzuri-anim through the real ".b" reader and writer: a description builds a file the engine reads
// as described, and dumping that file gives the description and the embedded files back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "anim/AnimationData.h"
#include "base/Stream.h"

namespace suzuri {
namespace {

using test::RunCommand;

const std::string kTool = SUZURI_ANIM_TOOL;

TEST(AnimTool, DumpOfABuiltFileBuildsTheSameFile) {
    test::TempDir dir;
    const std::string face(300, '\x7f');
    test::WriteFile(dir / "face.png", face);
    test::WriteFile(dir / "blink.ogg", std::string("OggS not really"));
    const std::string description =
        "name \"Data\"\n"
        "frame 320 240\n"
        "image face \"face.png\" png\n"
        "sound blink \"blink.ogg\" ogg\n"
        "motion \"idle\"\n"
        "layer \"body\" stack=push\n"
        "key t=0 type=image img=face src=0,0,64,64 dst=10,20,74,84 modes=geo:ease-out\n"
        "key t=2000 type=rotzoom img=face dst=40,50,4096,8192 angle=90 alpha=128 "
        "action=sound:blink,200\n"
        "key t=3000 type=fill dst=0,0,320,240 mul=#FF8000 action=jump:0\n";
    test::WriteFile(dir / "in.txt", description);
    auto r = RunCommand(kTool + " build " + (dir / "in.txt") + " " + (dir / "out.b") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;

    TMemoryStream file(test::ReadFile(dir / "out.b"));
    const TABMPFileData data = ReadAnimationFile(file);
    EXPECT_EQ(data.version, 11);
    EXPECT_EQ(data.frameWidth, 320);
    ASSERT_EQ(data.motions.size(), 1u);
    ASSERT_EQ(data.motions[0].layers.size(), 1u);
    const TABMPLayer& layer = data.motions[0].layers[0];
    EXPECT_EQ(layer.stackMode, 1);
    ASSERT_EQ(layer.keyframes.size(), 3u);
    EXPECT_EQ(layer.keyframes[1].type, kElementRotZoom);
    EXPECT_EQ(layer.keyframes[1].dest, (std::array<int16_t, 4>{40, 50, 4096, 8192}));
    EXPECT_EQ(layer.keyframes[1].action, kActionSound);
    EXPECT_EQ(layer.keyframes[1].argB, 200);
    EXPECT_EQ(layer.keyframes[2].modulateColour, 0xFF8000u);
    EXPECT_EQ(layer.keyframes[2].action, kActionJump);
    ASSERT_EQ(data.images.size(), 1u);
    EXPECT_EQ(std::string(data.images[0].bytes.begin(), data.images[0].bytes.end()), face);

    r = RunCommand(kTool + " dump " + (dir / "out.b") + " " + (dir / "dump.txt") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    // The dump is the canonical text of the same animation: building it again gives the same file.
    r = RunCommand(kTool + " build " + (dir / "dump.txt") + " " + (dir / "again.b") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(test::ReadFile(dir / "again.b"), test::ReadFile(dir / "out.b"));

    // A damaged file is refused with a message and no description.
    std::vector<uint8_t> cut = test::ReadFile(dir / "out.b");
    cut.resize(cut.size() / 2);
    test::WriteFile(dir / "cut.b", cut);
    r = RunCommand(kTool + " dump " + (dir / "cut.b") + " " + (dir / "cut.txt") + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.txt"));
}

}  // namespace
}  // namespace suzuri
