// ZYTExtension.h - the three entry points of ZYT.so, the only names the
// extension exports.
//
// Loading ZYT.so builds the process-wide objects in this order:
// GlobalEngineInfo, GlobalAppBroker, GlobalSessionBroker, EngineMap,
// m_MaintenanceThread; unloading it destroys them in the reverse order
// (destroying EngineMap destroys every application engine while both brokers
// still exist).
#ifndef ZYT_EXTENSION_H
#define ZYT_EXTENSION_H

#include "ZYTApplicationBroker.h"
#include "ZYTDefs.h"
#include "ZYTIsapi.h"

// The application broker of the process (the store of every application's
// values), built when the extension is loaded.
extern ZYTApplicationBroker GlobalAppBroker;

extern "C" {

// Fills in version 2.0 and the description "ZYT", then starts the engine:
// reads "zyt.conf" (FALSE when it cannot be loaded; the server must not use
// the extension then), loads the session-manager and application-manager
// plug-ins (a plug-in that cannot be loaded leaves its store in memory) and
// starts the maintenance thread. TRUE otherwise.
ZYT_API BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer);

// Serves one request; called on many threads at once. Always answers
// HSE_STATUS_SUCCESS: a request that cannot be served gets an error page
// (an engine error code, the message of a ZYTException that escaped, or code
// 26 for any other exception), and the extension goes on serving.
ZYT_API DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* pECB);

// Stops the maintenance thread (it is woken from its wait and waited for; the
// flags are ignored) and answers TRUE. Everything else is released when the
// file is unloaded.
ZYT_API BOOL TerminateExtension(DWORD dwFlags);
}

#endif  // ZYT_EXTENSION_H
