// The window and display behave alike on both backends: the headless one and SDL's (run on SDL's
// dummy video driver, so no window system is needed).
#include <gtest/gtest.h>

#include <filesystem>

#include "ScopedEnv.h"
#include "TestUtil.h"
#include "base/DeviceLog.h"
#include "base/TextConv.h"
#include "platform/Platform.h"

namespace suzuri {
namespace {

// Runs every test on both backends: a parameter of true creates the headless platform, false the
// SDL one. Create sets SDL_VIDEODRIVER to dummy through env_, which lives as long as the fixture,
// before CreatePlatform reads it.
class PlatformWindowDisplay : public testing::TestWithParam<bool> {
  protected:
    std::unique_ptr<Platform> Create(const std::string& caption, int width, int height) {
        env_.Set("SDL_VIDEODRIVER", "dummy");
        PlatformOptions options;
        options.headless = GetParam();
        options.caption = caption;
        options.width = width;
        options.height = height;
        return CreatePlatform(options);
    }
    test::ScopedEnv env_;
};

TEST_P(PlatformWindowDisplay, WindowHasTheGivenSizeAndCaption) {
    const std::string caption = SysText("硯テスト Game");
    auto platform = Create(caption, 320, 200);
    ASSERT_EQ(platform->Headless(), GetParam());
    Window& window = platform->GetWindow();
    EXPECT_EQ(window.ClientWidth(), 320);
    EXPECT_EQ(window.ClientHeight(), 200);
    EXPECT_EQ(window.Caption(), caption);  // through UTF-8 and back on the SDL side
    // A new window starts hidden, and Show makes it visible.
    EXPECT_FALSE(window.Visible());
    window.Show();
    EXPECT_TRUE(window.Visible());

    window.SetCaption(SysText("起動設定"));
    EXPECT_EQ(window.Caption(), SysText("起動設定"));
    window.SetClientSize(400, 300);
    // Resizing and then centring keeps the new client size of 400 × 300.
    window.CentreOnScreen();
    EXPECT_EQ(window.ClientWidth(), 400);
    EXPECT_EQ(window.ClientHeight(), 300);
}

TEST_P(PlatformWindowDisplay, BackBufferKeepsItsContentAndPresentShowsIt) {
    auto platform = Create("game", 64, 48);
    Display& display = platform->GetDisplay();
    // No back buffer exists before InitDisplay, so a lock answers nothing.
    EXPECT_FALSE(display.LockBackBuffer().has_value());  // not initialised yet
    display.SetWindowMode(64, 48);
    ASSERT_TRUE(display.InitDisplay());
    auto desc = display.LockBackBuffer();
    ASSERT_TRUE(desc.has_value());
    EXPECT_EQ(desc->width, 64);
    EXPECT_EQ(desc->height, 48);
    EXPECT_EQ(desc->bitsPerPixel, 32);
    // Pixels are 32-bit with green in bits 8 to 15. Rows have no padding: the pitch is 64 × 4 =
    // 256 bytes.
    EXPECT_EQ(desc->greenMask, 0x0000FF00u);
    ASSERT_EQ(desc->pitch, 64 * 4);
    // Row 47 is the last of 48 rows, and index 63 is its last pixel, so the write lands on the
    // buffer's final element.
    auto* row = static_cast<uint32_t*>(desc->pixels) + 47 * 64;
    row[63] = 0xFF123456u;
    display.UnlockBackBuffer();
    // Nothing reaches the front buffer until Present copies it there.
    EXPECT_TRUE(display.FrontBuffer().empty());
    display.Present(false);
    ASSERT_EQ(display.FrontBuffer().size(), 64u * 48u);
    EXPECT_EQ(display.FrontWidth(), 64);
    EXPECT_EQ(display.FrontBuffer().back(), 0xFF123456u);

    // Re-creating the display for the same size keeps the picture, so only changed bands need
    // drawing afterwards.
    ASSERT_TRUE(display.Reconfigure());
    desc = display.LockBackBuffer();
    ASSERT_TRUE(desc.has_value());
    // Index 64 × 48 − 1 = 3071 is the same final pixel written before Reconfigure.
    EXPECT_EQ(static_cast<uint32_t*>(desc->pixels)[64 * 48 - 1], 0xFF123456u);
    display.UnlockBackBuffer();
}

TEST_P(PlatformWindowDisplay, FullScreenAndBackToAWindow) {
    auto platform = Create("game", 320, 240);
    Display& display = platform->GetDisplay();
    Window& window = platform->GetWindow();
    // Full screen is asked for at 16 bits per pixel.
    display.SetFullScreenMode(320, 240, 16);
    ASSERT_TRUE(display.InitDisplay());
    EXPECT_TRUE(display.FullScreenMode());
    EXPECT_TRUE(window.FullScreen());
    EXPECT_EQ(display.LockBackBuffer()->bitsPerPixel, 32);  // the buffer stays 32-bit
    display.UnlockBackBuffer();

    display.SetWindowMode(320, 240);
    ASSERT_TRUE(display.Reconfigure());
    // Switching back to window mode through Reconfigure leaves full screen and keeps the 320 × 240
    // client area.
    EXPECT_FALSE(window.FullScreen());
    EXPECT_EQ(window.ClientWidth(), 320);
    EXPECT_EQ(window.ClientHeight(), 240);
}

TEST_P(PlatformWindowDisplay, ImpossibleSizesAreRefused) {
    auto platform = Create("game", 320, 240);
    Display& display = platform->GetDisplay();
    // Width 0, height −1 and width 4097 are each refused. A failed InitDisplay leaves no buffer to
    // lock.
    for (auto [w, h] : {std::pair{0, 240}, {320, -1}, {4097, 240}}) {
        display.SetWindowMode(w, h);
        EXPECT_FALSE(display.InitDisplay()) << w << "x" << h;
        EXPECT_FALSE(display.LockBackBuffer().has_value());
    }
}

TEST_P(PlatformWindowDisplay, CloseRequestReachesTheHandlerOncePerPump) {
    auto platform = Create("game", 320, 240);
    Window& window = platform->GetWindow();
    int closes = 0;
    window.SetEventHandler([&](WindowEvent e) {
        if (e == WindowEvent::CloseRequest) ++closes;
    });
    window.PumpEvents();
    EXPECT_EQ(closes, 0);
    // Two requests made before one pump reach the handler as a single CloseRequest. A later pump
    // with no new request delivers none.
    window.RequestClose();
    window.RequestClose();
    window.PumpEvents();
    EXPECT_EQ(closes, 1);
    window.PumpEvents();
    EXPECT_EQ(closes, 1);
}

TEST_P(PlatformWindowDisplay, OnlyChangedRowsAreUploadedAndShown) {
    auto platform = Create("game", 64, 120);
    Display& display = platform->GetDisplay();
    display.SetWindowMode(64, 120);
    ASSERT_TRUE(display.InitDisplay());
    display.Present(false);
    EXPECT_EQ(display.LastUploadedRows(), (std::vector<RowRun>{{0, 120}}));  // the first frame

    // Runs are clipped to the buffer and merged where they touch or overlap.
    const struct {
        std::vector<RowRun> locked;
        std::vector<RowRun> uploaded;
    } cases[] = {
        {{{40, 80}}, {{40, 80}}},
        {{{-5, 10}, {110, 500}, {50, 50}}, {{0, 10}, {110, 120}}},
        {{{60, 70}, {0, 10}, {5, 20}, {20, 30}}, {{0, 30}, {60, 70}}},
        {{}, {}},
    };
    // In the second case, −5..10 is clipped to 0..10, 110..500 to 110..120, and the empty run
    // 50..50 is dropped. In the third case, 0..10 overlaps 5..20 and 20..30 touches it, which
    // gives 0..30, while 60..70 stays apart. The runs come out sorted by top. No locks means
    // nothing is uploaded.
    for (const auto& c : cases) {
        for (const RowRun& r : c.locked) {
            // Each LockBackBufferRows marks that band for the next Present, and each lock is
            // followed by an unlock.
            ASSERT_TRUE(display.LockBackBufferRows(r.top, r.bottom).has_value());
            display.UnlockBackBuffer();
        }
        display.Present(false);
        EXPECT_EQ(display.LastUploadedRows(), c.uploaded) << c.locked.size();
    }

    // A write outside the declared rows is not shown; the declared one is.
    auto desc = display.LockBackBufferRows(40, 80);
    ASSERT_TRUE(desc.has_value());
    auto* pixels = static_cast<uint32_t*>(desc->pixels);
    // desc->pixels still points at row 0 of the whole buffer, so offsets are full-buffer rows ×
    // 64. Row 50 lies inside the locked band 40..80, and row 10 lies outside it.
    pixels[50 * 64] = 0xFFABCDEFu;
    pixels[10 * 64] = 0xFF123456u;
    display.UnlockBackBuffer();
    display.Present(true);
    EXPECT_EQ(display.FrontBuffer()[50 * 64], 0xFFABCDEFu);
    // Row 10 was written outside the declared band, so it keeps the opaque black it held from
    // earlier uploads.
    EXPECT_EQ(display.FrontBuffer()[10 * 64], 0xFF000000u);
    // What the screen shows (SDL: read back from the renderer) is what was uploaded.
    std::vector<uint32_t> shown = display.ReadShownPicture();
    ASSERT_EQ(shown.size(), 64u * 120u);
    EXPECT_EQ(shown[50 * 64], 0xFFABCDEFu);
    EXPECT_EQ(shown[10 * 64], 0xFF000000u);
    EXPECT_TRUE(shown == display.FrontBuffer());
    display.Present(true);  // shown again: nothing to upload
    EXPECT_TRUE(display.LastUploadedRows().empty());
}

TEST_P(PlatformWindowDisplay, LostDeviceIsRebuiltOnceAndDrawingGoesOn) {
    auto platform = Create("game", 64, 48);
    Display& display = platform->GetDisplay();
    display.SetWindowMode(64, 48);
    ASSERT_TRUE(display.InitDisplay());
    static_cast<uint32_t*>(display.LockBackBuffer()->pixels)[0] = 0xFF0000FFu;
    display.UnlockBackBuffer();
    display.Present(false);

    // After the device is marked lost, the next Present rebuilds it once and uploads every row,
    // 0..48, so the new texture starts complete.
    display.MarkDeviceLost();
    display.Present(false);
    EXPECT_EQ(display.DeviceRebuilds(), 1);
    EXPECT_EQ(display.LastUploadedRows(), (std::vector<RowRun>{{0, 48}}));
    EXPECT_EQ(display.FrontBuffer()[0], 0xFF0000FFu);
    EXPECT_TRUE(display.ReadShownPicture() == display.FrontBuffer());  // the new texture is full

    auto desc = display.LockBackBufferRows(40, 48);
    ASSERT_TRUE(desc.has_value());
    static_cast<uint32_t*>(desc->pixels)[47 * 64] = 0xFF00FF00u;
    display.UnlockBackBuffer();
    display.Present(false);
    // The count stays at 1, and later frames upload only the locked band 40..48 again.
    EXPECT_EQ(display.DeviceRebuilds(), 1);
    EXPECT_EQ(display.LastUploadedRows(), (std::vector<RowRun>{{40, 48}}));
    EXPECT_EQ(display.FrontBuffer()[47 * 64], 0xFF00FF00u);
}

TEST_P(PlatformWindowDisplay, DebugLogNumbersItsLinesFromOneWhenAsked) {
    test::TempDir dir;
    // The log file dddd.debug is written to the working directory, so the test moves into its own
    // temporary folder.
    test::ScopedChdir cd(dir.Path());
    auto platform = Create("game", 64, 48);
    Display& display = platform->GetDisplay();
    display.SetWindowMode(64, 48);
    // RestartDeviceLogs is called before the first init so numbering starts at 1 here. It is
    // called again at the end so the options set here do not carry over.
    RestartDeviceLogs();
    ASSERT_TRUE(display.InitDisplay());  // no options: no log
    EXPECT_FALSE(std::filesystem::exists(dir / "dddd.debug"));

    display.Release();
    display.SetDebugOptions(ddoDebugMessage);
    // Width 0 makes Reconfigure fail, which logs four lines in this order: the start of the mode,
    // window mode, the mode failure, and the reconfigure failure.
    display.SetWindowMode(0, 48);
    EXPECT_FALSE(display.Reconfigure());
    auto bytes = test::ReadFile(dir / "dddd.debug");
    std::string log(bytes.begin(), bytes.end());
    const std::string expected[] = {
        "debug#00001 ... " + SysText("スクリーンモード0 x 48 x 32 として初期化を開始します"),
        "debug#00002 ... " + SysText("ウィンドウモードで初期化を開始します"),
        "debug#00003 ... " + SysText("画面モード0x48x32の初期化に失敗しました") + "(Error Code(0))",
        "debug#00004 ... " + SysText("ディスプレイの再構成に失敗しました。") + "(Error Code(0))",
    };
    size_t at = 0;
    for (const std::string& line : expected) {
        // Each line, ended by CR LF, is searched for after the previous match, which checks their
        // order. On failure the whole log is printed in UTF-8.
        size_t found = log.find(line + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << Cp932ToUtf8(log);
        at = found + line.size();
    }
    EXPECT_EQ(log.rfind("debug#00001", 0), 0u);
    display.SetDebugOptions(0);
    RestartDeviceLogs();
}

// Instantiates every test twice, named Headless and Sdl after the parameter.
INSTANTIATE_TEST_SUITE_P(Backends, PlatformWindowDisplay, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Headless" : "Sdl";
                         });

TEST(PlatformSdlDialogs, WithoutAWindowSystemTheDefaultAnswerIsTaken) {
    test::ScopedEnv env;
    env.Set("SDL_VIDEODRIVER", "dummy")
        .Set("DISPLAY", std::nullopt)
        .Set("WAYLAND_DISPLAY", std::nullopt);
    // With DISPLAY and WAYLAND_DISPLAY both unset, there is no window system.
    EXPECT_FALSE(HasWindowSystem());
    PlatformOptions options;
    auto platform = CreatePlatform(options);
    testing::internal::CaptureStderr();
    int question = platform->GetDialogs().Question("", SysText("終了しますか？"), "", "");
    int exitAnswer = platform->GetDialogs().ExitDialog("", "bye", "", "", "");
    std::string err = testing::internal::GetCapturedStderr();
    // Without a window system, Question takes answer 1 and ExitDialog takes kExitDialogCancel. The
    // question reaches stderr in UTF-8 even though it was passed through SysText.
    EXPECT_EQ(question, 1);
    EXPECT_EQ(exitAnswer, kExitDialogCancel);
    EXPECT_NE(err.find("終了しますか？"), std::string::npos) << err;
}

}  // namespace
}  // namespace suzuri
