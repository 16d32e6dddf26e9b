// The demo's system screens, headless with scripted input: the menu on a right click over the
// darkened, frozen scene; the save screen from the menu writing a slot that the load screen then
// shows with its thumbnail and caption; the back-log on a wheel step up, listing the pages read
// and playing a page's voice again when its entry is clicked.
// Layouts and pictures: demo/data0/system/menu, fileselect and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

const std::string kEngine = SUZURI_ENGINE;

// The start button of the title takes its click at frame 40; the first page is typing by frame
// 320 and the game waits on it; by frame 900 three pages have been read.
constexpr int kStartClick = 40;
constexpr int kOnFirstPage = 400;

// Where demo/data0/system/menu/Layout.dat puts the first button (セーブ, 200 x 44) and the
// second (ロード); the save and load layouts' first slot (440 x 100), its thumbnail (128 x 96)
// and its caption, and the second slot's thumbnail.
constexpr int kSaveButtonX = 300, kSaveButtonY = 132;
constexpr int kLoadButtonY = 184;
constexpr int kSlotX = 180, kSlotY = 96;
constexpr int kThumbX = 192, kThumbY = 98;
constexpr int kSecondThumbY = 210;
constexpr int kCaptionX1 = 330, kCaptionY1 = 106, kCaptionX2 = 610, kCaptionY2 = 186;

class DemoScreensTest : public ::testing::Test {
  protected:
    // The demo run headless from the start click on, with this input after it, for `frames`
    // frames, the shots "N.png" for the listed frames and the sound in out.wav.
    void Run(const std::string& input, int frames, const std::vector<int>& shots) {
        const fs::path demo = fs::path(kEngine).parent_path().parent_path() / "demo";
        ASSERT_TRUE(fs::exists(demo / "GameData/data0.pack")) << demo;
        fs::remove_all(out_ / "game");
        fs::create_directories(out_ / "game/GameData");
        fs::copy(demo / "GameData", out_ / "game/GameData", fs::copy_options::recursive);
        test::WriteFile(out_ / "answers.txt", "yes\n");
        test::WriteFile(out_ / "input.txt",
                        test::Cat({std::to_string(kStartClick), " click 400 404\n", input}));
        std::string shotArgs;
        for (int f : shots) {
            shotArgs +=
                test::Cat({" --shot ", std::to_string(f), ":", out_ / std::to_string(f), ".png"});
        }
        const test::RunResult r = test::RunCommand(test::Cat(
            {"XDG_RUNTIME_DIR=", out_.Path(), " ", kEngine, " --headless ", out_ / "game",
             " --answers ", out_ / "answers.txt", " --input ", out_ / "input.txt", " --frames ",
             std::to_string(frames), shotArgs, " --audio-out ", out_ / "out.wav", " 2>&1"}));
        ASSERT_EQ(r.status, 0) << r.output;
        if (fs::exists(out_ / "game/ERRORLOG.txt")) {
            const std::vector<uint8_t> log = test::ReadFile(out_ / "game/ERRORLOG.txt");
            ADD_FAILURE() << "the screens' layouts and pictures load without an error:\n"
                          << std::string(log.begin(), log.end());
        }
    }

    std::unique_ptr<TARGB8888> Shot(int frame) {
        auto image = std::make_unique<TARGB8888>();
        TMemoryStream stream(test::ReadFile(out_ / (std::to_string(frame) + ".png")));
        DecodePng(stream, *image);
        return image;
    }

    // One line of the input script.
    static std::string At(int frame, const std::string& action) {
        return std::to_string(frame) + action;
    }

    static int Lum(uint32_t p) { return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; }

