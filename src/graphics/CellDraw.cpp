/*
 * Collects a frame's draw commands in a fixed array, then Render sorts them by a key of priority
 * and issue order. It hands each command to every band of kCellBandRows screen rows that its
 * vertical extent touches, and redraws only the bands whose list differs from the previous
 * frame's. An opaque command that covers a whole band discards the commands already queued beneath
 * it in that band. A redrawn band is composed either straight into the target or in a band buffer
 * that is then copied, or averaged while fading, into the target. The per-band drawn flags left by
 * Render tell PresentToWindow and PresentToSurface which rows to pass on, so presenting belongs
 * after Render.
 */
#include "graphics/CellDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace suzuri {
namespace {

int Kind7(int kind) {
    // Keeps the low seven bits of kind, so the blend-mode comparisons in Classify ignore any
    // higher bits.
    return kind & 0x7F;
}

// Per-channel saturating sum of two RGB colours.
uint32_t AddRgb(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // Each channel sum is at most 510 and is capped at 255 before being shifted back, so no
        // channel carries into the next.
        uint32_t v = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

}  // namespace

TARGB8888CellDraw::TARGB8888CellDraw() = default;

void TARGB8888CellDraw::SetTarget(TARGB8888* screen) {
    // A null screen gives a 0 by 0 size, hence zero bands, which makes Render and the present
    // calls do nothing.
    target_ = screen;
    width_ = screen ? screen->Width() : 0;
    height_ = screen ? screen->Height() : 0;
    // Rounds up so a partial last band still gets a band: height 480 gives 12 bands, 481 gives 13.
    int bandCount = (height_ + kCellBandRows - 1) / kCellBandRows;
    // Band{} also resets the drawn flag and the redraw and fade countdowns of every band.
    bands_.assign(static_cast<size_t>(bandCount), Band{});
    for (Band& b : bands_) {
        b.current.reserve(kCellBandCommandsReserve);
        b.previous.reserve(kCellBandCommandsReserve);
    }
    count_ = 0;
    if (width_ > 0) {
        // The buffer holds one band at full width, with four spare columns and rows.
        bandBuffer_.SetSize(width_ + 4, kCellBandRows + 4);
    } else {
        bandBuffer_.Clear();
    }
}

void TARGB8888CellDraw::Add(TCellCommand c, int priority) {
    // The last slot is kept for the background command that Render adds itself.
    if (count_ >= kCellMaxCommands) return;
    // A zero-size destination draws nothing and is dropped, but a rotate-zoom keeps its zoom
    // factors in dx2 and dy2, so this test does not apply to it.
    if (c.type != kCellRotZoom && c.dx2 == c.dx1 && c.dy2 == c.dy1) return;
    c.alpha = std::clamp(c.alpha, 0, 255);
    // The low 24 bits of the priority are scaled by 1024 and the sequence number fills the low ten
    // bits; count_ stays below 1024 here, so every key in a frame is distinct.
    c.key = static_cast<int32_t>(static_cast<uint32_t>(priority & 0xFFFFFF) * 1024u +
                                 static_cast<uint32_t>(count_));
    uint32_t stamp = 0;
    // Serials of the image and object are ORed into the command, so a changed serial makes the
    // command bytes differ and the bands showing it redraw.
    if (c.image) stamp |= c.image->Serial();
    if (c.object) stamp |= c.object->Serial();
    c.stamp = static_cast<int32_t>(stamp);
    frame_[count_++] = c;
}

void TARGB8888CellDraw::FillCommand(int x1, int y1, int x2, int y2, int priority, int angle,
                                    uint32_t colour, int kind) {
    TCellCommand c;
    c.type = kCellFill;
    c.kind = kind;
    c.dx1 = x1;
    c.dy1 = y1;
    c.dx2 = x2;
    c.dy2 = y2;
    c.angle = angle;
    // The colour's top byte becomes the alpha and its low 24 bits the fill colour; add stays 0.
    c.alpha = static_cast<int32_t>(colour >> 24);
    c.modulate = static_cast<int32_t>(colour & 0xFFFFFF);
    Add(c, priority);
}

void TARGB8888CellDraw::AddImageCommand(int type, const TARGB8888* image, int sx1, int sy1, int sx2,
                                        int sy2, int dx1, int dy1, int dx2, int dy2, int priority,
                                        int angle, int alpha, uint32_t add, uint32_t modulate,
                                        int kind) {
    TCellCommand c;
    c.type = type;
    c.kind = kind;
    c.image = image;
    c.sx1 = sx1;
    c.sy1 = sy1;
    c.sx2 = sx2;
    c.sy2 = sy2;
    c.dx1 = dx1;
    c.dy1 = dy1;
    c.dx2 = dx2;
    c.dy2 = dy2;
    c.angle = angle;
    c.alpha = alpha;
    c.add = static_cast<int32_t>(add & 0xFFFFFF);
    c.modulate = static_cast<int32_t>(modulate & 0xFFFFFF);
    Add(c, priority);
}

void TARGB8888CellDraw::DrawImageCommand(int x, int y, int sx1, int sy1, int sx2, int sy2,
                                         int priority, int angle, const TARGB8888* image, int alpha,
                                         uint32_t add, uint32_t modulate, int kind) {
    // The destination is sized to the source, so DrawStretchCommand always picks kCellImage: a
    // source of 10..42 drawn at x 100 gives 100..132.
    DrawStretchCommand(x, y, x + (sx2 - sx1), y + (sy2 - sy1), sx1, sy1, sx2, sy2, priority, angle,
                       image, alpha, add, modulate, kind);
}

void TARGB8888CellDraw::DrawStretchCommand(int dx1, int dy1, int dx2, int dy2, int sx1, int sy1,
                                           int sx2, int sy2, int priority, int angle,
                                           const TARGB8888* image, int alpha, uint32_t add,
                                           uint32_t modulate, int kind) {
    // The signed differences are compared, so a flipped destination with a non-flipped source
    // counts as a stretch.
    const bool sameSize = dx2 - dx1 == sx2 - sx1 && dy2 - dy1 == sy2 - sy1;
    AddImageCommand(sameSize ? kCellImage : kCellStretch, image, sx1, sy1, sx2, sy2, dx1, dy1, dx2,
                    dy2, priority, angle, alpha, add, modulate, kind);
}

void TARGB8888CellDraw::DrawRotZoomCommand(int centreX, int centreY, int zoomX, int zoomY, int sx1,
                                           int sy1, int sx2, int sy2, int priority, int angle,
                                           const TARGB8888* image, int alpha, uint32_t add,
                                           uint32_t modulate, int kind) {
    if (zoomX <= 0 || zoomY <= 0) return;
    // The source rectangle is normalised before the empty-size test, so reversed corners are
    // accepted.
    if (sx2 < sx1) std::swap(sx1, sx2);
    if (sy2 < sy1) std::swap(sy1, sy2);
    if (sx2 == sx1 || sy2 == sy1) return;
    // 4096 angle units make a full turn, because VerticalExtent converts with angle/2048
    // half-turns. Only an angle that is not a whole turn keeps the rotating path, with the centre
    // in dx1, dy1 and the zooms in dx2, dy2.
    if (angle % 4096 != 0) {
        AddImageCommand(kCellRotZoom, image, sx1, sy1, sx2, sy2, centreX, centreY, zoomX, zoomY,
                        priority, angle, alpha, add, modulate, kind);
        return;
    }
    // The half sizes round down, so an odd source of 33 pixels gives a 32-pixel destination.
    // DrawStretchCommand then records it as a stretch.
    int hw = (sx2 - sx1) / 2, hh = (sy2 - sy1) / 2;
    if (zoomX == 4096 && zoomY == 4096) {
        DrawStretchCommand(centreX - hw, centreY - hh, centreX + hw, centreY + hh, sx1, sy1, sx2,
                           sy2, priority, angle, image, alpha, add, modulate, kind);
        return;
    }
    // The product is widened to 64 bits before dividing. With hw 32 and zoomX 8192 (2.0), ex is 64
    // and the destination spans centreX-64 to centreX+64.
    int ex = static_cast<int>(int64_t{zoomX} * hw / 4096);
    int ey = static_cast<int>(int64_t{zoomY} * hh / 4096);
    AddImageCommand(kCellStretch, image, sx1, sy1, sx2, sy2, centreX - ex, centreY - ey,
                    centreX + ex, centreY + ey, priority, angle, alpha, add, modulate, kind);
}

void TARGB8888CellDraw::DrawWipeCommand(int x, int y, int sx1, int sy1, int sx2, int sy2,
                                        int priority, int angle, const TARGB8888* image, int alpha,
                                        uint32_t add, uint32_t modulate, int kind) {
    // The destination size equals the source size; only the corners and the type differ from an
    // image command.
    AddImageCommand(kCellWipe, image, sx1, sy1, sx2, sy2, x, y, x + (sx2 - sx1), y + (sy2 - sy1),
                    priority, angle, alpha, add, modulate, kind);
}

void TARGB8888CellDraw::InvalidateCommand(int x1, int y1, int x2, int y2) {
    TCellCommand c;
    c.type = kCellInvalidate;
    c.dx1 = x1;
    c.dy1 = y1;
    c.dx2 = x2;
    c.dy2 = y2;
    // Priority 0 puts it early in the sort. Like any command, it is dropped when both corners
    // coincide.
    Add(c, 0);
}

void TARGB8888CellDraw::FadeCommand() {
    TCellCommand c;
    c.type = kCellFade;
    // A non-zero far corner keeps Add from dropping the command as empty and lets VerticalExtent
    // accept it.
    c.dx2 = 4095;
    c.dy2 = 4095;
    Add(c, 0);
}

// 0 invisible, 1 opaque (the result does not depend on what lies below), 2 blended.
int TARGB8888CellDraw::Classify(const TCellCommand& c) const {
    if (c.alpha == 0) return 0;
    int kind = Kind7(c.kind);
    if (c.type == kCellFill) {
        uint32_t colour = AddRgb(static_cast<uint32_t>(c.modulate), static_cast<uint32_t>(c.add));
        if (c.alpha != 255) return 2;
        // At full alpha a copy or blend fill hides everything below. A screen or lighten fill of
        // pure white, or a multiply or darken fill of black, gives one fixed colour, so those are
        // opaque too.
        if (kind == kBlendCopy || kind == kBlendBlend) return 1;
        if ((kind == kBlendScreen || kind == kBlendLighten) && colour == 0xFFFFFF) return 1;
        if ((kind == kBlendMultiply || kind == kBlendDarken) && colour == 0) return 1;
        return 2;
    }
    if (!c.image) return 0;
    if (c.type == kCellImage || c.type == kCellStretch) {
        // An image hides what lies below only at full alpha, without per-pixel alpha, and with its
        // source rectangle inside the image bounds.
        if ((kind == kBlendCopy || kind == kBlendBlend) && c.alpha == 255 && !c.image->HasAlpha()) {
            int x1 = std::min(c.sx1, c.sx2), x2 = std::max(c.sx1, c.sx2);
            int y1 = std::min(c.sy1, c.sy2), y2 = std::max(c.sy1, c.sy2);
            if (x1 >= 0 && y1 >= 0 && x2 <= c.image->Width() && y2 <= c.image->Height()) return 1;
        }
    }
    return 2;
}

// The rows a command may touch; false when it lies wholly outside the screen.
bool TARGB8888CellDraw::VerticalExtent(const TCellCommand& c, int& y1, int& y2) const {
    if (c.type == kCellRotZoom) {
        int w = std::max(c.sx1, c.sx2) - std::min(c.sx1, c.sx2);
        int h = std::max(c.sy1, c.sy2) - std::min(c.sy1, c.sy2);
        int hw = w / 2, hh = h / 2;
        // Each destination corner is the source half-size scaled by the zoom and rotated about the
        // centre held in dx1 and dy1. Only the y of each corner is kept.
        double rad = c.angle * 3.1415 / 2048.0, cs = std::cos(rad), sn = std::sin(rad);
        double zx = c.dx2 / 4096.0, zy = c.dy2 / 4096.0;
        double minY = 1e300, maxY = -1e300;
        for (int corner = 0; corner < 4; ++corner) {
            double px = ((corner & 1) ? hw : -hw) * zx, py = ((corner & 2) ? hh : -hh) * zy;
            double ty = px * sn + py * cs + c.dy1;
            minY = std::min(minY, ty);
            maxY = std::max(maxY, ty);
        }
        // The kernel rounds its box outward; clamp before converting so huge zooms stay defined.
        y1 = static_cast<int>(std::clamp(std::floor(minY), -1e9, 1e9));
        y2 = static_cast<int>(std::clamp(std::ceil(maxY), -1e9, 1e9));
        return true;
    }
    int x1 = c.dx1, x2 = c.dx2;
    y1 = std::min(c.dy1, c.dy2);
    y2 = std::max(c.dy1, c.dy2);
    // Rejected only when both x or both y values fall on the same off-screen side, so a command
    // straddling an edge is kept.
    if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0)) return false;
    if ((x1 >= width_ && x2 >= width_) || (y1 >= height_ && y2 >= height_)) return false;
    return true;
}

