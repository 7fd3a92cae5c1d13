// ZYTEngine.h - the application engine: serves the requests of one web
// application, mapping each page to its compiled module, building, pooling
// and retiring modules, and running a page with its page objects and the
// visitor's session.
//
// The road of one request (ExecModule):
//   1. LoadModule finds the page's module in the active table (keyed by the
//      page's file-system path). With "CheckSourceCode" on, the write times
//      of the page and of the module file are compared with those recorded
//      at the build; a missing, unknown or outdated module is built afresh
//      (ZYTPrecompiler, ZYTCompiler) under the next build number, the old
//      build is retired and the module list rewritten.
//   2. The module is loaded (ZYTModule) and the page runs on fresh page
//      objects. A page with sessions gets the visitor's stored session
//      through the "ZYTSessionID" cookie, or a new one whose identifier goes
//      out in that cookie; a static-mode page runs on a ZYTStaticPageConv.
//      A known session's lock (ZYTSessionLocks.h) is held from the look-up
//      until the session is stored, so the requests of one session run one
//      at a time; a request that cannot get it in time is answered with
//      error 31.
//   3. Afterwards the application locks the page left are given back, the
//      module use ends, and a session holding values is stored.
//
// Files of an application (B = "ZYT_" + build number + "_" + identifier):
// EnginePath + B + ".cpp" (removed after the build), ModulesPath + B + ".so"
// and B + ".data" (the module; removed once retired and unused), and
// ModulesPath + identifier + ".mdl", the module list, which lets a restarted
// engine use its modules without building them again. Build numbers only
// grow, also across restarts, so a build never reuses the file name of one
// that may still be loaded.
//
// Locks, in this order: the active table, the retired table, a module's own
// lock. A build holds the active table's lock, so the application's other
// requests wait while one of its pages is compiled; pages run outside it.
// Flush (the maintenance thread) only tries the table locks and skips its
// work when a build holds them. The settings lock is taken alone, to copy
// settings.
#ifndef ZYT_ENGINE_H
#define ZYT_ENGINE_H

#include <cstdint>
#include <ctime>

#include "ZYTApplication.h"
#include "ZYTApplicationBroker.h"
#include "ZYTEngineInfo.h"
#include "ZYTIsapi.h"
#include "ZYTLockMap.h"
#include "ZYTModule.h"
#include "ZYTString.h"

class ZYTRequest;
class ZYTResponse;
class ZYTSessionBroker;

class ZYTEngine {
public:
    // The name of the session cookie.
    static const char* const SESSION_COOKIE;

    // Builds the application object over appBroker and registers the
    // application with both brokers, the session broker first. A refusal is
    // kept as the construction error: 28 when the session broker refused, 29
    // when the application broker did (29 wins when both did). The settings
    // and the brokers must outlive the engine.
    ZYTEngine(GLOBAL_ENGINE_INFO& info, const ZYTString& strAppId, ZYTApplicationBroker& appBroker,
              ZYTSessionBroker& sessionBroker);
    // Frees every module no request uses (their OnFree runs while the
    // application is still registered), ends the application in the
    // application broker and then in the session broker, and deletes the
    // files of retired builds. No request may run meanwhile.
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
    // into an error page (for 5 and 7 the build log has been sent already).
    // An exception the page throws is written into the page's output (a
    // ZYTException) or gives 16.
    std::uint32_t ExecModule(EXTENSION_CONTROL_BLOCK* pECB);

    // Finds, checks, builds if needed and loads the module of the request's
    // page; 0 with *ppModule set and one use counted for the caller, who
    // ends it with UnloadModule(GetFreeData()). Takes the active table's
    // lock for the whole call.
    std::uint32_t LoadModule(EXTENSION_CONTROL_BLOCK* pECB, ZYTModule** ppModule);

    // Translates and compiles the page at strSourcePath under the current
    // build number (which it does not change). 0; a code of the precompiler
    // or compiler. For 5 and 7 the build log has been sent to the client as
    // a "500 Internal Server Error" page. Expects the active table's lock.
    std::uint32_t MakeModule(const ZYTString& strSourcePath, EXTENSION_CONTROL_BLOCK* pECB);

    // Frees the loaded modules of the table that no request uses and that
    // were last asked for more than their pooling time ago, at the current
    // time or at tNow (seconds since 1970); a module asked for after tNow is
    // not idle. Skipped when the table's lock is held elsewhere.
    void TryUnloadModules(ZYTLockMap<ZYTString, ZYTModule>* pModules);
    void TryUnloadModules(ZYTLockMap<ZYTString, ZYTModule>* pModules, std::time_t tNow);

