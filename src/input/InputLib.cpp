/*
 * Builds a per-frame snapshot of keyboard, mouse and wheel state from an InputSource and answers
 * key queries against it. Update moves the last frame's key array into previous_, refills current_
 * from the source, records when each key last changed, and derives the modifier flags and the
 * press position. The query methods compare the two arrays, the change time and the modifier bits
 * of a code. Reset, followed by a 300 ms dead time, drops all input, and regaining the window
 * focus triggers Reset. Cursor visibility follows the show flag and an idle timer, and pointer
 * positions are mapped between window and game coordinates by offset and scale.
 */
#include "input/InputLib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace suzuri {

namespace {

bool IsMouseButton(int key) {
    return key == kKeyMouseLeft || key == kKeyMouseRight || key == kKeyMouseMiddle;
}

// Keys 0…19 and 27…183 come from the keyboard state; 20…26 (lock and IME keys) and 184 and up
// are never read from it.
bool IsReadKey(int key) {
    return key <= 19 || (key >= 27 && key <= 183);
}

int ClampToAxis(double v, int clientSize, double scale) {
    // Highest game coordinate: a 640-pixel client at scale 2 gives 639 / 2 = 319.
    int hi = std::max(0, static_cast<int>((clientSize - 1) / scale));
    // Clamped first, so lround cannot overflow long on huge input.
    long r = std::lround(std::clamp(v, -1e9, 1e9));
    if (r < 0) return 0;
    if (r > hi) return hi;
    return static_cast<int>(r);
}

}  // namespace

TInput::TInput(InputSource& source) : source_(source) {
    Reset();
}

void TInput::Reset() {
    // With both arrays zeroed, no key reads as pressed or released right after a reset.
    previous_.fill(0);
    current_.fill(0);
    flags_ = 0;
    idleTime_ = 0;
    deadTime_ = kDeadTimeMs;
    // A wheel turn made before the reset belongs to whatever had the focus then.
    source_.TakeWheelDelta();
}

void TInput::Update(int64_t nowMs, int elapsedMs) {
    elapsedMs = std::max(0, elapsedMs);
    const bool active = source_.Active();
    // Regaining the focus resets, so keys that changed while inactive are not seen as presses.
    if (active && !wasActive_) Reset();
    wasActive_ = active;
    now_ = nowMs;

    // Every query compares these two arrays.
    previous_ = current_;
    current_.fill(0);

    // The idle time stops at the delay, and with no delay it is not counted at all.
    if (hideDelay_ > 0) idleTime_ = std::min(hideDelay_, idleTime_ + elapsedMs);
    ApplyCursor();

    deadTime_ -= elapsedMs;
    if (deadTime_ > 0) {
        // Input during the dead time is dropped, not saved up for later.
        source_.TakeWheelDelta();
        source_.FrameRead();
        return;
    }
    // Held at 0 so it does not keep running negative over later frames.
    deadTime_ = 0;

    if (active) {
        int wx = 0, wy = 0;
        if (source_.Pointer(wx, wy)) {
            // The first sample only sets the reference. A later change counts as motion, which
            // resets the idle time and shows a hidden cursor at once.
            if (haveWindowPointer_ && (wx != windowX_ || wy != windowY_)) {
                idleTime_ = 0;
                ApplyCursor();
            }
            haveWindowPointer_ = true;
            windowX_ = wx;
            windowY_ = wy;
            // Game coordinate = window / scale + offset, kept between 0 and the last game pixel of
            // the client area.
            pointerX_ = ClampToAxis(wx / scale_ + offsetX_, source_.ClientWidth(), scale_);
            pointerY_ = ClampToAxis(wy / scale_ + offsetY_, source_.ClientHeight(), scale_);
        }
    }
    const int wheel = source_.TakeWheelDelta();
    // The wheel sets at most one step key per frame, whatever the size of the turn.
    if (wheel > 0) current_[kKeyWheelUp] = 1;
    if (wheel < 0) current_[kKeyWheelDown] = 1;

    if (active && source_.AnyKeyDown()) {
        // The per-key scan runs only when some key is down; otherwise current_ stays all zeros.
        for (int k = 0; k < 256; ++k) {
            if (IsReadKey(k) && source_.KeyDown(k)) current_[k] = 1;
        }
    }

    for (int k = 0; k < kInputKeyCount; ++k) {
        // A key's time restarts on every frame it is not held across both frames, so for a held
        // key it is the frame of the press. Example: pressed at 1000 ms and held, Repeating
        // becomes true from 1750 ms.
        if (!(previous_[k] && current_[k])) changeTime_[k] = now_;
    }

    flags_ = 0;
    if (source_.AsyncKeyDown(kKeyShift)) flags_ |= kFlagShift;
    if (source_.AsyncKeyDown(kKeyAlt)) flags_ |= kFlagAlt;
    if (source_.AsyncKeyDown(kKeyCtrl)) flags_ |= kFlagCtrl;
    if (current_[kKeyMouseLeft]) flags_ |= kFlagLeft;
    if (current_[kKeyMouseRight]) flags_ |= kFlagRight;
    if (current_[kKeyMouseMiddle]) flags_ |= kFlagMiddle;

    bool buttonPressed = false;
    // The press position is recorded when any mouse button goes down, and the count rises once per
    // frame even if two buttons go down together.
    for (int k : {kKeyMouseLeft, kKeyMouseRight, kKeyMouseMiddle}) {
        if (current_[k] && !previous_[k]) buttonPressed = true;
    }
    if (buttonPressed) {
        pressX_ = pointerX_;
        pressY_ = pointerY_;
        ++pressCount_;
    }
    source_.FrameRead();
}

