// ZYTDate: validation, day serials and the text forms of a calendar date.
#include "ZYTDate.h"

#include <cstdio>
#include <ctime>

#include "ZYTException.h"
#include "ZYTTimePlatform.h"
#include "ZYTWString.h"

// Days of each month in a common year, indexed by month minus one; every user of the table adds
// February's leap day separately.
const std::uint32_t ZYTDate::MonthDaysLookup[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

// 1999-12-26, a Sunday.
constexpr long SERIAL_OF_A_SUNDAY = 730478;
// The serial of 0001-01-01.
constexpr long SERIAL_OF_YEAR_ONE = 365;
// Days in 400 Gregorian years (97 leap days), 100 years (24) and 4 years (1); SetDateFromLong
// splits a serial with them.
constexpr long DAYS_PER_400_YEARS = 146097;
constexpr long DAYS_PER_100_YEARS = 36524;
constexpr long DAYS_PER_4_YEARS = 1461;

// Year 0 is never leap. Otherwise every fourth year is, except century years not divisible by 400:
// 1900 is not leap, 2000 is.
constexpr bool LeapYear(long year) {
    return year != 0 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0);
}

// The serial of the first day of a year.
constexpr long YearStart(long year) {
    // Counts 365 days per year plus the leap days of all earlier years. YearStart(1) is 365,
    // matching SERIAL_OF_YEAR_ONE; YearStart(2000) is 730000 + 499 - 19 + 4 = 730484.
    return 365 * year + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400;
}

// Adds the full months before the given one, plus the leap day once the month is past February.
// Example: Serial(1, 3, 2000) = 730484 + 31 + 28 + 1 + 0 = 730544. The day is not checked against
// the month here.
long Serial(unsigned long day, unsigned long month, long year) {
    long serial = YearStart(year);
    for (unsigned long m = 1; m < month; ++m) {
        serial += ZYTDate::MonthDaysLookup[m - 1];
    }
    if (month >= 3 && LeapYear(year)) {
        ++serial;
    }
    return serial + static_cast<long>(day) - 1;
}

// The last day the year field can hold.
constexpr long MAX_SERIAL = YearStart(ZYTDate::MAX_YEAR + 1) - 1;

// Throws without touching any date object, unlike ZYTDate::Invalid, which nulls the object first.
[[noreturn]] void ThrowRangeError() {
    throw ZYTSystemException(ZYTSystemException::CODE_OUT_OF_RANGE);
}

