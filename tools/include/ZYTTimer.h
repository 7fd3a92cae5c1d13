// ZYTTimer.h - elapsed time for page code that times its own work.
//
// The timer reads the system's monotonic clock (a counter of nanoseconds, so
// a frequency of 1,000,000,000 ticks per second), which never jumps with
// changes of the wall-clock time.
//
//     ZYTTimer timer;
//     timer.Start();
//     work();
//     Response << "took " << ZYTString(timer.GetMilliSecsDouble()) << " ms";
//
// Every getter returns 0 before Start(). Nothing throws.
#ifndef ZYT_TIMER_H
#define ZYT_TIMER_H

#include <cstdint>

#include "ZYTObject.h"

class ZYT_API ZYTTimer : public ZYTObject {
public:
    // Not started; the frequency and availability of the counter are read.
    ZYTTimer();
    ~ZYTTimer() override;

    // Takes the current counter as the start; false (and not available from
    // then on) when the counter cannot be read.
    bool Start();
    // The current counter value, whether started or not.
    std::int64_t GetTicks() const;
    // Elapsed time since Start() in whole microseconds or milliseconds
    // (4294967295 when it does not fit), or as floating-point numbers.
    std::uint32_t GetMicroSecs() const;
    std::uint32_t GetMilliSecs() const;
    double GetMicroSecsDouble() const;
    double GetMilliSecsDouble() const;
    // Counter ticks per second.
    std::int64_t GetFrequency() const { return m_nFrequency; }

private:
    std::int64_t m_nStart;
    std::int64_t m_nFrequency;
    bool m_bAvailable;
};

#endif  // ZYT_TIMER_H
