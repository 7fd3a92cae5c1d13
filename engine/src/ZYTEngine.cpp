#include "ZYTEngine.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>
#include <vector>

#include "ZYTBuildSlots.h"
#include "ZYTCompiler.h"
#include "ZYTEngineErrors.h"
#include "ZYTEngineFiles.h"
#include "ZYTErrorLog.h"
#include "ZYTErrorPages.h"
#include "ZYTException.h"
#include "ZYTFile.h"
#include "ZYTHandle.h"
#include "ZYTHttpObjects.h"
#include "ZYTImpersonation.h"
#include "ZYTModuleList.h"
#include "ZYTPageDiagnostics.h"
#include "ZYTPrecompiler.h"
#include "ZYTRequest.h"
#include "ZYTResponse.h"
#include "ZYTServerCalls.h"
#include "ZYTSession.h"
#include "ZYTSessionBroker.h"
#include "ZYTSessionLocks.h"
#include "ZYTSharedModules.h"
#include "ZYTStaticPageConv.h"

const char* const ZYTEngine::SESSION_COOKIE = "ZYTSessionID";

namespace {

// What FindOrBuild returns when another request's build of the page has just
// ended: the page is looked up afresh. Never leaves the engine.
constexpr std::uint32_t kLookAgain = 0xFFFFFFFEu;

// Gives up every hold the calling thread has of a lock for the object's life
// and takes them again at its end: a build runs its tools without the
// module table's lock, so that loaded pages keep answering.
class Released {
public:
    explicit Released(ZYTThreadLock& lock) : m_Lock(lock), m_nHolds(0) {
        while (m_Lock.GetOwnerThreadID() == ZYTThreadLockBase::GetCallingThreadID()) {
            m_Lock.Unlock();
            ++m_nHolds;
        }
    }
    ~Released() {
        for (int i = 0; i < m_nHolds; ++i) {
            m_Lock.Lock();
        }
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    ZYTThreadLock& m_Lock;
    int m_nHolds;
};

const char kModuleEnding[] = "so";
const char kDataEnding[] = "data";
const char kBuildLogStatus[] = "500 Internal Server Error";
const char kBuildLogHeader[] = "Content-type: text/plain\r\n\r\n";

// One request's use of a module: ended exactly once, by End or, when an
// exception leaves the request early, by the destructor.
class ModuleUse {
public:
    ModuleUse(ZYTModule* pModule, ZYTModule::MODULE_FREE_DATA* pFreeData)
        : m_pModule(pModule), m_pFreeData(pFreeData) {}
    ~ModuleUse() { End(); }
    ModuleUse(const ModuleUse&) = delete;
    ModuleUse& operator=(const ModuleUse&) = delete;

