// TARGB8888: lifetime, loading and saving, and the drawing operations. The operations clip and
// walk rows; the per-row pixel work goes through the active kernel set.
#include "graphics/ARGB8888.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/Sjis.h"
#include "base/TextConv.h"
#include "graphics/ImageDecoders.h"

namespace suzuri {
namespace {

// One lock guards both the live-image list and the serial counter, so registering an image and
// taking its serial never interleave with another thread.
std::mutex& ListLock() {
    static std::mutex lock;
    return lock;
}
// Every constructed TARGB8888 is added here and removed again in its destructor.
std::vector<TARGB8888*>& List() {
    static std::vector<TARGB8888*> list;
    return list;
}
// Advanced by NewSerial within 24 bits, so 0xFFFFFF is followed by 0.
uint32_t gSerialCounter = 0;

ImageNoticeHandler& NoticeHandler() {
    static ImageNoticeHandler handler;
    return handler;
}

// Process-wide and read by every drawing operation through SkipRow; unlike the serial counter, it
// is not guarded by the lock.
bool gHalfLine = false;
int gHalfLineParity = 0;

// With the mode on and parity 0, only rows 0, 2, 4… are drawn; with the mode off, no row is
// skipped.
inline bool SkipRow(int y) {
    return gHalfLine && (y & 1) != gHalfLineParity;
}

// Clears bit 7, so kind 0x81 is handled as kind 1.
inline int Kind7(int kind) {
    return kind & 0x7F;
}

// Source rectangle at (x, y): clipped to the source image, the target and the row limits, moving
// both together. False when nothing is left.
struct Span2 {
    int x, y, sx, sy, w, h;
};
// Example: x = -3 with source columns 0…10, srcW 100 and dstW 50 moves l to 3 and dx to 0, leaving
// w = 7. A negative sx1 of -2 instead moves dx right by 2.
bool ClipDraw(int x, int y, int sx1, int sy1, int sx2, int sy2, int srcW, int srcH, int dstW,
              int dstH, int clipTop, int clipBottom, Span2& out) {
    if (sx1 > sx2) std::swap(sx1, sx2);
    if (sy1 > sy2) std::swap(sy1, sy2);
    int64_t l = sx1, t = sy1, r = sx2, b = sy2, dx = x, dy = y;
    if (l < 0) {
        dx -= l;
        l = 0;
    }
    if (t < 0) {
        dy -= t;
        t = 0;
    }
    r = std::min<int64_t>(r, srcW);
    b = std::min<int64_t>(b, srcH);
    // The usable rows are the overlap of [clipTop, clipBottom) with [0, dstH).
    int64_t top = std::max(0, clipTop), bottom = std::min(dstH, clipBottom);
    if (dx < 0) {
        l -= dx;
        dx = 0;
    }
    if (dy < top) {
        t += top - dy;
        dy = top;
    }
    // The width is cut to what fits on the target from dx, and the height to the rows left below
    // dy.
    r = std::min<int64_t>(r, l + (dstW - dx));
    b = std::min<int64_t>(b, t + (bottom - dy));
    // A source rectangle entirely off the source image, or off the target, ends here with no
    // output.
    if (r <= l || b <= t) return false;
    out = {static_cast<int>(dx), static_cast<int>(dy),    static_cast<int>(l),
           static_cast<int>(t),  static_cast<int>(r - l), static_cast<int>(b - t)};
    return true;
}

void OrderRect(int& x1, int& y1, int& x2, int& y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
}

}  // namespace

void SetImageNoticeHandler(ImageNoticeHandler handler) {
    // The stored handler is handed to the JPEG decoder on each load.
    NoticeHandler() = std::move(handler);
}
void SetHalfLineMode(bool on) {
    gHalfLine = on;
}
bool HalfLineMode() {
    return gHalfLine;
}
void SetHalfLineParity(int parity) {
    // Only the lowest bit is kept, so 3 becomes 1 and -2 becomes 0.
    gHalfLineParity = parity & 1;
}
int HalfLineParity() {
    return gHalfLineParity;
}
void FlipHalfLineParity() {
    gHalfLineParity ^= 1;
}

TARGB8888::TARGB8888() {
    // The serial is taken before the image is added to the list, and each call locks separately.
    NewSerial();
    std::lock_guard<std::mutex> guard(ListLock());
    List().push_back(this);
}

TARGB8888::~TARGB8888() {
    std::lock_guard<std::mutex> guard(ListLock());
    auto& list = List();
    list.erase(std::find(list.begin(), list.end(), this));
}

// Returns a copy of the list taken under the lock, so the caller can iterate it without holding
// the lock.
std::vector<TARGB8888*> TARGB8888::LiveImages() {
    std::lock_guard<std::mutex> guard(ListLock());
    return List();
}

// The serial the next NewSerial will hand out, without using it up.
uint32_t TARGB8888::PeekNextSerial() {
    std::lock_guard<std::mutex> guard(ListLock());
    return gSerialCounter;
}

void TARGB8888::NewSerial() {
    std::lock_guard<std::mutex> guard(ListLock());
    serial_ = gSerialCounter;
    // Masking to 24 bits means serials repeat after 16777216 changes.
    gSerialCounter = (gSerialCounter + 1) & 0xFFFFFF;
}

void TARGB8888::Touch() {
    // Counts as a content change for anything that compares serials.
    NewSerial();
}

void TARGB8888::UpdateHasAlpha() {
    if (Empty()) {
        // An empty image is treated as having alpha.
        hasAlpha_ = true;
        return;
    }
    // ANDing every pixel into a value that starts opaque keeps the alpha byte at 0xFF only if
    // every pixel's alpha is 0xFF, because any smaller byte has a zero bit; the loop stops at the
    // first row that breaks it.
    uint32_t acc = 0xFF000000u;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = Row(y);
        for (int x = 0; x < width_; ++x) acc &= row[x];
        if ((acc >> 24) != 0xFF) break;
    }
    // Holds exactly when the accumulated alpha byte is below 0xFF, e.g. a single pixel with alpha
    // 0xFE.
    hasAlpha_ = acc <= 0xFEFFFFFFu;
}

