/*
 * Runs the screen transitions on top of a compositor that draws the scene into screen_. Freeze
 * composes the scene and copies it into snapshot_. FadeOut, FadeIn and ColourFade then enter a
 * timed state with a duration and a priority. Advance moves the clock and either ends the state or
 * freezes the final picture. Render either adds the transition as a compositor command, or, at
 * whole-screen priority, blends snapshot_ over a copy of screen_ in work_, which Present and
 * ImageForCapture then use instead of the cells. SaveState and LoadState carry the state through a
 * fixed-layout GraphicRecord followed by the layer's own state.
 */
#include "graphics/KelGraphic.h"

#include <algorithm>
#include <cstring>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "storage/GameFiles.h"

namespace suzuri {
namespace {

// The highest priority a transition drawn as a command takes, leaving room above it for the
// system screens.
constexpr int kTransitionCommandPriority = 60000;

// Resizes the image, sets every pixel to 0xFF000000 (alpha 255, colour 0), then calls
// UpdateHasAlpha and Touch, as every pixel writer in this file does after changing an image.
void FillOpaqueBlack(TARGB8888& image, int width, int height) {
    image.SetSize(width, height);
    for (int y = 0; y < height; ++y) std::fill_n(image.Row(y), width, 0xFF000000u);
    image.UpdateHasAlpha();
    image.Touch();
}

// Returns the 8-bit channel starting at bit `shift`; shift 24 is alpha. For example,
// Channel(0x80FF4000, 8) is 0x40.
int Channel(uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// Animated transitions are picked by the ".b" extension, compared through SameText.
bool IsAnimationFile(std::string_view file) {
    return SameText(FileExtension(file), ".b");
}

// The transition's state block of kGraphicStateSize bytes; the layer's state follows it.
struct GraphicRecord {
    uint32_t background = 0;
    uint8_t fadeRequest = 0;
    std::string ruleName;
    uint8_t state = 0;
    int32_t elapsed = 0, duration = 0;
    uint32_t currentColour = 0, previousColour = 0;
    uint8_t operation = 0, playChannel = 0, levelChannel = 0;
    int32_t priority = 0;
    std::array<uint8_t, 124> rest{};  // carried along untouched

    // Writer and reader walk the same field order, so both sides lay out the same block. With the
    // name slot at 128 bytes: 4+1+128+1, pad 2 (136), four int32 (152), three bytes, pad 1 (156),
    // priority (160), rest 124 gives 284, which is kGraphicStateSize. The pads keep each int32 on
    // a 4-byte offset.
    void Sync(TFieldSync& fs) {
        fs.Values(background, fadeRequest);
        fs.SlotText(ruleName, kRuleNameMax + 1);
        fs.Values(state);
        fs.Pad(2);
        fs.Values(elapsed, duration, currentColour, previousColour, operation, playChannel,
                  levelChannel);
        fs.Pad(1);
        fs.Values(priority);
        fs.Bytes(rest.data(), rest.size());
    }
};

}  // namespace

// Builds a 256-entry table per colour channel and then maps every pixel through three lookups, so
// the per-pixel cost does not depend on the operation.
void ApplyScreenColourOperation(TARGB8888& image, int operation, uint32_t colour) {
    // The colour's alpha is the strength: with a = 0, operation 1 adds nothing and the default
    // leaves s at (255 * s) / 256.
    const int a = static_cast<int>(colour >> 24);
    // One table per colour channel: the operation depends only on the channel value.
    uint8_t table[3][256];
    for (int ch = 0; ch < 3; ++ch) {
        int c = Channel(colour, ch * 8);
        for (int s = 0; s < 256; ++s) {
            int v;
            switch (operation) {
                // Screen-like add: with c = 200, a = 255, s = 100, v = 300, which the clamp below
                // turns into 255.
                case 1:
                    v = s + c * a / 255;
                    break;
                case 2:
                    // With c = 128 and a = 255: (255 - 128) = 127, 255 - 127 = 128, so v = s * 128
                    // / 256, which halves the channel.
                    v = s * (255 - (255 - c) * a / 255) / 256;
                    break;
                case 3:
                    // Pushes s toward 255 - s. At full colour and alpha the step is 127/128, so s
                    // = 0 gives 253.
                    v = s + (255 - 2 * s) * (c * a / 255 / 2) / 128;
                    break;
                default:
                    // Weighted mix of colour and source. For example, a = 128, c = 255, s = 100
                    // gives 127 + 49 = 176.
                    v = a * c / 256 + (255 - a) * s / 256;
                    break;
            }
            // The clamp is needed because operations 1 and 3 can leave 0..255.
            table[ch][s] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    for (int y = 0; y < image.Height(); ++y) {
        // Rows that SkipRowNow reports keep their pixels. When called from ComputeWork, this
        // follows the HalfLineScope set there.
        if (SkipRowNow(y)) continue;
        uint32_t* row = image.Row(y);
        for (int x = 0; x < image.Width(); ++x) {
            uint32_t p = row[x];
            // Alpha passes through unchanged. Table 2 serves bits 16..23 and table 0 the low byte,
            // matching the loop above where ch * 8 is the shift.
            row[x] = (p & 0xFF000000u) | (uint32_t{table[2][Channel(p, 16)]} << 16) |
                     (uint32_t{table[1][Channel(p, 8)]} << 8) | table[0][Channel(p, 0)];
        }
    }
}

// The screen, snapshot and work images get a size before any configuration. The layer may be null,
// and every use of layer_ below checks it.
TKelGraphic::TKelGraphic(ITransitionLayer* layer) : layer_(layer) {
    SetScreenSize(800, 600);
}

// Rejects bad sizes before touching any image, so a throw leaves the previous screen intact.
void TKelGraphic::SetScreenSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels) {
        throw EError(SysText(u8"画面の大きさが正しくありません"));
    }
    // Keeping the same size returns early, so an in-progress snapshot and work image survive.
    if (screen_.Width() == width && screen_.Height() == height) return;
    screen_.SetSize(width, height);
    FillOpaqueBlack(snapshot_, width, height);
    FillOpaqueBlack(work_, width, height);
    // The compositor is pointed at screen_ again after the resize.
    cells_.SetTarget(&screen_);
    fullPresent_ = true;
}

void TKelGraphic::SetSoundChannels(int playChannel, int levelChannel) {
    // Only the low byte is kept because the save record stores each channel in one byte; for
    // example, 257 becomes 1.
    playChannel_ = playChannel & 0xFF;
    levelChannel_ = levelChannel & 0xFF;
    if (layer_) layer_->SetSoundChannels(playChannel_, levelChannel_);
}

int TKelGraphic::Progress() const {
    if (duration_ <= 0) return 0;
    // Maps elapsed onto 0..255 using 64-bit math so that elapsed * 255 cannot overflow. For
    // example, 250 of 1000 ms gives 63. A zero or negative duration gives 0.
    return static_cast<int>(std::clamp<int64_t>(int64_t{elapsed_} * 255 / duration_, 0, 255));
}

bool TKelGraphic::WholeScreenTransition() const {
    // True only at priority 0xFFFF in a timed blend state. Frozen and animated transitions are
    // always drawn as commands, even at that priority.
    return priority_ == kWholeScreenPriority && state_ != kTransNone && state_ != kTransFrozen &&
           state_ != kTransAnimated;
}

// Every transition starts at progress 0 and forces the next present to cover the whole window.
void TKelGraphic::Enter(int state, int duration, int priority) {
    state_ = state;
    elapsed_ = 0;
    duration_ = duration;
    priority_ = priority;
    fullPresent_ = true;
}

void TKelGraphic::Freeze(int priority) {
    // A second Freeze keeps the first capture.
    if (state_ == kTransFrozen) return;
    if (scene_) scene_(cells_, priority);
    cells_.Render(background_, false, priority);
    // snapshot_ gets the scene below `priority` only. When the priority is lower than whole
    // screen, screen_ is then composed again up to the full priority so that it holds the complete
    // scene.
    snapshot_.Assign(&screen_);
    if (priority != kWholeScreenPriority) {
        if (scene_) scene_(cells_, kCellFullPriority);
        cells_.Render(background_, false, kCellFullPriority);
    }
    // Forces alpha to 255 so the snapshot draws opaque, and so a later rule wipe finds a known
    // alpha to overwrite.
    snapshot_.SetAlphaRect(0, 0, snapshot_.Width(), snapshot_.Height(), 255);
    snapshot_.UpdateHasAlpha();
    snapshot_.Touch();
    Enter(kTransFrozen, 0, priority);
}

// Copies the rule picture's alpha into the snapshot; WipeRow compares that alpha against the
// progress threshold. A missing file, a failed load or an EError leaves the snapshot fully opaque.
void TKelGraphic::LoadRule() {
    if (ruleName_.empty()) return;
    try {
        std::unique_ptr<TMemoryStream> stream = LoadGameFile(ruleName_);
        if (!stream) return;
        TARGB8888 rule;
        if (!rule.LoadFromStream(stream.get(), ruleName_)) return;
        snapshot_.CopyAlphaFrom(&rule);
        snapshot_.UpdateHasAlpha();
        snapshot_.Touch();
    } catch (const EError&) {
        // An unreadable rule picture leaves the snapshot as it is.
    }
}

// Chooses between a cross-fade (no file), an animated transition (".b" file) and a rule wipe (any
// other file).
void TKelGraphic::FadeOut(int duration, int priority, std::string_view file) {
    if (file.empty()) {
        ruleName_.clear();
        Enter(kTransCrossFade, duration, priority);
        return;
    }
    if (IsAnimationFile(file)) {
        ruleName_.clear();
        // Without a playable animation the scene still has to appear: cross-fade instead of
        // waiting for an animation that never ends.
        if (layer_ && layer_->StartTransition(std::string(file), snapshot_)) {
            Enter(kTransAnimated, duration, priority);
        } else {
            Enter(kTransCrossFade, duration, priority);
        }
        return;
    }
    // The name is cut to 127 characters so it fits the 128-byte slot in the save record.
    ruleName_ = std::string(file.substr(0, kRuleNameMax));
    Enter(kTransWipeOut, duration, priority);
    LoadRule();
}

void TKelGraphic::FadeIn(int duration, int priority, std::string_view file) {
    if (file.empty()) {
        ruleName_.clear();
        Enter(kTransFadeIn, duration, priority);
        return;
    }
    // A ".b" file on fade-in is ignored and the current state stays as it is.
    if (IsAnimationFile(file)) return;
    ruleName_ = std::string(file.substr(0, kRuleNameMax));
    Enter(kTransWipeIn, duration, priority);
    LoadRule();
}

void TKelGraphic::ColourFade(int duration, int priority, int operation, uint32_t colour) {
    // The previous colour is kept so that CurrentMixColour can blend from it toward the new one.
    previousColour_ = currentColour_;
    currentColour_ = colour;
    // Out-of-range operations fall back to 0, keeping kKinds indexing and the LoadState check
    // (0..3) consistent.
    operation_ = operation >= 0 && operation <= 3 ? operation : 0;
    Enter(kTransColour, duration, priority);
}

void TKelGraphic::EndTransition() {
    if (state_ == kTransFrozen) {
        screen_.Assign(&snapshot_);
    } else if ((state_ == kTransFadeIn || state_ == kTransWipeIn || state_ == kTransColour) &&
               WholeScreenTransition()) {
        // The work image holds the final look only when it was composed as a whole screen; a
        // command-form transition is redrawn from the scene below anyway.
        screen_.Assign(&work_);
    }
    // Resets every transition field to the idle whole-screen values, including a pending fade
    // request.
    state_ = kTransNone;
    priority_ = kWholeScreenPriority;
    elapsed_ = 0;
    duration_ = 0;
    currentColour_ = 0;
    previousColour_ = 0;
    operation_ = 0;
    fadeRequest_ = false;
    // screen_ may have been overwritten above, so the compositor is told to redraw everything.
    cells_.InvalidateAll();
    // Both helper images go back to opaque black at the screen size.
    FillOpaqueBlack(snapshot_, screen_.Width(), screen_.Height());
    FillOpaqueBlack(work_, screen_.Width(), screen_.Height());
    fullPresent_ = true;
}

void TKelGraphic::Advance(int elapsed) {
    // Idle and frozen states do not advance; a freeze only ends through EndTransition.
    if (state_ == kTransNone || state_ == kTransFrozen) return;
    if (state_ == kTransAnimated) {
        if (layer_) layer_->Advance(elapsed);
        // With no layer, an animated state ends immediately.
        if (!layer_ || layer_->Finished()) EndTransition();
        return;
    }
    // Negative steps count as 0. The 64-bit sum cannot overflow, and the result is capped at the
    // duration: 900 + 300 of 1000 gives 1000, which finishes. A negative duration caps at 0, which
    // also finishes.
    int64_t e = int64_t{elapsed_} + std::max(elapsed, 0);
    elapsed_ = static_cast<int>(std::min<int64_t>(e, std::max(duration_, 0)));
    if (elapsed_ < duration_) return;
    switch (state_) {
        case kTransFadeIn:
        case kTransWipeIn:
        case kTransFadeInEnd:
            // The snapshot is now fully shown: keep it frozen, opaque again after a rule wipe.
            snapshot_.SetAlphaRect(0, 0, snapshot_.Width(), snapshot_.Height(), 255);
            snapshot_.UpdateHasAlpha();
            snapshot_.Touch();
            Enter(kTransFrozen, 0, priority_);
            break;
        case kTransColour:
            // A colour fade to a visible colour stays as a lasting overlay; only a fade to alpha 0
            // ends it.
            if ((currentColour_ >> 24) == 0) EndTransition();
            break;
        default:
            EndTransition();
            break;
    }
}

uint32_t TKelGraphic::CurrentMixColour() const {
    // A colour fade without duration is a cut to the new colour; with progress 0 an overlay that
    // stays would show the previous colour for good.
    int d = duration_ <= 0 ? 255 : Progress();
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int a = Channel(previousColour_, shift), b = Channel(currentColour_, shift);
        out |= static_cast<uint32_t>((a * (255 - d) + b * d) / 255) << shift;
    }
    return out;
}

void TKelGraphic::AddTransitionCommand() {
    const int w = screen_.Width(), h = screen_.Height();
    // Frozen and animated commands are capped at 60000; the blend states below use priority_ as
    // given.
    const int commandPriority = std::min(kTransitionCommandPriority, priority_);
    if (state_ == kTransFrozen) {
        cells_.DrawImageCommand(0, 0, 0, 0, w, h, commandPriority, 0, &snapshot_, 255, 0, 0xFFFFFF,
                                kBlendCopy);
        return;
    }
    if (state_ == kTransAnimated) {
        if (layer_) layer_->Draw(cells_, commandPriority);
        return;
    }
    // Whole-screen blends are composed by ComputeWork instead of as a command.
    if (state_ == kTransNone || WholeScreenTransition()) return;
    const int d = Progress();
    switch (state_) {
        case kTransCrossFade:
        case kTransCrossFadeEnd:
            // The cross-fade's snapshot starts opaque (d = 0) and vanishes at d = 255, revealing
            // the new scene.
            cells_.DrawImageCommand(0, 0, 0, 0, w, h, priority_, 0, &snapshot_, 255 - d, 0,
                                    0xFFFFFF, kBlendBlend);
            break;
        case kTransFadeIn:
        case kTransFadeInEnd:
            cells_.DrawImageCommand(0, 0, 0, 0, w, h, priority_, 0, &snapshot_, d, 0, 0xFFFFFF,
                                    kBlendBlend);
            break;
        case kTransWipeOut:
            cells_.DrawWipeCommand(0, 0, 0, 0, w, h, priority_, 0, &snapshot_, 255 - d, 0, 0xFFFFFF,
                                   kBlendBlend);
            break;
        case kTransWipeIn:
            cells_.DrawWipeCommand(0, 0, 0, 0, w, h, priority_, 0, &snapshot_, d, 0, 0xFFFFFF,
                                   kBlendBlend);
            break;
        case kTransColour: {
            // Maps operations 0..3 to blend kinds. operation_ stays in that range through
            // ColourFade and LoadState.
            static constexpr int kKinds[4] = {kBlendBlend, kBlendScreen, kBlendMultiply,
                                              kBlendDifference};
            cells_.FillCommand(0, 0, w, h, priority_, 0, CurrentMixColour(), kKinds[operation_]);
            break;
        }
        default:
            break;
    }
}

// Runs after the compositor has drawn screen_. It copies screen_ into work_ and draws the snapshot
// over it at the progress value.
void TKelGraphic::ComputeWork(bool halfLine) {
    HalfLineScope halfLineScope(halfLine);
    const int w = screen_.Width(), h = screen_.Height();
    for (int y = 0; y < h; ++y) {
        if (SkipRowNow(y)) continue;
        std::memcpy(work_.Row(y), screen_.Row(y), sizeof(uint32_t) * w);
    }
    const int d = Progress();
    switch (state_) {
        case kTransCrossFade:
        case kTransCrossFadeEnd:
            work_.DrawImage(&snapshot_, 0, 0, 0, 0, w, h, (uint32_t(255 - d) << 24) | 0xFFFFFF, 0,
                            kBlendBlend);
            break;
        case kTransFadeIn:
        case kTransFadeInEnd:
            work_.DrawImage(&snapshot_, 0, 0, 0, 0, w, h, (uint32_t(d) << 24) | 0xFFFFFF, 0,
                            kBlendBlend);
            break;
        case kTransWipeOut:
            work_.DrawWipe(&snapshot_, 0, 0, 0, 0, w, h, 255 - d);
            break;
        case kTransWipeIn:
            work_.DrawWipe(&snapshot_, 0, 0, 0, 0, w, h, d);
            break;
        case kTransColour:
            ApplyScreenColourOperation(work_, operation_, CurrentMixColour());
            break;
        default:
            break;
    }
    work_.Touch();
}

void TKelGraphic::Render(bool halfLine, int priorityLimit) {
    // The fade command and the transition command are queued before rendering so the same frame
    // composes them.
    if (fadeRequest_) cells_.FadeCommand();
    AddTransitionCommand();
    cells_.Render(background_, halfLine, priorityLimit);
    // work_ is derived from the freshly composed screen_, so it must follow cells_.Render.
    if (WholeScreenTransition()) ComputeWork(halfLine);
}

void TKelGraphic::Present(IFramePresenter& presenter, bool force, bool halfLine) {
    (void)halfLine;  // a window copy always takes whole rows
    if (WholeScreenTransition()) {
        presenter.PresentFrame(work_, {{0, work_.Height()}});
    } else {
        cells_.PresentToWindow(presenter, force || fullPresent_);
    }
    // Only the first present after a change is forced to be full, unless the caller forces one.
    fullPresent_ = false;
}

void TKelGraphic::Present(const SurfaceDesc& surface, bool force, bool halfLine) {
    if (WholeScreenTransition()) {
        HalfLineScope halfLineScope(halfLine);
        work_.CopyToSurface(surface, 0, 0, 0, 0, work_.Width(), work_.Height());
    } else {
        cells_.PresentToSurface(surface, force || fullPresent_, halfLine);
    }
    fullPresent_ = false;
}

const TARGB8888& TKelGraphic::ImageForCapture() const {
    // During a whole-screen transition the visible picture is work_, not screen_.
    return WholeScreenTransition() ? work_ : screen_;
}

void TKelGraphic::SaveState(TMemoryStream& stream) const {
    GraphicRecord r{.background = background_,
                    .fadeRequest = static_cast<uint8_t>(fadeRequest_ ? 1 : 0),
                    .ruleName = ruleName_,
                    .state = static_cast<uint8_t>(state_),
                    .elapsed = elapsed_,
                    .duration = duration_,
                    .currentColour = currentColour_,
                    .previousColour = previousColour_,
                    .operation = static_cast<uint8_t>(operation_),
                    .playChannel = static_cast<uint8_t>(playChannel_),
                    .levelChannel = static_cast<uint8_t>(levelChannel_),
                    .priority = priority_,
                    .rest = rest_};
    TFieldSync writer = TFieldSync::Writer(stream);
    r.Sync(writer);
    // The layer's state follows the 284-byte block in the same stream, in the order LoadState
    // reads it.
    if (layer_) layer_->SaveState(stream);
}

void TKelGraphic::LoadState(TMemoryStream& stream) {
    // On any EError the stream is rewound to this position and no member has been changed yet,
    // because all values go into a local record first.
    const size_t start = stream.Position();
    GraphicRecord r;
    try {
        TFieldSync reader = TFieldSync::Reader(stream);
        r.Sync(reader);
        // Rejects states above kTransAnimated and operations above 3, which AddTransitionCommand's
        // table could not index.
        if (r.state > kTransAnimated || r.operation > 3) {
            throw EError(SysText(u8"画面切り替えの状態データが壊れています"));
        }
        if (layer_) layer_->LoadState(stream);
    } catch (const EError&) {
        stream.Seek(start);
        throw;
    }
    // Background alpha is forced to 255, as SetBackground does.
    background_ = r.background | 0xFF000000u;
    fadeRequest_ = r.fadeRequest != 0;
    ruleName_ = std::move(r.ruleName);
    state_ = r.state;
    elapsed_ = r.elapsed;
    duration_ = r.duration;
    currentColour_ = r.currentColour;
    previousColour_ = r.previousColour;
    operation_ = r.operation;
    playChannel_ = r.playChannel;
    levelChannel_ = r.levelChannel;
    priority_ = r.priority;
    rest_ = r.rest;
    // The rule's alpha is not part of the record, so it is reloaded from the file for wipe states.
    if (state_ == kTransWipeOut || state_ == kTransWipeIn) LoadRule();
    if (layer_) {
        layer_->SetSoundChannels(playChannel_, levelChannel_);
        // The animation's first image is set from the current snapshot again after its state is
        // read.
        if (state_ == kTransAnimated) layer_->ReplaceFirstImage(snapshot_);
    }
    cells_.InvalidateAll();
    fullPresent_ = true;
}

void TKelGraphic::ResetAll() {
    cells_.Reset();
    int w = screen_.Width(), h = screen_.Height();
    // The compositor is reset and then retargeted at screen_, and EndTransition clears the
    // transition and the helper images.
    screen_.SetSize(w, h);
    cells_.SetTarget(&screen_);
    background_ = 0xFF000000u;
    if (layer_) layer_->Reset();
    EndTransition();
}

}  // namespace suzuri