    void End() {
        if (m_pModule != nullptr) {
            ZYTModule* pModule = m_pModule;
            m_pModule = nullptr;
            pModule->UnloadModule(m_pFreeData);
        }
    }

private:
    ZYTModule* m_pModule;
    ZYTModule::MODULE_FREE_DATA* m_pFreeData;
};

// Sends a build's log as a plain-text "500" page.
void SendBuildLog(EXTENSION_CONTROL_BLOCK* pECB, const ZYTString& strLog) {
    DWORD dwLength = sizeof(kBuildLogStatus) - 1;
    pECB->ServerSupportFunction(pECB->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                const_cast<char*>(kBuildLogStatus), &dwLength,
                                reinterpret_cast<LPDWORD>(const_cast<char*>(kBuildLogHeader)));
    pECB->dwHttpStatusCode = 500;
    DWORD dwBytes = strLog.Length();
    pECB->WriteClient(pECB->ConnID, const_cast<char*>(strLog.GetPtr()), &dwBytes, HSE_IO_SYNC);
}

// Answers a failed build (5 or 7): with its log in development, with the
// code's plain error page when the host asked for production answers.
void SendBuildFailure(EXTENSION_CONTROL_BLOCK* pECB, std::uint32_t dwCode, const ZYTString& strLog) {
    if (ZYTErrorLog::IsProduction()) {
        SendErrorPage(pECB, dwCode);
    } else {
        SendBuildLog(pECB, strLog);
    }
}

bool IsBuildLogCode(std::uint32_t dwCode) {
    return dwCode == ZYT_ERROR_COMPILER_FAILED || dwCode == ZYT_ERROR_LINKER_FAILED;
}

// The readable name of the exception's dynamic type.
ZYTString TypeName(const std::type_info& type) {
    int status = 0;
    char* pszName = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    ZYTString strName = status == 0 && pszName != nullptr ? pszName : type.name();
    std::free(pszName);
    return strName;
}

// Writes a page's exception other than a ZYTException to the error log.
void LogPageException(const ZYTString& strPage, const ZYTString& strType, const char* pszWhat) {
    ZYTString strEntry = "exception in page ";
    strEntry += strPage;
    strEntry += ": ";
    strEntry += strType;
    if (pszWhat != nullptr) {
        strEntry += ": ";
        strEntry += pszWhat;
    }
    ZYTErrorLog::Write(strEntry);
}

// The application locks this thread still holds, given back. False when the
// broker could not do it.
bool FullUnlock(ZYTApplicationBroker* pBroker, const ZYTString& strAppId) noexcept {
    try {
        return pBroker->FullUnlock(strAppId);
    } catch (...) {
        return false;
    }
}

}  // namespace

ZYTEngine::ZYTEngine(GLOBAL_ENGINE_INFO& info, const ZYTString& strAppId,
                     ZYTApplicationBroker& appBroker, ZYTSessionBroker& sessionBroker)
    : m_dwError(ZYT_OK),
      m_Info(info),
      m_dwBuildCounter(0),
      m_strAppID(strAppId),
      m_pSessionBroker(&sessionBroker),
      m_Application(appBroker, strAppId),
      m_pAppBroker(&appBroker),
      m_FreeData{&m_Application, &appBroker, strAppId},
      m_Watch(ZYTFileWatch::Process()) {
    if (!m_pSessionBroker->InitApplication(m_strAppID)) {
        m_dwError = ZYT_ERROR_SESSION_MANAGER;
    }
    if (!m_pAppBroker->InitApplication(m_strAppID)) {
        m_dwError = ZYT_ERROR_APPLICATION_MANAGER;
    }
}

ZYTEngine::~ZYTEngine() {
    // The modules are freed while their application still exists, so their
    // OnFree sees its values; a module left loaded would keep its file
    // mapped with the state of this engine's run, and a restarted engine
    // loading the same file would be handed that old copy.
    {
        ZYTThreadLockHandler hold(m_ActiveModules);
        hold.Lock();
        for (std::uint32_t i = 0; i < m_ActiveModules.GetCount(); ++i) {
            m_ActiveModules[i]->TryFreeModule(&m_FreeData);
        }
    }
    TryDeleteUnusedDlls();
    m_pAppBroker->CleanupApplication(m_strAppID);
    m_pSessionBroker->CleanupApplication(m_strAppID);
}

std::uint32_t ZYTEngine::GetBuildCounter() {
    ZYTThreadLockHandler hold(m_ActiveModules);
    hold.Lock();
    return m_dwBuildCounter;
}

void ZYTEngine::GetDirectoryFromPath(const ZYTString& strPath, ZYTString& strDir) {
    const char* p = strPath.GetPtr();
    std::uint32_t i = strPath.Length();
    while (i > 0 && p[i - 1] != ZYTEngineFiles::kDirSeparator) {
        --i;
    }
    strDir = i > 0 ? strPath.Mid(0, i - 1) : ZYTString();
}

std::uint32_t ZYTEngine::GetPagePath(EXTENSION_CONTROL_BLOCK* pECB, ZYTString& strPath) {
    ZYTString strScript;
    if (!ReadServerVariable(pECB, "SCRIPT_NAME", strScript)) {
        return ZYT_ERROR_SCRIPT_NOT_FOUND;
    }
    if (pECB->lpszPathInfo != nullptr && strScript == pECB->lpszPathInfo) {
        strPath = pECB->lpszPathTranslated;
        return ZYT_OK;
    }
    return MapUrlToPath(pECB, strScript, strPath) ? ZYT_OK : ZYT_ERROR_SCRIPT_NOT_FOUND;
}

// --- finding and building modules ---------------------------------------------

std::uint32_t ZYTEngine::LoadModule(EXTENSION_CONTROL_BLOCK* pECB, ZYTModule** ppModule) {
    // The page key is the path as the server mapped it. File names are case
    // sensitive here: two pages whose paths differ in case only are two pages.
    ZYTString strKey;
    std::uint32_t dwResult = GetPagePath(pECB, strKey);
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    ZYTThreadLockHandler hold(m_ActiveModules);
    hold.Lock();
    do {
        dwResult = FindOrBuild(pECB, strKey, ppModule);
    } while (dwResult == kLookAgain);
    return dwResult;
}

std::uint32_t ZYTEngine::Load(ZYTModule* pModule, EXTENSION_CONTROL_BLOCK* pECB) {
    ZYTModule::MODULE_LOAD_DATA data{pECB, &m_Application, m_pAppBroker, m_strAppID};
    return pModule->LoadModule(&data);
}

std::uint32_t ZYTEngine::FindOrBuild(EXTENSION_CONTROL_BLOCK* pECB, const ZYTString& strKey,
                                     ZYTModule** ppModule) {
    ZYTModule* pFound = m_ActiveModules(strKey);
    bool bCheckSource;
    {
        ZYTThreadLockHandler settings(m_Info.Lock);
        settings.Lock();
        bCheckSource = m_Info.CheckSourceCode;
    }
    if (pFound != nullptr && (!bCheckSource || pFound->IsOnlyBinary())) {
        std::uint32_t dwResult = Load(pFound, pECB);
        if (dwResult == ZYT_OK) {
            *ppModule = pFound;
        }
        return dwResult;
    }

    ZYTImpersonation impersonation;
    if (!impersonation.IsReverted()) {
        return ZYT_ERROR_IMPERSONATION;
    }
    std::uint32_t dwResult;
    ZYTModule* pModule = nullptr;
    bool bCurrent = false;
    FILETIME ftSource{0, 0};
    // The common case, a page asked for again and again. First the watch of
    // the page's directory and of the modules directory: when neither
    // changed since the last full check found this build current, neither
    // did the two files, and no system call is made for the page. Update
    // reads what the kernel queued so far (one non-blocking read for the
    // whole process, shared by requests arriving together): a change whose
    // write returned before this request started is queued by then, so this
    // request sees it. A directory that cannot be watched (stamp 0) falls
    // back to the files' stamps: when the page and the module file are the
    // very files the last full check found current (the same stamps), the
    // build is current, and two stat calls replace opening and reading both
    // files. Anything else (a change, a file that cannot be reached) takes
    // the full check, which gives every failure its code. A host that marks
    // the request's arrival lets this read be the one it made itself for
    // the request (mapping its URL), when that read began after the mark.
    ZYTModule::WatchMark mark;
    if (pFound != nullptr) {
        m_Watch.UpdateForRequest();
        bCurrent = pFound->IsUnchangedSinceCheck(m_Watch);
        if (!bCurrent) {
            // Taken before the files are looked at: a change made while
            // they are gives another stamp, and another check next time.
            mark = MarkWatch(strKey, pFound->GetInfo().m_strModuleFile);
            ZYTEngineFiles::FileStamp source, module;
            bCurrent = ZYTEngineFiles::GetFileStamp(strKey, source) &&
                       ZYTEngineFiles::GetFileStamp(pFound->GetInfo().m_strModuleFile, module) &&
                       pFound->IsCheckedAs(source, module);
            if (bCurrent) {
                pFound->SetChecked(source, module, mark);
            }
        }
    }
    if (!bCurrent) {
        dwResult = CheckFiles(strKey, pFound, mark, ftSource, bCurrent);
        if (dwResult != ZYT_OK) {
            return dwResult;
        }
    }
    if (bCurrent) {
        dwResult = Load(pFound, pECB);
        pModule = pFound;
    } else {
        dwResult = Build(pECB, strKey, ftSource, pFound, &pModule);
    }
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    if (!impersonation.Restore()) {
        pModule->UnloadModule(&m_FreeData);
        return ZYT_ERROR_IMPERSONATION;
    }
    *ppModule = pModule;
    return ZYT_OK;
}

ZYTModule::WatchMark ZYTEngine::MarkWatch(const ZYTString& strPage, const ZYTString& strModule) {
    ZYTModule::WatchMark mark;
    ZYTString strDir;
    GetDirectoryFromPath(strPage, strDir);
    mark.pPageDir = m_Watch.Watch(strDir);
    GetDirectoryFromPath(strModule, strDir);
    mark.pModuleDir = m_Watch.Watch(strDir);
    // A directory watched only now has events of before unread: the stamps
    // are read after taking them in.
    m_Watch.Update();
    mark.qwPageDir = m_Watch.Stamp(mark.pPageDir);
    mark.qwModuleDir = m_Watch.Stamp(mark.pModuleDir);
    return mark;
}

std::uint32_t ZYTEngine::CheckFiles(const ZYTString& strKey, ZYTModule* pFound,
                                    const ZYTModule::WatchMark& mark, FILETIME& ftSource,
                                    bool& bCurrent) {
    bCurrent = false;
    ZYTEngineFiles::FileStamp sourceStamp;
    {
        ZYTHandle page(ZYTEngineFiles::OpenForInfo(strKey));
        if (!page.IsValid()) {
            return ZYT_ERROR_SCRIPT_NOT_FOUND;
        }
        switch (ZYTEngineFiles::GetFileInfo(page.Get(), ftSource, &sourceStamp)) {
            case ZYTEngineFiles::FILE_INFO_FAILED:
                return ZYT_ERROR_SCRIPT_INFO;
            case ZYTEngineFiles::FILE_INFO_NOT_REGULAR:
                // A directory is no page.
                return ZYT_ERROR_SCRIPT_NOT_FOUND;
            case ZYTEngineFiles::FILE_INFO_OK:
                break;
        }
    }
    if (pFound == nullptr) {
        return ZYT_OK;
    }
    ZYTHandle module(ZYTEngineFiles::OpenForInfo(pFound->GetInfo().m_strModuleFile));
    // A module file that cannot be opened (deleted, say) is built again.
    if (!module.IsValid()) {
        return ZYT_OK;
    }
    ZYTModuleInfo current;
    ZYTEngineFiles::FileStamp moduleStamp;
    if (ZYTEngineFiles::GetFileInfo(module.Get(), current.m_ftModule, &moduleStamp) ==
        ZYTEngineFiles::FILE_INFO_FAILED) {
        return ZYT_ERROR_MODULE_INFO;
    }
    current.m_strModuleFile = pFound->GetInfo().m_strModuleFile;
    current.m_strSourceFile = strKey;
    current.m_ftSource = ftSource;
    bCurrent = current == pFound->GetInfo();
    if (bCurrent) {
        pFound->SetChecked(sourceStamp, moduleStamp, mark);
    }
    return ZYT_OK;
}

std::uint32_t ZYTEngine::Build(EXTENSION_CONTROL_BLOCK* pECB, const ZYTString& strKey,
                               const FILETIME& ftSource, ZYTModule* pOld, ZYTModule** ppModule) {
    // The stamps are taken before the build reads the page: an edit during
    // the build gives the next request other stamps, and a new build.
    ZYTEngineFiles::FileStamp sourceStamp, moduleStamp;
    const bool bStamped = ZYTEngineFiles::GetFileStamp(strKey, sourceStamp);
    if (pOld != nullptr && !ZYTEngineFiles::GetFileStamp(pOld->GetInfo().m_strModuleFile, moduleStamp)) {
        moduleStamp = ZYTEngineFiles::FileStamp();  // no module file: the default stamp
    }
    std::uint32_t dwResult;
    ZYTString strLog;
    if (bStamped && m_FailedBuilds.Recall(strKey, sourceStamp, moduleStamp, dwResult, strLog)) {
        SendBuildFailure(pECB, dwResult, strLog);
        return dwResult;
    }
    ZYTBuildSlots::PageClaim claim(m_BuildSlots, strKey);
    std::uint32_t dwNumber = 0;
    ZYTString strModulesPath;
    SharedBuild shared;
    dwResult = BuildClaimed(claim, strKey, ftSource, shared, dwNumber, strModulesPath, strLog);
    if (dwResult == kLookAgain) {
        return dwResult;
    }
    if (dwResult != ZYT_OK) {
        if (IsBuildLogCode(dwResult)) {
            if (bStamped) {
                m_FailedBuilds.Remember(strKey, sourceStamp, moduleStamp, dwResult, strLog);
            }
            ZYTErrorLog::Write(ZYTString("build of page ") + strKey + " failed:\n" + strLog);
            SendBuildFailure(pECB, dwResult, strLog);
        }
        return dwResult;
    }
    m_FailedBuilds.Forget(strKey);
    // Only this claim replaces the page's build, but the table may have
    // changed while it was released.
    pOld = m_ActiveModules(strKey);
    ZYTModule* pNew = nullptr;
    dwResult = shared.bFound ? RegisterInfo(strKey, shared.info, pOld, &pNew)
                             : Register(strKey, ftSource, dwNumber, strModulesPath, pOld, &pNew);
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    dwResult = Load(pNew, pECB);
    if (dwResult == ZYT_OK) {
        *ppModule = pNew;
    }
    return dwResult;
}

std::uint32_t ZYTEngine::BuildClaimed(ZYTBuildSlots::PageClaim& claim, const ZYTString& strKey,
                                      const FILETIME& ftSource, SharedBuild& shared,
                                      std::uint32_t& dwNumber, ZYTString& strModulesPath,
                                      ZYTString& strLog) {
    // One build per page: a request that finds the page being built waits
    // for that build and then looks again.
    if (!claim.IsOwner()) {
        Released unlocked(m_ActiveModules);
        claim.WaitForOwner();
        return kLookAgain;
    }
    // Other processes build this application's pages too: one at a time, and
    // a page one of them built meanwhile is used rather than built again.
    // The lock is waited for without the table's lock, and held until the
    // module list is written.
    ZYTString strListFile;
    if (GetModuleListPath(strListFile) == ZYT_OK) {
        Released unlocked(m_ActiveModules);
        shared.pLock.reset(new ZYTSharedModules::BuildLock(strListFile));
    }
    if (shared.pLock && shared.pLock->IsHeld() &&
        FindSharedBuild(strListFile, strKey, ftSource, m_ActiveModules(strKey), shared.info)) {
        shared.bFound = true;
        return ZYT_OK;
    }
    // The tools run without the table's lock: loaded pages keep answering,
    // and other pages build at the same time, up to one build a processor.
    dwNumber = m_dwBuildCounter++;
    std::uint32_t dwResult;
    {
        Released unlocked(m_ActiveModules);
        ZYTBuildSlots::Processor processor(m_BuildSlots);
        dwResult = MakeModule(strKey, dwNumber, strModulesPath, strLog);
    }
    if (dwResult != ZYT_OK) {
        GiveBackNumber(dwNumber);
    }
    return dwResult;
}

void ZYTEngine::GiveBackNumber(std::uint32_t dwNumber) {
    // A failed build leaves no file under its number; the number is reused
    // unless a later build has taken the next one meanwhile.
    if (m_dwBuildCounter == dwNumber + 1) {
        m_dwBuildCounter = dwNumber;
    }
}

std::uint32_t ZYTEngine::Register(const ZYTString& strKey, const FILETIME& ftSource,
                                  std::uint32_t dwNumber, const ZYTString& strModulesPath,
                                  ZYTModule* pOld, ZYTModule** ppNew) {
    ZYTModuleInfo info;
    info.m_strModuleFile =
        strModulesPath + "ZYT_" + dwNumber + "_" + m_strAppID + "." + kModuleEnding;
    {
        ZYTHandle module(ZYTEngineFiles::OpenForInfo(info.m_strModuleFile));
        if (!module.IsValid()) {
            return ZYT_ERROR_MODULE_OPEN;
        }
        if (ZYTEngineFiles::GetFileInfo(module.Get(), info.m_ftModule) ==
            ZYTEngineFiles::FILE_INFO_FAILED) {
            return ZYT_ERROR_MODULE_INFO;
        }
    }
    info.m_strSourceFile = strKey;
    info.m_ftSource = ftSource;
    info.m_strDataFile =
        info.m_strModuleFile.Mid(0, info.m_strModuleFile.Length() - (sizeof(kModuleEnding) - 1)) +
        kDataEnding;
    info.m_ftData = info.m_ftModule;
    return RegisterInfo(strKey, info, pOld, ppNew);
}

bool ZYTEngine::FindSharedBuild(const ZYTString& strListFile, const ZYTString& strKey,
                                const FILETIME& ftSource, ZYTModule* pOld, ZYTModuleInfo& info) {
    std::uint32_t dwCounter = 0;
    std::vector<ZYTModuleInfo> records;
    if (!ZYTSharedModules::ReadList(strListFile, dwCounter, records)) {
        return false;
    }
    if (dwCounter > m_dwBuildCounter) {
        m_dwBuildCounter = dwCounter;
    }
    for (const ZYTModuleInfo& record : records) {
        if (record.m_strSourceFile != strKey || record.m_ftSource != ftSource ||
            (pOld != nullptr && record.m_strModuleFile == pOld->GetInfo().m_strModuleFile)) {
            continue;
        }
        // Current only while its module file is the one the list recorded.
        ZYTHandle module(ZYTEngineFiles::OpenForInfo(record.m_strModuleFile));
        FILETIME ftModule;
        if (module.IsValid() &&
            ZYTEngineFiles::GetFileInfo(module.Get(), ftModule) == ZYTEngineFiles::FILE_INFO_OK &&
            ftModule == record.m_ftModule) {
            info = record;
            return true;
        }
    }
    return false;
}

std::uint32_t ZYTEngine::RegisterInfo(const ZYTString& strKey, const ZYTModuleInfo& info,
                                      ZYTModule* pOld, ZYTModule** ppNew) {
    ZYTModule* pNew = new (std::nothrow) ZYTModule(info, false);
    if (pNew == nullptr) {
        return ZYT_ERROR_OUT_OF_MEMORY;
    }
    // The old build is not destroyed here: requests may still run it.
    try {
        m_ActiveModules.Replace(strKey, pNew);
    } catch (...) {
        delete pNew;
        return ZYT_ERROR_OUT_OF_MEMORY;
    }
    if (pOld != nullptr) {
        ZYTThreadLockHandler retired(m_RetiredModules);
        retired.Lock();
        try {
            m_RetiredModules.Add(strKey + "\n" + pOld->GetInfo().m_strModuleFile, pOld);
        } catch (...) {
            // Without memory for the entry the old build can only be leaked:
            // a request may still be running it.
        }
    }
    TryDeleteUnusedDlls();

    *ppNew = pNew;
    // Under the build's lock (a second BuildLock of this process would wait
    // for the first).
    ZYTString strFile;
    const std::uint32_t dwPath = GetModuleListPath(strFile);
    return dwPath == ZYT_OK ? WriteModuleList(strFile) : dwPath;
}

std::uint32_t ZYTEngine::PreparePage(const ZYTString& strKey, bool& bBuilt, ZYTString& strLog) {
    bBuilt = false;
    ZYTThreadLockHandler hold(m_ActiveModules);
    hold.Lock();
    for (;;) {
        ZYTModule* pFound = m_ActiveModules(strKey);
        FILETIME ftSource{0, 0};
        bool bCurrent = false;
        // A site's builds ahead of its visitors look at the files only.
        std::uint32_t dwResult =
            CheckFiles(strKey, pFound, ZYTModule::WatchMark(), ftSource, bCurrent);
        if (dwResult != ZYT_OK || bCurrent) {
            return dwResult;
        }
        ZYTBuildSlots::PageClaim claim(m_BuildSlots, strKey);
        std::uint32_t dwNumber = 0;
        ZYTString strModulesPath;
        SharedBuild shared;
        dwResult = BuildClaimed(claim, strKey, ftSource, shared, dwNumber, strModulesPath, strLog);
        if (dwResult == kLookAgain) {
            continue;
        }
        if (dwResult != ZYT_OK) {
            return dwResult;
        }
        ZYTModule* pNew = nullptr;
        dwResult = shared.bFound
                       ? RegisterInfo(strKey, shared.info, m_ActiveModules(strKey), &pNew)
                       : Register(strKey, ftSource, dwNumber, strModulesPath,
                                  m_ActiveModules(strKey), &pNew);
        bBuilt = pNew != nullptr;
        return dwResult;
    }
}

std::uint32_t ZYTEngine::MakeModule(const ZYTString& strSourcePath, EXTENSION_CONTROL_BLOCK* pECB) {
    ZYTString strModulesPath, strLog;
    const std::uint32_t dwResult =
        MakeModule(strSourcePath, m_dwBuildCounter, strModulesPath, strLog);
    if (IsBuildLogCode(dwResult)) {
        ZYTErrorLog::Write(ZYTString("build of page ") + strSourcePath + " failed:\n" + strLog);
        SendBuildFailure(pECB, dwResult, strLog);
    }
    return dwResult;
}

std::uint32_t ZYTEngine::MakeModule(const ZYTString& strSourcePath, std::uint32_t dwNumber,
                                    ZYTString& strModulesPath, ZYTString& strLog) {
    ZYTCompiler compiler;
    // All settings of one build come from one moment: a reload cannot mix
    // old and new values.
    {
        ZYTThreadLockHandler settings(m_Info.Lock);
        settings.Lock();
        compiler.m_strEnginePath = m_Info.EnginePath;
        compiler.m_strModulesPath = m_Info.ModulesPath;
        compiler.m_strPath = m_Info.Path;
        compiler.m_strInclude = m_Info.Include;
        compiler.m_strLib = m_Info.Lib;
        compiler.m_strCompilerCmdLine = m_Info.CompilerCmdLine;
        compiler.m_strLinkerCmdLine = m_Info.LinkerCmdLine;
        compiler.m_Environment = m_Info.ToolEnvironment;
    }
    strModulesPath = compiler.m_strModulesPath;
    const ZYTString strBase = ZYTString("ZYT_") + dwNumber + "_" + m_strAppID;
    const ZYTString strCode = compiler.m_strEnginePath + strBase + ".cpp";
    const ZYTString strData = strModulesPath + strBase + "." + kDataEnding;

    ZYTPrecompiler precompiler;
    std::uint32_t dwResult = precompiler.CreateCodeFile(
        compiler.m_strEnginePath, strModulesPath, strSourcePath, m_strAppID, dwNumber);
    if (dwResult != ZYT_OK) {
        // A half-written pair of files is of no use to anyone.
        ZYTEngineFiles::RemoveFile(strCode);
        ZYTEngineFiles::RemoveFile(strData);
        return dwResult;
    }

    compiler.m_strPrefix = "ZYT";
    compiler.m_strAppID = m_strAppID;
    compiler.m_strNumber = dwNumber;
    compiler.m_strSourceFile = strCode;
    GetDirectoryFromPath(strSourcePath, compiler.m_strSourceDir);
    compiler.m_bSharedLibrary = true;
    // The page's own lines of each error go before the compiler's log.
    const ZYTPageDiagnostics diagnostics(precompiler, strBase, strSourcePath);
    compiler.m_Preface = [&diagnostics](const ZYTString& strOutput, bool bLinker) {
        return diagnostics.Preface(strOutput, bLinker);
    };
    dwResult = compiler.MakeModule();

    ZYTEngineFiles::RemoveFile(strCode);
    if (dwResult == ZYT_OK) {
        return ZYT_OK;
    }
    ZYTEngineFiles::RemoveFile(strData);
    strLog = compiler.m_strErrorLog;
    return dwResult;
}

// --- running a page -------------------------------------------------------------

void ZYTEngine::SetSessionCookie(const ZYTRequest& request, ZYTResponse& response,
                                 const ZYTString& strSessionId) {
    // Only the value is read back, by browsers and by the broker; the
    // attributes keep the identifier from scripts, from other sites' posts
    // and, over HTTPS, from plain connections.
    ZYTSetCookie& cookie = response.Cookies(SESSION_COOKIE);
    cookie = strSessionId;
    cookie.Path = "/";
    cookie.HttpOnly = true;
    cookie.SameSite = "Lax";
    cookie.Secure = request.GetServerVariable("HTTPS").CompareNoCase("on") == 0;
}

std::uint32_t ZYTEngine::ExecModule(EXTENSION_CONTROL_BLOCK* pECB) {
    ZYTStaticPageConv converter(pECB);
    ZYTModule* pModule = nullptr;
    std::uint32_t dwResult = LoadModule(pECB, &pModule);
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    ModuleUse use(pModule, &m_FreeData);
    // Read while the use is held: once it ends, another request may load
    // the module afresh.
    bool bStatic = false;
    bool bSession = false;
    pModule->GetModes(bStatic, bSession);
    EXTENSION_CONTROL_BLOCK* pPageECB = bStatic ? converter.GetFakeECB() : pECB;

    ZYTRequest request(pPageECB);
    ZYTResponse response(pPageECB);
    ZYTSession session;
    ZYTHttpObjects objects(&request, &response, &session, &m_Application, &pModule->GetPage());
    ZYTMODULEDATA data{&objects, pPageECB, nullptr};

    // Held from the look-up until the session is stored, so that two
    // requests of one visitor cannot each store their own copy and lose the
    // other's changes. A new session needs none: nobody else knows it yet.
    ZYTSessionLockHolder sessionHold(m_pSessionBroker->GetLocks());
    if (bSession) {
        const ZYTGetCookie& cookie = request.Cookies(SESSION_COOKIE);
        if (cookie.IsNull()) {
            dwResult = ZYTSessionBroker::NOT_FOUND;
        } else if (!sessionHold.Lock(m_strAppID, cookie.Value, m_pSessionBroker->GetLockTimeout())) {
            return ZYT_ERROR_SESSION_RETRIEVE;
        } else {
            dwResult = m_pSessionBroker->GetSession(cookie.Value, session, m_strAppID);
        }
        if (dwResult == ZYTSessionBroker::NOT_FOUND) {
            sessionHold.Unlock();
            SetSessionCookie(request, response, session.GetSessionID());
        } else if (dwResult != ZYT_OK) {
            return dwResult;
        }
    }

    try {
        dwResult = pModule->ExecuteScript(&data);
    } catch (const ZYTException& e) {
        // The texts go into an HTML page and may hold what a visitor sent.
        ZYTString strType = e.GetType();
        ZYTString strMessage = e.GetMsg();
        strType.HTMLEncode();
        strMessage.HTMLEncode();
        response.Flush();
        response.Write("ZYT Exception | Type: ");
        response.Write(strType);
        response.Write(" | Message: ");
        response.Write(strMessage);
        response.Flush();
        dwResult = ZYT_OK;
    } catch (const std::exception& e) {
        LogPageException(pModule->GetInfo().m_strSourceFile, TypeName(typeid(e)), e.what());
        dwResult = ZYT_ERROR_MODULE_EXCEPTION;
    } catch (...) {
        const std::type_info* pType = abi::__cxa_current_exception_type();
        LogPageException(pModule->GetInfo().m_strSourceFile,
                         pType != nullptr ? TypeName(*pType) : ZYTString("unknown type"),
                         nullptr);
        dwResult = ZYT_ERROR_MODULE_EXCEPTION;
    }

    if (!FullUnlock(m_pAppBroker, m_strAppID) && dwResult == ZYT_OK) {
        dwResult = ZYT_ERROR_FULL_UNLOCK;
    }
    use.End();

    if (dwResult == ZYT_OK) {
        if (bStatic) {
            dwResult = converter.Flush();
        }
        if (bSession) {
            session.RefreshTime();
            // Stored also when the static file could not be written: the
            // page ran, and its session changes are kept.
            if (session.GetValues().GetCount() != 0) {
                std::uint32_t dwStored = m_pSessionBroker->SetSession(session, m_strAppID);
                if (dwResult == ZYT_OK) {
                    dwResult = dwStored;
                }
            }
        }
    }
    return dwResult;
}

// --- pool maintenance -------------------------------------------------------------

void ZYTEngine::TryUnloadModules(ZYTLockMap<ZYTString, ZYTModule>* pModules) {
    TryUnloadModules(pModules, std::time(nullptr));
}

void ZYTEngine::TryUnloadModules(ZYTLockMap<ZYTString, ZYTModule>* pModules, std::time_t tNow) {
    std::uint32_t dwPoolingTime;
    {
        ZYTThreadLockHandler settings(m_Info.Lock);
        settings.Lock();
        dwPoolingTime = m_Info.ModulePoolingTime;
    }
    ZYTThreadLockHandler hold(*pModules);
    if (!hold.TryLock()) {
        return;
    }
    for (std::uint32_t i = 0; i < pModules->GetCount(); ++i) {
        ZYTModule* pModule = (*pModules)[i];
        const std::int32_t nTimeOut = pModule->GetModuleTimeOut();
        if (nTimeOut == ZYT_TIMEOUT_UNLOAD_AFTER_REQUEST || nTimeOut == ZYT_TIMEOUT_NEVER) {
            continue;
        }
        const std::uint64_t qwMinutes = nTimeOut == ZYT_TIMEOUT_ENGINE_DEFAULT
                                            ? dwPoolingTime
                                            : static_cast<std::uint32_t>(nTimeOut);
        // A load after tNow was read (a request racing this run) is no
        // idleness: an unsigned difference would wrap round to "very long".
        const std::time_t tLast = pModule->GetLastLoadTime();
        const std::uint64_t qwIdle = tNow > tLast ? static_cast<std::uint64_t>(tNow - tLast) : 0;
        if (qwIdle > qwMinutes * 60 && pModule->GetModuleCount() == 0 &&
            pModule->GetModuleHandleA() != nullptr) {
            pModule->TryFreeModule(&m_FreeData);
        }
    }
}

void ZYTEngine::TryDeleteUnusedDlls() {
    ZYTThreadLockHandler hold(m_RetiredModules);
    if (!hold.TryLock()) {
        return;
    }
    std::uint32_t i = 0;
    while (i < m_RetiredModules.GetCount()) {
        ZYTModule* pModule = m_RetiredModules[i];
        if (pModule->TryFreeModule(&m_FreeData)) {
            // Another process may still run the build: its file stays then.
            const bool bModuleGone =
                ZYTSharedModules::RemoveUnused(pModule->GetInfo().m_strModuleFile);
            const bool bDataGone =
                bModuleGone && ZYTEngineFiles::RemoveFile(pModule->GetInfo().m_strDataFile);
            if (bModuleGone && bDataGone) {
                m_RetiredModules.RemoveByIndex(i);
                continue;
            }
        }
        ++i;
    }
}

void ZYTEngine::Flush() {
    m_pSessionBroker->Flush();
    TryUnloadModules(&m_ActiveModules);
    TryDeleteUnusedDlls();
}

void ZYTEngine::Flush(std::time_t tNow) {
    m_pSessionBroker->Flush(static_cast<std::uint32_t>(tNow));
    TryUnloadModules(&m_ActiveModules, tNow);
    TryDeleteUnusedDlls();
}

// --- the module list ----------------------------------------------------------------

std::uint32_t ZYTEngine::GetModuleListPath(ZYTString& strFile) {
    ZYTString strModulesPath;
    {
        ZYTThreadLockHandler settings(m_Info.Lock);
        settings.Lock();
        strModulesPath = m_Info.ModulesPath;
    }
    if (m_strAppID.IsEmpty() || strModulesPath.IsEmpty()) {
        return ZYT_ERROR_SETTINGS_NOT_SET;
    }
    strFile = strModulesPath + m_strAppID + ".mdl";
    return ZYT_OK;
}

std::uint32_t ZYTEngine::SaveModuleList() {
    ZYTString strFile;
    const std::uint32_t dwPath = GetModuleListPath(strFile);
    if (dwPath != ZYT_OK) {
        return dwPath;
    }
    ZYTSharedModules::BuildLock lock(strFile);
    return WriteModuleList(strFile);
}

std::uint32_t ZYTEngine::WriteModuleList(const ZYTString& strFile) {
    std::uint32_t dwCounter;
    std::vector<ZYTModuleInfo> records;
    {
        ZYTThreadLockHandler hold(m_ActiveModules);
        hold.Lock();
        dwCounter = m_dwBuildCounter;
        for (std::uint32_t i = 0; i < m_ActiveModules.GetCount(); ++i) {
            records.push_back(m_ActiveModules[i]->GetInfo());
        }
    }
    return ZYTSharedModules::MergeAndWriteList(strFile, dwCounter, records)
               ? ZYT_OK
               : ZYT_ERROR_MODULE_LIST_WRITE;
}

std::uint32_t ZYTEngine::ReadModuleList(std::uint32_t& dwCounter, bool& bIntact,
                                         std::vector<ZYTModuleInfo>& records) {
    ZYTString strFile;
    const std::uint32_t dwPath = GetModuleListPath(strFile);
    if (dwPath != ZYT_OK) {
        return dwPath;
    }
    ZYTFile file;
    file.SetThrowExceptions(false);
    if (!file.Open(strFile, ZYTFile::MODE_READ)) {
        return ZYT_ERROR_MODULE_LIST_OPEN;
    }
    ZYTBuffer image;
    if (!file.Read(image, 0)) {
        return ZYT_ERROR_MODULE_LIST_READ;
    }
    const std::uint32_t dwSize =
        image.GetSize() < file.GetBytes() ? image.GetSize() : file.GetBytes();
    if (!ZYTModuleList::Parse(image.GetPtr(), dwSize, dwCounter, bIntact, records)) {
        return ZYT_ERROR_MODULE_LIST_INVALID;
    }
    return ZYT_OK;
}

std::uint32_t ZYTEngine::LoadModuleList() {
    std::uint32_t dwCounter = 0;
    bool bIntact = false;
    std::vector<ZYTModuleInfo> records;
    const std::uint32_t dwRead = ReadModuleList(dwCounter, bIntact, records);
    if (dwRead != ZYT_OK) {
        return dwRead;
    }
    ZYTThreadLockHandler hold(m_ActiveModules);
    hold.Lock();
    // Numbers only grow: a counter from an intact header is kept even when
    // the records behind it are damaged, so no new build takes the name of a
    // module file that may still exist.
    if (dwCounter > m_dwBuildCounter) {
        m_dwBuildCounter = dwCounter;
    }
    if (!bIntact) {
        return ZYT_ERROR_MODULE_LIST_INVALID;
    }
    for (const ZYTModuleInfo& info : records) {
        ZYTModule* pModule = new (std::nothrow) ZYTModule(false);
        if (pModule == nullptr) {
            return ZYT_ERROR_OUT_OF_MEMORY;
        }
        pModule->SetInfo(info);
        try {
            m_ActiveModules.Add(info.m_strSourceFile, pModule);
        } catch (...) {
            delete pModule;
            return ZYT_ERROR_OUT_OF_MEMORY;
        }
    }
    return ZYT_OK;
}
