/*
 * Parses effect strings into items and applies each item to an image in place. ApplyImageEffects
 * runs ApplyImageEffect for each item, which dispatches by name to zoom, blur, bright, gamma,
 * range, toneline, color, chroma or mirror. Afterwards it refreshes the alpha flag and touches the
 * image once. Most colour effects build a 256-entry table, usually through ToneLineTable, and map
 * red, green and blue with ApplyToneTable, leaving alpha alone. Fields from the string are clamped
 * against the limits below before any arithmetic.
 */
#include "graphics/ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/KeyValue.h"
#include "base/Sjis.h"

namespace suzuri {
namespace {

// Effect fields come from game files; bounding them keeps every intermediate value well inside
// 64 bits (and doubles exact) without changing any result a sane value gives.
constexpr int64_t kFieldLimit = 1000000000;
// Tighter bounds for blur radii and zoom offsets, which are multiplied by image sizes, and for
// percentages.
constexpr int64_t kRadiusLimit = 1000000;
constexpr int64_t kPercentLimit = 100000;

// Splits at every separator and keeps empty pieces: "a,,b" gives three pieces, and empty text
// gives one empty piece.
std::vector<std::string> SplitPlain(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        size_t at = FindChar(text, separator, from);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(from));
            return out;
        }
        out.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
}

// Strips only spaces and tabs.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t RoundHalfAway(double v) {
    return static_cast<int64_t>(std::round(v));
}

// Sum of a[clamp(i + k)] for k = -r..r over the prefix sums of a (edge values repeat).
int64_t EdgeWindowSum(const std::vector<int64_t>& prefix, const int64_t* values, int64_t count,
                      int64_t i, int64_t r) {
    // Window parts past either end count the edge value once per missing index. For i = 0 and r =
    // 2 the sum is 2 × values[0] plus values[0..2].
    int64_t lo = i - r, hi = i + r;
    int64_t sum = 0;
    if (lo < 0) {
        sum += -lo * values[0];
        lo = 0;
    }
    if (hi > count - 1) {
        sum += (hi - (count - 1)) * values[count - 1];
        hi = count - 1;
    }
    if (lo <= hi) sum += prefix[hi + 1] - prefix[lo];
    return sum;
}

// One separable box blur over all four channels, alpha included. Each window sum loses its low
// shift bits and is then scaled by factor / 65536, which approximates dividing by the window area.
void BlurPass(TARGB8888& image, int64_t rx, int64_t ry, int shift, int64_t factor) {
    const int64_t w = image.Width(), h = image.Height();
    // Horizontal window sums per channel, then vertical sums of those: the exact 2-D window sum.
    // At most 255 x (2 x kRadiusLimit + 1): fits 32 bits.
    std::vector<uint32_t> rowSums(static_cast<size_t>(w * h * 4));
    std::vector<int64_t> values(static_cast<size_t>(std::max(w, h)));
    std::vector<int64_t> prefix(static_cast<size_t>(std::max(w, h) + 1));
    for (int64_t y = 0; y < h; ++y) {
        const uint32_t* row = image.Row(static_cast<int>(y));
        for (int ch = 0; ch < 4; ++ch) {
            prefix[0] = 0;
            for (int64_t x = 0; x < w; ++x) {
                values[x] = (row[x] >> (8 * ch)) & 0xFF;
                prefix[x + 1] = prefix[x] + values[x];
            }
            for (int64_t x = 0; x < w; ++x) {
                rowSums[static_cast<size_t>((y * w + x) * 4 + ch)] =
                    static_cast<uint32_t>(EdgeWindowSum(prefix, values.data(), w, x, rx));
            }
        }
    }
    // out starts at zero, so each channel can be ORed into its own byte.
    std::vector<uint32_t> out(static_cast<size_t>(w * h));
    for (int64_t x = 0; x < w; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
            prefix[0] = 0;
            for (int64_t y = 0; y < h; ++y) {
                values[y] = rowSums[static_cast<size_t>((y * w + x) * 4 + ch)];
                prefix[y + 1] = prefix[y] + values[y];
            }
            for (int64_t y = 0; y < h; ++y) {
                int64_t sum = EdgeWindowSum(prefix, values.data(), h, y, ry);
                // Example with radius 1 both ways: n = 9, shift 0, factor round(65536 / 9) = 7282.
                // A flat 100 sums to 900, and 900 × 7282 >> 16 = 100.
                int64_t v = ((sum >> shift) * factor) >> 16;
                out[static_cast<size_t>(y * w + x)] |= uint32_t{Clamp255(v)} << (8 * ch);
            }
        }
    }
    for (int64_t y = 0; y < h; ++y) {
        std::copy_n(out.begin() + y * w, w, image.Row(static_cast<int>(y)));
    }
}