void TARGB8888::Clear() {
    width_ = height_ = 0;
    pixels_.clear();
    // Releases the memory as well as emptying the vector, and then takes a new serial.
    pixels_.shrink_to_fit();
    NewSerial();
    UpdateHasAlpha();
}

void TARGB8888::SetSize(int width, int height) {
    // The limits are checked before Clear, so an oversized request throws and leaves the current
    // picture intact.
    if (width > kMaxImageSide || height > kMaxImageSide ||
        (width > 0 && height > 0 && int64_t{width} * height > kMaxImagePixels)) {
        throw EError("image size too large");
    }
    Clear();
    // A zero or negative side leaves the image empty after Clear, with no exception.
    if (width <= 0 || height <= 0) return;
    // New pixels are 0, which is transparent black, so UpdateHasAlpha then marks the image as
    // having alpha.
    pixels_.assign(static_cast<size_t>(width) * height, 0);
    width_ = width;
    height_ = height;
    UpdateHasAlpha();
}

// Takes the vector as given; the caller is expected to pass width × height pixels laid out row by
// row, as SetSize makes them.
void TARGB8888::Adopt(int width, int height, std::vector<uint32_t> pixels) {
    width_ = width;
    height_ = height;
    pixels_ = std::move(pixels);
    NewSerial();
    UpdateHasAlpha();
}

void TARGB8888::Assign(const TARGB8888* source) {
    // A null source, or the image itself, leaves everything unchanged, including the serial.
    if (!source || source == this) return;
    width_ = source->width_;
    height_ = source->height_;
    pixels_ = source->pixels_;
    hasAlpha_ = source->hasAlpha_;
    NewSerial();  // the content changed: the compositor must see it
}

