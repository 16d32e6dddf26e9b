// The demo's system screens, headless with scripted input: the menu on a right click over the
// darkened, frozen scene; the save screen from the menu writing a slot on its second page, which
// the load screen of the next run shows with its thumbnail and loads; the back-log on a wheel step
// up, scrolled to the pages read first, and playing a page's voice again when its entry is
// clicked. Shots are compared with golden pictures (the text blacked out) and measured by numbers
// that hold whatever the golden files say.
// Layouts and pictures: demo/data0/system/menu, fileselect and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "e2e/DemoRun.h"
#include "graphics/ARGB8888.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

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
// The page buttons (44 x 44) and the slots' pitch; slot 7 is the third of the second page.
constexpr int kPageButtonX = 640, kSecondPageY = 152;
constexpr int kSlotPitch = 112;
constexpr int kSlot7Y = kSlotY + 2 * kSlotPitch, kSlot7ThumbY = kThumbY + 2 * kSlotPitch;

// Text blacked out in the golden pictures (its glyphs come from the machine's installed faces).
// The scene under the screens: the name plate and the dialogue window, where no plate of the
// screen covers them; the answers' labels at the choice.
constexpr std::array<int, 4> kNamePlate{36, 384, 300, 416};
constexpr std::array<int, 4> kWindowText{40, 440, 760, 580};
constexpr std::array<int, 4> kWalkLabel{282, 202, 518, 248};
constexpr std::array<int, 4> kHomeLabel{282, 282, 518, 328};
// Beside and under the menu's last plate (もどる, 300,468, 200 x 44).
constexpr std::array<int, 4> kWindowLeftOfMenu{40, 440, 300, 580};
constexpr std::array<int, 4> kWindowRightOfMenu{500, 440, 760, 580};
constexpr std::array<int, 4> kWindowAboveBack{300, 440, 500, 468};
constexpr std::array<int, 4> kWindowBelowBack{300, 512, 500, 580};
// Beside the slots (x 180–620) of the save and load screens, above their もどる (620,540).
constexpr std::array<int, 4> kNameLeftOfSlots{36, 384, 180, 416};
constexpr std::array<int, 4> kWindowLeftOfSlots{40, 440, 180, 580};
constexpr std::array<int, 4> kWindowRightOfSlots{620, 440, 760, 540};
// The captions of the four slots, and the name and text band of slot 7's thumbnail.
constexpr std::array<int, 4> kCaption(int slot) {
    return {kCaptionX1, kCaptionY1 + slot * kSlotPitch, kCaptionX2, kCaptionY2 + slot * kSlotPitch};
}
constexpr std::array<int, 4> kSlot7ThumbText{kThumbX + 5, kSlot7ThumbY + 60, kThumbX + 123,
                                             kSlot7ThumbY + 94};
// The back-log's list (demo/data0/system/log/Layout.dat: at 120,96, 580 x 460), and the rows of
// its three entries' text when scrolled to the top; the lines under them (rows 160, 256 and 324)
// stay in the picture.
constexpr std::array<int, 4> kLogList{120, 96, 700, 556};
constexpr std::array<int, 4> kLogEntry1{120, 100, 700, 158};
constexpr std::array<int, 4> kLogEntry2{120, 164, 700, 254};
constexpr std::array<int, 4> kLogEntry3{120, 260, 700, 322};

class DemoScreensTest : public test::DemoRunTest {
  protected:
    // The demo from the start click on, with this input after it, for `frames` frames.
    void Run(const std::string& input, int frames, const std::vector<int>& shots) {
        DemoRunTest::Run(test::Cat({std::to_string(kStartClick), " click 400 404\n", input}),
                         "yes\n", frames, shots);
    }

    // One line of the input script.
    static std::string At(int frame, const std::string& action) {
        return std::to_string(frame) + action;
    }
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
    ExpectScene(
        *menu, "demo_menu",
        {kNamePlate, kWindowLeftOfMenu, kWindowRightOfMenu, kWindowAboveBack, kWindowBelowBack});
}

