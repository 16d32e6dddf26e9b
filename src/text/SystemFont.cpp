#include "text/SystemFont.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/TextConv.h"
#include "graphics/ARGB8888.h"
#include "platform/FontEnum.h"
#include "text/FontSystem.h"
#include "text/FreeTypeFace.h"
#include "text/GlyphBlend.h"

namespace suzuri {

namespace {

// Cells larger than this draw nothing (but still advance): no screen holds such a character, and
// the supersampled surface is kept to a sane size.
constexpr int kMaxGlyphSide = 2048;
constexpr int kMaxSupersampledSide = 8192;

constexpr uint32_t kHalfWidthSpace = 0x20;
constexpr uint32_t kFullWidthSpace = 0x8140;

// Faces by name: opening a file and asking fontconfig cost far more than a glyph.
std::map<std::string, std::unique_ptr<TFreeTypeFace>>& FacePool() {
    static std::map<std::string, std::unique_ptr<TFreeTypeFace>> pool;
    return pool;
}

TFreeTypeFace* FaceFor(const std::string& faceName) {
    auto& pool = FacePool();
    auto it = pool.find(faceName);
    if (it == pool.end()) {
        const TFontFaceFile file = FindFontFace(Cp932ToUtf8(faceName));
        auto face = std::make_unique<TFreeTypeFace>(file.file, 16, file.index);
        if (!face->Valid()) face.reset();
        it = pool.emplace(faceName, std::move(face)).first;
    }
    return it->second.get();
}

// The code point of a CP932 code, converted once per code: the conversion opens iconv, which
// costs more than rasterising a small glyph.
char32_t CodePoint(uint32_t code) {
    static std::unordered_map<uint32_t, char32_t> known;
    auto it = known.find(code);
    if (it != known.end()) return it->second;
    std::string bytes;
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    const std::u32string points = Cp932ToCodePoints(bytes);
    const char32_t cp = points.size() == 1 ? points[0] : U'\0';
    known.emplace(code, cp);
    return cp;
}

uint8_t Alpha(uint32_t c) {
    return static_cast<uint8_t>(c >> 24);
}

// The colour a pass draws with, given the text colour.
uint32_t PassColour(const TFontPass& pass, uint32_t text) {
    if (pass.flags & kPassKeepColour) {
        const uint32_t alpha = static_cast<uint32_t>(Alpha(pass.colour)) * Alpha(text) / 255;
        return (alpha << 24) | (pass.colour & 0xFFFFFFu);
    }
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t v = ((pass.colour >> shift) & 0xFF) * ((text >> shift) & 0xFF) / 255;
        out |= v << shift;
    }
    return out;
}

}  // namespace

TFontStyle DefaultFontStyle() {
    TFontStyle style{};
    style[0].colour = 0xFFFFFFFFu;
    return style;
}

void ClearFacePool() {
    FacePool().clear();
}

TSystemFont::TSystemFont(std::string_view faceName, int flags, bool centring,
                         const TFontStyle& style, int aaFactor)
    : faceName_(!faceName.empty() && faceName[0] == '@' ? faceName.substr(1) : faceName),
      flags_(flags & 3),
      centring_(centring),
      style_(style),
      aaFactor_(aaFactor >= 1 && aaFactor <= kMaxAntiAliasFactor ? aaFactor
                                                                 : kDefaultAntiAliasFactor),
      face_(FaceFor(faceName_)) {}

TSystemFont::~TSystemFont() = default;

std::string TSystemFont::FaceFile() const {
    return face_ ? face_->File() : std::string();
}

bool TSystemFont::HasFace() const {
    return face_ != nullptr;
}

