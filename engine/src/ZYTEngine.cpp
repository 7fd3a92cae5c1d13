#include "ZYTEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZYTEngineErrors.h"
#include "ZYTHandle.h"
#include "ZYTImpersonation.h"
#include "ZYTServerCalls.h"
#include "ZYTSessionBroker.h"

// STAND-IN: see the header for what this engine does not do yet.

ZYTEngine::ZYTEngine(GLOBAL_ENGINE_INFO& info, const ZYTString& strAppId,
                     ZYTApplicationBroker& appBroker, ZYTSessionBroker& sessionBroker)
    : m_dwError(ZYT_OK),
      m_Info(info),
      m_dwBuildCounter(0),
      m_strAppID(strAppId),
      m_pSessionBroker(&sessionBroker),
      m_Application(appBroker, strAppId),
      m_pAppBroker(&appBroker) {
    if (!m_pSessionBroker->InitApplication(m_strAppID)) {
        m_dwError = ZYT_ERROR_SESSION_MANAGER;
    }
    if (!m_pAppBroker->InitApplication(m_strAppID)) {
        m_dwError = ZYT_ERROR_APPLICATION_MANAGER;
    }
}

ZYTEngine::~ZYTEngine() {
    m_pAppBroker->CleanupApplication(m_strAppID);
    m_pSessionBroker->CleanupApplication(m_strAppID);
}

std::uint32_t ZYTEngine::GetPagePath(EXTENSION_CONTROL_BLOCK* pEcb, ZYTString& strPath) {
    ZYTString strScript;
    if (!ReadServerVariable(pEcb, "SCRIPT_NAME", strScript)) {
        return ZYT_ERROR_SCRIPT_NOT_FOUND;
    }
    if (pEcb->lpszPathInfo != nullptr && strScript == pEcb->lpszPathInfo) {
        strPath = pEcb->lpszPathTranslated;
        return ZYT_OK;
    }
    return MapUrlToPath(pEcb, strScript, strPath) ? ZYT_OK : ZYT_ERROR_SCRIPT_NOT_FOUND;
}

std::uint32_t ZYTEngine::ExecModule(EXTENSION_CONTROL_BLOCK* pEcb) {
    ZYTString strPage;
    std::uint32_t dwResult = GetPagePath(pEcb, strPage);
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    ZYTImpersonation impersonation;
    if (!impersonation.IsReverted()) {
        return ZYT_ERROR_IMPERSONATION;
    }
    ZYTHandle page(::open(strPage.GetPtr(), O_RDONLY | O_CLOEXEC));
    if (!page.IsValid()) {
        return ZYT_ERROR_SCRIPT_NOT_FOUND;
    }
    struct stat info;
    if (::fstat(page.Get(), &info) != 0) {
        return ZYT_ERROR_SCRIPT_INFO;
    }
    // A directory is no page.
    if (!S_ISREG(info.st_mode)) {
        return ZYT_ERROR_SCRIPT_NOT_FOUND;
    }
    // STAND-IN: the module pool would find, build and run the page's module
    // here.
    return ZYT_ERROR_MODULE_LOAD;
}

std::uint32_t ZYTEngine::LoadModuleList() {
    return ZYT_ERROR_MODULE_LIST_OPEN;
}

void ZYTEngine::Flush() {
    m_pSessionBroker->Flush();
}
