// The frame loop on the headless platform's virtual clock: pacing, the elapsed-time clamp, the
// caption figures, the error display on the shown picture, the system requests and the system
// screen hook; and the runner's --frame-log and --shot of a coloured background.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "StartupGame.h"
#include "TestUtil.h"
#include "app/GameHost.h"
#include "app/KelSystem.h"
#include "app/MainWindow.h"
#include "app/SystemDialogs.h"
#include "base/ErrorLog.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "config/SystemData.h"
#include "graphics/ARGB8888.h"
#include "graphics/CellDraw.h"
#include "graphics/ImageDecoders.h"
#include "input/InputLib.h"
#include "objects/PluginObjects.h"
#include "platform/DynamicLibrary.h"
#include "platform/Platform.h"
#include "screens/SystemScreen.h"
#include "script/KelScript.h"
#include "script/KelScriptTools.h"
#include "sound/Sound.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kKeyA = 65;

class FrameLoopTest : public ::testing::Test {
  protected:
    void TearDown() override {
        form_.reset();
        platform_.reset();
        SetSystemDialogs(nullptr);
        chdir_.reset();
    }

    // Starts the game in this process; `gameDat` is added to Game.dat (UTF-8).
    void Start(const std::string& startUp, const std::string& gameDat = "",
               const std::string& answers = "") {
        ResetSystemData();
        game_.SetText("System\\etc\\Game.dat",
                      "GameTitle=試験ゲーム\r\nConfigStartupSkip=TRUE\r\nScreenWidth=" +
                          std::to_string(kWidth) + "\r\nScreenHeight=" + std::to_string(kHeight) +
                          "\r\n" + gameDat);
        game_.SetText("StartUp.s", startUp);
        game_.Build();
        chdir_ = std::make_unique<test::ScopedChdir>(game_.Path());
        test::WriteFile(game_ / "answers.txt", answers);
        PlatformOptions options;
        options.headless = true;
        options.answersFile = game_ / "answers.txt";
        options.dialogEcho = &echo_;
        platform_ = CreatePlatform(options);
        SetSystemDialogs(&platform_->GetDialogs());
        form_ = std::make_unique<TMainWindow>(*platform_);
        form_->Idle();
        ASSERT_EQ(form_->StartState(), 1);
        System().SetFrameLog(&frames_);
    }

    TKelSystem& System() { return *form_->GameSystem(); }
    TKelScript& Game() { return *System().GameScript(); }
    VirtualClock& Clock() { return dynamic_cast<VirtualClock&>(platform_->GetClock()); }

    // Idle calls (each after the window's events, as the runner does) until `n` more frames ran;
    // the number of idle calls it took.
    int Frames(int n) {
        const long target = System().FrameCount() + n;
        int calls = 0;
        while (System().FrameCount() < target && !form_->Closed() && calls < 100000) {
            platform_->GetWindow().PumpEvents();
            form_->Idle();
            ++calls;
        }
        if (!form_->Closed()) {
            EXPECT_EQ(System().FrameCount(), target);
        }
        return calls;
    }

    // Rows of the shown picture that hold error-text pixels.
    std::vector<int> YellowRows() {
        Display& display = platform_->GetDisplay();
        const std::vector<uint32_t>& shown = display.FrontBuffer();
        std::vector<int> rows;
        for (int y = 0; y < display.FrontHeight(); ++y) {
            for (int x = 0; x < display.FrontWidth(); ++x) {
                if (shown[static_cast<size_t>(y * display.FrontWidth() + x)] == kErrorTextColour) {
                    rows.push_back(y);
                    break;
                }
            }
        }
        return rows;
    }

