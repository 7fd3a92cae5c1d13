// ZYTAccessLog.h - the access log in the common log format, one line per
// response:
//
//     127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /hello.zyt HTTP/1.1" 200 2326
//
// Each line is written with one write(2) to a file opened for appending, so
// lines from many threads never interleave and none is held back in a
// buffer when the process ends.
#ifndef ZYT_ACCESS_LOG_H
#define ZYT_ACCESS_LOG_H

#include <cstdint>
#include <string>
#include <string_view>

// Opens file for a log: created if missing (mode 0644), appended to,
// closed on exec. The descriptor, or -1 with a reason naming what ("the
// access log") in error.
int ZYTOpenLogFile(const std::string& file, const char* what, std::string& error);
// Writes line to fd with one write(2), so that lines from many threads never
// interleave; a log that cannot be written must not stop the server, so a
// failure loses the line.
void ZYTWriteLogLine(int fd, const std::string& line);

class ZYTAccessLog {
public:
    ZYTAccessLog() = default;
    ~ZYTAccessLog();
    ZYTAccessLog(const ZYTAccessLog&) = delete;
    ZYTAccessLog& operator=(const ZYTAccessLog&) = delete;

    // Opens target: a file (created, appended to), "-" for standard output,
    // "off" or "" for no log. False with a reason when the file cannot be
    // opened.
    bool Open(const std::string& target, std::string& error);
    bool IsOpen() const { return m_nFd >= 0; }

    // Writes one line. method and target are written as the client sent
    // them, with quotes, backslashes and control bytes escaped as \xHH; an
    // empty method (no request line was read) gives the request "-". bytes 0
    // is written "-". Thread-safe.
    void Write(std::string_view remoteAddress, std::string_view method, std::string_view target,
               unsigned version, unsigned status, std::uint64_t bytes) const;

    // The line Write writes, without its date: for tests.
    static std::string FormatLine(std::string_view remoteAddress, std::string_view date,
                                  std::string_view method, std::string_view target,
                                  unsigned version, unsigned status, std::uint64_t bytes);

private:
    int m_nFd = -1;
    bool m_bOwned = false;
};

#endif  // ZYT_ACCESS_LOG_H
