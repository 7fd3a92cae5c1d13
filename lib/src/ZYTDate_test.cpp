/*
 * Tests ZYTDate, a day-month-year value with a serial day count, a weekday from 0 for Sunday and a
 * year day from 1. The serial ties everything together: construction, SetDateFromLong and
 * GetDateLong must agree, and arithmetic moves through it. Invalid fields or setters throw and
 * leave the date null. Arithmetic past either end throws and keeps the old value. The tests also
 * cover English names, the fixed GMT form, locale texts under ScopedLocale, the current date under
 * a fixed zone, and switching the locale while another thread formats.
 */
#include "ZYTDate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ZYTTimeTestSupport.h"
#include "ZYTWString.h"

namespace {

// One known date with its serial, its weekday (0 = Sunday) and its year day (1 for 1 January).
struct DateRow {
    unsigned long day;
    unsigned long month;
    long year;
    long serial;
    std::uint32_t weekDay;
    std::uint32_t yearDay;
};

// Serials, weekdays and year days across leap years, century years, the ends
// of 4-year groups and 400-year cycles, and the last supported day.
const DateRow DATES[] = {
    {1, 1, 1, 365, 1, 1},
    {31, 12, 4, 1825, 5, 366},
    {1, 1, 5, 1826, 6, 1},
    {31, 12, 100, 36888, 5, 365},
    {31, 12, 400, 146461, 0, 366},
    {1, 1, 401, 146462, 1, 1},
    {31, 12, 1600, 584752, 0, 366},
    {28, 2, 1900, 694018, 3, 59},
    {1, 3, 1900, 694019, 4, 60},
    {1, 1, 1970, 719527, 4, 1},
    {6, 11, 1994, 728602, 0, 310},
    {26, 12, 1999, 730478, 0, 360},
    {1, 1, 2000, 730484, 6, 1},
    {29, 2, 2000, 730543, 2, 60},
    {31, 12, 2000, 730849, 0, 366},
    {31, 12, 2001, 731214, 1, 365},
    {1, 3, 2100, 767068, 1, 60},
    {31, 12, 9999, 3652423, 5, 365},
    {31, 12, 2147483647, 784352296303, 2, 365},
};

void ExpectDate(const ZYTDate& date, unsigned long day, unsigned long month, long year) {
    EXPECT_EQ(date.GetDay(), day);
    EXPECT_EQ(date.GetMonth(), month);
    EXPECT_EQ(date.GetYear(), year);
}

}  // namespace

// A null date reports 0 for every field, including weekday and year day.
TEST(ZYTDate, NewDateIsNull) {
    ZYTDate date;
    EXPECT_TRUE(date.IsNull());
    EXPECT_EQ(date.GetYear(), 0);
    EXPECT_EQ(date.GetMonth(), 0u);
    EXPECT_EQ(date.GetDay(), 0u);
    EXPECT_EQ(date.GetYearDay(), 0u);
    EXPECT_EQ(date.GetWeekDay(), 0u);
}

// The static serial function, the constructor and SetDateFromLong must all give the same serial,
// weekday and year day.
TEST(ZYTDate, SerialsWeekdaysAndYearDays) {
    for (const DateRow& row : DATES) {
        SCOPED_TRACE(std::to_string(row.day) + "." + std::to_string(row.month) + "." +
                     std::to_string(row.year));
        EXPECT_EQ(ZYTDate::GetDateLong(row.day, row.month, row.year), row.serial);

        ZYTDate built(row.day, row.month, row.year);
        EXPECT_FALSE(built.IsNull());
        EXPECT_EQ(built.GetWeekDay(), row.weekDay);
        EXPECT_EQ(built.GetYearDay(), row.yearDay);
        EXPECT_EQ(built.GetDateLong(), row.serial);

        ZYTDate fromSerial;
        fromSerial.SetDateFromLong(row.serial);
        ExpectDate(fromSerial, row.day, row.month, row.year);
        EXPECT_EQ(fromSerial.GetWeekDay(), row.weekDay);
        EXPECT_EQ(fromSerial.GetYearDay(), row.yearDay);
    }
}

