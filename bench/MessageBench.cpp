// Typing a full three-line message in an 800 × 600 window: an opaque background, a
// half-transparent 760 × 160 window panel, and a message layer over it (text area 720 × 120,
// 32-pixel characters, no skin: the text surface is drawn straight above the layer) typing one
// character per frame. One iteration is one frame: the layer's update, its draw commands and the
// compositor's render, which redraws only the bands the new character touched. The anchor is the
// compositor redrawing every band of its own scene (CompositorBench.cpp).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchRatio.h"
#include "base/TextConv.h"
#include "graphics/CellDraw.h"
#include "layers/MessageLib.h"

namespace {

using namespace suzuri;

constexpr int kW = 800, kH = 600;
constexpr int kFrameMs = 16;

struct MessageScene {
    TARGB8888 screen, background;
    TARGB8888CellDraw cells;
    TMessageLib message;
    std::string text;

    MessageScene() {
        screen.SetSize(kW, kH);
        background.SetSize(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                background.SetPixel(x, y, 0xFF000000u | (y * 255 / kH) << 16 | (x & 0xFF));
            }
        }
        background.UpdateHasAlpha();
        cells.SetTarget(&screen);
        message.MoveTo(20, 420, 0, 0);
        message.SetArea(20, 20, 740, 140);
        message.Show();
        // Three full lines: 21 characters each fit before the margin check of a 720-pixel line.
        const std::string utf8 =
            "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろ"
            "わをんアイウエオカキクケコサシスセソタチツテトナニヌネノ";
        text = "[spd,16]";
        text += Utf8ToCp932(utf8).substr(0, 63 * 2);
        Restart();
    }
    void Restart() {
        message.ClearPage();
        message.SetMessage(text);
    }
    void Frame() {
        message.Update(255, kFrameMs);
        cells.DrawImageCommand(0, 0, 0, 0, kW, kH, 0, 0, &background, 255, 0, 0xFFFFFF,
                               kBlendBlend);
        cells.FillCommand(20, 420, 780, 580, 1, 0, 0xC0203050u, kBlendBlend);
        message.Draw(cells, 255, 0, 0);
        cells.Render(0xFF000000u, false, kCellFullPriority);
    }
};

void BM_MessageTypingFrame(benchmark::State& state) {
    MessageScene s;
    s.Frame();
    for (auto _ : state) {
        if (s.message.MessageState() != kMessageTyping) {
            state.PauseTiming();
            s.Restart();
            s.Frame();
            state.ResumeTiming();
        }
        s.Frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MessageTypingFrame)->Unit(benchmark::kMillisecond);

// The typing alone: the layer's update placing one character per frame, no compositing.
void BM_MessageTypingUpdate(benchmark::State& state) {
    MessageScene s;
    for (auto _ : state) {
        if (s.message.MessageState() != kMessageTyping) {
            state.PauseTiming();
            s.Restart();
            state.ResumeTiming();
        }
        s.message.Update(255, kFrameMs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MessageTypingUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

SUZURI_BENCH_RATIO("BM_MessageTypingFrame", "BM_CompositorFullRedraw", kTime, 0,
                   "goal: at most 0.5 ms per frame while typing");
SUZURI_BENCH_RATIO("BM_MessageTypingUpdate", "BM_CompositorFullRedraw", kTime, 0, "");
