/*
 * Reads the pad settings file into a TPadConfig and turns pad readings into output. ApplyDeadZone
 * and then StickStep give the pointer step for each axis. SendPadButton posts a button's assigned
 * mouse, wheel or key action to an InputSource, and a fixed slot table lets the keyboard stand in
 * for a pad. The dialog helpers map a configuration to the five list choices and turn those
 * choices back into file text, keeping the file's other keys.
 */
#include "input/PadConfig.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "base/HostPath.h"

namespace suzuri {

namespace {

// Reads `key` as a 64-bit number and clamps it into lo…hi before narrowing, so 5000000000 for a
// 0…100 field becomes 100 instead of wrapping. Returns nullopt when ParseSettingInt rejects the
// text.
std::optional<int> SettingInt(const TKeyValueText& text, std::string_view key, int lo, int hi) {
    std::optional<int64_t> v = ParseSettingInt(text.Get(key));
    if (!v) return std::nullopt;
    return static_cast<int>(std::clamp<int64_t>(*v, lo, hi));
}

}  // namespace

TPadConfig ReadPadConfig(const TKeyValueText& text) {
    TPadConfig config;
    for (int i = 0; i < kPadButtonCount; ++i) {
        // Keys are 1-based: buttons[0] reads "Button1" and buttons[15] reads "Button16".
        const std::string key = "Button" + std::to_string(i + 1);
        // A missing button falls to 0, not to the 1024 placeholder the constructor put there, so
        // after a read each button holds either a value from the file or 0.
        config.buttons[i] = SettingInt(text, key, INT32_MIN, INT32_MAX).value_or(0);
    }
    config.speed = SettingInt(text, "Speed", 0, 100000).value_or(config.speed);
    config.deadZone = SettingInt(text, "DeadZone", 0, 100).value_or(config.deadZone);
    return config;
}

bool LoadPadConfig(std::string_view gamePath, TPadConfig& config) {
    try {
        std::optional<std::string> host = FindHostPath(gamePath);
        if (!host) return false;
        std::optional<std::vector<uint8_t>> bytes = ReadHostFile(*host);
        if (!bytes) return false;
        // The result is assigned only after the whole text has been parsed into a fresh
        // TPadConfig, so a throw anywhere above leaves the caller's config as it was.
        config = ReadPadConfig(TKeyValueText(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int ApplyDeadZone(int axis, int deadZonePercent) {
    const int64_t z = deadZonePercent;
    const int64_t a = axis;
    if (z <= 0) return axis;
    if (z >= 100) return 0;
    // The zone's two edges scale the two ends of the range separately, and division truncates
    // toward zero. At 10 %, lower is −327680/100 = −3276 and upper is 327670/100 = 3276.
    const int64_t lower = z * kPadAxisMin / 100;
    const int64_t upper = z * kPadAxisMax / 100;
    if (a >= lower && a <= upper) return 0;
    const int64_t bound = a > 0 ? upper : lower;
    // Outside the zone, the distance past the edge is stretched by 100/(100−z). At 10 %, 20000
    // gives (20000−3276)·100/90 = 18582, while the ends 32767 and −32768 map back to 32767 and
    // −32768.
    return static_cast<int>((a - bound) * 100 / (100 - z));
}

int StickStep(int axis, int speed, int dtMs) {
    // Full deflection 32767 at speed 400 gives llround(399.99) = 400 pixels per second. The 64-bit
    // value keeps the product with dtMs below from overflowing.
    const int64_t perSecond = std::llround(static_cast<double>(axis) * speed / 32768.0);
    // The per-frame share truncates toward zero: 400 px/s over 16 ms gives 6400/1000 = 6.
    return static_cast<int>(perSecond * dtMs / 1000);
}

void SendPadButton(InputSource& out, int action, bool pressed, bool released) {
    // A call with neither edge does nothing, so callers can pass every button's edges each frame.
    if (!pressed && !released) return;
    switch (action) {
        // The three mouse buttons go out as key numbers 1, 2 and 4 carrying the pressed flag, so
        // both the press and the release reach the output.
        case kPadMouseLeft:
            out.PostKey(1, pressed);
            return;
        case kPadMouseRight:
            out.PostKey(2, pressed);
            return;
        case kPadMouseMiddle:
            out.PostKey(4, pressed);
            return;
        // Wheel actions send one step on press and nothing on release.
        case kPadWheelUp:
            if (pressed) out.PostWheel(1);
            return;
        case kPadWheelDown:
            if (pressed) out.PostWheel(-1);
            return;
        default:
            break;
    }
    // No key number means no stroke; this also keeps the 1024 placeholder, which would read as a
    // bare Shift, from sending anything before the pad file is read.
    if (action <= 0 || (action & 0xFF) == 0) return;
    // Modifiers first, then the key; the release lets go in the same order.
    if (action & kPadWithCtrl) out.PostKey(17, pressed);
    if (action & kPadWithAlt) out.PostKey(18, pressed);
    if (action & kPadWithShift) out.PostKey(16, pressed);
    // Only the low byte is the key: 0x400 | 65 = 1089 sends key 16 and then key 65.
    out.PostKey(action & 0xFF, pressed);
}

}  // namespace suzuri

namespace suzuri {

// The lambda builds the table once, on the first call, and later calls share it. Slots 16…31 are
// not set here, keep {0, 0}, and so can never read as down.
const std::array<TKeyboardPadSlot, kPadSlotCount>& KeyboardPadSlots() {
    static const std::array<TKeyboardPadSlot, kPadSlotCount> slots = [] {
        std::array<TKeyboardPadSlot, kPadSlotCount> s{};
        // The two keys of a slot are alternatives: slot 0 is down while key 'Z' or key 32 is down.
        s[0] = {'Z', 32};  // Space
        s[1] = {'X', 27};  // Escape
        s[2] = {'C', 0};
        s[3] = {'A', 0};
        s[4] = {'S', 0};
        s[5] = {'D', 0};
        // Slots 6…14 take the digit keys '1'…'9', and slot 15 takes '0'.
        for (int i = 0; i < 9; ++i) s[6 + i] = {'1' + i, 0};
        s[15] = {'0', 0};
        // Cursor keys and the numeric pad (96 + digit).
        s[32] = {38, 104};
        s[33] = {40, 98};
        s[34] = {37, 100};
        s[35] = {39, 102};
        // The diagonal slots 36…39 have only a numeric-pad key.
        s[36] = {0, 103};
        s[37] = {0, 105};
        s[38] = {0, 97};
        s[39] = {0, 99};
        return s;
    }();
    return slots;
}

TKeyboardPadState KeyboardPadFromSlots(const std::array<bool, kPadSlotCount>& slot) {
    TKeyboardPadState st;
    // Only the 32 button slots become bits, with bit i taken from slot i.
    for (int i = 0; i < 32; ++i) {
        if (slot[i]) st.buttons |= 1u << i;
    }
    // A diagonal slot feeds both of its directions: slot 36 counts as up and left, giving x = y =
    // −32767.
    const bool up = slot[32] || slot[36] || slot[37];
    const bool down = slot[33] || slot[38] || slot[39];
    const bool left = slot[34] || slot[36] || slot[38];
    const bool right = slot[35] || slot[37] || slot[39];
    // Opposite directions held together cancel: left and right both down give x = 0.
    st.x = (left ? -kPadAxisMax : 0) + (right ? kPadAxisMax : 0);
    st.y = (up ? -kPadAxisMax : 0) + (down ? kPadAxisMax : 0);
    return st;
}

// For each of the five lists, the lowest button index holding that list's action wins, reported
// 1-based. If buttons[2] and buttons[7] both hold kPadMouseLeft, choices[0] is 3.
std::array<int, 5> PadDialogChoices(const TPadConfig& config) {
    std::array<int, 5> choices{};
    for (size_t list = 0; list < choices.size(); ++list) {
        for (int b = 0; b < kPadButtonCount; ++b) {
            if (config.buttons[b] == kPadDialogActions[list]) {
                choices[list] = b + 1;
                break;
            }
        }
    }
    return choices;
}

std::string PadDialogSettingsText(std::string_view existing, const std::array<int, 5>& choices,
                                  int speedPosition, int deadZonePosition) {
    TKeyValueText kv(existing);
    // Every button is zeroed first, so an action taken off a list appears nowhere. Only the five
    // dialog actions are written back, and any key-stroke assignments become 0.
    for (int b = 1; b <= kPadButtonCount; ++b) kv.Set("Button" + std::to_string(b), "0");
    for (size_t list = 0; list < choices.size(); ++list) {
        const int b = choices[list];
        // A choice of 0 or one out of range leaves that list's action unset. When two lists pick
        // the same button, the later list's action overwrites the earlier one.
        if (b < 1 || b > kPadButtonCount) continue;
        kv.Set("Button" + std::to_string(b), std::to_string(kPadDialogActions[list]));
    }
    // Position 4 gives 4·1000/10 = 400. Positions below 1 clamp to 1, so speed is never written as
    // 0.
    kv.Set("Speed", std::to_string(std::clamp(speedPosition, 1, 10) * 1000 / 10));
    // Position 3 gives 30; the written values run from 0 to 100 in steps of 10.
    kv.Set("DeadZone", std::to_string(std::clamp(deadZonePosition, 0, 10) * 100 / 10));
    return kv.ToText();
}

}  // namespace suzuri
