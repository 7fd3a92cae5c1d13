/*
 * Tests for ZYTTime: reading the hour mode, carries, wraparound arithmetic, comparisons, locale
 * text and clock readings. Most of the checks are tables traced with SCOPED_TRACE. ScopedLocale
 * and ScopedTimeZone pin the locale and the time zone for the locale and clock tests, so the
 * results do not depend on the machine's settings.
 */
#include "ZYTTime.h"

#include <gtest/gtest.h>

#include "ZYTTimeTestSupport.h"
#include "ZYTWString.h"

namespace {

void ExpectTime(const ZYTTime& time, std::uint32_t hour, std::uint32_t minute,
                std::uint32_t second) {
    EXPECT_EQ(time.GetHour(), hour);
    EXPECT_EQ(time.GetMinute(), minute);
    EXPECT_EQ(time.GetSecond(), second);
}

}  // namespace

TEST(ZYTTime, NewTimeIsMidnight) {
    ExpectTime(ZYTTime(), 0, 0, 0);
}

// Each row is built both by the constructor and by SetTime on a time that is not midnight. This
// shows SetTime replaces every field.
TEST(ZYTTime, ConstructionReadsTheHourModeAndCarries) {
    const struct {
        unsigned long second, minute, hour, mode;
        std::uint32_t h, m, s;
    } rows[] = {
        {0, 0, 12, ZYTTime::HOUR_PM, 12, 0, 0},
        {0, 0, 12, ZYTTime::HOUR_AM, 0, 0, 0},
        {0, 30, 9, ZYTTime::HOUR_PM, 21, 30, 0},
        {0, 0, 11, ZYTTime::HOUR_AM, 11, 0, 0},
        {0, 0, 11, ZYTTime::HOUR_PM, 23, 0, 0},
        {59, 59, 23, ZYTTime::HOUR_24, 23, 59, 59},
        {0, 0, 12, 7, 12, 0, 0},  // any other mode is the 24-hour clock
        {0, 0, 24, ZYTTime::HOUR_24, 0, 0, 0},
        {0, 0, 25, ZYTTime::HOUR_24, 1, 0, 0},
        {0, 0, 13, ZYTTime::HOUR_PM, 1, 0, 0},
        // The carry of the seconds reaches the minutes only ...
        {75, 59, 23, ZYTTime::HOUR_24, 23, 0, 15},
        {3600, 0, 0, ZYTTime::HOUR_24, 0, 0, 0},
        // ... while the given minutes carry into the hour.
        {0, 90, 1, ZYTTime::HOUR_24, 2, 30, 0},
        {0, 60, 11, ZYTTime::HOUR_PM, 0, 0, 0},
        {18446744073709551615ul, 18446744073709551615ul, 18446744073709551615ul, ZYTTime::HOUR_24,
         3, 15, 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.hour) + ":" + std::to_string(row.minute) + ":" +
                     std::to_string(row.second) + " mode " + std::to_string(row.mode));
        ExpectTime(ZYTTime(row.second, row.minute, row.hour, row.mode), row.h, row.m, row.s);
        ZYTTime set(1, 2, 3, ZYTTime::HOUR_24);
        set.SetTime(row.second, row.minute, row.hour, row.mode);
        ExpectTime(set, row.h, row.m, row.s);
    }
}

TEST(ZYTTime, FieldSettersCarryUpwards) {
    // SetSecond(3661) at 10:00:00 gives second 1 and 0 + 61 minutes, which is minute 1 and hour
    // 11.
    ZYTTime time(0, 0, 10, ZYTTime::HOUR_24);
    time.SetSecond(3661);
    ExpectTime(time, 11, 1, 1);
    time.SetSecond(7);
    ExpectTime(time, 11, 1, 7);
    time.SetMinute(59);
    ExpectTime(time, 11, 59, 7);
    time.SetMinute(1500);  // 25 hours
    ExpectTime(time, 12, 0, 7);
    time.SetHour(12, ZYTTime::HOUR_AM);
    ExpectTime(time, 0, 0, 7);
    time.SetHour(3, ZYTTime::HOUR_PM);
    ExpectTime(time, 15, 0, 7);
    time.SetHour(30, ZYTTime::HOUR_24);
    ExpectTime(time, 6, 0, 7);

    ZYTTime late(59, 59, 23, ZYTTime::HOUR_24);
    late.SetSecond(86400);  // 1440 minutes on top of 59
    ExpectTime(late, 23, 59, 0);
    late.SetSecond(60);
    ExpectTime(late, 0, 0, 0);
}