TCachedGlyph RasteriseGlyph(TFreeTypeFace* face, char32_t cp, int weightStep, int aaFactor,
                            int width, int height) {
    width = std::clamp(width, 0, kMaxGlyphSide);
    height = std::clamp(height, 0, kMaxGlyphSide);
    TCachedGlyph glyph;
    glyph.width = width;
    glyph.height = height;
    glyph.coverage.assign(static_cast<size_t>(width) * height, 0);
    glyph.advanceY = height;
    int a = std::clamp(aaFactor, 1, kMaxAntiAliasFactor);
    // A factor that would make the drawing surface absurdly large is lowered for this glyph.
    while (a > 1 && std::max(width, height) * a > kMaxSupersampledSide) --a;
    const int sw = a * width, sh = a * height;
    TGlyphBitmap bitmap;
    if (!face || width == 0 || height == 0 || cp == U'\0') return glyph;
    face->SetPixelSize(sw, sh);
    if (!face->RenderMono(cp, bitmap, weightStep)) return glyph;
    glyph.advanceX = bitmap.advance / a;
    // The character drawn white on 0 at the top-left of an a·w × a·h surface, hard-edged ...
    std::vector<uint8_t> surface(static_cast<size_t>(sw) * sh, 0);
    const int top = face->Baseline() - bitmap.top;
    for (int row = 0; row < bitmap.rows; ++row) {
        const int sy = top + row;
        if (sy < 0 || sy >= sh) continue;
        for (int col = 0; col < bitmap.width; ++col) {
            const int sx = bitmap.left + col;
            if (sx >= 0 && sx < sw && bitmap.On(col, row)) {
                surface[static_cast<size_t>(sy) * sw + sx] = 255;
            }
        }
    }
    // ... then each a × a block averaged into one coverage byte.
    const int shift = a == 2 ? 2 : a == 4 ? 4 : -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int by = 0; by < a; ++by) {
                const uint8_t* src = surface.data() + static_cast<size_t>(y * a + by) * sw + x * a;
                for (int bx = 0; bx < a; ++bx) sum += src[bx];
            }
            const int value = a == 1 ? sum : shift > 0 ? sum >> shift : sum / (a * a);
            glyph.coverage[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::min(value, 255));
        }
    }
    return glyph;
}

const TCachedGlyph& TSystemFont::Glyph(uint32_t code, int weightStep, int width, int height) {
    width = std::clamp(width, 0, kMaxGlyphSide);
    height = std::clamp(height, 0, kMaxGlyphSide);
    const TGlyphKey key(faceName_, weightStep, aaFactor_, height, width, code, flags_);
    TSystemFontCache& cache = SystemFontCache();
    if (const TCachedGlyph* hit = cache.Find(key)) return *hit;
    TCachedGlyph glyph =
        RasteriseGlyph(face_, CodePoint(code), weightStep, aaFactor_, width, height);
    glyph.key = key;
    return cache.Insert(std::move(glyph));
}

TTextAdvance TSystemFont::Draw(TARGB8888& image, int x, int y, bool vertical, uint32_t colour,
                               int width, int height, uint32_t code) {
    if (code == kHalfWidthSpace) {
        return vertical ? TTextAdvance{width, height / 2} : TTextAdvance{width / 2, height};
    }
    const TTextAdvance advance{width, height};
    if (code == kFullWidthSpace || width <= 0 || height <= 0 || width > kMaxGlyphSide ||
        height > kMaxGlyphSide) {
        return advance;
    }
    for (const TFontPass& pass : style_) {
        const uint32_t c = PassColour(pass, colour);
        if (Alpha(c) == 0) continue;
        const TCachedGlyph& glyph = Glyph(code, pass.weightStep, width, height);
        int left = x + pass.dx;
        const int top = y + pass.dy;
        if (!vertical && centring_) left += std::max(0, (width - glyph.advanceX) / 2);
        const int x0 = std::max(0, -left), x1 = std::min(glyph.width, image.Width() - left);
        const int y0 = std::max(0, -top), y1 = std::min(glyph.height, image.Height() - top);
        for (int gy = y0; gy < y1; ++gy) {
            const uint8_t* cover = glyph.coverage.data() + static_cast<size_t>(gy) * glyph.width;
            uint32_t* row = image.Row(top + gy) + left;
            for (int gx = x0; gx < x1; ++gx) {
                if (cover[gx] != 0) row[gx] = glyphblend::CoverPixel(row[gx], c, cover[gx]);
            }
        }
    }
    return advance;
}

}  // namespace suzuri
