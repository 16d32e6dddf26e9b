#include "text/SystemFont.h"

#include <algorithm>
#include <array>
#include <cstring>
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
std::map<std::string, std::shared_ptr<TFreeTypeFace>>& FacePool() {
    static std::map<std::string, std::shared_ptr<TFreeTypeFace>> pool;
    return pool;
}

// Faces given their file by UseFaceFile, by name.
std::map<std::string, TFontFaceFile>& FaceFiles() {
    static std::map<std::string, TFontFaceFile> files;
    return files;
}

std::string WithoutVerticalMark(std::string_view faceName) {
    return std::string(!faceName.empty() && faceName[0] == '@' ? faceName.substr(1) : faceName);
}

std::shared_ptr<TFreeTypeFace> FaceFor(const std::string& faceName) {
    auto& pool = FacePool();
    auto it = pool.find(faceName);
    if (it == pool.end()) {
        const auto given = FaceFiles().find(faceName);
        const TFontFaceFile file =
            given != FaceFiles().end() ? given->second : FindFontFace(Cp932ToUtf8(faceName));
        auto face = std::make_shared<TFreeTypeFace>(file.file, 16, file.index);
        if (!face->Valid()) face.reset();
        it = pool.emplace(faceName, std::move(face)).first;
    }
    return it->second;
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

void UseFaceFile(std::string_view faceName, const std::string& file, int index) {
    const std::string name = WithoutVerticalMark(faceName);
    if (file.empty()) {
        FaceFiles().erase(name);
    } else {
        FaceFiles()[name] = TFontFaceFile{file, index};
    }
    FacePool().erase(name);
}

TSystemFont::TSystemFont(std::string_view faceName, int flags, bool centring,
                         const TFontStyle& style, int aaFactor)
    : faceName_(WithoutVerticalMark(faceName)),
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

namespace {

// Pixels set in each pair of bits of a byte, the leftmost pair (bits 7 and 6) in the lowest 16
// bits: one add counts a byte of the raster into four factor-2 blocks.
constexpr std::array<uint64_t, 256> kPairCounts = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned pair = 0; pair < 4; ++pair) {
            const unsigned bits = (b >> (6 - 2 * pair)) & 3u;
            table[b] |= static_cast<uint64_t>((bits & 1u) + (bits >> 1)) << (16 * pair);
        }
    }
    return table;
}();

// Reused from glyph to glyph: a miss allocates nothing but the cache's own growth.
struct RasterScratch {
    std::vector<uint16_t> counts;
    std::vector<int> blockOf;
};

RasterScratch& Scratch() {
    thread_local RasterScratch scratch;
    return scratch;
}

}  // namespace

void RasteriseGlyphInto(TCachedGlyph& glyph, TFreeTypeFace* face, char32_t cp, int weightStep,
                        int aaFactor, int width, int height, bool vertical) {
    width = std::clamp(width, 0, kMaxGlyphSide);
    height = std::clamp(height, 0, kMaxGlyphSide);
    glyph.width = width;
    glyph.height = height;
    glyph.coverage.assign(static_cast<size_t>(width) * height, 0);
    glyph.advanceX = 0;
    glyph.advanceY = height;
    int a = std::clamp(aaFactor, 1, kMaxAntiAliasFactor);
    // A factor that would make the drawing surface absurdly large is lowered for this glyph.
    while (a > 1 && std::max(width, height) * a > kMaxSupersampledSide) --a;
    const int sw = a * width, sh = a * height;
    if (!face || width == 0 || height == 0 || cp == U'\0') return;
    face->SetPixelSize(sw, sh);
    TMonoView bitmap;
    // Hinting only helps a raster shown as it is.
    if (!face->RenderMonoView(cp, bitmap, weightStep, a == 1, vertical)) return;
    glyph.advanceX = bitmap.advance / a;
    // The character drawn white (255) on 0 at the top-left of an a·w × a·h surface, hard-edged,
    // then each a × a block averaged into one coverage byte: the covered pixels of the raster are
    // counted straight into their blocks, read from the packed rows where FreeType drew them.
    const int top = face->Baseline() - bitmap.top;
    const int row0 = std::max(0, -top), row1 = std::min(bitmap.rows, sh - top);
    // Room past the last block: the factor-2 count adds four blocks at a time, and columns off
    // the surface count into a spare block.
    const int stride = width + 8;
    RasterScratch& scratch = Scratch();
    std::vector<uint16_t>& counts = scratch.counts;
    counts.assign(static_cast<size_t>(stride) * height, 0);
    // Bits past the glyph's width in the last byte of a row are not its pixels.
    const unsigned lastMask =
        bitmap.width % 8 == 0 ? 0xFFu : (0xFFu << (8 - bitmap.width % 8)) & 0xFFu;
    if (a == 2 && bitmap.left >= 0 && bitmap.left + bitmap.width <= sw) {
        // Every column lies on the surface. A glyph starting at an odd column is read as if it
        // started one column earlier with a blank one: the bytes then fall on whole blocks.
        const int shift = bitmap.left & 1;
        const int firstBlock = (bitmap.left - shift) / 2;
        const int bytes = bitmap.pitch + shift;
        for (int row = row0; row < row1; ++row) {
            const uint8_t* bits = bitmap.bits + static_cast<ptrdiff_t>(row) * bitmap.stride;
            uint16_t* block =
                counts.data() + static_cast<size_t>((top + row) / 2) * stride + firstBlock;
            unsigned carry = 0;
            for (int byte = 0; byte < bytes; ++byte, block += 4) {
                unsigned eight = 0;
                if (byte < bitmap.pitch) {
                    eight = bits[byte];
                    if (byte == bitmap.pitch - 1) eight &= lastMask;
                }
                const unsigned aligned = shift ? ((carry << 7) | (eight >> 1)) & 0xFFu : eight;
                carry = eight;
                if (aligned == 0) continue;
                uint64_t four;
                std::memcpy(&four, block, sizeof four);
                four += kPairCounts[aligned];
                std::memcpy(block, &four, sizeof four);
            }
        }
    } else {
        // Each raster column's block is looked up once; columns off the surface count into the
        // spare block at the end of each row of blocks.
        std::vector<int>& blockOf = scratch.blockOf;
        blockOf.assign(static_cast<size_t>(bitmap.pitch) * 8, width);
        for (int col = 0; col < bitmap.width; ++col) {
            const int x = bitmap.left + col;
            if (x >= 0 && x < sw) blockOf[static_cast<size_t>(col)] = x / a;
        }
        for (int row = row0; row < row1; ++row) {
            const uint8_t* bits = bitmap.bits + static_cast<ptrdiff_t>(row) * bitmap.stride;
            uint16_t* block = counts.data() + static_cast<size_t>((top + row) / a) * stride;
            for (int byte = 0; byte < bitmap.pitch; ++byte) {
                const unsigned eight = bits[byte];
                if (eight == 0) continue;
                const int* to = blockOf.data() + static_cast<size_t>(byte) * 8;
                for (int k = 0; k < 8; ++k)
                    block[to[k]] += static_cast<uint16_t>((eight >> (7 - k)) & 1);
            }
        }
    }
    // One loop per kind of factor, each simple enough to run vectorised.
    const int shift = a == 2 ? 2 : a == 4 ? 4 : -1;
    for (int y = 0; y < height; ++y) {
        const uint16_t* count = counts.data() + static_cast<size_t>(y) * stride;
        uint8_t* out = glyph.coverage.data() + static_cast<size_t>(y) * width;
        if (shift > 0) {
            for (int x = 0; x < width; ++x) {
                out[x] = static_cast<uint8_t>(std::min((count[x] * 255) >> shift, 255));
            }
        } else if (a == 1) {
            for (int x = 0; x < width; ++x) {
                out[x] = static_cast<uint8_t>(std::min(count[x] * 255, 255));
            }
        } else {
            const int blockArea = a * a;
            for (int x = 0; x < width; ++x) {
                out[x] = static_cast<uint8_t>(std::min(count[x] * 255 / blockArea, 255));
            }
        }
    }
}

