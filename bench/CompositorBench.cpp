// The band compositor on a typical 800 x 600 scene: an opaque background, three character images
// with alpha and a half-transparent message window. One figure redraws every band each frame, the
// other renders the same frame again, which the band comparison should make nearly free. One
// iteration is one frame.
#include <benchmark/benchmark.h>

#include <random>

#include "BenchRatio.h"
#include "graphics/CellDraw.h"

namespace {

using namespace suzuri;

constexpr int kW = 800, kH = 600;

struct Scene {
    TARGB8888 screen, background, characters[3], window;
    TARGB8888CellDraw cells;

    Scene() {
        std::mt19937 rng(3);
        screen.SetSize(kW, kH);
        background.SetSize(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                background.SetPixel(x, y, 0xFF000000u | (y * 255 / kH) << 16 | (rng() & 0x3F3F));
            }
        }
        background.UpdateHasAlpha();
        for (TARGB8888& c : characters) {
            c.SetSize(300, 560);
            for (int y = 0; y < 560; ++y) {
                for (int x = 0; x < 300; ++x) {
                    // A figure: opaque body, soft outline, transparent around it.
                    int dx = x - 150, dy = y - 280;
                    int r2 = dx * dx / 4 + dy * dy / 16;
                    uint32_t a = r2 < 3000 ? 255 : (r2 < 3600 ? 128 : 0);
                    c.SetPixel(x, y, a << 24 | (rng() & 0xFFFFFF));
                }
            }
            c.UpdateHasAlpha();
        }
        window.SetSize(760, 160);
        for (int y = 0; y < 160; ++y) {
            for (int x = 0; x < 760; ++x) window.SetPixel(x, y, 0xFF203050u);
        }
        window.UpdateHasAlpha();
        cells.SetTarget(&screen);
    }

    void Commands() {
        cells.DrawImageCommand(0, 0, 0, 0, kW, kH, 0, 0, &background, 255, 0, 0xFFFFFF,
                               kBlendBlend);
        for (int i = 0; i < 3; ++i) {
            cells.DrawImageCommand(20 + i * 250, 40, 0, 0, 300, 560, 100 + i, 0, &characters[i],
                                   255, 0, 0xFFFFFF, kBlendBlend);
        }
        cells.DrawImageCommand(20, 420, 0, 0, 760, 160, 1000, 0, &window, 128, 0, 0xFFFFFF,
                               kBlendBlend);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_CompositorFullRedraw(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.cells.InvalidateAll();
        s.Commands();
        s.cells.Render(0xFF000000u, false, kCellFullPriority);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CompositorFullRedraw)->Unit(benchmark::kMillisecond);

void BM_CompositorUnchanged(benchmark::State& state) {
    Scene& s = TheScene();
    for (int i = 0; i < 4; ++i) {  // past the three-frame redraw
        s.Commands();
        s.cells.Render(0xFF000000u, false, kCellFullPriority);
    }
    for (auto _ : state) {
        s.Commands();
        s.cells.Render(0xFF000000u, false, kCellFullPriority);
        benchmark::ClobberMemory();
    }
    if (s.cells.DrawnBandCount() != 0) state.SkipWithError("an unchanged frame redrew bands");
}
BENCHMARK(BM_CompositorUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

SUZURI_BENCH_RATIO("BM_CompositorFullRedraw", "BM_MemcpyScreen", kTime, 0,
                   "goal: at most 2 ms per frame");
SUZURI_BENCH_RATIO("BM_CompositorUnchanged", "BM_MemcpyScreen", kTime, 0,
                   "goal: at most 0.05 ms per frame");
