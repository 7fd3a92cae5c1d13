#include "ZYTApplicationLookup.h"

#include <memory>
#include <new>
#include <string>

#include "ZYTEngineErrors.h"
#include "ZYTExtension.h"
#include "ZYTServerCalls.h"
#include "ZYTSessionBroker.h"
#include "ZYTThreadLock.h"

namespace {

// The metabase prefix every application path starts with ("/LM/").
constexpr std::uint32_t kMetabasePrefixLength = 4;

}  // namespace

std::uint32_t GetAppID(EXTENSION_CONTROL_BLOCK* pEcb, ZYTString& strId) {
    ZYTString strPath;
    if (!ReadServerVariable(pEcb, "APPL_MD_PATH", strPath)) {
        return ZYT_ERROR_SERVER_CALL;
    }
    // The path after the prefix with "/" made "_" and ASCII letters made
    // lower case. Not through the thread's locale: a page may switch it, and
    // one application must keep one id (it names the application's files).
    char buffer[256];
    std::string heap;
    std::uint32_t dwLength = 0;
    char* pId = buffer;
    if (strPath.Length() > kMetabasePrefixLength) {
        dwLength = strPath.Length() - kMetabasePrefixLength;
        if (dwLength > sizeof buffer) {
            heap.resize(dwLength);
            pId = heap.data();
        }
        const char* pFrom = strPath.GetPtr() + kMetabasePrefixLength;
        for (std::uint32_t i = 0; i < dwLength; ++i) {
            char c = pFrom[i];
            pId[i] = c == '/' ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    strId.Empty();
    strId.Add(pId, dwLength);
    return ZYT_OK;
}

std::uint32_t GetApplicationEngine(EXTENSION_CONTROL_BLOCK* pEcb, ZYTEngine** ppEngine) {
    ZYTString strId;
    std::uint32_t dwResult = GetAppID(pEcb, strId);
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    ZYTThreadLockHandler hold(EngineMap);
    hold.Lock();
    if (ZYTEngine* pEngine = EngineMap(strId)) {
        *ppEngine = pEngine;
        return ZYT_OK;
    }
    std::unique_ptr<ZYTEngine> pEngine(new (std::nothrow) ZYTEngine(
        GlobalEngineInfo, strId, GlobalAppBroker, GlobalSessionBroker));
    if (!pEngine) {
        return ZYT_ERROR_OUT_OF_MEMORY;
    }
    if (pEngine->GetConstructionError() != ZYT_OK) {
        return pEngine->GetConstructionError();
    }
    if (!EngineMap.Add(strId, pEngine.get())) {
        return ZYT_ERROR_OUT_OF_MEMORY;
    }
    ZYTEngine* pAdded = pEngine.release();
    // An engine without a readable list simply starts with no known modules.
    pAdded->LoadModuleList();
    *ppEngine = pAdded;
    return ZYT_OK;
}
