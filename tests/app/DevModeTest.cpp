// The development mode: a game run from its source folder in this process, its files edited
// between frames and the changes seen in the next pictures; F5 and F12; the maker's own file, line
// and column in a script error; and the runner's --dev.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "anim/AnimDescription.h"
#include "anim/AnimationData.h"
#include "app/DevMode.h"
#include "app/GameHost.h"
#include "app/KelSystem.h"
#include "app/MainWindow.h"
#include "app/SystemDialogs.h"
#include "base/ErrorLog.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "config/SystemData.h"
#include "graphics/ARGB8888.h"
#include "graphics/DisplayPresenter.h"
#include "graphics/ImageDecoders.h"
#include "input/SystemKeyLib.h"
#include "platform/Platform.h"
#include "script/KelScript.h"
#include "sound/Sound.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;

// The start script: a background picture, then a scene that counts how often it ran and marks
// the top-left corner with a square of `mark`.
std::string StartScript(const std::string& mark) {
    return "@@top\r\n"
           "\\gvar,int,count\r\n"
           "\\gvar,img,bg,mark\r\n"
           "\\scp,bg\r\n"
           "\\l,\"BG\\Sky.png\"\r\n"  // the file on disk is bg/sky.PNG: the pack's rules apply
           "\\p,0,0,0,0\r\n"
           "\\e\r\n"
           "// 場面：ここから\r\n"
           "@@scene\r\n"
           "\\cal,count=count+1\r\n"
           "\\scp,mark\r\n"
           "\\l,\"rect,0,0,8,8,$" +
           mark +
           "\"\r\n"
           "\\p,0,0,1,0\r\n"
           "\\e\r\n"
           "\\wait,100000\r\n";
}

class DevModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(source_ / "system/etc");
        fs::create_directories(source_ / "bg");
        test::WriteFile(source_ / "system/etc/Game.dat",
                        "GameTitle=試験ゲーム\r\nConfigStartupSkip=TRUE\r\nScreenWidth=" +
                            std::to_string(kWidth) + "\r\nScreenHeight=" + std::to_string(kHeight) +
                            "\r\n");
        WritePicture(kRed);
        test::WriteFile(source_ / "StartUp.s", StartScript("FF0000FF"));
    }

    void TearDown() override {
        form_.reset();
        platform_.reset();
        dev_.reset();
        SetSystemDialogs(nullptr);
        chdir_.reset();
    }

    void WritePicture(uint32_t colour) {
        std::string error;
        ASSERT_TRUE(WriteScreenPng(source_ / "bg/sky.PNG",
                                   std::vector<uint32_t>(size_t{kWidth} * kHeight, colour), kWidth,
                                   kHeight, error))
            << error;
    }

    // A maker saves a file well after the last look at the folder; the file system's clock may
    // not have moved on between two writes of a test, so the time is set a second on.
    void Edited(const std::string& relative) {
        const fs::path path = source_ / relative;
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1 + edits_++));
    }

    // Starts the game from the source folder, with the saves in an empty game folder.
    void Start(bool dev = true) {
        ResetSystemData();
        ClearErrorLog();
        ClearScriptErrorFlag();
        chdir_ = std::make_unique<test::ScopedChdir>(game_.Path());
        test::WriteFile(game_ / "answers.txt", "");
        PlatformOptions options;
        options.headless = true;
        options.answersFile = game_ / "answers.txt";
        options.dialogEcho = &echo_;
        platform_ = CreatePlatform(options);
        SetSystemDialogs(&platform_->GetDialogs());
        dev_ = std::make_unique<TDevMode>(source_.Path());
        form_ = std::make_unique<TMainWindow>(*platform_);
        if (dev) form_->SetDevMode(dev_.get());
        form_->Idle();
        ASSERT_EQ(form_->StartState(), 1);
    }

    TKelSystem& System() { return *form_->GameSystem(); }
    TKelScript& Game() { return *System().GameScript(); }

    void Frames(int n) {
        const long target = System().FrameCount() + n;
        for (int calls = 0; System().FrameCount() < target && !form_->Closed() && calls < 100000;
             ++calls) {
            platform_->GetWindow().PumpEvents();
            form_->Idle();
        }
        ASSERT_EQ(System().FrameCount(), target);
    }

    // A key held for one frame, then let go.
    void PressKey(int vk) {
        platform_->GetInputSource().PostKey(vk, true);
        Frames(1);
        platform_->GetInputSource().PostKey(vk, false);
        Frames(1);
    }

    uint32_t Shown(int x, int y) {
        Display& display = platform_->GetDisplay();
        return display.FrontBuffer()[static_cast<size_t>(y * display.FrontWidth() + x)];
    }
    bool RowHas(int y, uint32_t colour) {
        for (int x = 0; x < kWidth; ++x) {
            if (Shown(x, y) == colour) return true;
        }
        return false;
    }
    int Count() { return Game().Calculation().Evaluate("count", 0).integer; }

    test::TempDir source_;
    test::TempDir game_;
    std::ostringstream echo_;
    std::unique_ptr<test::ScopedChdir> chdir_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<TDevMode> dev_;
    std::unique_ptr<TMainWindow> form_;
    int edits_ = 0;
};