// The player saves into slot 7 on the second page of the save screen; the screen opened again
// keeps that page and shows the slot's thumbnail. The next run (a new start of the game) opens the
// load screen, turns to the second page and loads the slot: the picture is the saved scene's.
TEST_F(DemoScreensTest, ASaveInSlot7OnPage2IsLoadedFromItsThumbnailInTheNextRun) {
    const int f = kOnFirstPage;
    const auto click = [](int x, int y) {
        return test::Cat({" click ", std::to_string(x), " ", std::to_string(y), "\n"});
    };
    const std::string menu = " click 760 30 right\n";
    const std::string away = " move 760 30\n";
    const std::string secondPage = click(kPageButtonX + 22, kSecondPageY + 22);
    const std::string slot7 = click(400, kSlot7Y + 50);
    const int kSaveScreenShot = f + 190;
    Run(test::Cat({At(f, menu), At(f + 25, click(kSaveButtonX + 100, kSaveButtonY + 20)),
                   At(f + 60, secondPage),  // after the screens' 300 ms without input
                   At(f + 80, slot7),       // selects the slot
                   At(f + 95, slot7),       // saves there
                   At(f + 130, menu), At(f + 155, click(kSaveButtonX + 100, kSaveButtonY + 20)),
                   At(kSaveScreenShot - 2, away)}),
        kSaveScreenShot + 1, {f - 1, kSaveScreenShot});
    ASSERT_TRUE(fs::exists(out_ / "game/SaveData/SaveData6.svd")) << "slot 7 was saved";
    EXPECT_FALSE(fs::exists(out_ / "game/SaveData/SaveData0.svd"));
    const auto scene = Shot(f - 1);
    const auto save = Shot(kSaveScreenShot);

    // The save screen opened again is on the second page: slot 7 shows the scene's thumbnail,
    // whose light is the scene's, the other three the "no data" picture.
    EXPECT_GT(Differing(*save, kThumbX, kSlot7ThumbY, *save, kThumbX, kThumbY, 128, 96),
              128 * 96 / 4);
    EXPECT_NEAR(Brightness(*save, kThumbX, kSlot7ThumbY, kThumbX + 128, kSlot7ThumbY + 96),
                Brightness(*scene, 0, 0, 800, 600), 20.0);
    EXPECT_EQ(Differing(*save, kThumbX, kThumbY, *save, kThumbX, kSecondThumbY, 128, 96), 0);
    ExpectPlate(save->Pixel(kSlotX + 4, kSlot7Y + 4), "slot 7's plate");

    // A new start of the game: the menu, the load button, the second page.
    keepGame_ = true;
    const int kLoadScreenShot = f + 85, kLoaded = f + 170;
    Run(test::Cat({At(f, menu), At(f + 25, click(kSaveButtonX + 100, kLoadButtonY + 20)),
                   At(f + 60, secondPage), At(kLoadScreenShot - 5, away), At(f + 100, slot7),
                   At(f + 115, slot7), At(f + 120, away)}),
        kLoaded + 1, {kLoadScreenShot, kLoaded});
    const auto load = Shot(kLoadScreenShot);
    EXPECT_EQ(Differing(*load, kThumbX, kSlot7ThumbY, *save, kThumbX, kSlot7ThumbY, 128, 96), 0)
        << "the load screen shows the thumbnail the save screen showed";
    EXPECT_GT(Bright(*load, kCaptionX1, kCaptionY1 + 2 * kSlotPitch, kCaptionX2,
                     kCaptionY2 + 2 * kSlotPitch, 180),
              Bright(*load, kCaptionX1, kCaptionY1, kCaptionX2, kCaptionY2, 180) * 3 / 2)
        << "slot 7's caption (date, names, text) is longer than an empty slot's";
    ExpectScene(*load, "demo_load_page2",
                {kCaption(0), kCaption(1), kCaption(2), kCaption(3), kSlot7ThumbText,
                 kNameLeftOfSlots, kWindowLeftOfSlots, kWindowRightOfSlots});
    // The loaded game shows the scene that was saved. (The goldens black out text in the shots,
    // so they come last.)
    const auto loaded = Shot(kLoaded);
    EXPECT_LT(Differing(*loaded, 0, 0, *scene, 0, 0, 800, 600), 800 * 600 / 100);
    ExpectScene(*save, "demo_save_page2",
                {kCaption(0), kCaption(1), kCaption(2), kCaption(3), kSlot7ThumbText,
                 kNameLeftOfSlots, kWindowLeftOfSlots, kWindowRightOfSlots});
}

