// The settings dialogs through the headless runner: the start-up dialog decides whether the game
// starts and what it stores, the in-game dialog is filled from answers, both look as their golden
// pictures, and the music slider is heard at once in the captured sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "Golden.h"
#include "TestUtil.h"
#include "app/RunnerScene.h"
#include "base/Stream.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
// The theme's colours: the slate title bar and the paper the controls sit on.
constexpr uint32_t kTitleBar = 0x5C6B7D;
constexpr uint32_t kPaper = 0xF4F2EE;

class SettingsDialogRunTest : public test::RunnerSceneTest {
  protected:
    // Game.dat with or without the start-up dialog, and the game's default settings.
    void SetGame(bool startupDialog) {
        game_.SetText("System\\etc\\Game.dat",
                      test::Cat({"GameTitle=試験ゲーム\r\nConfigStartupSkip=",
                                 startupDialog ? "FALSE" : "TRUE",
                                 "\r\nScreenWidth=64\r\nScreenHeight=48\r\n"}));
        game_.SetText("System\\etc\\Config.txt", "FPSLimit=40\r\nBGMVolume=255\r\n");
    }
    std::string PlayerSettings() const {
        const std::string path = game_ / "GameData/System/config.txt";
        if (!fs::exists(path)) return {};
        const std::vector<uint8_t> bytes = test::ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // The shot with its text areas blacked out (the glyphs come from the machine's installed
    // faces), compared with the golden picture.
    static void ExpectDialog(TARGB8888& shot, const std::string& golden,
                             std::initializer_list<std::array<int, 4>> textAreas) {
        for (const auto& [x1, y1, x2, y2] : textAreas) {
            for (int y = y1; y < y2; ++y) {
                for (int x = x1; x < x2; ++x) shot.SetPixel(x, y, 0xFF000000u);
            }
        }
        test::ExpectGolden(shot, golden);
    }
    // Pixels within 6 of a colour in every channel (SDL's software renderer, which draws the
    // shots, loses a few levels when it blends a picture).
    static int Count(const TARGB8888& image, uint32_t rgb) {
        int n = 0;
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < image.Width(); ++x) {
                bool near = true;
                for (int shift : {0, 8, 16}) {
                    const int a = static_cast<int>(image.Pixel(x, y) >> shift & 0xFF);
                    near = near && std::abs(a - static_cast<int>(rgb >> shift & 0xFF)) <= 6;
                }
                n += near;
            }
        }
        return n;
    }
};