TEST(ZYTDate, SerialsAreTheExactInverseDayByDay) {
    // Three whole 400-year cycles from year 1, and the last years the field
    // can hold: every serial gives a valid date that gives the serial back,
    // one day after the previous one.
    const long ranges[][2] = {
        {365, 365 + 3 * 146097},
        {784352296303 - 3000, 784352296303},
    };
    for (const auto& range : ranges) {
        ZYTDate previous;
        previous.SetDateFromLong(range[0]);
        // ASSERT stops at the first bad serial instead of reporting each of the many thousands
        // that might follow it.
        for (long serial = range[0] + 1; serial <= range[1]; ++serial) {
            ZYTDate date;
            date.SetDateFromLong(serial);
            ASSERT_EQ(ZYTDate::GetDateLong(date.GetDay(), date.GetMonth(), date.GetYear()), serial);
            // Each next serial must be the next weekday.
            ASSERT_EQ(date.GetWeekDay(), (previous.GetWeekDay() + 1) % 7) << serial;
            if (date.GetYear() == previous.GetYear()) {
                ASSERT_EQ(date.GetYearDay(), previous.GetYearDay() + 1) << serial;
            } else {
                ASSERT_EQ(date.GetYear(), previous.GetYear() + 1) << serial;
                ASSERT_EQ(previous.GetYearDay(),
                          ZYTDate::IsLeapYear(previous.GetYear()) ? 366u : 365u)
                    << serial;
                ASSERT_EQ(date.GetYearDay(), 1u) << serial;
            }
            previous = date;
        }
    }
}

TEST(ZYTDate, LeapYears) {
    const struct {
        long year;
        bool leap;
    } rows[] = {{2000, true}, {1900, false}, {2004, true}, {2001, false},
                {1600, true}, {2100, false}, {0, false},   {4, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.year);
        EXPECT_EQ(ZYTDate::IsLeapYear(row.year), row.leap);
    }
}

// Rows cover day 0 and 32, month 0 and 13, year 0 and below, 30 days in months with 30, 29
// February in years that are not leap, and values too large for the fields.
TEST(ZYTDate, InvalidDatesThrowAndLeaveTheDateNull) {
    const struct {
        unsigned long day;
        unsigned long month;
        long year;
    } rows[] = {
        {29, 2, 1900}, {31, 4, 2005}, {30, 2, 2004},      {29, 2, 2001},
        {0, 1, 2000},  {32, 1, 2000}, {1, 0, 2000},       {1, 13, 2000},
        {1, 1, 0},     {1, 1, -1},    {1, 1, 2147483648}, {4294967297ul, 1, 2000},
        {31, 6, 2000}, {31, 9, 2000}, {31, 11, 2000},     {29, 2, 2100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.day) + "." + std::to_string(row.month) + "." +
                     std::to_string(row.year));
        ExpectOutOfRange([&] { ZYTDate date(row.day, row.month, row.year); });

        ZYTDate date(15, 6, 2010);
        // The check does not depend on the object's failure mode.
        date.m_bThrowExceptions = false;
        // Unlike failed arithmetic, a failed SetDate clears the old 15.6.2010 instead of keeping
        // it.
        ExpectOutOfRange([&] { date.SetDate(row.day, row.month, row.year); });
        EXPECT_TRUE(date.IsNull());
        EXPECT_EQ(date.GetYear(), 0);
        EXPECT_EQ(date.GetWeekDay(), 0u);
    }
}

TEST(ZYTDate, MonthEndsAndLeapDaysAreAccepted) {
    const struct {
        unsigned long day;
        unsigned long month;
        long year;
    } rows[] = {{29, 2, 2000}, {29, 2, 2004}, {29, 2, 1600}, {28, 2, 1900},
                {31, 1, 2005}, {30, 4, 2005}, {31, 12, 1},   {1, 1, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.day) + "." + std::to_string(row.month) + "." +
                     std::to_string(row.year));
        ZYTDate date(row.day, row.month, row.year);
        ExpectDate(date, row.day, row.month, row.year);
    }
}

