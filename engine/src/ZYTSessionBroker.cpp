// ZYTSessionBroker: the in-memory session store and the session-manager
// plug-in, which is loaded here with dlopen.
#include "ZYTSessionBroker.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "ZYTEngineErrors.h"
#include "ZYTPtr.h"
#include "ZYTThreadLock.h"

namespace {

// Looks up an exported symbol and casts it to the entry's pointer type; null when the module lacks
// it.
template <class PROC>
PROC FindEntry(void* hModule, const char* pszName) {
    return reinterpret_cast<PROC>(dlsym(hModule, pszName));
}

constexpr std::uint64_t kSecondsPerMinute = 60;

}  // namespace

// Nulling every plug-in member leaves the broker in memory mode.
ZYTSessionBroker::ZYTSessionBroker() noexcept {
    ClearPlugin();
}

ZYTSessionBroker::~ZYTSessionBroker() {
    Unload();
}

void ZYTSessionBroker::ClearPlugin() noexcept {
    m_hModule = nullptr;
    m_pfnGetSession = nullptr;
    m_pfnSetSession = nullptr;
    m_pfnFlush = nullptr;
    m_pfnOnInitApp = nullptr;
    m_pfnOnCleanupApp = nullptr;
    m_pfnOnLoad = nullptr;
    m_pfnOnUnload = nullptr;
}

// OnUnload runs before dlclose because its code lives in the module. With nothing loaded every
// member is null, so this does nothing.
void ZYTSessionBroker::Unload() {
    if (m_pfnOnUnload != nullptr) {
        m_pfnOnUnload();
    }
    if (m_hModule != nullptr) {
        dlclose(m_hModule);
    }
    ClearPlugin();
}

bool ZYTSessionBroker::Load(const ZYTString& strPath) {
    Unload();
    // An empty name would hand back the program itself.
    if (strPath.IsEmpty()) {
        return false;
    }
    // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails here
    // and not at its first call.
    void* hModule = dlopen(strPath.GetPtr(), RTLD_NOW | RTLD_LOCAL);
    if (hModule == nullptr) {
        return false;
    }
    m_hModule = hModule;
    // The other five entries are optional and may stay null; only these two decide whether the
    // library is accepted.
    m_pfnGetSession = FindEntry<ZYTSESMNG_GETSESSIONPROC>(hModule, "_ZYTSESMNG_GetSession");
    m_pfnSetSession = FindEntry<ZYTSESMNG_SETSESSIONPROC>(hModule, "_ZYTSESMNG_SetSession");
    m_pfnFlush = FindEntry<ZYTSESMNG_BOOLPROC>(hModule, "_ZYTSESMNG_Flush");
    m_pfnOnInitApp = FindEntry<ZYTSESMNG_APPPROC>(hModule, "_ZYTSESMNG_OnInitApp");
    m_pfnOnCleanupApp = FindEntry<ZYTSESMNG_APPPROC>(hModule, "_ZYTSESMNG_OnCleanupApp");
    m_pfnOnLoad = FindEntry<ZYTSESMNG_BOOLPROC>(hModule, "_ZYTSESMNG_OnLoad");
    m_pfnOnUnload = FindEntry<ZYTSESMNG_VOIDPROC>(hModule, "_ZYTSESMNG_OnUnload");
    if (m_pfnGetSession == nullptr || m_pfnSetSession == nullptr) {
        // Unload also calls the refused module's OnUnload when it has one.
        Unload();
        return false;
    }
    {
        ZYTThreadLockHandler hold(m_Sessions);
        hold.Lock();
        // The in-memory sessions go before OnLoad is asked, so they are gone even when OnLoad
        // answers false.
        m_Sessions.RemoveAll(true);
    }
    return m_pfnOnLoad == nullptr || m_pfnOnLoad();
}

bool ZYTSessionBroker::InitApplication(const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        // With a plug-in no in-memory table is made; the application is the plug-in's to accept.
        return m_pfnOnInitApp == nullptr || m_pfnOnInitApp(strAppId);
    }
    try {
        // pSessions owns the new table until Add has taken it; if Add throws, the table is
        // destroyed with pSessions. After Detach it is no longer freed twice.
        ZYTPtr<SESSIONS> pSessions(new SESSIONS());
        ZYTThreadLockHandler hold(m_Sessions);
        hold.Lock();
        // Add replaces (and destroys) a table already stored under the name.
        m_Sessions.Add(strAppId, pSessions.GetPtr());
        pSessions.Detach();
        return true;
    } catch (...) {
        // No memory for the application's table: the application cannot run.
        return false;
    }
}

bool ZYTSessionBroker::CleanupApplication(const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnOnCleanupApp == nullptr || m_pfnOnCleanupApp(strAppId);
    }
    ZYTThreadLockHandler hold(m_Sessions);
    hold.Lock();
    m_Sessions.Remove(strAppId);
    return true;
}

ZYTSessionBroker::SESSIONS* ZYTSessionBroker::FindApplication(const ZYTString& strAppId) const {
    ZYTThreadLockHandler hold(m_Sessions);
    hold.Lock();
    // The pointer is used after the broker's lock is released. It stays valid only because
    // CleanupApplication must not run while the application's requests do.
    return m_Sessions(strAppId);
}

std::uint32_t ZYTSessionBroker::GetSession(const ZYTString& strSessionId, ZYTSession& session,
                                           const ZYTString& strAppId) const {
    if (m_hModule != nullptr) {
        // Plug-in entries are called without any lock and their codes are returned as they are.
        return m_pfnGetSession(strAppId, strSessionId, session);
    }
    try {
        SESSIONS* pSessions = FindApplication(strAppId);
        if (pSessions == nullptr) {
            return NOT_FOUND;
        }
        ZYTThreadLockHandler hold(*pSessions);
        hold.Lock();
        const ZYTSession* pStored = (*pSessions)(strSessionId);
        if (pStored == nullptr) {
            return NOT_FOUND;
        }
        // Copies the stored session, so later changes by the page do not touch the store until
        // SetSession.
        session = *pStored;
        return ZYT_OK;
    } catch (...) {
        return ZYT_ERROR_SESSION_RETRIEVE;
    }
}

