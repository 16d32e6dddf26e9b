/*
 * Keeps the display mode, a 32-bit back buffer in memory and a front copy of what was last shown,
 * and leaves applying a mode and putting a frame on screen to a subclass. InitDisplay checks the
 * size and calls ApplyMode. Each lock records the rows it may change. Present copies those rows
 * into the front copy and hands them to ShowFrame. A device loss marked earlier is repaired at the
 * next Present through RebuildObjects.
 */
#include "platform/MemoryDisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/TextConv.h"

namespace suzuri {

namespace {

// Formats a log text given as UTF-8 and returns it in CP932.
template <class... Args>
std::string LogText(const char8_t* format, Args... args) {
    char text[256];
    // Text longer than 255 bytes is cut off before the conversion to CP932.
    std::snprintf(text, sizeof text, reinterpret_cast<const char*>(format), args...);
    return Utf8ToCp932(text);
}

}  // namespace

void MemoryDisplay::SetWindowMode(int width, int height) {
    fullScreen_ = false;
    width_ = width;
    height_ = height;
    bitsPerPixel_ = 32;
}

void MemoryDisplay::SetFullScreenMode(int width, int height, int bitsPerPixel) {
    // Desktop full screen keeps the desktop's depth; the 32-bit buffer shows every requested one.
    fullScreen_ = true;
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
}

bool MemoryDisplay::InitDisplay() {
    // Tears down any earlier objects before ApplyMode creates new ones.
    Release();
    LogStep(LogText(u8"スクリーンモード%d x %d x %d として初期化を開始します", width_, height_,
                    bitsPerPixel_));
    LogStep(SysText(fullScreen_ ? u8"フルスクリーンで初期化を開始します"
                                : u8"ウィンドウモードで初期化を開始します"));
    // The size is checked before ApplyMode, so a side of 0 or above kMaxSide never reaches the
    // backend.
    if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide ||
        !ApplyMode(fullScreen_, width_, height_)) {
        ReleaseObjects();
        LogFailure(
            LogText(u8"画面モード%dx%dx%dの初期化に失敗しました", width_, height_, bitsPerPixel_),
            0);
        return false;
    }
    // The picture is composed in memory and streamed to the screen, so the back buffer always
    // lives in system memory whatever placement the settings ask for.
    LogStep(SysText(u8"バックバッファをシステムメモリに配置します"));
    size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // The buffer is only reallocated when the pixel count changes. For example, 640×480 to 800×384
    // is 307200 pixels both times, so the old content stays.
    if (back_.size() != pixels) back_.assign(pixels, 0xFF000000u);
    // The whole picture counts as changed, so the first Present uploads every row.
    dirty_ = {{0, height_}};
    lost_ = false;
    initialised_ = true;
    return true;
}

bool MemoryDisplay::Reconfigure() {
    // The back buffer survives when the size stays, so a mode switch shows the same picture.
    if (InitDisplay()) return true;
    LogFailure(SysText(u8"ディスプレイの再構成に失敗しました。"), 0);
    return false;
}

void MemoryDisplay::Release() {
    if (initialised_) ReleaseObjects();
    initialised_ = false;
}

std::optional<SurfaceDesc> MemoryDisplay::Describe() {
    SurfaceDesc desc;
    desc.width = width_;
    desc.height = height_;
    desc.bitsPerPixel = 32;
    desc.greenMask = 0x0000FF00;
    desc.pitch = width_ * 4;
    desc.pixels = back_.data();
    return desc;
}

std::optional<SurfaceDesc> MemoryDisplay::LockBackBuffer() {
    if (!initialised_) return std::nullopt;
    MarkRows(0, height_);
    return Describe();
}

std::optional<SurfaceDesc> MemoryDisplay::LockBackBufferRows(int top, int bottom) {
    if (!initialised_) return std::nullopt;
    MarkRows(top, bottom);
    return Describe();
}

// Clamps the run to the buffer and drops it if empty. It then sorts by top and merges runs that
// overlap or touch: {0,10} and {10,20} become {0,20}, and {5,8} is absorbed into {0,10}.
void MemoryDisplay::MarkRows(int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, height_);
    if (top >= bottom) return;
    dirty_.push_back({top, bottom});
    std::sort(dirty_.begin(), dirty_.end(),
              [](const RowRun& a, const RowRun& b) { return a.top < b.top; });
    std::vector<RowRun> merged;
    for (const RowRun& r : dirty_) {
        if (!merged.empty() && r.top <= merged.back().bottom) {
            merged.back().bottom = std::max(merged.back().bottom, r.bottom);
        } else {
            merged.push_back(r);
        }
    }
    dirty_ = std::move(merged);
}

void MemoryDisplay::Present(bool force) {
    // There is no flipping chain: the changed rows are uploaded and the whole picture is shown,
    // so forcing only shows it again when nothing changed.
    if (!initialised_) return;
    // Cleared first, so a Present that returns early reports no uploaded rows.
    lastUploaded_.clear();
    if (lost_) {
        lost_ = false;
        LogStep(SysText(u8"サーフェスを復元します"));
        // If the rebuild fails, the display becomes uninitialised, and locks answer nullopt until
        // InitDisplay succeeds.
        if (!RebuildObjects(width_, height_)) {
            LogFailure(SysText(u8"サーフェスの復元に失敗しました"), 0);
            ReleaseObjects();
            initialised_ = false;
            return;
        }
        ++rebuilds_;
        dirty_ = {{0, height_}};
    }
    // After a size change the front copy is reallocated and every row is resent.
    if (frontWidth_ != width_ || frontHeight_ != height_) {
        front_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0xFF000000u);
        frontWidth_ = width_;
        frontHeight_ = height_;
        dirty_ = {{0, height_}};
    }
    // A forced Present with no changed rows still calls ShowFrame, with an empty row list.
    if (dirty_.empty() && !force) return;
    for (const RowRun& r : dirty_) {
        size_t first = static_cast<size_t>(r.top) * static_cast<size_t>(width_);
        size_t count = static_cast<size_t>(r.bottom - r.top) * static_cast<size_t>(width_);
        std::memcpy(front_.data() + first, back_.data() + first, count * 4);
    }
    ShowFrame(back_.data(), width_, height_, dirty_);
    ++framesShown_;
    lastUploaded_ = std::move(dirty_);
    dirty_.clear();
}

void MemoryDisplay::SetScaleFilter(ScaleFilter filter) {
    filter_ = filter;
    // The setting is always stored, but only pushed to the backend while initialised.
    if (initialised_) ApplySettings();
}

void MemoryDisplay::SetVsyncInWindow(bool on) {
    vsyncInWindow_ = on;
    if (initialised_) ApplySettings();
}

void MemoryDisplay::LogStep(std::string_view text) const {
    if (options_ & ddoDebugMessage) WriteDeviceDebugLog(TDeviceComponent::Display, text);
}

void MemoryDisplay::LogDetail(std::string_view text) const {
    if ((options_ & ddoDebugMessage) && (options_ & ddoDetailedLog)) {
        WriteDeviceDebugLog(TDeviceComponent::Display, text);
    }
}

void MemoryDisplay::LogFailure(std::string_view text, uint32_t code) const {
    ReportDisplayError(options_, text, code);
}

}  // namespace suzuri
