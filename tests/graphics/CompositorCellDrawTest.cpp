// The band compositor: which bands redraw and when, what each band's command list keeps, the
// order of equal priorities, the per-frame and per-band limits, the smooth fade and presentation.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/CellDraw.h"

namespace suzuri {
namespace {

// A height of 120 makes three bands of 40 rows each, so band 1 covers rows 40 to 80, as the
// presenter checks below; rows 45 and 55 fall in band 1 and row 100 in band 2.
constexpr int kW = 16, kH = 120;  // three bands
constexpr uint32_t kBlack = 0xFF000000u;

// Keeps a copy of every row list handed to PresentFrame, so tests can count the calls and check
// which row ranges were presented; the image argument is ignored.
struct RecordingPresenter : IFramePresenter {
    std::vector<std::vector<TBandRows>> calls;
    void PresentFrame(const TARGB8888&, const std::vector<TBandRows>& rows) override {
        calls.push_back(rows);
    }
};

// After the pixels are set, the alpha flag is refreshed and the image touched; the compositor
// picks up pixel changes only after Touch, and the cover test depends on the alpha flag matching
// the colour.
void Solid(TARGB8888& img, int w, int h, uint32_t c) {
    img.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.SetPixel(x, y, c);
    }
    img.UpdateHasAlpha();
    img.Touch();
}

// Indexes of the bands the last Render drew, in ascending order, so they compare directly with a
// vector literal.
std::vector<int> DrawnBands(const TARGB8888CellDraw& cells) {
    std::vector<int> out;
    for (int i = 0; i < cells.BandCount(); ++i) {
        if (cells.BandDrawn(i)) out.push_back(i);
    }
    return out;
}

class CompositorCellDrawTest : public ::testing::Test {
  protected:
    // Each test starts on a fresh 16x120 target; tests that need another size retarget the cells
    // themselves.
    void SetUp() override {
        screen.SetSize(kW, kH);
        cells.SetTarget(&screen);
    }
    // kCellFullPriority as the limit lets every priority the tests use be drawn.
    void Frame() { cells.Render(kBlack, false, kCellFullPriority); }

