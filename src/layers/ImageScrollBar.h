// TImageScrollBar: a horizontal or vertical slider made of two image layers, a track and a thumb
// drawn above it, with an integer value from 0 to a maximum. The player drags the thumb (or clicks
// on the track); scripts set and read the value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Stream.h"
#include "graphics/CellDraw.h"
#include "layers/ImageLib.h"

namespace suzuri {

class TSound;

// The pointer button is held: BarMouseMove drags only with this bit in its buttons argument.
inline constexpr int kBarDragButton = 8;
// The size of the bar's own block in its saved state (the two layers' states follow).
inline constexpr size_t kBarStateBytes = 706;

class TImageScrollBar {
  public:
    using THook = std::function<void(TImageScrollBar&)>;

    explicit TImageScrollBar(TSound* sound = nullptr);

    // Resets the bar, loads both layers (a file already shown is not loaded again), keeps the
    // names and measures both pictures. False when either file cannot be loaded.
    bool LoadBar(const std::string& thumbFile, const std::string& trackFile, bool vertical);
    // Puts the track at (x, y, z) and the thumb over it at z + 10, at once.
    void SetBarPosition(int x, int y, int z);
    void SetValue(int value);
    // Ignored for 0 or less; the value is kept within the new maximum.
    void SetMaximum(int maximum);
    int Value() const { return value_; }
    int Maximum() const { return maximum_; }
    // 1 during the one update after the value changed.
    bool Changed() const { return changed_ != 0; }
    // Forgets a change (one a script made itself, not the player).
    void ClearChanged() { changed_ = previousChanged_ = 0; }

    void BarUpdate(uint32_t mask, int elapsed);
    void BarDraw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY);
    // Hover motions of both layers, then a drag while `buttons` has kBarDragButton.
    void BarMouseMove(uint32_t mask, int buttons, int x, int y);
    // A click on the track moves the thumb there; true when the point is on the track.
    bool BarClick(uint32_t mask, int x, int y);
    void BarShow();
    void BarEnable();
    void BarDisable();
    void SetMasks(int mouse, int draw);
    void SetVolumeChannels(int staticChannel, int streamChannel);
    void Remember();
    void Restore();
    // Clears both layers and every setting.
    void Clear();

    void SaveState(TMemoryStream& stream);
    // EError (the bar unchanged) when the block or a layer's state is damaged or truncated.
    void LoadState(TMemoryStream& stream);

    void SetChangeHook(THook hook) { onChange_ = std::move(hook); }

    const std::string& ThumbFile() const { return thumbFile_; }
    const std::string& TrackFile() const { return trackFile_; }
    int X() const { return x_; }
    int Y() const { return y_; }
    int Z() const { return z_; }
    bool Vertical() const { return vertical_; }
    bool Visible() const { return track_->Visible(); }
    TImageLib& Thumb() { return *thumb_; }
    TImageLib& Track() { return *track_; }
    const TImageLib& Thumb() const { return *thumb_; }
    const TImageLib& Track() const { return *track_; }

  private:
    void ResetFields();
    void Measure();
    void Layout();
    // Moves the value to where the pointer is along the track.
    void Drag(int x, int y);
    void Store(int value);

    TSound* sound_;
    // Held by pointer so that a loaded state can replace both at once.
    std::unique_ptr<TImageLib> thumb_;
    std::unique_ptr<TImageLib> track_;
    int x_ = 0, y_ = 0, z_ = 0;
    bool vertical_ = false;
    std::string thumbFile_, trackFile_;
    int value_ = 0;
    int maximum_ = 100;
    int thumbWidth_ = 0, thumbHeight_ = 0, trackWidth_ = 0, trackHeight_ = 0;
    int travelStart_ = 0, travelEnd_ = 1;
    uint8_t mouseMask_ = 255, drawMask_ = 255;
    uint8_t changed_ = 0, previousChanged_ = 0;
    THook onChange_;
};

}  // namespace suzuri