void Zoom(TARGB8888& image, const TEffectItem& item) {
    // Fields are the x offset, the y offset, the horizontal percentage (default 100) and the
    // vertical percentage (default the horizontal one).
    int64_t ox = std::clamp<int64_t>(item.Int(0, 0), -kRadiusLimit, kRadiusLimit);
    int64_t oy = std::clamp<int64_t>(item.Int(1, 0), -kRadiusLimit, kRadiusLimit);
    int64_t hp = std::clamp<int64_t>(item.Int(2, 100), 0, kPercentLimit);
    int64_t vp = std::clamp<int64_t>(item.Int(3, hp), 0, kPercentLimit);
    const int64_t w = image.Width(), h = image.Height();
    int64_t dw = w * hp / 100, dh = h * vp / 100;
    // Centres a dw × dh rectangle in the w × h frame and shifts it by the offsets. At 50 % on a
    // 100 × 80 image with no offset it runs from (25, 20) to (75, 60). A zero width or height
    // skips the stretch, leaving the freshly sized image.
    int64_t dx1 = (w - dw) / 2 + ox, dy1 = (h - dh) / 2 + oy;
    TARGB8888 zoomed;
    zoomed.SetSize(static_cast<int>(w), static_cast<int>(h));
    if (dw > 0 && dh > 0) {
        zoomed.StretchSmooth(&image, static_cast<int>(dx1), static_cast<int>(dy1),
                             static_cast<int>(dx1 + dw), static_cast<int>(dy1 + dh), 0, 0,
                             static_cast<int>(w), static_cast<int>(h));
    }
    zoomed.UpdateHasAlpha();
    image.Assign(&zoomed);
}

void Gamma(TARGB8888& image, const TEffectItem& item) {
    int64_t g = std::min(item.Int(0, 100), kPercentLimit);
    // A gamma of 0 % or below has no meaningful curve; such an item leaves the image alone.
    if (g <= 0) return;
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) {
        // The exponent is 100 / g. For g = 200 the curve is a square root that lightens: entry 64
        // becomes round(255 × sqrt(64 / 255)) = 128.
        table[i] = Clamp255(RoundHalfAway(255.0 * std::pow(i / 255.0, 100.0 / double(g))));
    }
    ApplyToneTable(image, table);
}

void Bright(TARGB8888& image, const TEffectItem& item) {
    int64_t b = std::clamp(item.Int(0, 0), -kFieldLimit, kFieldLimit);
    int64_t c = std::clamp(item.Int(1, 0), -kFieldLimit, kFieldLimit);
    // b shifts the line up or down. Positive contrast c moves the endpoints inward along x,
    // steepening the line; c = 100 runs from (127, b) to (128, 255 + b), nearly a threshold.
    // Negative contrast raises the start and lowers the end instead, flattening the line.
    if (c >= 0) {
        ApplyToneTable(image, ToneLineTable(RoundHalfAway(127.0 * c / 100.0), b,
                                            RoundHalfAway(255.0 - 127.0 * c / 100.0), 255 + b));
    } else {
        int64_t m = -c;
        ApplyToneTable(image, ToneLineTable(0, RoundHalfAway(127.0 * m / 100.0) + b, 255,
                                            RoundHalfAway(255.0 - 127.0 * m / 100.0) + b));
    }
}