// Each row is also checked in reverse: to - n must give from. For example, 1:00:00 - 86401 wraps n
// to 86399, and 3600 - 86399 = -82799 wraps to 3601, which is 0:59:59 at the destination; 90061
// added to 12:00:00 wraps to 3661, which gives 13:01:01.
TEST(ZYTTime, ArithmeticWrapsAroundMidnight) {
    const struct {
        std::uint32_t h, m, s;
        long n;
        std::uint32_t toH, toM, toS;
    } rows[] = {
        {23, 59, 59, 1, 0, 0, 0},     {0, 0, 0, -1, 23, 59, 59},
        {12, 0, 0, 86400, 12, 0, 0},  {12, 0, 0, 90061, 13, 1, 1},
        {0, 0, 0, 86399, 23, 59, 59}, {1, 0, 0, -86401, 0, 59, 59},
        {6, 30, 0, 0, 6, 30, 0},      {0, 0, 0, 9223372036854775807L, 15, 30, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.h) + ":" + std::to_string(row.m) + ":" +
                     std::to_string(row.s) + " + " + std::to_string(row.n));
        const ZYTTime from(row.s, row.m, row.h, ZYTTime::HOUR_24);
        const ZYTTime to(row.toS, row.toM, row.toH, ZYTTime::HOUR_24);
        EXPECT_EQ(from + row.n, to);
        EXPECT_EQ(to - row.n, from);
        ZYTTime moving(from);
        moving += row.n;
        ExpectTime(moving, row.toH, row.toM, row.toS);
        moving -= row.n;
        EXPECT_EQ(moving, from);
    }
}

TEST(ZYTTime, IncrementDecrementAndAssignmentFromSeconds) {
    ZYTTime time;
    // The postfix decrement returns midnight and leaves 23:59:59.
    EXPECT_EQ(time--, ZYTTime());
    ExpectTime(time, 23, 59, 59);
    EXPECT_EQ(++time, ZYTTime());
    EXPECT_EQ(time++, ZYTTime());
    ExpectTime(time, 0, 0, 1);
    ExpectTime(--time, 0, 0, 0);

    const struct {
        long seconds;
        std::uint32_t h, m, s;
    } rows[] = {{0, 0, 0, 0},     {3725, 1, 2, 5},  {86399, 23, 59, 59},
                {90000, 1, 0, 0}, {-1, 23, 59, 59}, {-86400, 0, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        time = row.seconds;
        ExpectTime(time, row.h, row.m, row.s);
    }
}

TEST(ZYTTime, DifferenceAndComparisons) {
    const ZYTTime early(30, 15, 8, ZYTTime::HOUR_24);
    const ZYTTime late(0, 0, 20, ZYTTime::HOUR_24);
    // 72000 - 29730 = 42270.
    EXPECT_EQ(late - early, 42270);
    EXPECT_EQ(early - late, -42270);
    EXPECT_EQ(early - early, 0);
    EXPECT_TRUE(early < late);
    EXPECT_TRUE(late > early);
    EXPECT_TRUE(early <= early);
    EXPECT_TRUE(early >= early);
    EXPECT_FALSE(early >= late);
    EXPECT_TRUE(early != late);
    EXPECT_TRUE(ZYTTime(0, 0, 12, ZYTTime::HOUR_PM) == ZYTTime(0, 0, 12, ZYTTime::HOUR_24));
}

TEST(ZYTTime, LocaleTexts) {
    const struct {
        const char* locale;
        const char* text;
        const wchar_t* wideText;
    } rows[] = {
        {"de_DE.UTF-8", "21:30:05", L"21:30:05"},
        {"en_US.UTF-8", "09:30:05 PM", L"09:30:05 PM"},
        {"C", "21:30:05", L"21:30:05"},
    };
    const ZYTTime time(5, 30, 21, ZYTTime::HOUR_24);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        // Each named locale must be installed on the machine, or the ASSERT stops the row. en_US
        // formats %X with a 12-hour clock and PM.
        ScopedLocale locale(row.locale);
        ASSERT_TRUE(locale.Ok());
        EXPECT_EQ(time.GetString(), row.text);
        EXPECT_EQ(time.GetWString(), row.wideText);
    }
}

TEST(ZYTTime, CurrentTimeFollowsTheClock) {
    // Half an hour east of UTC, whatever the machine's zone.
    ScopedTimeZone zone("<+0530>-5:30");
    for (bool utc : {false, true}) {
        SCOPED_TRACE(utc ? "GMT" : "local");
        const long offset = utc ? 0 : 19800;
        std::time_t before = std::time(nullptr);
        ZYTTime now = utc ? ZYTTime::GetCurGMTTime() : ZYTTime::GetCurTime();
        std::time_t after = std::time(nullptr);
        // The seconds of the day, counted from the reading before, lie within
        // the readings (a wrap past midnight included).
        long sinceBefore =
            ((now.GetSecondsOfDay() - (before + offset) % 86400) % 86400 + 86400) % 86400;
        EXPECT_LE(sinceBefore, static_cast<long>(after - before)) << now.GetSecondsOfDay();
    }
}