const char* const MONTH_NAMES[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char* const WEEKDAY_NAMES[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
const char ERROR_NAME[] = "Error";
const wchar_t WIDE_ERROR_NAME[] = L"Error";

// Fixed English names, independent of the locale; month 0 of a null date gives "Error".
const char* MonthName(std::uint32_t month) {
    return month >= 1 && month <= 12 ? MONTH_NAMES[month - 1] : ERROR_NAME;
}

// Index 0 is Sunday, matching both the weekday counted from SERIAL_OF_A_SUNDAY and std::tm's
// tm_wday.
const char* WeekDayName(std::uint32_t weekDay) {
    return weekDay <= 6 ? WEEKDAY_NAMES[weekDay] : ERROR_NAME;
}

// The longest locale name we return, terminator included.
constexpr std::size_t NAME_CHARS = 64;

}  // namespace

// These all-zero fields are the state SetNull restores.
ZYTDate::ZYTDate() noexcept
    : m_nYear(0), m_dwMonth(0), m_dwYearDay(0), m_dwDay(0), m_dwWeekDay(0) {}

// Delegates first so every field is zeroed; a date that SetDate rejects makes the constructor
// throw.
ZYTDate::ZYTDate(unsigned long day, unsigned long month, long year) : ZYTDate() {
    SetDate(day, month, year);
}

ZYTDate::~ZYTDate() = default;

// Nulls the object before throwing, so a failed setter never leaves a half-changed date.
void ZYTDate::Invalid() {
    SetNull();
    ThrowOutOfRange();
}

void ZYTDate::SetNull() noexcept {
    m_nYear = 0;
    m_dwMonth = 0;
    m_dwYearDay = 0;
    m_dwDay = 0;
    m_dwWeekDay = 0;
}

// Year and month are stored before the day is checked; if SetDay then rejects the day, Invalid
// nulls the whole date.
void ZYTDate::SetDate(unsigned long day, unsigned long month, long year) {
    if (month < 1 || month > 12 || year < MIN_YEAR || year > MAX_YEAR) {
        Invalid();
    }
    m_nYear = static_cast<std::int32_t>(year);
    m_dwMonth = static_cast<std::uint32_t>(month);
    SetDay(day);
}

void ZYTDate::SetDay(unsigned long day) {
    // A null date has no month to measure the day against; it takes a whole
    // SetDate to leave the null state.
    if (m_dwMonth < 1 || m_dwMonth > 12 || m_nYear < MIN_YEAR || day == 0) {
        Invalid();
    }
    // Example: February 2000 gives last = 29, while February 1900 gives 28.
    unsigned long last =
        (m_dwMonth == 2 && IsLeapYear(m_nYear)) ? 29 : MonthDaysLookup[m_dwMonth - 1];
    if (day > last) {
        Invalid();
    }
    // Going through the serial fills the year day and weekday as well as day, month and year.
    SetDateFromLong(Serial(day, m_dwMonth, m_nYear));
}

void ZYTDate::SetMonth(unsigned long month) {
    if (month < 1 || month > 12) {
        Invalid();
    }
    m_dwMonth = static_cast<std::uint32_t>(month);
    // Re-checks the current day against the new month: 31 January moved to month 2 fails and nulls
    // the date. On a null date the day is 0, so this call always fails.
    SetDay(m_dwDay);
}

void ZYTDate::SetYear(long year) {
    if (year < MIN_YEAR || year > MAX_YEAR) {
        Invalid();
    }
    m_nYear = static_cast<std::int32_t>(year);
    // Likewise, 29 February 2000 moved to 2001 fails and nulls the date.
    SetDay(m_dwDay);
}

bool ZYTDate::IsLeapYear(long year) noexcept {
    return LeapYear(year);
}

// Computes a serial without a ZYTDate object; each field is checked against fixed bounds, with the
// day limited to 1..31.
long ZYTDate::GetDateLong(unsigned long day, unsigned long month, long year) {
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < MIN_YEAR || year > MAX_YEAR) {
        ThrowRangeError();
    }
    return Serial(day, month, year);
}

// Serial of the stored date; throws when the date is null.
long ZYTDate::GetDateLong() const {
    if (IsNull()) {
        ThrowOutOfRange();
    }
    return Serial(m_dwDay, m_dwMonth, m_nYear);
}

void ZYTDate::SetDateFromLong(long serial) {
    // A serial before 0001-01-01 or after MAX_SERIAL nulls the date and throws.
    if (serial < SERIAL_OF_YEAR_ONE || serial > MAX_SERIAL) {
        Invalid();
    }
    // Whole 400-year cycles, then 100-year periods, 4-year groups and single
    // years. The last day of a cycle and of a group is day 366 of a leap year,
    // which the plain divisions would count as the first day of the next
    // period.
    long d = serial - SERIAL_OF_YEAR_ONE;
    // Trace for 730544: d = 730179. Four cycles give year 1600 with rest 145791, three centuries
    // give 1900 with rest 36219, 24 groups give 1996 with rest 1155, and three more years plus one
    // give 2000 with yearDay 60.
    long year = 400 * (d / DAYS_PER_400_YEARS);
    long rest = d % DAYS_PER_400_YEARS;
    long yearDay;  // 0-based
    // Rest 146096 is that last day: dividing it by DAYS_PER_100_YEARS would give 4 and push the
    // year a century too far, so it becomes year 400 of the cycle at day index 365.
    if (rest == DAYS_PER_400_YEARS - 1) {
        year += 400;
        yearDay = 365;
    } else {
        year += 100 * (rest / DAYS_PER_100_YEARS);
        rest %= DAYS_PER_100_YEARS;
        year += 4 * (rest / DAYS_PER_4_YEARS);
        rest %= DAYS_PER_4_YEARS;
        if (rest == DAYS_PER_4_YEARS - 1) {
            year += 4;
            yearDay = 365;
        } else {
            // The +1 turns completed years into a year number: d = 0 gives year 1 with yearDay 0.
            year += rest / 365 + 1;
            yearDay = rest % 365;
        }
    }
    bool leap = LeapYear(year);
    std::uint32_t month = 1;
    long day = yearDay;
    // Subtracts month lengths until the day falls inside a month. For yearDay 60 in 2000, 60 - 31
    // - 29 = 0, which is 1 March.
    for (;; ++month) {
        long length = MonthDaysLookup[month - 1] + ((month == 2 && leap) ? 1 : 0);
        if (day < length) {
            break;
        }
        day -= length;
    }
    // C++ % keeps the dividend's sign, so serials before the reference Sunday give negative
    // remainders: 730477 gives -1, corrected to 6 (Saturday). 730544 gives 66 % 7 = 3, a
    // Wednesday.
    long weekDay = (serial - SERIAL_OF_A_SUNDAY) % 7;
    if (weekDay < 0) {
        weekDay += 7;
    }
    // Fields are written only after every check, so they always agree with each other.
    m_nYear = static_cast<std::int32_t>(year);
    m_dwMonth = month;
    m_dwDay = static_cast<std::uint32_t>(day + 1);
    m_dwYearDay = static_cast<std::uint32_t>(yearDay + 1);
    m_dwWeekDay = static_cast<std::uint32_t>(weekDay);
}

