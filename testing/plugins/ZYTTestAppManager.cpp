// An application-manager plug-in for tests. It keeps values in its own
// table and counts every call ("calls:GetValue", "calls:Lock:<app>", ...).
// A test changes its answers with the settings "result:<entry>" (the result
// of that entry) and "refuse:<app>" (OnInitApp refuses the application).
//
// Built in variants by compile definitions:
//   ZYT_TEST_WITHOUT_FULLUNLOCK  lacks the required _ZYTAPPMNG_FullUnlock
//   ZYT_TEST_LOAD_FAILS          _ZYTAPPMNG_OnLoad answers false
#include "ZYTApplicationManager.h"

#include "ZYTTestPluginControl.h"

namespace {

std::map<std::string, ZYTVariant> g_Values;  // "<app>/<name>" -> value; under g_ControlLock

bool BoolResult(const std::string& entry) {
    return Setting("result:" + entry, 1) != 0;
}

}  // namespace

extern "C" {

ZYT_API std::uint32_t _ZYTAPPMNG_GetValue(const ZYTString& strAppId, const ZYTString& strName,
                                          ZYTVariant& value) {
    Count("GetValue");
    std::uint32_t dwForced = Setting("result:GetValue", 0);
    if (dwForced != 0) {
        return dwForced;
    }
    std::lock_guard<std::mutex> hold(g_ControlLock);
    auto it = g_Values.find(Text(strAppId) + "/" + Text(strName));
    if (it == g_Values.end()) {
        return 0xFFFFFFFFu;
    }
    value = it->second;
    return 0;
}

ZYT_API std::uint32_t _ZYTAPPMNG_SetValue(const ZYTString& strAppId, const ZYTString& strName,
                                          const ZYTVariant& value) {
    Count("SetValue");
    std::uint32_t dwForced = Setting("result:SetValue", 0);
    if (dwForced != 0) {
        return dwForced;
    }
    std::lock_guard<std::mutex> hold(g_ControlLock);
    g_Values[Text(strAppId) + "/" + Text(strName)] = value;
    return 0;
}

ZYT_API bool _ZYTAPPMNG_Lock(const ZYTString& strAppId) {
    Count("Lock:" + Text(strAppId));
    return BoolResult("Lock");
}

ZYT_API bool _ZYTAPPMNG_Unlock(const ZYTString& strAppId) {
    Count("Unlock:" + Text(strAppId));
    return BoolResult("Unlock");
}

#ifndef ZYT_TEST_WITHOUT_FULLUNLOCK
ZYT_API bool _ZYTAPPMNG_FullUnlock(const ZYTString& strAppId) {
    Count("FullUnlock:" + Text(strAppId));
    return BoolResult("FullUnlock");
}
#endif

ZYT_API bool _ZYTAPPMNG_Flush() {
    Count("Flush");
    return BoolResult("Flush");
}

ZYT_API bool _ZYTAPPMNG_OnInitApp(const ZYTString& strAppId) {
    Count("OnInitApp:" + Text(strAppId));
    return Setting("refuse:" + Text(strAppId), 0) == 0;
}

ZYT_API bool _ZYTAPPMNG_OnCleanupApp(const ZYTString& strAppId) {
    Count("OnCleanupApp:" + Text(strAppId));
    return true;
}

ZYT_API bool _ZYTAPPMNG_OnLoad() {
    Count("OnLoad");
#ifdef ZYT_TEST_LOAD_FAILS
    return false;
#else
    return true;
#endif
}

ZYT_API void _ZYTAPPMNG_OnUnload() {
    Count("OnUnload");
}
}
