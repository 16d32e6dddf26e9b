// Scripted input for headless runs (--input FILE): what the player does, frame by frame.
//
//   FRAME click X Y [left|right|middle]   button down at (X, Y) in FRAME, up there in FRAME+1
//   FRAME down BUTTON X Y / FRAME up BUTTON X Y
//   FRAME move X Y
//   FRAME key VK [ctrl] [alt] [shift]     modifiers and key down in FRAME, all up in FRAME+1
//   FRAME keydown VK / FRAME keyup VK
//   FRAME wheel ±N                        N steps, up positive
//   FRAME pad BUTTON down|up              button 1…32 of the virtual pad
//   FRAME axis N VALUE                    value N 0…11 (6 axes, 2 sliders, 4 points of view) of
//                                         the virtual pad, −32768…32767
//   FRAME auto-click [MAX] [until LAST]   from FRAME on, a left click whenever the script waits
//                                         for the player; at most MAX clicks (default 1000), none
//                                         after frame LAST; one such line per file
//
// FRAME counts from 1, the first frame after start-up. Coordinates are picture pixels; VK is a
// virtual-key number 1…255 (decimal or 0x hex). Blank lines and lines starting with '#' are
// skipped; words are separated by blanks and are not case-sensitive.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PadSource.h"

namespace suzuri {

class EventInputSource;

// The headless backend's one pad, moved by the script. Thread-safe.
class VirtualPad : public PadSource {
  public:
    bool Open() override { return true; }
    int PadCount() override { return 1; }
    std::string PadName(int index) override { return index == 0 ? "Virtual pad" : ""; }
    bool ReadPad(int index, TPadState& out) override;
    // button 0…31; value index 0…11.
    void SetButton(int button, bool down);
    void SetValue(int index, int32_t value);

  private:
    std::mutex lock_;
    TPadState state_ = Centred();
    static TPadState Centred();
};

struct InputEvent {
    enum class Kind { Pointer, Key, Wheel, PadButton, PadValue };
    long frame = 0;
    Kind kind = Kind::Key;
    int a = 0;  // Pointer: x; Key: vk; Wheel: steps; PadButton: 0…31; PadValue: index
    int b = 0;  // Pointer: y; Key and PadButton: 1 down, 0 up; PadValue: value
};

class InputScript {
  public:
    // Parses script text; EError with "NAME:LINE: ..." for the first bad line.
    static InputScript Parse(std::string_view text, const std::string& name);
    // Reads and parses a file; EError when it cannot be read or has a bad line.
    static InputScript Load(const std::string& hostPath);

    // The events of the frames up to `frame` not delivered yet, in file order within a frame.
    // Call once per frame after the event pump, before the frame runs.
    void Deliver(long frame, EventInputSource& input, VirtualPad* pad);

    const std::vector<InputEvent>& Events() const { return events_; }

    // The auto-click line's work for `frame`, after Deliver (once a frame; later calls for the
    // same frame do nothing): lets go of the button pressed in the frame before, else presses it
    // (at the pointer's present place) when the auto-click is on in this frame, has clicks left and
    // `waiting` says the script waits for the player. A click therefore takes two frames, as a
    // player's does.
    void AutoClick(long frame, bool waiting, EventInputSource& input);
    bool HasAutoClick() const { return autoFrom_ > 0; }
    long AutoClicks() const { return autoClicks_; }

    static constexpr long kDefaultAutoClicks = 1000;

  private:
    std::vector<InputEvent> events_;  // sorted by frame, stable
    size_t next_ = 0;
    long autoFrom_ = 0;  // 0: no auto-click line
    long autoMax_ = kDefaultAutoClicks;
    long autoUntil_ = 0;  // 0: no last frame
    long autoClicks_ = 0;
    bool autoPressed_ = false;
    long autoLastFrame_ = 0;
};

}  // namespace suzuri