    TARGB8888 screen;
    TARGB8888CellDraw cells;
};

// The command list is identical every frame, yet all three bands are drawn for the first three
// frames before drawing stops.
TEST_F(CompositorCellDrawTest, UnchangedFrameRedrawsForThreeFramesThenNothing) {
    RecordingPresenter presenter;
    for (int frame = 1; frame <= 5; ++frame) {
        // The fill spans x 0 to 8 and rows 50 to 60 at priority 10, entirely inside band 1.
        cells.FillCommand(0, 50, 8, 60, 10, 0, 0xFF112233, kBlendCopy);
        Frame();
        cells.PresentToWindow(presenter, false);
        if (frame <= 3) {
            EXPECT_EQ(DrawnBands(cells), (std::vector<int>{0, 1, 2})) << "frame " << frame;
        } else {
            EXPECT_TRUE(DrawnBands(cells).empty()) << "frame " << frame;
        }
    }
    EXPECT_EQ(presenter.calls.size(), 3u);  // frames 4 and 5 present nothing
    EXPECT_EQ(screen.Pixel(2, 55), 0xFF112233u);
    EXPECT_EQ(screen.Pixel(2, 45), kBlack);

    // Moving the fill within band 1 redraws that band only, and it is presented alone.
    presenter.calls.clear();
    // Moving the top edge from 50 to 52 uncovers rows 50 and 51, so redrawing band 1 must clear
    // row 51 back to black.
    cells.FillCommand(0, 52, 8, 60, 10, 0, 0xFF112233, kBlendCopy);
    Frame();
    EXPECT_EQ(DrawnBands(cells), std::vector<int>{1});
    cells.PresentToWindow(presenter, false);
    ASSERT_EQ(presenter.calls.size(), 1u);
    ASSERT_EQ(presenter.calls[0].size(), 1u);
    EXPECT_EQ(presenter.calls[0][0].top, 40);
    EXPECT_EQ(presenter.calls[0][0].bottom, 80);
    EXPECT_EQ(screen.Pixel(2, 51), kBlack);

    // A command issued first in band 2 shifts every later sequence number; only band 2 redraws.
    for (int i = 0; i < 3; ++i) {
        // Three identical frames let the redraw countdown run out, so the next check starts from
        // rest.
        cells.FillCommand(0, 52, 8, 60, 10, 0, 0xFF112233, kBlendCopy);
        Frame();
    }
    // This white fill at rows 100 to 104 lies in band 2 alone, and it is issued before the
    // unchanged band 1 fill.
    cells.FillCommand(0, 100, 4, 104, 10, 0, 0xFFFFFFFF, kBlendCopy);
    cells.FillCommand(0, 52, 8, 60, 10, 0, 0xFF112233, kBlendCopy);
    Frame();
    EXPECT_EQ(DrawnBands(cells), std::vector<int>{2});
}

// Four identical frames bring the draw to rest. A pixel change without Touch leaves blue on screen
// and draws no band. After Touch, only band 0, where rows 2 to 6 lie, is redrawn.
TEST_F(CompositorCellDrawTest, ImageChangeShowsOnlyAfterTouch) {
    TARGB8888 image;
    Solid(image, 4, 4, 0xFF0000FF);
    auto draw = [&] {
        cells.DrawImageCommand(2, 2, 0, 0, 4, 4, 10, 0, &image, 255, 0, 0xFFFFFF, kBlendCopy);
        Frame();
    };
    for (int i = 0; i < 4; ++i) draw();
    image.SetPixel(0, 0, 0xFF00FF00);
    draw();
    EXPECT_EQ(screen.Pixel(2, 2), 0xFF0000FFu);
    EXPECT_TRUE(DrawnBands(cells).empty());
    image.Touch();
    draw();
    EXPECT_EQ(DrawnBands(cells), std::vector<int>{0});
    EXPECT_EQ(screen.Pixel(2, 2), 0xFF00FF00u);
}

// Only the first two cases count as a cover. In each of the others, one of these differs: the
// image alpha, a drawing alpha of 254, the screen kind, or a source wider than the image. In those
// cases the full-screen fill hides the background instead, so band 0 keeps fill, image and small
// image.
TEST_F(CompositorCellDrawTest, OpaqueFullScreenCommandHidesWhatLiesBelow) {
    TARGB8888 opaque, translucent, small;
    Solid(opaque, kW, kH, 0xFF404040);
    Solid(translucent, kW, kH, 0x80404040);
    Solid(small, 4, 4, 0xFFFFFFFF);
    struct Case {
        const char* what;
        const TARGB8888* image;
        int alpha, kind, sx2;
        bool hides;
    } cases[] = {
        {"opaque copy", &opaque, 255, kBlendCopy, kW, true},
        {"opaque blend", &opaque, 255, kBlendBlend, kW, true},
        {"image with alpha", &translucent, 255, kBlendBlend, kW, false},
        {"drawing alpha below 255", &opaque, 254, kBlendBlend, kW, false},
        {"screen kind", &opaque, 255, kBlendScreen, kW, false},
        {"source beyond the image", &opaque, 255, kBlendCopy, kW + 2, false},
    };
    for (const Case& c : cases) {
        cells.FillCommand(0, 0, kW, kH, 5, 0, 0xFF00FF00, kBlendCopy);
        // An sx2 of kW + 2 reaches two columns past the 16-pixel image, and that alone stops this
        // opaque copy from counting as a cover.
        cells.DrawImageCommand(0, 0, 0, 0, c.sx2, kH, 20, 0, c.image, c.alpha, 0, 0xFFFFFF, c.kind);
        cells.DrawImageCommand(2, 2, 0, 0, 4, 4, 30, 0, &small, 255, 0, 0xFFFFFF, kBlendCopy);
        Frame();
        // Band 1 is reached only by the full-screen commands, since the small image covers rows 2
        // to 6 only.
        std::vector<TCellCommand> band0 = cells.BandCommands(0), band1 = cells.BandCommands(1);
        if (c.hides) {
            // Only the cover and what lies above it remain.
            ASSERT_EQ(band0.size(), 2u) << c.what;
            EXPECT_EQ(band0[0].image, c.image) << c.what;
            EXPECT_EQ(band0[1].image, &small) << c.what;
            ASSERT_EQ(band1.size(), 1u) << c.what;
        } else {
            // The full-screen fill already hid the background; it stays below the image.
            ASSERT_EQ(band0.size(), 3u) << c.what;
            EXPECT_EQ(band0[0].type, kCellFill) << c.what;
            EXPECT_EQ(band1.size(), 2u) << c.what;
        }
    }
}

TEST_F(CompositorCellDrawTest, OddWidthScreenKeepsWhatTheLastColumnShows) {
    // The pixel-pair kernels leave the last column of an odd width alone, so a full-width image
    // cannot hide the background there.
    TARGB8888 odd, cover;
    odd.SetSize(15, 40);
    Solid(cover, 15, 40, 0xFF808080);
    cells.SetTarget(&odd);
    cells.DrawImageCommand(0, 0, 0, 0, 15, 40, 5, 0, &cover, 255, 0, 0xFFFFFF, kBlendCopy);
    cells.Render(0xFF102030, false, kCellFullPriority);
    // The background survives alongside the cover because the last column stays uncovered.
    EXPECT_EQ(cells.BandCommands(0).size(), 2u);
    // Column 14, the last of width 15, keeps the background colour, while column 13 shows the
    // cover.
    EXPECT_EQ(odd.Pixel(14, 3), 0xFF102030u);
    EXPECT_EQ(odd.Pixel(13, 3), 0xFF808080u);
}

TEST_F(CompositorCellDrawTest, HalfLineFrameWritesEveryOtherRowAndRestoresTheSwitch) {
    // With parity 0, only even rows are written: row 10 takes the white fill and row 11 stays 0.
    // Rendering must also leave HalfLineMode switched off.
    SetHalfLineParity(0);
    cells.FillCommand(0, 0, kW, kH, 1, 0, 0xFFFFFFFF, kBlendCopy);
    cells.Render(kBlack, true, kCellFullPriority);
    EXPECT_FALSE(HalfLineMode());
    EXPECT_EQ(screen.Pixel(3, 10), 0xFFFFFFFFu);
    EXPECT_EQ(screen.Pixel(3, 11), 0u);
}

TEST_F(CompositorCellDrawTest, EqualPrioritiesDrawInIssueOrder) {
    // Green and red share priority 7, so the one issued later lands on top; swapping their order
    // swaps the pixel. The blue fill at priority 3 stays beneath even though it is issued last.
    cells.FillCommand(0, 0, 8, 8, 7, 0, 0xFFFF0000, kBlendCopy);
    cells.FillCommand(0, 0, 8, 8, 7, 0, 0xFF00FF00, kBlendCopy);
    cells.FillCommand(0, 0, 4, 4, 3, 0, 0xFF0000FF, kBlendCopy);  // lower priority, issued last
    Frame();
    EXPECT_EQ(screen.Pixel(1, 1), 0xFF00FF00u);
    cells.FillCommand(0, 0, 8, 8, 7, 0, 0xFF00FF00, kBlendCopy);
    cells.FillCommand(0, 0, 8, 8, 7, 0, 0xFFFF0000, kBlendCopy);
    Frame();
    EXPECT_EQ(screen.Pixel(1, 1), 0xFFFF0000u);
}

TEST_F(CompositorCellDrawTest, ABandKeepsEveryCommandBeyondItsReservedRoom) {
    // Three times the room a band starts with, side by side in one band, each of its own colour:
    // the last (topmost) ones must be drawn too, and once the redraw countdown has run out the
    // same list is seen as unchanged.
    constexpr int kCount = 3 * kCellBandCommandsReserve;
    TARGB8888 wide;
    wide.SetSize(2 * kCount, 40);
    cells.SetTarget(&wide);
    // The loop runs kCellRedrawFrames + 2 frames. The first kCellRedrawFrames draw band 0, and the
    // last two find the list unchanged and draw nothing.
    for (int frame = 0; frame <= kCellRedrawFrames + 1; ++frame) {
        for (int i = 0; i < kCount; ++i) {
            // Each fill is two columns wide, with its own priority and its own colour i + 1, so
            // pixel 2 * i + 1 identifies command i.
            cells.FillCommand(2 * i, 0, 2 * i + 2, 40, 10 + i, 0, 0xFF000000u | uint32_t(i + 1),
                              kBlendCopy);
        }
        cells.Render(kBlack, false, kCellFullPriority);
        EXPECT_EQ(cells.BandCommands(0).size(), size_t{kCount} + 1);  // and the background
        EXPECT_EQ(cells.DrawnBandCount(), frame < kCellRedrawFrames ? 1 : 0) << frame;
    }
    // The first command, the first one past the reserved room, and the last one.
    for (int i : {0, kCellBandCommandsReserve, kCount - 1}) {
        EXPECT_EQ(wide.Pixel(2 * i + 1, 5), 0xFF000000u | uint32_t(i + 1)) << i;
    }
}

TEST_F(CompositorCellDrawTest, FullFrameListKeepsBackgroundAndDropsExtraCommands) {
    // kCellMaxCommands fills at rows 100 to 102 fill the frame list. The next command is refused:
    // PendingCommands stays at the limit, and its red square never shows, so pixel (5, 5) keeps
    // the background.
    for (int i = 0; i < kCellMaxCommands; ++i) {
        cells.FillCommand(0, 100, 2, 102, 1, 0, 0xFFFFFFFF, kBlendCopy);
    }
    cells.FillCommand(4, 4, 8, 8, 2, 0, 0xFFFF0000, kBlendCopy);  // the 1025th
    EXPECT_EQ(cells.PendingCommands(), kCellMaxCommands);
    cells.Render(0xFF102030, false, kCellFullPriority);
    EXPECT_EQ(screen.Pixel(5, 5), 0xFF102030u);
    EXPECT_EQ(screen.Pixel(1, 100), 0xFFFFFFFFu);
}

TEST_F(CompositorCellDrawTest, ZeroSizeCommandsAndPrioritiesAtTheLimitAreNotDrawn) {
    // A rectangle with zero width and height is not queued at all.
    cells.FillCommand(4, 4, 4, 4, 1, 0, 0xFFFF0000, kBlendCopy);
    EXPECT_EQ(cells.PendingCommands(), 0);
    cells.FillCommand(0, 0, 4, 4, 99, 0, 0xFF00FF00, kBlendCopy);
    cells.FillCommand(4, 0, 8, 4, 100, 0, 0xFF0000FF, kBlendCopy);
    // With a limit of 100, priority 99 is drawn and priority 100 is not.
    cells.Render(kBlack, false, 100);
    EXPECT_EQ(screen.Pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(screen.Pixel(5, 1), kBlack);
}

TEST_F(CompositorCellDrawTest, FadeRequestApproachesTheNewPictureOverSixteenFrames) {
    // Four empty frames first bring the black screen to rest.
    for (int i = 0; i < 4; ++i) Frame();
    uint32_t expected = kBlack;
    for (int frame = 0; frame < 18; ++frame) {
        cells.FillCommand(0, 0, kW, kH, 1, 0, 0xFFC8C8C8, kBlendCopy);
        if (frame == 0) cells.FadeCommand();
        Frame();
        if (frame < 16) {
            // Each byte becomes half the new value plus half the shown one.
            uint32_t next = 0;
            // Integer halves per byte. Red: 0xC8 = 200 with 0 shown gives 100 + 0 = 100, then 100
            // + 50 = 150, then 100 + 75 = 175. Alpha: 255 gives 127 + 127 = 254.
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t target = (0xFFC8C8C8u >> shift) & 0xFF, shown = (expected >> shift) & 0xFF;
                next |= ((target / 2) + (shown / 2)) << shift;
            }
            expected = next;
        } else {
            // From frame 16 on, the screen shows the fill exactly.
            expected = 0xFFC8C8C8u;
        }
        ASSERT_EQ(screen.Pixel(3, 70), expected) << "frame " << frame;
        // All three bands are redrawn on every one of these 18 frames.
        ASSERT_EQ(DrawnBands(cells).size(), 3u) << "frame " << frame;
    }
    // The last fade frame counted as a change, so two more frames were redrawn; now it rests.
    cells.FillCommand(0, 0, kW, kH, 1, 0, 0xFFC8C8C8, kBlendCopy);
    Frame();
    EXPECT_TRUE(DrawnBands(cells).empty());
}

TEST_F(CompositorCellDrawTest, DirectAndBufferedComposingGiveTheSamePicture) {
    TARGB8888 sprite;
    sprite.SetSize(10, 50);
    for (int y = 0; y < 50; ++y) {
        // Alpha rises by 25 per column and green by 5 per row, so the sprite has varied alpha and
        // its alpha flag is set.
        for (int x = 0; x < 10; ++x) sprite.SetPixel(x, y, uint32_t(x * 25) << 24 | (y * 5 << 8));
    }
    sprite.UpdateHasAlpha();
    auto scene = [&] {
        // The scene exercises a half-transparent blend fill, an image with drawing alpha 200 and
        // an extra colour, and a screen-kind rotation; it runs first with the default buffered
        // composing.
        cells.FillCommand(0, 0, kW, kH, 1, 0, 0x80FF8000, kBlendBlend);
        cells.DrawImageCommand(3, 30, 0, 0, 10, 50, 5, 0, &sprite, 200, 0x102030, 0xFFFFFF,
                               kBlendBlend);
        cells.DrawRotZoomCommand(8, 60, 6000, 5000, 0, 0, 10, 50, 6, 300, &sprite, 255, 0, 0xFFFFFF,
                                 kBlendScreen);
        cells.Render(0xFF203040, false, kCellFullPriority);
    };
    scene();
    std::vector<uint32_t> buffered;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) buffered.push_back(screen.Pixel(x, y));
    }
    TARGB8888 other;
    other.SetSize(kW, kH);
    cells.SetTarget(&other);
    // The second run composes directly onto a fresh target, for comparison with the buffered
    // pixels.
    cells.SetBuffered(false);
    scene();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Composed in place, the screen's alpha is made opaque; the colours agree.
            ASSERT_EQ(other.Pixel(x, y), buffered[y * kW + x] | 0xFF000000u) << x << "," << y;
        }
    }
}

