/*
 * A scroll bar made of two image layers, a track and a thumb raised above it, holding an integer
 * value in 0..maximum. Measure works out the thumb's travel from the picture sizes, and Layout
 * places the thumb for the current value; both run again after loading, restoring or changing
 * position, value or maximum. Pointer moves and clicks on the track are turned back into a value
 * by Drag, and Store raises the one-update changed flag and calls the change hook. Saved state is
 * a fixed-size bar block, then the thumb's and the track's own layer blocks, read back in that
 * order.
 */
#include "layers/ImageScrollBar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Error.h"
#include "base/FieldSync.h"

namespace suzuri {

namespace {

constexpr uint32_t kBarTag = 0x31524253;  // "SBR1"
constexpr size_t kBarNameField = 128;     // length byte + 127 bytes
// Bytes the fields use: 4 tag + 12 position + 1 axis + 256 for the two names + 32 for the eight
// ints + 4 one-byte fields = 309; the rest up to kBarStateBytes is padding.
constexpr size_t kBarFieldBytes = 4 + 3 * 4 + 1 + 2 * kBarNameField + 8 * 4 + 4;
constexpr int kThumbRaise = 10;

// The bar's own block of kBarStateBytes; the thumb's and the track's layer states follow it.
struct BarRecord {
    int32_t x = 0, y = 0, z = 0;
    uint8_t vertical = 0;
    std::string thumbFile, trackFile;
    int32_t value = 0, maximum = 0;
    int32_t thumbWidth = 0, thumbHeight = 0, trackWidth = 0, trackHeight = 0;
    int32_t travelStart = 0, travelEnd = 0;
    uint8_t mouseMask = 0, drawMask = 0, changed = 0, previousChanged = 0;

