#include "text/SystemFont.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// costs more than rasterising a small glyph. Two-byte codes are kept in pages of 256 by lead byte
// (a look-up is two loads); the rest, which only a script's own numbers give, in a map.
char32_t CodePoint(uint32_t code) {
    constexpr char32_t kUnknown = 0xFFFFFFFFu;
    using Page = std::array<char32_t, 256>;
    static std::array<std::unique_ptr<Page>, 256> pages;
    static std::unordered_map<uint32_t, char32_t> others;
    char32_t* known = nullptr;
    if (code <= 0xFFFF) {
        std::unique_ptr<Page>& page = pages[code >> 8];
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(kUnknown);
        }
        known = &(*page)[code & 0xFF];
        if (*known != kUnknown) return *known;
    } else if (auto it = others.find(code); it != others.end()) {
        return it->second;
    }
    std::string bytes;
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    const std::u32string points = Cp932ToCodePoints(bytes);
    const char32_t cp = points.size() == 1 ? points[0] : U'\0';
    if (known) {
        *known = cp;
    } else {
        others.emplace(code, cp);
    }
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

// The factor-2 reduction of a raster that lies wholly on the surface: each pair of raster rows
// gives a row of coverage straight away, every block's count (0..4) of the two rows' pixels mapped
// to count × 255 ÷ 4, that is 64 × count less 1 for a count above 0. A raster starting at an odd
// column is read so that its bytes fall on whole blocks: one column earlier (a blank one first),
// or in rows of up to eight bytes from its second column (the first a block of its own).
struct TPairRaster {
    const TMonoView& bitmap;
    int top;            // the surface row of raster row 0
    int row0, row1;     // the raster rows on the surface
    unsigned lastMask;  // the glyph's own bits of a row's last byte
};

#if defined(__SSE2__)

// The coverage of the 64 blocks under sixteen bytes of each of the two raster rows over them (in
// the order of the bytes, each byte's leftmost pair first), as four vectors of sixteen blocks.
inline void PairBlocks(__m128i upper, __m128i lower, __m128i cover[4]) {
    const __m128i m55 = _mm_set1_epi8(0x55), m33 = _mm_set1_epi8(0x33), m0f = _mm_set1_epi8(0x0F);
    // Pixels set in each pair of bits (0..2); the 16-bit shifts bring in bits of the next byte,
    // which the masks drop.
    const __m128i pu =
        _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(upper, 1), m55), _mm_and_si128(upper, m55));
    const __m128i pl =
        _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(lower, 1), m55), _mm_and_si128(lower, m55));
    // Both rows summed (0..4) in nibbles: pairs 3 and 1 of each byte (bits 7-6 and 3-2, the first
    // and third block from the left) in `odd`, pairs 2 and 0 in `even`.
    const __m128i even = _mm_add_epi8(_mm_and_si128(pu, m33), _mm_and_si128(pl, m33));
    const __m128i odd = _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(pu, 2), m33),
                                     _mm_and_si128(_mm_srli_epi16(pl, 2), m33));
    const __m128i oddHigh = _mm_and_si128(_mm_srli_epi16(odd, 4), m0f);
    const __m128i evenHigh = _mm_and_si128(_mm_srli_epi16(even, 4), m0f);
    const __m128i oddLow = _mm_and_si128(odd, m0f), evenLow = _mm_and_si128(even, m0f);
    // Each byte's four blocks in order: pair 3, 2, 1, 0.
    const __m128i left = _mm_unpacklo_epi8(oddHigh, evenHigh);
    const __m128i right = _mm_unpacklo_epi8(oddLow, evenLow);
    const __m128i left2 = _mm_unpackhi_epi8(oddHigh, evenHigh);
    const __m128i right2 = _mm_unpackhi_epi8(oddLow, evenLow);
    cover[0] = _mm_unpacklo_epi16(left, right);
    cover[1] = _mm_unpackhi_epi16(left, right);
    cover[2] = _mm_unpacklo_epi16(left2, right2);
    cover[3] = _mm_unpackhi_epi16(left2, right2);
    // 64 × count − (count > 0) on the 16-bit lanes: each byte's result lies in 0..255, so nothing
    // carries from the low byte into the high one (a high count of 4 wraps past 16 bits and the
    // subtraction takes it back).
    const __m128i one = _mm_set1_epi8(1);
    for (int i = 0; i < 4; ++i) {
        cover[i] = _mm_sub_epi16(_mm_slli_epi16(cover[i], 6), _mm_min_epu8(cover[i], one));
    }
}

