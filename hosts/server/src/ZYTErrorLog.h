// ZYTErrorLog.h - the error log of zyt-server: one line for each request or
// connection the server refuses, saying why and naming the client:
//
//     [10/Oct/2000:13:55:36 -0700] 203.0.113.9:51234 refused 431: header over the limit
//
// A client that repeats a fault must not flood the log: each cause writes
// at most one line a second, and the next line it writes says how many were
// left out meanwhile.
#ifndef ZYT_ERROR_LOG_H
#define ZYT_ERROR_LOG_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

class ZYTErrorLog {
public:
    ZYTErrorLog() = default;
    ~ZYTErrorLog();
    ZYTErrorLog(const ZYTErrorLog&) = delete;
    ZYTErrorLog& operator=(const ZYTErrorLog&) = delete;

    // Opens target: a file (created, appended to), "" or "-" for standard
    // error, "off" for no log. False with a reason when the file cannot be
    // opened.
    bool Open(const std::string& target, std::string& error);

    // Logs a refusal of client ("address:port") with status (0: the
    // connection was closed without an answer) for cause, unless cause
    // already wrote a line within the last second. Control bytes in cause
    // are escaped. Thread-safe.
    void Refused(std::string_view client, unsigned status, std::string_view cause);

    // Logs a line of the server's own (a setting it could not apply), not
    // rate-limited. Thread-safe.
    void Note(std::string_view text);

    // The line Refused writes, without the date; dropped is the count of
    // lines of that cause left out before it.
    static std::string FormatLine(std::string_view client, unsigned status,
                                  std::string_view cause, std::uint64_t dropped);

private:
    struct Cause {
        std::int64_t lastSecond = -1;
        std::uint64_t dropped = 0;
    };

    int m_nFd = -1;
    bool m_bOwned = false;
    std::mutex m_Lock;
    std::map<std::string, Cause, std::less<>> m_Causes;
};

#endif  // ZYT_ERROR_LOG_H
