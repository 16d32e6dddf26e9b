// The image kernels on a whole 800 x 600 screen: blend, copy, fill and wipe against pixman's
// compositing of the same pixels (when pixman is linked: SUZURI_HAVE_PIXMAN) and against memcpy of
// the same bytes. Bytes processed are the target's bytes per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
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
// Only the pixman rotation uses it, which is why it may go unused.
[[maybe_unused]] constexpr double kPi = std::numbers::pi;
// 800 * 600 * 4 = 1 920 000 bytes. It is int64_t because it is multiplied by the iteration count.
constexpr int64_t kScreenBytes = int64_t{kW} * kH * 4;

// Both images are filled once, from a fixed seed. In src, the 32 x 24 cells whose column and row
// indices sum to a multiple of 4 are fully transparent. Elsewhere, the first 4 columns of each
// cell have alpha 96 and the rest have 255. For example, pixel (33, 10) lies in cell (1, 0) at
// column 1, so it gets 96; (40, 10) gets 255; and (5, 5) lies in cell (0, 0), so it gets 0.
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
                // dst starts fully opaque, with random colours.
                dst.SetPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFF));
            }
        }
        src.UpdateHasAlpha();
        dst.UpdateHasAlpha();
    }
};

// A function-local static, built on first use and shared by every benchmark here. Each drawing
// writes into dst, so a benchmark starts from whatever the previous one left there.
Images& Screen() {
    static Images images;
    return images;
}

