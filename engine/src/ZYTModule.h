// ZYTModule.h - the engine's handle on one build of a page: its module file
// (a shared object) and its static-data file.
//
// A module is loaded on the first request that needs it and stays loaded
// while requests use it; the application engine (ZYTEngine) decides when to
// build, load, unload and retire it. One request's use:
//
//     ZYTModule::MODULE_LOAD_DATA load{pECB, &app, &appBroker, appId};
//     if (module.LoadModule(&load) == 0) {       // counts one use
//         ZYTMODULEDATA data{&objects, pECB, nullptr};
//         module.ExecuteScript(&data);           // runs the page, no lock
//         module.UnloadModule(&freeData);        // ends the use
//     }
//
// Loading resolves the four entry points of the module interface
// (ZYTModuleInterface.h) by their exported names, asks the module for its
// ZYTMODULEINFO, reads the static-data file (which must have exactly the size
// the module reports) and runs the module's OnLoad once. The module's OnFree
// runs once before it is unloaded. After both, every application lock the
// module's code left held by the calling thread is given back.
//
// Threads: LoadModule, UnloadModule, TryFreeModule and the state getters are
// serialised by the module's own lock, so a module is never unloaded while a
// request holds a use. ExecuteScript runs without the lock: many requests may
// run one module at once. Lock order: the engine's module tables, then a
// module's lock.
#ifndef ZYT_MODULE_H
#define ZYT_MODULE_H

#include <atomic>
#include <cstdint>
#include <ctime>

#include "ZYTBuffer.h"
#include "ZYTEngineFiles.h"
#include "ZYTFileWatch.h"
#include "ZYTIsapi.h"
#include "ZYTModuleInterface.h"
#include "ZYTPage.h"
#include "ZYTString.h"
#include "ZYTThreadLock.h"

class ZYTApplication;
class ZYTApplicationBroker;

// Identifies one build of a page: the module file, the page source and their
// write times. A new one has zero times and empty paths.
class ZYTModuleInfo {
public:
    ZYTModuleInfo() noexcept;
    virtual ~ZYTModuleInfo();
    ZYTModuleInfo(const ZYTModuleInfo&) = default;
    ZYTModuleInfo& operator=(const ZYTModuleInfo&) = default;

    // Compares the module's and the source's write times and paths (byte for
    // byte); the data file's time and path take no part.
    bool operator==(const ZYTModuleInfo& other) const;
    bool operator!=(const ZYTModuleInfo& other) const { return !(*this == other); }

    // Last-write time of the module file.
    FILETIME m_ftModule;
    // Last-write time of the page source when the module was built.
    FILETIME m_ftSource;
    // Write time recorded with the static-data file (the module's time when
    // it was built).
    FILETIME m_ftData;
    // Full path of the module file.
    ZYTString m_strModuleFile;
    // Full path of the page source (the page key of the engine).
    ZYTString m_strSourceFile;
    // Full path of the static-data file: the module path with its ending
    // "so" replaced by "data".
    ZYTString m_strDataFile;
};

class ZYTModule {
public:
    // What a load needs from the request and the engine.
    struct MODULE_LOAD_DATA {
        EXTENSION_CONTROL_BLOCK* pECB;     // the request that causes the load
        ZYTApplication* pApplication;      // handed to OnLoad
        ZYTApplicationBroker* pAppBroker;  // for the full unlock after OnLoad
        ZYTString strAppID;
    };
    // What an unload needs; each engine keeps one for all its modules.
    struct MODULE_FREE_DATA {
        ZYTApplication* pApplication;      // handed to OnFree
        ZYTApplicationBroker* pAppBroker;  // for the full unlock after OnFree
        ZYTString strAppID;
    };

    // An empty module (the module list fills its info).
    explicit ZYTModule(bool bOnlyBinary);
    // The module of a fresh build.
    ZYTModule(const ZYTModuleInfo& info, bool bOnlyBinary);
    // Releases the members only: it neither runs OnFree nor unloads the
    // module file (the engine frees modules before dropping them).
    virtual ~ZYTModule();
    ZYTModule(const ZYTModule&) = delete;
    ZYTModule& operator=(const ZYTModule&) = delete;

    // Makes the module usable for one request and counts the use. Returns 0;
    // 12 when the module file cannot be loaded or its OnLoad refuses (false
    // or an exception); 14 when an entry point is missing or the static-data
    // file is missing, unreadable or not of the size the module reports. On
    // failure the module file is released again and nothing is counted; the
    // next request tries again. Sets the last load time in every case.
    std::uint32_t LoadModule(MODULE_LOAD_DATA* pData);

    // Points pData->pStaticData at the module's static data and runs the
    // page; returns the page's result. The caller holds a use. Exceptions
    // from the page pass through.
    ZYTERROR ExecuteScript(ZYTMODULEDATA* pData) const;

