// Animations on an 800 x 600 screen: a scene of 100 keyframed animation layers (twelve characters
// of 6 to 10 layers, each showing a 64 x 128 PNG embedded in its ".b" data, positions and alpha
// interpolated) advanced, drawn and composed per frame, once moving and once at rest, and a crowd
// of 100 such characters (800 layers); loading a
// 20-image ".b" file against decoding its PNGs with libpng directly; and the memory the scene takes
// and the image cache keeps. One iteration of the scene rows is one frame.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "anim/AnimationBmp.h"
#include "anim/AnimationData.h"
#include "graphics/CellDraw.h"
#include "graphics/ImageCache.h"

namespace {

using namespace suzuri;

constexpr int kW = 800, kH = 600;
constexpr int kFrameMs = 16;
constexpr int kPartW = 64, kPartH = 128;
constexpr int kCharacters = 12;
constexpr int kCrowd = 100;
// Layers per character: 6..10, 100 in all for the twelve; the crowd repeats the list (800).
constexpr int kLayerCounts[kCharacters] = {6, 7, 8, 9, 10, 10, 9, 8, 7, 6, 10, 10};
constexpr int kImagesPerCharacter = 3;
constexpr int kFileImages = 20;
constexpr int kFileImageSide = 256;

// A figure-like picture with alpha: an opaque body with a soft edge, shading and a little noise,
// transparent around it (what character parts look like, so the PNG compresses like one).
std::vector<uint32_t> MakePicture(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = (x - w / 2) * 256 / w, dy = (y - h / 2) * 256 / h;
            const int r2 = dx * dx + dy * dy;
            const uint32_t a = r2 < 12000 ? 255u : (r2 < 15000 ? 128u : 0u);
            const uint32_t r = (seed * 40 + static_cast<uint32_t>(y) * 255 / h) & 0xFF;
            const uint32_t g = (static_cast<uint32_t>(x) * 255 / w + (rng() & 7)) & 0xFF;
            const uint32_t b = (seed * 90 + 64) & 0xFF;
            px[static_cast<size_t>(y) * w + x] = a == 0 ? 0 : (a << 24 | r << 16 | g << 8 | b);
        }
    }
    return px;
}

// The picture as PNG bytes through libpng's simplified writer (the engine has no PNG encoder).
std::vector<uint8_t> EncodePicture(const std::vector<uint32_t>& px, int w, int h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB little-endian
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

TABMPKeyframe ImageKey(uint32_t time, int image, int x, int y, int priority, int alpha) {
    TABMPKeyframe k;
    k.time = time;
    k.type = kElementImage;
    k.image = static_cast<uint8_t>(image);
    k.dest = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + kPartW),
              static_cast<int16_t>(y + kPartH)};
    k.priority = static_cast<int16_t>(priority);
    k.alpha = static_cast<uint8_t>(alpha);
    k.geometryMode = kInterpLinear;
    k.colourMode = kInterpLinear;
    return k;
}

// One character: `layers` layers, each moving between two positions and fading between two alphas
// over 0.6..1.5 s and back; `loop` makes the last keyframe jump to the first, else the layer stops
// at its end.
TABMPFileData MakeCharacter(int character, int layers, bool loop, const std::string& tag) {
    TABMPFileData data;
    data.name = tag;
    data.frameWidth = 180;
    data.frameHeight = 170;
    for (int i = 0; i < kImagesPerCharacter; ++i) {
        TABMPFile file;
        file.name = tag + "_part" + std::to_string(i);
        file.format = 2;
        file.bytes = EncodePicture(
            MakePicture(kPartW, kPartH, static_cast<uint32_t>(character * 7 + i)), kPartW, kPartH);
        data.images.push_back(std::move(file));
    }
    TABMPMotion motion;
    motion.name = "idle";
    for (int l = 0; l < layers; ++l) {
        TABMPLayer layer;
        layer.name = "part" + std::to_string(l);
        const int x = (l % 5) * 22, y = (l / 5) * 20;
        const uint32_t span = 600 + static_cast<uint32_t>((character * 13 + l * 7) % 10) * 100;
        const int image = l % kImagesPerCharacter;
        layer.keyframes.push_back(ImageKey(0, image, x, y, l, 255));
        layer.keyframes.push_back(ImageKey(span, image, x + 10, y + 8, l, 140));
        TABMPKeyframe last = ImageKey(2 * span, image, x, y, l, 255);
        if (loop) last.action = kActionJump;  // back to keyframe 0
        layer.keyframes.push_back(last);
        motion.layers.push_back(std::move(layer));
    }
    data.motions.push_back(std::move(motion));
    return data;
}