TEST_F(SettingsDialogRunTest, TheStartupDialogDecidesWhetherTheGameStarts) {
    SetGame(true);
    SetScript("\\gvar,int,ran\r\n\\cal,ran=1\r\n");
    const struct {
        const char* answers;
        bool starts;
        const char* fps;
    } cases[] = {
        {"fps=80 FPS\nstart\n", true, "FPSLimit=80"},
        {"fps=80 FPS\nquit\n", false, "FPSLimit=40"},
        {"fps=80 FPS\nclose\n", false, "FPSLimit=40"},
        {"", true, "FPSLimit=40"},  // unanswered: it starts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        fs::remove(out_ / "vars.json");
        fs::remove(game_ / "GameData/System/config.txt");
        test::WriteFile(answers_, c.answers);
        const test::RunResult r = RunWith("--frames 3 --dump-vars vars.json");
        // A game the player did not start wrote no dump: the run that asked for one fails.
        EXPECT_EQ(r.status, c.starts ? 0 : 1) << r.output;
        EXPECT_NE(r.output.find("[form] startup 起動設定"), std::string::npos) << r.output;
        EXPECT_EQ(fs::exists(out_ / "vars.json"), c.starts) << r.output;
        // The player's file is written either way, with the record as the answer left it.
        EXPECT_NE(PlayerSettings().find(c.fps), std::string::npos) << PlayerSettings();
    }
    SetGame(false);
    fs::remove(out_ / "vars.json");
    test::WriteFile(answers_, "");
    const test::RunResult r = RunWith("--frames 3 --dump-vars vars.json");
    EXPECT_EQ(r.output.find("[form]"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(out_ / "vars.json"));
}

TEST_F(SettingsDialogRunTest, StartupDialogPicture) {
    SetGame(true);
    SetScript("");
    // The preview plays System\Startup\Startup.b: a blue square with a red one inside, drawn
    // 320 × 320 and shown at 240 × 240.
    AddAnimation("System\\Startup\\Startup.b",
                 "frame 320 320\nmotion \"play\"\nlayer \"mark\"\n"
                 "key t=0 type=fill dst=40,40,120,120 mul=#FF0000 prio=1\nlayer \"back\"\n"
                 "key t=0 type=fill dst=0,0,320,320 mul=#336699\n");
    test::WriteFile(answers_, "fps=80 FPS\nstart\n");
    const test::RunResult r = RunWith("--frames 2 --dialog-shot 1:startup.png");
    ASSERT_EQ(r.status, 0) << r.output;
    std::unique_ptr<TARGB8888> shot = Shot("startup.png");
    ASSERT_EQ(shot->Width(), 560);
    ASSERT_EQ(shot->Height(), 560);
    // The red square, 80 pixels drawn at three quarters: about 60 × 60 pure red pixels.
    const int red = Count(*shot, 0xFF0000);
    EXPECT_GT(red, 56 * 56);
    EXPECT_LE(red, 60 * 60);
    EXPECT_EQ(Rgb(*shot, 300, 10), kTitleBar);
    EXPECT_EQ(Rgb(*shot, 10, 300), kPaper);
    ExpectDialog(*shot, "dialog_startup",
                 {{0, 0, 120, 28},      // caption
                  {14, 38, 530, 64},    // tab names
                  {10, 70, 205, 215},   // labels
                  {205, 70, 415, 215},  // entries
                  {14, 470, 160, 500},  // reset button
                  {340, 510, 560, 560}});
}

TEST_F(SettingsDialogRunTest, ConfigDialogFilledFromAnswersWithItsPicture) {
    SetGame(false);
    SetScript("\\scp,sys\r\n\\c\r\n");
    test::WriteFile(answers_, "page=volume\nbgm=5\nse=0\nok\n");
    const test::RunResult r = RunWith("--frames 5 --dialog-shot config.png");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[form] config コンフィグ設定"), std::string::npos) << r.output;
    const std::string settings = PlayerSettings();
    EXPECT_NE(settings.find("BGMVolume=127"), std::string::npos) << settings;
    EXPECT_NE(settings.find("SEVolume=0"), std::string::npos) << settings;
    std::unique_ptr<TARGB8888> shot = Shot("config.png");
    ASSERT_EQ(shot->Width(), 600);
    ASSERT_EQ(shot->Height(), 500);
    EXPECT_EQ(Rgb(*shot, 400, 10), kTitleBar);
    // The sliders' thumbs (slate): the music half way along its track, the effects at its start.
    EXPECT_EQ(Rgb(*shot, 323, 89), kTitleBar);
    EXPECT_EQ(Rgb(*shot, 216, 125), kTitleBar);
    EXPECT_NE(Rgb(*shot, 216, 89), kTitleBar);
    EXPECT_EQ(Rgb(*shot, 10, 300), kPaper);
    ExpectDialog(*shot, "dialog_config_volume",
                 {{0, 0, 160, 28},      // caption
                  {14, 38, 600, 64},    // tab names
                  {10, 70, 205, 500},   // labels and the reset button
                  {450, 70, 600, 180},  // the sliders' values
                  {380, 450, 600, 500}});
}

TEST_F(SettingsDialogRunTest, TheMusicSliderIsHeardAtOnceAndCancelRestoresIt) {
    SetGame(false);
    game_.SetBytes(
        "sweep.ogg",
        test::ReadFile(
            (fs::path(__FILE__).parent_path() / "../data/sound/sweep_loop.ogg").string()));
    SetScript("\\scp,snd(0)\r\n\\l,\"sweep.ogg\"\r\n\\p,1\r\n\\wait,1500\r\n\\scp,sys\r\n\\c\r\n");
    // Music is decoded half a stream buffer ahead with its group's volume: a short buffer (halves
    // of 93 ms) lets the change be heard within a tenth of a second.
    fs::create_directories(game_ / "GameData/System");
    test::WriteFile(game_ / "GameData/System/config.txt", "StreamLength=32768\r\n");
    // The music off for twenty answers of 50 ms each, then the dialog cancelled.
    std::string answers;
    for (int i = 0; i < 20; ++i) answers += "bgm=0\n";
    test::WriteFile(answers_, answers + "cancel\n");
    const test::RunResult r = RunWith("--frames 180 --audio-out out.wav");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> wav = test::ReadFile(out_ / "out.wav");
    ASSERT_GT(wav.size(), 44u + 4u * kRate * 4);
    // The loudest sample of each 10 ms of the left channel.
    std::vector<int> peaks;
    for (size_t i = 44; i + 4 <= wav.size(); i += 4 * kRate / 100) {
        int peak = 0;
        for (size_t j = i; j < std::min(wav.size(), i + 4 * kRate / 100); j += 4) {
            peak = std::max(peak, std::abs(static_cast<int16_t>(LoadLE16(&wav[j]))));
        }
        peaks.push_back(peak);
    }
    // Sound from the start; silence from the dialog's first answer, for its twenty answers.
    const auto first = std::find_if(peaks.begin(), peaks.end(), [](int p) { return p > 1000; });
    ASSERT_NE(first, peaks.end());
    const auto silent = std::find(first, peaks.end(), 0);
    ASSERT_NE(silent, peaks.end());
    const auto back = std::find_if(silent, peaks.end(), [](int p) { return p > 1000; });
    ASSERT_NE(back, peaks.end());
    // The music starts with its frame; a volume change is heard once what was mixed ahead has
    // played (up to two halves of 93 ms).
    EXPECT_GE(silent - first, 150) << "the dialog opens after the script's 1.5 s";
    EXPECT_LE(silent - first, 150 + 19 + 1);
    EXPECT_NEAR(back - silent, 100, 10) << "twenty answers of 50 ms";

    // Restored: the music is as loud after the dialog as before it.
    const int before = *std::max_element(first, silent);
    const int after = *std::max_element(back, std::min(back + 100, peaks.end()));
    EXPECT_NEAR(after, before, before / 50);
}

}  // namespace
}  // namespace suzuri
