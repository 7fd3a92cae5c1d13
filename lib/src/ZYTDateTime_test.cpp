/*
 * Tests ZYTDateTime, which pairs a date with a time of day and a daylight-saving flag. The tests
 * cover construction, arithmetic in seconds that carries across days, comparison, the fixed GMT
 * form, locale texts and the current clock. The helpers At and Text let table rows be written
 * day-first and compared as readable GMT strings. Tests that depend on the zone or the locale run
 * under a ScopedTimeZone or ScopedLocale, so the flag and the texts do not depend on the machine.
 * A flag of -1 asks for daylight saving to be worked out from the local zone, while 0 and 1 are
 * kept as given.
 */
#include "ZYTDateTime.h"

#include <gtest/gtest.h>

#include "ZYTTimeTestSupport.h"
#include "ZYTWString.h"

namespace {

// Central European time: daylight-saving time from the last Sunday of March
// to the last Sunday of October.
const char CET[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Takes the fields day-first so rows read like dates, and reorders them into the constructor's
// second-first order; dst defaults to 0 so no zone lookup happens unless a test asks for it.
ZYTDateTime At(unsigned long day, unsigned long month, unsigned long year, unsigned long hour,
               unsigned long minute, unsigned long second, int dst = 0) {
    return ZYTDateTime(second, minute, hour, day, month, year, dst);
}

// Comparing GMT strings instead of objects makes a failed check print both values in a readable
// form.
std::string Text(const ZYTDateTime& dateTime) {
    return dateTime.GetGMTString().GetPtr();
}

}  // namespace

// A default object has a null date, midnight and a flag of -1, so its daylight saving is not
// known.
TEST(ZYTDateTime, NewDateTimeIsNullAtMidnightWithUnknownFlag) {
    ZYTDateTime dateTime;
    EXPECT_TRUE(dateTime.GetDate().IsNull());
    EXPECT_EQ(dateTime.GetTime(), ZYTTime());
    EXPECT_EQ(dateTime.GetDST(), -1);
}

TEST(ZYTDateTime, ConstructionBuildsBothParts) {
    ZYTDateTime dateTime = At(6, 11, 1994, 8, 49, 37);
    EXPECT_EQ(dateTime.GetDate(), ZYTDate(6, 11, 1994));
    EXPECT_EQ(dateTime.GetDate().GetWeekDay(), 0u);
    EXPECT_EQ(dateTime.GetTime(), ZYTTime(37, 49, 8, ZYTTime::HOUR_24));

    // The time is read on the 24-hour clock with the time's own carries.
    EXPECT_EQ(At(1, 1, 2000, 23, 59, 75).GetTime(), ZYTTime(15, 0, 23, ZYTTime::HOUR_24));

    // ZYTTime takes second, minute, hour, so ZYTTime(1, 2, 3) is 03:02:01; the explicit flag 1 is
    // kept as given.
    ZYTDateTime parts(ZYTDate(1, 2, 2003), ZYTTime(1, 2, 3, ZYTTime::HOUR_24), 1);
    EXPECT_EQ(parts, At(1, 2, 2003, 3, 2, 1));
    EXPECT_EQ(parts.GetDST(), 1);

    ExpectOutOfRange([] { At(29, 2, 1900, 0, 0, 0); });
    ExpectOutOfRange([] { At(1, 13, 2000, 0, 0, 0); });
    ExpectOutOfRange([] { At(1, 1, 0, 0, 0, 0); });
    // The year is out of range and must be rejected, not cut to 32 bits, which would leave 2000.
    ExpectOutOfRange([] { At(1, 1, 4294969296ul, 0, 0, 0); });  // 2^32 + 2000
}

TEST(ZYTDateTime, ArithmeticCarriesAcrossMidnight) {
    const struct {
        ZYTDateTime from;
        long seconds;
        ZYTDateTime to;
    } rows[] = {
        {At(31, 12, 2005, 23, 30, 0), 3600, At(1, 1, 2006, 0, 30, 0)},
        {At(1, 3, 2004, 0, 0, 30), -60, At(29, 2, 2004, 23, 59, 30)},
        {At(28, 2, 2001, 23, 59, 59), 1, At(1, 3, 2001, 0, 0, 0)},
        {At(1, 1, 1970, 0, 0, 0), 1000000000, At(9, 9, 2001, 1, 46, 40)},
        {At(1, 1, 2000, 12, 0, 0), 86400L * 366, At(1, 1, 2001, 12, 0, 0)},
        {At(1, 1, 1, 0, 0, 1), -1, At(1, 1, 1, 0, 0, 0)},
        {At(15, 6, 2010, 10, 0, 0), 0, At(15, 6, 2010, 10, 0, 0)},
    };
    // Each row is checked four ways: +, -, += and -=. For example, 1000000000 s is 11574 days plus
    // 6400 s, so 1.1.1970 00:00:00 becomes 9.9.2001 01:46:40.
    for (const auto& row : rows) {
        SCOPED_TRACE(Text(row.from) + " + " + std::to_string(row.seconds));
        EXPECT_EQ(Text(row.from + row.seconds), Text(row.to));
        EXPECT_EQ(Text(row.to - row.seconds), Text(row.from));
        ZYTDateTime moving(row.from);
        moving += row.seconds;
        EXPECT_EQ(moving, row.to);
        // The weekday must be recomputed as the date moves, not carried over from the starting
        // date.
        EXPECT_EQ(moving.GetDate().GetWeekDay(), row.to.GetDate().GetWeekDay());
        moving -= row.seconds;
        EXPECT_EQ(moving, row.from);
    }
}

TEST(ZYTDateTime, ArithmeticOutsideTheCalendarThrowsAndKeepsTheValue) {
    ZYTDateTime null;
    // Arithmetic on a null date throws, and the object stays null afterwards.
    ExpectOutOfRange([&] { null += 1; });
    EXPECT_TRUE(null.GetDate().IsNull());

    ZYTDateTime first = At(1, 1, 1, 0, 0, 0);
    ExpectOutOfRange([&] { first -= 1; });
    // -9223372036854775807L - 1 is the lowest long, written this way because 9223372036854775808
    // does not fit in a long; subtracting it must throw, not wrap on negation.
    ExpectOutOfRange([&] { first -= -9223372036854775807L - 1; });
    ExpectOutOfRange([&] { first += -9223372036854775807L - 1; });
    // A failed step leaves the value as it was; it is not cleared to null.
    EXPECT_EQ(first, At(1, 1, 1, 0, 0, 0));

    // The last second the date field can hold, so even a one-second step forward must throw.
    ZYTDateTime last = At(31, 12, 2147483647, 23, 59, 59);
    ExpectOutOfRange([&] { last += 1; });
    ExpectOutOfRange([&] { last += 9223372036854775807L; });
    EXPECT_EQ(last, At(31, 12, 2147483647, 23, 59, 59));
}

TEST(ZYTDateTime, ComparisonsIgnoreTheFlag) {
    const struct {
        ZYTDateTime a, b;
        int order;
    } rows[] = {
        {At(1, 1, 2000, 12, 0, 0, 0), At(1, 1, 2000, 12, 0, 0, 1), 0},
        {At(1, 1, 2000, 12, 0, 0), At(1, 1, 2000, 12, 0, 1), -1},
        {At(2, 1, 2000, 0, 0, 0), At(1, 1, 2000, 23, 59, 59), 1},
        {At(31, 12, 1999, 23, 0, 0), At(1, 1, 2000, 1, 0, 0), -1},
        {ZYTDateTime(), At(1, 1, 1, 0, 0, 0), -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Text(row.a) + " vs " + Text(row.b));
        EXPECT_EQ(row.a == row.b, row.order == 0);
        EXPECT_EQ(row.a != row.b, row.order != 0);
        EXPECT_EQ(row.a < row.b, row.order < 0);
        EXPECT_EQ(row.a > row.b, row.order > 0);
        EXPECT_EQ(row.a <= row.b, row.order <= 0);
        EXPECT_EQ(row.a >= row.b, row.order >= 0);
    }
}

TEST(ZYTDateTime, GMTForms) {
    const struct {
        ZYTDateTime dateTime;
        const char* gmt;
    } rows[] = {
        {At(6, 11, 1994, 8, 49, 37), "Sun, 06-Nov-1994 08:49:37 GMT"},
        {At(1, 1, 1970, 0, 0, 0), "Thu, 01-Jan-1970 00:00:00 GMT"},
        {At(31, 12, 1999, 23, 59, 59), "Fri, 31-Dec-1999 23:59:59 GMT"},
        {At(9, 9, 2009, 9, 9, 9), "Wed, 09-Sep-2009 09:09:09 GMT"},
        {At(19, 1, 2038, 3, 14, 8), "Tue, 19-Jan-2038 03:14:08 GMT"},
        {ZYTDateTime(), "Sun, 00-Err-0 00:00:00 GMT"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gmt);
        EXPECT_EQ(row.dateTime.GetGMTString(), row.gmt);
    }
    // The date alone ends at midnight.
    EXPECT_EQ(At(6, 11, 1994, 8, 49, 37).GetDate().GetGMTString(), "Sun, 06-Nov-1994 00:00:00 GMT");
}

TEST(ZYTDateTime, DaylightSavingFlagComesFromTheLocalZone) {
    // Under this rule daylight saving in 2005 runs from 27 March 02:00 to 30 October 03:00 local
    // time, which the boundary rows below probe.
    ScopedTimeZone zone(CET);
    const struct {
        ZYTDateTime dateTime;
        int dst;
    } rows[] = {
        {At(1, 7, 2005, 12, 0, 0, -1), 1},
        {At(1, 1, 2005, 12, 0, 0, -1), 0},
        {At(27, 3, 2005, 1, 59, 59, -1), 0},  // just before the change
        {At(27, 3, 2005, 3, 0, 0, -1), 1},    // just after it
        {At(30, 10, 2005, 4, 0, 0, -1), 0},
        {At(1, 7, 2005, 12, 0, 0, 0), 0},  // a given flag is kept
        {At(1, 1, 2005, 12, 0, 0, 1), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Text(row.dateTime));
        EXPECT_EQ(row.dateTime.GetDST(), row.dst);
    }

    ZYTDateTime winter = At(1, 1, 2005, 12, 0, 0, 0);
    EXPECT_EQ(winter.CalculateDST(), 0);
    // Assigning a date replaces only the date part: the 12:00 time stays and the flag is worked
    // out again, giving 1 in August.
    winter = ZYTDate(1, 8, 2005);  // a new date part recomputes
    EXPECT_EQ(winter.GetDST(), 1);
    EXPECT_EQ(winter.GetTime(), ZYTTime(0, 0, 12, ZYTTime::HOUR_24));
    // 1 August plus 100 days: 30 days to 31 August, 30 more to 30 September, 31 more to 31
    // October, then 9 into November gives 9 November, in winter time.
    winter += 86400L * 100;  // moving recomputes
    EXPECT_EQ(winter.GetDate(), ZYTDate(9, 11, 2005));
    EXPECT_EQ(winter.GetDST(), 0);

    ZYTDateTime summer = At(1, 7, 2005, 12, 0, 0, 0);
    summer = ZYTTime(0, 0, 13, ZYTTime::HOUR_24);  // so does a new time part
    EXPECT_EQ(summer.GetDST(), 1);

    ZYTDateTime parts(ZYTDate(1, 7, 2005), ZYTTime(), -1);
    EXPECT_EQ(parts.GetDST(), 1);

    ZYTDateTime null;
    // A null date has no moment to look up, so the computed flag stays -1.
    EXPECT_EQ(null.CalculateDST(), -1);
}

TEST(ZYTDateTime, FlagIsZeroWhereTheZoneHasNoDaylightSaving) {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(At(1, 7, 2005, 12, 0, 0, -1).GetDST(), 0);
    // The GMT value's flag also comes from the local zone, so a zone with no daylight saving gives
    // 0.
    EXPECT_EQ(ZYTDateTime::GetCurGMTDateTime().GetDST(), 0);
}

TEST(ZYTDateTime, LocaleTexts) {
    // The zone name in some locales' forms comes from the zone and the flag.
    ScopedTimeZone zone("UTC0");
    const struct {
        const char* locale;
        const wchar_t* text;
    } rows[] = {
        {"de_DE.UTF-8", L"So 06 Nov 1994 08:49:37 UTC"},
        {"en_US.UTF-8", L"Sun 06 Nov 1994 08:49:37 AM UTC"},
        {"C", L"Sun Nov  6 08:49:37 1994"},
    };
    const ZYTDateTime dateTime = At(6, 11, 1994, 8, 49, 37, -1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        ScopedLocale locale(row.locale);
        ASSERT_TRUE(locale.Ok());
        EXPECT_EQ(dateTime.GetString(), ZYTString(row.text));
        EXPECT_EQ(dateTime.GetWString(), row.text);
        // A null value gives empty texts in every locale.
        EXPECT_EQ(ZYTDateTime().GetString(), "");
        EXPECT_EQ(ZYTDateTime().GetWString(), L"");
    }
    ScopedLocale german("de_DE.UTF-8");
    // The German month abbreviation comes out of GetString as UTF-8 bytes, and out of GetWString
    // as one wide character.
    EXPECT_EQ(At(1, 3, 2004, 12, 0, 0).GetString(), "Mo 01 M\xc3\xa4r 2004 12:00:00 UTC");
    EXPECT_EQ(At(1, 3, 2004, 12, 0, 0).GetWString(), L"Mo 01 M\u00e4r 2004 12:00:00 UTC");
}

TEST(ZYTDateTime, CurrentDateTimeFollowsTheClock) {
    // The zone is 5 h 30 min east of UTC, which is the 19800 s offset used below for the local
    // value.
    ScopedTimeZone zone("<+0530>-5:30");
    const ZYTDate epoch(1, 1, 1970);
    for (bool utc : {false, true}) {
        SCOPED_TRACE(utc ? "GMT" : "local");
        const long offset = utc ? 0 : 19800;
        std::time_t before = std::time(nullptr);
        ZYTDateTime now = utc ? ZYTDateTime::GetCurGMTDateTime() : ZYTDateTime::GetCurDateTime();
        std::time_t after = std::time(nullptr);
        // Turns the result back into seconds since the epoch (days since 1.1.1970 times 86400,
        // plus seconds of the day, minus the zone offset); it must fall between the two clock
        // reads taken around the call.
        long seconds = (now.GetDate() - epoch) * 86400 + now.GetTime().GetSecondsOfDay() - offset;
        EXPECT_GE(seconds, static_cast<long>(before));
        EXPECT_LE(seconds, static_cast<long>(after));
        // This zone has no daylight saving, so both the local and the GMT value carry 0.
        EXPECT_EQ(now.GetDST(), 0);
    }
}

TEST(ZYTDateTime, LocalFlagOfTheCurrentTimeIsTheZones) {
    // A zone that is always in daylight-saving time.
    ScopedTimeZone zone("XST-1XDT-2,J1/0,J365/25");
    EXPECT_EQ(ZYTDateTime::GetCurDateTime().GetDST(), 1);
    // The GMT value takes the zone's flag too, not a fixed 0.
    EXPECT_EQ(ZYTDateTime::GetCurGMTDateTime().GetDST(), 1);
}
