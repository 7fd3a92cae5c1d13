#include "ZYTHttpDate.h"

#include <cstdio>
#include <cstring>

namespace {

struct CachedText {
    std::time_t second = -1;
    std::string text;
};

}  // namespace

std::string ZYTFormatHttpDate(std::time_t t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char buffer[64];
    // strftime's %a and %b follow the locale; HTTP wants the English names.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(buffer, sizeof(buffer), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buffer;
}

const std::string& ZYTHttpDate() {
    thread_local CachedText cache;
    std::time_t now = std::time(nullptr);
    if (now != cache.second) {
        cache.second = now;
        cache.text = ZYTFormatHttpDate(now);
    }
    return cache.text;
}

const std::string& ZYTLogDate() {
    thread_local CachedText cache;
    std::time_t now = std::time(nullptr);
    if (now != cache.second) {
        cache.second = now;
        struct tm tm;
        localtime_r(&now, &tm);
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        long offset = tm.tm_gmtoff / 60;
        char sign = offset < 0 ? '-' : '+';
        if (offset < 0) {
            offset = -offset;
        }
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld",
                      tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                      tm.tm_sec, sign, offset / 60, offset % 60);
        cache.text = buffer;
    }
    return cache.text;
}

bool ZYTParseHttpDate(const std::string& text, std::time_t& t) {
    // The engine switches the process locale to the environment's; glibc's
    // strptime matches %a and %b against the English names as well as the
    // current locale's, so the dates read the same in any locale.
    static const char* const kFormats[] = {
        "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
        "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
        "%a %b %e %H:%M:%S %Y",       // asctime
    };
    for (const char* format : kFormats) {
        struct tm tm;
        std::memset(&tm, 0, sizeof(tm));
        const char* end = strptime(text.c_str(), format, &tm);
        if (end != nullptr && *end == 0) {
            t = timegm(&tm);
            return t != static_cast<std::time_t>(-1);
        }
    }
    return false;
}