struct AnimScene {
    TARGB8888 screen, background;
    TARGB8888CellDraw cells;
    std::vector<std::unique_ptr<TAnimationBmp>> characters;

    int count;

    AnimScene(bool moving, const std::string& tag, int characterCount = kCharacters)
        : count(characterCount) {
        std::mt19937 rng(11);
        screen.SetSize(kW, kH);
        background.SetSize(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                background.SetPixel(x, y, 0xFF000000u | (y * 255 / kH) << 16 | (rng() & 0x3F3F));
            }
        }
        background.UpdateHasAlpha();
        cells.SetTarget(&screen);
        for (int c = 0; c < count; ++c) {
            auto anim = std::make_unique<TAnimationBmp>();
            const std::string name = tag + "_chara" + std::to_string(c);
            anim->Load(MakeCharacter(c, kLayerCounts[c % kCharacters], moving, name), name + ".b");
            if (!moving) anim->SetLayerTime(-1, 100000);  // every layer at its end
            characters.push_back(std::move(anim));
        }
    }

    int LayerCount() const {
        int n = 0;
        for (const auto& a : characters) n += static_cast<int>(a->Data().motions[0].layers.size());
        return n;
    }

    void Frame() {
        cells.DrawImageCommand(0, 0, 0, 0, kW, kH, 0, 0, &background, 255, 0, 0xFFFFFF,
                               kBlendBlend);
        for (int c = 0; c < count; ++c) {
            TAnimationBmp& a = *characters[static_cast<size_t>(c)];
            a.Advance(kFrameMs);
            if (count == kCharacters) {
                // Three characters to a row, four rows reaching every band of the screen.
                a.DrawAnimation(cells, 20 + (c % 3) * 270, (c / 3) * 150, 100 + c * 16, 255);
            } else {
                // Ten to a row, overlapping, ten rows.
                a.DrawAnimation(cells, (c % 10) * 70, (c / 10) * 45, 100 + c * 16, 255);
            }
        }
        cells.Render(0xFF000000u, false, kCellFullPriority);
    }

    // The fullest band's command count.
    int FullestBand() const {
        int most = 0;
        for (int b = 0; b < cells.BandCount(); ++b) {
            most = std::max(most, static_cast<int>(cells.BandCommands(b).size()));
        }
        return most;
    }
};

void BM_AnimSceneMoving(benchmark::State& state) {
    AnimScene s(true, "moving");
    for (int i = 0; i < 4; ++i) s.Frame();
    for (auto _ : state) {
        s.Frame();
        benchmark::ClobberMemory();
    }
    state.counters["layers"] = s.LayerCount();
    state.counters["bands_drawn"] = s.cells.DrawnBandCount();
    state.counters["fullest_band"] = s.FullestBand();
    if (s.cells.DrawnBandCount() != s.cells.BandCount()) {
        state.SkipWithError("a moving frame left bands undrawn");
    }
}
BENCHMARK(BM_AnimSceneMoving)->Unit(benchmark::kMillisecond);