// --- arithmetic ------------------------------------------------------------------

ZYTDate& ZYTDate::operator+=(long days) {
    // GetDateLong throws first for a null date. Overflow and range are checked before
    // SetDateFromLong, so a move out of range throws with the date unchanged rather than nulled.
    long serial = GetDateLong();
    long moved;
    if (__builtin_add_overflow(serial, days, &moved) || moved < SERIAL_OF_YEAR_ONE ||
        moved > MAX_SERIAL) {
        ThrowOutOfRange();
    }
    SetDateFromLong(moved);
    return *this;
}

ZYTDate& ZYTDate::operator-=(long days) {
    long serial = GetDateLong();
    long moved;
    if (__builtin_sub_overflow(serial, days, &moved) || moved < SERIAL_OF_YEAR_ONE ||
        moved > MAX_SERIAL) {
        ThrowOutOfRange();
    }
    SetDateFromLong(moved);
    return *this;
}

// Moves a copy; *this is unchanged even when the move throws.
ZYTDate ZYTDate::operator+(long days) const {
    ZYTDate result(*this);
    result += days;
    return result;
}

ZYTDate ZYTDate::operator-(long days) const {
    ZYTDate result(*this);
    result -= days;
    return result;
}

ZYTDate& ZYTDate::operator++() {
    return *this += 1;
}

ZYTDate ZYTDate::operator++(int) {
    // Post-increment returns the value copied before the move.
    ZYTDate old(*this);
    *this += 1;
    return old;
}

ZYTDate& ZYTDate::operator--() {
    return *this -= 1;
}

ZYTDate ZYTDate::operator--(int) {
    ZYTDate old(*this);
    *this -= 1;
    return old;
}

// Whole days between the dates, negative when this date is earlier. For example, 1 March 2000
// minus 28 February 2000 is 2, across the leap day. Throws if either date is null.
long ZYTDate::operator-(const ZYTDate& other) const {
    return GetDateLong() - other.GetDateLong();
}

// --- comparison --------------------------------------------------------------------

bool ZYTDate::operator==(const ZYTDate& other) const {
    // Year day and weekday follow from these three fields, so they are not compared; two null
    // dates are equal.
    return m_nYear == other.m_nYear && m_dwMonth == other.m_dwMonth && m_dwDay == other.m_dwDay;
}
bool ZYTDate::operator!=(const ZYTDate& other) const {
    return !(*this == other);
}
// Orders by year, then month, then day; the other relational operators are built from < alone.
bool ZYTDate::operator<(const ZYTDate& other) const {
    if (m_nYear != other.m_nYear) {
        return m_nYear < other.m_nYear;
    }
    if (m_dwMonth != other.m_dwMonth) {
        return m_dwMonth < other.m_dwMonth;
    }
    return m_dwDay < other.m_dwDay;
}
bool ZYTDate::operator>(const ZYTDate& other) const {
    return other < *this;
}
bool ZYTDate::operator<=(const ZYTDate& other) const {
    return !(other < *this);
}
bool ZYTDate::operator>=(const ZYTDate& other) const {
    return !(*this < other);
}

