// Where the compositor's finished frames meet the display device: the changed row runs are copied
// into the display's back buffer and only they are uploaded when it is shown. Also writes the shown
// picture as a PNG file (screenshots of the headless runner).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/CellDraw.h"
#include "platform/Display.h"

namespace suzuri {

class TDisplayPresenter : public IFramePresenter {
  public:
    explicit TDisplayPresenter(Display& display) : display_(display) {}

    // Copies the runs into the back buffer and presents it. A back buffer that cannot be locked
    // (lost display) is reconfigured once and then filled with the whole image; when that fails
    // too the frame is dropped and BackBufferLost() turns true.
    void PresentFrame(const TARGB8888& image, const std::vector<TBandRows>& rows) override;

    // The display could not be locked even after reconfiguring: the engine must stop.
    bool BackBufferLost() const { return lost_; }

  private:
    bool CopyRows(const TARGB8888& image, const std::vector<TBandRows>& rows);

    Display& display_;
    bool lost_ = false;
};

// Writes 0xAARRGGBB pixels (rows top to bottom) as an 8-bit RGB PNG file, replacing the file
// atomically; the alpha byte is dropped, as the screen shows none. False with `error` set (UTF-8)
// when the size is impossible or the file cannot be written.
bool WriteScreenPng(const std::string& hostPath, const std::vector<uint32_t>& argb, int width,
                    int height, std::string& error);

}  // namespace suzuri
