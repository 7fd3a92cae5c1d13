// ZYTApplicationBroker: the in-memory value store and the application-manager
// plug-in, which is loaded here with dlopen.
#include "ZYTApplicationBroker.h"

#include <dlfcn.h>

#include "ZYTPtr.h"
#include "ZYTThreadLock.h"

namespace {

// Failure codes of the in-memory store (the engine's "Cannot save
// Application information" and "Cannot retrieve Application information").
constexpr std::uint32_t kSaveFailed = 32;
constexpr std::uint32_t kRetrieveFailed = 33;

// Looks up an exported symbol of the loaded module and casts it to the plug-in's function-pointer
// type; a missing symbol gives null, which Load checks for the required entries.
template <class PROC>
PROC FindEntry(void* hModule, const char* pszName) {
    return reinterpret_cast<PROC>(dlsym(hModule, pszName));
}

}  // namespace

// Starts with no plug-in, so every operation goes to the in-memory store until a Load succeeds.
ZYTApplicationBroker::ZYTApplicationBroker() noexcept {
    ClearPlugin();
}

ZYTApplicationBroker::~ZYTApplicationBroker() {
    Unload();
}

// A null m_hModule is what every operation tests to choose the in-memory store over the plug-in.
void ZYTApplicationBroker::ClearPlugin() noexcept {
    m_hModule = nullptr;
    m_pfnGetValue = nullptr;
    m_pfnSetValue = nullptr;
    m_pfnFlush = nullptr;
    m_pfnLock = nullptr;
    m_pfnUnlock = nullptr;
    m_pfnFullUnlock = nullptr;
    m_pfnOnInitApp = nullptr;
    m_pfnOnCleanupApp = nullptr;
    m_pfnOnLoad = nullptr;
    m_pfnOnUnload = nullptr;
}

// Runs on a refused plug-in that Load has half set up as well, so OnUnload can be called on a
// module whose OnLoad never ran.
void ZYTApplicationBroker::Unload() {
    if (m_pfnOnUnload != nullptr) {
        m_pfnOnUnload();
    }
    if (m_hModule != nullptr) {
        dlclose(m_hModule);
    }
    ClearPlugin();
}

// Replaces any current plug-in: the old one is unloaded first even when the new path then fails,
// which leaves the in-memory store in use. Flush, OnInitApp, OnCleanupApp, OnLoad and OnUnload are
// optional; GetValue, SetValue, Lock, Unlock and FullUnlock are required.
bool ZYTApplicationBroker::Load(const ZYTString& strPath) {
    Unload();
    // An empty name would hand back the program itself.
    if (strPath.IsEmpty()) {
        return false;
    }
    void* hModule = dlopen(strPath.GetPtr(), RTLD_NOW | RTLD_LOCAL);
    if (hModule == nullptr) {
        return false;
    }
    m_hModule = hModule;
    m_pfnGetValue = FindEntry<ZYTAPPMNG_GETVALUEPROC>(hModule, "_ZYTAPPMNG_GetValue");
    m_pfnSetValue = FindEntry<ZYTAPPMNG_SETVALUEPROC>(hModule, "_ZYTAPPMNG_SetValue");
    m_pfnFlush = FindEntry<ZYTAPPMNG_BOOLPROC>(hModule, "_ZYTAPPMNG_Flush");
    m_pfnLock = FindEntry<ZYTAPPMNG_APPPROC>(hModule, "_ZYTAPPMNG_Lock");
    m_pfnUnlock = FindEntry<ZYTAPPMNG_APPPROC>(hModule, "_ZYTAPPMNG_Unlock");
    m_pfnFullUnlock = FindEntry<ZYTAPPMNG_APPPROC>(hModule, "_ZYTAPPMNG_FullUnlock");
    m_pfnOnInitApp = FindEntry<ZYTAPPMNG_APPPROC>(hModule, "_ZYTAPPMNG_OnInitApp");
    m_pfnOnCleanupApp = FindEntry<ZYTAPPMNG_APPPROC>(hModule, "_ZYTAPPMNG_OnCleanupApp");
    m_pfnOnLoad = FindEntry<ZYTAPPMNG_BOOLPROC>(hModule, "_ZYTAPPMNG_OnLoad");
    m_pfnOnUnload = FindEntry<ZYTAPPMNG_VOIDPROC>(hModule, "_ZYTAPPMNG_OnUnload");
    if (m_pfnGetValue == nullptr || m_pfnSetValue == nullptr || m_pfnLock == nullptr ||
        m_pfnUnlock == nullptr || m_pfnFullUnlock == nullptr) {
        Unload();
        return false;
    }
    {
        ZYTThreadLockHandler hold(m_Store);
        hold.Lock();
        // Once a plug-in is accepted, the in-memory values are dropped, so unloading it later does
        // not bring back data stored before it.
        m_Store.RemoveAll(true);
    }
    // A false OnLoad makes Load return false but leaves the plug-in loaded and in use.
    return m_pfnOnLoad == nullptr || m_pfnOnLoad();
}

