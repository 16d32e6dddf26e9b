// The demo played from its title to each of its endings, headless, with scripted input: the start
// button clicked, the answer chosen with the mouse for one ending and with the arrow keys and
// Enter for the other; and the exit button. Shots at the key moments are compared with golden
// pictures (with the text blacked out: its glyphs come from the machine's installed faces) and
// checked by numbers that hold whatever the golden files say; the captured sound is checked for
// the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "e2e/DemoRun.h"
#include "graphics/ARGB8888.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

const std::string kEngine = SUZURI_ENGINE;

// The frames of the demo's timeline (16 ms a frame headless, at its 60 frames a second): the title
// is fading in at 30 and takes clicks from 14 on; the answers are on the screen by frame 1400.
constexpr int kTitleShot = 30;
constexpr int kStartClick = 40;
constexpr int kChoiceShot = 1410;
constexpr int kAnswer = 1420;
constexpr int kEndingShot = 1650;
constexpr int kFrames = 1700;

class DemoPlayTest : public test::DemoRunTest {
  protected:
    // Plays the demo with `input` after the start click.
    void Play(const std::string& input) {
        Run(test::Cat({std::to_string(kStartClick), " click 400 404\n", input}), "exit\n", kFrames);
    }

    // A run with the shots of the title, the choice and the ending that fall within it, and the
    // extra shots.
    void Run(const std::string& input, const std::string& answers, int frames) {
        std::vector<int> shots = extraShots_;
        for (int f : {kTitleShot, kChoiceShot, kEndingShot}) {
            if (f <= frames) shots.push_back(f);
        }
        DemoRunTest::Run(input, answers, frames, shots);
    }

    std::vector<int> extraShots_;
};

// The text on the screens: the title, the labels of the buttons, the dialogue window with its
// name plate.
constexpr std::array<int, 4> kTitleText{0, 140, 800, 230};
constexpr std::array<int, 4> kStartLabel{282, 382, 518, 428};
constexpr std::array<int, 4> kExitLabel{282, 452, 518, 498};
constexpr std::array<int, 4> kWalkLabel{282, 202, 518, 248};
constexpr std::array<int, 4> kHomeLabel{282, 282, 518, 328};
constexpr std::array<int, 4> kNamePlate{36, 384, 336, 416};
constexpr std::array<int, 4> kWindowText{40, 440, 760, 580};

// The title: the start button's plate is on the screen, and the music plays.
void ExpectTitleAndMusic(const TARGB8888& title, int musicPeak) {
    const uint32_t plate = title.Pixel(300, 390);
    EXPECT_GT(plate & 0xFF, (plate >> 16) & 0xFF) << std::hex << plate << ": a blue plate";
    EXPECT_GT(musicPeak, 2000) << "the music is heard";
}

TEST_F(DemoPlayTest, TheFirstAnswerChosenWithTheMouseLeadsToTheFirstEnding) {
    Play(test::Cat({std::to_string(kAnswer), " click 400 224\n"}));
    const auto title = Shot(kTitleShot);
    ExpectTitleAndMusic(*title, Peak(2, 4));
    const auto choice = Shot(kChoiceShot);
    // Two answer plates, one above the other, over the scene.
    for (int y : {210, 290}) {
        const uint32_t p = choice->Pixel(300, y);
        EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF) << std::hex << p << " at y " << y;
    }
    const auto ending = Shot(kEndingShot);
    EXPECT_NE(ending->Pixel(300, 210), choice->Pixel(300, 210)) << "the answers are gone";
    // The first ending warms the sky.
    EXPECT_GT(Brightness(*ending, 0, 0, 800, 200), Brightness(*choice, 0, 0, 800, 200));
    ExpectScene(*title, "demo_title", {kTitleText, kStartLabel, kExitLabel});
    ExpectScene(*choice, "demo_choice", {kWalkLabel, kHomeLabel, kNamePlate, kWindowText});
    ExpectScene(*ending, "demo_ending_walk", {kNamePlate, kWindowText});
}

TEST_F(DemoPlayTest, TheSecondAnswerChosenWithTheKeysLeadsToTheSecondEnding) {
    // The pointer starts away from the answers; down twice moves it to the second one, and
    // Enter clicks there.
    const int a = kAnswer;
    Play(test::Cat({std::to_string(a), " move 10 10\n", std::to_string(a + 1), " key 40\n",
                    std::to_string(a + 3), " key 40\n", std::to_string(a + 6), " key 13\n"}));
    ExpectTitleAndMusic(*Shot(kTitleShot), Peak(2, 4));
    const auto choice = Shot(kChoiceShot);
    const auto ending = Shot(kEndingShot);
    // The second ending darkens the sky to night.
    EXPECT_LT(Brightness(*ending, 0, 0, 800, 200), Brightness(*choice, 0, 0, 800, 200) - 10);
    ExpectScene(*ending, "demo_ending_home", {kNamePlate, kWindowText});
}