// Each setter changes one field and then checks the whole date again, so the old day can become
// invalid in the new month or year.
TEST(ZYTDate, FieldSettersRevalidateTheWholeDate) {
    ZYTDate date(31, 1, 2004);
    // 31 January moved to February gives 31 February, which is refused, and the date becomes null.
    ExpectOutOfRange([&] { date.SetMonth(2); });
    EXPECT_TRUE(date.IsNull());

    date.SetDate(29, 2, 2000);
    ExpectOutOfRange([&] { date.SetYear(2001); });
    EXPECT_TRUE(date.IsNull());

    date.SetDate(15, 1, 2004);
    date.SetMonth(2);
    ExpectDate(date, 15, 2, 2004);
    // 31 days of January plus 15 gives year day 46.
    EXPECT_EQ(date.GetYearDay(), 46u);
    EXPECT_EQ(date.GetWeekDay(), 0u);  // a Sunday
    date.SetYear(2005);
    ExpectDate(date, 15, 2, 2005);
    // 2004 is a leap year, so the same date a year later moves two weekdays, from Sunday (0) to
    // Tuesday (2).
    EXPECT_EQ(date.GetWeekDay(), 2u);
    date.SetDay(28);
    ExpectDate(date, 28, 2, 2005);
    EXPECT_EQ(date.GetYearDay(), 59u);
    // February 2005 has 28 days, so day 29 is refused.
    ExpectOutOfRange([&] { date.SetDay(29); });
    EXPECT_TRUE(date.IsNull());

    date.SetDate(1, 1, 2000);
    ExpectOutOfRange([&] { date.SetMonth(13); });
    EXPECT_TRUE(date.IsNull());

    // A null date has no month to check a day against.
    ExpectOutOfRange([&] { date.SetDay(1); });
    ExpectOutOfRange([&] { date.SetMonth(1); });
    ExpectOutOfRange([&] { date.SetYear(2000); });
    EXPECT_TRUE(date.IsNull());

    date.SetDate(3, 3, 2003);
    date.SetNull();
    EXPECT_TRUE(date.IsNull());
    EXPECT_EQ(date.GetYearDay(), 0u);
}

TEST(ZYTDate, GetDateLongChecksItsArguments) {
    // GetDateLong checks the day only against 1 to 31, not against the month's length, so 31
    // February 2005 counts as 3 days past 28 February, the same serial as 3 March.
    EXPECT_EQ(ZYTDate::GetDateLong(31, 2, 2005), ZYTDate::GetDateLong(3, 3, 2005));
    ExpectOutOfRange([] { ZYTDate::GetDateLong(0, 1, 2000); });
    ExpectOutOfRange([] { ZYTDate::GetDateLong(32, 1, 2000); });
    ExpectOutOfRange([] { ZYTDate::GetDateLong(1, 0, 2000); });
    ExpectOutOfRange([] { ZYTDate::GetDateLong(1, 13, 2000); });
    ExpectOutOfRange([] { ZYTDate::GetDateLong(1, 1, 0); });
    // The instance form refuses a null date.
    ExpectOutOfRange([] { ZYTDate().GetDateLong(); });

    ZYTDate date(5, 5, 2005);
    // Both serials one step outside the supported span throw and leave the date null.
    ExpectOutOfRange([&] { date.SetDateFromLong(364); });
    EXPECT_TRUE(date.IsNull());
    date.SetDate(5, 5, 2005);
    ExpectOutOfRange([&] { date.SetDateFromLong(784352296304); });
    EXPECT_TRUE(date.IsNull());
}

