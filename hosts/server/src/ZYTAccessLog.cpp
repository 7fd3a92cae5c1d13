/*
 * Builds and writes access-log lines. Open picks the descriptor: none, standard output, or an
 * appended file that the object then owns and closes. FormatLine assembles one common-log-format
 * line from the request's fields and a given date. Write adds the current log date and hands the
 * whole line to ZYTWriteLogLine in a single write. AppendEscaped keeps text the client sent from
 * breaking the quoted request field.
 */
#include "ZYTAccessLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ZYTHttpDate.h"

namespace {

// Copies text, replacing control bytes, DEL, bytes 0x80 and up, the quote and the backslash with
// \xHH. A target such as /a"b becomes /a\x22b, so the quoted field stays one field.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
            char buffer[8];
            // "\x", two hex digits and the terminator take five bytes, within the buffer of eight.
            std::snprintf(buffer, sizeof(buffer), "\\x%02X", u);
            out += buffer;
        } else {
            out += c;
        }
    }
}

}  // namespace

int ZYTOpenLogFile(const std::string& file, const char* what, std::string& error) {
    // O_APPEND puts each write at the current end of the file, even when other writers append to
    // the same file.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::string("cannot open ") + what + " " + file + ": " + std::strerror(errno);
    }
    return fd;
}

void ZYTWriteLogLine(int fd, const std::string& line) {
    // Only EINTR is retried; any other failure, or a short write, loses the rest of the line.
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
}

ZYTAccessLog::~ZYTAccessLog() {
    // Standard output is never owned, so it is never closed here.
    if (m_bOwned) {
        ::close(m_nFd);
    }
}

bool ZYTAccessLog::Open(const std::string& target, std::string& error) {
    // m_nFd stays -1, so Write does nothing.
    if (target.empty() || target == "off") {
        return true;
    }
    if (target == "-") {
        m_nFd = STDOUT_FILENO;
        return true;
    }
    m_nFd = ZYTOpenLogFile(target, "the access log", error);
    m_bOwned = m_nFd >= 0;
    return m_bOwned;
}

std::string ZYTAccessLog::FormatLine(std::string_view remoteAddress, std::string_view date,
                                     std::string_view method, std::string_view target,
                                     unsigned version, unsigned status, std::uint64_t bytes) {
    std::string line;
    // The 96 bytes cover the fixed text and a typical address, date and method; the target is the
    // part that can be long.
    line.reserve(96 + target.size());
    line.append(remoteAddress.data(), remoteAddress.size());
    line += " - - [";
    line.append(date.data(), date.size());
    line += "] \"";
    if (method.empty()) {
        // No request line could be read (a broken or over-long header).
        line += "-\" ";
    } else {
        AppendEscaped(line, method);
        line += ' ';
        AppendEscaped(line, target);
        // Any version other than 10 is written as HTTP/1.1.
        line += version == 10 ? " HTTP/1.0\" " : " HTTP/1.1\" ";
    }
    line += std::to_string(status);
    line += ' ';
    // A count of zero bytes is shown as "-", as the common log format does.
    line += bytes == 0 ? std::string("-") : std::to_string(bytes);
    line += '\n';
    return line;
}

void ZYTAccessLog::Write(std::string_view remoteAddress, std::string_view method,
                         std::string_view target, unsigned version, unsigned status,
                         std::uint64_t bytes) const {
    if (m_nFd < 0) {
        return;
    }
    ZYTWriteLogLine(m_nFd,
                    FormatLine(remoteAddress, ZYTLogDate(), method, target, version, status, bytes));
}