TEST_F(DemoScreensTest, TheBackLogScrolledToTheTopListsTheThreePagesOneBelowAnother) {
    // The choice (the third page read) is on the screen by frame 1410. The back-log opens on the
    // newest two entries (DefaultViewCount=2); a second wheel step up shows the first page too.
    constexpr int kWheel = 1420, kLogShot = kWheel + 40;
    Run(test::Cat({At(kWheel - 2, " move 760 30\n"), At(kWheel, " wheel 1\n"),
                   At(kWheel + 20, " wheel 1\n")}),
        kLogShot + 1, {kWheel - 1, kLogShot});
    const auto scene = Shot(kWheel - 1);
    const auto log = Shot(kLogShot);
    const auto [x1, y1, x2, y2] = kLogList;
    EXPECT_GT(Bright(*log, x1, y1, x2, y2, 180), 1000) << "the pages' text";
    EXPECT_EQ(Bright(*log, 0, 300, 80, 600, 180), 0) << "left of the voice icons";
    // $B0000010 leaves under a third of the scene's light.
    EXPECT_LT(Brightness(*log, 0, 300, 80, 600), Brightness(*scene, 0, 300, 80, 600) * 0.5);
    // Each entry begins with the speaker's name in its own colour ($FFFFD080, told from the pink
    // of "いいお天気" by its green): three names, on rows of their own, each entry's lines below
    // the one before.
    std::vector<int> nameRows;
    for (int y = y1; y < y2; ++y) {
        int orange = 0;
        for (int x = x1; x < x2; ++x) {
            const uint32_t p = log->Pixel(x, y);
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            orange += r > 200 && g > 170 && g < 230 && b < 150 ? 1 : 0;
        }
        if (orange >= 3 && (nameRows.empty() || y > nameRows.back() + 24)) nameRows.push_back(y);
    }
    ASSERT_EQ(nameRows.size(), 3u) << "three names, apart";
    EXPECT_GT(nameRows[1] - nameRows[0], 40) << "the first entry's text lies between";
    EXPECT_GT(nameRows[2] - nameRows[1], 60) << "the second entry has two lines";
    ExpectScene(
        *log, "demo_backlog_top",
        {kLogEntry1, kLogEntry2, kLogEntry3, kWalkLabel, kHomeLabel, kNamePlate, kWindowText});
}

// A click on the first page's entry in the back-log plays its voice again: the same run without
// the click sounds the same up to it and differs from the click's frame on.
TEST_F(DemoScreensTest, AClickOnAVoicedEntryOfTheBackLogPlaysItsVoice) {
    constexpr int kWheel = 1300, kClick = 1320, kFrames = 1400;
    const std::string open =
        test::Cat({At(kWheel - 2, " move 760 30\n"), At(kWheel, " wheel 1\n")});
    // The first entry, oldest, tops the list at 120,96.
    Run(test::Cat({open, At(kClick, " click 300 104\n"), At(kClick + 40, " move 760 30\n")}),
        kFrames, {});
    const std::vector<uint8_t> clicked = Sound();
    Run(test::Cat({open, At(kClick + 40, " move 760 30\n")}), kFrames, {});
    const std::vector<uint8_t> quiet = Sound();
    ASSERT_EQ(clicked.size(), quiet.size());
    const test::TSoundDifference d = Difference(clicked, quiet);
    ASSERT_GE(d.start, 0) << "the click changed nothing that is heard";
    const double clickTime = kClick * 0.016;  // 16 ms a frame headless
    EXPECT_GE(d.start, clickTime);
    EXPECT_LT(d.start, clickTime + 0.1) << "the voice starts within a few frames of the click";
    EXPECT_GT(d.largest, 2000) << "the voice is clearly heard";
}

}  // namespace
}  // namespace suzuri
