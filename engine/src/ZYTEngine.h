// ZYTEngine.h - the application engine: serves the requests of one web
// application, mapping each page to its compiled module, building, pooling and
// retiring modules, and running a page with its page objects and session.
//
// STAND-IN: this class does not do its job yet. It registers its application
// with both brokers, owns the application's ZYTApplication and maps a request
// to its page file, answering code 2
// when the page does not exist; for a page that exists it answers code 12
// ("Could not load the DLL module."), because no module can be built or
// loaded yet. The module tables, the module list, builds, module loading and
// page execution (LoadModule, MakeModule, TryUnloadModules,
// TryDeleteUnusedDlls, SaveModuleList) come with the module pool.
#ifndef ZYT_ENGINE_H
#define ZYT_ENGINE_H

#include <cstdint>

#include "ZYTApplication.h"
#include "ZYTApplicationBroker.h"
#include "ZYTEngineInfo.h"
#include "ZYTIsapi.h"
#include "ZYTString.h"

class ZYTSessionBroker;

class ZYTEngine {
public:
    // Builds the application object over appBroker and registers the
    // application with both brokers, the session broker first. A refusal is
    // kept as the construction error: 28 when the session broker refused, 29
    // when the application broker did (29 wins when both did). The settings
    // and the brokers must outlive the engine.
    ZYTEngine(GLOBAL_ENGINE_INFO& info, const ZYTString& strAppId, ZYTApplicationBroker& appBroker,
              ZYTSessionBroker& sessionBroker);
    // Ends the application in the application broker, then in the session
    // broker.
    virtual ~ZYTEngine();
    ZYTEngine(const ZYTEngine&) = delete;
    ZYTEngine& operator=(const ZYTEngine&) = delete;

    // 0, or the code of the broker that refused the application.
    std::uint32_t GetConstructionError() const noexcept { return m_dwError; }
    const ZYTString& GetAppID() const noexcept { return m_strAppID; }
    // The application's shared values, handed to every page of the
    // application and to its module load and free handlers.
    ZYTApplication& GetApplication() noexcept { return m_Application; }

    // Serves one request: 0, or an engine error code for the caller to turn
    // into an error page. Stand-in: 2 for a missing page, 12 otherwise.
    std::uint32_t ExecModule(EXTENSION_CONTROL_BLOCK* pEcb);
    // Reads the application's module list. Stand-in: there is no list yet;
    // answers 20 ("Could not open module list file.") and knows no modules.
    std::uint32_t LoadModuleList();
    // Periodic work of the maintenance thread. Stand-in: flushes the session
    // broker only; there are no modules to unload or delete.
    void Flush();

private:
    // The page's file-system path: the translated path when the script name
    // is the whole path information, else the script name mapped by the
    // server. 0 or 2.
    std::uint32_t GetPagePath(EXTENSION_CONTROL_BLOCK* pEcb, ZYTString& strPath);

    std::uint32_t m_dwError;
    GLOBAL_ENGINE_INFO& m_Info;
    // (The active and retired module tables go here.)
    std::uint32_t m_dwBuildCounter;
    ZYTString m_strAppID;
    ZYTSessionBroker* m_pSessionBroker;
    ZYTApplication m_Application;
    ZYTApplicationBroker* m_pAppBroker;
};

#endif  // ZYT_ENGINE_H