bool TARGB8888::LoadFromStream(TMemoryStream* stream, std::string_view name) {
    // Cleared first, so an unknown extension or a failed decode leaves the image empty.
    Clear();
    if (!stream) return false;
    // The extension alone picks the decoder, case-insensitively: ".PNG" decodes as PNG, while
    // ".gif" returns false without throwing.
    std::string ext = LowerAscii(FileExtension(name));
    try {
        if (ext == ".bmp") {
            DecodeBmp(*stream, *this);
        } else if (ext == ".jpg") {
            DecodeJpeg(*stream, *this, NoticeHandler());
        } else if (ext == ".png") {
            DecodePng(*stream, *this);
        } else {
            return false;
        }
    } catch (const EError&) {
        // Any partial picture is dropped, and the decoder's error becomes a single message naming
        // the file.
        Clear();
        throw EError(std::string(name) + SysText(u8"の読み込みに失敗しました"));
    }
    UpdateHasAlpha();
    // True only if decoding produced pixels.
    return !Empty();
}

bool TARGB8888::SaveToStream(TMemoryStream* stream) const {
    if (!stream || Empty()) return false;
    // Always saves a 32-bit BMP, whatever format the image was loaded from.
    EncodeBmp32(*this, *stream);
    return true;
}

void TARGB8888::FillRect(int x1, int y1, int x2, int y2, uint32_t colour, int kind, int clipTop,
                         int clipBottom) {
    kind = Kind7(kind);
    if (kind < kBlendCopy || kind > kBlendDarken) return;
    // A fully transparent colour draws nothing for the blending kinds; kBlendCopy still writes it.
    if (kind != kBlendCopy && (colour >> 24) == 0) return;
    // Blending a fully opaque colour gives the same result as copying, so the cheaper copy path is
    // used.
    if (kind == kBlendBlend && (colour >> 24) == 255) kind = kBlendCopy;
    OrderRect(x1, y1, x2, y2);
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_);
    y1 = std::max({y1, 0, clipTop});
    y2 = std::min({y2, height_, clipBottom});
    // The kernels work on pixel pairs, so an odd width leaves its last column untouched: x1 = 0
    // and x2 = 5 fill columns 0–3.
    int pairs = (x2 - x1) / 2;
    if (pairs <= 0 || y2 <= y1) return;
    const KernelSet& k = ActiveKernels();
    for (int y = y1; y < y2; ++y) {
        if (!SkipRow(y)) k.fillRow(Row(y) + x1, pairs, colour, kind);
    }
}

namespace {

// Drawing an image onto itself reads from a copy, so overlapping rows never feed on output.
const TARGB8888* Unaliased(const TARGB8888* source, const TARGB8888* target, TARGB8888& copy) {
    // Only an image drawn onto itself pays for the copy; otherwise copy stays empty.
    if (source != target) return source;
    copy.Assign(target);
    return &copy;
}

}  // namespace

void TARGB8888::DrawImage(const TARGB8888* source, int x, int y, int sx1, int sy1, int sx2, int sy2,
                          uint32_t modulate, uint32_t add, int kind, int clipTop, int clipBottom) {
    kind = Kind7(kind);
    if (!source || source->Empty() || Empty() || kind < kBlendCopy || kind > kBlendDarken) return;
    // An opaque modulate alpha over a source with no alpha blends to a plain copy.
    if (kind == kBlendBlend && (modulate >> 24) == 255 && !source->HasAlpha()) kind = kBlendCopy;
    Span2 c;
    if (!ClipDraw(x, y, sx1, sy1, sx2, sy2, source->width_, source->height_, width_, height_,
                  clipTop, clipBottom, c)) {
        return;
    }
    // As in FillRect, an odd clipped width drops its last column.
    int pairs = c.w / 2;
    if (pairs <= 0) return;
    TARGB8888 copy;
    source = Unaliased(source, this, copy);
    const KernelSet& k = ActiveKernels();
    for (int row = 0; row < c.h; ++row) {
        if (SkipRow(c.y + row)) continue;
        k.blendRow(Row(c.y + row) + c.x, source->Row(c.sy + row) + c.sx, pairs, modulate, add,
                   kind);
    }
}

