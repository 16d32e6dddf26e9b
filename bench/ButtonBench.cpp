// A menu screen on 800 x 600: 50 buttons (".b" skins of 120 x 40 with a hover motion and a hit
// area) and 2 scroll bars, under a pointer that crosses the screen. One iteration is one frame:
// the pointer move reaches every button and bar, the click test runs over all of them, then every
// layer advances, draws and the compositor composes the frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "HitAnimation.h"
#include "anim/AnimationData.h"
#include "graphics/CellDraw.h"
#include "layers/ButtonLib.h"
#include "layers/ImageScrollBar.h"

namespace {

using namespace suzuri;

constexpr int kW = 800, kH = 600;
constexpr int kButtons = 50;
constexpr int kBars = 2;
constexpr int kFrameMs = 16;

// A skin of w × h: "idle" and "*OffMouse" grey, "*OnMouse" bright, each a fill and a hit area.
std::vector<uint8_t> SkinFile(int w, int h) {
    return test::HitAnimationInColours(
        {{"idle", 0x606060}, {"*OnMouse", 0xE0C040}, {"*OffMouse", 0x606060}}, w, h);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Menu {
    Menu() {
        // The layers find their files in the working folder.
        dir = std::filesystem::temp_directory_path() /
              ("suzuri-button-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        WriteBytes("button.b", SkinFile(120, 40));
        WriteBytes("track.b", SkinFile(300, 16));
        screen.SetSize(kW, kH);
        cells.SetTarget(&screen);
        for (int i = 0; i < kButtons; ++i) {
            auto b = std::make_unique<TButtonLib>();
            b->LoadImage("button.b", "", false);
            b->MoveTo(20 + (i % 5) * 150, 20 + (i / 5) * 50, 10, 0);
            b->Enable();
            buttons.push_back(std::move(b));
        }
        for (int i = 0; i < kBars; ++i) {
            auto bar = std::make_unique<TImageScrollBar>();
            bar->LoadBar("rect,0,0,12,16,$FFFFFFFF", "track.b", false);
            bar->SetBarPosition(20 + i * 400, 540, 20);
            bar->BarEnable();
            bars.push_back(std::move(bar));
        }
    }
    ~Menu() {
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // One frame with the pointer at (x, y), the button held for the bars.
    int Frame(int x, int y) {
        int hits = 0;
        for (auto& b : buttons) b->MouseMove(255, x, y);
        for (auto& bar : bars) bar->BarMouseMove(255, kBarDragButton, x, y);
        for (auto& b : buttons) hits += b->HitTest(x, y) ? 1 : 0;
        for (auto& b : buttons) b->Update(255, kFrameMs);
        for (auto& bar : bars) bar->BarUpdate(255, kFrameMs);
        for (auto& b : buttons) b->Draw(cells, 255, 0, 0);
        for (auto& bar : bars) bar->BarDraw(cells, 255, 0, 0);
        cells.Render(0xFF000000u, false, kCellFullPriority);
        return hits;
    }

    std::filesystem::path dir, previous;
    TARGB8888 screen;
    TARGB8888CellDraw cells;
    std::vector<std::unique_ptr<TButtonLib>> buttons;
    std::vector<std::unique_ptr<TImageScrollBar>> bars;
};

void BM_ButtonMenuPointerMoving(benchmark::State& state) {
    Menu menu;
    // The menu must answer the pointer: over the first button, from the frame after it arrived.
    menu.Frame(30, 30);
    if (menu.Frame(30, 30) != 1) {
        state.SkipWithError("the first button does not take the pointer");
        return;
    }
    int step = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // Diagonally across the buttons and along the bars, 7 pixels a frame.
        const int x = (step * 7) % kW;
        const int y = (step * 5) % kH;
        hits += menu.Frame(x, y);
        ++step;
        benchmark::ClobberMemory();
    }
    state.counters["frames_over_a_button"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ButtonMenuPointerMoving)->Unit(benchmark::kMillisecond);

}  // namespace

SUZURI_BENCH_RATIO("BM_ButtonMenuPointerMoving", "BM_CompositorFullRedraw", kTime, 0,
                   "goal: at most 1 ms per frame (50 buttons and 2 scroll bars, pointer moving)");