TEST_F(DevModeTest, RunsFromTheSourceFolderAndReloadsAnEditedPictureAndScript) {
    Start();
    Frames(5);
    EXPECT_EQ(Shown(30, 30), kRed);
    EXPECT_EQ(Shown(2, 2), kBlue);
    EXPECT_EQ(Count(), 1);

    // The picture alone: the layer shows the new one, the script runs on undisturbed.
    WritePicture(kGreen);
    Edited("bg/sky.PNG");
    Frames(70);
    EXPECT_EQ(Shown(30, 30), kGreen);
    EXPECT_EQ(Shown(2, 2), kBlue);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(dev_->LastReload().files, std::vector<std::string>{"bg/sky.PNG"});
    EXPECT_EQ(dev_->LastReload().layers, 1);
    EXPECT_FALSE(dev_->LastReload().scriptRestarted);

    // The script: it runs again from the label it last passed, with its variables kept.
    test::WriteFile(source_ / "StartUp.s", StartScript("FFFFFF00"));
    Edited("StartUp.s");
    Frames(70);
    EXPECT_EQ(Shown(2, 2), kYellow);
    EXPECT_EQ(Shown(30, 30), kGreen);
    EXPECT_EQ(Count(), 2);
    EXPECT_TRUE(dev_->LastReload().scriptRestarted);
    EXPECT_EQ(dev_->LastReload().label, "@@scene");
    EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(DevModeTest, TheReloadNoticeStaysThreeSecondsAtTheBottom) {
    Start();
    Frames(5);
    EXPECT_FALSE(RowHas(kHeight - 1, kDevNoticeBackground));
    WritePicture(kGreen);
    Edited("bg/sky.PNG");
    Frames(70);
    EXPECT_TRUE(RowHas(kHeight - 1, kDevNoticeBackground));
    EXPECT_FALSE(dev_->LastReload().notice.empty());
    Frames(200);
    EXPECT_FALSE(RowHas(kHeight - 1, kDevNoticeBackground));
    EXPECT_EQ(Shown(30, kHeight - 1), kGreen);
}

TEST_F(DevModeTest, F5ReloadsByHandInsteadOfTheGamesQuickSave) {
    for (bool dev : {true, false}) {
        SCOPED_TRACE(dev ? "development mode" : "normal run");
        Start(dev);
        Frames(20);
        Game().SetLockMask(0);
        System().GameHost()->SystemKeys().Bind(kDevReloadKey, "quicksave", "", "0");
        PressKey(kDevReloadKey);
        Frames(15);
        bool saved = false;
        for (const auto& entry : fs::directory_iterator(game_ / "SaveData")) {
            saved = saved || entry.path().filename().string().starts_with("QuickSaveData");
        }
        EXPECT_EQ(saved, !dev);
        EXPECT_EQ(Count(), dev ? 2 : 1);  // by hand the scene runs again
        EXPECT_EQ(dev_->LastReload().scriptRestarted, dev);
        TearDown();
        fs::remove_all(game_ / "SaveData");
    }
}

TEST_F(DevModeTest, F12ShowsWhereTheGameScriptIs) {
    Start();
    Frames(20);  // past the input's dead time after start-up
    EXPECT_FALSE(dev_->OverlayShown());
    EXPECT_EQ(Shown(2, 2), kBlue);
    PressKey(kDevOverlayKey);
    EXPECT_TRUE(dev_->OverlayShown());
    EXPECT_EQ(Shown(0, 0), kDevOverlayBackground);
    const std::vector<std::string> lines = dev_->OverlayLines(Game());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Cp932ToUtf8(lines[0]), "ファイル: StartUp.s");
    EXPECT_EQ(Cp932ToUtf8(lines[1]), "ラベル: @@scene");
    EXPECT_EQ(Cp932ToUtf8(lines[2]), "行: 15");
    EXPECT_EQ(Cp932ToUtf8(lines[3]), "待ち: 時間");
    PressKey(kDevOverlayKey);
    EXPECT_FALSE(dev_->OverlayShown());
    EXPECT_EQ(Shown(2, 2), kBlue);
}

