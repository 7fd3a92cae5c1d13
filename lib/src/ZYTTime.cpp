// ZYTTime: a time of day kept as hour, minute and second.
#include "ZYTTime.h"

#include <ctime>

#include "ZYTTimePlatform.h"
#include "ZYTWString.h"

namespace {

// The hour read in a mode, already reduced mod 24.
std::uint32_t HourInMode(unsigned long hour, unsigned long mode) {
    // The test compares the raw hour, not h, with 12. Examples: PM 9 gives 21, PM 13 gives (13 +
    // 12) % 24 = 1, and AM 12 gives 0. Any other mode keeps h as the 24-hour value.
    unsigned long h = hour % 24;
    if (mode == ZYTTime::HOUR_AM && hour == 12) {
        h = 0;
    } else if (mode == ZYTTime::HOUR_PM && hour != 12) {
        h = (h + 12) % 24;
    }
    return static_cast<std::uint32_t>(h);
}

// n mod 86400 in 0..86399, for any sign of n.
long WrapDay(long n) {
    // C++ % keeps the sign of n, so negative remainders are moved up by one day. For example, -1
    // gives 86399, and -86401 also gives 86399.
    long r = n % ZYTTime::SECONDS_PER_DAY;
    return r < 0 ? r + ZYTTime::SECONDS_PER_DAY : r;
}

}  // namespace

ZYTTime::ZYTTime() noexcept : m_dwHour(0), m_dwMinute(0), m_dwSecond(0) {}

ZYTTime::ZYTTime(unsigned long second, unsigned long minute, unsigned long hour, unsigned long mode)
    : ZYTTime() {
    SetTime(second, minute, hour, mode);
}

ZYTTime::~ZYTTime() = default;

void ZYTTime::SetTime(unsigned long second, unsigned long minute, unsigned long hour,
                      unsigned long mode) {
    // Every sum is reduced first so that no argument, however large, can
    // overflow it. The carry of the seconds stops at the minutes; only the
    // given minutes carry into the hour.
    m_dwSecond = static_cast<std::uint32_t>(second % 60);
    // Both terms are below 60 before they are added. For example, 75 s, 59 min and 23 h give
    // second 15, minute (1 + 59) % 60 = 0 and hour 23; the carried minute's hour is dropped.
    m_dwMinute = static_cast<std::uint32_t>(((second / 60) % 60 + minute % 60) % 60);
    // For example, 90 minutes at hour 1 give hour 1 + 1 = 2 and minute 30.
    m_dwHour = static_cast<std::uint32_t>((HourInMode(hour, mode) + (minute / 60) % 24) % 24);
}

ZYTTime& ZYTTime::operator=(long seconds) {
    SetSecondsOfDay(WrapDay(seconds));
    return *this;
}

// With fields in range the result lies in 0..86399; for example, 20:00:00 gives 72000.
long ZYTTime::GetSecondsOfDay() const noexcept {
    return static_cast<long>(m_dwHour) * 3600 + static_cast<long>(m_dwMinute) * 60 +
           static_cast<long>(m_dwSecond);
}

// Both callers in this file pass the value through WrapDay first, so it is already in 0..86399.
void ZYTTime::SetSecondsOfDay(long seconds) noexcept {
    m_dwSecond = static_cast<std::uint32_t>(seconds % 60);
    m_dwMinute = static_cast<std::uint32_t>((seconds / 60) % 60);
    m_dwHour = static_cast<std::uint32_t>((seconds / 3600) % 24);
}

void ZYTTime::SetHour(unsigned long hour, unsigned long mode) {
    m_dwHour = HourInMode(hour, mode);
}

// The carry goes into the hour and the seconds are untouched. For example, 1500 minutes at 11:59
// give minute 0 and hour (11 + 25 % 24) % 24 = 12.
void ZYTTime::SetMinute(unsigned long minute) {
    if (minute < 60) {
        m_dwMinute = static_cast<std::uint32_t>(minute);
        return;
    }
    m_dwMinute = static_cast<std::uint32_t>(minute % 60);
    m_dwHour = static_cast<std::uint32_t>((m_dwHour + (minute / 60) % 24) % 24);
}

