// ZYTModule: module files are loaded with dlopen(RTLD_NOW | RTLD_LOCAL), so
// a module's missing symbols fail its load rather than a later call, and two
// builds of one page never see each other's symbols.
#include "ZYTModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include "ZYTApplicationBroker.h"
#include "ZYTEngineErrors.h"
#include "ZYTFile.h"
#include "ZYTSharedModules.h"

namespace {

// dlsym yields null for a name the module does not export, so a missing entry point shows up as a
// null pointer here.
template <class PROC>
PROC Resolve(void* hModule, const char* pszName) {
    return reinterpret_cast<PROC>(::dlsym(hModule, pszName));
}

// Gives back the application locks the module's load or free code left held
// by this thread. An application-manager plug-in that throws must not leave a
// module half loaded or half freed.
void FullUnlock(ZYTApplicationBroker* pBroker, const ZYTString& strAppId) noexcept {
    // Any exception from the broker is dropped, so that the load or free sequence that called it
    // can still go on to Release.
    try {
        pBroker->FullUnlock(strAppId);
    } catch (...) {
    }
}

}  // namespace

// All three write times start at zero, as the header's "new one" promises.
ZYTModuleInfo::ZYTModuleInfo() noexcept : m_ftModule{0, 0}, m_ftSource{0, 0}, m_ftData{0, 0} {}

ZYTModuleInfo::~ZYTModuleInfo() = default;

bool ZYTModuleInfo::operator==(const ZYTModuleInfo& other) const {
    return m_ftModule == other.m_ftModule && m_ftSource == other.m_ftSource &&
           m_strModuleFile == other.m_strModuleFile && m_strSourceFile == other.m_strSourceFile;
}

ZYTModule::ZYTModule(bool bOnlyBinary) : ZYTModule(ZYTModuleInfo(), bOnlyBinary) {}

ZYTModule::ZYTModule(const ZYTModuleInfo& info, bool bOnlyBinary)
    : m_Info(info),
      m_hModule(nullptr),
      m_nUseLock(-1),
      m_dwUseCount(0),
      m_pfnExecScript(nullptr),
      m_pfnGetModuleInfo(nullptr),
      m_pfnOnLoad(nullptr),
      m_pfnOnFree(nullptr),
      m_tLastLoad(0),
      m_ModuleInfo{},
      m_bOnlyBinary(bOnlyBinary),
      m_bChecked(false) {}

ZYTModule::~ZYTModule() = default;

std::uint32_t ZYTModule::LoadModule(MODULE_LOAD_DATA* pData) {
    // Stored before the lock is taken, so a request that is waiting for the lock still counts as
    // recent.
    m_tLastLoad.store(std::time(nullptr));
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    // Already loaded: only the use is counted. OnLoad does not run again and the data file is not
    // read again.
    if (m_hModule != nullptr) {
        ++m_dwUseCount;
        return ZYT_OK;
    }
    // The shared lock tells other processes the file is in use: none deletes
    // it while this process has it loaded.
    m_nUseLock = ZYTSharedModules::LockForUse(m_Info.m_strModuleFile);
    if (m_nUseLock < 0) {
        return ZYT_ERROR_MODULE_LOAD;
    }
    m_hModule = ::dlopen(m_Info.m_strModuleFile.GetPtr(), RTLD_NOW | RTLD_LOCAL);
    if (m_hModule == nullptr) {
        Release();
        return ZYT_ERROR_MODULE_LOAD;
    }
    m_pfnExecScript = Resolve<ZYTEXECSCRIPTPROC>(m_hModule, ZYT_EXPORT_EXECSCRIPT);
    m_pfnGetModuleInfo = Resolve<ZYTGETMODULEINFOPROC>(m_hModule, ZYT_EXPORT_GETMODULEINFO);
    m_pfnOnLoad = Resolve<ZYTONLOADPROC>(m_hModule, ZYT_EXPORT_ONLOAD);
    m_pfnOnFree = Resolve<ZYTONFREEPROC>(m_hModule, ZYT_EXPORT_ONFREE);
    if (!m_pfnExecScript || !m_pfnGetModuleInfo || !m_pfnOnLoad || !m_pfnOnFree) {
        Release();
        return ZYT_ERROR_MODULE_NO_EXECSCRIPT;
    }

    // Cleared before the call, so any field the module leaves unset reads as zero or null. For
    // example, an unset nTimeOut reads as a pooling time of 0.
    m_ModuleInfo = ZYTMODULEINFO{};
    m_pfnGetModuleInfo(&m_ModuleInfo);
    // The name points into the module, which may be unloaded while the
    // module object lives on.
    if (m_ModuleInfo.pszStaticPageFile != nullptr) {
        m_strStaticPageFile = m_ModuleInfo.pszStaticPageFile;
        m_ModuleInfo.pszStaticPageFile = m_strStaticPageFile.GetPtr();
    } else {
        m_strStaticPageFile.Empty();
    }

    ZYTFile data;
    // Open and Read report failure through their results instead of throwing, so every failure
    // ends up in bDataRead.
    data.SetThrowExceptions(false);
    const std::uint32_t dwSize = m_ModuleInfo.nStaticDataSize;
    // The size must match exactly: a 100-byte file fails when the module reports 99.
    bool bDataRead =
        data.Open(m_Info.m_strDataFile, ZYTFile::MODE_READ) && data.GetSize() == dwSize;
    if (bDataRead) {
        // With a reported size of zero, nothing is read and the buffer is just emptied.
        if (dwSize == 0) {
            m_StaticData.Empty();
        } else {
            // Both the Read result and the byte count it reports must confirm the full size.
            bDataRead = data.Read(m_StaticData, dwSize) && data.GetBytes() == dwSize;
        }
    }
    // The file is closed on every path before any Release.
    data.Close();
    if (!bDataRead) {
        Release();
        return ZYT_ERROR_MODULE_NO_EXECSCRIPT;
    }

    // Built before OnLoad because OnLoad receives this page. It is kept for OnFree and GetPage.
    m_Page = ZYTPage(pData->pECB);

    bool bLoaded = false;
    try {
        ZYTONLOADMODULEDATA onLoad{pData->pApplication, &m_Page, pData->pECB};
        bLoaded = m_pfnOnLoad(&onLoad);
    } catch (...) {
        bLoaded = false;
    }
    // Runs whether OnLoad succeeded, refused or threw, and before any Release.
    FullUnlock(pData->pAppBroker, pData->strAppID);
    if (!bLoaded) {
        Release();
        return ZYT_ERROR_MODULE_LOAD;
    }
    // Set rather than incremented: every path that unloads the module does so only once the count
    // has reached zero.
    m_dwUseCount = 1;
    return ZYT_OK;
}