    // Error log lines that contain the UTF-8 text.
    static int LogLinesWith(const std::string& utf8) {
        const std::string text = Utf8ToCp932(utf8);
        return static_cast<int>(std::count_if(
            ErrorLogLines().begin(), ErrorLogLines().end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    test::StartupGame game_;
    std::unique_ptr<test::ScopedChdir> chdir_;
    std::ostringstream echo_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<TMainWindow> form_;
    std::vector<uint32_t> frames_;
};

const char kWaitingGame[] = "@@top\r\n\\wait,100000\r\n@@reset\r\n";

TEST_F(FrameLoopTest, FramesFollowTheFrameRateLimit) {
    const struct {
        int limit;
        bool fast;
        uint32_t gap;  // between frame starts, and the elapsed time the scripts see
        const char* caption;
    } cases[] = {
        {60, false, 16, "60/60 fps 0%"},
        {40, false, 25, "40/40 fps 0%"},
        {5, false, 100, "5/5 fps 0%"},  // a limit below 10 counts as 10
        // Fast mode: frames back to back; the virtual clock moves one millisecond a frame.
        {60, true, 1, "60/60 fps 0%"},
        // Above 1000 the interval is 0 as well, and the cpu figure must not divide by zero.
        {2000, false, 1, "1000/2000 fps 0%"},
    };
    Start(kWaitingGame, "FormCaption=%%%FPS/%%%limit fps %%%cpu%\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << (c.fast ? " fast" : ""));
        SystemData().fpsLimit = c.limit;
        Game().SetLockMask(0);  // a locked skip would end at once
        Game().SetSkipMode(c.fast ? kSkipAll : kSkipNone);
        Frames(2);  // settle on the new interval
        frames_.clear();
        const int calls = Frames(12);
        ASSERT_EQ(frames_.size(), 12u);
        for (size_t i = 1; i < frames_.size(); ++i) {
            EXPECT_EQ(frames_[i] - frames_[i - 1], c.gap) << "frame " << i;
        }
        EXPECT_EQ(System().LastElapsed(), static_cast<int>(c.gap));
        // Back to back means every idle call is a frame: nothing waited in between.
        if (c.gap == 1) {
            EXPECT_EQ(calls, 12);
        }
        // The caption is refreshed once more than a second has gone by.
        Frames(static_cast<int>(1100 / c.gap) + 1);
        EXPECT_EQ(Cp932ToUtf8(platform_->GetWindow().Caption()), c.caption);
    }
}

TEST_F(FrameLoopTest, SettingsChangedByTheCfgObjectApplyAtTheFrameEnd) {
    Start(
        "@@top\r\n\\wait,100\r\n\\scp,cfg\r\n\\vb,100\r\n\\vsm,1\r\n\\fs,1\r\n"
        "\\wait,100000\r\n@@reset\r\n",
        "MulBGMVolume=128\r\n");
    Frames(2);
    ASSERT_EQ(System().Sound()->GroupVolume(0), 255 * 128 / 256);
    EXPECT_FALSE(platform_->GetWindow().FullScreen());
    Frames(10);
    EXPECT_EQ(System().Sound()->GroupVolume(0), 100 * 128 / 256);
    EXPECT_EQ(System().Sound()->GroupVolume(2), 0);  // muted
    EXPECT_EQ(System().Sound()->GroupVolume(1), 255);
    EXPECT_TRUE(platform_->GetWindow().FullScreen());
}

TEST_F(FrameLoopTest, APluginNamedInGameDatIsLoadedWithTheSystemAndUnloadedAtItsEnd) {
    std::filesystem::create_directories(game_ / "plugins");
    std::filesystem::copy_file(SUZURI_DICE_PLUGIN, game_ / "plugins/dice.so");
    Start("@@top\r\n\\gvar,dice,d\r\n\\scp,d\r\n\\add,4\r\n\\get\r\n\\wait,100000\r\n@@reset\r\n",
          "DLLObject[0]=plugins\\missing.so,gone\r\nDLLObject[1]=plugins\\dice.so,dice\r\n");
    Frames(2);
    EXPECT_EQ(Game().Calculation().Evaluate("ResultInt(0)", 0).integer, 4);
    ASSERT_NE(System().Plugins(), nullptr);
    EXPECT_EQ(System().Plugins()->Count(), 1u);
    const std::string path = std::filesystem::canonical(game_ / "plugins/dice.so");
    EXPECT_TRUE(DynamicLibrary::IsLoaded(path));
    form_.reset();
    EXPECT_FALSE(DynamicLibrary::IsLoaded(path));
}

TEST_F(FrameLoopTest, ALongStallReachesTheScriptsAsHalfASecond) {
    Start(kWaitingGame);
    Frames(3);
    const uint32_t before = Game().ScriptClock();
    Clock().Pass(3000);  // a modal dialog held the loop
    Frames(1);
    EXPECT_EQ(System().LastElapsed(), 500);
    EXPECT_EQ(Game().ScriptClock() - before, 500u);
    Frames(1);
    EXPECT_EQ(System().LastElapsed(), 25);
}

TEST_F(FrameLoopTest, CaptionTemplatesAndFigures) {
    const struct {
        const char* templ;
        const char* shown;
    } captions[] = {
        {"固定の題名", "固定の題名"},
        {"%%%fps/%%%LIMIT (%%%Cpu%)", "30/60 (45%)"},
        {"%%%fps%%%fps %%%", "3030 %%%"},
        // A trail byte of a two-byte character never starts a placeholder.
        {"表%%%fps", "表30"},
    };
    for (const auto& c : captions) {
        EXPECT_EQ(Cp932ToUtf8(FormatCaption(Utf8ToCp932(c.templ), 30, 60, 45)), c.shown) << c.templ;
    }
    const struct {
        int limit;
        int elapsed;
        uint32_t busy;
        int fps;
        int cpu;
    } figures[] = {
        {60, 16, 8, 60, 50},      // 1000 div 16 = 62, shown as the limit
        {60, 40, 32, 25, 100},    // busier than the frame budget: capped
        {0, 100, 50, 0, 50},      // limit 0: the budget is the interval in force, 100 ms
        {1001, 1, 3, 1000, 100},  // 1000 div 1001 = 0: a budget of 1 ms
        {-5, 100, 10, -5, 10},
    };
    for (const auto& f : figures) {
        int fps = -1, cpu = -1;
        CaptionFigures(f.limit, f.elapsed, f.busy, fps, cpu);
        EXPECT_EQ(fps, f.fps) << f.limit;
        EXPECT_EQ(cpu, f.cpu) << f.limit;
    }
}

TEST_F(FrameLoopTest, ACaptionWithoutPlaceholdersIsShownAsItIs) {
    Start(kWaitingGame, "FormCaption=固定の題名\r\n");
    Frames(10);
    EXPECT_EQ(Cp932ToUtf8(platform_->GetWindow().Caption()), "試験ゲーム");
    Frames(40);
    EXPECT_EQ(Cp932ToUtf8(platform_->GetWindow().Caption()), "固定の題名");
}

TEST_F(FrameLoopTest, AScriptErrorShowsTheErrorListUntilReset) {
    Start("@@top\r\n\\nosuchcommand\r\n@@reset\r\n\\wait,100000\r\n", "", "title\n");
    Frames(2);
    ASSERT_EQ(System().ErrorDisplay(), kErrorDisplayScriptError);
    WriteErrorLog("second line");
    Frames(1);
    // The title, then one text line per error log line (a script error writes its message and
    // its position), 12 pixels apart.
    const int lines = static_cast<int>(ErrorLogLines().size());
    ASSERT_GE(lines, 2);
    std::vector<int> rows = YellowRows();
    ASSERT_FALSE(rows.empty());
    auto rowsIn = [&](int top, int bottom) {
        return std::count_if(rows.begin(), rows.end(),
                             [&](int y) { return y >= top && y < bottom; });
    };
    EXPECT_EQ(rowsIn(0, kErrorTitleY), 0);
    EXPECT_GT(rowsIn(kErrorTitleY, kErrorTitleY + kErrorLineHeight), 0);
    EXPECT_EQ(rowsIn(kErrorTitleY + kErrorLineHeight, kErrorLinesY), 0);
    for (int i = 0; i < lines; ++i) {
        const int top = kErrorLinesY + i * kErrorLineHeight;
        EXPECT_GT(rowsIn(top, top + kErrorLineHeight), 0) << "line " << i;
    }
    EXPECT_EQ(rowsIn(kErrorLinesY + lines * kErrorLineHeight, kHeight), 0);
    // The text starts at x = 20 on black.
    const std::vector<uint32_t>& shown = platform_->GetDisplay().FrontBuffer();
    const int y = rows.front();
    for (int x = 0; x < kErrorTextX; ++x) {
        EXPECT_NE(shown[static_cast<size_t>(y * kWidth + x)], kErrorTextColour) << x;
    }
    // The close box's return-to-title starts the game over without the display.
    EXPECT_FALSE(form_->CloseQuery());
    Frames(2);
    EXPECT_FALSE(form_->Closed());
    EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayNone);
    EXPECT_TRUE(ErrorLogLines().empty());
    EXPECT_TRUE(YellowRows().empty());
}

TEST_F(FrameLoopTest, AStillScreenIsNotPresentedAndAChangeIsPresentedInItsFrame) {
    constexpr uint32_t kFirst = 0xFF336699u, kSecond = 0xFF993366u;
    Start(
        "@@top\r\n\\scp,eff\r\n\\bg,$FF336699\r\n\\wait,500\r\n\\bg,$FF993366\r\n"
        "\\wait,100000\r\n@@reset\r\n");
    Frames(2 + kCellRedrawFrames);  // the first picture is up, whole
    const Display& display = platform_->GetDisplay();
    ASSERT_EQ(display.FrontBuffer().front(), kFirst);
    // Frame by frame until the second background: the still frames before it present nothing,
    // and the frame that draws it presents it.
    const long shown = display.FramesShown();
    int still = 0;
    while (display.FrontBuffer().front() == kFirst && still < 40) {
        EXPECT_EQ(display.FramesShown(), shown) << "still frame " << still;
        Frames(1);
        ++still;
    }
    EXPECT_EQ(display.FrontBuffer().front(), kSecond);
    EXPECT_EQ(display.FramesShown(), shown + 1);
    EXPECT_GE(still, 15) << "the script waited half a second of frames";
    // A changed band is drawn again for a few frames (both line parities); then it is still
    // again, and the script's time goes on all the same.
    Frames(kCellRedrawFrames);
    const long settled = display.FramesShown();
    EXPECT_LE(settled, shown + 1 + kCellRedrawFrames);
    const uint32_t clock = Game().ScriptClock();
    Frames(10);
    EXPECT_EQ(display.FramesShown(), settled);
    EXPECT_EQ(Game().ScriptClock(), clock + 250);
    // A window that must be painted again is.
    form_->Paint();
    EXPECT_GT(display.FramesShown(), settled);
    EXPECT_EQ(display.FrontBuffer().back(), kSecond);
}

TEST_F(FrameLoopTest, TheErrorDisplayIsDrawnOnceUntilWhatItSaysChanges) {
    Start("@@top\r\n\\nosuchcommand\r\n@@reset\r\n\\wait,100000\r\n", "", "title\n");
    Frames(2);
    ASSERT_EQ(System().ErrorDisplay(), kErrorDisplayScriptError);
    const Display& display = platform_->GetDisplay();
    const long shown = display.FramesShown();
    const size_t rows = YellowRows().size();
    ASSERT_GT(rows, 0u);
    Frames(5);
    EXPECT_EQ(display.FramesShown(), shown);
    // Another error line: drawn again in the next frame, with the line.
    WriteErrorLog("second line");
    Frames(1);
    const long redrawn = display.FramesShown();
    EXPECT_GT(redrawn, shown);
    EXPECT_GT(YellowRows().size(), rows);
    Frames(5);
    EXPECT_EQ(display.FramesShown(), redrawn);
    // A repaint shows it whole again, text and all.
    const size_t before = YellowRows().size();
    form_->Paint();
    EXPECT_GT(display.FramesShown(), redrawn);
    EXPECT_EQ(YellowRows().size(), before);
}

TEST_F(FrameLoopTest, TheStoppedDisplayHoldsTheScriptAndRunsSingleFrames) {
    Start(kWaitingGame);
    Frames(2);
    System().ShowStopped();
    Frames(1);
    const uint32_t held = Game().ScriptClock();
    Frames(3);
    EXPECT_EQ(Game().ScriptClock(), held);
    EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayStopped);
    // The title and the position line, nothing between or below.
    std::vector<int> rows = YellowRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), kErrorTitleY);
    EXPECT_LT(rows.back(), kErrorLinesY + kErrorLineHeight);
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](int y) {
        return y >= kErrorTitleY + kErrorLineHeight && y < kErrorLinesY;
    }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](int y) { return y >= kErrorLinesY; }));
    // One frame of the script, then stopped again.
    System().RunOneFrame();
    Frames(1);
    EXPECT_EQ(Game().ScriptClock(), held + 25);
    EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayStopped);
    Frames(2);
    EXPECT_EQ(Game().ScriptClock(), held + 25);
}