// A hundred characters at once: far more commands in a band than the lists start with.
void BM_AnimCrowdMoving(benchmark::State& state) {
    AnimScene s(true, "crowd", kCrowd);
    for (int i = 0; i < 4; ++i) s.Frame();
    for (auto _ : state) {
        s.Frame();
        benchmark::ClobberMemory();
    }
    state.counters["layers"] = s.LayerCount();
    state.counters["fullest_band"] = s.FullestBand();
}
BENCHMARK(BM_AnimCrowdMoving)->Unit(benchmark::kMillisecond);

void BM_AnimSceneAtRest(benchmark::State& state) {
    AnimScene s(false, "rest");
    for (int i = 0; i < 4; ++i) s.Frame();  // past the three-frame redraw
    for (auto _ : state) {
        s.Frame();
        benchmark::ClobberMemory();
    }
    state.counters["layers"] = s.LayerCount();
    state.counters["bands_drawn"] = s.cells.DrawnBandCount();
    if (s.cells.DrawnBandCount() != 0) state.SkipWithError("a frame at rest redrew bands");
}
BENCHMARK(BM_AnimSceneAtRest)->Unit(benchmark::kMicrosecond);

// ---- loading a 20-image file ----

struct PictureFile {
    std::vector<std::vector<uint8_t>> pngs;
    std::vector<uint8_t> file;  // the ".b" bytes
    PictureFile() {
        TABMPFileData data;
        data.name = "album";
        data.frameWidth = kFileImageSide;
        data.frameHeight = kFileImageSide;
        TABMPMotion motion;
        motion.name = "show";
        for (int i = 0; i < kFileImages; ++i) {
            TABMPFile f;
            f.name = "picture" + std::to_string(i);
            f.format = 2;
            f.bytes = EncodePicture(
                MakePicture(kFileImageSide, kFileImageSide, static_cast<uint32_t>(100 + i)),
                kFileImageSide, kFileImageSide);
            pngs.push_back(f.bytes);
            data.images.push_back(std::move(f));
            TABMPLayer layer;
            layer.name = "layer" + std::to_string(i);
            TABMPKeyframe k;
            k.type = kElementImage;
            k.image = static_cast<uint8_t>(i);
            layer.keyframes.push_back(k);
            motion.layers.push_back(std::move(layer));
        }
        data.motions.push_back(std::move(motion));
        file = WriteAnimationFile(data);
    }
    size_t PngBytes() const {
        size_t n = 0;
        for (const auto& p : pngs) n += p.size();
        return n;
    }
};

PictureFile& ThePictureFile() {
    static PictureFile file;
    return file;
}

constexpr int64_t kFileDecodedBytes = int64_t{kFileImages} * kFileImageSide * kFileImageSide * 4;

void BM_AnimLoadFile20(benchmark::State& state) {
    PictureFile& pf = ThePictureFile();
    int decoded = 0;
    for (auto _ : state) {
        ImageCache().ClearCache();
        TMemoryStream stream(pf.file);
        TABMPFileData data = ReadAnimationFile(stream);
        TAnimationBmp anim;
        anim.Load(std::move(data), "album.b");
        decoded = 0;
        for (int i = 0; i < kFileImages; ++i) decoded += anim.Image(i) != nullptr;
        benchmark::DoNotOptimize(anim.Image(0));
    }
    ImageCache().ClearCache();
    if (decoded != kFileImages) state.SkipWithError("an image did not decode");
    state.counters["png_kib"] = static_cast<double>(pf.PngBytes()) / 1024.0;
    state.SetBytesProcessed(state.iterations() * kFileDecodedBytes);
}
BENCHMARK(BM_AnimLoadFile20)->Unit(benchmark::kMillisecond);

void BM_LibpngDecode20(benchmark::State& state) {
    PictureFile& pf = ThePictureFile();
    std::vector<uint32_t> pixels(static_cast<size_t>(kFileImageSide) * kFileImageSide);
    bool ok = true;
    for (auto _ : state) {
        for (const auto& png : pf.pngs) {
            png_image image;
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
                ok = false;
                continue;
            }
            image.format = PNG_FORMAT_BGRA;
            if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) ok = false;
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    if (!ok) state.SkipWithError("libpng rejected a picture");
    state.SetBytesProcessed(state.iterations() * kFileDecodedBytes);
}
BENCHMARK(BM_LibpngDecode20)->Unit(benchmark::kMillisecond);