// Takes no lock. The caller's counted use is what keeps the handle and the entry points in place.
ZYTERROR ZYTModule::ExecuteScript(ZYTMODULEDATA* pData) const {
    // The page sees the data read-only (ZYTObjDef.cpp).
    pData->pStaticData = const_cast<ZYTBuffer*>(&m_StaticData);
    return m_pfnExecScript(pData);
}

void ZYTModule::UnloadModule(MODULE_FREE_DATA* pData) {
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    // A surplus unload leaves the count at zero instead of wrapping it around.
    if (m_dwUseCount != 0) {
        --m_dwUseCount;
    }
    // With any other pooling time the module stays loaded for TryFreeModule to free later.
    if (m_dwUseCount == 0 && m_hModule != nullptr &&
        m_ModuleInfo.nTimeOut == ZYT_TIMEOUT_UNLOAD_AFTER_REQUEST) {
        Free(pData);
    }
}

bool ZYTModule::TryFreeModule(MODULE_FREE_DATA* pData) {
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    if (m_dwUseCount != 0) {
        return false;
    }
    if (m_hModule != nullptr) {
        Free(pData);
    }
    return true;
}

// OnFree runs while the module is still mapped, then the locks are given back, and only then is
// the file unloaded.
void ZYTModule::Free(MODULE_FREE_DATA* pData) noexcept {
    if (m_pfnOnFree != nullptr) {
        try {
            ZYTONFREEMODULEDATA onFree{pData->pApplication, &m_Page};
            m_pfnOnFree(&onFree);
        } catch (...) {
            // OnFree's result is not used; neither is its failure.
        }
    }
    FullUnlock(pData->pAppBroker, pData->strAppID);
    Release();
}

// Also called by failed loads in partial states, so each resource is checked first. m_Page,
// m_ModuleInfo and m_strStaticPageFile are not cleared, so the getters keep reporting the last
// load's values.
void ZYTModule::Release() noexcept {
    if (m_hModule != nullptr) {
        ::dlclose(m_hModule);
    }
    m_hModule = nullptr;
    if (m_nUseLock >= 0) {
        ::close(m_nUseLock);
        m_nUseLock = -1;
    }
    m_pfnExecScript = nullptr;
    m_pfnGetModuleInfo = nullptr;
    m_pfnOnLoad = nullptr;
    m_pfnOnFree = nullptr;
    m_StaticData.Empty();
}

void* ZYTModule::GetModuleHandleA() const {
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    return m_hModule;
}

std::uint32_t ZYTModule::GetModuleCount() const {
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    return m_dwUseCount;
}

std::int32_t ZYTModule::GetModuleTimeOut() const {
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    return m_ModuleInfo.nTimeOut;
}

void ZYTModule::GetModes(bool& bStaticPage, bool& bSession) const {
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    bStaticPage = m_ModuleInfo.bStaticPage;
    bSession = m_ModuleInfo.bSession;
}

const char* ZYTModule::GetStaticPageFilename() const {
    ZYTThreadLockHandler hold(m_Lock);
    hold.Lock();
    return m_ModuleInfo.pszStaticPageFile;
}