    // Ends one request's use (after every execution, also a failed one).
    // When no use is left and the module's pooling time is 0, frees it:
    // OnFree (exceptions swallowed), the application's full unlock, the
    // module file released.
    void UnloadModule(MODULE_FREE_DATA* pData);

    // Frees the module as UnloadModule does when no request uses it; true
    // then (also when it was not loaded), false while it is in use.
    bool TryFreeModule(MODULE_FREE_DATA* pData);

    // The module's handle (null while not loaded).
    void* GetModuleHandleA() const;
    // When the module was last asked to load (seconds since 1970).
    std::time_t GetLastLoadTime() const noexcept { return m_tLastLoad.load(); }
    // The number of requests using the module.
    std::uint32_t GetModuleCount() const;
    // The pooling time the module reports (ZYT_TIMEOUT_...; minutes).
    std::int32_t GetModuleTimeOut() const;
    // Whether the page is rendered into a static file, and whether it uses
    // the session.
    void GetModes(bool& bStaticPage, bool& bSession) const;
    // The static file name the module reported (informational), or null. A
    // copy kept by the module object: valid while the object lives and until
    // the next load.
    const char* GetStaticPageFilename() const;
    // Whether the engine skips the change check for this module.
    bool IsOnlyBinary() const noexcept { return m_bOnlyBinary; }

    // The build the module stands for. Set before the module is shared.
    const ZYTModuleInfo& GetInfo() const noexcept { return m_Info; }
    void SetInfo(const ZYTModuleInfo& info) {
        m_Info = info;
        m_bChecked = false;
    }

    // What the file-change watch said, before the check that last found
    // this build current, of the page's directory and of the directory of
    // the module file (stamps of ZYTFileWatch; 0: not watched).
    struct WatchMark {
        const ZYTFileWatch::Dir* pPageDir = nullptr;
        std::uint64_t qwPageDir = 0;
        const ZYTFileWatch::Dir* pModuleDir = nullptr;
        std::uint64_t qwModuleDir = 0;
    };

    // The engine's change check notes the stamps of the page and of the
    // module file each time it finds this build current; while both files
    // still have those stamps the build is current without opening them.
    // Read and written under the lock of the engine table holding the module.
    bool IsCheckedAs(const ZYTEngineFiles::FileStamp& source,
                     const ZYTEngineFiles::FileStamp& module) const noexcept {
        return m_bChecked && m_CheckedSource == source && m_CheckedModule == module;
    }
    // Whether the build is current without looking at either file: both
    // directories are watched and nothing changed in them since the mark
    // was taken. The caller has brought the watch up to date (Update). No
    // system call. Under the same lock as IsCheckedAs.
    bool IsUnchangedSinceCheck(const ZYTFileWatch& watch) const noexcept {
        return m_bChecked && m_Mark.qwPageDir != 0 && m_Mark.qwModuleDir != 0 &&
               watch.Stamp(m_Mark.pPageDir) == m_Mark.qwPageDir &&
               watch.Stamp(m_Mark.pModuleDir) == m_Mark.qwModuleDir;
    }
    // Notes the files' stamps and the watch's mark taken before they were
    // read.
    void SetChecked(const ZYTEngineFiles::FileStamp& source, const ZYTEngineFiles::FileStamp& module,
                    const WatchMark& mark) noexcept {
        m_CheckedSource = source;
        m_CheckedModule = module;
        m_Mark = mark;
        m_bChecked = true;
    }
    // The page description of the request that loaded the module; unchanged
    // while the module stays loaded.
    const ZYTPage& GetPage() const noexcept { return m_Page; }

private:
    // Unloads the module file and forgets its entry points and static data.
    // Expects m_Lock.
    void Release() noexcept;
    // OnFree, full unlock, Release. Expects m_Lock and a loaded module.
    void Free(MODULE_FREE_DATA* pData) noexcept;

    ZYTModuleInfo m_Info;
    ZYTPage m_Page;
    void* m_hModule;
    // The module file, open with a shared lock while loaded; -1 otherwise.
    int m_nUseLock;
    std::uint32_t m_dwUseCount;
    ZYTEXECSCRIPTPROC m_pfnExecScript;
    ZYTGETMODULEINFOPROC m_pfnGetModuleInfo;
    ZYTONLOADPROC m_pfnOnLoad;
    ZYTONFREEPROC m_pfnOnFree;
    // Written outside the lock by every load request, read by the pool.
    std::atomic<std::time_t> m_tLastLoad;
    ZYTMODULEINFO m_ModuleInfo;
    bool m_bOnlyBinary;
    mutable ZYTThreadLock m_Lock;
    ZYTBuffer m_StaticData;
    // The module's static file name, copied out of the module's memory.
    ZYTString m_strStaticPageFile;
    // See IsCheckedAs.
    bool m_bChecked;
    ZYTEngineFiles::FileStamp m_CheckedSource;
    ZYTEngineFiles::FileStamp m_CheckedModule;
    WatchMark m_Mark;
};

#endif  // ZYT_MODULE_H