    // Mean brightness (0–255) of the rectangle.
    static double Brightness(const TARGB8888& image, int x1, int y1, int x2, int y2) {
        double sum = 0;
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) sum += Lum(image.Pixel(x, y));
        }
        return sum / ((x2 - x1) * (y2 - y1));
    }

    // Pixels of the rectangle brighter than `level`: light text on the screens' dark plates.
    static int Bright(const TARGB8888& image, int x1, int y1, int x2, int y2, int level) {
        int n = 0;
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) n += Lum(image.Pixel(x, y)) > level ? 1 : 0;
        }
        return n;
    }

    // Pixels that differ between the same rectangle of two pictures.
    static int Differing(const TARGB8888& a, int ax, int ay, const TARGB8888& b, int bx, int by,
                         int w, int h) {
        int n = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                n += (a.Pixel(ax + x, ay + y) & 0xFFFFFF) != (b.Pixel(bx + x, by + y) & 0xFFFFFF);
            }
        }
        return n;
    }

    test::TempDir out_;
};

// The plates are #1E2A48 with a light edge; "blue" here: blue well above red, and dark.
void ExpectPlate(uint32_t p, const char* what) {
    EXPECT_GT(static_cast<int>(p & 0xFF), static_cast<int>(p >> 16 & 0xFF) + 20)
        << std::hex << p << ": " << what;
    EXPECT_LT(p >> 16 & 0xFF, 0x60u) << std::hex << p << ": " << what;
}

TEST_F(DemoScreensTest, ARightClickOpensTheMenuOverTheDarkenedScene) {
    constexpr int kMenuShot = kOnFirstPage + 30;
    // The pointer stays in the top right corner, over no button.
    Run(test::Cat({std::to_string(kOnFirstPage), " click 760 30 right\n"}), kMenuShot + 1,
        {kOnFirstPage - 1, kMenuShot});
    const auto scene = Shot(kOnFirstPage - 1);
    const auto menu = Shot(kMenuShot);
    // The tint ($90000010) leaves less than half the scene's light where nothing is drawn over it.
    EXPECT_LT(Brightness(*menu, 0, 0, 250, 100), Brightness(*scene, 0, 0, 250, 100) * 0.6);
    EXPECT_GT(Brightness(*menu, 0, 0, 250, 100), 2.0) << "the scene still shows through";
    // Seven plates down the middle, each with its light label: the first (セーブ) and the last
    // (もどる).
    for (const int y : {kSaveButtonY, 468}) {
        ExpectPlate(menu->Pixel(kSaveButtonX + 10, y + 6), "a plate");
        EXPECT_GT(Bright(*menu, kSaveButtonX, y, kSaveButtonX + 200, y + 44, 180), 40)
            << "a label on the plate at y " << y;
    }
    // Nothing of the menu at the left edge, below its heading: only the darkened scene.
    EXPECT_EQ(Bright(*menu, 0, 100, 250, 400, 200), 0);
}

TEST_F(DemoScreensTest, TheSaveScreenFromTheMenuWritesASlotTheLoadScreenShows) {
    const int f = kOnFirstPage;
    const int kSaveScreenShot = f + 60, kLoadScreenShot = f + 190;
    const std::string slot = test::Cat({" click 400 ", std::to_string(kSlotY + 50), "\n"});
    const std::string menuButton = test::Cat({" click ", std::to_string(kSaveButtonX + 100), " "});
    Run(test::Cat({At(f, " click 760 30 right\n"),  // the menu
                   At(f + 25, test::Cat({menuButton, std::to_string(kSaveButtonY + 20), "\n"})),
                   At(f + 70, slot),  // selects the first slot
                   At(f + 85, slot),  // saves there
                   At(f + 130, " click 760 30 right\n"),
                   At(f + 155, test::Cat({menuButton, std::to_string(kLoadButtonY + 20), "\n"})),
                   At(kLoadScreenShot - 2, " move 760 30\n")}),
        kLoadScreenShot + 1, {kSaveScreenShot, kLoadScreenShot});
    ASSERT_TRUE(fs::exists(out_ / "game/SaveData/SaveData0.svd")) << "the first slot was saved";
    const auto save = Shot(kSaveScreenShot);
    const auto load = Shot(kLoadScreenShot);
    // Before the save both slots show the "no data" picture; on the load screen the first slot
    // shows the scene's thumbnail instead, the second still "no data".
    EXPECT_EQ(Differing(*save, kThumbX, kThumbY, *save, kThumbX, kSecondThumbY, 128, 96), 0)
        << "two empty slots look alike";
    EXPECT_GT(Differing(*load, kThumbX, kThumbY, *save, kThumbX, kThumbY, 128, 96), 128 * 96 / 4)
        << "the saved slot shows its thumbnail";
    EXPECT_EQ(Differing(*load, kThumbX, kSecondThumbY, *save, kThumbX, kSecondThumbY, 128, 96), 0)
        << "the empty slot still shows no data";
    // The slot's plate around its caption, and the caption: the date, the scene's names and the
    // page's text make it longer than the empty slot's.
    ExpectPlate(load->Pixel(kSlotX + 4, kSlotY + 4), "the slot's plate");
    const int savedCaption = Bright(*load, kCaptionX1, kCaptionY1, kCaptionX2, kCaptionY2, 180);
    const int emptyCaption = Bright(*save, kCaptionX1, kCaptionY1, kCaptionX2, kCaptionY2, 180);
    EXPECT_GT(emptyCaption, 40) << "the empty slot's caption";
    EXPECT_GT(savedCaption, emptyCaption * 3 / 2) << "the saved slot's caption is longer";
}