class FrameLoopRequestTest : public FrameLoopTest {
  protected:
    // Binds A to the action and presses it for a frame, then lets the system act.
    void Press(const std::string& action, const std::string& label = "") {
        TGameHost& host =
            System().Mode() == kModeSystemScript ? *System().SystemHost() : *System().GameHost();
        host.SystemKeys().ClearBindings();
        host.SystemKeys().Bind(kKeyA, action, Utf8ToCp932(label), "0");
        platform_->GetInputSource().PostKey(kKeyA, true);
        Frames(1);
        platform_->GetInputSource().PostKey(kKeyA, false);
        // Past the dead time of the input after a confirmation or screen cleared it.
        Frames(15);
    }
    void StartUnlocked(const std::string& startUp, const std::string& answers = "",
                       const std::string& gameDat = "") {
        game_.SetText("System\\etc\\Message.Dat",
                      std::string(test::kFixtureMessages) +
                          "EXIT_Text=終わりますか\r\nRESET_Text=最初からにしますか\r\n"
                          "SelectLoad_Text=戻りますか\r\n");
        Start(startUp, gameDat, answers);
        Frames(20);  // past the input's dead time after the reset
        Game().SetLockMask(0);
    }
};

TEST_F(FrameLoopRequestTest, ConfigShowsTheSettingsDialogAndReturnsToTheGame) {
    // The dialog is answered by its fields: the BGM slider at 2 of 10 keeps 2 × 255 / 10.
    StartUnlocked(kWaitingGame, "bgm=2\nok\n");
    Press("config");
    EXPECT_EQ(System().Mode(), kModeGameScript);
    EXPECT_TRUE(ErrorLogLines().empty());
    EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayNone);
    EXPECT_NE(echo_.str().find("[form] config"), std::string::npos) << echo_.str();
    EXPECT_EQ(SystemData().bgmVolume, 51);
    // Select load asks nothing and logs nothing without its save file.
    echo_.str("");
    Press("selectload");
    EXPECT_TRUE(ErrorLogLines().empty());
    EXPECT_EQ(echo_.str(), "");
}

