/*
 * Writes the error log. Open picks standard error, nothing, or an owned appended file. Refused
 * limits each distinct cause text to one line per steady-clock second: per cause it keeps the last
 * second it wrote and the count dropped since, and adds that count to its next line. Note writes
 * lines with no limit. The map is guarded by m_Lock, and the write itself happens after the lock
 * is released.
 */
#include "ZYTErrorLog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "ZYTAccessLog.h"
#include "ZYTHttpDate.h"

namespace {

// Distinct causes remembered for rate limiting; the texts are the server's
// own, so this bounds nothing a client controls, but it keeps the map small
// if a cause ever carries a detail.
const std::size_t kMaxCauses = 256;

// The steady clock does not follow wall-clock changes, so these seconds only count up.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ZYTErrorLog::~ZYTErrorLog() {
    if (m_bOwned) {
        ::close(m_nFd);
    }
}

bool ZYTErrorLog::Open(const std::string& target, std::string& error) {
    if (target == "off") {
        return true;
    }
    // Unlike the access log, an empty target means standard error, not no log.
    if (target.empty() || target == "-") {
        m_nFd = STDERR_FILENO;
        return true;
    }
    m_nFd = ZYTOpenLogFile(target, "the error log", error);
    m_bOwned = m_nFd >= 0;
    return m_bOwned;
}

std::string ZYTErrorLog::FormatLine(std::string_view client, unsigned status,
                                    std::string_view cause, std::uint64_t dropped) {
    std::string line;
    line.append(client.data(), client.size());
    line += " refused";
    if (status != 0) {
        line += ' ';
        line += std::to_string(status);
    }
    line += ": ";
    for (char c : cause) {
        unsigned char u = static_cast<unsigned char>(c);
        // Only control bytes and DEL are escaped here; bytes 0x80 and up pass through, unlike in
        // the access log.
        if (u < 0x20 || u == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\x%02X", u);
            line += buffer;
        } else {
            line += c;
        }
    }
    if (dropped > 0) {
        line += " (" + std::to_string(dropped) + " more left out)";
    }
    line += '\n';
    return line;
}

void ZYTErrorLog::Refused(std::string_view client, unsigned status, std::string_view cause) {
    if (m_nFd < 0) {
        return;
    }
    std::uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        auto it = m_Causes.find(cause);
        if (it == m_Causes.end()) {
            if (m_Causes.size() >= kMaxCauses) {
                // Clearing forgets every cause's state, so a line may follow another of the same
                // cause within a second, and dropped counts not yet written are lost.
                m_Causes.clear();
            }
            it = m_Causes.emplace(std::string(cause), Cause()).first;
        }
        std::int64_t now = NowSeconds();
        // A refusal in the same second as this cause's last line is counted and not written.
        // Example: three refusals in second 5 and one in second 6 write a line at 5 and drop two;
        // the line at 6 ends "(2 more left out)".
        if (it->second.lastSecond == now) {
            ++it->second.dropped;
            return;
        }
        it->second.lastSecond = now;
        dropped = it->second.dropped;
        it->second.dropped = 0;
    }
    // The line is built and written outside the lock, so a slow write does not hold up other
    // threads.
    ZYTWriteLogLine(m_nFd, "[" + ZYTLogDate() + "] " + FormatLine(client, status, cause, dropped));
}

void ZYTErrorLog::Note(std::string_view text) {
    if (m_nFd >= 0) {
        ZYTWriteLogLine(m_nFd, "[" + ZYTLogDate() + "] " + std::string(text) + "\n");
    }
}
