// ZYTHttpDate.h - the current time as the texts a server writes many times a
// second, formatted at most once a second per thread.
#ifndef ZYT_HTTP_DATE_H
#define ZYT_HTTP_DATE_H

#include <ctime>
#include <string>

// The current time for a Date header: "Sun, 06 Nov 1994 08:49:37 GMT". The
// reference stays valid until the calling thread's next call.
const std::string& ZYTHttpDate();
// The current local time for the access log: "10/Oct/2000:13:55:36 -0700".
const std::string& ZYTLogDate();
// A time as for a Date header (for Last-Modified).
std::string ZYTFormatHttpDate(std::time_t t);
// Reads the three date forms HTTP allows (IMF-fixdate, RFC 850, asctime).
// False for anything else.
bool ZYTParseHttpDate(const std::string& text, std::time_t& t);

#endif  // ZYT_HTTP_DATE_H
