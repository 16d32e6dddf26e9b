#include "layers/ImageScrollBar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Error.h"

namespace suzuri {

namespace {

constexpr uint32_t kBarTag = 0x31524253;  // "SBR1"
constexpr size_t kBarNameField = 128;     // length byte + 127 bytes
constexpr int kThumbRaise = 10;

}  // namespace

TImageScrollBar::TImageScrollBar(TSound* sound)
    : sound_(sound),
      thumb_(std::make_unique<TImageLib>(sound)),
      track_(std::make_unique<TImageLib>(sound)) {}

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
    travelStart_ = (vertical_ ? thumbHeight_ : thumbWidth_) / 2;
    travelEnd_ =
        std::max((vertical_ ? trackHeight_ : trackWidth_) - travelStart_, travelStart_ + 1);
}

void TImageScrollBar::Layout() {
    track_->MoveTo(x_, y_, z_, 0);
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

void TImageScrollBar::SetValue(int value) {
    const int v = std::clamp(value, 0, maximum_);
    if (v != value_) {
        Store(v);
    } else {
        Layout();
    }
}

void TImageScrollBar::SetMaximum(int maximum) {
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
    if ((mask & drawMask_) == 0) return;
    track_->Draw(cells, mask, offsetX, offsetY);
    thumb_->Draw(cells, mask, offsetX, offsetY);
}

void TImageScrollBar::Drag(int x, int y) {
    const int pointer = vertical_ ? y : x;
    const int origin = vertical_ ? y_ : x_;
    const double span = travelEnd_ - travelStart_;
    const double raw =
        std::round(static_cast<double>(pointer - origin - travelStart_) * maximum_ / span);
    const int v = static_cast<int>(std::clamp(raw, 0.0, static_cast<double>(maximum_)));
    if (v != value_) Store(v);
}

void TImageScrollBar::BarMouseMove(uint32_t mask, int buttons, int x, int y) {
    track_->MouseMove(mask, x, y);
    thumb_->MouseMove(mask, x, y);
    if ((buttons & kBarDragButton) == 0) return;
    if ((mask & mouseMask_) == 0 || !track_->HitTest(x, y)) return;
    Drag(x, y);
}

bool TImageScrollBar::BarClick(uint32_t mask, int x, int y) {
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
    Measure();
    Layout();
}

void TImageScrollBar::SaveState(TMemoryStream& s) {
    const size_t start = s.Position();
    s.WriteU32(kBarTag);
    for (int v : {x_, y_, z_}) s.WriteI32(v);
    s.WriteU8(vertical_ ? 1 : 0);
    WriteFixedText(s, thumbFile_, kBarNameField);
    WriteFixedText(s, trackFile_, kBarNameField);
    for (int v : {value_, maximum_, thumbWidth_, thumbHeight_, trackWidth_, trackHeight_,
                  travelStart_, travelEnd_}) {
        s.WriteI32(v);
    }
    for (uint8_t v : {mouseMask_, drawMask_, changed_, previousChanged_}) s.WriteU8(v);
    // The rest of the block is reserved and written as zeros.
    const std::vector<uint8_t> reserved(kBarStateBytes - (s.Position() - start), 0);
    s.Write(reserved.data(), reserved.size());
    thumb_->SaveState(s);
    track_->SaveState(s);
}

void TImageScrollBar::LoadState(TMemoryStream& s) {
    const size_t start = s.Position();
    try {
        if (s.ReadU32() != kBarTag) throw EError("scroll bar state: not a bar block");
        const int x = s.ReadI32(), y = s.ReadI32(), z = s.ReadI32();
        const uint8_t vertical = s.ReadU8();
        std::string thumbFile = ReadFixedText(s, kBarNameField);
        std::string trackFile = ReadFixedText(s, kBarNameField);
        int fields[8];
        for (int& v : fields) v = s.ReadI32();
        uint8_t bytes[4];
        for (uint8_t& v : bytes) v = s.ReadU8();
        s.Seek(start + kBarStateBytes);
        const int value = fields[0], maximum = fields[1];
        if (vertical > 1 || maximum <= 0 || value < 0 || value > maximum || bytes[2] > 1 ||
            bytes[3] > 1) {
            throw EError("scroll bar state: a field is out of range");
        }
        auto thumb = std::make_unique<TImageLib>(sound_);
        auto track = std::make_unique<TImageLib>(sound_);
        thumb->LoadState(s);
        track->LoadState(s);

        thumb_ = std::move(thumb);
        track_ = std::move(track);
        x_ = x;
        y_ = y;
        z_ = z;
        vertical_ = vertical != 0;
        thumbFile_ = std::move(thumbFile);
        trackFile_ = std::move(trackFile);
        value_ = value;
        maximum_ = maximum;
        mouseMask_ = bytes[0];
        drawMask_ = bytes[1];
        changed_ = bytes[2];
        previousChanged_ = bytes[3];
        // The sizes come from the pictures as loaded now, not as they were.
        Measure();
        Layout();
    } catch (const EError&) {
        s.Seek(start);
        throw;
    }
}

}  // namespace suzuri
