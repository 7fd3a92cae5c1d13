// ZYTErrorLog: entries on standard error, and the host's answer mode.
#include "ZYTErrorLog.h"

#include <unistd.h>

#include <ctime>
#include <string>

#include "ZYTServerCalls.h"

namespace ZYTErrorLog {

const char* const kModeVariable = "ZYT_MODE";
const char* const kProductionMode = "production";

void Write(const ZYTString& strText) noexcept {
    try {
        char stamp[32] = "";
        std::time_t now = std::time(nullptr);
        std::tm parts;
        if (::localtime_r(&now, &parts) != nullptr) {
            std::strftime(stamp, sizeof(stamp), "[%Y-%m-%d %H:%M:%S] ", &parts);
        }
        std::string entry = stamp;
        entry += "zyt: ";
        entry.append(strText.GetPtr(), strText.Length());
        if (entry.back() != '\n') {
            entry += '\n';
        }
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

bool IsProduction(EXTENSION_CONTROL_BLOCK* pECB) {
    ZYTString strMode;
    return pECB != nullptr && ReadServerVariable(pECB, kModeVariable, strMode) &&
           strMode == kProductionMode;
}

}  // namespace ZYTErrorLog