TEST_F(DemoScreensTest, AWheelStepUpOpensTheBackLogWithThePagesRead) {
    // Three pages have been read by frame 900, and the game waits on the choice by 1400.
    constexpr int kWheel = 1300, kLogShot = kWheel + 30;
    Run(test::Cat(
            {std::to_string(kWheel - 2), " move 760 30\n", std::to_string(kWheel), " wheel 1\n"}),
        kLogShot + 1, {kWheel - 1, kLogShot});
    const auto scene = Shot(kWheel - 1);
    const auto log = Shot(kLogShot);
    // The list (demo/data0/system/log/Layout.dat: at 120,96, 580 x 460) holds light text over the
    // darkened scene ($B0000010 leaves under a third of its light); beside it nothing as bright.
    EXPECT_GT(Bright(*log, 120, 96, 700, 556, 180), 1000) << "the pages' text";
    EXPECT_EQ(Bright(*log, 0, 300, 80, 600, 180), 0) << "left of the voice icons";
    EXPECT_LT(Brightness(*log, 0, 300, 80, 600), Brightness(*scene, 0, 300, 80, 600) * 0.5);
}

// A click on the first page's entry in the back-log plays its voice again: the same run without
// the click sounds the same up to it and differs from just after it.
TEST_F(DemoScreensTest, AClickOnAVoicedEntryOfTheBackLogPlaysItsVoice) {
    constexpr int kWheel = 1300, kClick = 1320, kFrames = 1400;
    const std::string open =
        test::Cat({At(kWheel - 2, " move 760 30\n"), At(kWheel, " wheel 1\n")});
    // The first entry, oldest, tops the list at 120,96.
    Run(test::Cat({open, At(kClick, " click 300 104\n"), At(kClick + 40, " move 760 30\n")}),
        kFrames, {});
    const std::vector<uint8_t> clicked = test::ReadFile(out_ / "out.wav");
    Run(test::Cat({open, At(kClick + 40, " move 760 30\n")}), kFrames, {});
    const std::vector<uint8_t> quiet = test::ReadFile(out_ / "out.wav");
    ASSERT_EQ(clicked.size(), quiet.size());
    size_t first = 0;
    int largest = 0;
    for (size_t i = 44; i + 1 < clicked.size(); i += 2) {
        const int a = static_cast<int16_t>(clicked[i] | clicked[i + 1] << 8);
        const int b = static_cast<int16_t>(quiet[i] | quiet[i + 1] << 8);
        if (a != b && first == 0) first = i;
        largest = std::max(largest, std::abs(a - b));
    }
    ASSERT_NE(first, 0u) << "the click changed nothing that is heard";
    const double start = static_cast<double>(first - 44) / (44100 * 4);
    const double clickTime = kClick * 0.016;  // 16 ms a frame headless
    EXPECT_GT(start, clickTime);
    EXPECT_LT(start, clickTime + 1.0);
    EXPECT_GT(largest, 2000) << "the voice is clearly heard";
}

}  // namespace
}  // namespace suzuri
