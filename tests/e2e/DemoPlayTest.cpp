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

#include "Golden.h"
#include "TestUtil.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"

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

class DemoPlayTest : public ::testing::Test {
  protected:
    // Plays the demo with `input` after the start click; shots "N.png" and the sound in out.wav.
    void Play(const std::string& input) {
        Run(test::Cat({std::to_string(kStartClick), " click 400 404\n", input}), "exit\n", kFrames);
    }

    // The demo run headless with this input and these dialog answers for at most `frames`
    // frames; the frame log in frames.txt.
    void Run(const std::string& input, const std::string& answers, int frames) {
        const fs::path demo = fs::path(kEngine).parent_path().parent_path() / "demo";
        ASSERT_TRUE(fs::exists(demo / "GameData/data0.pack")) << demo;
        if (!keepGame_) {
            fs::remove_all(out_ / "game");
            fs::create_directories(out_ / "game/GameData");
            fs::copy(demo / "GameData", out_ / "game/GameData", fs::copy_options::recursive);
        }
        if (!playerSettings_.empty()) {
            fs::create_directories(out_ / "game/GameData/System");
            test::WriteFile(out_ / "game/GameData/System/config.txt", playerSettings_);
        }
        test::WriteFile(out_ / "answers.txt", answers);
        test::WriteFile(out_ / "input.txt", input);
        std::string shots;
        std::vector<int> frameList = {kTitleShot, kChoiceShot, kEndingShot};
        frameList.insert(frameList.end(), extraShots_.begin(), extraShots_.end());
        for (int f : frameList) {
            if (f > frames) continue;
            shots +=
                test::Cat({" --shot ", std::to_string(f), ":", out_ / std::to_string(f), ".png"});
        }
        const test::RunResult r = test::RunCommand(
            test::Cat({"XDG_RUNTIME_DIR=", out_.Path(), " ", kEngine, " --headless ", out_ / "game",
                       " --answers ", out_ / "answers.txt", " --input ", out_ / "input.txt",
                       " --frames ", std::to_string(frames), shots, " --audio-out ",
                       out_ / "out.wav", " --frame-log ", out_ / "frames.txt", " 2>&1"}));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_FALSE(fs::exists(out_ / "game/ERRORLOG.txt")) << "the demo ran without an error";
    }

    std::unique_ptr<TARGB8888> Shot(int frame) {
        auto image = std::make_unique<TARGB8888>();
        TMemoryStream stream(test::ReadFile(out_ / (std::to_string(frame) + ".png")));
        DecodePng(stream, *image);
        return image;
    }

    // Mean brightness (0–255) of the rectangle.
    static double Brightness(const TARGB8888& image, int x1, int y1, int x2, int y2) {
        double sum = 0;
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) {
                const uint32_t p = image.Pixel(x, y);
                sum += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
            }
        }
        return sum / ((x2 - x1) * (y2 - y1));
    }

    // The loudest sample between the two times (seconds) of the captured sound.
    int Peak(double from, double to) {
        const std::vector<uint8_t> wav = test::ReadFile(out_ / "out.wav");
        const size_t start = 44 + static_cast<size_t>(from * 44100) * 4;
        const size_t end = std::min(wav.size(), 44 + static_cast<size_t>(to * 44100) * 4);
        int peak = 0;
        for (size_t i = start; i + 1 < end; i += 2) {
            peak = std::max(
                peak, std::abs(static_cast<int>(static_cast<int16_t>(wav[i] | wav[i + 1] << 8))));
        }
        return peak;
    }

    // The shot with its text areas blacked out, compared with the golden picture.
    void ExpectScene(TARGB8888& shot, const std::string& golden,
                     std::initializer_list<std::array<int, 4>> textAreas) {
        for (const auto& [x1, y1, x2, y2] : textAreas) {
            for (int y = y1; y < y2; ++y) {
                for (int x = x1; x < x2; ++x) shot.SetPixel(x, y, 0xFF000000u);
            }
        }
        test::ExpectGolden(shot, golden);
    }

    test::TempDir out_;
    // The player's settings file (GameData\System\config.txt) of the next run; none when empty.
    std::string playerSettings_;
    // The next run plays the game folder of the last one (its saves) instead of a fresh copy.
    bool keepGame_ = false;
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
    const std::vector<uint8_t> withVoice = test::ReadFile(out_ / "out.wav");
    // The settings file the first run wrote, with the voice muted.
    const std::vector<uint8_t> written = test::ReadFile(out_ / "game/GameData/System/config.txt");
    playerSettings_.assign(written.begin(), written.end());
    const size_t mute = playerSettings_.find("VOICEMute=0");
    ASSERT_NE(mute, std::string::npos) << playerSettings_;
    playerSettings_[mute + 10] = '1';
    Run(test::Cat({std::to_string(kStartClick), " click 400 404\n"}), "exit\n", kFirstPageFrames);
    const std::vector<uint8_t> muted = test::ReadFile(out_ / "out.wav");
    ASSERT_EQ(withVoice.size(), muted.size());
    // The first sample pair that differs, in seconds, and the largest difference.
    size_t first = 0;
    int largest = 0;
    for (size_t i = 44; i + 1 < withVoice.size(); i += 2) {
        const int a = static_cast<int16_t>(withVoice[i] | withVoice[i + 1] << 8);
        const int b = static_cast<int16_t>(muted[i] | muted[i + 1] << 8);
        if (a != b && first == 0) first = i;
        largest = std::max(largest, std::abs(a - b));
    }
    ASSERT_NE(first, 0u) << "muting the voice changed nothing";
    const double start = static_cast<double>(first - 44) / (44100 * 4);
    // The title, the fade into the scene and the walk take about three seconds after the click.
    EXPECT_GT(start, 3.0);
    EXPECT_LT(start, 5.0);
    EXPECT_GT(largest, 2000) << "the voice is clearly heard";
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