// ---- memory ----

// VmRSS of this process in KiB.
double ResidentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    }
    return 0;
}

// Builds the moving scene (fresh image names, so every picture is decoded) and draws one frame;
// the counters are the RSS growth and the decoded pixels it holds.
void BM_AnimSceneMemory(benchmark::State& state) {
    double grown = 0, pixels = 0;
    int serial = 0;
    for (auto _ : state) {
        const double before = ResidentKiB();
        std::string tag = "memory";
        tag += std::to_string(serial++);
        auto scene = std::make_unique<AnimScene>(true, tag);
        scene->Frame();
        const double after = ResidentKiB();
        grown = after - before;
        pixels = 0;
        for (const auto& a : scene->characters) {
            for (int i = 0; i < kImagesPerCharacter; ++i) {
                if (const TARGB8888* img = a->Image(i)) pixels += img->Width() * img->Height() * 4;
            }
        }
        benchmark::DoNotOptimize(scene.get());
    }
    ImageCache().ClearCache();
    state.counters["rss_growth_kib"] = grown;
    state.counters["decoded_kib"] = pixels / 1024.0;
    state.counters["screen_kib"] = 2.0 * kW * kH * 4 / 1024.0;  // screen + background image
}
BENCHMARK(BM_AnimSceneMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sets a budget of 1 MiB, loads the 20-image file (5 MiB decoded) and lets it go: the unused
// entries the cache keeps must stay under the budget.
void BM_AnimCacheBudget(benchmark::State& state) {
    PictureFile& pf = ThePictureFile();
    constexpr int64_t kBudget = 1 << 20;
    const int64_t oldBudget = ImageCache().Budget();
    double kept = 0, entries = 0;
    for (auto _ : state) {
        ImageCache().ClearCache();
        ImageCache().SetBudget(kBudget);
        {
            TMemoryStream stream(pf.file);
            TAnimationBmp anim;
            anim.Load(ReadAnimationFile(stream), "budget.b");
        }
        kept = 0;
        entries = 0;
        for (const TCacheEntryInfo& e : ImageCache().Entries()) {
            if (e.referenceCount != 0) continue;
            kept += static_cast<double>(e.size);
            ++entries;
        }
    }
    ImageCache().SetBudget(oldBudget);
    ImageCache().ClearCache();
    state.counters["budget_kib"] = kBudget / 1024.0;
    state.counters["kept_kib"] = kept / 1024.0;
    state.counters["kept_entries"] = entries;
    if (kept >= kBudget) state.SkipWithError("the cache kept more than its budget");
}
BENCHMARK(BM_AnimCacheBudget)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

SUZURI_BENCH_RATIO("BM_AnimSceneMoving", "BM_MemcpyScreen", kTime, 0,
                   "goal: at most 4 ms per frame (100 layers advanced, drawn and composed)");
SUZURI_BENCH_RATIO("BM_AnimSceneMoving", "BM_CompositorFullRedraw", kTime, 0, "");
SUZURI_BENCH_RATIO("BM_AnimCrowdMoving", "BM_CompositorFullRedraw", kTime, 0,
                   "100 characters of 6-10 layers (about 800 layers) moving at once");
SUZURI_BENCH_RATIO("BM_AnimSceneAtRest", "BM_MemcpyScreen", kTime, 0,
                   "goal: at most 0.1 ms per frame");
SUZURI_BENCH_RATIO("BM_AnimLoadFile20", "BM_LibpngDecode20", kThroughput, 0.8,
                   "20 PNGs of 256 x 256 read from a .b file through the image cache");
