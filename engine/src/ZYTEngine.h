// ZYTEngine.h - the application engine: serves the requests of one web
// application, mapping each page to its compiled module, building, pooling
// and retiring modules, and running a page with its page objects and the
// visitor's session.
//
// The road of one request (ExecModule):
//   1. LoadModule finds the page's module in the active table (keyed by the
//      page's file-system path). With "CheckSourceCode" on, the write times
//      of the page and of the module file are compared with those recorded
//      at the build, unless the process's file-change watch tells that
//      nothing changed in the directories of both since the last check (no
//      system call for the page then; see FindOrBuild and ZYTFileWatch.h);
//      a missing, unknown or outdated module is built afresh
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
// lock. Lookups, change checks and module loads hold the active table's
// lock; a build gives it up while the compiler and the linker run, so loaded
// pages keep answering and other pages build at the same time (one build a
// page, at most one a processor: ZYTBuildSlots). A failed build is
// remembered (ZYTFailedBuilds) and answered again until the page changes.
// Pages run outside the table's lock.
// Flush (the maintenance thread) only tries the table locks and skips its
// work when a build holds them. The settings lock is taken alone, to copy
// settings.
#ifndef ZYT_ENGINE_H
#define ZYT_ENGINE_H

#include <cstdint>
#include <ctime>
#include <memory>

