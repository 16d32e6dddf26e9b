/*
 * Runs a message layer on top of the image layer: text goes to a TMessageText engine, while the
 * layer keeps a text opacity from 0 to kMessageOpacityFull that moves at a signed rate per second.
 * Update advances the fade and the typing and switches the scroll motions. Draw hands the surface
 * to the skin or, with no image file, blends its dirty part itself. The saved state is the image
 * block, a tagged message block and the text block, all read before any of them is applied.
 */
#include "layers/MessageLib.h"

#include <algorithm>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "graphics/PixelKernels.h"
#include "sound/Sound.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

constexpr uint32_t kMessageTag = 0x3142534D;  // "MSB1"
constexpr size_t kNameField = 128;

// The message block after the image layer's, both ways.
void SyncExtra(TFieldSync& fs, TMessageLib::Extra& e) {
    // Writing and reading share these calls, so their order is the saved layout.
    fs.Tag(kMessageTag, "message state: not a message block");
    fs.Values(e.opacity, e.opacityRate, e.fadeRate, e.autoEnable);
    fs.SlotText(e.speaker, kNameField);
    fs.SlotText(e.voice, kNameField);
    fs.SlotText(e.nameWindow, kNameField);
    fs.Values(e.speakerNumber, e.voiceStart, e.voiceSecondary, e.voiceVolume, e.voiceGain);
}

}  // namespace

TMessageLib::TMessageLib(TSound* sound) : TImageLib(sound), sound_(sound) {
    ClearOwner();
}

TMessageLib::~TMessageLib() = default;

void TMessageLib::Clear() {
    TImageLib::Clear();
}

void TMessageLib::ClearOwner() {
    extra_ = Extra{};
    text_.Reset();
    // host_ is read when the hook fires, so SetHost may come later; with no host the wait is
    // dropped.
    text_.SetAutoWaitHook([this](int ms) {
        if (host_) host_->AddAutoWait(ms);
    });
    Animation().SetMessageSurface(&text_.Surface(), false);
}

// ---- text ----

void TMessageLib::SetMessage(std::string_view text) {
    // Enable on an enabled layer restarts the fade-in, so text set after ClearPage hid it fades in
    // again.
    if (extra_.autoEnable || Enabled()) Enable();
    text_.AppendText(text);
    if (text_.Speed() == 0) text_.Complete();
}

void TMessageLib::ClearPage() {
    text_.ClearPage();
    extra_.voice.clear();
    // No voice fade while ApplyMessageState replays a saved page.
    if (!restoring_) FadeVoice();
    extra_.opacity = 0;
    // Opacity 0 with a falling rate stays at 0, because Update clamps, until a rise starts.
    extra_.opacityRate = -extra_.fadeRate;
}

void TMessageLib::Click(uint32_t mask) {
    if ((mask & State().mouseMask) == 0) return;
    // A click while idle does nothing.
    if (text_.State() == kMessageTyping) {
        text_.Complete();
        extra_.opacity = kMessageOpacityFull;
    } else if (text_.State() == kMessagePageFull) {
        text_.Scroll();
    }
}

void TMessageLib::FlushLog() {
    if (HasLogText() && host_) {
        TMessageLogEntry entry;
        entry.text = text_.LogText();
        entry.speaker = extra_.speaker;
        entry.voice = extra_.voice;
        entry.nameWindow = extra_.nameWindow;
        entry.speakerNumber = extra_.speakerNumber;
        entry.voiceStart = extra_.voiceStart;
        entry.voiceSecondary = extra_.voiceSecondary;
        entry.voiceVolume = extra_.voiceVolume;
        entry.voiceGain = extra_.voiceGain;
        host_->CommitLog(entry);
    }
    text_.ClearLog();
}

// ---- settings ----

void TMessageLib::SetFadeTime(int ms) {
    // fadeRate is opacity units per second: 500 ms gives 2048, and a 16 ms frame then moves 32 of
    // the 1024 units. A time of 0 or less gives a 1 ms fade; the floor of 1 keeps the rate
    // positive, as ReadMessageState requires.
    extra_.fadeRate = ms > 0 ? std::max(1, 1024000 / ms) : 1024000;
}

void TMessageLib::SetSpeaker(std::string name) {
    if (name.size() > kMessageNameMax) name.resize(kMessageNameMax);
    extra_.speaker = std::move(name);
}

void TMessageLib::SetNameWindow(std::string text) {
    if (text.size() > kMessageNameMax) text.resize(kMessageNameMax);
    extra_.nameWindow = std::move(text);
}

void TMessageLib::SetVoiceSettings(int start, int secondary, int volume, int gain) {
    extra_.voiceStart = start;
    extra_.voiceSecondary = secondary;
    extra_.voiceVolume = volume;
    extra_.voiceGain = gain;
}

void TMessageLib::SetVoice(const std::string& file, bool play) {
    const std::string resolved = file.empty() ? std::string() : ResolveGamePath(file);
    extra_.voice = (resolved.empty() ? file : resolved).substr(0, kMessageNameMax);
    // The name is kept even when nothing plays: an empty or unresolved name, play false, no sound
    // object or a skipping host.
    if (resolved.empty() || !play || !sound_ || (host_ && host_->Skipping())) return;
    sound_->PlayVoice(State().streamChannel, resolved, extra_.speaker,
                      std::clamp(extra_.voiceVolume, 0, 255), extra_.voiceStart,
                      extra_.voiceSecondary, extra_.voiceGain);
}

