/*
 * Tests that ZYTWString's constructors, assignments and concatenations with ZYTDate, ZYTTime and
 * ZYTDateTime each use the value's wide locale text. The UTC0 zone and the German locale fix the
 * expected strings, including the zone name in the date-time form. A null date or date-time adds
 * nothing.
 */
#include "ZYTWString.h"

#include <gtest/gtest.h>

#include "ZYTDate.h"
#include "ZYTDateTime.h"
#include "ZYTTime.h"
#include "ZYTTimeTestSupport.h"

// Every calendar operand of ZYTWString stands for the value's wide locale
// text.
TEST(ZYTDateWString, CalendarOperandsUseTheWideLocaleText) {
    ScopedTimeZone zone("UTC0");
    // The test stops if the German locale is missing rather than comparing against texts it cannot
    // produce.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok());
    const ZYTDate date(1, 3, 2004);
    const ZYTTime time(37, 49, 8, ZYTTime::HOUR_24);
    const ZYTDateTime dateTime(date, time, 0);
    const wchar_t* dateText = L"01.03.2004";
    const wchar_t* timeText = L"08:49:37";
    const wchar_t* dateTimeText = L"Mo 01 M\u00e4r 2004 08:49:37 UTC";

    EXPECT_EQ(ZYTWString(date), dateText);
    EXPECT_EQ(ZYTWString(time), timeText);
    EXPECT_EQ(ZYTWString(dateTime), dateTimeText);

    ZYTWString s = L"x";
    s = date;
    EXPECT_EQ(s, dateText);
    s = time;
    EXPECT_EQ(s, timeText);
    s = dateTime;
    EXPECT_EQ(s, dateTimeText);

    s = L"Am ";
    s += date;
    s += L", ";
    s += time;
    s += L"; ";
    s += dateTime;
    EXPECT_EQ(s, L"Am 01.03.2004, 08:49:37; Mo 01 M\u00e4r 2004 08:49:37 UTC");

    const ZYTWString prefix = L"<";
    EXPECT_EQ(prefix + date, L"<01.03.2004");
    EXPECT_EQ(prefix + time, L"<08:49:37");
    EXPECT_EQ(prefix + dateTime, L"<Mo 01 M\u00e4r 2004 08:49:37 UTC");
    // The + operators build new strings and leave the prefix unchanged.
    EXPECT_EQ(prefix, L"<");

    const ZYTWString suffix = L">";
    EXPECT_EQ(date + suffix, L"01.03.2004>");
    EXPECT_EQ(time + suffix, L"08:49:37>");
    EXPECT_EQ(dateTime + suffix, L"Mo 01 M\u00e4r 2004 08:49:37 UTC>");
}

TEST(ZYTDateWString, NullDateAddsNothing) {
    ZYTWString s = L"before";
    // A null date and a null date-time both have empty texts, so appending them leaves the string
    // as it was.
    s += ZYTDate();
    s += ZYTDateTime();
    EXPECT_EQ(s, L"before");
    // Assigning a null date clears the string.
    s = ZYTDate();
    EXPECT_EQ(s, L"");
}
