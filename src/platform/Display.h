// The display device: a lockable 32-bit back buffer of the game's screen size, shown in the window
// (scaled with letter-boxing) or in desktop full screen. The engine composes every frame itself
// and only needs to fill the back buffer and present it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/DeviceLog.h"

namespace suzuri {

// A run of back-buffer rows [top, bottom).
struct RowRun {
    int top = 0;
    int bottom = 0;
    bool operator==(const RowRun&) const = default;
};

// How the game-sized picture is scaled to the window.
enum class ScaleFilter { Nearest, Smooth };

// What the engine's pixel copy needs to fill a locked back buffer.
struct SurfaceDesc {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    uint32_t greenMask = 0x0000FF00;  // tells 5-6-5 from 5-5-5 in 16-bit buffers
    int pitch = 0;                    // bytes per row
    void* pixels = nullptr;
};

class Display {
  public:
    virtual ~Display() = default;

    // Choose the mode; it takes effect at the next InitDisplay() or Reconfigure(). Full screen is
    // always the desktop's own mode; the requested depth is accepted and the back buffer stays
    // 32-bit 0xAARRGGBB, which every depth the engine asks for can show.
    virtual void SetWindowMode(int width, int height) = 0;
    virtual void SetFullScreenMode(int width, int height, int bitsPerPixel) = 0;
    virtual bool FullScreenMode() const = 0;

    // Creates the display objects for the chosen mode; false on failure.
    virtual bool InitDisplay() = 0;
    // Releases and re-creates them (mode change, lost device); false on failure.
    virtual bool Reconfigure() = 0;
    virtual void Release() = 0;
    virtual bool Initialised() const = 0;

    // The back buffer keeps its content between frames, so only changed parts need drawing.
    // nullopt when the display is not initialised. The whole buffer counts as changed.
    virtual std::optional<SurfaceDesc> LockBackBuffer() = 0;
    // The same buffer, but only rows [top, bottom) (clipped to the buffer) count as changed: the
    // next Present uploads just the changed rows, so writes outside them may never be shown.
    virtual std::optional<SurfaceDesc> LockBackBufferRows(int /*top*/, int /*bottom*/) {
        return LockBackBuffer();
    }
    virtual void UnlockBackBuffer() = 0;
    // Shows the back buffer. `force` presents even when nothing was drawn since the last one.
    virtual void Present(bool force) = 0;
    // How many pictures Present has put on the screen; a Present with nothing to show (nothing
    // drawn, not forced) does not count. Displays that do not keep count answer 0.
    virtual long FramesShown() const { return 0; }
    // The row runs the last Present uploaded to the screen (ascending, merged); empty when it
    // only showed the picture again.
    virtual const std::vector<RowRun>& LastUploadedRows() const {
        static const std::vector<RowRun> kNone;
        return kNone;
    }

    // The device lost its objects (the window system reset the renderer): the next Present
    // re-creates them and uploads the whole picture. A failed re-creation leaves the display
    // uninitialised, so the next lock fails and the engine reconfigures.
    virtual void MarkDeviceLost() {}
    // How often lost objects were re-created since the display was made.
    virtual int DeviceRebuilds() const { return 0; }

    // Settings; they take effect at once when the display is initialised. The defaults serve
    // displays without the setting (test doubles).
    virtual void SetScaleFilter(ScaleFilter /*filter*/) {}
    virtual ScaleFilter GetScaleFilter() const { return ScaleFilter::Smooth; }
    // Waiting for the vertical retrace in a window (off by default; full screen always waits).
    virtual void SetVsyncInWindow(bool /*on*/) {}
    virtual bool VsyncInWindow() const { return false; }
    // ddoDebugMessage writes the steps and failures to the display's debug log, ddoDetailedLog
    // adds detail lines, ddoHaltOnError ends the program on a failed platform call. None by
    // default: the engine reports its own failures by message key.
    virtual void SetDebugOptions(TDDOptions /*options*/) {}

    // Reads back the picture the screen shows, at the game's size (0xAARRGGBB, rows top to bottom),
    // to check the uploads; empty when the backend cannot read it or nothing was shown.
    virtual std::vector<uint32_t> ReadShownPicture() { return {}; }

    // The last presented frame (0xAARRGGBB, rows top to bottom); empty before the first Present.
    virtual const std::vector<uint32_t>& FrontBuffer() const = 0;
    virtual int FrontWidth() const = 0;
    virtual int FrontHeight() const = 0;
};

}  // namespace suzuri
