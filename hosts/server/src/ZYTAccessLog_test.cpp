/*
 * Checks FormatLine against fixed lines, with the date replaced by "D". Also checks the date
 * helpers against one known instant written in the three HTTP date forms.
 */
#include "ZYTAccessLog.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "ZYTHttpDate.h"

TEST(ZYTAccessLog, WritesTheCommonLogFormat) {
    struct Row {
        const char* method;
        const char* target;
        unsigned version;
        unsigned status;
        std::uint64_t bytes;
        const char* line;
    } rows[] = {
        {"GET", "/hello.zyt?x=1", 11, 200, 2326,
         "127.0.0.1 - - [D] \"GET /hello.zyt?x=1 HTTP/1.1\" 200 2326\n"},
        {"HEAD", "/", 10, 304, 0, "127.0.0.1 - - [D] \"HEAD / HTTP/1.0\" 304 -\n"},
        {"GET", "/a\"b\\c\x01", 11, 404, 10,
         "127.0.0.1 - - [D] \"GET /a\\x22b\\x5Cc\\x01 HTTP/1.1\" 404 10\n"},
        {"", "", 11, 431, 32, "127.0.0.1 - - [D] \"-\" 431 32\n"},
    };
    for (const Row& row : rows) {
        // The expected line appears in any failure message, so a failing row can be told apart.
        SCOPED_TRACE(row.line);
        EXPECT_EQ(ZYTAccessLog::FormatLine("127.0.0.1", "D", row.method, row.target, row.version,
                                           row.status, row.bytes),
                  row.line);
    }
}

TEST(ZYTHttpDate, FormatsAndReadsTheHttpDateForms) {
    // 784111777 seconds since the epoch is the instant written in each text below: the preferred
    // form, the obsolete form with a long weekday and a two-digit year, and the asctime form.
    EXPECT_EQ(ZYTFormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994"}) {
        SCOPED_TRACE(text);
        std::time_t t = 0;
        ASSERT_TRUE(ZYTParseHttpDate(text, t));
        EXPECT_EQ(t, 784111777);
    }
    std::time_t t = 0;
    EXPECT_FALSE(ZYTParseHttpDate("yesterday", t));
    // Text after a complete date makes parsing fail instead of being ignored.
    EXPECT_FALSE(ZYTParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT trailing", t));
    // The current dates must have each form's fixed width: 29 characters as in "Sun, 06 Nov 1994
    // 08:49:37 GMT", and 26 as in "10/Oct/2000:13:55:36 -0700".
    EXPECT_EQ(ZYTHttpDate().size(), 29u);
    EXPECT_EQ(ZYTLogDate().size(), 26u);
}