TEST(ZYTDate, ArithmeticMovesThroughTheSerial) {
    const struct {
        unsigned long day, month;
        long year;
        long days;
        unsigned long toDay, toMonth;
        long toYear;
    } rows[] = {
        {28, 2, 2004, 1, 29, 2, 2004},   {28, 2, 2003, 1, 1, 3, 2003},
        {31, 12, 1999, 1, 1, 1, 2000},   {1, 1, 2000, -1, 31, 12, 1999},
        {1, 3, 2000, -1, 29, 2, 2000},   {1, 1, 2000, 366, 1, 1, 2001},
        {1, 1, 1970, 10957, 1, 1, 2000}, {31, 1, 2005, 28, 28, 2, 2005},
        {1, 1, 1, 0, 1, 1, 1},           {1, 1, 2001, -146097, 1, 1, 1601},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.day) + "." + std::to_string(row.month) + "." +
                     std::to_string(row.year) + " + " + std::to_string(row.days));
        const ZYTDate from(row.day, row.month, row.year);
        const ZYTDate to(row.toDay, row.toMonth, row.toYear);
        EXPECT_EQ(from + row.days, to);
        EXPECT_EQ(to - row.days, from);
        // Subtracting two dates gives the signed count of days between them.
        EXPECT_EQ(to - from, row.days);
        ZYTDate moving(from);
        moving += row.days;
        EXPECT_EQ(moving, to);
        EXPECT_EQ(moving.GetWeekDay(), to.GetWeekDay());
        EXPECT_EQ(moving.GetYearDay(), to.GetYearDay());
        moving -= row.days;
        EXPECT_EQ(moving, from);
    }
    // February 2004 has 29 days; the same span in 2005 has 28, and swapping the operands gives the
    // negative count.
    EXPECT_EQ(ZYTDate(1, 3, 2004) - ZYTDate(1, 2, 2004), 29);
    EXPECT_EQ(ZYTDate(1, 3, 2005) - ZYTDate(1, 2, 2005), 28);
    EXPECT_EQ(ZYTDate(1, 2, 2004) - ZYTDate(1, 3, 2004), -29);
}

TEST(ZYTDate, IncrementAndDecrement) {
    ZYTDate date(28, 2, 2000);
    // The postfix forms return the value from before the step; the prefix forms return the new
    // value.
    EXPECT_EQ(date++, ZYTDate(28, 2, 2000));
    EXPECT_EQ(date, ZYTDate(29, 2, 2000));
    EXPECT_EQ(++date, ZYTDate(1, 3, 2000));
    EXPECT_EQ(date--, ZYTDate(1, 3, 2000));
    EXPECT_EQ(date, ZYTDate(29, 2, 2000));
    EXPECT_EQ(--date, ZYTDate(28, 2, 2000));
}

TEST(ZYTDate, ArithmeticOutsideTheCalendarThrowsAndKeepsTheValue) {
    ZYTDate null;
    ExpectOutOfRange([&] { null += 1; });
    ExpectOutOfRange([&] { ++null; });
    EXPECT_TRUE(null.IsNull());
    // A difference involving a null date throws instead of returning a count.
    ExpectOutOfRange([&] { (void)(ZYTDate(1, 1, 2000) - null); });

    ZYTDate first(1, 1, 1);
    ExpectOutOfRange([&] { --first; });
    // Steps so large they would overflow the serial must throw before any change is made.
    ExpectOutOfRange([&] { first -= 9223372036854775807L; });
    ExpectOutOfRange([&] { first += -9223372036854775807L - 1; });
    // Failed arithmetic keeps the value, unlike the failing setters above, which clear it.
    EXPECT_EQ(first, ZYTDate(1, 1, 1));

    ZYTDate last(31, 12, 2147483647);
    ExpectOutOfRange([&] { ++last; });
    ExpectOutOfRange([&] { last += 9223372036854775807L; });
    EXPECT_EQ(last, ZYTDate(31, 12, 2147483647));
}