// Stores sixteen coverage bytes at out[x] of a row with `room` bytes left in it. Blocks past the
// cell's edge are blank (the raster ends inside the surface), so the sixteen may run over the
// start of the next row, which is written after this one; only at the end of the bitmap are just
// the row's own written.
inline void StoreCover(uint8_t* coverage, size_t size, uint8_t* out, int x, int room,
                       __m128i cover) {
    if (static_cast<size_t>(out - coverage) + static_cast<size_t>(x) + 16 <= size) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), cover);
    } else {
        alignas(16) uint8_t part[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(part), cover);
        for (int k = 0; k < room - x && k < 16; ++k) out[x + k] = part[k];
    }
}

// Rasters of at most eight bytes a row (cells up to 32 pixels): two rows of blocks at a time, the
// raster rows of each in one half of the vectors. A raster starting at an odd column gives its
// first column a block of its own and is read from its second, whose bytes then fall on whole
// blocks.
template <bool kOdd>
void ReduceNarrowPairs(const TPairRaster& r, uint8_t* coverage, int width, int height,
                       glyphblend::TCoverSpan* spans) {
    const TMonoView& bm = r.bitmap;
    const int lone = (bm.left - 1) / 2;   // the block of the first column, when odd
    const int start = (bm.left + 1) / 2;  // the block of the first whole byte's first column
    const int room = width - start;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Rows of blocks before this one have room for both stores before the end of the bitmap.
    const int wholeRows = size >= static_cast<size_t>(start) + 32
                              ? static_cast<int>((size - static_cast<size_t>(start) - 32) /
                                                 static_cast<size_t>(width)) +
                                    1
                              : 0;
    uint64_t mask = static_cast<uint64_t>(r.lastMask) << (8 * (bm.pitch - 1));
    for (int j = 0; j < bm.pitch - 1; ++j) mask |= uint64_t{0xFF} << (8 * j);
    const size_t end = static_cast<size_t>(bm.rows) * static_cast<size_t>(bm.stride);
    // Raster rows before this one are read eight bytes in place.
    const int inPlace =
        end >= 8 ? static_cast<int>((end - 8) / static_cast<size_t>(bm.stride)) + 1 : 0;
    // A raster row as it lies in memory (its first byte lowest), 0 past its last pixel and for
    // rows off the raster; nothing is read past FreeType's buffer.
    auto rowBits = [&](int row) -> uint64_t {
        if (row < r.row0 || row >= r.row1) return 0;
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(bm.stride);
        uint64_t w = 0;
        if (row < inPlace) {
            std::memcpy(&w, bm.bits + at, 8);
        } else {
            std::memcpy(&w, bm.bits + at, end - at);
        }
        return w & mask;
    };
    const __m128i zero = _mm_setzero_si128();
    auto writeRow = [&](int y, unsigned loneCount, __m128i left, __m128i right) {
        uint8_t* line = coverage + static_cast<size_t>(y) * width;
        // The row before spilled its blank blocks over this row's start: the lone block comes
        // after.
        if (kOdd && loneCount != 0) line[lone] = static_cast<uint8_t>(64 * loneCount - 1);
        if (y < wholeRows) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + start), left);
            if (room > 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(line + start + 16), right);
        } else {
            StoreCover(coverage, size, line + start, 0, room, left);
            if (room > 16) StoreCover(coverage, size, line + start, 16, room, right);
        }
        // The row's span from the covered blocks (those past the cell's edge are blank).
        const uint32_t covered =
            ~(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(left, zero))) |
              static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(right, zero))) << 16);
        if (covered != 0) {
            spans[y] = {static_cast<uint16_t>(
                            kOdd && loneCount != 0 ? lone : start + std::countr_zero(covered)),
                        static_cast<uint16_t>(start + 32 - std::countl_zero(covered))};
        } else if (kOdd && loneCount != 0) {
            spans[y] = {static_cast<uint16_t>(lone), static_cast<uint16_t>(lone + 1)};
        }
    };
    const int y0 = (r.top + r.row0) / 2, y1 = (r.top + r.row1 - 1) / 2 + 1;
    for (int y = y0; y < y1; y += 2) {
        // Rows past the raster's last read as 0, so a last row of blocks on its own pairs with
        // a blank one, which is not written.
        const int row = 2 * y - r.top;
        uint64_t bits[4] = {rowBits(row), rowBits(row + 1), rowBits(row + 2), rowBits(row + 3)};
        if ((bits[0] | bits[1] | bits[2] | bits[3]) == 0) continue;
        unsigned loneCount[2] = {0, 0};
        if constexpr (kOdd) {
            for (int i = 0; i < 4; ++i) {
                loneCount[i / 2] += static_cast<unsigned>(bits[i] >> 7) & 1u;
                // Each byte one column on: its low bit from the next byte's high bit.
                bits[i] = ((bits[i] << 1) & 0xFEFEFEFEFEFEFEFEull) |
                          ((bits[i] >> 15) & 0x0101010101010101ull);
            }
        }
        __m128i cover[4];
        PairBlocks(_mm_set_epi64x(static_cast<long long>(bits[2]), static_cast<long long>(bits[0])),
                   _mm_set_epi64x(static_cast<long long>(bits[3]), static_cast<long long>(bits[1])),
                   cover);
        writeRow(y, loneCount[0], cover[0], cover[1]);
        if (y + 1 < y1) writeRow(y + 1, loneCount[1], cover[2], cover[3]);
    }
}