#include "ZYTApplication.h"
#include "ZYTApplicationBroker.h"
#include "ZYTBuildSlots.h"
#include "ZYTEngineInfo.h"
#include "ZYTFailedBuilds.h"
#include "ZYTIsapi.h"
#include "ZYTLockMap.h"
#include "ZYTModule.h"
#include "ZYTSharedModules.h"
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
    // lock for the whole call except while a build's tools run.
    std::uint32_t LoadModule(EXTENSION_CONTROL_BLOCK* pECB, ZYTModule** ppModule);

    // Translates and compiles the page at strSourcePath under the current
    // build number (which it does not change). 0; a code of the precompiler
    // or compiler. For 5 and 7 the build log, led by the page's own lines
    // of each error, has been sent to the client as a "500 Internal Server
    // Error" page (in production the plain error page of the code) and
    // written to the error log. Expects the active table's lock.
    std::uint32_t MakeModule(const ZYTString& strSourcePath, EXTENSION_CONTROL_BLOCK* pECB);

    // Brings the module of the page at strKey (a page key: the page's
    // file-system path) up to date without a request, as a build ahead of
    // the site's visitors does: 0 with bBuilt false when the page's module is
    // current, 0 with bBuilt true when it was built and registered now (not
    // loaded); otherwise the code of the change check or the build, with the
    // build's log in strLog for 5 and 7. Nothing is sent and nothing is
    // remembered of a failure. Takes the active table's lock, giving it up
    // while the build's tools run, so that several threads may prepare
    // different pages at once.
    std::uint32_t PreparePage(const ZYTString& strKey, bool& bBuilt, ZYTString& strLog);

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
    // What a build holds between processes: the application's build lock,
    // and a build of the page another process made meanwhile.
    struct SharedBuild {
        std::unique_ptr<ZYTSharedModules::BuildLock> pLock;
        bool bFound = false;
        ZYTModuleInfo info;
    };
    // Sets the "ZYTSessionID" cookie of a new session: path "/", HttpOnly,
    // SameSite=Lax, and secure when the request came over HTTPS.
    static void SetSessionCookie(const ZYTRequest& request, ZYTResponse& response,
                                 const ZYTString& strSessionId);
    // The module list's file: ModulesPath + identifier + ".mdl". 0, or 17
    // when the identifier or ModulesPath is empty.
    std::uint32_t GetModuleListPath(ZYTString& strFile);
    // Reads and parses the module list file (codes as LoadModuleList).
    std::uint32_t ReadModuleList(std::uint32_t& dwCounter, bool& bIntact,
                                 std::vector<ZYTModuleInfo>& records);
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
    std::uint32_t CheckFiles(const ZYTString& strKey, ZYTModule* pFound,
                             const ZYTModule::WatchMark& mark, FILETIME& ftSource, bool& bCurrent);
    // Watches the directories of the page and of its module file and reads
    // their stamps, for a check about to look at the files. Expects the
    // active table's lock.
    ZYTModule::WatchMark MarkWatch(const ZYTString& strPage, const ZYTString& strModule);
    // Builds the page, registers the new module under strKey and retires
    // pOld (may be null). Expects the active table's lock.
    std::uint32_t Build(EXTENSION_CONTROL_BLOCK* pECB, const ZYTString& strKey,
                        const FILETIME& ftSource, ZYTModule* pOld, ZYTModule** ppModule);
    // Registers the module just built under build number dwNumber as the
    // page's current build, retires pOld (may be
    // null) and saves the module list. 0 with *ppNew set; 11 or 13 when the
    // module file cannot be read (*ppNew null); 1; or the list's code, with
    // *ppNew registered all the same. Expects the active table's lock.
    std::uint32_t Register(const ZYTString& strKey, const FILETIME& ftSource,
                           std::uint32_t dwNumber, const ZYTString& strModulesPath,
                           ZYTModule* pOld, ZYTModule** ppNew);
    // Registers info under strKey, retires pOld (may be null) and writes the
    // module list (with the application's build lock held). 0 with *ppNew
    // set; 1; or the list's code, with *ppNew registered all the same.
    // Expects the active table's lock.
    std::uint32_t RegisterInfo(const ZYTString& strKey, const ZYTModuleInfo& info,
                               ZYTModule* pOld, ZYTModule** ppNew);
    // With the application's build lock held: reads the module list that
    // strListFile names, raises the build counter to its counter, and finds
    // there a build of the page strKey from the source time ftSource, other
    // than pOld, whose module file is as recorded (another process built it
    // meanwhile). True with info set then. Expects the active table's lock.
    bool FindSharedBuild(const ZYTString& strListFile, const ZYTString& strKey,
                         const FILETIME& ftSource, ZYTModule* pOld, ZYTModuleInfo& info);
    // SaveModuleList with the application's build lock held.
    std::uint32_t WriteModuleList(const ZYTString& strFile);
    // The build of a claimed page: when another build of the page holds the
    // claim, waits for it with the table's lock given up and returns an
    // internal "look again" code; else takes a build number and builds under
    // it with the table's lock given up while the tools run (one processor
    // slot). Before it builds, it takes the application's lock between
    // processes (into shared, held until the module list is written) and
    // uses a build of the page another process made meanwhile: 0 with
    // shared.bFound and shared.info set then. Otherwise 0 with dwNumber set,
    // or the code of MakeModule (the number given back). Expects the active
    // table's lock.
    std::uint32_t BuildClaimed(ZYTBuildSlots::PageClaim& claim, const ZYTString& strKey,
                               const FILETIME& ftSource, SharedBuild& shared,
                               std::uint32_t& dwNumber, ZYTString& strModulesPath,
                               ZYTString& strLog);
    // Takes back the number of a failed build when no later build took the
    // next one. Expects the active table's lock.
    void GiveBackNumber(std::uint32_t dwNumber);
    // MakeModule under build number dwNumber, without an answer: also tells
    // the modules directory the build used, and for 5 and 7 gives the build
    // log in strLog. Needs no lock.
    std::uint32_t MakeModule(const ZYTString& strSourcePath, std::uint32_t dwNumber,
                             ZYTString& strModulesPath, ZYTString& strLog);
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
    // Pages whose last build failed, answered without a build until they
    // change.
    ZYTFailedBuilds m_FailedBuilds;
    // The process's file-change watch (see FindOrBuild).
    ZYTFileWatch& m_Watch;
    // Pages being built now, and the processors their builds may use.
    ZYTBuildSlots m_BuildSlots;
};

#endif  // ZYT_ENGINE_H
