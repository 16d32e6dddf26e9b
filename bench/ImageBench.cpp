// The image kernels on a whole 800 x 600 screen: blend, copy, fill and wipe against pixman's
// compositing of the same pixels (when pixman is linked: SUZURI_HAVE_PIXMAN) and against memcpy of
// the same bytes. Bytes processed are the target's bytes per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "graphics/ARGB8888.h"

#if defined(SUZURI_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

using namespace suzuri;

constexpr int kW = 800, kH = 600;
constexpr int64_t kScreenBytes = int64_t{kW} * kH * 4;

struct Images {
    TARGB8888 src, dst;
    Images() {
        std::mt19937 rng(5);
        src.SetSize(kW, kH);
        dst.SetSize(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // A sprite-like source: opaque body, soft edges, transparent holes.
                uint32_t a = (x / 32 + y / 24) % 4 == 0 ? 0 : ((x % 32) < 4 ? 96 : 255);
                src.SetPixel(x, y, (a << 24) | (rng() & 0xFFFFFF));
                dst.SetPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFF));
            }
        }
        src.UpdateHasAlpha();
        dst.UpdateHasAlpha();
    }
};

Images& Screen() {
    static Images images;
    return images;
}

void RunDraw(benchmark::State& state, const KernelSet& set, int kind, uint32_t modulate) {
    auto& im = Screen();
    const KernelSet& previous = ActiveKernels();
    SelectKernels(set);
    for (auto _ : state) {
        im.dst.DrawImage(&im.src, 0, 0, 0, 0, kW, kH, modulate, 0, kind);
        benchmark::ClobberMemory();
    }
    SelectKernels(previous);
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}

void BM_DrawImageBlend(benchmark::State& state) {
    RunDraw(state, ActiveKernels(), kBlendBlend, 0xC8FFFFFF);
}
BENCHMARK(BM_DrawImageBlend);

void BM_DrawImageBlendSse2(benchmark::State& state) {
    RunDraw(state, Sse2Kernels(), kBlendBlend, 0xC8FFFFFF);
}
BENCHMARK(BM_DrawImageBlendSse2);

void BM_DrawImageBlendReference(benchmark::State& state) {
    RunDraw(state, ReferenceKernels(), kBlendBlend, 0xC8FFFFFF);
}
BENCHMARK(BM_DrawImageBlendReference);

void BM_DrawImageScreen(benchmark::State& state) {
    RunDraw(state, ActiveKernels(), kBlendScreen, 0xFFFFFFFF);
}
BENCHMARK(BM_DrawImageScreen);

void BM_DrawImageCopy(benchmark::State& state) {
    RunDraw(state, ActiveKernels(), kBlendCopy, kNeutralModulate);
}
BENCHMARK(BM_DrawImageCopy);

void BM_FillRectBlend(benchmark::State& state) {
    auto& im = Screen();
    for (auto _ : state) {
        im.dst.FillRect(0, 0, kW, kH, 0x80204060, kBlendBlend);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_FillRectBlend);

void BM_DrawWipe(benchmark::State& state) {
    auto& im = Screen();
    for (auto _ : state) {
        im.dst.DrawWipe(&im.src, 0, 0, 0, 0, kW, kH, 128);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_DrawWipe);

void BM_MemcpyScreen(benchmark::State& state) {
    auto& im = Screen();
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) std::memcpy(im.dst.Row(y), im.src.Row(y), kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_MemcpyScreen);

SUZURI_BENCH_RATIO("BM_DrawImageBlend", "BM_MemcpyScreen", kThroughput, 0,
                   "800x600 Blend at alpha 200 vs a row copy of the same bytes");
SUZURI_BENCH_RATIO("BM_DrawImageCopy", "BM_MemcpyScreen", kThroughput, 0.8,
                   "neutral Copy is a straight row copy");
SUZURI_BENCH_RATIO("BM_DrawImageBlend", "BM_DrawImageBlendReference", kThroughput, 0,
                   "vector kernels vs the scalar reference");

#if defined(SUZURI_HAVE_PIXMAN)
// pixman's OVER with a constant mask: premultiplied arithmetic, but the same per-pixel work of
// reading both images, mixing by alpha and writing the target.
void BM_PixmanOverMask(benchmark::State& state) {
    auto& im = Screen();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.src.Row(0), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.dst.Row(0), kW * 4);
    pixman_color_t maskColour = {0, 0, 0, 0xC8C8};
    pixman_image_t* mask = pixman_image_create_solid_fill(&maskColour);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_PixmanOverMask);

void BM_PixmanSrc(benchmark::State& state) {
    auto& im = Screen();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.src.Row(0), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.dst.Row(0), kW * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_PixmanSrc);

SUZURI_BENCH_RATIO("BM_DrawImageBlend", "BM_PixmanOverMask", kThroughput, 1.0,
                   "Blend at alpha 200 vs pixman OVER with a solid mask");
SUZURI_BENCH_RATIO("BM_DrawImageCopy", "BM_PixmanSrc", kThroughput, 0, "copy vs pixman SRC");
#endif

}  // namespace
