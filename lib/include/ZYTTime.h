// ZYTTime.h - a time of day (hour, minute, second), always valid.
//
// A plain value: 00:00:00 when new, no null state. Arithmetic moves by seconds
// and wraps around midnight; comparisons go by seconds since midnight. The
// text form is the locale's time representation:
//
//     ZYTTime t(0, 30, 9, ZYTTime::HOUR_PM);   // 21:30:00 (seconds come first)
//     t += 45;                                 // 21:30:45
//     ZYTString s = t.GetString();             // "21:30:45" in most locales
//
// Hour modes: HOUR_AM and HOUR_PM read the hour on the 12-hour clock (12 AM is
// midnight, 12 PM noon); any other mode reads it on the 24-hour clock.
#ifndef ZYT_TIME_H
#define ZYT_TIME_H

#include <cstdint>

#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTWString;

class ZYT_API ZYTTime : public ZYTObject {
public:
    // Hour modes of SetHour, SetTime and the constructor.
    static constexpr unsigned long HOUR_24 = 0;
    static constexpr unsigned long HOUR_AM = 1;
    static constexpr unsigned long HOUR_PM = 2;

    // Seconds in a day.
    static constexpr long SECONDS_PER_DAY = 86400;

    // 00:00:00.
    ZYTTime() noexcept;
    // As SetTime(second, minute, hour, mode).
    ZYTTime(unsigned long second, unsigned long minute, unsigned long hour, unsigned long mode);
    ZYTTime(const ZYTTime& time) = default;
    ZYTTime& operator=(const ZYTTime& time) = default;
    ~ZYTTime() override;

    // second becomes second mod 60; minute becomes (second / 60 + minute) mod
    // 60; hour is read in the given mode (as SetHour), minute / 60 is added and
    // the result taken mod 24. The carry from the seconds reaches the minutes
    // only: (75, 59, 23, HOUR_24) is 23:00:15.
    void SetTime(unsigned long second, unsigned long minute, unsigned long hour,
                 unsigned long mode);

    // The time of day that many seconds after midnight; a negative count
    // counts back from midnight (-1 is 23:59:59).
    ZYTTime& operator=(long seconds);

    std::uint32_t GetHour() const noexcept { return m_dwHour; }
    std::uint32_t GetMinute() const noexcept { return m_dwMinute; }
    std::uint32_t GetSecond() const noexcept { return m_dwSecond; }
    // hour * 3600 + minute * 60 + second.
    long GetSecondsOfDay() const noexcept;

    // 12 AM gives 0; a PM hour other than 12 gets 12 added; the result is
    // taken mod 24. Minute and second are kept.
    void SetHour(unsigned long hour, unsigned long mode);
    // Below 60 the minute is stored; otherwise minute = m mod 60 and m / 60
    // hours are added (mod 24).
    void SetMinute(unsigned long minute);
    // Below 60 the second is stored; otherwise second = s mod 60 and s / 60
    // minutes are added, carrying into the hour (mod 24).
    void SetSecond(unsigned long second);

    // Move by n seconds, wrapping around midnight. A negative n moves the
    // other way.
    ZYTTime& operator+=(long n);
    ZYTTime& operator-=(long n);
    ZYTTime operator+(long n) const;
    ZYTTime operator-(long n) const;
    // One second later or earlier; the postfix forms return the old value.
    ZYTTime& operator++();
    ZYTTime operator++(int);
    ZYTTime& operator--();
    ZYTTime operator--(int);

    // (this - other) in seconds; negative when other is later in the day.
    long operator-(const ZYTTime& other) const;

    bool operator==(const ZYTTime& other) const;
    bool operator!=(const ZYTTime& other) const;
    bool operator<(const ZYTTime& other) const;
    bool operator>(const ZYTTime& other) const;
    bool operator<=(const ZYTTime& other) const;
    bool operator>=(const ZYTTime& other) const;

    // The locale's time representation ("%X"). Empty when it takes 20
    // characters or more.
    ZYTString GetString() const;
    ZYTWString GetWString() const;

    // The current time of day from the system clock, in local time or in UTC.
    static ZYTTime GetCurTime();
    static ZYTTime GetCurGMTTime();

    // Sets every category of the process locale to name (".ACP": the locale
    // of the environment). Returns false, changing nothing, when the name is
    // not accepted. Safe from any thread; texts formatted on other threads at
    // the same moment use either the old or the new locale.
    static bool SetLocale(const ZYTString& strName);

private:
    void SetSecondsOfDay(long seconds) noexcept;

    std::uint32_t m_dwHour;
    std::uint32_t m_dwMinute;
    std::uint32_t m_dwSecond;
};

#endif  // ZYT_TIME_H
