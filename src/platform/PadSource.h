// The game pads attached to the machine, as the platform sees them. The SDL backend reads its
// game controllers and joysticks; the headless backend has one virtual pad that the --input
// script moves. Read from the joystick-to-mouse thread, so implementations must be thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace suzuri {

inline constexpr int kPadAxisValues = 12;  // 6 axes, 2 sliders, 4 point-of-view values
inline constexpr int kPadButtons = 32;
// A point-of-view hat at rest (no direction); otherwise hundredths of degrees clockwise from up.
inline constexpr int32_t kPadPovCentred = -1;

struct TPadState {
    // Axes and sliders range −32 768…32 767.
    std::array<int32_t, kPadAxisValues> axes{};
    // Bit 7 set while the button is down.
    std::array<uint8_t, kPadButtons> buttons{};
};

class PadSource {
  public:
    virtual ~PadSource() = default;
    // Starts the pad system; main thread, before the first read. False when it cannot start.
    virtual bool Open() = 0;
    // Pads attached now.
    virtual int PadCount() = 0;
    virtual std::string PadName(int index) = 0;
    // The raw reading of pad `index` (0 = first); false when it cannot be read.
    virtual bool ReadPad(int index, TPadState& out) = 0;
    // A pad was plugged in or pulled out (main thread): pads that are gone leave the list, those
    // plugged in join it at the end.
    virtual void DevicesChanged() {}
};

}  // namespace suzuri