void Colour(TARGB8888& image, const TEffectItem& item) {
    // Field 0 is 0xAARRGGBB, and its alpha byte weights the colour. Mode 0 blends toward the
    // colour, 1 screens, 2 multiplies by the colour faded toward white, 3 takes the difference, 4
    // lightens and 5 darkens. Any other mode leaves the image alone.
    uint32_t colour = static_cast<uint32_t>(item.Int(0, 0));
    int64_t mode = item.Int(1, 0);
    if (mode < 0 || mode > 5) return;
    const int a = static_cast<int>(colour >> 24);
    uint8_t table[3][256];
    // ch 0 is blue, 1 green and 2 red, matching the byte each table is applied to below.
    for (int ch = 0; ch < 3; ++ch) {
        int c = static_cast<int>((colour >> (8 * ch)) & 0xFF);
        int cp = (mode == 2 || mode == 5) ? (255 * (255 - a) + c * a) / 255 : c * a / 255;
        for (int i = 0; i < 256; ++i) {
            int v;
            switch (mode) {
                case 1:
                    v = i + cp - i * cp / 255;
                    break;
                case 2:
                    v = i * cp / 256;
                    break;
                case 3:
                    v = std::abs(i - cp);
                    break;
                case 4:
                    v = std::max(i, cp);
                    break;
                case 5:
                    v = std::min(i, cp);
                    break;
                default:
                    // With a = 255 and c = 200, every entry becomes 255 × 200 / 256 = 199.
                    v = (i * (255 - a) + a * c) / 256;
                    break;
            }
            table[ch][i] = Clamp255(v);
        }
    }
    for (int y = 0; y < image.Height(); ++y) {
        uint32_t* row = image.Row(y);
        for (int x = 0; x < image.Width(); ++x) {
            uint32_t p = row[x];
            row[x] = (p & 0xFF000000u) | (uint32_t{table[2][(p >> 16) & 0xFF]} << 16) |
                     (uint32_t{table[1][(p >> 8) & 0xFF]} << 8) | table[0][p & 0xFF];
        }
    }
}

void Chroma(TARGB8888& image, const TEffectItem& item) {
    int64_t s = std::clamp(item.Int(0, 0), -kRadiusLimit, kRadiusLimit);
    // The weights w + 2b always sum to 255, so grey stays nearly grey while colour is pushed apart
    // or together. At s = 100, b = -85 and w = 425: pure red gives 423 for red, clamped to 255,
    // and -84 for the others, clamped to 0.
    int64_t b = RoundHalfAway(-85.0 * s / 100.0);
    int64_t w = 255 - 2 * b;
    for (int y = 0; y < image.Height(); ++y) {
        uint32_t* row = image.Row(y);
        for (int x = 0; x < image.Width(); ++x) {
            uint32_t p = row[x];
            int64_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
            int64_t nr = (r * w + b * (g + bl)) / 256;
            int64_t ng = (g * w + b * (r + bl)) / 256;
            int64_t nb = (bl * w + b * (r + g)) / 256;
            row[x] = (p & 0xFF000000u) | (uint32_t{Clamp255(nr)} << 16) |
                     (uint32_t{Clamp255(ng)} << 8) | Clamp255(nb);
        }
    }
}

void Mirror(TARGB8888& image, const TEffectItem& item) {
    const int w = image.Width(), h = image.Height();
    // A flip happens only when the field is exactly 1: field 0 flips horizontally, field 1
    // vertically. With an odd height the middle row stays in place.
    if (item.Int(0, 0) == 1) {
        for (int y = 0; y < h; ++y) std::reverse(image.Row(y), image.Row(y) + w);
    }
    if (item.Int(1, 0) == 1) {
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(image.Row(y), image.Row(y) + w, image.Row(h - 1 - y));
    }
}

}  // namespace

int64_t TEffectItem::Int(size_t i, int64_t fallback) const {
    if (i >= fields.size()) return fallback;
    std::optional<int64_t> v = ParseSettingInt(Trim(fields[i]));
    return v ? *v : fallback;
}