TEST(ZYTDate, Comparisons) {
    const struct {
        ZYTDate a, b;
        int order;  // sign of a - b
    } rows[] = {
        {ZYTDate(1, 1, 2000), ZYTDate(1, 1, 2000), 0},
        {ZYTDate(1, 1, 2000), ZYTDate(2, 1, 2000), -1},
        {ZYTDate(1, 2, 2000), ZYTDate(31, 1, 2000), 1},
        {ZYTDate(31, 12, 1999), ZYTDate(1, 1, 2000), -1},
        {ZYTDate(), ZYTDate(1, 1, 1), -1},
        {ZYTDate(), ZYTDate(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.a.GetGMTString().GetPtr() + std::string(" vs ") +
                     row.b.GetGMTString().GetPtr());
        EXPECT_EQ(row.a == row.b, row.order == 0);
        EXPECT_EQ(row.a != row.b, row.order != 0);
        EXPECT_EQ(row.a < row.b, row.order < 0);
        EXPECT_EQ(row.a > row.b, row.order > 0);
        EXPECT_EQ(row.a <= row.b, row.order <= 0);
        EXPECT_EQ(row.a >= row.b, row.order >= 0);
    }
}

TEST(ZYTDate, EnglishNamesAndGMTForms) {
    const struct {
        ZYTDate date;
        const char* month;
        const char* weekDay;
        const char* gmt;
    } rows[] = {
        {ZYTDate(1, 1, 1970), "January", "Thursday", "Thu, 01-Jan-1970 00:00:00 GMT"},
        {ZYTDate(29, 2, 2000), "February", "Tuesday", "Tue, 29-Feb-2000 00:00:00 GMT"},
        {ZYTDate(6, 11, 1994), "November", "Sunday", "Sun, 06-Nov-1994 00:00:00 GMT"},
        {ZYTDate(10, 3, 2003), "March", "Monday", "Mon, 10-Mar-2003 00:00:00 GMT"},
        {ZYTDate(30, 4, 2008), "April", "Wednesday", "Wed, 30-Apr-2008 00:00:00 GMT"},
        {ZYTDate(2, 5, 2008), "May", "Friday", "Fri, 02-May-2008 00:00:00 GMT"},
        {ZYTDate(7, 6, 2008), "June", "Saturday", "Sat, 07-Jun-2008 00:00:00 GMT"},
        {ZYTDate(31, 7, 2008), "July", "Thursday", "Thu, 31-Jul-2008 00:00:00 GMT"},
        {ZYTDate(15, 8, 2008), "August", "Friday", "Fri, 15-Aug-2008 00:00:00 GMT"},
        {ZYTDate(9, 9, 2009), "September", "Wednesday", "Wed, 09-Sep-2009 00:00:00 GMT"},
        {ZYTDate(12, 10, 2010), "October", "Tuesday", "Tue, 12-Oct-2010 00:00:00 GMT"},
        {ZYTDate(25, 12, 10000), "December", "Monday", "Mon, 25-Dec-10000 00:00:00 GMT"},
        {ZYTDate(1, 1, 1), "January", "Monday", "Mon, 01-Jan-1 00:00:00 GMT"},
        {ZYTDate(), "Error", "Sunday", "Sun, 00-Err-0 00:00:00 GMT"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gmt);
        EXPECT_EQ(row.date.GetMonthStr(), row.month);
        EXPECT_EQ(row.date.GetWeekDayStr(), row.weekDay);
        EXPECT_EQ(row.date.GetGMTString(), row.gmt);
    }
}

// GetMonthStr, GetWeekDayStr and the GMT form stay English while another locale is active.
TEST(ZYTDate, EnglishNamesDoNotFollowTheLocale) {
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok());
    ZYTDate date(1, 3, 2004);
    EXPECT_EQ(date.GetMonthStr(), "March");
    EXPECT_EQ(date.GetWeekDayStr(), "Monday");
    EXPECT_EQ(date.GetGMTString(), "Mon, 01-Mar-2004 00:00:00 GMT");
}

TEST(ZYTDate, LocaleTexts) {
    const struct {
        const char* locale;
        ZYTDate date;
        const wchar_t* text;
        const wchar_t* month;
        const wchar_t* monthShort;
        const wchar_t* weekDay;
        const wchar_t* weekDayShort;
    } rows[] = {
        {"de_DE.UTF-8", ZYTDate(1, 3, 2004), L"01.03.2004", L"M\u00e4rz", L"M\u00e4r", L"Montag",
         L"Mo"},
        {"de_DE.UTF-8", ZYTDate(6, 11, 1994), L"06.11.1994", L"November", L"Nov", L"Sonntag",
         L"So"},
        {"C", ZYTDate(1, 3, 2004), L"03/01/04", L"March", L"Mar", L"Monday", L"Mon"},
        {"C", ZYTDate(6, 11, 1994), L"11/06/94", L"November", L"Nov", L"Sunday", L"Sun"},
    };
    // true asks for the full name and false for the short one.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.date.GetGMTString().GetPtr());
        ScopedLocale locale(row.locale);
        ASSERT_TRUE(locale.Ok());
        // The narrow texts are the wide ones in the locale's code page (UTF-8).
        EXPECT_EQ(row.date.GetWString(), row.text);
        EXPECT_EQ(row.date.GetString(), ZYTString(row.text));
        EXPECT_EQ(row.date.GetMonthWString(true), row.month);
        EXPECT_EQ(row.date.GetMonthString(true), ZYTString(row.month));
        EXPECT_EQ(row.date.GetMonthWString(false), row.monthShort);
        EXPECT_EQ(row.date.GetMonthString(false), ZYTString(row.monthShort));
        EXPECT_EQ(row.date.GetWeekDayWString(true), row.weekDay);
        EXPECT_EQ(row.date.GetWeekDayString(true), ZYTString(row.weekDay));
        EXPECT_EQ(row.date.GetWeekDayWString(false), row.weekDayShort);
        EXPECT_EQ(row.date.GetWeekDayString(false), ZYTString(row.weekDayShort));
    }
    // The UTF-8 bytes themselves.
    ScopedLocale german("de_DE.UTF-8");
    // The narrow month name is compared as raw UTF-8 bytes, not through ZYTString's conversion.
    EXPECT_EQ(ZYTDate(1, 3, 2004).GetMonthString(true), "M\xc3\xa4rz");
}