// Gives the coverage its spans too, or leaves them to FindCoverSpans (false).
bool ReducePairs(const TPairRaster& r, uint8_t* coverage, int width, int height,
                 glyphblend::TCoverSpan* spans) {
    const TMonoView& bm = r.bitmap;
    if (bm.pitch <= 0 || r.row0 >= r.row1) return true;
    if (bm.pitch <= 8) {
        if (bm.left & 1) {
            ReduceNarrowPairs<true>(r, coverage, width, height, spans);
        } else {
            ReduceNarrowPairs<false>(r, coverage, width, height, spans);
        }
        return true;
    }
    const int odd = bm.left & 1;
    const int firstBlock = (bm.left - odd) / 2;
    const int room = width - firstBlock;  // blocks from the glyph's first to the cell's edge
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int chunks = (bm.pitch + odd + 15) / 16;
    const int lastChunk = (bm.pitch - 1) / 16;  // the sixteen bytes holding a row's last byte
    alignas(16) uint8_t maskBytes[16];
    for (int j = 0; j < 16; ++j) {
        const int at = 16 * lastChunk + j;
        maskBytes[j] = static_cast<uint8_t>(at < bm.pitch - 1    ? 0xFFu
                                            : at == bm.pitch - 1 ? r.lastMask
                                                                 : 0u);
    }
    const __m128i lastChunkMask = _mm_load_si128(reinterpret_cast<const __m128i*>(maskBytes));
    const __m128i zero = _mm_setzero_si128();
    const size_t end = static_cast<size_t>(bm.rows) * static_cast<size_t>(bm.stride);
    // Sixteen bytes of a raster row, 0 past its last pixel and for rows off the raster; nothing
    // is read past FreeType's buffer (bytes of the next row are masked off).
    auto load = [&](int row, int chunk) {
        if (row < r.row0 || row >= r.row1 || chunk > lastChunk) return zero;
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(bm.stride) +
                          16u * static_cast<size_t>(chunk);
        __m128i v;
        if (at + 16 <= end) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bm.bits + at));
        } else {
            alignas(16) uint8_t tail[16] = {};
            std::memcpy(tail, bm.bits + at, end - at);
            v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        }
        return chunk == lastChunk ? _mm_and_si128(v, lastChunkMask) : v;
    };
    // Read one column earlier: each byte takes the last bit of the byte before it.
    const __m128i high = _mm_set1_epi8(static_cast<char>(0x80)), low7 = _mm_set1_epi8(0x7F);
    auto shifted = [&](__m128i v, __m128i before) {
        const __m128i previous = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(before, 15));
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 1), low7),
                            _mm_and_si128(_mm_slli_epi16(previous, 7), high));
    };
    const int y0 = (r.top + r.row0) / 2, y1 = (r.top + r.row1 - 1) / 2 + 1;
    for (int y = y0; y < y1; ++y) {
        const int row = 2 * y - r.top;  // the upper raster row of this row of blocks
        uint8_t* out = coverage + static_cast<size_t>(y) * width + firstBlock;
        __m128i beforeUpper = zero, beforeLower = zero;
        for (int chunk = 0; chunk < chunks; ++chunk) {
            __m128i upper = load(row, chunk), lower = load(row + 1, chunk);
            if (odd) {
                const __m128i u = upper, l = lower;
                upper = shifted(u, beforeUpper);
                lower = shifted(l, beforeLower);
                beforeUpper = u;
                beforeLower = l;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(upper, lower), zero)) == 0xFFFF) {
                continue;
            }
            __m128i cover[4];
            PairBlocks(upper, lower, cover);
            for (int i = 0; i < 4 && 64 * chunk + 16 * i < room; ++i) {
                StoreCover(coverage, size, out, 64 * chunk + 16 * i, room, cover[i]);
            }
        }
    }
    return false;
}