    // Frees the retired builds that no request uses and deletes their module
    // and data files; a build whose files cannot be deleted stays for a later
    // try. Skipped when the retired table's lock is held elsewhere.
    void TryDeleteUnusedDlls();

    // The periodic work: expired sessions, idle modules, retired builds. The
    // second form takes the current time (seconds since 1970).
    void Flush();
    void Flush(std::time_t tNow);

    // Writes the module list: 0; 17 when the identifier or ModulesPath is
    // empty; 21 when the file cannot be created or written.
    std::uint32_t SaveModuleList();
    // Reads the module list and registers its modules, unloaded: 0; 17; 20
    // when the file cannot be opened; 18 when it cannot be read; 19 when it
    // is not a module list or is damaged (its records are then ignored, but a
    // build counter from an intact header is kept).
    std::uint32_t LoadModuleList();

    // The text of strPath before its last "/" (empty when there is none).
    static void GetDirectoryFromPath(const ZYTString& strPath, ZYTString& strDir);

    // What every module of the engine is freed with.
    ZYTModule::MODULE_FREE_DATA* GetFreeData() noexcept { return &m_FreeData; }
    // The number the next build gets.
    std::uint32_t GetBuildCounter();

private:
    // Sets the "ZYTSessionID" cookie of a new session: path "/", HttpOnly,
    // SameSite=Lax, and secure when the request came over HTTPS.
    static void SetSessionCookie(const ZYTRequest& request, ZYTResponse& response,
                                 const ZYTString& strSessionId);
    // The module list's file: ModulesPath + identifier + ".mdl". 0, or 17
    // when the identifier or ModulesPath is empty.
    std::uint32_t GetModuleListPath(ZYTString& strFile);
    typedef ZYTLockMap<ZYTString, ZYTModule> MODULES;

    // The page's file-system path: the translated path when the script name
    // is the whole path information, else the script name mapped by the
    // server. 0 or 2.
    std::uint32_t GetPagePath(EXTENSION_CONTROL_BLOCK* pECB, ZYTString& strPath);
    // The change check and the build of LoadModule. Expects the active
    // table's lock.
    std::uint32_t FindOrBuild(EXTENSION_CONTROL_BLOCK* pECB, const ZYTString& strKey,
                              ZYTModule** ppModule);
    // The full change check: opens the page at strKey and, when pFound is
    // not null, its module file and compares their write times with
    // pFound's build. 0 with ftSource set and bCurrent telling whether pFound
    // is current (false also when its module file cannot be opened); 2 for
    // a page that cannot be opened or is no regular file, 3 when its
    // information cannot be read, 13 for the module file's. Notes the files'
    // stamps in a current pFound. Expects the active table's lock.
    std::uint32_t CheckFiles(const ZYTString& strKey, ZYTModule* pFound, FILETIME& ftSource,
                             bool& bCurrent);
    // Builds the page, registers the new module under strKey and retires
    // pOld (may be null). Expects the active table's lock.
    std::uint32_t Build(EXTENSION_CONTROL_BLOCK* pECB, const ZYTString& strKey,
                        const FILETIME& ftSource, ZYTModule* pOld, ZYTModule** ppModule);
    // MakeModule, also telling the modules directory the build used.
    std::uint32_t MakeModule(const ZYTString& strSourcePath, EXTENSION_CONTROL_BLOCK* pECB,
                             ZYTString& strModulesPath);
    // Loads pModule for this request.
    std::uint32_t Load(ZYTModule* pModule, EXTENSION_CONTROL_BLOCK* pECB);

    std::uint32_t m_dwError;
    GLOBAL_ENGINE_INFO& m_Info;
    // Page path -> its current build. Owns its modules.
    MODULES m_ActiveModules;
    // Page path + "\n" + module path -> a superseded build, until it is
    // freed and its files are deleted. Owns its modules.
    MODULES m_RetiredModules;
    // Guarded by the active table's lock.
    std::uint32_t m_dwBuildCounter;
    ZYTString m_strAppID;
    ZYTSessionBroker* m_pSessionBroker;
    ZYTApplication m_Application;
    ZYTApplicationBroker* m_pAppBroker;
    ZYTModule::MODULE_FREE_DATA m_FreeData;
};

#endif  // ZYT_ENGINE_H
