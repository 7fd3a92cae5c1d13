// ZYTSessionLocks: a table of held sessions under one mutex, one condition
// for every waiter.
#include "ZYTSessionLocks.h"

#include <chrono>

std::string ZYTSessionLocks::Key(const ZYTString& strAppId, const ZYTString& strSessionId) {
    // A zero byte cannot stand in an application identifier, so the pair is
    // never ambiguous.
    std::string key(strAppId.GetPtr(), strAppId.Length());
    key += '\0';
    key.append(strSessionId.GetPtr(), strSessionId.Length());
    return key;
}

bool ZYTSessionLocks::Lock(const ZYTString& strAppId, const ZYTString& strSessionId,
                           std::uint32_t dwTimeoutMs) {
    const std::string key = Key(strAppId, strSessionId);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwTimeoutMs);
    std::unique_lock<std::mutex> hold(m_Mutex);
    Entry& entry = m_Entries[key];
    ++entry.dwWaiters;
    // References into an unordered_map stay valid while other keys come and
    // go, so the entry can be watched across the waits.
    const bool bTaken = m_Freed.wait_until(hold, deadline, [&] { return !entry.bHeld; });
    --entry.dwWaiters;
    if (!bTaken) {
        if (!entry.bHeld && entry.dwWaiters == 0) {
            m_Entries.erase(key);
        }
        return false;
    }
    entry.bHeld = true;
    return true;
}

void ZYTSessionLocks::Unlock(const ZYTString& strAppId, const ZYTString& strSessionId) {
    const std::string key = Key(strAppId, strSessionId);
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        auto it = m_Entries.find(key);
        if (it == m_Entries.end()) {
            return;
        }
        if (it->second.dwWaiters == 0) {
            m_Entries.erase(it);
            return;
        }
        it->second.bHeld = false;
    }
    m_Freed.notify_all();
}

std::size_t ZYTSessionLocks::GetCount() const {
    std::lock_guard<std::mutex> hold(m_Mutex);
    return m_Entries.size();
}

bool ZYTSessionLockHolder::Lock(const ZYTString& strAppId, const ZYTString& strSessionId,
                                std::uint32_t dwTimeoutMs) {
    Unlock();
    m_strAppId = strAppId;
    m_strSessionId = strSessionId;
    m_bHeld = m_pLocks->Lock(strAppId, strSessionId, dwTimeoutMs);
    return m_bHeld;
}

void ZYTSessionLockHolder::Unlock() {
    if (m_bHeld) {
        m_bHeld = false;
        m_pLocks->Unlock(m_strAppId, m_strSessionId);
    }
}
