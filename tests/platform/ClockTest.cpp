/*
 * Checks both clocks. The virtual clock moves only by Sleep or Pass and wraps like an unsigned
 * 32-bit millisecond counter. The real clock's Sleep waits at least the time asked.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace suzuri {
namespace {

TEST(PlatformClock, VirtualClockMovesOnlyWhenSleepingOrAdvanced) {
    VirtualClock clock(1000);
    EXPECT_EQ(clock.Milliseconds(), 1000u);
    EXPECT_EQ(clock.Milliseconds(), 1000u);
    clock.Sleep(16);
    EXPECT_EQ(clock.Milliseconds(), 1016u);
    clock.Pass(4);
    EXPECT_EQ(clock.Milliseconds(), 1020u);
}

TEST(PlatformClock, VirtualClockWrapsLikeATickCounter) {
    VirtualClock clock(0xFFFFFFF0u);
    uint32_t before = clock.Milliseconds();
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which wraps to 0x10.
    clock.Sleep(0x20);
    EXPECT_EQ(clock.Milliseconds(), 0x10u);
    EXPECT_EQ(clock.Milliseconds() - before, 0x20u);  // unsigned difference survives the wrap
}

TEST(PlatformClock, RealClockSleepLastsAtLeastTheTimeAsked) {
    auto clock = CreateRealClock();
    uint32_t start = clock->Milliseconds();
    clock->Sleep(15);
    EXPECT_GE(clock->Milliseconds() - start, 15u);
}

}  // namespace
}  // namespace suzuri