// The active set is saved and restored around the loop, so a forced SSE2 or reference run does not
// change what later benchmarks get from ActiveKernels.
void RunDraw(benchmark::State& state, const KernelSet& set, int kind, uint32_t modulate) {
    auto& im = Screen();
    const KernelSet& previous = ActiveKernels();
    SelectKernels(set);
    for (auto _ : state) {
        // 0xC8FFFFFF carries 200 in its top byte, which is the alpha 200 that the ratios name.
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
    // kNeutralModulate with Copy is the case that the ratio below holds against a straight row
    // copy.
    RunDraw(state, ActiveKernels(), kBlendCopy, kNeutralModulate);
}
BENCHMARK(BM_DrawImageCopy);

void BM_FillRectBlend(benchmark::State& state) {
    auto& im = Screen();
    for (auto _ : state) {
        // The colour's top byte, 0x80, gives a half-transparent fill over the whole target.
        im.dst.FillRect(0, 0, kW, kH, 0x80204060, kBlendBlend);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_FillRectBlend);

void BM_DrawWipe(benchmark::State& state) {
    auto& im = Screen();
    for (auto _ : state) {
        // 128 is the wipe threshold, the same value the Wipe case of RunOp uses.
        im.dst.DrawWipe(&im.src, 0, 0, 0, 0, kW, kH, 128);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_DrawWipe);

void BM_MemcpyScreen(benchmark::State& state) {
    auto& im = Screen();
    for (auto _ : state) {
        // 3200 bytes per row, copied row by row through Row, so the baseline touches the same
        // bytes that the kernels write.
        for (int y = 0; y < kH; ++y) std::memcpy(im.dst.Row(y), im.src.Row(y), kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_MemcpyScreen);

// The scaling, rotating, wiping and display conversions, each with the kernel set picked at run
// time and with the scalar reference; bytes and items are the target's bytes and pixels, so
// items/s reads as pixels per second (M/s = megapixels per second).
enum class Op { Zoom, ZoomCopy, Rotate, Wipe, Stretch, Surface565 };

// Like RunDraw, but the operation is chosen on each iteration by a switch. A 16-bit surface is set
// up for the 5-6-5 conversion even when another operation runs.
void RunOp(benchmark::State& state, const KernelSet& set, Op op) {
    auto& im = Screen();
    const KernelSet& previous = ActiveKernels();
    SelectKernels(set);
    // 800 * 600 * 2 = 960 000 bytes with a pitch of 1600. greenMask 0x07E0 puts green in bits 5 to
    // 10, the 6-bit middle field of 5-6-5.
    std::vector<uint8_t> surfaceBytes(static_cast<size_t>(kW) * kH * 2);
    SurfaceDesc surface;
    surface.pixels = surfaceBytes.data();
    surface.pitch = kW * 2;
    surface.width = kW;
    surface.height = kH;
    surface.bitsPerPixel = 16;
    surface.greenMask = 0x07E0;
    for (auto _ : state) {
        switch (op) {
            // The source rectangle (200, 150)-(600, 450) is 400 x 300 and is drawn into the 800 x
            // 600 target, hence the doubling.
            case Op::Zoom:  // a 400 x 300 part doubled, Blend at alpha 200
                im.dst.DrawZoom(&im.src, 200, 150, 600, 450, 0, 0, kW, kH, 0xC8FFFFFF, 0,
                                kBlendBlend);
                break;
            case Op::ZoomCopy:
                im.dst.DrawZoom(&im.src, 200, 150, 600, 450, 0, 0, kW, kH, kNeutralModulate, 0,
                                kBlendCopy);
                break;
            case Op::Rotate:  // a twelfth of a turn about the centre, Blend at alpha 200
                // 4096 / 12 is 341 in integer arithmetic.
                im.dst.DrawRotate(&im.src, 0, 0, kW, kH, kW / 2, kH / 2, 4096, 4096, 4096 / 12,
                                  0xC8FFFFFF, 0, kBlendBlend);
                break;
            case Op::Wipe:
                im.dst.DrawWipe(&im.src, 0, 0, 0, 0, kW, kH, 128);
                break;
            case Op::Stretch:  // bilinear, a 400 x 300 part doubled
                im.dst.StretchSmooth(&im.src, 0, 0, kW, kH, 200, 150, 600, 450);
                break;
            case Op::Surface565:
                // Converts src, not dst, into the 5-6-5 surface, so it reads 4 bytes and writes 2
                // bytes per pixel.
                im.src.CopyToSurface(surface, 0, 0, 0, 0, kW, kH);
                break;
        }
        benchmark::ClobberMemory();
    }
    SelectKernels(previous);
    // The 5-6-5 target has 2 bytes per pixel, so it counts 960 000 bytes per iteration against 1
    // 920 000 for the other operations. Items stay at 480 000 pixels either way.
    const int64_t bytesPerPixel = op == Op::Surface565 ? 2 : 4;
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * bytesPerPixel);
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

// Each use defines and registers three benchmarks for one operation: the run-time choice, SSE2 and
// the scalar reference. They are named with the suffixes that the ratios below refer to.
#define SUZURI_IMAGE_OP(name, op)                        \
    void BM_##name(benchmark::State& state) {            \
        RunOp(state, ActiveKernels(), op);               \
    }                                                    \
    BENCHMARK(BM_##name);                                \
    void BM_##name##Sse2(benchmark::State& state) {      \
        RunOp(state, Sse2Kernels(), op);                 \
    }                                                    \
    BENCHMARK(BM_##name##Sse2);                          \
    void BM_##name##Reference(benchmark::State& state) { \
        RunOp(state, ReferenceKernels(), op);            \
    }                                                    \
    BENCHMARK(BM_##name##Reference);

// Example: this line yields BM_DrawZoom, BM_DrawZoomSse2 and BM_DrawZoomReference.
SUZURI_IMAGE_OP(DrawZoom, Op::Zoom)
SUZURI_IMAGE_OP(DrawZoomCopy, Op::ZoomCopy)
SUZURI_IMAGE_OP(DrawRotate, Op::Rotate)
SUZURI_IMAGE_OP(DrawWipeKernels, Op::Wipe)
SUZURI_IMAGE_OP(StretchSmooth, Op::Stretch)
SUZURI_IMAGE_OP(CopyToSurface565, Op::Surface565)

SUZURI_BENCH_RATIO("BM_DrawZoom", "BM_MemcpyScreen", kThroughput, 0,
                   "nearest zoom x2, Blend at alpha 200, vs a row copy of the target's bytes");
SUZURI_BENCH_RATIO("BM_DrawZoom", "BM_DrawZoomReference", kThroughput, 0,
                   "vector gather and blend vs the scalar reference");
SUZURI_BENCH_RATIO("BM_DrawZoomCopy", "BM_DrawZoomCopySse2", kThroughput, 0,
                   "plain zoom x2: AVX2 gather vs the scalar loop");
SUZURI_BENCH_RATIO("BM_DrawRotate", "BM_MemcpyScreen", kThroughput, 0,
                   "rotation by 30 degrees, Blend at alpha 200, vs a row copy");
SUZURI_BENCH_RATIO("BM_DrawRotate", "BM_DrawRotateReference", kThroughput, 0,
                   "vector blend vs the scalar reference");
SUZURI_BENCH_RATIO("BM_DrawWipeKernels", "BM_MemcpyScreen", kThroughput, 0,
                   "threshold wipe vs a row copy");
SUZURI_BENCH_RATIO("BM_DrawWipeKernels", "BM_DrawWipeKernelsReference", kThroughput, 0,
                   "vector wipe vs the scalar reference");
SUZURI_BENCH_RATIO("BM_StretchSmooth", "BM_StretchSmoothSse2", kThroughput, 0,
                   "bilinear x2: AVX2 vs SSE2");
SUZURI_BENCH_RATIO("BM_StretchSmooth", "BM_StretchSmoothReference", kThroughput, 0,
                   "bilinear x2: vector vs the scalar reference");
SUZURI_BENCH_RATIO("BM_CopyToSurface565", "BM_CopyToSurface565Sse2", kThroughput, 0,
                   "800x600 to a 5-6-5 surface: AVX2 vs SSE2");
SUZURI_BENCH_RATIO("BM_CopyToSurface565", "BM_CopyToSurface565Reference", kThroughput, 0,
                   "800x600 to a 5-6-5 surface: vector vs the scalar reference");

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
    // pixman wraps the existing pixel rows with a stride of 3200 bytes, so it reads src and writes
    // dst in place.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.src.Row(0), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.dst.Row(0), kW * 4);
    // pixman colours have 16-bit channels: 200 * 257 = 51 400 = 0xC8C8, which is alpha 200 scaled
    // up to match the 0xC8 of the kernel runs.
    pixman_color_t maskColour = {0, 0, 0, 0xC8C8};
    pixman_image_t* mask = pixman_image_create_solid_fill(&maskColour);
    for (auto _ : state) {
        // OVER with the mask draws src over dst at the mask's alpha, the counterpart of the
        // kernels' Blend at alpha 200.
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    // Unref releases only the pixman images; the pixel memory belongs to the Images.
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
        // With no mask, SRC overwrites dst with src.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_PixmanSrc);

// pixman with a transform: nearest sampling, OVER with a solid mask of alpha 200 (zoom and
// rotation) or bilinear SRC (the smooth stretch). The transform maps target to source pixels.
void RunPixmanTransform(benchmark::State& state, const pixman_f_transform& ft,
                        pixman_filter_t filter, pixman_op_t op, bool masked) {
    auto& im = Screen();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.src.Row(0), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, im.dst.Row(0), kW * 4);
    pixman_transform_t t;
    // pixman takes its transform in fixed point, so the float matrix is converted before it is
    // set.
    pixman_transform_from_pixman_f_transform(&t, &ft);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, filter, nullptr, 0);
    pixman_color_t maskColour = {0, 0, 0, 0xC8C8};
    // Only the OVER cases get the alpha-200 mask; the bilinear stretch passes none.
    pixman_image_t* mask = masked ? pixman_image_create_solid_fill(&maskColour) : nullptr;
    for (auto _ : state) {
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
    // Items are pixels, as in RunOp, so the pixel rates can be read side by side.
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

// Maps a target pixel to a source pixel: (x, y) goes to (x / 2 + 200, y / 2 + 150). So (0, 0)
// reads (200, 150) and (800, 600) reads (600, 450), the same rectangle that DrawZoom and
// StretchSmooth double.
pixman_f_transform HalfScaleFromCentre() {
    pixman_f_transform ft;
    pixman_f_transform_init_scale(&ft, 0.5, 0.5);
    pixman_f_transform_translate(&ft, nullptr, 200, 150);
    return ft;
}

void BM_PixmanZoomNearest(benchmark::State& state) {
    RunPixmanTransform(state, HalfScaleFromCentre(), PIXMAN_FILTER_NEAREST, PIXMAN_OP_OVER, true);
}
BENCHMARK(BM_PixmanZoomNearest);

void BM_PixmanRotateNearest(benchmark::State& state) {
    pixman_f_transform ft;
    // Moves the centre (400, 300) to the origin, rotates by pi / 6 (a twelfth of a turn, as in the
    // DrawRotate case) and moves it back, so the rotation is about the screen's centre.
    pixman_f_transform_init_translate(&ft, -kW / 2.0, -kH / 2.0);
    pixman_f_transform_rotate(&ft, nullptr, std::cos(kPi / 6), std::sin(kPi / 6));
    pixman_f_transform_translate(&ft, nullptr, kW / 2.0, kH / 2.0);
    RunPixmanTransform(state, ft, PIXMAN_FILTER_NEAREST, PIXMAN_OP_OVER, true);
}
BENCHMARK(BM_PixmanRotateNearest);

void BM_PixmanStretchBilinear(benchmark::State& state) {
    RunPixmanTransform(state, HalfScaleFromCentre(), PIXMAN_FILTER_BILINEAR, PIXMAN_OP_SRC, false);
}
BENCHMARK(BM_PixmanStretchBilinear);

SUZURI_BENCH_RATIO("BM_DrawZoom", "BM_PixmanZoomNearest", kThroughput, 0,
                   "zoom x2 vs pixman nearest OVER with a solid mask");
SUZURI_BENCH_RATIO("BM_DrawRotate", "BM_PixmanRotateNearest", kThroughput, 0,
                   "rotation vs pixman nearest OVER with a solid mask");
SUZURI_BENCH_RATIO("BM_StretchSmooth", "BM_PixmanStretchBilinear", kThroughput, 0,
                   "bilinear x2 vs pixman bilinear SRC");

SUZURI_BENCH_RATIO("BM_DrawImageBlend", "BM_PixmanOverMask", kThroughput, 1.0,
                   "Blend at alpha 200 vs pixman OVER with a solid mask");
SUZURI_BENCH_RATIO("BM_DrawImageCopy", "BM_PixmanSrc", kThroughput, 0, "copy vs pixman SRC");
#endif

}  // namespace