#else

// Pixels set in each pair of bits of a byte, the leftmost pair (bits 7 and 6) in the lowest byte:
// two rows' entries added give the counts of four blocks (0..4 each).
constexpr std::array<uint32_t, 256> kPairCounts = [] {
    std::array<uint32_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned pair = 0; pair < 4; ++pair) {
            const unsigned bits = (b >> (6 - 2 * pair)) & 3u;
            table[b] |= ((bits & 1u) + (bits >> 1)) << (8 * pair);
        }
    }
    return table;
}();

bool ReducePairs(const TPairRaster& r, uint8_t* coverage, int width, int /*height*/,
                 glyphblend::TCoverSpan* /*spans*/) {
    const TMonoView& bm = r.bitmap;
    if (bm.pitch <= 0 || r.row0 >= r.row1) return true;
    const int odd = bm.left & 1;
    const int firstBlock = (bm.left - odd) / 2;
    const int room = width - firstBlock;
    auto byteAt = [&](int row, int byte) -> unsigned {
        if (row < r.row0 || row >= r.row1 || byte < 0 || byte >= bm.pitch) return 0;
        const unsigned v = bm.bits[static_cast<ptrdiff_t>(row) * bm.stride + byte];
        return byte == bm.pitch - 1 ? v & r.lastMask : v;
    };
    const int y0 = (r.top + r.row0) / 2, y1 = (r.top + r.row1 - 1) / 2 + 1;
    for (int y = y0; y < y1; ++y) {
        const int row = 2 * y - r.top;
        uint8_t* out = coverage + static_cast<size_t>(y) * width + firstBlock;
        for (int byte = 0; byte < bm.pitch + odd; ++byte) {
            unsigned u = byteAt(row, byte), l = byteAt(row + 1, byte);
            if (odd) {
                u = ((byteAt(row, byte - 1) << 7) | (u >> 1)) & 0xFFu;
                l = ((byteAt(row + 1, byte - 1) << 7) | (l >> 1)) & 0xFFu;
            }
            const uint32_t counts = kPairCounts[u] + kPairCounts[l];
            for (int k = 0; k < 4 && 4 * byte + k < room; ++k) {
                const unsigned c = (counts >> (8 * k)) & 0xFFu;
                out[4 * byte + k] = static_cast<uint8_t>(c == 0 ? 0 : 64 * c - 1);
            }
        }
    }
    return false;
}

