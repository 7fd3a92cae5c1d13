// ZYTDate.h - a day of the proleptic Gregorian calendar, or null.
//
// A date is null (all fields 0, as when new) or a valid day of a year from 1
// to 2147483647. Every setter validates: an invalid day, month or year makes
// the date null and throws ZYTSystemException "Out of range" (code 2),
// whatever m_bThrowExceptions says.
//
// Days are numbered by a serial (GetDateLong): 0001-01-01 is 365, 1970-01-01
// is 719527, 2000-01-01 is 730484; consecutive days have consecutive serials.
// Arithmetic moves through the serial:
//
//     ZYTDate d(28, 2, 2004);
//     ++d;                                    // 29 February 2004
//     long n = ZYTDate(1, 3, 2004) - d;       // 1
//     ZYTString s = d.GetGMTString();         // "Sun, 29-Feb-2004 00:00:00 GMT"
//
// Text forms: fixed English names (GetMonthStr, GetWeekDayStr), the locale's
// names and date representation, and the GMT form of HTTP headers, which is
// built from the fields without any time-zone conversion.
#ifndef ZYT_DATE_H
#define ZYT_DATE_H

#include <cstdint>

#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTWString;

class ZYT_API ZYTDate : public ZYTObject {
public:
    // Month lengths of a common year, January first.
    static const std::uint32_t MonthDaysLookup[12];

    // The supported years.
    static constexpr long MIN_YEAR = 1;
    static constexpr long MAX_YEAR = 2147483647;

    // The null date.
    ZYTDate() noexcept;
    // As SetDate(day, month, year); an invalid date throws out of range.
    ZYTDate(unsigned long day, unsigned long month, long year);
    ZYTDate(const ZYTDate& date) = default;
    ZYTDate& operator=(const ZYTDate& date) = default;
    ~ZYTDate() override;

    // Sets the whole date. A month outside 1-12, a year outside MIN_YEAR to
    // MAX_YEAR, a day of 0 or beyond the month's length (29 in February of a
    // leap year) make the date null and throw out of range. On success year
    // day and weekday follow.
    void SetDate(unsigned long day, unsigned long month, long year);
    // Each changes one field and validates the whole date as SetDate does:
    // SetMonth(2) on 31 January, SetYear(2001) on 29 February 2000, and any
    // of them on a null date, fail and leave the date null.
    void SetDay(unsigned long day);
    void SetMonth(unsigned long month);
    void SetYear(long year);
    // All fields 0.
    void SetNull() noexcept;
    // True when month and day are both 0.
    bool IsNull() const noexcept { return m_dwMonth == 0 && m_dwDay == 0; }

    std::int32_t GetYear() const noexcept { return m_nYear; }
    std::uint32_t GetMonth() const noexcept { return m_dwMonth; }
    std::uint32_t GetDay() const noexcept { return m_dwDay; }
    // 1-366.
    std::uint32_t GetYearDay() const noexcept { return m_dwYearDay; }
    // 0 = Sunday ... 6 = Saturday.
    std::uint32_t GetWeekDay() const noexcept { return m_dwWeekDay; }

    // The day serial: 365 * year + (year - 1) / 4 - (year - 1) / 100 +
    // (year - 1) / 400 + the days of the months before month (29 for a leap
    // February) + day - 1. The day is not checked against the month's length
    // (31 February is 3 March's serial), but day must be 1-31, month 1-12 and
    // year MIN_YEAR to MAX_YEAR, else out of range.
    static long GetDateLong(unsigned long day, unsigned long month, long year);
    // Sets every field from a serial; the exact inverse of GetDateLong. A
    // serial outside the supported years makes the date null and throws out
    // of range.
    void SetDateFromLong(long serial);
    // The serial of this date; out of range for a null date.
    long GetDateLong() const;
    // Divisible by 4 and not by 100, or by 400; year 0 is not a leap year.
    static bool IsLeapYear(long year) noexcept;

    // Move by days through the serial. A null date, or a result outside the
    // supported years, throws out of range and leaves the date unchanged.
    ZYTDate& operator+=(long days);
    ZYTDate& operator-=(long days);
    ZYTDate operator+(long days) const;
    ZYTDate operator-(long days) const;
    ZYTDate& operator++();
    ZYTDate operator++(int);
    ZYTDate& operator--();
    ZYTDate operator--(int);

    // The difference of the serials in days; out of range when either date is
    // null.
    long operator-(const ZYTDate& other) const;

    // Equality compares year, month and day; ordering compares year (signed),
    // then month, then day. A null date sorts before every valid one.
    bool operator==(const ZYTDate& other) const;
    bool operator!=(const ZYTDate& other) const;
    bool operator<(const ZYTDate& other) const;
    bool operator>(const ZYTDate& other) const;
    bool operator<=(const ZYTDate& other) const;
    bool operator>=(const ZYTDate& other) const;

    // Fixed English names: "January" ... "December", "Sunday" ... "Saturday";
    // "Error" for a month outside 1-12 or a weekday outside 0-6.
    ZYTString GetMonthStr() const;
    ZYTString GetWeekDayStr() const;
    // The locale's full ("%B", "%A") or abbreviated ("%b", "%a") names;
    // "Error" as above.
    ZYTString GetMonthString(bool bFull) const;
    ZYTString GetWeekDayString(bool bFull) const;
    ZYTWString GetMonthWString(bool bFull) const;
    ZYTWString GetWeekDayWString(bool bFull) const;

    // The locale's date representation ("%x"). Empty for a null date and when
    // it takes 40 characters or more.
    ZYTString GetString() const;
    ZYTWString GetWString() const;

    // "Thu, 01-Jan-1970 00:00:00 GMT": weekday and month abbreviated in
    // English ("Err" when out of range), day in two digits, year in decimal.
    // The fields are taken as they stand (no time-zone conversion); a null
    // date gives "Sun, 00-Err-0 00:00:00 GMT".
    ZYTString GetGMTString() const;

    // Today from the system clock, in local time or in UTC.
    static ZYTDate GetCurDate();
    static ZYTDate GetCurGMTDate();

    // Sets every category of the process locale (see ZYTTime::SetLocale).
    static bool SetLocale(const ZYTString& strName);

private:
    // Makes the date null and throws out of range.
    [[noreturn]] void Invalid();

    std::int32_t m_nYear;
    std::uint32_t m_dwMonth;
    std::uint32_t m_dwYearDay;
    std::uint32_t m_dwDay;
    std::uint32_t m_dwWeekDay;
};

#endif  // ZYT_DATE_H
