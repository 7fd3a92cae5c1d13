// ZYTHostSettings.h - settings a host gives the engine beside "zyt.conf".
//
// "zyt.conf" holds the engine's own keys, and the settings console writes
// exactly those; settings that belong to the way a site is hosted come
// from the host instead, as variables of the process environment that the
// host sets before it loads ZYT.so (zyt-server from its options):
//
//   ZYT_MAX_SESSIONS          most sessions one application keeps in memory
//                             (0: no limit; default 100000)
//   ZYT_SESSION_LOCK_TIMEOUT  seconds a request waits for its session while
//                             another request of the session runs (default 30)
//   ZYT_STRONG_SESSION_IDS    "1", "true", "on" or "yes": session
//                             identifiers carry 128 more random bits
//   ZYT_PRODUCTION            "1", "true", "on" or "yes": production answers
//                             (no build logs, source or paths in error pages;
//                             see ZYTErrorLog.h)
//
// A value that is not a number where one is expected keeps the default.
#ifndef ZYT_HOST_SETTINGS_H
#define ZYT_HOST_SETTINGS_H

#include <cstdint>

struct ZYTHostSettings {
    std::uint32_t dwMaxSessions;
    std::uint32_t dwSessionLockTimeoutMs;
    bool bStrongSessionIDs;
    bool bProduction;

    // The defaults.
    ZYTHostSettings() noexcept;
    // The settings the environment gives (getenv: call it while no other
    // thread changes the environment, as at the extension's start).
    static ZYTHostSettings FromEnvironment();
    // The same from a lookup function, for tests.
    static ZYTHostSettings From(const char* (*pfnGet)(const char* pszName));
};

// Hands the settings to the session broker, the session numbers and the
// error pages.
void ApplyHostSettings(const ZYTHostSettings& settings);

#endif  // ZYT_HOST_SETTINGS_H