bool ZYTApplicationBroker::Flush() {
    if (m_hModule != nullptr && m_pfnFlush != nullptr) {
        return m_pfnFlush();
    }
    return true;
}

bool ZYTApplicationBroker::InitApplication(const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        // A plug-in without OnInitApp accepts every application.
        return m_pfnOnInitApp == nullptr || m_pfnOnInitApp(strAppId);
    }
    try {
        ZYTPtr<VALUES> pValues(new VALUES());
        ZYTThreadLockHandler hold(m_Store);
        hold.Lock();
        // Add replaces (and destroys) a table already stored under the name.
        m_Store.Add(strAppId, pValues.GetPtr());
        // Detach comes only after Add succeeded: if Add throws, the ZYTPtr still owns the new
        // table and deletes it.
        pValues.Detach();
        return true;
    } catch (...) {
        // No memory for the application's table: the application cannot run.
        return false;
    }
}

bool ZYTApplicationBroker::CleanupApplication(const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnOnCleanupApp == nullptr || m_pfnOnCleanupApp(strAppId);
    }
    ZYTThreadLockHandler hold(m_Store);
    hold.Lock();
    m_Store.Remove(strAppId);
    return true;
}

ZYTApplicationBroker::VALUES* ZYTApplicationBroker::FindApplication(const ZYTString& strAppId) {
    ZYTThreadLockHandler hold(m_Store);
    hold.Lock();
    // Holds the store lock only for the lookup; callers then lock the returned table itself.
    return m_Store(strAppId);
}

std::uint32_t ZYTApplicationBroker::GetValue(const ZYTString& strName, ZYTVariant& value,
                                             const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnGetValue(strAppId, strName, value);
    }
    try {
        VALUES* pValues = FindApplication(strAppId);
        if (pValues == nullptr) {
            // An application never initialised, or already cleaned up, reads as not found rather
            // than as a failure.
            return NOT_FOUND;
        }
        ZYTThreadLockHandler hold(*pValues);
        hold.Lock();
        const ZYTVariant* pValue = (*pValues)(strName);
        if (pValue == nullptr) {
            return NOT_FOUND;
        }
        value = *pValue;
        return 0;
    } catch (...) {
        return kRetrieveFailed;
    }
}

std::uint32_t ZYTApplicationBroker::SetValue(const ZYTString& strName, const ZYTVariant& value,
                                             const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnSetValue(strAppId, strName, value);
    }
    try {
        VALUES* pValues = FindApplication(strAppId);
        if (pValues == nullptr) {
            // Unlike GetValue, a missing table counts as a save failure, code 32.
            return kSaveFailed;
        }
        ZYTThreadLockHandler hold(*pValues);
        hold.Lock();
        pValues->Add(strName, value);
        return 0;
    } catch (...) {
        return kSaveFailed;
    }
}

bool ZYTApplicationBroker::Lock(const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnLock(strAppId);
    }
    VALUES* pValues = FindApplication(strAppId);
    if (pValues == nullptr) {
        return false;
    }
    // The table's lock is recursive per thread: a second Lock from the same thread succeeds, and
    // each Lock needs its own Unlock.
    pValues->Lock();
    return true;
}

bool ZYTApplicationBroker::Unlock(const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnUnlock(strAppId);
    }
    VALUES* pValues = FindApplication(strAppId);
    if (pValues == nullptr) {
        return false;
    }
    pValues->Unlock();
    return true;
}

bool ZYTApplicationBroker::FullUnlock(const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnFullUnlock(strAppId);
    }
    VALUES* pValues = FindApplication(strAppId);
    if (pValues == nullptr) {
        return false;
    }
    // Only the holder writes the owner field, so this test is reliable for
    // the calling thread; another thread's holds are never touched.
    if (pValues->GetOwnerThreadID() == ZYTThreadLockBase::GetCallingThreadID()) {
        // Unlock returns the levels still held, so looping until it gives 0 returns every level
        // this thread took; three Locks take three passes.
        while (pValues->Unlock() > 0) {
        }
    }
    return true;
}
