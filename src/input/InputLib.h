// Keyboard and mouse state read once per frame, answering the script system's key queries.
//
// A key code carries the key number in bits 0-11, the Ctrl/Alt/Shift requirement bits 0x1000,
// 0x2000 and 0x4000, and a query kind in bits 16-19 (see EQueryKind).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/InputSource.h"

namespace suzuri {

inline constexpr int kInputKeyCount = 272;
inline constexpr int kKeyWheelUp = 240;
inline constexpr int kKeyWheelDown = 241;
inline constexpr int kKeyMouseLeft = 1;
inline constexpr int kKeyMouseRight = 2;
inline constexpr int kKeyMouseMiddle = 4;
inline constexpr int kKeyShift = 16;
inline constexpr int kKeyCtrl = 17;
inline constexpr int kKeyAlt = 18;

inline constexpr int32_t kCodeKeyMask = 0xFFF;
inline constexpr int32_t kCodeCtrl = 0x1000;
inline constexpr int32_t kCodeAlt = 0x2000;
inline constexpr int32_t kCodeShift = 0x4000;
inline constexpr int32_t kCodeModifierMask = kCodeCtrl | kCodeAlt | kCodeShift;
inline constexpr int32_t kCodeKindMask = 0xF0000;

enum EQueryKind : int32_t {
    kQueryPressed = 0x00000,
    kQueryReleased = 0x10000,  // a click for the mouse buttons
    kQueryPressedOrRepeating = 0x20000,
    kQueryRepeating = 0x30000,
    kQueryHeld = 0x40000,
};

// Modifier flags of a frame.
enum EInputFlag : int {
    kFlagShift = 1,
    kFlagAlt = 2,
    kFlagCtrl = 4,
    kFlagLeft = 8,
    kFlagRight = 16,
    kFlagMiddle = 32,
};

inline constexpr int kPointerUnknown = -100000;
inline constexpr int kRepeatDelayMs = 750;
inline constexpr int kClickTolerance = 16;
inline constexpr int kDeadTimeMs = 300;
inline constexpr int kDefaultCursorHideDelayMs = 10000;

class TInput {
  public:
    // The source must outlive the input object.
    explicit TInput(InputSource& source);

    // Once per frame: nowMs is the frame's clock, elapsedMs the (clamped) time since the last
    // frame.
    void Update(int64_t nowMs, int elapsedMs);
    // Forgets every key state and ignores input for the next 300 ms.
    void Reset();

    bool Pressed(int32_t code) const;
    bool Released(int32_t code) const;
    bool Held(int32_t code) const;
    bool Repeating(int32_t code) const;
    bool PressedOrRepeating(int32_t code) const;
    bool Clicked(int32_t code) const;
    // Dispatches on the query kind bits of the code; unknown kinds answer false.
    bool Query(int32_t code) const;
    // Whether the code's Ctrl/Alt/Shift bits fit this frame's modifiers.
    bool ModifiersMatch(int32_t code) const;

    // The decimal texts of every code (key | current modifier bits | kind) that the query kind
    // answers true for this frame.
    std::vector<std::string> KeysMatching(int32_t kind) const;

    void SetCursorHideDelay(int ms);
    int CursorHideDelay() const { return hideDelay_; }
    void ShowCursor(bool on);
    bool ShowCursorFlag() const { return showCursor_; }
    bool CursorShown() const { return cursorVisible_; }
    // Moves the system cursor to a point in game coordinates (mapped back to the window).
    void SetPointer(int x, int y);
    // Sends the code as synthetic input; it arrives with the next frame's update.
    void Synthesize(int32_t code);

    // Game coordinate = window coordinate / scale + offset; set by the display for scaled modes.
    void SetPointerMapping(double offsetX, double offsetY, double scale);

    int PointerX() const { return pointerX_; }
    int PointerY() const { return pointerY_; }
    int PressX() const { return pressX_; }
    int PressY() const { return pressY_; }
    int PressCount() const { return pressCount_; }
    int Flags() const { return flags_; }
    // Direct access to a key's state in this frame, for keys 0…271.
    bool KeyState(int key) const;

  private:
    bool KeyIn(int32_t code, int& key) const;
    void ApplyCursor();

    InputSource& source_;
    std::array<uint8_t, kInputKeyCount> previous_{};
    std::array<uint8_t, kInputKeyCount> current_{};
    std::array<int64_t, kInputKeyCount> changeTime_{};
    int64_t now_ = 0;
    int flags_ = 0;
    int pointerX_ = kPointerUnknown;
    int pointerY_ = kPointerUnknown;
    bool haveWindowPointer_ = false;
    int windowX_ = 0;
    int windowY_ = 0;
    int pressX_ = kPointerUnknown;
    int pressY_ = kPointerUnknown;
    int pressCount_ = 0;
    int hideDelay_ = kDefaultCursorHideDelayMs;
    int idleTime_ = 0;
    bool showCursor_ = true;
    bool cursorVisible_ = true;
    bool cursorApplied_ = false;
    bool wasActive_ = false;
    int deadTime_ = 0;
    double offsetX_ = 0.0;
    double offsetY_ = 0.0;
    double scale_ = 1.0;
};

}  // namespace suzuri
