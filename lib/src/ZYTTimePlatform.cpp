// ZYTTimePlatform: the system clock, the local time zone and the locale's
// time formatter, for the calendar classes.
#include "ZYTTimePlatform.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "ZYTLocale.h"

namespace zyt_time {

std::tm ReadClock(bool bUtc) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (bUtc) {
        gmtime_r(&now, &tm);
    } else {
        // localtime_r need not look at TZ again; tzset makes a changed zone
        // count from the next reading on.
        tzset();
        localtime_r(&now, &tm);
    }
    return tm;
}

int LocalDST(std::tm tm) {
    tm.tm_isdst = -1;
    errno = 0;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0) {
        return -1;
    }
    return tm.tm_isdst;
}

// strftime and wcsftime run under the thread's own copy of the process
// locale, so that another thread switching the locale meanwhile cannot pull
// the locale data away from under the formatter.

ZYTString Format(const char* pszPattern, const std::tm& tm, std::size_t dwChars) {
    ZYTLocale::Scope scope;
    // The limit counts characters: in a multibyte code page each may take up
    // to MB_CUR_MAX bytes.
    char text[512];
    std::size_t room = dwChars * MB_CUR_MAX;
    if (room > sizeof text) {
        room = sizeof text;
    }
    std::size_t bytes = std::strftime(text, room, pszPattern, &tm);
    if (bytes == 0) {
        return ZYTString();
    }
    std::size_t chars = std::mbstowcs(nullptr, text, 0);
    if (chars == static_cast<std::size_t>(-1) || chars >= dwChars) {
        return ZYTString();
    }
    return ZYTString(text);
}

std::wstring FormatWide(const wchar_t* pwszPattern, const std::tm& tm, std::size_t dwChars) {
    ZYTLocale::Scope scope;
    wchar_t text[128];
    std::size_t room = dwChars < 128 ? dwChars : 128;
    std::size_t chars = std::wcsftime(text, room, pwszPattern, &tm);
    return std::wstring(text, chars);
}

bool SetProcessLocale(const ZYTString& strName) {
    return ZYTLocale::Set(strName);
}

}  // namespace zyt_time
