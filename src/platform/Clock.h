// Millisecond time and sleeping. The engine measures frames with a 32-bit millisecond counter that
// wraps like any system tick counter: take differences with unsigned subtraction.
#pragma once

#include <cstdint>
#include <memory>

namespace suzuri {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, 1 ms resolution.
    virtual uint32_t Milliseconds() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Lets a frame that found no time passed see `ms` go by without sleeping: a clock that moves
    // by itself has nothing to do, a virtual one moves on.
    virtual void Pass(uint32_t /*ms*/) {}
};

// The monotonic system clock; Sleep really blocks.
std::unique_ptr<Clock> CreateRealClock();

// A clock that only moves when told to. Sleeping advances it at once, so a headless run goes as
// fast as the machine allows while every script still sees consistent time.
class VirtualClock : public Clock {
  public:
    explicit VirtualClock(uint32_t start = 0) : now_(start) {}
    uint32_t Milliseconds() override { return now_; }
    void Sleep(uint32_t ms) override { now_ += ms; }
    void Pass(uint32_t ms) override { now_ += ms; }

  private:
    uint32_t now_;
};

}  // namespace suzuri
