// ZYTSessionLocks.h - one lock per visitor session, so that the requests of
// one session that use it run one after the other.
//
// A page reads its session when it starts and the engine stores it back when
// it ends; two requests of one visitor running at once would each store
// their own copy and lose the other's changes. The engine takes the
// session's lock before it looks the session up and gives it back after the
// session is stored:
//
//     ZYTSessionLockHolder hold(locks);
//     if (!hold.Lock(strAppId, strSessionId, dwTimeoutMs)) { ... too busy ... }
//     // get, run the page, store
//
// The locks live in this process only. An entry exists only while a request
// holds or waits for its session, so identifiers a client invents cost
// nothing once their requests end. Safe to use from any thread.
#ifndef ZYT_SESSION_LOCKS_H
#define ZYT_SESSION_LOCKS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ZYTString.h"

class ZYTSessionLocks {
public:
    ZYTSessionLocks() = default;
    ZYTSessionLocks(const ZYTSessionLocks&) = delete;
    ZYTSessionLocks& operator=(const ZYTSessionLocks&) = delete;

    // Takes the lock of session strSessionId of application strAppId,
    // waiting at most dwTimeoutMs milliseconds for the request that holds it.
    // True when taken; the caller must then call Unlock once. Not recursive:
    // a thread that already holds the lock waits for itself.
    bool Lock(const ZYTString& strAppId, const ZYTString& strSessionId, std::uint32_t dwTimeoutMs);
    // Gives back a lock taken by Lock.
    void Unlock(const ZYTString& strAppId, const ZYTString& strSessionId);

    // Sessions held or waited for now.
    std::size_t GetCount() const;

private:
    struct Entry {
        bool bHeld = false;
        std::uint32_t dwWaiters = 0;
    };
    static std::string Key(const ZYTString& strAppId, const ZYTString& strSessionId);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Freed;
    std::unordered_map<std::string, Entry> m_Entries;
};

// Holds at most one session lock and gives it back when destroyed.
class ZYTSessionLockHolder {
public:
    explicit ZYTSessionLockHolder(ZYTSessionLocks& locks) noexcept : m_pLocks(&locks) {}
    ZYTSessionLockHolder(const ZYTSessionLockHolder&) = delete;
    ZYTSessionLockHolder& operator=(const ZYTSessionLockHolder&) = delete;
    ~ZYTSessionLockHolder() { Unlock(); }

    // ZYTSessionLocks::Lock; a lock held before is given back first.
    bool Lock(const ZYTString& strAppId, const ZYTString& strSessionId, std::uint32_t dwTimeoutMs);
    // Gives back the lock when one is held.
    void Unlock();

private:
    ZYTSessionLocks* m_pLocks;
    bool m_bHeld = false;
    ZYTString m_strAppId;
    ZYTString m_strSessionId;
};

#endif  // ZYT_SESSION_LOCKS_H