TEST(ZYTDate, NullDateLocaleTexts) {
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok());
    ZYTDate null;
    EXPECT_EQ(null.GetString(), "");
    EXPECT_EQ(null.GetWString(), L"");
    // A null date's month reads Error even in the German locale, while its weekday is the locale's
    // name for weekday 0.
    EXPECT_EQ(null.GetMonthString(true), "Error");
    EXPECT_EQ(null.GetMonthWString(false), L"Error");
    EXPECT_EQ(null.GetWeekDayString(true), "Sonntag");
    EXPECT_EQ(null.GetWeekDayWString(true), L"Sonntag");
}

TEST(ZYTDate, SetLocaleRefusesUnknownNames) {
    // Passing nullptr to setlocale reads the current locale without changing it, so the test can
    // show the refused call left it alone.
    std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_FALSE(ZYTDate::SetLocale("xx_NOWHERE.UTF-8"));
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

TEST(ZYTDate, CurrentDateFollowsTheClock) {
    // A zone 14 hours east of UTC: the local date is the UTC date or the day
    // after, whatever the machine's own zone.
    ScopedTimeZone zone("<+14>-14");
    for (bool utc : {false, true}) {
        SCOPED_TRACE(utc ? "GMT" : "local");
        std::time_t before = std::time(nullptr);
        ZYTDate today = utc ? ZYTDate::GetCurGMTDate() : ZYTDate::GetCurDate();
        std::time_t after = std::time(nullptr);
        // Before and after may straddle midnight; the date must be one of them.
        bool matched = false;
        // Both clock reads are tried, because midnight may fall between them; tm_mon counts from 0
        // and tm_year from 1900.
        for (std::time_t t : {before, after}) {
            std::tm tm{};
            if (utc) {
                gmtime_r(&t, &tm);
            } else {
                localtime_r(&t, &tm);
            }
            matched = matched || today == ZYTDate(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900L);
        }
        EXPECT_TRUE(matched) << today.GetGMTString().GetPtr();
    }
}

TEST(ZYTDate, LocaleSwitchOnAnotherThreadLeavesTextsWhole) {
    // Formatting goes on while another thread switches the locale back and
    // forth: every text is the whole text of one of the two locales.
    ScopedLocale start("C");
    ASSERT_TRUE(start.Ok());
    const ZYTDate date(1, 3, 2004);
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        for (int i = 0; i < 200; ++i) {
            ZYTDate::SetLocale(i % 2 == 0 ? "de_DE.UTF-8" : "C");
        }
        done = true;
    });
    int rounds = 0;
    // The loop runs at least 100 rounds and keeps going until the switcher has finished its 200
    // changes.
    while (!done || rounds < 100) {
        const std::string month = date.GetMonthString(true).GetPtr();
        const std::string text = date.GetString().GetPtr();
        // Each text must be the whole text of one locale, never a mix of the two.
        EXPECT_TRUE(month == "March" || month == "März") << month;
        EXPECT_TRUE(text == "03/01/04" || text == "01.03.2004") << text;
        ++rounds;
    }
    // The switcher is joined before the ScopedLocale at the top of the test goes out of scope.
    switcher.join();
}
