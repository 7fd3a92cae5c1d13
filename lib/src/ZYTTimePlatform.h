// ZYTTimePlatform.h - the calendar classes' use of the platform: the system
// clock, the local time zone and the locale's time formatter. Private to
// ZYTLib.
#ifndef ZYT_TIME_PLATFORM_H
#define ZYT_TIME_PLATFORM_H

#include <cstddef>
#include <ctime>
#include <string>

#include "ZYTString.h"

namespace zyt_time {

// The current time from the system clock broken down in local time (utc
// false) or in UTC; tm_isdst as the zone gives it.
std::tm ReadClock(bool bUtc);

// The daylight-saving flag the local time zone gives the wall-clock time in
// tm (tm_isdst is ignored): positive, 0, or -1 when the zone cannot tell.
int LocalDST(std::tm tm);

// tm formatted with pattern by the current locale. The result must take fewer
// than dwChars characters (the terminator needs the last one); otherwise it
// is empty.
ZYTString Format(const char* pszPattern, const std::tm& tm, std::size_t dwChars);
std::wstring FormatWide(const wchar_t* pwszPattern, const std::tm& tm, std::size_t dwChars);

// Sets every category of the process locale; false when not accepted.
bool SetProcessLocale(const ZYTString& strName);

}  // namespace zyt_time

#endif  // ZYT_TIME_PLATFORM_H