void TARGB8888::DrawZoom(const TARGB8888* source, int sx1, int sy1, int sx2, int sy2, int dx1,
                         int dy1, int dx2, int dy2, uint32_t modulate, uint32_t add, int kind,
                         int clipTop, int clipBottom) {
    kind = Kind7(kind);
    if (!source || source->Empty() || Empty() || kind < kBlendCopy || kind > kBlendDarken) return;
    OrderRect(sx1, sy1, sx2, sy2);
    OrderRect(dx1, dy1, dx2, dy2);
    // Widths are taken in 64 bits so that extreme coordinates cannot overflow the subtraction.
    int64_t sw = int64_t{sx2} - sx1, sh = int64_t{sy2} - sy1;
    int64_t dw = int64_t{dx2} - dx1, dh = int64_t{dy2} - dy1;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Equal sizes need no resampling and go to DrawImage, which applies its own clipping.
    if (sw == dw && sh == dh) {
        DrawImage(source, dx1, dy1, sx1, sy1, sx2, sy2, modulate, add, kind, clipTop, clipBottom);
        return;
    }
    if (kind == kBlendBlend && (modulate >> 24) == 255 && !source->HasAlpha()) kind = kBlendCopy;
    // A 20.12 fixed-point step: sw = 100 and dw = 200 give stepX = 2048, so target column i reads
    // source column sx1 + i/2.
    int64_t stepX = (sw << 12) / dw, stepY = (sh << 12) / dh;
    auto srcCol = [&](int64_t i) { return sx1 + ((i * stepX) >> 12); };
    auto srcRow = [&](int64_t j) { return sy1 + ((j * stepY) >> 12); };
    // Destination span: inside the target and mapping inside the source image.
    int64_t i0 = std::max<int64_t>(0, -int64_t{dx1}),
            i1 = std::min<int64_t>(dw, width_ - int64_t{dx1});
    while (i0 < i1 && srcCol(i0) < 0) ++i0;
    while (i1 > i0 && srcCol(i1 - 1) >= source->width_) --i1;
    // The rows are limited to the target and to [clipTop, clipBottom), and then trimmed so that
    // every sampled source row exists.
    int64_t top = std::max(0, clipTop), bottom = std::min(height_, clipBottom);
    int64_t j0 = std::max<int64_t>(0, top - dy1), j1 = std::min<int64_t>(dh, bottom - dy1);
    while (j0 < j1 && srcRow(j0) < 0) ++j0;
    while (j1 > j0 && srcRow(j1 - 1) >= source->height_) --j1;
    int pairs = static_cast<int>((i1 - i0) / 2);
    if (pairs <= 0 || j1 <= j0) return;
    // The source column for each target column is computed once and reused for every row.
    std::vector<int> cols(static_cast<size_t>(pairs) * 2);
    for (size_t n = 0; n < cols.size(); ++n)
        cols[n] = static_cast<int>(srcCol(i0 + static_cast<int64_t>(n)));
    const KernelSet& k = ActiveKernels();
    const int count = static_cast<int>(cols.size());
    // A plain copy samples straight into the target row.
    const bool direct = kind == kBlendCopy && modulate == kNeutralModulate && (add & 0xFFFFFF) == 0;
    // Zooming an image into itself reads the picture as it was before the call.
    TARGB8888 copy;
    source = Unaliased(source, this, copy);
    // The sample buffer is needed only when the row is blended; the direct path gathers straight
    // into the target.
    std::vector<uint32_t> samples(direct ? 0 : cols.size());
    for (int64_t j = j0; j < j1; ++j) {
        int ty = static_cast<int>(dy1 + j);
        if (SkipRow(ty)) continue;
        const uint32_t* in = source->Row(static_cast<int>(srcRow(j)));
        // The row starts at the first visible target column, dx1 + i0, matching cols[0].
        uint32_t* out = Row(ty) + dx1 + i0;
        if (direct) {
            k.gatherRow(out, in, cols.data(), count);
        } else {
            k.gatherRow(samples.data(), in, cols.data(), count);
            k.blendRow(out, samples.data(), pairs, modulate, add, kind);
        }
    }
}

