// The part of a display both backends share: the chosen mode and a back buffer in memory that keeps
// its content between frames (the compositor redraws only the bands that changed). A backend adds
// how a mode is applied and how a finished frame reaches the screen.
#pragma once

#include "platform/Display.h"

namespace suzuri {

class MemoryDisplay : public Display {
public:
    void SetWindowMode(int width, int height) override;
    void SetFullScreenMode(int width, int height, int bitsPerPixel) override;
    bool FullScreenMode() const override { return fullScreen_; }

    bool InitDisplay() override;
    bool Reconfigure() override;
    void Release() override;
    bool Initialised() const override { return initialised_; }

    std::optional<SurfaceDesc> LockBackBuffer() override;
    void UnlockBackBuffer() override {}
    void Present(bool force) override;

    const std::vector<uint32_t>& FrontBuffer() const override { return front_; }
    int FrontWidth() const override { return frontWidth_; }
    int FrontHeight() const override { return frontHeight_; }

    // Largest side accepted; larger or non-positive sizes are refused rather than allocated.
    static constexpr int kMaxSide = 4096;

protected:
    // Applies the chosen mode to the window system; false on failure.
    virtual bool ApplyMode(bool fullScreen, int width, int height) = 0;
    virtual void ReleaseObjects() = 0;
    // Shows a frame; `changed` is false when the back buffer was not touched since the last one.
    virtual void ShowFrame(const uint32_t* pixels, int width, int height, bool changed) = 0;

private:
    bool fullScreen_ = false;
    int width_ = 640;
    int height_ = 480;
    bool initialised_ = false;
    bool dirty_ = false;
    std::vector<uint32_t> back_;
    std::vector<uint32_t> front_;
    int frontWidth_ = 0;
    int frontHeight_ = 0;
};

}  // namespace suzuri
