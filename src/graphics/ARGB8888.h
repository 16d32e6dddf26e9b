// TARGB8888: the engine's only in-memory picture, 32 bits per pixel 0xAARRGGBB (in memory B, G,
// R, A) with straight alpha, rows addressed top-down. It decodes BMP, JPEG and PNG, writes 32-bit
// BMP, and owns the drawing operations every layer goes through.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "graphics/PixelKernels.h"
#include "platform/Display.h"

namespace suzuri {

// The largest picture accepted from a file or SetSize: each side and the pixel count are capped so
// a damaged header cannot ask for an absurd allocation.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

// Shows a notice to the player (the platform's message box). Graphics does not know the dialogs;
// the application plugs them in. With no handler the notice is dropped.
using ImageNoticeHandler = std::function<void(const std::string& text)>;
void SetImageNoticeHandler(ImageNoticeHandler handler);

// Half-line mode: while on, every row loop of the compositing kernels writes only the target rows
// whose index parity equals the parity bit. The frame driver flips the bit once per frame.
void SetHalfLineMode(bool on);
bool HalfLineMode();
void SetHalfLineParity(int parity);
int HalfLineParity();
void FlipHalfLineParity();

// Sets the half-line switch for a scope and restores it on every way out.
class HalfLineScope {
  public:
    explicit HalfLineScope(bool on) : saved_(HalfLineMode()) { SetHalfLineMode(on); }
    ~HalfLineScope() { SetHalfLineMode(saved_); }
    HalfLineScope(const HalfLineScope&) = delete;
    HalfLineScope& operator=(const HalfLineScope&) = delete;

  private:
    bool saved_;
};

// Whether half-line mode leaves row y alone this frame.
inline bool SkipRowNow(int y) {
    return HalfLineMode() && (y & 1) != HalfLineParity();
}

// Red and blue swapped: 0xAARRGGBB <-> 0xAABBGGRR, for colours exchanged with the platform.
inline uint32_t SwapRedBlue(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

class TARGB8888 {
  public:
    TARGB8888();
    ~TARGB8888();
    TARGB8888(const TARGB8888&) = delete;
    TARGB8888& operator=(const TARGB8888&) = delete;

    // Every live image, in creation order.
    static std::vector<TARGB8888*> LiveImages();
    // The next value of the process-wide 24-bit serial counter (for tests).
    static uint32_t PeekNextSerial();

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0; }
    bool HasAlpha() const { return hasAlpha_; }
    uint32_t Serial() const { return serial_; }

    uint32_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
    uint32_t Pixel(int x, int y) const { return Row(y)[x]; }
    void SetPixel(int x, int y, uint32_t c) { Row(y)[x] = c; }

    // Empties the image (new serial).
    void Clear();
    // Transparent black pixels of the given size; a size of 0 or less gives an empty image.
    // Raises EError past kMaxImageSide / kMaxImagePixels.
    void SetSize(int width, int height);
    // Copies the source's pixels and has-alpha flag (new serial); nothing when source is null.
    void Assign(const TARGB8888* source);
    // Decodes by the extension of name (".bmp", ".jpg", ".png", any case). Returns true when the
    // image now holds a picture; false for an unknown extension or a JPEG without markers or one
    // the decoder rejected (after the notice). A failed BMP or PNG raises EError with name +
    // "の読み込みに失敗しました"; the image is then empty.
    bool LoadFromStream(TMemoryStream* stream, std::string_view name);
    // Writes a 32-bit BMP at the stream position; false for an empty image or a null stream.
    bool SaveToStream(TMemoryStream* stream) const;
    void Touch();
    // Rescans the pixels for alpha below 255 (after pixels were written directly).
    void UpdateHasAlpha();

    // Drawing. Rectangles are half-open, corners in any order; everything is clipped to both
    // images and to the target rows [clipTop, clipBottom). `modulate` carries the drawing alpha in
    // its top byte; the add colour's alpha byte is ignored.
    void FillRect(int x1, int y1, int x2, int y2, uint32_t colour, int kind, int clipTop = 0,
                  int clipBottom = INT_MAX);
    void DrawImage(const TARGB8888* source, int x, int y, int sx1, int sy1, int sx2, int sy2,
                   uint32_t modulate, uint32_t add, int kind, int clipTop = 0,
                   int clipBottom = INT_MAX);
    void DrawZoom(const TARGB8888* source, int sx1, int sy1, int sx2, int sy2, int dx1, int dy1,
                  int dx2, int dy2, uint32_t modulate, uint32_t add, int kind, int clipTop = 0,
                  int clipBottom = INT_MAX);
    // zoom in units of 4096 (= 1.0), angle in units where 4096 is a full turn.
    void DrawRotate(const TARGB8888* source, int sx1, int sy1, int sx2, int sy2, int centreX,
                    int centreY, int zoomX, int zoomY, int angle, uint32_t modulate, uint32_t add,
                    int kind, int clipTop = 0, int clipBottom = INT_MAX);
    // Threshold wipe by the source's alpha as rule value; alpha 0 keeps the target, 255 shows the
    // source.
    void DrawWipe(const TARGB8888* source, int x, int y, int sx1, int sy1, int sx2, int sy2,
                  int alpha, int clipTop = 0, int clipBottom = INT_MAX);
    // Bilinear scaled copy of the source rectangle onto the destination rectangle.
    void StretchSmooth(const TARGB8888* source, int dx1, int dy1, int dx2, int dy2, int sx1,
                       int sy1, int sx2, int sy2);
    void SetAlphaRect(int x1, int y1, int x2, int y2, int value);
    // Alpha of each pixel := the blue byte of the other image's pixel, over the common size.
    void CopyAlphaFrom(const TARGB8888* other);

    // Writes the source rectangle to (targetX, targetY) of a locked surface, converting to its
    // pixel format; clipped to the surface.
    void CopyToSurface(const SurfaceDesc& surface, int targetX, int targetY, int sx1, int sy1,
                       int sx2, int sy2) const;

    // Replaces the pixels with a decoded picture (used by the decoders).
    void Adopt(int width, int height, std::vector<uint32_t> pixels);

  private:
    void NewSerial();

    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
    uint32_t serial_ = 0;
    bool hasAlpha_ = true;
};

}  // namespace suzuri