void TARGB8888::DrawRotate(const TARGB8888* source, int sx1, int sy1, int sx2, int sy2, int centreX,
                           int centreY, int zoomX, int zoomY, int angle, uint32_t modulate,
                           uint32_t add, int kind, int clipTop, int clipBottom) {
    kind = Kind7(kind);
    if (!source || source->Empty() || Empty() || kind < kBlendCopy || kind > kBlendDarken) return;
    // A zoom of zero or less draws nothing; 4096 means 1.0.
    if (zoomX <= 0 || zoomY <= 0) return;
    OrderRect(sx1, sy1, sx2, sy2);
    sx1 = std::max(sx1, 0);
    sy1 = std::max(sy1, 0);
    sx2 = std::min(sx2, source->width_);
    sy2 = std::min(sy2, source->height_);
    if (sx2 <= sx1 || sy2 <= sy1) return;
    // Half extents in whole pixels, so an odd source width loses a pixel in the zoom and rotate
    // paths.
    int hw = (sx2 - sx1) / 2, hh = (sy2 - sy1) / 2;
    // The angle is in units where 4096 makes a full turn (rad = angle × 3.1415 / 2048), so any
    // multiple of 4096 needs no rotation and goes to the faster paths.
    if (angle % 4096 == 0) {
        if (zoomX == 4096 && zoomY == 4096) {
            DrawImage(source, centreX - hw, centreY - hh, sx1, sy1, sx2, sy2, modulate, add, kind,
                      clipTop, clipBottom);
        } else {
            // Example: hw = 50 with zoomX = 8192 gives ex = 100, a 200-pixel-wide target box
            // centred on centreX.
            int64_t ex = int64_t{zoomX} * hw / 4096, ey = int64_t{zoomY} * hh / 4096;
            DrawZoom(source, sx1, sy1, sx2, sy2, static_cast<int>(centreX - ex),
                     static_cast<int>(centreY - ey), static_cast<int>(centreX + ex),
                     static_cast<int>(centreY + ey), modulate, add, kind, clipTop, clipBottom);
        }
        return;
    }
    // Samples outside the rotated source are set to 0, so the row goes through the blend kernel
    // rather than being copied over the target.
    if (kind == kBlendCopy) kind = kBlendBlend;
    double rad = angle * 3.1415 / 2048.0, cs = std::cos(rad), sn = std::sin(rad);
    double zx = zoomX / 4096.0, zy = zoomY / 4096.0;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // The four scaled, rotated corners of the source box give the target's bounding box.
    for (int corner = 0; corner < 4; ++corner) {
        double px = ((corner & 1) ? hw : -hw) * zx, py = ((corner & 2) ? hh : -hh) * zy;
        double tx = px * cs - py * sn + centreX, ty = px * sn + py * cs + centreY;
        minX = std::min(minX, tx);
        maxX = std::max(maxX, tx);
        minY = std::min(minY, ty);
        maxY = std::max(maxY, ty);
    }
    // The box in whole pixels, clipped to the target and the row limits.
    double top = std::max({std::floor(minY), 0.0, double(clipTop)});
    double bottom = std::min({std::ceil(maxY), double(height_), double(clipBottom)});
    double left = std::max(std::floor(minX), 0.0),
           right = std::min(std::ceil(maxX), double(width_));
    // Fewer than two columns leave no pixel pair to draw.
    if (right - left < 2 || bottom <= top) return;
    int bx1 = static_cast<int>(left), bx2 = static_cast<int>(right);
    int by1 = static_cast<int>(top), by2 = static_cast<int>(bottom);
    int pairs = (bx2 - bx1) / 2;
    // The centre of the source rectangle, which is mapped onto centreX and centreY.
    double scx = sx1 + hw, scy = sy1 + hh;
    // Target point -> source point, in 20.12 fixed point.
    auto toSource = [&](double tx, double ty, int64_t& u, int64_t& v) {
        double rx = tx - centreX, ry = ty - centreY;
        // The inverse rotation and the inverse zoom take a target point back to the source, scaled
        // by 4096.
        u = std::llround(((rx * cs + ry * sn) / zx + scx) * 4096.0);
        v = std::llround(((-rx * sn + ry * cs) / zy + scy) * 4096.0);
    };
    TARGB8888 copy;
    source = Unaliased(source, this, copy);
    std::vector<uint32_t> samples(static_cast<size_t>(pairs) * 2);
    const KernelSet& k = ActiveKernels();
    int64_t n = static_cast<int64_t>(samples.size());
    for (int y = by1; y < by2; ++y) {
        if (SkipRow(y)) continue;
        int64_t uL, vL, uR, vR;
        toSource(bx1, y, uL, vL);
        // Only the two ends of the row are transformed; the points between step linearly, and the
        // step is truncated by the integer division.
        toSource(bx1 + n, y, uR, vR);
        int64_t du = (uR - uL) / n, dv = (vR - vL) / n;
        int64_t u = uL, v = vL;
        bool any = false;
        for (int64_t i = 0; i < n; ++i, u += du, v += dv) {
            // The arithmetic shift floors, so points just left of or above the rectangle fall
            // outside it.
            int64_t px = u >> 12, py = v >> 12;
            if (px >= sx1 && px < sx2 && py >= sy1 && py < sy2) {
                samples[i] = source->Pixel(static_cast<int>(px), static_cast<int>(py));
                any = true;
            } else {
                // A transparent zero sample where the target point maps outside the source
                // rectangle.
                samples[i] = 0;
            }
        }
        // Rows that fall entirely outside the rotated picture skip the kernel.
        if (any) k.blendRow(Row(y) + bx1, samples.data(), pairs, modulate, add, kind);
    }
}