TEST_F(FrameLoopRequestTest, QuickSavesRotateAndQuickLoadOffersThemNewestFirst) {
    // The quick-load list is answered twice: its first entry, then its second.
    StartUnlocked("@@top\r\n\\gvar,int,n\r\n\\wait,100000\r\n", "entry=0\nload\nentry=1\nload\n");
    auto exists = [&](int n) {
        return fs::exists(game_ / ("SaveData/QuickSaveData" + std::to_string(n) + ".svd"));
    };
    // Two quick-save files in this game: the third save replaces the oldest, the fourth the other
    // one (all within a second or two: the save times tell them apart).
    SystemData().quickSaveCount = 2;
    for (int value : {1, 2, 3, 4}) {
        ASSERT_TRUE(Game().Execute("\\cal,n=" + std::to_string(value)));
        Press("quicksave");
        EXPECT_EQ(System().Mode(), kModeGameScript);
    }
    EXPECT_TRUE(exists(0));
    EXPECT_TRUE(exists(1));
    EXPECT_FALSE(exists(2));
    ASSERT_TRUE(Game().Execute("\\cal,n=9"));
    Press("quickload");
    EXPECT_EQ(Game().Calculation().Evaluate("n", 0).integer, 4);
    Press("quickload");
    EXPECT_EQ(Game().Calculation().Evaluate("n", 0).integer, 3);
    EXPECT_TRUE(ErrorLogLines().empty());
    // A locked save does nothing.
    Game().SetLockMask(kLockSave);
    fs::remove(game_ / "SaveData/QuickSaveData0.svd");
    Press("quicksave");
    EXPECT_FALSE(exists(0));
}

