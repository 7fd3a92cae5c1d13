// ZYTTimerMath.h - the arithmetic of ZYTTimer's getters, apart from the clock
// so that it can be checked with any counter frequency.
#ifndef ZYT_TIMER_MATH_H
#define ZYT_TIMER_MATH_H

#include <cstdint>

// Elapsed units (unitsPerSecond: 1000000 or 1000) between two counter values:
// the ticks divided by the whole ticks per unit. 0 when a counter value is 0
// or the counter is slower than the unit; 4294967295 when the result does not
// fit in 32 bits (also for a counter that went backwards).
inline std::uint32_t ZYTElapsedUnits(std::int64_t nNow, std::int64_t nStart,
                                     std::int64_t nFrequency, std::int64_t nUnitsPerSecond) {
    std::int64_t nTicksPerUnit = nFrequency / nUnitsPerSecond;
    if (nNow == 0 || nStart == 0 || nTicksPerUnit == 0) {
        return 0;
    }
    std::int64_t nUnits = (nNow - nStart) / nTicksPerUnit;
    if (nUnits < 0 || nUnits > 0xFFFFFFFFll) {
        return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(nUnits);
}

// The same as a floating-point number, without truncating the ticks per unit.
inline double ZYTElapsedUnitsDouble(std::int64_t nNow, std::int64_t nStart, std::int64_t nFrequency,
                                    double unitsPerSecond) {
    if (nNow == 0 || nStart == 0 || nFrequency == 0) {
        return 0;
    }
    return static_cast<double>(nNow - nStart) / (static_cast<double>(nFrequency) / unitsPerSecond);
}

#endif  // ZYT_TIMER_MATH_H