void TARGB8888::DrawWipe(const TARGB8888* source, int x, int y, int sx1, int sy1, int sx2, int sy2,
                         int alpha, int clipTop, int clipBottom) {
    if (!source || source->Empty() || Empty()) return;
    alpha = std::clamp(alpha, 0, 255);
    // Maps alpha 0…255 onto -32…256: alpha 0 gives -32, alpha 128 gives 112, and alpha 255 gives
    // 256.
    int threshold = alpha * 288 / 255 - 32;
    Span2 c;
    if (!ClipDraw(x, y, sx1, sy1, sx2, sy2, source->width_, source->height_, width_, height_,
                  clipTop, clipBottom, c)) {
        return;
    }
    int pairs = c.w / 2;
    if (pairs <= 0) return;
    TARGB8888 copy;
    source = Unaliased(source, this, copy);
    const KernelSet& k = ActiveKernels();
    for (int row = 0; row < c.h; ++row) {
        if (SkipRow(c.y + row)) continue;
        k.wipeRow(Row(c.y + row) + c.x, source->Row(c.sy + row) + c.sx, pairs, threshold);
    }
}

void TARGB8888::StretchSmooth(const TARGB8888* source, int dx1, int dy1, int dx2, int dy2, int sx1,
                              int sy1, int sx2, int sy2) {
    if (!source || source->Empty() || Empty()) return;
    OrderRect(dx1, dy1, dx2, dy2);
    OrderRect(sx1, sy1, sx2, sy2);
    sx1 = std::max(sx1, 0);
    sy1 = std::max(sy1, 0);
    sx2 = std::min(sx2, source->width_);
    sy2 = std::min(sy2, source->height_);
    int64_t sw = sx2 - sx1, sh = sy2 - sy1, dw = int64_t{dx2} - dx1, dh = int64_t{dy2} - dy1;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    TARGB8888 copy;
    source = Unaliased(source, this, copy);
    // Unless the destination rectangle comes within about two pixels of every edge of the target,
    // the whole target is cleared first, so everything outside the stretched picture ends up as 0.
    if (dx1 > 1 || dy1 > 1 || dx2 < width_ - 2 || dy2 < height_ - 2) {
        std::fill(pixels_.begin(), pixels_.end(), 0u);
    }
    // A 22.10 fixed-point step: sw = 50 and dw = 100 give 512, half a source pixel per target
    // pixel.
    int64_t stepX = sw * 1024 / dw, stepY = sh * 1024 / dh;
    int64_t i0 = std::max<int64_t>(0, -int64_t{dx1}),
            i1 = std::min<int64_t>(dw, width_ - int64_t{dx1});
    int64_t j0 = std::max<int64_t>(0, -int64_t{dy1}),
            j1 = std::min<int64_t>(dh, height_ - int64_t{dy1});
    if (i1 <= i0 || j1 <= j0) return;
    // Columns and weights are the same for every row.
    size_t count = static_cast<size_t>(i1 - i0);
    std::vector<int> col0(count), col1(count);
    std::vector<uint8_t> tx(count);
    for (size_t n = 0; n < count; ++n) {
        int64_t px = (i0 + static_cast<int64_t>(n)) * stepX;
        col0[n] = static_cast<int>(sx1 + (px >> 10));
        col1[n] = std::min(col0[n] + 1, sx2 - 1);  // the last column repeats itself
        // The top seven bits of the fraction, 0…127, weight col1 against col0: px = 512 gives 64,
        // an even mix.
        tx[n] = static_cast<uint8_t>((px >> 3) & 127);
    }
    const KernelSet& k = ActiveKernels();
    for (int64_t j = j0; j < j1; ++j) {
        int64_t py = j * stepY;
        int r0 = static_cast<int>(sy1 + (py >> 10));
        // The last row repeats itself, as the last column does.
        int r1 = std::min(r0 + 1, sy2 - 1);
        // The row and column ranges j0…j1 and i0…i1 were clipped above, so each written row lies
        // inside the target.
        k.stretchRow(Row(static_cast<int>(dy1 + j)) + dx1 + i0, source->Row(r0), source->Row(r1),
                     col0.data(), col1.data(), tx.data(), static_cast<int>(count),
                     static_cast<int>((py >> 3) & 127));
    }
}