TEST_F(DevModeTest, AScriptErrorNamesTheMakersFileLineAndColumn) {
    fs::create_directories(source_ / "シナリオ");
    // The second command of line 3 comes after twelve characters (eighteen UTF-8 bytes, fifteen
    // Shift-JIS bytes).
    test::WriteFile(source_ / "シナリオ/First章.s",
                    "@@first\r\n// 第一章\r\n\\cal,s=\"日本語\"\\cal,x=(\r\n\\wait,100000\r\n");
    test::WriteFile(
        source_ / "StartUp.s",
        "@@top\r\n\\gvar,str,s\r\n\\gvar,int,x\r\n\\go,\"@@first\",\"シナリオ\\first章.s\"\r\n");
    Start();
    Frames(5);
    EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayScriptError);
    const std::vector<std::string>& log = ErrorLogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), Utf8ToCp932("[ソース]:シナリオ/First章.s:3:13")),
              log.end())
        << Cp932ToUtf8(log.empty() ? std::string() : log.back());

    // Put right, the file is read again and the game goes on from the label.
    test::WriteFile(source_ / "シナリオ/First章.s",
                    "@@first\r\n// 第一章\r\n\\cal,s=\"日本語\"\\cal,x=3\r\n\\wait,100000\r\n");
    Edited("シナリオ/First章.s");
    Frames(70);
    EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayNone);
    EXPECT_EQ(Game().Calculation().Evaluate("x", 0).integer, 3);
    EXPECT_EQ(dev_->LastReload().label, "@@first");
}

TEST_F(DevModeTest, ATextWithoutAShiftJisFormIsReportedWithItsLineAndColumn) {
    test::WriteFile(source_ / "StartUp.s", "@@top\r\n\\cal,a=1\r\n// 😀\r\n\\wait,100000\r\n");
    Start();
    Frames(3);
    EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayScriptError);
    std::string log;
    for (const std::string& line : ErrorLogLines()) log += Cp932ToUtf8(line) + "\n";
    EXPECT_NE(log.find("StartUp.s: no Shift-JIS form for the character at line 3, column 4"),
              std::string::npos)
        << log;
}

TEST_F(DevModeTest, ARebuiltAnimationIsShownAnewWhereItWas) {
    // The layer holds the decoded pictures of the animation it shows: it must load the file again.
    auto write = [&](uint32_t colour) {
        std::string error;
        ASSERT_TRUE(WriteScreenPng(game_ / "sq.png", std::vector<uint32_t>(16 * 16, colour), 16, 16,
                                   error));
        const std::vector<uint8_t> png = test::ReadFile(game_ / "sq.png");
        const TABMPFileData data = animtool::ParseAnimationDescription(
            "frame 16 16\nimage sq \"sq.png\" png\nmotion \"still\"\nlayer \"one\"\n"
            "key t=0 type=stretch img=sq src=0,0,16,16 dst=0,0,16,16\n",
            "face.txt", [&png](const std::string&) { return png; });
        fs::create_directories(source_ / "chara");
        test::WriteFile(source_ / "chara/face.b", WriteAnimationFile(data));
    };
    write(kRed);
    test::WriteFile(source_ / "StartUp.s",
                    "@@top\r\n\\gvar,img,face\r\n\\scp,face\r\n\\l,\"chara\\face.b\"\r\n"
                    "\\p,40,20,5,0\r\n\\e\r\n\\wait,100000\r\n");
    Start();
    Frames(5);
    ASSERT_EQ(Shown(48, 28), kRed);
    write(kBlue);
    Edited("chara/face.b");
    Frames(70);
    EXPECT_EQ(Shown(48, 28), kBlue);
    EXPECT_EQ(dev_->LastReload().layers, 1);
}

