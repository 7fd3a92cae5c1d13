// A session-manager plug-in for tests. It keeps copies of the sessions in its
// own table and counts every call ("calls:GetSession", "calls:OnInitApp:<app>",
// ...). A test changes its answers with the settings "result:<entry>" (the
// result of that entry) and "refuse:<app>" (OnInitApp refuses the
// application).
//
// Built in variants by compile definitions:
//   ZYT_TEST_ONLY_GETSESSION  exports _ZYTSESMNG_GetSession alone
//   ZYT_TEST_REQUIRED_ONLY    exports the two required entries alone
//   ZYT_TEST_LOAD_FAILS       _ZYTSESMNG_OnLoad answers false
#include "ZYTSessionManager.h"

#include "ZYTTestPluginControl.h"

namespace {

std::map<std::string, ZYTSession> g_Sessions;  // "<app>/<id>" -> session; under g_ControlLock

}  // namespace

extern "C" {

ZYT_API std::uint32_t _ZYTSESMNG_GetSession(const ZYTString& strAppId,
                                            const ZYTString& strSessionId, ZYTSession& session) {
    Count("GetSession");
    std::uint32_t dwForced = Setting("result:GetSession", 0);
    if (dwForced != 0) {
        return dwForced;
    }
    std::lock_guard<std::mutex> hold(g_ControlLock);
    auto it = g_Sessions.find(Text(strAppId) + "/" + Text(strSessionId));
    if (it == g_Sessions.end()) {
        return 0xFFFFFFFFu;
    }
    session = it->second;
    return 0;
}

#ifndef ZYT_TEST_ONLY_GETSESSION
ZYT_API std::uint32_t _ZYTSESMNG_SetSession(const ZYTString& strAppId,
                                            const ZYTString& strSessionId,
                                            const ZYTSession& session) {
    Count("SetSession");
    std::uint32_t dwForced = Setting("result:SetSession", 0);
    if (dwForced != 0) {
        return dwForced;
    }
    std::lock_guard<std::mutex> hold(g_ControlLock);
    g_Sessions.erase(Text(strAppId) + "/" + Text(strSessionId));
    g_Sessions.emplace(Text(strAppId) + "/" + Text(strSessionId), session);
    return 0;
}
#endif

#if !defined(ZYT_TEST_ONLY_GETSESSION) && !defined(ZYT_TEST_REQUIRED_ONLY)
ZYT_API bool _ZYTSESMNG_Flush() {
    Count("Flush");
    return Setting("result:Flush", 1) != 0;
}

ZYT_API bool _ZYTSESMNG_OnInitApp(const ZYTString& strAppId) {
    Count("OnInitApp:" + Text(strAppId));
    return Setting("refuse:" + Text(strAppId), 0) == 0;
}

ZYT_API bool _ZYTSESMNG_OnCleanupApp(const ZYTString& strAppId) {
    Count("OnCleanupApp:" + Text(strAppId));
    return true;
}

ZYT_API bool _ZYTSESMNG_OnLoad() {
    Count("OnLoad");
#ifdef ZYT_TEST_LOAD_FAILS
    return false;
#else
    return true;
#endif
}
#endif

ZYT_API void _ZYTSESMNG_OnUnload() {
    Count("OnUnload");
}
}
