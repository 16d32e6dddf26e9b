// The demo played from its title to each of its endings, headless, with scripted input: the start
// button clicked, the answer chosen with the mouse for one ending and with the arrow keys and
// Enter for the other. Shots at the key moments and the captured sound are checked.
#include <gtest/gtest.h>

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

// The frames of the demo's timeline (40 frames a second): the title has faded in by 30 and takes
// clicks from 14 on; the answers are on the screen by frame 1400.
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
        const fs::path demo = fs::path(kEngine).parent_path().parent_path() / "demo";
        ASSERT_TRUE(fs::exists(demo / "GameData/data0.pack")) << demo;
        fs::create_directories(out_ / "game/GameData");
        fs::copy(demo / "GameData", out_ / "game/GameData", fs::copy_options::recursive);
        test::WriteFile(out_ / "answers.txt", "exit\n");
        test::WriteFile(out_ / "input.txt",
                        test::Cat({std::to_string(kStartClick), " click 400 404\n", input}));
        std::string shots;
        for (int f : {kTitleShot, kChoiceShot, kEndingShot}) {
            shots +=
                test::Cat({" --shot ", std::to_string(f), ":", out_ / std::to_string(f), ".png"});
        }
        const test::RunResult r = test::RunCommand(test::Cat(
            {"XDG_RUNTIME_DIR=", out_.Path(), " ", kEngine, " --headless ", out_ / "game",
             " --answers ", out_ / "answers.txt", " --input ", out_ / "input.txt", " --frames ",
             std::to_string(kFrames), shots, " --audio-out ", out_ / "out.wav", " 2>&1"}));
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

    test::TempDir out_;
};

// The title: the start button's plate is on the screen, and the music plays.
void ExpectTitleAndMusic(const TARGB8888& title, int musicPeak) {
    const uint32_t plate = title.Pixel(300, 390);
    EXPECT_GT(plate & 0xFF, (plate >> 16) & 0xFF) << std::hex << plate << ": a blue plate";
    EXPECT_GT(musicPeak, 2000) << "the music is heard";
}

TEST_F(DemoPlayTest, TheFirstAnswerChosenWithTheMouseLeadsToTheFirstEnding) {
    Play(test::Cat({std::to_string(kAnswer), " click 400 224\n"}));
    ExpectTitleAndMusic(*Shot(kTitleShot), Peak(2, 4));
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
}

}  // namespace
}  // namespace suzuri
