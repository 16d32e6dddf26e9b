// The compositor's frames reach the display device through the presenter: only the redrawn row
// runs are copied and uploaded, on the headless display and on SDL's (dummy video driver).
#include <gtest/gtest.h>

#include "../platform/ScopedEnv.h"
#include "TestUtil.h"
#include "base/Stream.h"
#include "graphics/DisplayPresenter.h"
#include "graphics/ImageDecoders.h"
#include "platform/Platform.h"

namespace suzuri {
namespace {

constexpr int kW = 64;
constexpr int kH = 200;  // five bands
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kInk = 0xFF112233u;

class DisplayPresenterTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        env_.Set("SDL_VIDEODRIVER", "dummy");
        PlatformOptions options;
        options.headless = GetParam();
        options.width = kW;
        options.height = kH;
        platform_ = CreatePlatform(options);
        display().SetWindowMode(kW, kH);
        ASSERT_TRUE(display().InitDisplay());
        presenter_ = std::make_unique<TDisplayPresenter>(display());
        screen_.SetSize(kW, kH);
        cells_.SetTarget(&screen_);
    }
    Display& display() { return platform_->GetDisplay(); }
    void Frame(int fillTop) {
        cells_.FillCommand(0, fillTop, 8, fillTop + 8, 10, 0, kInk, kBlendCopy);
        cells_.Render(kBlack, false, kCellFullPriority);
        cells_.PresentToWindow(*presenter_, false);
    }
    // The first row where the picture on the screen (read back from SDL's renderer) differs from
    // the composed screen; -1 for none.
    int FirstDifferentRow() {
        const std::vector<uint32_t> front = display().ReadShownPicture();
        if (front.size() != static_cast<size_t>(kW) * kH) return 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (front[static_cast<size_t>(y) * kW + x] != screen_.Pixel(x, y)) return y;
            }
        }
        return -1;
    }

    test::ScopedEnv env_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<TDisplayPresenter> presenter_;
    TARGB8888 screen_;
    TARGB8888CellDraw cells_;
};

TEST_P(DisplayPresenterTest, OnlyTheRedrawnBandsAreUploaded) {
    // The first frames draw everything; once the picture is steady nothing is presented.
    for (int i = 0; i < 5; ++i) Frame(50);
    EXPECT_EQ(FirstDifferentRow(), -1);
    EXPECT_EQ(cells_.DrawnBandCount(), 0);
    ASSERT_EQ(screen_.Pixel(2, 52), kInk);

    // Moving the fill within band 1 uploads rows 40-79 alone, and the screen shows the move.
    Frame(44);
    EXPECT_EQ(display().LastUploadedRows(), (std::vector<RowRun>{{40, 80}}));
    EXPECT_EQ(screen_.Pixel(2, 44), kInk);
    EXPECT_EQ(FirstDifferentRow(), -1);

    // A new fill in band 3 while band 1 settles: exactly the bands the compositor redrew are
    // uploaded, and the rows between keep what they showed.
    cells_.FillCommand(0, 130, 4, 134, 11, 0, 0xFFFFFFFF, kBlendCopy);
    Frame(44);
    std::vector<RowRun> redrawn;
    for (int band = 0; band < cells_.BandCount(); ++band) {
        if (!cells_.BandDrawn(band)) continue;
        if (!redrawn.empty() && redrawn.back().bottom == band * 40) {
            redrawn.back().bottom += 40;
        } else {
            redrawn.push_back({band * 40, band * 40 + 40});
        }
    }
    ASSERT_TRUE(cells_.BandDrawn(3));
    ASSERT_FALSE(cells_.BandDrawn(0));
    EXPECT_EQ(display().LastUploadedRows(), redrawn);
    EXPECT_EQ(FirstDifferentRow(), -1);
}

TEST_P(DisplayPresenterTest, RowsOutsideTheRunsAreNotCopied) {
    TARGB8888 image;
    image.SetSize(kW, kH);
    image.FillRect(0, 0, kW, kH, kInk, kBlendCopy);
    presenter_->PresentFrame(image, {{40, 80}, {190, 260}});  // the second run reaches past
    EXPECT_EQ(display().LastUploadedRows(), (std::vector<RowRun>{{0, kH}}));  // the first frame
    const auto& front = display().FrontBuffer();
    for (int y : {0, 39, 80, 189}) EXPECT_EQ(front[static_cast<size_t>(y) * kW], kBlack) << y;
    for (int y : {40, 79, 190, 199}) EXPECT_EQ(front[static_cast<size_t>(y) * kW], kInk) << y;

    // A picture larger than the display is clipped to it.
    TARGB8888 large;
    large.SetSize(kW * 2, kH * 2);
    large.FillRect(0, 0, kW * 2, kH * 2, 0xFFFFFFFF, kBlendCopy);
    presenter_->PresentFrame(large, {{0, kH * 2}});
    EXPECT_EQ(display().LastUploadedRows(), (std::vector<RowRun>{{0, kH}}));
    EXPECT_EQ(display().FrontBuffer().back(), 0xFFFFFFFFu);
}

TEST_P(DisplayPresenterTest, ALostBackBufferIsReconfiguredOnceAndRefilledWhole) {
    Frame(50);
    display().Release();  // as when the display was taken away
    presenter_->PresentFrame(screen_, {{40, 80}});
    EXPECT_FALSE(presenter_->BackBufferLost());
    EXPECT_TRUE(display().Initialised());
    EXPECT_EQ(display().LastUploadedRows(), (std::vector<RowRun>{{0, kH}}));
    EXPECT_EQ(FirstDifferentRow(), -1);

    // A display that cannot come back drops the frame and says so.
    display().SetWindowMode(0, 0);
    display().Release();
    presenter_->PresentFrame(screen_, {{40, 80}});
    EXPECT_TRUE(presenter_->BackBufferLost());
}

INSTANTIATE_TEST_SUITE_P(Backends, DisplayPresenterTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Headless" : "Sdl";
                         });

TEST(ScreenPng, WritesTheRgbPictureAndRefusesImpossibleSizes) {
    test::TempDir dir;
    const std::string file = dir / "shot.png";
    std::vector<uint32_t> pixels = {0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                    0x00123456u, 0xFFFFFFFFu, 0xFF000000u};
    std::string error;
    ASSERT_TRUE(WriteScreenPng(file, pixels, 3, 2, error)) << error;
    TMemoryStream stream(test::ReadFile(file));
    TARGB8888 image;
    DecodePng(stream, image);
    ASSERT_EQ(image.Width(), 3);
    ASSERT_EQ(image.Height(), 2);
    // The alpha byte is dropped: every pixel comes back opaque.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image.Pixel(i % 3, i / 3), pixels[static_cast<size_t>(i)] | 0xFF000000u) << i;
    }

    for (auto [w, h] : {std::pair{0, 2}, {3, 3}, {-3, -2}}) {
        EXPECT_FALSE(WriteScreenPng(file, pixels, w, h, error)) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(WriteScreenPng(dir / "missing/shot.png", pixels, 3, 2, error));
}

}  // namespace
}  // namespace suzuri