TEST_F(FrameLoopRequestTest, ASaveKeepsAThumbnailOfTheScreen) {
    // The left half red, the right half blue: the thumbnail (ThumWidth × ThumHeight, 5 bits a
    // colour) shows the same halves.
    StartUnlocked(
        test::Cat({"@@top\r\n\\gvar,img,l,r\r\n\\scp,l\r\n\\l,\"rect,0,0,",
                   std::to_string(kWidth / 2), ",", std::to_string(kHeight),
                   ",$FFFF0000\"\r\n\\e\r\n\\scp,r\r\n\\l,\"rect,", std::to_string(kWidth / 2),
                   ",0,", std::to_string(kWidth), ",", std::to_string(kHeight),
                   ",$FF0000FF\"\r\n\\e\r\n\\scp,dat\r\n\\s,\"thumb.svd\"\r\n"
                   "\\wait,100000\r\n"}),
        "", "ThumWidth=40\r\nThumHeight=30\r\n");
    const std::string name = "$$$saveimage,thumb.svd.bmp";
    ASSERT_TRUE(TKelSystem::VirtualResourceExists(name));
    std::unique_ptr<TMemoryStream> bmp = TKelSystem::LoadVirtualResource(name);
    ASSERT_TRUE(bmp);
    TARGB8888 image;
    DecodeBmp(*bmp, image);
    ASSERT_EQ(image.Width(), 40);
    ASSERT_EQ(image.Height(), 30);
    EXPECT_EQ(image.Pixel(5, 15), 0xFFFF0000u);
    EXPECT_EQ(image.Pixel(34, 15), 0xFF0000FFu);
    // No save, no picture.
    ASSERT_TRUE(Game().ExecuteText("scp,dat\\d,\"thumb.svd\""));
    EXPECT_FALSE(TKelSystem::VirtualResourceExists(name));
    EXPECT_FALSE(TKelSystem::LoadVirtualResource(name));
}

TEST_F(FrameLoopRequestTest, TheCheckedAutoButtonStopsAuto) {
    // The player's click stops auto before it reaches the button; the button must not start it
    // again.
    StartUnlocked(
        "@@top\r\n\\scp,skey\r\n\\a,$10001,\"click\"\r\n\\gvar,sbtn,ap\r\n"
        "\\scp,ap\r\n\\l,\"rect,0,0,40,40,$FFFFFFFF\"\r\n\\p,0,0,0,0\r\n"
        "\\ss,0,0,40,40\r\n\\us,\"auto\"\r\n\\e\r\n\\scp,inp\r\n\\smp,10,10\r\n\\wait,100000\r\n");
    Frames(5);
    auto click = [&] {
        platform_->GetInputSource().PostKey(1, true);
        Frames(1);
        platform_->GetInputSource().PostKey(1, false);
        Frames(15);
    };
    click();
    EXPECT_EQ(Game().SkipMode(), kSkipAuto);
    click();
    EXPECT_EQ(Game().SkipMode(), kSkipNone);
}

