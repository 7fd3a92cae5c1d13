/*
 * Measures elapsed time from the monotonic clock, read as one count of nanoseconds, so the
 * frequency is 1e9 ticks per second. Start records the current count. The getters read the clock
 * again and convert the difference through the shared math helpers into micro- or milliseconds. If
 * the clock cannot be queried, the timer is marked unavailable, Start fails and the getters return
 * 0.
 */
#include "ZYTTimer.h"

#include <time.h>

#include "ZYTTimerMath.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

// The monotonic clock as one count of nanoseconds; 0 when it cannot be read.
std::int64_t ReadCounter() {
    timespec now;
    // A failed read gives 0, which Start takes to mean the clock is unusable.
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

}  // namespace

ZYTTimer::ZYTTimer() : m_nStart(0), m_nFrequency(kNanosPerSecond), m_bAvailable(true) {
    timespec resolution;
    // clock_getres only checks that the clock can be queried; its resolution is not used.
    m_bAvailable = clock_getres(CLOCK_MONOTONIC, &resolution) == 0;
    if (!m_bAvailable) {
        m_nFrequency = 0;
    }
}

ZYTTimer::~ZYTTimer() = default;

bool ZYTTimer::Start() {
    if (!m_bAvailable) {
        return false;
    }
    std::int64_t nNow = ReadCounter();
    if (nNow == 0) {
        m_bAvailable = false;
        return false;
    }
    m_nStart = nNow;
    return true;
}

std::int64_t ZYTTimer::GetTicks() const {
    return ReadCounter();
}

std::uint32_t ZYTTimer::GetMicroSecs() const {
    std::int64_t nNow = ReadCounter();
    return m_bAvailable ? ZYTElapsedUnits(nNow, m_nStart, m_nFrequency, 1000000) : 0;
}

std::uint32_t ZYTTimer::GetMilliSecs() const {
    std::int64_t nNow = ReadCounter();
    return m_bAvailable ? ZYTElapsedUnits(nNow, m_nStart, m_nFrequency, 1000) : 0;
}

double ZYTTimer::GetMicroSecsDouble() const {
    std::int64_t nNow = ReadCounter();
    return m_bAvailable ? ZYTElapsedUnitsDouble(nNow, m_nStart, m_nFrequency, 1000000.0) : 0;
}

double ZYTTimer::GetMilliSecsDouble() const {
    std::int64_t nNow = ReadCounter();
    return m_bAvailable ? ZYTElapsedUnitsDouble(nNow, m_nStart, m_nFrequency, 1000.0) : 0;
}