TEST_F(CompositorCellDrawTest, RotZoomCommandTakesTheSimplestForm) {
    TARGB8888 image;
    Solid(image, 10, 6, 0xFFFFFFFF);
    struct Case {
        int zx, zy, angle;
        int type;  // -1: dropped
        int dx1, dy1, dx2, dy2;
    } cases[] = {
        {4096, 4096, 0, kCellImage, 15, 27, 25, 33},
        {4096, 4096, 8192, kCellImage, 15, 27, 25, 33},
        {8192, 2048, 0, kCellStretch, 10, 29, 30, 31},
        {4096, 4096, 1024, kCellRotZoom, 20, 30, 4096, 4096},
        {0, 4096, 0, -1, 0, 0, 0, 0},
        {4096, -5, 1024, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        cells.DrawRotZoomCommand(20, 30, c.zx, c.zy, 0, 0, 10, 6, 10, c.angle, &image, 255, 0,
                                 0xFFFFFF, kBlendBlend);
        Frame();
        std::vector<TCellCommand> list = cells.BandCommands(0);
        // A zero or negative zoom drops the command, leaving only the background in band 0.
        if (c.type < 0) {
            EXPECT_EQ(list.size(), 1u);  // the background only
            continue;
        }
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].type, c.type);
        EXPECT_EQ((std::vector<int>{list[1].dx1, list[1].dy1, list[1].dx2, list[1].dy2}),
                  (std::vector<int>{c.dx1, c.dy1, c.dx2, c.dy2}));
    }
    // An empty source rectangle draws nothing.
    cells.DrawRotZoomCommand(20, 30, 4096, 4096, 3, 0, 3, 6, 10, 0, &image, 255, 0, 0xFFFFFF,
                             kBlendBlend);
    // A source running from x 3 to x 3 is empty, so nothing is queued.
    EXPECT_EQ(cells.PendingCommands(), 0);
}

