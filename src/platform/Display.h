// The display device: a lockable 32-bit back buffer of the game's screen size, shown in the window
// (scaled with letter-boxing) or in desktop full screen. The engine composes every frame itself
// and only needs to fill the back buffer and present it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace suzuri {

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
    // nullopt when the display is not initialised.
    virtual std::optional<SurfaceDesc> LockBackBuffer() = 0;
    virtual void UnlockBackBuffer() = 0;
    // Shows the back buffer. `force` presents even when nothing was drawn since the last one.
    virtual void Present(bool force) = 0;

    // The last presented frame (0xAARRGGBB, rows top to bottom); empty before the first Present.
    virtual const std::vector<uint32_t>& FrontBuffer() const = 0;
    virtual int FrontWidth() const = 0;
    virtual int FrontHeight() const = 0;
};

}  // namespace suzuri