bool TInput::KeyIn(int32_t code, int& key) const {
    key = code & kCodeKeyMask;
    return key < kInputKeyCount;
}

bool TInput::KeyState(int key) const {
    return key >= 0 && key < kInputKeyCount && current_[key];
}

bool TInput::ModifiersMatch(int32_t code) const {
    const int key = code & kCodeKeyMask;
    // Shift, Ctrl and Alt themselves, and keys 160…165, match whatever is held, so a query on a
    // modifier works while that modifier is down.
    if ((key >= kKeyShift && key <= kKeyAlt) || (key >= 160 && key <= 165)) return true;
    int32_t have = 0;
    if (flags_ & kFlagCtrl) have |= kCodeCtrl;
    if (flags_ & kFlagAlt) have |= kCodeAlt;
    if (flags_ & kFlagShift) have |= kCodeShift;
    // The bits must match exactly: 0x1041 (Ctrl with key 65) fails if Shift is also held.
    return (code & kCodeModifierMask) == have;
}

bool TInput::Pressed(int32_t code) const {
    int k;
    return KeyIn(code, k) && ModifiersMatch(code) && !previous_[k] && current_[k];
}

bool TInput::Released(int32_t code) const {
    int k;
    return KeyIn(code, k) && ModifiersMatch(code) && previous_[k] && !current_[k];
}

bool TInput::Held(int32_t code) const {
    int k;
    return KeyIn(code, k) && ModifiersMatch(code) && current_[k];
}

bool TInput::Repeating(int32_t code) const {
    int k;
    // Once the key has been held for 750 ms, this is true on every frame until release, not at
    // intervals.
    return KeyIn(code, k) && ModifiersMatch(code) && current_[k] &&
           now_ >= changeTime_[k] + kRepeatDelayMs;
}

bool TInput::PressedOrRepeating(int32_t code) const {
    return Pressed(code) || Repeating(code);
}

bool TInput::Clicked(int32_t code) const {
    if (!Released(code)) return false;
    if (!IsMouseButton(code & kCodeKeyMask)) return true;
    // Keyboard releases always count. A mouse release counts only within 16 pixels of the press
    // point on both axes, and a distance of exactly 16 fails.
    return std::abs(pointerX_ - pressX_) < kClickTolerance &&
           std::abs(pointerY_ - pressY_) < kClickTolerance;
}

bool TInput::Query(int32_t code) const {
    switch (code & kCodeKindMask) {
        case kQueryPressed:
            return Pressed(code);
        case kQueryReleased:
            // The released kind answers with Clicked, which adds the distance test for mouse
            // buttons.
            return Clicked(code);
        case kQueryPressedOrRepeating:
            return PressedOrRepeating(code);
        case kQueryRepeating:
            return Repeating(code);
        case kQueryHeld:
            return Held(code);
        default:
            return false;
    }
}