void TARGB8888CellDraw::Render(uint32_t background, bool halfLine, int priorityLimit) {
    if (!target_ || target_->Width() != width_ || target_->Height() != height_) {
        // The screen was resized behind our back: new bands, but keep this frame's commands.
        int pending = count_;
        SetTarget(target_);
        count_ = pending;
    }
    HalfLineScope halfLineScope(halfLine);
    // The background goes in the slot kept free by Add, so a full list never loses it.
    {
        TCellCommand c;
        c.type = kCellFill;
        c.kind = kBlendBlend;
        c.dx2 = 2048;
        c.dy2 = 2048;
        c.alpha = static_cast<int32_t>(background >> 24);
        c.modulate = static_cast<int32_t>(background & 0xFFFFFF);
        // 0xFF0000 times 1024 wraps to 0xFC000000 in 32 bits, a negative key. The background
        // therefore sorts before every priority from 0 through 0x1FFFFF and is below any
        // non-negative limit.
        c.key = static_cast<int32_t>(static_cast<uint32_t>(-0x10000 & 0xFFFFFF) * 1024u +
                                     static_cast<uint32_t>(count_));
        frame_[count_++] = c;
    }
    for (Band& b : bands_) {
        b.current.clear();
        b.drawn = false;
    }
    // Sorting indices leaves frame_ in issue order, so order_[n] is also the sequence number
    // stored in that command's key.
    for (int i = 0; i < count_; ++i) order_[i] = i;
    // Keys are unique (the sequence number is part of them), so equal priorities keep their
    // issue order.
    std::sort(order_.begin(), order_.begin() + count_,
              [this](int a, int b) { return frame_[a].key < frame_[b].key; });
    // A priority p passes when p*1024 + sequence < limit*1024, that is when p < priorityLimit;
    // with kCellFullPriority that is 0 through 65534.
    const int64_t limitKey = int64_t{priorityLimit} * 1024;
    const int bandCount = BandCount();
    bool fadeRequested = false;
    for (int n = 0; n < count_ && bandCount > 0; ++n) {
        TCellCommand c = frame_[order_[n]];
        if (c.key >= limitKey) continue;
        // The band lists keep the priority without the sequence number: one command more or
        // less earlier in the frame must not make every later band look changed. The list order
        // still carries the issue order.
        c.key =
            static_cast<int32_t>(static_cast<uint32_t>(c.key) - static_cast<uint32_t>(order_[n]));
        int y1, y2;
        if (!VerticalExtent(c, y1, y2)) continue;
        // Out-of-screen extents are clamped to the first or last band, so a command reaching past
        // an edge still lands in the edge bands.
        int first = std::clamp(y1 / kCellBandRows, 0, bandCount - 1);
        int last = std::clamp(y2 / kCellBandRows, 0, bandCount - 1);
        if (c.type == kCellFade) {
            fadeRequested = true;
            continue;
        }
        if (c.type == kCellInvalidate) {
            // Marking a band drawn makes the change test below treat it as changed, forcing a
            // redraw even with an unchanged list.
            for (int i = first; i <= last; ++i) bands_[i].drawn = true;
            continue;
        }
        int cls = Classify(c);
        if (cls == 0) continue;
        for (int i = first; i <= last; ++i) {
            Band& b = bands_[i];
            int top = i * kCellBandRows;
            // An odd-width screen keeps its last column out of the pixel-pair kernels, so only an
            // even width can be covered completely.
            bool covers = c.type != kCellRotZoom && (width_ & 1) == 0 &&
                          std::min(c.dx1, c.dx2) <= 0 && std::max(c.dx1, c.dx2) >= width_ &&
                          y1 <= top && y2 >= top + kCellBandRows;
            // An opaque command spanning every column and all rows of the band makes the commands
            // already queued there invisible. They are discarded so they are neither drawn nor
            // compared.
            if (cls == 1 && covers) b.current.clear();
            b.current.push_back(c);
        }
    }
    for (int i = 0; i < bandCount; ++i) {
        Band& b = bands_[i];
        int top = i * kCellBandRows;
        if (top >= height_) continue;
        // Fading bands count as changed every frame until their countdown ends. Otherwise the list
        // must match the previous one in length and in every byte.
        bool changed = b.drawn || b.fade > 0 || b.current.size() != b.previous.size() ||
                       std::memcmp(b.current.data(), b.previous.data(),
                                   sizeof(TCellCommand) * b.current.size()) != 0;
        // A changed band is redrawn in this frame and the next two unchanged ones, because the
        // counter goes 3 to 2 here, then to 1 and 0.
        if (changed) b.redraw = kCellRedrawFrames;
        bool redraw = changed || b.redraw > 0;
        if (!redraw) continue;
        if (b.redraw > 0) --b.redraw;
        // Only bands redrawn in this frame start fading; the others keep their current picture.
        if (fadeRequested) b.fade = kCellFadeFrames;
        b.drawn = true;
        int rows = std::min(kCellBandRows, height_ - top);
        bool intoBuffer = b.fade > 0 || buffered_;
        for (size_t n = 0; n < b.current.size(); ++n) {
            if (intoBuffer) {
                // In the buffer, screen row top is buffer row 0, so only rows 0..rows are written.
                // On the target, the offset is 0 and the clip is the band's screen rows.
                DrawCommand(bandBuffer_, b.current[n], top, 0, rows);
            } else {
                DrawCommand(*target_, b.current[n], 0, top, top + rows);
            }
        }
        FinishBand(i, intoBuffer, rows);
    }
    for (Band& b : bands_) {
        // The current lists become next frame's reference, and count_ is cleared so Add fills a
        // new frame.
        b.previous.assign(b.current.begin(), b.current.end());
    }
    count_ = 0;
}

