#include "ZYTExtension.h"

#include <cstring>

#include "ZYTApplicationLookup.h"
#include "ZYTEngine.h"
#include "ZYTEngineErrors.h"
#include "ZYTEngineInfo.h"
#include "ZYTErrorPages.h"
#include "ZYTHostSettings.h"
#include "ZYTException.h"
#include "ZYTMaintenanceThread.h"
#include "ZYTSessionBroker.h"

// The process-wide objects. They are defined together, in this order, because
// only within one file does C++ fix the order of construction (and the
// reverse order of destruction at unload).
GLOBAL_ENGINE_INFO GlobalEngineInfo;
ZYTApplicationBroker GlobalAppBroker;
ZYTSessionBroker GlobalSessionBroker;
ZYTLockMap<ZYTString, ZYTEngine> EngineMap;
ZYTMaintenanceThread m_MaintenanceThread;

namespace {

const char kDescription[] = "ZYT";

}  // namespace

extern "C" {

ZYT_API BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer) {
    if (pVer == nullptr) {
        return FALSE;
    }
    pVer->dwExtensionVersion = HSE_VERSION;
    std::memset(pVer->lpszExtensionDesc, 0, sizeof(pVer->lpszExtensionDesc));
    std::memcpy(pVer->lpszExtensionDesc, kDescription, sizeof(kDescription));
    if (!LoadConfiguration()) {
        return FALSE;
    }
    try {
        // The plug-in paths are copied under the settings lock; the brokers
        // are loaded outside it, since no other lock may be taken inside it.
        ZYTString strSessionManager, strAppManager;
        {
            ZYTThreadLockHandler hold(GlobalEngineInfo.Lock);
            hold.Lock();
            strSessionManager = GlobalEngineInfo.SessionManagerPath;
            strAppManager = GlobalEngineInfo.AppManagerPath;
        }
        // A plug-in that cannot be loaded leaves the broker in memory mode:
        // not a reason to refuse starting.
        GlobalSessionBroker.Load(strSessionManager);
        GlobalAppBroker.Load(strAppManager);
        ApplyHostSettings(ZYTHostSettings::FromEnvironment());
        m_MaintenanceThread.Start(nullptr);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

ZYT_API DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* pECB) {
    if (pECB == nullptr) {
        return HSE_STATUS_SUCCESS;
    }
    try {
        ZYTEngine* pEngine = nullptr;
        std::uint32_t dwResult = GetApplicationEngine(pECB, &pEngine);
        if (dwResult == ZYT_OK) {
            dwResult = pEngine->ExecModule(pECB);
        }
        if (dwResult != ZYT_OK) {
            SendErrorMessage(pECB, dwResult);
        }
    } catch (const ZYTException& e) {
        SendErrorMessage(pECB, e.GetMsg().GetPtr());
    } catch (...) {
        SendErrorMessage(pECB, ZYT_ERROR_SERVER_CALL);
    }
    return HSE_STATUS_SUCCESS;
}

ZYT_API BOOL TerminateExtension(DWORD) {
    m_MaintenanceThread.Kill(0);
    return TRUE;
}

}  // extern "C"
