#include "platform/MemoryDisplay.h"

namespace suzuri {

void MemoryDisplay::SetWindowMode(int width, int height) {
    fullScreen_ = false;
    width_ = width;
    height_ = height;
}

void MemoryDisplay::SetFullScreenMode(int width, int height, int /*bitsPerPixel*/) {
    // Desktop full screen keeps the desktop's depth; the 32-bit buffer shows every requested one.
    fullScreen_ = true;
    width_ = width;
    height_ = height;
}

bool MemoryDisplay::InitDisplay() {
    Release();
    if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide) return false;
    if (!ApplyMode(fullScreen_, width_, height_)) {
        ReleaseObjects();
        return false;
    }
    size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    if (back_.size() != pixels) back_.assign(pixels, 0xFF000000u);
    dirty_ = true;
    initialised_ = true;
    return true;
}

bool MemoryDisplay::Reconfigure() {
    // The back buffer survives when the size stays, so a mode switch shows the same picture.
    return InitDisplay();
}

void MemoryDisplay::Release() {
    if (initialised_) ReleaseObjects();
    initialised_ = false;
}

std::optional<SurfaceDesc> MemoryDisplay::LockBackBuffer() {
    if (!initialised_) return std::nullopt;
    dirty_ = true;
    SurfaceDesc desc;
    desc.width = width_;
    desc.height = height_;
    desc.bitsPerPixel = 32;
    desc.greenMask = 0x0000FF00;
    desc.pitch = width_ * 4;
    desc.pixels = back_.data();
    return desc;
}

void MemoryDisplay::Present(bool /*force*/) {
    // Both backends copy the whole buffer (there is no flipping chain), so forcing changes nothing.
    if (!initialised_) return;
    if (dirty_ || frontWidth_ != width_ || frontHeight_ != height_) {
        front_ = back_;
        frontWidth_ = width_;
        frontHeight_ = height_;
    }
    ShowFrame(back_.data(), width_, height_, dirty_);
    dirty_ = false;
}

}  // namespace suzuri