// A screen of the tests' own: it counts its calls, fills the screen red and ends with a result
// after three frames.
class CountingScreen : public TSystemScreen {
  public:
    int opens = 0, steps = 0, draws = 0;
    int result = kMenuBack;
    void Open() override {
        ++opens;
        steps = 0;
    }
    TScreenResult Step(int) override { return {++steps >= 3 ? result : 0, "", ""}; }
    void Draw(TARGB8888CellDraw& cells) override {
        ++draws;
        cells.FillCommand(0, 0, kWidth, kHeight, 0, 0, 0xFFFF0000u, 1);
    }
};

TEST_F(FrameLoopRequestTest, AScreenOpensOverTheGameAndItsResultIsCarriedOut) {
    StartUnlocked("@@top\r\n\\gvar,int,n\r\n\\wait,100000\r\n");
    auto owned = std::make_unique<CountingScreen>();
    CountingScreen& menu = *owned;
    System().SetScreen(kModeMenu, std::move(owned));
    const uint32_t clock = Game().ScriptClock();
    Press("menu");  // opens it; its result (back to the game) comes after three frames
    EXPECT_EQ(menu.opens, 1);
    EXPECT_EQ(menu.steps, 3);
    EXPECT_GE(menu.draws, 3);
    EXPECT_EQ(System().Mode(), kModeGameScript);
    EXPECT_TRUE(ErrorLogLines().empty());
    // The game's time stood still while the menu was open (and two frames after).
    EXPECT_LT(Game().ScriptClock() - clock, 20u * 17u);

    // While it is open the picture is the screen's.
    menu.result = 0;
    Press("menu");
    EXPECT_EQ(System().Mode(), kModeMenu);
    EXPECT_EQ(System().GameHost()->Graphics().ImageForCapture().Pixel(5, 5), 0xFFFF0000u);
    // A menu result opens the next screen: here the save screen.
    menu.result = kMenuSaveScreen;
    Frames(2);
    EXPECT_EQ(System().Mode(), kModeSaveScreen);
}

TEST_F(FrameLoopRequestTest, ScreensOpenOverTheGameAndEscapeCloses) {
    // A game without layouts gets each screen with its defaults (and a line saying so), not an
    // error display; Escape goes back to the game; a locked action opens nothing.
    StartUnlocked(
        "@@top\r\n\\scp,log\r\n\\o,\"Aki\",\"one\"\r\n\\o,\"Aki\",\"two\"\r\n"
        "\\wait,100000\r\n");
    const struct {
        const char* action;
        int mode;
        uint32_t lock;
    } cases[] = {
        {"menu", kModeMenu, kLockMenu},
        {"log", kModeBackLog, kLockLog},
        {"save", kModeSaveScreen, kLockSave},
        {"load", kModeLoadScreen, kLockLoad},
    };
    constexpr int kEscape = 27;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Game().SetLockMask(0);
        Press(c.action);
        EXPECT_EQ(System().Mode(), c.mode);
        EXPECT_EQ(System().ErrorDisplay(), kErrorDisplayNone);
        platform_->GetInputSource().PostKey(kEscape, true);
        Frames(1);
        platform_->GetInputSource().PostKey(kEscape, false);
        Frames(5);
        EXPECT_EQ(System().Mode(), kModeGameScript);
        Game().SetLockMask(c.lock);
        Press(c.action);
        EXPECT_EQ(System().Mode(), kModeGameScript);
    }
    EXPECT_FALSE(ScriptErrorFlag());
}

TEST_F(FrameLoopRequestTest, SelectLoadAsksThenLoadsTheSelectSave) {
    StartUnlocked(
        "@@top\r\n\\gvar,int,n\r\n\\cal,n=4\r\n\\scp,dat\r\n"
        "\\s,_SelectSaveFilename\r\n\\wait,100000\r\n",
        "no\nyes\n");
    ASSERT_TRUE(fs::exists(game_ / "SaveData/SelectSaveData.svd"));
    ASSERT_TRUE(Game().Execute("\\cal,n=5"));
    Press("selectload");  // "no": nothing happens
    EXPECT_EQ(Game().Calculation().Evaluate("n", 0).integer, 5);
    Press("selectload");
    EXPECT_EQ(Game().Calculation().Evaluate("n", 0).integer, 4);
}