// A RIFF wave of `frames` frames of 44 100 Hz 16-bit stereo at a constant level.
std::vector<uint8_t> Wave(uint32_t frames, int16_t level) {
    std::vector<uint8_t> w;
    auto put = [&w](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t data = frames * 4;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (uint32_t i = 0; i < frames * 2; ++i) put(static_cast<uint16_t>(level), 2);
    return w;
}

TEST_F(DevModeTest, AChangedSoundIsLoadedAgainOnItsChannelAndGoesOnLooping) {
    fs::create_directories(source_ / "se");
    test::WriteFile(source_ / "se/Beep.wav", Wave(4410, 1000));
    test::WriteFile(source_ / "StartUp.s",
                    "@@top\r\n\\scp,dsnd(3)\r\n\\l,\"se\\beep.wav\"\r\n\\p,1\r\n"
                    "\\wait,100000\r\n");
    Start();
    Frames(5);
    TSound& sound = *System().Sound();
    ASSERT_EQ(sound.SoundStatus(3), 3);

    test::WriteFile(source_ / "se/Beep.wav", Wave(8820, 2000));
    Edited("se/Beep.wav");
    Frames(70);
    EXPECT_EQ(dev_->LastReload().sounds, 1);
    EXPECT_EQ(sound.SoundStatus(3), 3);
    EXPECT_FALSE(dev_->LastReload().scriptRestarted);

    // A file that no longer decodes leaves the channel empty and says so.
    test::WriteFile(source_ / "se/Beep.wav", "not a wave");
    Edited("se/Beep.wav");
    Frames(70);
    EXPECT_EQ(dev_->LastReload().sounds, 0);
    EXPECT_EQ(sound.SoundStatus(3), 0);
    ASSERT_FALSE(ErrorLogLines().empty());
    EXPECT_EQ(ErrorLogLines().back(), Utf8ToCp932("[開発]:読み直せませんでした：se\\beep.wav"));
}

// The runner: headless from a source folder, and a clear refusal of a folder that is not there.
TEST(DevRunnerTest, RunsHeadlessFromASourceFolder) {
    test::TempDir source, out;
    fs::create_directories(source / "System/etc");
    test::WriteFile(
        source / "System/etc/Game.dat",
        "GameTitle=試験\r\nConfigStartupSkip=TRUE\r\nScreenWidth=32\r\nScreenHeight=24\r\n");
    test::WriteFile(source / "StartUp.s",
                    "@@top\r\n\\gvar,img,bg\r\n\\scp,bg\r\n\\l,\"rect,0,0,32,24,$FF00FF00\"\r\n"
                    "\\p,0,0,0,0\r\n\\e\r\n\\wait,100000\r\n");
    test::WriteFile(out / "answers.txt", "exit\n");
    const test::RunResult r = test::RunCommand(
        test::Cat({"cd ", out.Path(), " && ", SUZURI_ENGINE, " --headless --dev ", source.Path(),
                   " --frames 3 --answers answers.txt --shot 2:2.png 2>&1"}));
    ASSERT_EQ(r.status, 0) << r.output;
    TARGB8888 shot;
    TMemoryStream png(test::ReadFile(out / "2.png"));
    DecodePng(png, shot);
    ASSERT_EQ(shot.Width(), 32);
    EXPECT_EQ(shot.Pixel(10, 10) & 0xFFFFFF, 0x00FF00u);
    // The player's files go to the current folder, not into the sources.
    EXPECT_TRUE(fs::exists(out / "GameData/System/config.txt"));
    EXPECT_FALSE(fs::exists(source / "GameData"));

    const test::RunResult missing = test::RunCommand(test::Cat(
        {"cd ", out.Path(), " && ", SUZURI_ENGINE, " --headless --dev ", out / "none", " 2>&1"}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("no such folder"), std::string::npos) << missing.output;

    // Saves and settings written into the sources would go into the next pack.
    for (const std::string& inside : {std::string("."), std::string("System")}) {
        SCOPED_TRACE(inside);
        const test::RunResult refused =
            test::RunCommand(test::Cat({"cd ", source.Path(), " && ", SUZURI_ENGINE,
                                        " --headless --dev . ", inside, " 2>&1"}));
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.output.find("lies inside the source folder"), std::string::npos)
            << refused.output;
        EXPECT_FALSE(fs::exists(source / "SaveData"));
        EXPECT_FALSE(fs::exists(source / "GameData"));
    }
}

}  // namespace
}  // namespace suzuri