// --- texts -------------------------------------------------------------------------

ZYTString ZYTDate::GetMonthStr() const {
    // English name from the fixed table, whatever the locale.
    return MonthName(m_dwMonth);
}

ZYTString ZYTDate::GetWeekDayStr() const {
    return WeekDayName(m_dwWeekDay);
}

namespace {

// Only the field the format reads is set: %B and %b use tm_mon, while %A and %a use tm_wday.
std::tm MonthFields(std::uint32_t month) {
    std::tm tm{};
    tm.tm_mon = static_cast<int>(month) - 1;
    return tm;
}

std::tm WeekDayFields(std::uint32_t weekDay) {
    std::tm tm{};
    tm.tm_wday = static_cast<int>(weekDay);
    return tm;
}

std::tm DateFields(const ZYTDate& date) {
    std::tm tm{};
    tm.tm_mday = static_cast<int>(date.GetDay());
    tm.tm_mon = static_cast<int>(date.GetMonth()) - 1;
    // std::tm counts years from 1900, months from 0 and year days from 0.
    tm.tm_year = date.GetYear() - 1900;
    // Some locales' date forms name the weekday.
    tm.tm_wday = static_cast<int>(date.GetWeekDay());
    tm.tm_yday = static_cast<int>(date.GetYearDay()) - 1;
    // -1 marks daylight saving as unknown.
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

ZYTString ZYTDate::GetMonthString(bool bFull) const {
    if (m_dwMonth < 1 || m_dwMonth > 12) {
        return ERROR_NAME;
    }
    // Locale name through zyt_time::Format, with NAME_CHARS as the size limit; a month outside
    // 1..12, as in a null date, gives "Error" without formatting.
    return zyt_time::Format(bFull ? "%B" : "%b", MonthFields(m_dwMonth), NAME_CHARS);
}

ZYTString ZYTDate::GetWeekDayString(bool bFull) const {
    if (m_dwWeekDay > 6) {
        return ERROR_NAME;
    }
    return zyt_time::Format(bFull ? "%A" : "%a", WeekDayFields(m_dwWeekDay), NAME_CHARS);
}

ZYTWString ZYTDate::GetMonthWString(bool bFull) const {
    if (m_dwMonth < 1 || m_dwMonth > 12) {
        return ZYTWString(WIDE_ERROR_NAME);
    }
    return ZYTWString(
        zyt_time::FormatWide(bFull ? L"%B" : L"%b", MonthFields(m_dwMonth), NAME_CHARS));
}

ZYTWString ZYTDate::GetWeekDayWString(bool bFull) const {
    if (m_dwWeekDay > 6) {
        return ZYTWString(WIDE_ERROR_NAME);
    }
    return ZYTWString(
        zyt_time::FormatWide(bFull ? L"%A" : L"%a", WeekDayFields(m_dwWeekDay), NAME_CHARS));
}

// %x is the locale's date form; a null date gives an empty string.
ZYTString ZYTDate::GetString() const {
    return IsNull() ? ZYTString() : zyt_time::Format("%x", DateFields(*this), 40);
}

ZYTWString ZYTDate::GetWString() const {
    return IsNull() ? ZYTWString() : ZYTWString(zyt_time::FormatWide(L"%x", DateFields(*this), 40));
}

// %.3s cuts the English names to three letters, so 1 March 2000 gives "Wed, 01-Mar-2000 00:00:00
// GMT" whatever the locale.
ZYTString ZYTDate::GetGMTString() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.3s, %02u-%.3s-%d 00:00:00 GMT", WeekDayName(m_dwWeekDay),
                  m_dwDay, MonthName(m_dwMonth), m_nYear);
    return text;
}

ZYTDate ZYTDate::GetCurDate() {
    std::tm tm = zyt_time::ReadClock(false);
    // Turns std::tm's 0-based month and 1900-based year back into calendar values, which the
    // constructor then validates.
    return ZYTDate(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900L);
}

ZYTDate ZYTDate::GetCurGMTDate() {
    std::tm tm = zyt_time::ReadClock(true);
    return ZYTDate(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900L);
}

bool ZYTDate::SetLocale(const ZYTString& strName) {
    return zyt_time::SetProcessLocale(strName);
}
