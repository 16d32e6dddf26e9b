// The runner's --shot option: the real engine runs a small game headless and writes the picture
// shown on the screen as a PNG file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunnerScene.h"
#include "TestUtil.h"
#include "graphics/ARGB8888.h"

namespace suzuri {
namespace {

using test::RunResult;

// A 64 × 48 game run for three frames.
class ShotRunnerTest : public test::RunnerSceneTest {
  protected:
    RunResult Run(const std::string& options) { return RunWith("--frames 3 " + options); }
};

TEST_F(ShotRunnerTest, WritesTheScreenOfTheGivenFrames) {
    // Relative names are taken from where the runner was started.
    RunResult r = Run("--shot 1:first.png --shot 3:" + (out_ / "last.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* name : {"first.png", "last.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(out_ / name));
        const auto shot = Shot(name);
        const TARGB8888& image = *shot;
        EXPECT_EQ(image.Width(), 64);
        EXPECT_EQ(image.Height(), 48);
        // Nothing is drawn by this game: the screen shows the black background.
        EXPECT_EQ(image.Pixel(0, 0), 0xFF000000u);
        EXPECT_EQ(image.Pixel(63, 47), 0xFF000000u);
    }
}

TEST_F(ShotRunnerTest, ImageObjectsAppearOnTheScreen) {
    // A half-transparent red rectangle layer over the black background, shown by the frame loop.
    game_.SetText("StartUp.s",
                  "@@top\r\n\\gvar,img,box\r\n\\scp,box\r\n"
                  "\\l,\"rect,10,20,40,30,$80FF0000\"\r\n\\e\r\n\\wait,100000\r\n");
    RunResult r = Run("--shot 3:box.png");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto shot = Shot("box.png");
    const TARGB8888& image = *shot;
    EXPECT_EQ(image.Pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(image.Pixel(40, 25), 0xFF000000u) << "the rectangle is half-open";
    const uint32_t inside = image.Pixel(10, 20);
    EXPECT_EQ(inside, image.Pixel(39, 29));
    EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 128, 2) << std::hex << inside;
    EXPECT_EQ(inside & 0xFFFF, 0u) << std::hex << inside;
}

TEST_F(ShotRunnerTest, AFreezeKeepsTheLayersInItsPicture) {
    // The layer is hidden behind the frozen screen, which still shows it.
    game_.SetText("StartUp.s",
                  "@@top\r\n\\gvar,img,box\r\n\\scp,box\r\n"
                  "\\l,\"rect,10,20,40,30,$FFFF0000\"\r\n\\e\r\n\\wait,50\r\n"
                  "\\scp,eff\r\n\\c\r\n\\scp,box\r\n\\d\r\n\\wait,100000\r\n");
    RunResult r = Run("--shot 3:frozen.png");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto shot = Shot("frozen.png");
    const TARGB8888& image = *shot;
    EXPECT_EQ(image.Pixel(15, 25), 0xFFFF0000u);
    EXPECT_EQ(image.Pixel(5, 5), 0xFF000000u);
}

TEST_F(ShotRunnerTest, TheCameraMovesTheLayersBelowDepth1000) {
    // Two white bars at x 0..4, one at depth 0, one at 1000; the camera moves by 20 at once.
    game_.SetText("StartUp.s",
                  "@@top\r\n\\gvar,img,low,high\r\n"
                  "\\scp,low\r\n\\l,\"rect,0,0,4,10,$FFFFFFFF\"\r\n\\p,0,0,0,0\r\n\\e\r\n"
                  "\\scp,high\r\n\\l,\"rect,0,0,4,10,$FFFFFFFF\"\r\n\\p,0,20,1000,0\r\n"
                  "\\e\r\n\\scp,cam\r\n\\p,20,0,0\r\n\\?p\r\n\\wait,100000\r\n");
    RunResult r = Run("--shot 3:cam.png");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto shot = Shot("cam.png");
    const TARGB8888& image = *shot;
    EXPECT_EQ(image.Pixel(1, 5), 0xFF000000u) << "the lower bar left its place";
    EXPECT_EQ(image.Pixel(21, 5), 0xFFFFFFFFu) << "and follows the camera";
    EXPECT_EQ(image.Pixel(1, 25), 0xFFFFFFFFu) << "the upper bar stays";
}

TEST_F(ShotRunnerTest, BadOrMissedShotsFailTheRun) {
    const struct {
        const char* options;
        int status;
        const char* message;
    } cases[] = {
        {"--shot shot.png", 2, "--shot needs FRAME:FILE.png"},
        {"--shot 0:shot.png", 2, "--shot needs FRAME:FILE.png"},
        {"--shot 2:", 2, "--shot needs FRAME:FILE.png"},
        // The run closes after three frames, before the shot was due.
        {"--shot 9:shot.png", 1, "--shot 9: the game ended after 3 frames"},
        {"--shot 2:missing/shot.png", 1, "--shot 2: cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult r = Run(c.options);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(out_ / "shot.png"));
    }
}

}  // namespace
}  // namespace suzuri