// Draws one command into `into`, whose row 0 is screen row dy, writing only rows
// [clipTop, clipBottom) of it.
void TARGB8888CellDraw::DrawCommand(TARGB8888& into, const TCellCommand& c, int dy, int clipTop,
                                    int clipBottom) const {
    // The command alpha is packed into the top byte of modulate for the image kernels.
    uint32_t modulate = (static_cast<uint32_t>(c.alpha & 0xFF) << 24) |
                        (static_cast<uint32_t>(c.modulate) & 0xFFFFFF);
    uint32_t add = static_cast<uint32_t>(c.add) & 0xFFFFFF;
    switch (c.type) {
        case kCellFill: {
            uint32_t colour = (static_cast<uint32_t>(c.alpha & 0xFF) << 24) |
                              AddRgb(static_cast<uint32_t>(c.modulate), add);
            into.FillRect(c.dx1, c.dy1 - dy, c.dx2, c.dy2 - dy, colour, c.kind, clipTop,
                          clipBottom);
            break;
        }
        case kCellImage:
            // Plain image and wipe draws start from the top-left destination corner, while stretch
            // passes its corners as stored, so a reversed destination reaches DrawZoom unchanged.
            into.DrawImage(c.image, std::min(c.dx1, c.dx2), std::min(c.dy1, c.dy2) - dy, c.sx1,
                           c.sy1, c.sx2, c.sy2, modulate, add, c.kind, clipTop, clipBottom);
            break;
        case kCellStretch:
            into.DrawZoom(c.image, c.sx1, c.sy1, c.sx2, c.sy2, c.dx1, c.dy1 - dy, c.dx2, c.dy2 - dy,
                          modulate, add, c.kind, clipTop, clipBottom);
            break;
        case kCellRotZoom:
            // Only the centre y is shifted by the band offset; dx2 and dy2 carry the zooms and are
            // passed untouched.
            into.DrawRotate(c.image, c.sx1, c.sy1, c.sx2, c.sy2, c.dx1, c.dy1 - dy, c.dx2, c.dy2,
                            c.angle, modulate, add, c.kind, clipTop, clipBottom);
            break;
        case kCellWipe:
            into.DrawWipe(c.image, std::min(c.dx1, c.dx2), std::min(c.dy1, c.dy2) - dy, c.sx1,
                          c.sy1, c.sx2, c.sy2, c.alpha, clipTop, clipBottom);
            break;
        default:
            break;
    }
}