#endif

// Reused from glyph to glyph: a miss allocates nothing but the cache's own growth.
struct RasterScratch {
    std::vector<uint16_t> counts;
    std::vector<int> blockOf;
};

RasterScratch& Scratch() {
    thread_local RasterScratch scratch;
    return scratch;
}

// RasteriseGlyphInto's coverage, the width and height already within bounds and the spans all
// empty; true when the spans were set too (a blank glyph's stay empty).
bool DrawCoverage(TCachedGlyph& glyph, TFreeTypeFace* face, char32_t cp, int weightStep,
                  int aaFactor, int width, int height, bool vertical) {
    glyph.width = width;
    glyph.height = height;
    glyph.coverage.assign(static_cast<size_t>(width) * height, 0);
    glyph.advanceX = 0;
    glyph.advanceY = height;
    int a = std::clamp(aaFactor, 1, kMaxAntiAliasFactor);
    // A factor that would make the drawing surface absurdly large is lowered for this glyph.
    while (a > 1 && std::max(width, height) * a > kMaxSupersampledSide) --a;
    const int sw = a * width, sh = a * height;
    if (!face || width == 0 || height == 0 || cp == U'\0') return true;
    face->SetPixelSize(sw, sh);
    TMonoView bitmap;
    // Hinting only helps a raster shown as it is.
    if (!face->RenderMonoView(cp, bitmap, weightStep, a == 1, vertical)) return true;
    glyph.advanceX = bitmap.advance / a;
    // The character drawn white (255) on 0 at the top-left of an a·w × a·h surface, hard-edged,
    // then each a × a block averaged into one coverage byte: the covered pixels of the raster are
    // counted straight into their blocks, read from the packed rows where FreeType drew them.
    const int top = face->Baseline() - bitmap.top;
    const int row0 = std::max(0, -top), row1 = std::min(bitmap.rows, sh - top);
    // Bits past the glyph's width in the last byte of a row are not its pixels.
    const unsigned lastMask =
        bitmap.width % 8 == 0 ? 0xFFu : (0xFFu << (8 - bitmap.width % 8)) & 0xFFu;
    RasterScratch& scratch = Scratch();
    if (a == 2 && bitmap.left >= 0 && bitmap.left + bitmap.width <= sw) {
        return ReducePairs({bitmap, top, row0, row1, lastMask}, glyph.coverage.data(), width,
                           height, glyph.spans.data());
    }
    // Each raster column's block is looked up once; columns off the surface count into a spare
    // block past the end of each row of blocks.
    const int stride = width + 1;
    std::vector<uint16_t>& counts = scratch.counts;
    counts.assign(static_cast<size_t>(stride) * height, 0);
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
    return false;
}

}  // namespace

void RasteriseGlyphInto(TCachedGlyph& glyph, TFreeTypeFace* face, char32_t cp, int weightStep,
                        int aaFactor, int width, int height, bool vertical) {
    width = std::clamp(width, 0, kMaxGlyphSide);
    height = std::clamp(height, 0, kMaxGlyphSide);
    glyph.spans.assign(static_cast<size_t>(height), glyphblend::TCoverSpan{});
    if (!DrawCoverage(glyph, face, cp, weightStep, aaFactor, width, height, vertical)) {
        glyphblend::FindCoverSpans(glyph.coverage.data(), width, height, glyph.spans.data());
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