// For example, 86400 s at 23:59:59 give second 0. The minutes become 59 + 1440 = 1499, which is
// minute 59 and a carry of 24 hours, so the hour stays 23.
void ZYTTime::SetSecond(unsigned long second) {
    if (second < 60) {
        m_dwSecond = static_cast<std::uint32_t>(second);
        return;
    }
    m_dwSecond = static_cast<std::uint32_t>(second % 60);
    // second / 60 is far below the top of the range, so the sum cannot wrap.
    unsigned long minutes = m_dwMinute + second / 60;
    m_dwMinute = static_cast<std::uint32_t>(minutes % 60);
    m_dwHour = static_cast<std::uint32_t>((m_dwHour + (minutes / 60) % 24) % 24);
}

ZYTTime& ZYTTime::operator+=(long n) {
    // Wrapping n first keeps the sum below 2 × 86400, so even LONG_MAX cannot overflow it. For
    // example, 23:59:59 + 1 gives 86400, which wraps to 0.
    SetSecondsOfDay(WrapDay(GetSecondsOfDay() + WrapDay(n)));
    return *this;
}

ZYTTime& ZYTTime::operator-=(long n) {
    // The difference lies in -86399..86399 before WrapDay brings it into the day. For example,
    // 0:00:00 - 1 gives 86399, which is 23:59:59.
    SetSecondsOfDay(WrapDay(GetSecondsOfDay() - WrapDay(n)));
    return *this;
}

ZYTTime ZYTTime::operator+(long n) const {
    ZYTTime result(*this);
    result += n;
    return result;
}

ZYTTime ZYTTime::operator-(long n) const {
    ZYTTime result(*this);
    result -= n;
    return result;
}

ZYTTime& ZYTTime::operator++() {
    return *this += 1;
}

// The postfix form returns the value from before the step.
ZYTTime ZYTTime::operator++(int) {
    ZYTTime old(*this);
    *this += 1;
    return old;
}

ZYTTime& ZYTTime::operator--() {
    return *this -= 1;
}

ZYTTime ZYTTime::operator--(int) {
    ZYTTime old(*this);
    *this -= 1;
    return old;
}

// The result is not wrapped, so it is signed. For example, 08:15:30 - 20:00:00 gives -42270.
long ZYTTime::operator-(const ZYTTime& other) const {
    return GetSecondsOfDay() - other.GetSecondsOfDay();
}

// Comparisons go by seconds of the day, so 12 PM and 12 in the 24-hour clock are equal.
bool ZYTTime::operator==(const ZYTTime& other) const {
    return GetSecondsOfDay() == other.GetSecondsOfDay();
}
bool ZYTTime::operator!=(const ZYTTime& other) const {
    return !(*this == other);
}
bool ZYTTime::operator<(const ZYTTime& other) const {
    return GetSecondsOfDay() < other.GetSecondsOfDay();
}
bool ZYTTime::operator>(const ZYTTime& other) const {
    return other < *this;
}
bool ZYTTime::operator<=(const ZYTTime& other) const {
    return !(other < *this);
}
bool ZYTTime::operator>=(const ZYTTime& other) const {
    return !(*this < other);
}

namespace {

// Only the time fields are filled; the date fields stay zero, and tm_isdst -1 leaves daylight
// saving unspecified.
std::tm TimeFields(const ZYTTime& time) {
    std::tm tm{};
    tm.tm_hour = static_cast<int>(time.GetHour());
    tm.tm_min = static_cast<int>(time.GetMinute());
    tm.tm_sec = static_cast<int>(time.GetSecond());
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

ZYTString ZYTTime::GetString() const {
    // %X is the locale's time format. Format returns an empty string when the text would need 20
    // or more characters.
    return zyt_time::Format("%X", TimeFields(*this), 20);
}

ZYTWString ZYTTime::GetWString() const {
    return ZYTWString(zyt_time::FormatWide(L"%X", TimeFields(*this), 20));
}

ZYTTime ZYTTime::GetCurTime() {
    std::tm tm = zyt_time::ReadClock(false);
    // The clock already gives a 24-hour hour, so HOUR_24 passes it through unchanged.
    return ZYTTime(tm.tm_sec, tm.tm_min, tm.tm_hour, HOUR_24);
}

ZYTTime ZYTTime::GetCurGMTTime() {
    std::tm tm = zyt_time::ReadClock(true);
    return ZYTTime(tm.tm_sec, tm.tm_min, tm.tm_hour, HOUR_24);
}

// The locale is changed for the whole process, so GetString and GetWString in every thread follow
// it.
bool ZYTTime::SetLocale(const ZYTString& strName) {
    return zyt_time::SetProcessLocale(strName);
}
