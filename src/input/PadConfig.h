// Game pad settings (GameData\System\config_pad.txt) and the arithmetic that turns pad readings
// into pointer movement, clicks, wheel steps and key strokes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/KeyValue.h"
#include "platform/InputSource.h"

namespace suzuri {

inline constexpr char kPadConfigFile[] = "GameData\\System\\config_pad.txt";
inline constexpr int kPadButtonCount = 16;
inline constexpr int kPadAxisMax = 32767;
inline constexpr int kPadAxisMin = -32768;

// What a pad button does.
enum EPadAction : int {
    kPadNothing = 0,
    kPadMouseLeft = -1,
    kPadMouseRight = -2,
    kPadMouseMiddle = -3,
    kPadWheelUp = -6,
    kPadWheelDown = -7,
    // Positive values are key strokes: bits 0-7 the virtual key, plus these modifiers.
    kPadWithCtrl = 0x100,
    kPadWithAlt = 0x200,
    kPadWithShift = 0x400,
};

struct TPadConfig {
    // Until a pad file is read every button holds 1024, which does nothing.
    std::array<int, kPadButtonCount> buttons;
    int speed = 400;    // pixels per second at full deflection
    int deadZone = 10;  // percent
    TPadConfig() { buttons.fill(1024); }
};

// Takes "Button1"…"Button16", "Speed" and "DeadZone" from pad file text. Missing or malformed
// button values read as 0; a missing or malformed speed or dead zone keeps its default. The dead
// zone is limited to 0…100 and the speed to 0…100 000.
TPadConfig ReadPadConfig(const TKeyValueText& text);

// Reads the pad file at a game path into `config`. False, with `config` unchanged, when the file
// does not exist or cannot be read.
bool LoadPadConfig(std::string_view gamePath, TPadConfig& config);

// One axis reading with a dead zone in percent: readings inside the zone become 0 and the rest is
// stretched back to the full range.
int ApplyDeadZone(int axis, int deadZonePercent);

// The pointer movement for one axis over dtMs milliseconds at `speed` pixels per second.
int StickStep(int axis, int speed, int dtMs);

// Sends what a pad button assigned `action` does when it goes down (`pressed`) or up
// (`released`) as synthetic input.
void SendPadButton(InputSource& out, int action, bool pressed, bool released);

// The keyboard read as a pad: slots 0-31 are buttons, 32-39 the directions up, down, left, right,
// up-left, up-right, down-left, down-right. Each slot has up to two virtual keys (0 = none); a
// slot is down when either key is.
inline constexpr int kPadSlotCount = 40;
struct TKeyboardPadSlot {
    int first = 0;
    int second = 0;
};
const std::array<TKeyboardPadSlot, kPadSlotCount>& KeyboardPadSlots();

struct TKeyboardPadState {
    int x = 0;
    int y = 0;
    uint32_t buttons = 0;  // bit i = button i
};
TKeyboardPadState KeyboardPadFromSlots(const std::array<bool, kPadSlotCount>& slot);
// `keyDown` answers for a virtual key number.
template <typename KeyDown>
TKeyboardPadState ReadKeyboardPad(KeyDown&& keyDown) {
    std::array<bool, kPadSlotCount> slot{};
    const auto& slots = KeyboardPadSlots();
    for (int i = 0; i < kPadSlotCount; ++i) {
        slot[i] = (slots[i].first && keyDown(slots[i].first)) ||
                  (slots[i].second && keyDown(slots[i].second));
    }
    return KeyboardPadFromSlots(slot);
}

// The game pad dialog's five lists, in this order, and the action each one assigns.
inline constexpr std::array<int, 5> kPadDialogActions = {
    kPadMouseLeft, kPadMouseRight, kPadMouseMiddle, kPadWheelUp, kPadWheelDown};
// What each list shows for a configuration: the first button (1…16) holding its action, 0 for
// none.
std::array<int, 5> PadDialogChoices(const TPadConfig& config);
// The pad file text after the dialog is confirmed: every "Button%d" set to 0, then the chosen
// button of each list (1…16, 0 for none) to that list's action; "Speed" = speed position (1…10)
// × 100 and "DeadZone" = dead-zone position (0…10) × 10. The file's other lines are kept.
std::string PadDialogSettingsText(std::string_view existing, const std::array<int, 5>& choices,
                                  int speedPosition, int deadZonePosition);

}  // namespace suzuri
