// Platform glyphs: drawing a cached glyph against rendering the same glyph with FreeType alone, a
// first rendering (cache miss) against FreeType alone, and the start-up of the font slots with the
// "system" lists of the font table resolved through fontconfig.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "config/FontTable.h"
#include "config/SystemData.h"
#include "graphics/ARGB8888.h"
#include "platform/FontEnum.h"
#include "text/FontSystem.h"

namespace {

using namespace suzuri;

constexpr int kSize = 32;
constexpr uint32_t kKan = 0x8ABF;  // 漢
// More distinct kanji than the cache holds: cycling through them misses every time.
constexpr int kMissCodes = 600;

std::vector<uint32_t> MissCodes() {
    std::vector<uint32_t> codes;
    for (uint32_t lead = 0x88; codes.size() < kMissCodes; ++lead) {
        for (uint32_t trail = 0x9F; trail <= 0xFC && codes.size() < kMissCodes; ++trail) {
            codes.push_back(lead << 8 | trail);
        }
    }
    return codes;
}

// The same characters as code points, for FreeType.
std::vector<char32_t> MissPoints() {
    std::vector<char32_t> points;
    for (uint32_t code : MissCodes()) {
        std::string bytes{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        points.push_back(Cp932ToCodePoints(bytes)[0]);
    }
    return points;
}

// FreeType alone: the face opened once, each glyph loaded and rendered with its own smoothing at
// the cell size.
struct RawFreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    RawFreeType() {
        const TFontFaceFile file = FindFontFace(Cp932ToUtf8(StandardFaceName()));
        FT_Init_FreeType(&library);
        FT_New_Face(library, file.file.c_str(), file.index, &face);
        FT_Set_Pixel_Sizes(face, kSize, kSize);
    }
    ~RawFreeType() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    void Render(char32_t cp, FT_Int32 flags = FT_LOAD_RENDER) {
        FT_Load_Char(face, cp, flags);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
};

void BM_FreeTypeRenderGlyph(benchmark::State& state) {
    RawFreeType ft;
    const char32_t cp = Cp932ToCodePoints(SysText(u8"漢"))[0];
    for (auto _ : state) ft.Render(cp);
}
BENCHMARK(BM_FreeTypeRenderGlyph);

void BM_GlyphFromCache(benchmark::State& state) {
    ResetFontTable();
    TARGB8888 image;
    image.SetSize(64, 64);
    DrawGlyph(0, image, 0, 0, false, 0xFFFFFFFF, kSize, kSize, kKan);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawGlyph(0, image, 0, 0, false, 0xFFFFFFFF, kSize, kSize, kKan));
    }
}
BENCHMARK(BM_GlyphFromCache);
SUZURI_BENCH_RATIO("BM_GlyphFromCache", "BM_FreeTypeRenderGlyph", kTime, 0.04,
                   "a cached 32 px glyph drawn (factor 2) vs FreeType rendering it");

void BM_FreeTypeRenderMany(benchmark::State& state) {
    RawFreeType ft;
    const std::vector<char32_t> points = MissPoints();
    size_t i = 0;
    for (auto _ : state) {
        ft.Render(points[i]);
        i = (i + 1) % points.size();
    }
}
BENCHMARK(BM_FreeTypeRenderMany);

// FreeType drawing the raster a miss needs at factor 2: hard-edged, unhinted, twice the size.
void BM_FreeTypeRenderManyMono2x(benchmark::State& state) {
    RawFreeType ft;
    FT_Set_Pixel_Sizes(ft.face, 2 * kSize, 2 * kSize);
    const std::vector<char32_t> points = MissPoints();
    size_t i = 0;
    for (auto _ : state) {
        ft.Render(points[i], FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO |
                                 FT_LOAD_MONOCHROME | FT_LOAD_NO_BITMAP);
        i = (i + 1) % points.size();
    }
}
BENCHMARK(BM_FreeTypeRenderManyMono2x);

void BM_GlyphMiss(benchmark::State& state) {
    ResetFontTable();
    const std::vector<uint32_t> codes = MissCodes();
    TARGB8888 image;
    image.SetSize(64, 64);
    size_t i = 0;
    for (auto _ : state) {
        DrawGlyph(0, image, 0, 0, false, 0xFFFFFFFF, kSize, kSize, codes[i]);
        i = (i + 1) % codes.size();
    }
    state.counters["misses"] = static_cast<double>(SystemFontCache().Misses());
    state.counters["hits"] = static_cast<double>(SystemFontCache().Hits());
}
BENCHMARK(BM_GlyphMiss);
SUZURI_BENCH_RATIO("BM_GlyphMiss", "BM_FreeTypeRenderMany", kTime, 1.25,
                   "first rendering (4x the pixels, factor 2) and drawing vs FreeType alone");
SUZURI_BENCH_RATIO("BM_GlyphMiss", "BM_FreeTypeRenderManyMono2x", kTime, 1.1,
                   "first rendering vs FreeType drawing the same hard-edged raster at 2x");

// A cold start of the slots: fontconfig loaded again, the font table's "system" lists expanded
// from the installed faces, and the eight slots set up as platform fonts.
void BM_FontSlotsStartup(benchmark::State& state) {
    const std::string table =
        "font[0].list[0]=system\r\nfont[1].list[0]=system_fix\r\nfont[2].list[0]=system_pro\r\n"
        "font[3].list[0]=system\r\nfont[4].list[0]=system\r\nfont[5].list[0]=system\r\n"
        "font[6].list[0]=system\r\nfont[7].list[0]=system\r\n";
    TMemoryStream stream(std::vector<uint8_t>(table.begin(), table.end()));
    InstallFontSetupHandler();
    for (auto _ : state) {
        ReleaseFontConfig();
        ClearFacePool();
        ResetFontSetups();
        ResetFontTable();
        TSystemData settings;
        LoadFontTable(settings, &stream);
        ApplyFontSettings(settings);
        benchmark::DoNotOptimize(FontSlot(7)->SystemFont());
    }
    SetFontSetupHandler(nullptr);
    ResetFontSetups();
    ResetFontTable();
    state.SetLabel("goal <= 30 ms");
}
BENCHMARK(BM_FontSlotsStartup)->Unit(benchmark::kMillisecond);

}  // namespace