void TMessageLib::FadeVoice() {
    if (!sound_) return;
    const int slot = State().streamChannel;
    // Only a valid slot of the voice group whose status is 2 or more is faded.
    if (slot < kStreamSlots && sound_->StreamGroup(slot) == kGroupVoice &&
        sound_->StreamStatus(slot) >= 2) {
        sound_->SetStreamVolume(slot, 0, kMessageVoiceFadeMs);
    }
}

// ---- visibility ----

void TMessageLib::StartRise() {
    extra_.opacityRate = extra_.fadeRate;
    extra_.opacity = std::min(kMessageOpacityFull, extra_.opacity + extra_.fadeRate / 1000);
}

void TMessageLib::StartFall() {
    extra_.opacityRate = -extra_.fadeRate;
    extra_.opacity = std::max(0, extra_.opacity - extra_.fadeRate / 1000);
}

void TMessageLib::Show() {
    TImageLib::Show();
    extra_.opacity = kMessageOpacityFull;
    extra_.opacityRate = extra_.fadeRate;
}

void TMessageLib::Hide() {
    TImageLib::Hide();
    extra_.opacity = 0;
    extra_.opacityRate = -extra_.fadeRate;
}

void TMessageLib::Enable() {
    StartRise();
    TImageLib::Enable();
}

void TMessageLib::Disable() {
    TImageLib::Disable();
    StartFall();
}

// ---- frame ----

void TMessageLib::Update(uint32_t mask, int elapsed) {
    TImageLib::Update(mask, elapsed);
    // At most one second per frame counts, and the product is 64-bit, so a large rate cannot
    // overflow.
    const int64_t step =
        static_cast<int64_t>(std::clamp(elapsed, 0, 1000)) * extra_.opacityRate / 1000;
    extra_.opacity =
        static_cast<int32_t>(std::clamp<int64_t>(extra_.opacity + step, 0, kMessageOpacityFull));
    text_.Advance(elapsed);
    if (text_.State() == kMessagePageFull) {
        SelectMotionByName("*OnScroll", false);
    } else if (CurrentMotion() >= 0 && CurrentMotion() == MotionIndex("*OnScroll")) {
        SelectMotionByName("*OffScroll", true);
    }
}

void TMessageLib::Draw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY) {
    Animation().SetMessageSurface(&text_.Surface(), extra_.opacity > 0);
    TImageLib::Draw(cells, mask, offsetX, offsetY);
    // With an image file the skin shows the surface; only without one does the layer draw it here.
    if ((mask & State().drawMask) == 0 || !State().file.empty()) return;
    if (extra_.opacity <= 0 || text_.DirtyEmpty()) return;
    const auto& d = text_.Get().dirty;
    const auto& a = text_.Get().area;
    // Area corners may come in either order. The dirty rectangle is drawn from the area's top-left
    // at z + 10, with alpha opacity × 255 / 1024 (512 gives 127).
    const int ax = std::min(a[0], a[2]), ay = std::min(a[1], a[3]);
    cells.DrawImageCommand(offsetX + State().x + ax + d[0], offsetY + State().y + ay + d[1], d[0],
                           d[1], d[2], d[3], State().z + 10, 0, &text_.Surface(),
                           extra_.opacity * 255 / kMessageOpacityFull, 0, 0xFFFFFF, kBlendBlend);
}

// ---- state ----

void TMessageLib::SaveState(TMemoryStream& s) {
    TImageLib::SaveState(s);
    TFieldSync writer = TFieldSync::Writer(s);
    SyncExtra(writer, extra_);
    text_.SaveState(s);
}

void TMessageLib::LoadState(TMemoryStream& s) {
    ApplyMessageState(ReadMessageState(s));
}

TMessageLib::SavedMessage TMessageLib::ReadMessageState(TMemoryStream& s) {
    const size_t start = s.Position();
    SavedMessage state;
    const Extra& e = state.extra;
    // On any EError the stream returns to its start and the error goes on, leaving the layer
    // unchanged.
    try {
        state.image = ReadState(s);
        TFieldSync reader = TFieldSync::Reader(s);
        SyncExtra(reader, state.extra);
        if (e.opacity < 0 || e.opacity > kMessageOpacityFull || e.fadeRate <= 0 ||
            e.autoEnable > 1) {
            throw EError("message state: a field is out of range");
        }
        state.text = TMessageText::ReadState(s);
    } catch (const EError&) {
        s.Seek(start);
        throw;
    }
    return state;
}

void TMessageLib::ApplyMessageState(SavedMessage state) {
    ApplyState(std::move(state.image));
    restoring_ = true;
    text_.ApplyState(std::move(state.text));
    restoring_ = false;
    // extra_ comes last, so the saved opacity and rates remain; the 1 ms update then picks the
    // scroll motion for the restored text state.
    extra_ = std::move(state.extra);
    Update(State().mouseMask, 1);
}

}  // namespace suzuri