TEST_F(FrameLoopRequestTest, SceneReturnGoesBackToTheLabelItWasCalledFrom) {
    // The scene is called from @@top, the scene-return label.
    StartUnlocked(
        "@@top\r\n\\gvar,int,back\r\n\\scp,sys\r\n\\sr,\"@@top\"\r\n\\scp\r\n"
        "\\sub,@@scene\r\n\\cal,back=1\r\n\\wait,100000\r\n"
        "@@scene\r\n\\wait,100000\r\n");
    ASSERT_TRUE(Game().SceneReturnAvailable());
    Press("scenereturn");
    EXPECT_EQ(System().Mode(), kModeGameScript);
    EXPECT_TRUE(ErrorLogLines().empty());
    EXPECT_NE(VariablesToJson(Game()).find("\"name\":\"back\",\"type\":\"int\",\"depth\":0,"
                                           "\"dims\":[1],\"elements\":[1]"),
              std::string::npos)
        << VariablesToJson(Game());
    // Back in @@top there is nothing to return to; locked scene return is not available either.
    EXPECT_FALSE(Game().SceneReturnAvailable());
    Game().Execute("\\sub,@@scene");
    EXPECT_TRUE(Game().SceneReturnAvailable());
    Game().SetLockMask(kLockJump);
    EXPECT_FALSE(Game().SceneReturnAvailable());
}

TEST_F(FrameLoopRequestTest, ConfirmationsAskAndActOnTheAnswer) {
    StartUnlocked(kWaitingGame, "no\nyes\nyes\n");
    Game().Execute("\\gvar,int,marker");
    Press("exit");  // no: the game goes on
    EXPECT_EQ(System().Mode(), kModeGameScript);
    EXPECT_FALSE(form_->Closed());
    Press("reset");  // yes: the game starts over at @@reset, which forgets the variable
    EXPECT_EQ(System().Mode(), kModeGameScript);
    EXPECT_EQ(VariablesToJson(Game()).find("\"marker\""), std::string::npos);
    Game().SetLockMask(0);
    Press("exit");  // yes: the window closes
    EXPECT_TRUE(form_->Closed());
}

TEST_F(FrameLoopRequestTest, ScreenAndMinimiseRequestsReachTheWindow) {
    StartUnlocked(kWaitingGame);
    ASSERT_EQ(SystemData().fullScreen, 0);
    Press("screen");
    EXPECT_EQ(SystemData().fullScreen, 1);
    EXPECT_TRUE(platform_->GetWindow().FullScreen());
    // Minimising leaves the full screen first.
    Press("minimize");
    EXPECT_EQ(SystemData().fullScreen, 0);
    EXPECT_FALSE(platform_->GetWindow().FullScreen());
    EXPECT_TRUE(platform_->GetWindow().Minimised());
}

TEST_F(FrameLoopRequestTest, ACustomKeyStartsTheSystemScriptAtItsLabel) {
    game_.SetText("SysStartUp.s",
                  "@@other\r\n\\svar,int,seen\r\n\\cal,seen=1\r\n\\wait,100000\r\n"
                  "@@sys\r\n\\svar,int,seen\r\n\\cal,seen=7\r\n\\wait,100000\r\n");
    StartUnlocked(kWaitingGame);
    Press("custom", "@@sys");
    EXPECT_EQ(System().Mode(), kModeSystemScript);
    EXPECT_EQ(System().CurrentScript(), System().SystemScript());
    EXPECT_NE(VariablesToJson(Game()).find("\"name\":\"seen\",\"type\":\"int\",\"depth\":0,"
                                           "\"dims\":[1],\"elements\":[7]"),
              std::string::npos)
        << VariablesToJson(Game());
}