    // The same calls write through a writer and read through a reader, so this order is the block
    // layout for both.
    void Sync(TFieldSync& fs) {
        fs.Tag(kBarTag, "scroll bar state: not a bar block");
        fs.Values(x, y, z, vertical);
        fs.SlotText(thumbFile, kBarNameField);
        fs.SlotText(trackFile, kBarNameField);
        fs.Values(value, maximum, thumbWidth, thumbHeight, trackWidth, trackHeight, travelStart,
                  travelEnd, mouseMask, drawMask, changed, previousChanged);
        fs.Pad(kBarStateBytes - kBarFieldBytes);  // reserved
    }
};

}  // namespace

TImageScrollBar::TImageScrollBar(TSound* sound)
    : sound_(sound),
      thumb_(std::make_unique<TImageLib>(sound)),
      track_(std::make_unique<TImageLib>(sound)) {}

// Maximum 100 and travelEnd 1 keep the divisors in Layout and Drag nonzero before anything is
// loaded.
void TImageScrollBar::ResetFields() {
    x_ = y_ = z_ = 0;
    vertical_ = false;
    thumbFile_.clear();
    trackFile_.clear();
    value_ = 0;
    maximum_ = 100;
    thumbWidth_ = thumbHeight_ = trackWidth_ = trackHeight_ = 0;
    travelStart_ = 0;
    travelEnd_ = 1;
    mouseMask_ = drawMask_ = 255;
    changed_ = previousChanged_ = 0;
}

void TImageScrollBar::Clear() {
    thumb_->Clear();
    track_->Clear();
    ResetFields();
}

// Both loads are tried even when the first fails, and the bar is laid out either way. Names are
// cut to 127 characters to fit the saved name field.
bool TImageScrollBar::LoadBar(const std::string& thumbFile, const std::string& trackFile,
                              bool vertical) {
    ResetFields();
    const bool thumbLoaded = thumb_->LoadImage(thumbFile, "", false);
    const bool trackLoaded = track_->LoadImage(trackFile, "", false);
    thumbFile_ = thumbFile.substr(0, kBarNameField - 1);
    trackFile_ = trackFile.substr(0, kBarNameField - 1);
    vertical_ = vertical;
    Measure();
    Layout();
    return thumbLoaded && trackLoaded;
}

void TImageScrollBar::Measure() {
    thumbWidth_ = thumb_->Width();
    thumbHeight_ = thumb_->Height();
    trackWidth_ = track_->Width();
    trackHeight_ = track_->Height();
    // The thumb's centre runs from half its length into the track to the same distance from the
    // far end: a track 200 wide and a thumb 20 wide give 10..190.
    travelStart_ = (vertical_ ? thumbHeight_ : thumbWidth_) / 2;
    travelEnd_ =
        std::max((vertical_ ? trackHeight_ : trackWidth_) - travelStart_, travelStart_ + 1);
}

void TImageScrollBar::Layout() {
    track_->MoveTo(x_, y_, z_, 0);
    // Scaled in 64 bits against overflow; with travel 10..190, value 50 of 100 gives 10 +
    // 180·50/100 = 100, so a 20-wide thumb's left edge goes to x + 90.
    const int p = travelStart_ + static_cast<int>(static_cast<int64_t>(travelEnd_ - travelStart_) *
                                                  value_ / maximum_);
    if (vertical_) {
        thumb_->MoveTo(x_ + (trackWidth_ - thumbWidth_) / 2, y_ + p - thumbHeight_ / 2,
                       z_ + kThumbRaise, 0);
    } else {
        thumb_->MoveTo(x_ + p - thumbWidth_ / 2, y_ + (trackHeight_ - thumbHeight_) / 2,
                       z_ + kThumbRaise, 0);
    }
}

void TImageScrollBar::SetBarPosition(int x, int y, int z) {
    x_ = x;
    y_ = y;
    z_ = z;
    Layout();
}

void TImageScrollBar::Store(int value) {
    value_ = value;
    changed_ = 1;
    Layout();
    if (onChange_) onChange_(*this);
}

// An unchanged value only re-lays out, with no changed flag and no hook call.
void TImageScrollBar::SetValue(int value) {
    const int v = std::clamp(value, 0, maximum_);
    if (v != value_) {
        Store(v);
    } else {
        Layout();
    }
}

void TImageScrollBar::SetMaximum(int maximum) {
    // Ignoring non-positive maxima keeps maximum_ a valid divisor; a smaller maximum pulls the
    // value down without flagging a change.
    if (maximum <= 0) return;
    maximum_ = maximum;
    value_ = std::min(value_, maximum_);
    Layout();
}

void TImageScrollBar::BarUpdate(uint32_t mask, int elapsed) {
    Layout();
    track_->Update(mask, elapsed);
    thumb_->Update(mask, elapsed);
    // The changed flag reads 1 for exactly one update after a change.
    if (changed_ == previousChanged_) changed_ = 0;
    previousChanged_ = changed_;
}

void TImageScrollBar::BarDraw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY) {
    // This mask gates both layers on top of their own masks, which SetMasks keeps equal.
    if ((mask & drawMask_) == 0) return;
    track_->Draw(cells, mask, offsetX, offsetY);
    thumb_->Draw(cells, mask, offsetX, offsetY);
}

void TImageScrollBar::Drag(int x, int y) {
    const int pointer = vertical_ ? y : x;
    const int origin = vertical_ ? y_ : x_;
    // Inverse of Layout: with x_ 0 and travel 10..190, pointer 100 gives round(90·100/180) = 50;
    // pointers past either end clamp to 0 or maximum.
    const double span = travelEnd_ - travelStart_;
    const double raw =
        std::round(static_cast<double>(pointer - origin - travelStart_) * maximum_ / span);
    const int v = static_cast<int>(std::clamp(raw, 0.0, static_cast<double>(maximum_)));
    if (v != value_) Store(v);
}

void TImageScrollBar::BarMouseMove(uint32_t mask, int buttons, int x, int y) {
    // The layers see every move, with or without a button, so their mouse-over motions keep
    // working.
    track_->MouseMove(mask, x, y);
    thumb_->MouseMove(mask, x, y);
    if ((buttons & kBarDragButton) == 0) return;
    if ((mask & mouseMask_) == 0 || !track_->HitTest(x, y)) return;
    Drag(x, y);
}