std::vector<std::string> TInput::KeysMatching(int32_t kind) const {
    // Adding the current modifier bits lets ModifiersMatch pass for each key. Example: Ctrl held
    // and key 65 pressed give 65 | 0x1000 = 4161, reported as "4161".
    int32_t bits = kind & kCodeKindMask;
    if (flags_ & kFlagShift) bits |= kCodeShift;
    if (flags_ & kFlagAlt) bits |= kCodeAlt;
    if (flags_ & kFlagCtrl) bits |= kCodeCtrl;
    std::vector<std::string> out;
    for (int k = 0; k < kInputKeyCount; ++k) {
        // The modifier keys are left out of the scan and reported only by the fallback below.
        if (k >= kKeyShift && k <= kKeyAlt) continue;
        if (Query(k | bits)) out.push_back(std::to_string(k | bits));
    }
    if (out.empty()) {
        // A modifier alone: report it by its own number so that it can still be bound.
        if (flags_ & kFlagShift) out.push_back("16");
        if (flags_ & kFlagAlt) out.push_back("18");
        if (flags_ & kFlagCtrl) out.push_back("17");
    }
    return out;
}

void TInput::ApplyCursor() {
    const bool hidingDue = hideDelay_ > 0 && idleTime_ >= hideDelay_;
    // The cursor is hidden only while the window is active and either the cursor is switched off
    // or the idle time has reached the delay.
    const bool visible = !(source_.Active() && (!showCursor_ || hidingDue));
    // The source is told only on the first call or when the visibility changes.
    if (!cursorApplied_ || visible != cursorVisible_) {
        source_.SetCursorVisible(visible);
        cursorApplied_ = true;
        cursorVisible_ = visible;
    }
}

void TInput::SetCursorHideDelay(int ms) {
    hideDelay_ = std::max(0, ms);
    // A shorter delay cuts the idle time back to it, so hiding applies at once when it is already
    // due.
    if (idleTime_ > hideDelay_) idleTime_ = hideDelay_;
    ApplyCursor();
}

void TInput::ShowCursor(bool on) {
    showCursor_ = on;
    // Showing again restarts the idle timer, so the cursor does not vanish straight away.
    if (on) idleTime_ = 0;
    ApplyCursor();
}

void TInput::SetPointerMapping(double offsetX, double offsetY, double scale) {
    offsetX_ = std::isfinite(offsetX) ? offsetX : 0.0;
    offsetY_ = std::isfinite(offsetY) ? offsetY : 0.0;
    // A zero, negative or non-finite scale would make every position meaningless.
    scale_ = (std::isfinite(scale) && scale > 0.0) ? scale : 1.0;
}

void TInput::SetPointer(int x, int y) {
    // Clamped before rounding: an extreme mapping must not overflow the conversion.
    const double wx = std::clamp((x - offsetX_) * scale_, -1e6, 1e6);
    const double wy = std::clamp((y - offsetY_) * scale_, -1e6, 1e6);
    source_.WarpPointer(static_cast<int>(std::lround(wx)), static_cast<int>(std::lround(wy)));
}

void TInput::Synthesize(int32_t code) {
    const int key = code & kCodeKeyMask;
    const bool wheel = key == kKeyWheelUp || key == kKeyWheelDown;
    // Keys above 255 exist only as states; there is no device key to send for them.
    if (!wheel && key > 255) return;

    std::vector<int> mods;
    // Modifiers go down in the order Ctrl, Alt, Shift and come up in reverse.
    if (code & kCodeCtrl) mods.push_back(kKeyCtrl);
    if (code & kCodeAlt) mods.push_back(kKeyAlt);
    if (code & kCodeShift) mods.push_back(kKeyShift);
    for (int m : mods) source_.PostKey(m, true);

    if (wheel) {
        // Wheel codes post one step, whatever the query kind.
        source_.PostWheel(key == kKeyWheelUp ? 1 : -1);
    } else {
        switch (code & kCodeKindMask) {
            case kQueryPressed:
                source_.PostKey(key, true);
                break;
            case kQueryReleased:
                source_.PostKey(key, false);
                break;
            // Held, repeating, pressed-or-repeating and unknown kinds send a full press and
            // release.
            default:
                source_.PostKey(key, true);
                source_.PostKey(key, false);
                break;
        }
    }
    // Let the modifiers go again: left down, they would stick for every later key.
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) source_.PostKey(*it, false);
}

}  // namespace suzuri