TCachedGlyph RasteriseGlyph(TFreeTypeFace* face, char32_t cp, int weightStep, int aaFactor,
                            int width, int height, bool vertical) {
    TCachedGlyph glyph;
    RasteriseGlyphInto(glyph, face, cp, weightStep, aaFactor, width, height, vertical);
    return glyph;
}

bool TSystemFont::SameGlyphVertically(uint32_t code) {
    if (auto known = verticalSame_.find(code); known != verticalSame_.end()) return known->second;
    const char32_t cp = CodePoint(code);
    // Without a face or a character every glyph is blank, whichever way the line runs.
    const bool same =
        !face_ || cp == U'\0' || face_->GlyphIndex(cp, true) == face_->GlyphIndex(cp, false);
    verticalSame_.emplace(code, same);
    return same;
}

const TCachedGlyph& TSystemFont::Glyph(uint32_t code, int weightStep, int width, int height,
                                       bool vertical) {
    width = std::clamp(width, 0, kMaxGlyphSide);
    height = std::clamp(height, 0, kMaxGlyphSide);
    TSystemFontCache& cache = SystemFontCache();
    LastGlyph& last = last_;
    if (last.glyph && last.generation == cache.Generation() && last.code == code &&
        last.weightStep == weightStep && last.width == width && last.height == height &&
        last.vertical == vertical) {
        cache.CountHit();
        return *last.glyph;
    }
    last = LastGlyph{code, weightStep, width, height, vertical, 0, nullptr};
    // Most characters keep their shape down the line: they share the horizontal glyph's entry.
    if (vertical && SameGlyphVertically(code)) vertical = false;
    const TGlyphKey key(faceName_, weightStep, aaFactor_, height, width, code, flags_, vertical);
    const TCachedGlyph* glyph = cache.Find(key);
    if (!glyph) {
        TCachedGlyph& slot = cache.Claim(key);
        RasteriseGlyphInto(slot, face_.get(), CodePoint(code), weightStep, aaFactor_, width, height,
                           vertical);
        glyph = &cache.Commit();
    }
    last.generation = cache.Generation();
    last.glyph = glyph;
    return *glyph;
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
        // Unused passes (colour 0) are most of a style: skip them before any arithmetic.
        if (Alpha(pass.colour) == 0) continue;
        const uint32_t c = PassColour(pass, colour);
        if (Alpha(c) == 0) continue;
        const TCachedGlyph& glyph = Glyph(code, pass.weightStep, width, height, vertical);
        int left = x + pass.dx;
        const int top = y + pass.dy;
        if (!vertical && centring_) left += std::max(0, (width - glyph.advanceX) / 2);
        const int x0 = std::max(0, -left), x1 = std::min(glyph.width, image.Width() - left);
        const int y0 = std::max(0, -top), y1 = std::min(glyph.height, image.Height() - top);
        if (x1 <= x0 || y1 <= y0 || glyph.spans.size() != static_cast<size_t>(glyph.height)) {
            continue;
        }
        glyphblend::CoverRows({image.Row(top + y0) + left + x0, image.Width(),
                               glyph.coverage.data() + static_cast<size_t>(y0) * glyph.width + x0,
                               glyph.width, glyph.spans.data() + y0, y1 - y0, x0, x1},
                              c);
    }
    return advance;
}

}  // namespace suzuri