bool TImageScrollBar::BarClick(uint32_t mask, int x, int y) {
    // True only when the click landed on the track with a matching mask.
    if ((mask & mouseMask_) == 0 || !track_->HitTest(x, y)) return false;
    Drag(x, y);
    return true;
}

void TImageScrollBar::BarShow() {
    track_->Show();
    thumb_->Show();
}

void TImageScrollBar::BarEnable() {
    track_->Enable();
    thumb_->Enable();
}

void TImageScrollBar::BarDisable() {
    track_->Disable();
    thumb_->Disable();
}

void TImageScrollBar::SetMasks(int mouse, int draw) {
    mouseMask_ = static_cast<uint8_t>(mouse);
    drawMask_ = static_cast<uint8_t>(draw);
    track_->SetMasks(mouse, draw);
    thumb_->SetMasks(mouse, draw);
}

void TImageScrollBar::SetVolumeChannels(int staticChannel, int streamChannel) {
    track_->SetSoundChannels(staticChannel, streamChannel);
    thumb_->SetSoundChannels(staticChannel, streamChannel);
}

void TImageScrollBar::Remember() {
    track_->Remember();
    thumb_->Remember();
}

void TImageScrollBar::Restore() {
    track_->Restore();
    thumb_->Restore();
    // The layers may hold other pictures now, so sizes and travel are worked out again.
    Measure();
    Layout();
}

void TImageScrollBar::SaveState(TMemoryStream& s) {
    BarRecord r{.x = x_,
                .y = y_,
                .z = z_,
                .vertical = static_cast<uint8_t>(vertical_ ? 1 : 0),
                .thumbFile = thumbFile_,
                .trackFile = trackFile_,
                .value = value_,
                .maximum = maximum_,
                .thumbWidth = thumbWidth_,
                .thumbHeight = thumbHeight_,
                .trackWidth = trackWidth_,
                .trackHeight = trackHeight_,
                .travelStart = travelStart_,
                .travelEnd = travelEnd_,
                .mouseMask = mouseMask_,
                .drawMask = drawMask_,
                .changed = changed_,
                .previousChanged = previousChanged_};
    TFieldSync writer = TFieldSync::Writer(s);
    r.Sync(writer);
    thumb_->SaveState(s);
    track_->SaveState(s);
}

void TImageScrollBar::LoadState(TMemoryStream& s) {
    const size_t start = s.Position();
    try {
        BarRecord r;
        TFieldSync reader = TFieldSync::Reader(s);
        r.Sync(reader);
        // These checks keep maximum a positive divisor and the value and flags in range before
        // anything is applied.
        if (r.vertical > 1 || r.maximum <= 0 || r.value < 0 || r.value > r.maximum ||
            r.changed > 1 || r.previousChanged > 1) {
            throw EError("scroll bar state: a field is out of range");
        }
        // The states load into new layers, so a track block that fails after the thumb's has
        // loaded leaves the current thumb and track untouched.
        auto thumb = std::make_unique<TImageLib>(sound_);
        auto track = std::make_unique<TImageLib>(sound_);
        thumb->LoadState(s);
        track->LoadState(s);

        thumb_ = std::move(thumb);
        track_ = std::move(track);
        x_ = r.x;
        y_ = r.y;
        z_ = r.z;
        vertical_ = r.vertical != 0;
        thumbFile_ = std::move(r.thumbFile);
        trackFile_ = std::move(r.trackFile);
        value_ = r.value;
        maximum_ = r.maximum;
        mouseMask_ = r.mouseMask;
        drawMask_ = r.drawMask;
        changed_ = r.changed;
        previousChanged_ = r.previousChanged;
        // The sizes come from the pictures as loaded now, not as they were.
        Measure();
        Layout();
    } catch (const EError&) {
        // The thumb or track may already have read past the bar block, so the stream goes back to
        // its start.
        s.Seek(start);
        throw;
    }
}

}  // namespace suzuri
