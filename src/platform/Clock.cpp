#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace suzuri {

namespace {

class RealClock : public Clock {
  public:
    uint32_t Milliseconds() override {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        // Truncation to 32 bits is the intended wrap-around of a tick counter.
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<Clock> CreateRealClock() {
    return std::make_unique<RealClock>();
}

}  // namespace suzuri