TEST_F(FrameLoopRequestTest, ScriptsBindSystemKeysThroughTheirHost) {
    // The system script binds into its own keys, or into the game script's after \srct,1.
    game_.SetText("SysStartUp.s",
                  "@@sys\r\n\\scp,skey\r\n\\a,66,\"menu\",,0\r\n\\srct,1\r\n"
                  "\\a,67,\"log\",,0\r\n\\srct,0\r\n\\wait,100000\r\n");
    StartUnlocked("@@top\r\n\\scp,skey\r\n\\a,70,\"menu\",,0\r\n\\wait,100000\r\n@@reset\r\n");
    const TSystemKeyData* bound = System().GameHost()->SystemKeys().Find(70);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->action, "menu");
    Press("custom", "@@sys");
    ASSERT_EQ(System().Mode(), kModeSystemScript);
    const struct {
        TGameHost* host;
        int32_t code;
        const char* action;  // nullptr: not bound there
    } bindings[] = {
        {System().GameHost(), 66, nullptr},
        {System().GameHost(), 67, "log"},
        {System().SystemHost(), 66, "menu"},
        {System().SystemHost(), 67, nullptr},
    };
    for (const auto& b : bindings) {
        const TSystemKeyData* key = b.host->SystemKeys().Find(b.code);
        if (!b.action) {
            EXPECT_EQ(key, nullptr) << b.code;
        } else {
            ASSERT_NE(key, nullptr) << b.code;
            EXPECT_EQ(key->action, b.action);
        }
    }
    EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(FrameLoopRequestTest, MenuResultsChangeTheModeOrStartAModeOfPlay) {
    StartUnlocked(kWaitingGame);
    const struct {
        int result;
        int mode;
    } modes[] = {
        {1, kModeGameScript},    {2, kModeLoadScreen},    {3, kModeSaveScreen},
        {4, kModeBackLog},       {11, kModeConfig},       {12, kModeExitConfirm},
        {13, kModeResetConfirm}, {0x82, kModeLoadScreen},  // only the low 7 bits count
        {99, kModeGameScript},
    };
    for (const auto& m : modes) {
        System().SetMode(kModeMenu, 0);
        System().MenuResult(m.result);
        EXPECT_EQ(System().Mode(), m.mode) << m.result;
        EXPECT_EQ(System().ModeArgument(), m.mode == kModeConfig ? -1 : 0) << m.result;
    }
    System().SetMode(kModeMenu, 0);
    System().MenuResult(0);  // the menu stays
    EXPECT_EQ(System().Mode(), kModeMenu);

    const struct {
        int result;
        uint32_t lock;
        uint8_t skip;
    } plays[] = {
        {7, 0, kSkipAll},
        {7, kLockSkip, kSkipNone},
        {8, 0, kSkipAuto},
        {8, kLockAuto, kSkipNone},
        // Nothing has been read: no read-text log is kept yet.
        {9, 0, kSkipNone},
    };
    for (const auto& p : plays) {
        Game().SetSkipMode(kSkipNone);
        Game().SetLockMask(p.lock);
        System().SetMode(kModeMenu, 0);
        System().MenuResult(p.result);
        EXPECT_EQ(Game().SkipMode(), p.skip) << p.result << " lock " << p.lock;
        EXPECT_EQ(System().Mode(), kModeGameScript);
    }
}

// The real engine, headless.
class FrameLoopRunnerTest : public ::testing::Test {
  protected:
    // `moreSettings` is added to Game.dat.
    test::RunResult Run(const std::string& startUp, const std::string& options,
                        const std::string& moreSettings = "") {
        game_.SetText("System\\etc\\Game.dat",
                      "GameTitle=試験ゲーム\r\nConfigStartupSkip=TRUE\r\n"
                      "ScreenWidth=64\r\nScreenHeight=48\r\n" +
                          moreSettings);
        game_.SetText("StartUp.s", startUp);
        game_.Build();
        test::WriteFile(out_ / "answers.txt", "exit\n");
        return test::RunCommand("(XDG_RUNTIME_DIR=" + out_.Path() + " " + SUZURI_ENGINE +
                                " --headless " + game_.Path() + " --answers " +
                                (out_ / "answers.txt") + " " + options + " 2>&1)");
    }
    test::TempDir out_;
    test::StartupGame game_;
};

TEST_F(FrameLoopRunnerTest, AnEffectBackgroundShowsInTheShot) {
    test::RunResult r = Run("@@top\r\n\\scp,eff\r\n\\bg,$FF336699\r\n\\wait,100000\r\n@@reset\r\n",
                            "--frames 3 --shot 2:" + (out_ / "bg.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    TMemoryStream stream(test::ReadFile(out_ / "bg.png"));
    TARGB8888 image;
    DecodePng(stream, image);
    ASSERT_EQ(image.Width(), 64);
    EXPECT_EQ(image.Pixel(0, 0), 0xFF336699u);
    EXPECT_EQ(image.Pixel(63, 47), 0xFF336699u);
}

TEST_F(FrameLoopRunnerTest, FrameLogListsEveryFrameStart) {
    test::RunResult r = Run(kWaitingGame, "--frames 5 --frame-log " + (out_ / "frames.txt"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> bytes = test::ReadFile(out_ / "frames.txt");
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<long> starts;
    for (long t = 0; lines >> t;) starts.push_back(t);
    ASSERT_EQ(starts.size(), 5u);
    // The default limit of 40 frames a second: 25 ms apart on the virtual clock.
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], 25) << i;
}

TEST_F(FrameLoopRunnerTest, APluginOutsideTheGameFolderStopsTheSetUp) {
    test::TempDir outside;
    std::filesystem::copy_file(SUZURI_DICE_PLUGIN, outside / "dice.so");
    test::RunResult r =
        Run(kWaitingGame, "--frames 2", "DLLObject[0]=" + (outside / "dice.so") + ",dice\r\n");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("初期化に失敗しました"), std::string::npos) << r.output;
    const std::vector<uint8_t> log = test::ReadFile(game_ / "ERRORLOG.txt");
    EXPECT_NE(std::string(log.begin(), log.end())
                  .find("Not Found ObjectDLL \r\n(" + (outside / "dice.so") + ")"),
              std::string::npos);
}

}  // namespace
}  // namespace suzuri
