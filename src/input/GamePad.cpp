/*
 * Reads the keyboard, the mouse buttons and attached pads into one merged pad state guarded by a
 * mutex, and runs a background thread that turns that state into pointer motion and button events.
 * ReadDevice fills one state per device and applies the dead zone to pad axes. Poll merges the
 * readable devices and stores the result, which PadAxes and PadButton read back under the same
 * lock. TJoyToMouse::Step polls pads 2 and 3, compares the buttons with the previous pass and
 * posts the changes, and Run calls it between timed waits that Stop can cut short. StartGamePads
 * builds the device before the thread and StopGamePads tears them down in reverse, since the
 * thread holds a reference to the device.
 */
#include "input/GamePad.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/DeviceLog.h"
#include "base/TextConv.h"

namespace suzuri {

void TPadDevices::SetDeadZone(int percent) {
    std::lock_guard lock(lock_);
    deadZone_ = std::clamp(percent, 0, 100);
}

int TPadDevices::DeadZone() const {
    std::lock_guard lock(lock_);
    return deadZone_;
}

bool TPadDevices::ReadDevice(int device, TPadState& out) {
    // Cleared first, so a failed read hands back an all-zero state.
    out = TPadState{};
    if (device == 0 || device == 1) {
        if (!window_) return false;
        if (device == 0) {
            TKeyboardPadState k = ReadKeyboardPad([this](int vk) { return window_->KeyDown(vk); });
            out.axes[0] = k.x;
            out.axes[1] = k.y;
            for (int i = 0; i < kPadButtons; ++i) {
                // Bit 7 marks a button as down, which is the bit PadButton tests.
                if (k.buttons & (1u << i)) out.buttons[static_cast<size_t>(i)] = 0x80;
            }
        } else {
            // The mouse as a pad: its three buttons; movement is not a position, so no axes.
            const int vks[] = {1, 2, 4};
            for (size_t i = 0; i < 3; ++i) {
                if (window_->KeyDown(vks[i])) out.buttons[i] = 0x80;
            }
        }
        return true;
    }
    // Negative numbers fail here, and device 2 becomes pad 0.
    if (device < 2 || !pads_) return false;
    if (!pads_->ReadPad(device - 2, out)) return false;
    // The zone is fetched once per read. Only the six stick axes get it, each clamped to the axis
    // range first, while sliders and point-of-view values stay as read.
    const int zone = DeadZone();
    for (size_t i = 0; i < 6; ++i) {
        out.axes[i] =
            ApplyDeadZone(std::clamp<int32_t>(out.axes[i], kPadAxisMin, kPadAxisMax), zone);
    }
    return true;
}

bool TPadDevices::Poll(std::initializer_list<int> devices) {
    TPadState merged;
    bool any = false;
    for (int device : devices) {
        TPadState one;
        if (!ReadDevice(device, one)) continue;
        // The first readable device is copied whole, and later ones are ORed in bit by bit, axes
        // included.
        if (!any) {
            merged = one;
        } else {
            for (size_t i = 0; i < merged.axes.size(); ++i) merged.axes[i] |= one.axes[i];
            for (size_t i = 0; i < merged.buttons.size(); ++i) merged.buttons[i] |= one.buttons[i];
        }
        any = true;
    }
    if (any) {
        // Devices are read outside the lock, and only the store of the finished state holds it, so
        // readers never see a half-merged state.
        std::lock_guard lock(lock_);
        merged_ = merged;
    }
    return any;
}

std::array<int32_t, kPadAxisValues> TPadDevices::PadAxes() const {
    std::lock_guard lock(lock_);
    return merged_.axes;
}

bool TPadDevices::PadButton(int i) const {
    // Out-of-range indices answer false without taking the lock.
    if (i < 0 || i >= kPadButtons) return false;
    std::lock_guard lock(lock_);
    return (merged_.buttons[static_cast<size_t>(i)] & 0x80) != 0;
}

bool TJoyToMouse::LoadSettings(std::string_view gamePath) {
    TPadConfig config = Settings();
    if (!LoadPadConfig(gamePath, config)) return false;
    // Settings change only when the file loads.
    SetSettings(config);
    return true;
}

void TJoyToMouse::SetSettings(const TPadConfig& config) {
    {
        std::lock_guard lock(settingsLock_);
        config_ = config;
    }
    // The dead zone is passed on after settingsLock_ is released, so the two objects' locks are
    // never held together.
    device_.SetDeadZone(config.deadZone);
}

TPadConfig TJoyToMouse::Settings() const {
    std::lock_guard lock(settingsLock_);
    return config_;
}

bool TJoyToMouse::Step(int dtMs) {
    dtMs = std::clamp(dtMs, 0, 1000);
    // Only devices 2 and 3 are read, so this thread never reaches the window branch of ReadDevice.
    // A failed poll returns before previous_ changes, so each button keeps its last state.
    if (!device_.Poll({2, 3})) return false;
    const TPadConfig config = Settings();
    const auto axes = device_.PadAxes();
    const int dx = StickStep(axes[0], config.speed, dtMs);
    const int dy = StickStep(axes[1], config.speed, dtMs);
    if (dx != 0 || dy != 0) out_.PostPointerMove(dx, dy);
    for (int i = 0; i < kPadButtonCount; ++i) {
        const bool down = device_.PadButton(i);
        const bool before = previous_[static_cast<size_t>(i)];
        // A press goes out on the pass where a button goes down and a release on the pass where it
        // comes up, while a held button sends neither.
        SendPadButton(out_, config.buttons[static_cast<size_t>(i)], down && !before,
                      !down && before);
        previous_[static_cast<size_t>(i)] = down;
    }
    return true;
}

void TJoyToMouse::Start() {
    // Stopping any running thread first keeps at most one Run per object.
    Stop();
    {
        std::lock_guard lock(stopLock_);
        // stop_ is reset under the same lock that Run reads it with.
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void TJoyToMouse::Stop() {
    // When the thread was never started or has already been joined, there is nothing to do.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(stopLock_);
        stop_ = true;
    }
    // Wakes Run from its timed wait, so Stop need not sit out the 15 ms interval.
    stopSignal_.notify_all();
    thread_.join();
}

void TJoyToMouse::Run() {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    std::unique_lock lock(stopLock_);
    while (!stop_) {
        // The lock is dropped for the pass so that Stop can set stop_ meanwhile, and the wait
        // below checks it again.
        lock.unlock();
        const auto now = Clock::now();
        // The first pass sees about 0 ms, and a long stall counts as at most 1000 ms.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        Step(static_cast<int>(std::min<int64_t>(1000, ms)));
        lock.lock();
        stopSignal_.wait_for(lock, std::chrono::milliseconds(kJoyToMousePollMs),
                             [this] { return stop_; });
    }
}

namespace {

struct GamePads {
    std::unique_ptr<TPadDevices> device;
    std::unique_ptr<TJoyToMouse> thread;
};

GamePads& Pads() {
    static GamePads pads;
    return pads;
}

}  // namespace

void StartGamePads(InputSource& window, PadSource& pads) {
    StopGamePads();
    // A failed open is reported, but start-up continues.
    if (!pads.Open()) {
        ReportInputError(kEngineDIOptions, SysText(u8"DirectInputの作成に失敗しました"), 0);
    }
    GamePads& p = Pads();
    p.device = std::make_unique<TPadDevices>(&window, &pads);
    p.device->SetDeadZone(kStartupDeadZone);
    // The thread refers to the device, so the device is made first.
    p.thread = std::make_unique<TJoyToMouse>(*p.device, window);
    p.thread->LoadSettings(kPadConfigFile);
    p.thread->Start();
}

void StopGamePads() {
    GamePads& p = Pads();
    if (p.thread) p.thread->Stop();
    // The thread object is destroyed before the device it refers to.
    p.thread.reset();
    p.device.reset();
}

TPadDevices* GamePadDevice() {
    return Pads().device.get();
}

TJoyToMouse* JoyToMouse() {
    return Pads().thread.get();
}

}  // namespace suzuri