void TARGB8888CellDraw::FinishBand(int band, bool intoBuffer, int rows) {
    Band& b = bands_[band];
    int top = band * kCellBandRows;
    if (!intoBuffer) {
        // A band drawn straight into the target gets its alpha set to 255 over its rows.
        target_->SetAlphaRect(0, top, width_, top + rows, 255);
        return;
    }
    for (int r = 0; r < rows; ++r) {
        // Rows for which SkipRowNow returns true keep their old target contents.
        if (SkipRowNow(top + r)) continue;
        const uint32_t* in = bandBuffer_.Row(r);
        uint32_t* out = target_->Row(top + r);
        if (b.fade == 0) {
            std::memcpy(out, in, sizeof(uint32_t) * width_);
            continue;
        }
        // Halves summed per byte: the screen moves halfway to the new picture each frame.
        for (int x = 0; x < width_; ++x) {
            // Each byte, alpha included, is halved and summed: old 0x00 and new 0xFF give 0x7F,
            // then 0xBF, and so on over kCellFadeFrames frames.
            uint32_t half = ((in[x] >> 1) & 0x7F7F7F7Fu) + ((out[x] >> 1) & 0x7F7F7F7Fu);
            out[x] = half;
        }
    }
    // Decremented once per redraw; at 0 the band is no longer forced to change and later copies
    // are plain.
    if (b.fade > 0) --b.fade;
}