void TARGB8888::SetAlphaRect(int x1, int y1, int x2, int y2, int value) {
    OrderRect(x1, y1, x2, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width_);
    y2 = std::min(y2, height_);
    // The value is clamped to 0…255 and only the alpha byte changes; the serial and hasAlpha_ are
    // left as they were.
    uint32_t a = static_cast<uint32_t>(std::clamp(value, 0, 255)) << 24;
    for (int y = y1; y < y2; ++y) {
        uint32_t* row = Row(y);
        for (int x = x1; x < x2; ++x) row[x] = (row[x] & 0x00FFFFFFu) | a;
    }
}

void TARGB8888::CopyAlphaFrom(const TARGB8888* other) {
    if (!other) return;
    int w = std::min(width_, other->width_), h = std::min(height_, other->height_);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = Row(y);
        const uint32_t* in = other->Row(y);
        // The other image's lowest byte becomes this image's alpha over the overlapping top-left
        // area: a pixel 0x00000080 there gives alpha 0x80.
        for (int x = 0; x < w; ++x) row[x] = (row[x] & 0x00FFFFFFu) | (in[x] << 24);
    }
}

void TARGB8888::CopyToSurface(const SurfaceDesc& surface, int targetX, int targetY, int sx1,
                              int sy1, int sx2, int sy2) const {
    if (!surface.pixels || Empty()) return;
    int bytes = surface.bitsPerPixel / 8;
    // Only 16-, 24- and 32-bit surfaces are written; any other depth returns with nothing drawn.
    if (bytes != 2 && bytes != 3 && bytes != 4) return;
    Span2 c;
    if (!ClipDraw(targetX, targetY, sx1, sy1, sx2, sy2, width_, height_, surface.width,
                  surface.height, 0, INT_MAX, c)) {
        return;
    }
    int format = bytes == 4   ? kSurface32
                 : bytes == 3 ? kSurface24
                              : (surface.greenMask == 0x07E0 ? kSurface565 : kSurface555);
    const KernelSet& k = ActiveKernels();
    for (int row = 0; row < c.h; ++row) {
        int ty = c.y + row;
        if (SkipRow(ty)) continue;
        const uint32_t* in = Row(c.sy + row) + c.sx;
        // Rows advance by the surface pitch, not by width × bytes, so padded surfaces are
        // addressed correctly.
        uint8_t* out = static_cast<uint8_t*>(surface.pixels) +
                       static_cast<ptrdiff_t>(ty) * surface.pitch +
                       static_cast<ptrdiff_t>(c.x) * bytes;
        if (format == kSurface32) {
            std::memcpy(out, in, static_cast<size_t>(c.w) * 4);  // the display's own format
        } else {
            k.surfaceRow(out, in, c.w, format);
        }
    }
}

}  // namespace suzuri