// Reaching the choice saves the game there; the next start offers "つづきから" on the title, which
// goes straight back to the choice.
TEST_F(DemoPlayTest, ContinueOnTheTitleReturnsToTheChoice) {
    Run(test::Cat({std::to_string(kStartClick), " click 400 404\n"}), "exit\n", kChoiceShot);
    ASSERT_TRUE(fs::exists(out_ / "game/SaveData/SelectSaveData.svd"));
    const auto choice = Shot(kChoiceShot);
    keepGame_ = true;
    constexpr int kResumed = 90;
    extraShots_ = {kResumed};
    Run(test::Cat({std::to_string(kStartClick), " click 400 544\n"}), "exit\n", kResumed + 5);
    const auto title = Shot(kTitleShot);
    const uint32_t plate = title->Pixel(300, 530);
    EXPECT_GT(plate & 0xFF, (plate >> 16) & 0xFF) << std::hex << plate << ": a third plate";
    // The scene of the choice again, from the save: the same picture.
    auto resumed = Shot(kResumed);
    EXPECT_EQ(resumed->Pixel(300, 210), choice->Pixel(300, 210));
    ExpectScene(*resumed, "demo_choice", {kWalkLabel, kHomeLabel, kNamePlate, kWindowText});
}

// The voice of the first page: the same run with the player's voice muted sounds the same up to
// that page and differs there.
TEST_F(DemoPlayTest, TheVoiceIsHeardWithTheFirstPage) {
    constexpr int kFirstPageFrames = 320;  // 5.1 s: the page has typed out by then
    Run(test::Cat({std::to_string(kStartClick), " click 400 404\n"}), "exit\n", kFirstPageFrames);
    const std::vector<uint8_t> withVoice = Sound();
    // The settings file the first run wrote, with the voice muted.
    const std::vector<uint8_t> written = test::ReadFile(out_ / "game/GameData/System/config.txt");
    playerSettings_.assign(written.begin(), written.end());
    const size_t mute = playerSettings_.find("VOICEMute=0");
    ASSERT_NE(mute, std::string::npos) << playerSettings_;
    playerSettings_[mute + 10] = '1';
    Run(test::Cat({std::to_string(kStartClick), " click 400 404\n"}), "exit\n", kFirstPageFrames);
    const std::vector<uint8_t> muted = Sound();
    ASSERT_EQ(withVoice.size(), muted.size());
    const test::TSoundDifference d = Difference(withVoice, muted);
    ASSERT_GE(d.start, 0) << "muting the voice changed nothing";
    // The title, the fade into the scene and the walk take about two and a half seconds after
    // the click; the voice starts with its page's frame.
    EXPECT_GT(d.start, 2.5);
    EXPECT_LT(d.start, 5.0);
    EXPECT_GT(d.largest, 2000) << "the voice is clearly heard";
}

// The title left alone for ten seconds plays the opening movie in place of the game's picture,
// with the music turned down; a click skips it and the title is back.
TEST_F(DemoPlayTest, TheTitleLeftAlonePlaysTheOpeningMovieThatAClickSkips) {
    // The title waits from about frame 50; ten seconds at 16 ms a frame later the movie starts.
    constexpr int kDuringMovie = 740, kSkip = 760, kAfter = 790;
    extraShots_ = {kDuringMovie, kAfter};
    Run(test::Cat({std::to_string(kSkip), " click 400 300\n"}), "exit\n", kAfter);
    const auto movie = Shot(kDuringMovie);
    // The movie's picture scaled to the screen: its dark blue field and the red bar at the bottom
    // left, and no title plate.
    const uint32_t field = movie->Pixel(60, 100);
    EXPECT_LT((field >> 16) & 0xFF, 0x40u) << std::hex << field;
    EXPECT_GT(field & 0xFF, 0x48u) << std::hex << field;
    const uint32_t bar = movie->Pixel(100, 550);
    EXPECT_GT((bar >> 16) & 0xFF, 0xB0u) << std::hex << bar;
    EXPECT_LT(bar & 0xFF, 0x60u) << std::hex << bar;
    // The click skipped it: the title with its start button.
    ExpectTitleAndMusic(*Shot(kAfter), Peak(2, 4));
}

// The title's second button asks whether to leave; yes ends the game there.
TEST_F(DemoPlayTest, TheExitButtonLeavesTheGameAfterAskingFirst) {
    Run(test::Cat({std::to_string(kStartClick), " click 400 474\n"}), "yes\n", 400);
    const std::vector<uint8_t> log = test::ReadFile(out_ / "frames.txt");
    const auto frames = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    EXPECT_GT(frames, static_cast<size_t>(kStartClick));
    EXPECT_LT(frames, static_cast<size_t>(kStartClick + 10)) << "the game ended at the click";
}

}  // namespace
}  // namespace suzuri
