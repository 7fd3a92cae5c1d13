// ZYTErrorLog: entries on standard error, and the host's answer mode.
#include "ZYTErrorLog.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>

namespace ZYTErrorLog {

namespace {

std::atomic<bool> g_bProduction{false};

}  // namespace

void Write(const ZYTString& strText) noexcept {
    try {
        // stamp starts empty so that, when localtime_r fails, the entry simply begins with "zyt: "
        // and carries no date.
        char stamp[32] = "";
        std::time_t now = std::time(nullptr);
        std::tm parts;
        if (::localtime_r(&now, &parts) != nullptr) {
            std::strftime(stamp, sizeof(stamp), "[%Y-%m-%d %H:%M:%S] ", &parts);
        }
        std::string entry = stamp;
        entry += "zyt: ";
        entry.append(strText.GetPtr(), strText.Length());
        // entry is never empty at this point because "zyt: " was appended, so back() is always
        // valid, even for an empty text.
        if (entry.back() != '\n') {
            entry += '\n';
        }
        // The loop resumes after a partial write so the rest of the entry still reaches standard
        // error. A zero or negative result, such as an error or a closed descriptor, ends the loop
        // and the remainder is dropped.
        std::size_t done = 0;
        while (done < entry.size()) {
            ssize_t n = ::write(STDERR_FILENO, entry.data() + done, entry.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // No memory for the entry: nothing to be done.
    }
}

bool IsProduction() noexcept {
    return g_bProduction.load(std::memory_order_relaxed);
}

void SetProduction(bool bProduction) noexcept {
    g_bProduction.store(bProduction, std::memory_order_relaxed);
}

}  // namespace ZYTErrorLog
