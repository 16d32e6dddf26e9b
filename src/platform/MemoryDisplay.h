// The part of a display both backends share: the chosen mode and a back buffer in memory that keeps
// its content between frames (the compositor redraws only the bands that changed), the record of
// changed rows, and the debug log. A backend adds how a mode is applied and how a finished frame
// reaches the screen.
#pragma once

#include <string>
#include <string_view>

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
    std::optional<SurfaceDesc> LockBackBufferRows(int top, int bottom) override;
    void UnlockBackBuffer() override {}
    void Present(bool force) override;
    const std::vector<RowRun>& LastUploadedRows() const override { return lastUploaded_; }
    long FramesShown() const override { return framesShown_; }

    void MarkDeviceLost() override { lost_ = true; }
    int DeviceRebuilds() const override { return rebuilds_; }

    void SetScaleFilter(ScaleFilter filter) override;
    ScaleFilter GetScaleFilter() const override { return filter_; }
    void SetVsyncInWindow(bool on) override;
    bool VsyncInWindow() const override { return vsyncInWindow_; }
    void SetDebugOptions(TDDOptions options) override { options_ = options; }

    std::vector<uint32_t> ReadShownPicture() override { return front_; }
    const std::vector<uint32_t>& FrontBuffer() const override { return front_; }
    int FrontWidth() const override { return frontWidth_; }
    int FrontHeight() const override { return frontHeight_; }

    // Largest side accepted; larger or non-positive sizes are refused rather than allocated.
    static constexpr int kMaxSide = 4096;

  protected:
    // Applies the chosen mode to the window system and creates the objects that show the
    // picture; false on failure.
    virtual bool ApplyMode(bool fullScreen, int width, int height) = 0;
    virtual void ReleaseObjects() = 0;
    // Re-creates the objects after a device loss, for the current mode; false on failure.
    virtual bool RebuildObjects(int width, int height) = 0;
    // Uploads the given rows of the picture (none when only showing it again) and shows it.
    virtual void ShowFrame(const uint32_t* pixels, int width, int height,
                           const std::vector<RowRun>& rows) = 0;
    // The scaling filter or vsync setting changed while initialised.
    virtual void ApplySettings() {}

    // Debug log: a step (with ddoDebugMessage), a detail (with ddoDetailedLog too), and a failed
    // platform call with its error code (which ends the program with ddoHaltOnError).
    void LogStep(std::string_view text) const;
    void LogDetail(std::string_view text) const;
    void LogFailure(std::string_view text, uint32_t code) const;

  private:
    void MarkRows(int top, int bottom);
    std::optional<SurfaceDesc> Describe();

    bool fullScreen_ = false;
    int width_ = 640;
    int height_ = 480;
    int bitsPerPixel_ = 32;
    bool initialised_ = false;
    bool lost_ = false;
    int rebuilds_ = 0;
    long framesShown_ = 0;
    ScaleFilter filter_ = ScaleFilter::Smooth;
    bool vsyncInWindow_ = false;
    TDDOptions options_ = 0;
    std::vector<RowRun> dirty_;  // ascending, merged
    std::vector<RowRun> lastUploaded_;
    std::vector<uint32_t> back_;
    // What the screen holds: the rows uploaded so far, so a screenshot matches the window.
    std::vector<uint32_t> front_;
    int frontWidth_ = 0;
    int frontHeight_ = 0;
};

}  // namespace suzuri