std::vector<TEffectItem> ParseEffectString(std::string_view text) {
    std::vector<TEffectItem> items;
    // Empty text gives no items, but "blur\" gives two, the second with an empty name, which
    // ApplyImageEffect ignores. SplitPlain always yields at least one piece, so fields[0] exists.
    if (text.empty()) return items;
    std::string lower = LowerAscii(text);
    for (const std::string& part : SplitPlain(lower, '\\')) {
        std::vector<std::string> fields = SplitPlain(part, ',');
        TEffectItem item;
        item.name = std::string(Trim(fields[0]));
        item.fields.assign(fields.begin() + 1, fields.end());
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<uint8_t> ToneLineTable(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    x1 = std::clamp(x1, -kFieldLimit, kFieldLimit);
    y1 = std::clamp(y1, -kFieldLimit, kFieldLimit);
    x2 = std::clamp(x2, -kFieldLimit, kFieldLimit);
    y2 = std::clamp(y2, -kFieldLimit, kFieldLimit);
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) {
        // A flat line gives one constant value. A vertical line at x1 becomes a threshold: entries
        // below x1 are 0 and the rest 255.
        if (y1 == y2) {
            table[i] = Clamp255(y1);
        } else if (x1 == x2) {
            table[i] = i < x1 ? 0 : 255;
        } else {
            // Otherwise the line is evaluated at i and rounded. For range 64,192, k = 1.9921875
            // and i = 128 gives 127.5, rounded to 128. The pre-clamp to -1..256 keeps steep lines
            // inside the integer conversion.
            double k = double(y2 - y1) / double(x2 - x1);
            double v = std::clamp(i * k + double(y1) - double(x1) * k, -1.0, 256.0);
            table[i] = Clamp255(RoundHalfAway(v));
        }
    }
    return table;
}

void ApplyToneTable(TARGB8888& image, const std::vector<uint8_t>& table) {
    for (int y = 0; y < image.Height(); ++y) {
        uint32_t* row = image.Row(y);
        for (int x = 0; x < image.Width(); ++x) {
            uint32_t p = row[x];
            row[x] = (p & 0xFF000000u) | (uint32_t{table[(p >> 16) & 0xFF]} << 16) |
                     (uint32_t{table[(p >> 8) & 0xFF]} << 8) | table[p & 0xFF];
        }
    }
}

void BoxBlur(TARGB8888& image, int64_t x, int64_t y) {
    if (image.Empty()) return;
    // Sizes are halved into radii: x = 6 gives radius 3, a 7-pixel window.
    int64_t rx = std::clamp<int64_t>(x, 0, kRadiusLimit) / 2;
    int64_t ry = std::clamp<int64_t>(y, 0, kRadiusLimit) / 2;
    if (rx == 0 && ry == 0) return;
    // When only one axis rounds to 0 it still gets radius 1, so blur,1,6 blurs a 3 × 7 window.
    if (rx == 0) rx = 1;
    if (ry == 0) ry = 1;
    int64_t n = (2 * rx + 1) * (2 * ry + 1);
    int shift = 0;
    while ((n >> shift) > 256) ++shift;
    int64_t factor = RoundHalfAway(65536.0 / double(n >> shift));
    // Running the box pass twice gives a tent-shaped weighting.
    BlurPass(image, rx, ry, shift, factor);
    BlurPass(image, rx, ry, shift, factor);
}

void ApplyImageEffect(TARGB8888& image, const TEffectItem& item) {
    if (image.Empty()) return;
    const std::string& n = item.name;
    if (n == "zoom") {
        Zoom(image, item);
    } else if (n == "blur") {
        // The blur size defaults to 4, and the vertical size defaults to the horizontal one.
        int64_t x = item.Int(0, 4);
        BoxBlur(image, x, item.Int(1, x));
    } else if (n == "bright") {
        Bright(image, item);
    } else if (n == "gamma") {
        Gamma(image, item);
    } else if (n == "range") {
        // lo and hi may come in either order. The line maps the smaller to 0 and the larger to
        // 255, stretching that span over the full range.
        int64_t lo = item.Int(0, 0), hi = item.Int(1, 255);
        ApplyToneTable(image, ToneLineTable(std::min(lo, hi), 0, std::max(lo, hi), 255));
    } else if (n == "toneline") {
        ApplyToneTable(image, ToneLineTable(item.Int(0, 0), item.Int(1, 0), item.Int(2, 255),
                                            item.Int(3, 255)));
    } else if (n == "color") {
        Colour(image, item);
    } else if (n == "chroma") {
        Chroma(image, item);
    } else if (n == "mirror") {
        Mirror(image, item);
    }
}

void ApplyImageEffects(TARGB8888& image, std::string_view effects) {
    std::vector<TEffectItem> items = ParseEffectString(effects);
    if (items.empty()) return;
    for (const TEffectItem& item : items) ApplyImageEffect(image, item);
    // Runs once after all items, since blur and zoom may change alpha values.
    image.UpdateHasAlpha();
    image.Touch();
}

}  // namespace suzuri