std::uint32_t ZYTSessionBroker::SetSession(const ZYTSession& session, const ZYTString& strAppId) {
    if (m_hModule != nullptr) {
        return m_pfnSetSession(strAppId, session.GetSessionID(), session);
    }
    try {
        SESSIONS* pSessions = FindApplication(strAppId);
        if (pSessions == nullptr) {
            return NOT_FOUND;
        }
        ZYTThreadLockHandler hold(*pSessions);
        hold.Lock();
        // The limit is read once, so a concurrent SetMaxSessions cannot change it between the
        // check and the eviction.
        const std::uint32_t dwMax = m_dwMaxSessions;
        std::uint32_t dwIndex;
        // Eviction happens only when the table is full and the identifier is new; replacing a
        // stored session does not grow the table.
        if (dwMax != 0 && pSessions->GetCount() >= dwMax &&
            !pSessions->GetIndex(session.GetSessionID(), dwIndex)) {
            const std::uint32_t dwEvicted = EvictIdlest(*pSessions);
            m_qwEvicted += dwEvicted;
            std::fprintf(stderr,
                         "ZYT: application %s holds its limit of %u sessions: discarded the %u "
                         "idlest (%llu so far)\n",
                         strAppId.GetPtr(), dwMax, dwEvicted,
                         static_cast<unsigned long long>(m_qwEvicted.load()));
        }
        pSessions->Add(session.GetSessionID(), session);
        return ZYT_OK;
    } catch (...) {
        return ZYT_ERROR_SESSION_SAVE;
    }
}

std::uint32_t ZYTSessionBroker::EvictIdlest(SESSIONS& sessions) {
    const std::uint32_t dwMax = m_dwMaxSessions;
    const std::uint32_t dwCount = sessions.GetCount();
    // With the default limit of 100000, keep = 100000 - 6250 = 93750; at a count of 100000, 6250
    // sessions are dropped.
    const std::uint32_t dwKeep = dwMax - dwMax / 16;
    if (dwCount <= dwKeep) {
        return 0;
    }
    std::uint32_t dwDrop = dwCount - dwKeep;
    // The time of the dwDrop-th idlest session: all older go, and of those
    // stored in that very second as many as are still needed.
    std::vector<std::uint32_t> times;
    times.reserve(dwCount);
    for (std::uint32_t i = 0; i < dwCount; ++i) {
        times.push_back(sessions[i]->GetTime());
    }
    // nth_element puts into position dwDrop-1 the value it would have if sorted, in linear time,
    // without sorting the rest.
    std::nth_element(times.begin(), times.begin() + (dwDrop - 1), times.end());
    const std::uint32_t dwLimit = times[dwDrop - 1];
    std::uint32_t dwOlder = 0;
    for (std::uint32_t t : times) {
        dwOlder += t < dwLimit ? 1 : 0;
    }
    // Example: times {1,3,3,7} with dwDrop 2 give dwLimit 3 and dwOlder 1. That leaves dwAtLimit
    // 1, so one of the two sessions at time 3 goes, and exactly dwDrop are removed.
    std::uint32_t dwAtLimit = dwDrop - dwOlder;
    return sessions.RemoveIf([&](const ZYTString&, const ZYTSession* pSession) {
        const std::uint32_t t = pSession->GetTime();
        if (t < dwLimit) {
            return true;
        }
        if (t == dwLimit && dwAtLimit > 0) {
            --dwAtLimit;
            return true;
        }
        return false;
    });
}

bool ZYTSessionBroker::Flush() {
    // std::time is truncated to 32 bits to match the sessions' stored times.
    return Flush(static_cast<std::uint32_t>(std::time(nullptr)));
}

bool ZYTSessionBroker::Flush(std::uint32_t dwNow) {
    // A plug-in without a Flush entry falls through to cleaning the in-memory store.
    if (m_hModule != nullptr && m_pfnFlush != nullptr) {
        return m_pfnFlush();
    }
    ZYTThreadLockHandler hold(m_Sessions);
    hold.Lock();
    // The broker's lock is held across every application, and each application's lock is taken
    // inside it, the same order as in GetSession and SetSession.
    for (std::uint32_t i = 0; i < m_Sessions.GetCount(); ++i) {
        try {
            SESSIONS* pSessions = m_Sessions[i];
            ZYTThreadLockHandler holdApp(*pSessions);
            holdApp.Lock();
            // One pass: removing the idle ones one by one would move the
            // rest of the table for each.
            pSessions->RemoveIf([dwNow](const ZYTString&, const ZYTSession* pSession) {
                // A session stored after dwNow was read is not idle: the
                // difference must not wrap round to a huge idle time.
                std::uint32_t dwTime = pSession->GetTime();
                // Example: Timeout 20, last use t0, dwNow t0+1201 gives an idle time of 1201 >
                // 1200, so the session is removed; at t0+1200 it is kept.
                std::uint64_t idle = dwNow > dwTime ? dwNow - dwTime : 0;
                // In 64 bits, so that a very long Timeout cannot wrap round
                // to a short one.
                return static_cast<std::uint64_t>(pSession->Timeout) * kSecondsPerMinute < idle;
            });
        } catch (...) {
            // An exception ends the run, so the later applications are not flushed this time.
            return false;
        }
    }
    return true;
}