TEST_F(CompositorCellDrawTest, PresentsBandsOrTheWholeScreen) {
    RecordingPresenter presenter;
    // After four quiet frames, nothing is presented unless the whole-screen flag is passed, which
    // presents rows down to kH.
    for (int i = 0; i < 4; ++i) Frame();
    cells.PresentToWindow(presenter, false);
    EXPECT_TRUE(presenter.calls.empty());
    cells.PresentToWindow(presenter, true);
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0][0].bottom, kH);

    // Two of three bands reach two thirds: one whole copy.
    presenter.calls.clear();
    // Rows 0 to 41 reach into band 1 as well as band 0, which is two bands of three.
    cells.InvalidateCommand(0, 0, 4, 41);
    Frame();
    cells.PresentToWindow(presenter, false);
    ASSERT_EQ(presenter.calls.size(), 1u);
    ASSERT_EQ(presenter.calls[0].size(), 1u);
    EXPECT_EQ(presenter.calls[0][0].top, 0);
    EXPECT_EQ(presenter.calls[0][0].bottom, kH);

    // The surface copy takes only the drawn bands.
    for (int i = 0; i < 4; ++i) Frame();
    // A marker value in every surface pixel shows which rows the copy left untouched.
    std::vector<uint32_t> surfacePixels(kW * kH, 0x12345678u);
    SurfaceDesc surface;
    surface.pixels = surfacePixels.data();
    surface.pitch = kW * 4;
    surface.width = kW;
    surface.height = kH;
    surface.bitsPerPixel = 32;
    // Rows 90 to 91 lie in band 2 only, so row 10 of band 0 keeps the marker while row 90 turns
    // black.
    cells.InvalidateCommand(0, 90, 4, 91);
    Frame();
    cells.PresentToSurface(surface, false, false);
    EXPECT_EQ(surfacePixels[10 * kW], 0x12345678u);
    EXPECT_EQ(surfacePixels[90 * kW], kBlack);
}

}  // namespace
}  // namespace suzuri
