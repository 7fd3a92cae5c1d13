/*
 * Checks ZYTTimer against the system monotonic clock, and checks the getter arithmetic with fixed
 * counter values that need no clock. The live tests read the clock before and after the timer
 * calls, so the timer's readings can be held between known limits.
 */
#include "ZYTTimer.h"

#include <time.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ZYTTimerMath.h"

namespace {

// Combines seconds and nanoseconds into one nanosecond count, the scale the timer's ticks have at
// the 1 GHz frequency expected below.
std::int64_t MonotonicNanos() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TEST(ZYTTimer, GettersBeforeStartGiveZero) {
    ZYTTimer timer;
    EXPECT_EQ(timer.GetFrequency(), 1000000000);
    EXPECT_EQ(timer.GetMicroSecs(), 0u);
    EXPECT_EQ(timer.GetMilliSecs(), 0u);
    EXPECT_EQ(timer.GetMicroSecsDouble(), 0.0);
    EXPECT_EQ(timer.GetMilliSecsDouble(), 0.0);
}

TEST(ZYTTimer, ElapsedTimeFollowsTheMonotonicClock) {
    ZYTTimer timer;
    std::int64_t before = MonotonicNanos();
    ASSERT_TRUE(timer.Start());
    std::int64_t after = MonotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // lower starts after Start returned and upper starts before Start was called, so the timer's
    // elapsed time must fall between them.
    std::int64_t lower = MonotonicNanos() - after;
    std::uint32_t micro = timer.GetMicroSecs();
    double milli = timer.GetMilliSecsDouble();
    std::int64_t upper = MonotonicNanos() - before;
    EXPECT_GE(micro, lower / 1000);
    EXPECT_LE(micro, upper / 1000);
    EXPECT_GE(milli, lower / 1e6);
    EXPECT_LE(milli, upper / 1e6);
    EXPECT_GE(timer.GetMilliSecs(), 30u);
    EXPECT_GE(timer.GetMicroSecsDouble(), 30000.0);
}

TEST(ZYTTimer, GetTicksIncreasesWithoutStart) {
    ZYTTimer timer;
    std::int64_t first = timer.GetTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::int64_t second = timer.GetTicks();
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    std::int64_t clock = MonotonicNanos();
    // second was read before this clock value, so a counter on the same monotonic clock cannot
    // exceed it.
    EXPECT_LE(second, clock);
}

TEST(ZYTTimerMath, WholeTicksPerUnitAndTheFloatingForms) {
    struct Case {
        const char* name;
        std::int64_t now, start, frequency;
        std::uint32_t micro, milli;
        double milliDouble;
    } const cases[] = {
        {"10 MHz, 25000 ticks", 1025000, 1000000, 10000000, 2500, 2, 2.5},
        {"1 GHz, 1.5 ms", 2001500000, 2000000000, 1000000000, 1500, 1, 1.5},
        {"not started", 5, 0, 1000000000, 0, 0, 0},
        {"counter unreadable", 0, 5, 1000000000, 0, 0, 0},
        {"counter slower than a microsecond", 2000, 1000, 1000, 0, 1000, 1000.0},
        {"beyond 32 bits", 5000000000001, 1, 1000000, 0xFFFFFFFFu, 0xFFFFFFFFu, 5000000000.0},
        // 14.318 MHz: 14 whole ticks per microsecond, so the integer form
        // differs from the floating one by the truncated fraction.
        {"odd frequency", 1 + 14318, 1, 14318180, 1022, 1, 14318.0 / 14318.18},
    };
    // For example, in the case with a frequency of 1000, 1000/1000000 truncates to 0 ticks per
    // microsecond, which gives 0. One tick per millisecond turns the 1000 ticks into 1000
    // milliseconds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZYTElapsedUnits(c.now, c.start, c.frequency, 1000000), c.micro);
        EXPECT_EQ(ZYTElapsedUnits(c.now, c.start, c.frequency, 1000), c.milli);
        EXPECT_DOUBLE_EQ(ZYTElapsedUnitsDouble(c.now, c.start, c.frequency, 1000.0), c.milliDouble);
    }
}

}  // namespace
