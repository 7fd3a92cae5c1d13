/*
 * Checks that each calendar type used as a ZYTString operand becomes its locale text, under a
 * fixed zone and the German locale. It covers construction, assignment, appending and both orders
 * of +. A second test shows that null values contribute nothing.
 */
#include "ZYTString.h"

#include <gtest/gtest.h>

#include "ZYTDate.h"
#include "ZYTDateTime.h"
#include "ZYTTime.h"
#include "ZYTTimeTestSupport.h"

// Every calendar operand of ZYTString stands for the value's locale text.
TEST(ZYTDateString, CalendarOperandsUseTheLocaleText) {
    // A POSIX TZ string for UTC with no offset, so the %c text ends in UTC.
    ScopedTimeZone zone("UTC0");
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok());
    const ZYTDate date(6, 11, 1994);
    // The arguments run second, minute, hour, giving 08:49:37.
    const ZYTTime time(37, 49, 8, ZYTTime::HOUR_24);
    const ZYTDateTime dateTime(date, time, 0);
    const char* dateText = "06.11.1994";
    const char* timeText = "08:49:37";
    const char* dateTimeText = "So 06 Nov 1994 08:49:37 UTC";

    EXPECT_EQ(ZYTString(date), dateText);
    EXPECT_EQ(ZYTString(time), timeText);
    EXPECT_EQ(ZYTString(dateTime), dateTimeText);

    ZYTString s = "x";
    s = date;
    EXPECT_EQ(s, dateText);
    s = time;
    EXPECT_EQ(s, timeText);
    s = dateTime;
    EXPECT_EQ(s, dateTimeText);

    s = "Am ";
    s += date;
    s += ", ";
    s += time;
    s += "; ";
    s += dateTime;
    EXPECT_EQ(s, "Am 06.11.1994, 08:49:37; So 06 Nov 1994 08:49:37 UTC");

    const ZYTString prefix = "<";
    EXPECT_EQ(prefix + date, "<06.11.1994");
    EXPECT_EQ(prefix + time, "<08:49:37");
    EXPECT_EQ(prefix + dateTime, "<So 06 Nov 1994 08:49:37 UTC");
    // Checks that + left its left operand unchanged.
    EXPECT_EQ(prefix, "<");

    const ZYTString suffix = ">";
    EXPECT_EQ(date + suffix, "06.11.1994>");
    EXPECT_EQ(time + suffix, "08:49:37>");
    EXPECT_EQ(dateTime + suffix, "So 06 Nov 1994 08:49:37 UTC>");
}

// Null values format as empty text, so appending them changes nothing and assigning a null date
// empties s.
TEST(ZYTDateString, NullDateAddsNothing) {
    ZYTString s = "before";
    s += ZYTDate();
    s += ZYTDateTime();
    EXPECT_EQ(s, "before");
    s = ZYTDate();
    EXPECT_EQ(s, "");
}
