// ZYTHostSettings: the environment read once at start.
#include "ZYTHostSettings.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "ZYTErrorLog.h"
#include "ZYTSession.h"
#include "ZYTSessionBroker.h"

namespace {

// A whole decimal number up to dwMax; false for anything else.
bool ParseNumber(const char* pszText, std::uint32_t dwMax, std::uint32_t& dwValue) {
    // Requiring a leading digit keeps signs and spaces away from strtoull, which would wrap "-1"
    // to a huge value; "" fails here too.
    if (pszText == nullptr || *pszText < '0' || *pszText > '9') {
        return false;
    }
    char* pEnd = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(pszText, &pEnd, 10);
    // errno catches values past unsigned long long, *pEnd catches trailing text such as "12x", and
    // dwMax the range: "99999999999" exceeds 0xFFFFFFFF.
    if (errno != 0 || *pEnd != '\0' || n > dwMax) {
        return false;
    }
    dwValue = static_cast<std::uint32_t>(n);
    return true;
}

bool IsYes(const char* pszText) {
    if (pszText == nullptr) {
        return false;
    }
    for (const char* yes : {"1", "true", "on", "yes"}) {
        // Case-insensitive, so "ON" and "Yes" count; any other text is false.
        if (strcasecmp(pszText, yes) == 0) {
            return true;
        }
    }
    return false;
}

const char* GetEnvironment(const char* pszName) {
    return std::getenv(pszName);
}

}  // namespace

ZYTHostSettings::ZYTHostSettings() noexcept
    : dwMaxSessions(ZYTSessionBroker::DEFAULT_MAX_SESSIONS),
      dwSessionLockTimeoutMs(ZYTSessionBroker::DEFAULT_LOCK_TIMEOUT),
      bStrongSessionIDs(false),
      bProduction(false) {}

ZYTHostSettings ZYTHostSettings::From(const char* (*pfnGet)(const char* pszName)) {
    ZYTHostSettings settings;
    // On a parse failure dwMaxSessions keeps the constructor's default.
    ParseNumber(pfnGet("ZYT_MAX_SESSIONS"), 0xFFFFFFFFu, settings.dwMaxSessions);
    std::uint32_t dwSeconds;
    // At most a day: the time a visitor's second request may wait.
    if (ParseNumber(pfnGet("ZYT_SESSION_LOCK_TIMEOUT"), 86400, dwSeconds)) {
        // The 86400 limit keeps the product within 32 bits: 86400 * 1000 = 86,400,000 ms; "5"
        // gives 5000.
        settings.dwSessionLockTimeoutMs = dwSeconds * 1000;
    }
    settings.bStrongSessionIDs = IsYes(pfnGet("ZYT_STRONG_SESSION_IDS"));
    settings.bProduction = IsYes(pfnGet("ZYT_PRODUCTION"));
    return settings;
}

ZYTHostSettings ZYTHostSettings::FromEnvironment() {
    return From(GetEnvironment);
}

void ApplyHostSettings(const ZYTHostSettings& settings) {
    GlobalSessionBroker.SetMaxSessions(settings.dwMaxSessions);
    GlobalSessionBroker.SetLockTimeout(settings.dwSessionLockTimeoutMs);
    ZYTSession::SetStrongIDs(settings.bStrongSessionIDs);
    ZYTErrorLog::SetProduction(settings.bProduction);
}
