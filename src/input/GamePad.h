// The input device component (`TPadDevices`): the keyboard read as a pad (device 0), the mouse
// buttons (device 1) and the attached pads (2 and up) merged into one pad state; and the
// joystick-to-mouse thread (`TJoyToMouse`), which turns the first two pads into pointer movement,
// clicks, wheel steps and key strokes sent as synthetic input.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <thread>

#include "input/PadConfig.h"
#include "platform/InputSource.h"
#include "platform/PadSource.h"

namespace suzuri {

inline constexpr int kDefaultDeviceDeadZone = 5;
inline constexpr int kStartupDeadZone = 64;
inline constexpr int kJoyToMousePollMs = 15;

class TPadDevices {
  public:
    // `window` answers for devices 0 and 1 and is read on the main thread only; `pads` for 2 and
    // up, from any thread. Either may be null (the device is then never readable).
    TPadDevices(const InputSource* window, PadSource* pads) : window_(window), pads_(pads) {}

    // Percent 0…100, applied to the six axes of the pads (not sliders or point-of-view values).
    void SetDeadZone(int percent);
    int DeadZone() const;

    // Device 0 is the keyboard as a pad, 1 the mouse, 2 and up the pads in their order. The first
    // readable device replaces the merged state and the others are ORed into it. False when no
    // device could be read (the merged state is then unchanged).
    bool Poll(std::initializer_list<int> devices);
    std::array<int32_t, kPadAxisValues> PadAxes() const;
    // Whether bit 7 of button i (0…31) is set in the merged state.
    bool PadButton(int i) const;

  private:
    bool ReadDevice(int device, TPadState& out);

    const InputSource* window_;
    PadSource* pads_;
    mutable std::mutex lock_;
    int deadZone_ = kDefaultDeviceDeadZone;
    TPadState merged_;
};

class TJoyToMouse {
  public:
    // Synthetic input goes to `out`; both must outlive this object.
    TJoyToMouse(TPadDevices& device, InputSource& out) : device_(device), out_(out) {}
    ~TJoyToMouse() { Stop(); }
    TJoyToMouse(const TJoyToMouse&) = delete;
    TJoyToMouse& operator=(const TJoyToMouse&) = delete;

    // Reads the pad file at a game path: the 16 assignments, speed and dead zone, which also
    // becomes the device's. False, changing nothing, when the file does not exist.
    bool LoadSettings(std::string_view gamePath);
    void SetSettings(const TPadConfig& config);
    TPadConfig Settings() const;

    // One pass of the thread after its clock said `dtMs` (clamped to 0…1000): polls the first
    // two pads, moves the pointer by the stick and sends what the buttons changed. False when no
    // pad could be read.
    bool Step(int dtMs);

    // The thread: a pass every 15 ms until Stop (which waits for it to end).
    void Start();
    void Stop();
    bool Running() const { return thread_.joinable(); }

  private:
    void Run();

    TPadDevices& device_;
    InputSource& out_;
    mutable std::mutex settingsLock_;
    TPadConfig config_;
    std::array<bool, kPadButtonCount> previous_{};

    std::mutex stopLock_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    std::thread thread_;
};

// Start-up with UseGamePad 1: makes the input component (dead zone 64), opens the pads, reads
// GameData\System\config_pad.txt and starts the joystick-to-mouse thread. Calling it again
// first stops what runs. The objects must outlive the pads' use, up to StopGamePads().
void StartGamePads(InputSource& window, PadSource& pads);
// Shutdown: ends the thread (waiting for it) and frees the component. Safe when never started.
void StopGamePads();
// The running component and thread; null when not started.
TPadDevices* GamePadDevice();
TJoyToMouse* JoyToMouse();

}  // namespace suzuri
