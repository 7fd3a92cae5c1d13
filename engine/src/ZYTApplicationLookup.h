// ZYTApplicationLookup.h - from a request to the engine of its application.
//
// The application identifier comes from the server variable "APPL_MD_PATH":
// without its first four characters ("/LM/"), every "/" replaced by "_", in
// lower case. "/LM/W3SVC/1/ROOT/Shop" gives "w3svc_1_root_shop". The
// identifier keys EngineMap, names the application's files and is passed to
// both brokers.
#ifndef ZYT_APPLICATION_LOOKUP_H
#define ZYT_APPLICATION_LOOKUP_H

#include <cstdint>

#include "ZYTEngine.h"
#include "ZYTIsapi.h"
#include "ZYTLockMap.h"
#include "ZYTString.h"

// Application identifier -> its engine, owned by the map. Built when the
// extension is loaded; destroying it destroys every engine. Accessed only
// under its own lock.
extern ZYTLockMap<ZYTString, ZYTEngine> EngineMap;

// The application identifier of the request in strId. 0, or 26 when the
// server refuses "APPL_MD_PATH" (strId is then unchanged).
std::uint32_t GetAppID(EXTENSION_CONTROL_BLOCK* pEcb, ZYTString& strId);

// Finds the engine of the request's application in EngineMap, or creates it
// there (and has it read its module list) on the application's first
// request. 0 with *ppEngine set; otherwise the code of GetAppID, 1 when the
// engine cannot be created, or 28/29 when a broker refused the application
// (no engine is kept then, so the next request tries again). Takes the
// EngineMap lock for the whole lookup, so there is exactly one engine per
// application; the lock is released on return.
std::uint32_t GetApplicationEngine(EXTENSION_CONTROL_BLOCK* pEcb, ZYTEngine** ppEngine);

#endif  // ZYT_APPLICATION_LOOKUP_H