int TARGB8888CellDraw::DrawnBandCount() const {
    int n = 0;
    for (const Band& b : bands_) n += b.drawn ? 1 : 0;
    return n;
}

std::vector<TCellCommand> TARGB8888CellDraw::BandCommands(int band) const {
    // at() throws std::out_of_range for a band number outside the list.
    const Band& b = bands_.at(static_cast<size_t>(band));
    // After Render the previous list equals the list just drawn, so this shows the last composed
    // frame.
    return b.previous;
}

void TARGB8888CellDraw::PresentToWindow(IFramePresenter& presenter, bool force) {
    if (!target_ || target_->Empty() || bands_.empty()) return;
    int bandCount = BandCount();
    // Force counts every band as drawn, which always reaches the whole-screen branch below.
    int drawn = force ? bandCount : DrawnBandCount();
    if (drawn == 0) return;
    std::vector<TBandRows> rows;
    // With 12 bands the threshold is 8: seven drawn bands are sent as seven runs, eight or more as
    // one run over the full height.
    if (drawn < bandCount * 2 / 3) {
        for (int i = 0; i < bandCount; ++i) {
            if (!bands_[i].drawn) continue;
            int top = i * kCellBandRows;
            rows.push_back({top, std::min(top + kCellBandRows, height_)});
        }
    } else {
        rows.push_back({0, height_});
    }
    presenter.PresentFrame(*target_, rows);
}

void TARGB8888CellDraw::PresentToSurface(const SurfaceDesc& surface, bool force, bool halfLine) {
    if (!target_ || target_->Empty()) return;
    HalfLineScope halfLineScope(halfLine);
    if (force) {
        // Force copies the full screen in one call; otherwise only rows of bands drawn by the last
        // Render are copied.
        target_->CopyToSurface(surface, 0, 0, 0, 0, width_, height_);
        return;
    }
    for (int i = 0; i < BandCount(); ++i) {
        if (!bands_[i].drawn) continue;
        int top = i * kCellBandRows;
        target_->CopyToSurface(surface, 0, top, 0, top, width_,
                               std::min(top + kCellBandRows, height_));
    }
}

void TARGB8888CellDraw::Reset() {
    count_ = 0;
    for (Band& b : bands_) {
        b.current.clear();
        // With both lists empty, the next Render finds a change in every band that receives a
        // command. The drawn flags and redraw counters are left as they are.
        b.previous.clear();
        b.fade = 0;
    }
}

}  // namespace suzuri
