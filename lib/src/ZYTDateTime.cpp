// ZYTDateTime: a date and a time of day moved together by seconds.
#include "ZYTDateTime.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "ZYTException.h"
#include "ZYTTimePlatform.h"
#include "ZYTWString.h"

namespace {

[[noreturn]] void ThrowOutOfRange() {
    throw ZYTSystemException(ZYTSystemException::CODE_OUT_OF_RANGE);
}

// The year as the date takes it; a year too large for the date is passed on
// as 0 so that the date refuses it instead of seeing it wrapped round.
long DateYear(unsigned long year) {
    return year > static_cast<unsigned long>(ZYTDate::MAX_YEAR) ? 0 : static_cast<long>(year);
}

std::tm Fields(const ZYTDate& date, const ZYTTime& time) {
    std::tm tm{};
    tm.tm_sec = static_cast<int>(time.GetSecond());
    tm.tm_min = static_cast<int>(time.GetMinute());
    tm.tm_hour = static_cast<int>(time.GetHour());
    tm.tm_mday = static_cast<int>(date.GetDay());
    tm.tm_mon = static_cast<int>(date.GetMonth()) - 1;
    tm.tm_year = date.GetYear() - 1900;
    tm.tm_wday = static_cast<int>(date.GetWeekDay());
    tm.tm_yday = static_cast<int>(date.GetYearDay()) - 1;
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

ZYTDateTime::ZYTDateTime() noexcept : m_nDST(-1) {}

ZYTDateTime::ZYTDateTime(unsigned long second, unsigned long minute, unsigned long hour,
                         unsigned long day, unsigned long month, unsigned long year, int dst)
    : m_date(day, month, DateYear(year)),
      m_time(second, minute, hour, ZYTTime::HOUR_24),
      m_nDST(dst) {
    if (dst < 0) {
        CalculateDST();
    }
}

ZYTDateTime::ZYTDateTime(const ZYTDate& date, const ZYTTime& time, int dst)
    : m_date(date), m_time(time), m_nDST(dst) {
    if (dst < 0) {
        CalculateDST();
    }
}

ZYTDateTime::~ZYTDateTime() = default;

ZYTDateTime& ZYTDateTime::operator=(const ZYTDate& date) {
    m_date = date;
    CalculateDST();
    return *this;
}

ZYTDateTime& ZYTDateTime::operator=(const ZYTTime& time) {
    m_time = time;
    CalculateDST();
    return *this;
}

int ZYTDateTime::CalculateDST() {
    m_nDST = m_date.IsNull() ? -1 : zyt_time::LocalDST(Fields(m_date, m_time));
    return m_nDST;
}

// --- arithmetic ------------------------------------------------------------------

ZYTDateTime& ZYTDateTime::operator+=(long seconds) {
    // The value as one count of seconds, moved, then split again with the
    // remainder taken towards minus infinity so that the time stays in the day.
    long total;
    if (__builtin_mul_overflow(m_date.GetDateLong(), ZYTTime::SECONDS_PER_DAY, &total) ||
        __builtin_add_overflow(total, m_time.GetSecondsOfDay(), &total) ||
        __builtin_add_overflow(total, seconds, &total)) {
        ThrowOutOfRange();
    }
    long serial = total / ZYTTime::SECONDS_PER_DAY;
    long secondOfDay = total % ZYTTime::SECONDS_PER_DAY;
    if (secondOfDay < 0) {
        secondOfDay += ZYTTime::SECONDS_PER_DAY;
        --serial;
    }
    ZYTDate date;
    date.SetDateFromLong(serial);  // throws out of range before anything changed
    m_date = date;
    m_time = secondOfDay;
    CalculateDST();
    return *this;
}

ZYTDateTime& ZYTDateTime::operator-=(long seconds) {
    if (seconds == LONG_MIN) {
        // Far beyond any supported date; negating it would overflow.
        ThrowOutOfRange();
    }
    return *this += -seconds;
}

ZYTDateTime ZYTDateTime::operator+(long seconds) const {
    ZYTDateTime result(*this);
    result += seconds;
    return result;
}

ZYTDateTime ZYTDateTime::operator-(long seconds) const {
    ZYTDateTime result(*this);
    result -= seconds;
    return result;
}

// --- comparison --------------------------------------------------------------------

bool ZYTDateTime::operator==(const ZYTDateTime& other) const {
    return m_date == other.m_date && m_time == other.m_time;
}
bool ZYTDateTime::operator!=(const ZYTDateTime& other) const {
    return !(*this == other);
}
bool ZYTDateTime::operator<(const ZYTDateTime& other) const {
    if (m_date != other.m_date) {
        return m_date < other.m_date;
    }
    return m_time < other.m_time;
}
bool ZYTDateTime::operator>(const ZYTDateTime& other) const {
    return other < *this;
}
bool ZYTDateTime::operator<=(const ZYTDateTime& other) const {
    return !(other < *this);
}
bool ZYTDateTime::operator>=(const ZYTDateTime& other) const {
    return !(*this < other);
}

// --- texts -------------------------------------------------------------------------

ZYTString ZYTDateTime::GetString() const {
    if (m_date.IsNull()) {
        return ZYTString();
    }
    std::tm tm = Fields(m_date, m_time);
    tm.tm_isdst = m_nDST;
    return zyt_time::Format("%c", tm, 40);
}

ZYTWString ZYTDateTime::GetWString() const {
    if (m_date.IsNull()) {
        return ZYTWString();
    }
    std::tm tm = Fields(m_date, m_time);
    tm.tm_isdst = m_nDST;
    return ZYTWString(zyt_time::FormatWide(L"%c", tm, 40));
}

ZYTString ZYTDateTime::GetGMTString() const {
    char text[80];
    std::snprintf(text, sizeof text, "%.3s, %02u-%.3s-%d %02u:%02u:%02u GMT",
                  m_date.GetWeekDayStr().GetPtr(), m_date.GetDay(), m_date.GetMonthStr().GetPtr(),
                  m_date.GetYear(), m_time.GetHour(), m_time.GetMinute(), m_time.GetSecond());
    return text;
}

ZYTDateTime ZYTDateTime::GetCurDateTime() {
    // The zone's own flag is exact even in the hour that repeats when the
    // clocks go back, where working it out again from the wall-clock time
    // could only guess.
    std::tm tm = zyt_time::ReadClock(false);
    return ZYTDateTime(tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1,
                       tm.tm_year + 1900, tm.tm_isdst);
}

ZYTDateTime ZYTDateTime::GetCurGMTDateTime() {
    std::tm tm = zyt_time::ReadClock(true);
    return ZYTDateTime(tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1,
                       tm.tm_year + 1900, -1);
}

bool ZYTDateTime::SetLocale(const ZYTString& strName) {
    return zyt_time::SetProcessLocale(strName);
}
