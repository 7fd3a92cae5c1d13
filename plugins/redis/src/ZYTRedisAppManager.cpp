// ZYTRedisAppManager.so: an application-manager plug-in that keeps every
// application's values in Redis, shared by all processes and servers that use
// the same Redis and key prefix, and makes Application.Lock a lock across all
// of them.
//
// Keys, for an application identifier <app>:
//     <KeyPrefix>app:<app>:values   a hash: value name -> stored value
//                                   (ZYTRedisCodec.h)
//     <KeyPrefix>app:<app>:lock     while the application is locked: the
//                                   holder's token
//
// The lock is a lease. A thread's token is this process's random token and
// the thread's id; Lock sets the lock key to it when the key is free (SET NX
// with an expiry of LockLease milliseconds) and waits up to LockWait
// milliseconds for that. While held, a thread of the plug-in renews the
// lease every third of LockLease; Unlock and FullUnlock delete the key when
// it still holds the token. The holder may lock again (levels are counted
// here, per thread). When the holding process dies nothing renews the lease,
// and the lock is free after at most LockLease milliseconds.
//
// As with the engine's own store, GetValue and SetValue of a thread that
// does not hold the lock wait while another one holds it; the check and the
// read or write are one script, so nothing slips in between.
//
// Values are kept when an application ends: they are shared with the other
// processes that serve it.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZYTApplicationManager.h"
#include "ZYTRedisCodec.h"
#include "ZYTRedisStore.h"

namespace {

constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;
// The engine's error codes for a value that cannot be stored or read.
constexpr std::uint32_t kSaveFailed = 32;
constexpr std::uint32_t kRetrieveFailed = 33;

// KEYS: values hash, lock. ARGV: name, caller's token. {0}: locked by
// another; {1}: no such value; {2, value}.
const char* const kGetScript =
    "local owner = redis.call('GET', KEYS[2]) "
    "if owner and owner ~= ARGV[2] then return {0} end "
    "local v = redis.call('HGET', KEYS[1], ARGV[1]) "
    "if not v then return {1} end "
    "return {2, v}";
// KEYS: values hash, lock. ARGV: name, caller's token, value. 0: locked by
// another; 1: stored.
const char* const kSetScript =
    "local owner = redis.call('GET', KEYS[2]) "
    "if owner and owner ~= ARGV[2] then return 0 end "
    "redis.call('HSET', KEYS[1], ARGV[1], ARGV[3]) "
    "return 1";
// KEYS: lock. ARGV: token, lease. 1: renewed; 0: the lease was lost.
const char* const kRenewScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then "
    "return redis.call('PEXPIRE', KEYS[1], ARGV[2]) end "
    "return 0";
// KEYS: lock. ARGV: token. 1: released; 0: it was not held any more.
const char* const kReleaseScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then "
    "return redis.call('DEL', KEYS[1]) end "
    "return 0";

ZYTRedisStore g_Store;

const void* Anchor() {
    return reinterpret_cast<const void*>(&_ZYTAPPMNG_GetValue);
}

std::string Text(const ZYTString& str) {
    return std::string(str.GetPtr(), str.Length());
}

std::string ValuesKey(const std::string& strApp) {
    return g_Store.Settings().strKeyPrefix + "app:" + strApp + ":values";
}

std::string LockKey(const std::string& strApp) {
    return g_Store.Settings().strKeyPrefix + "app:" + strApp + ":lock";
}

// This process's part of every token: 16 random hex digits and the process
// id, so that no two processes (on any machine) share one.
std::string ProcessToken() {
    static std::mutex lock;
    static std::string token;
    static pid_t tokenPid = 0;
    std::lock_guard<std::mutex> hold(lock);
    // A forked child makes its own.
    if (token.empty() || tokenPid != getpid()) {
        unsigned char random[8] = {};
        FILE* pFile = std::fopen("/dev/urandom", "rb");
        if (pFile != nullptr) {
            if (std::fread(random, 1, sizeof random, pFile) != sizeof random) {
                random[0] ^= static_cast<unsigned char>(std::clock());
            }
            std::fclose(pFile);
        }
        char sz[64];
        std::snprintf(sz, sizeof sz, "%02x%02x%02x%02x%02x%02x%02x%02x.%d", random[0], random[1],
                      random[2], random[3], random[4], random[5], random[6], random[7],
                      static_cast<int>(getpid()));
        token = sz;
        tokenPid = getpid();
    }
    return token;
}

long ThreadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

std::string ThreadToken() {
    return ProcessToken() + "." + std::to_string(ThreadId());
}

// The locks this process holds: per (thread, application) the number of
// levels, with a thread that renews their leases while any is held.
class Leases {
public:
    // Ends the renewing thread when the plug-in is unloaded without its
    // unload entry having been called.
    ~Leases() {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_bStop = true;
        }
        m_Wake.notify_all();
        if (m_Renewer.joinable()) {
            m_Renewer.join();
        }
    }

    // The levels the calling thread holds on strApp.
    unsigned Levels(const std::string& strApp) {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto it = m_Held.find({ThreadId(), strApp});
        return it == m_Held.end() ? 0 : it->second.nLevels;
    }
    // One level more on a lock already held; false when none is.
    bool Deepen(const std::string& strApp) {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto it = m_Held.find({ThreadId(), strApp});
        if (it == m_Held.end()) {
            return false;
        }
        ++it->second.nLevels;
        return true;
    }
    // Records a lock just taken in Redis (one level), to be renewed.
    void Add(const std::string& strApp, const std::string& strKey, const std::string& strToken) {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Held[{ThreadId(), strApp}] = Held{1, strKey, strToken};
        if (!m_Renewer.joinable()) {
            m_bStop = false;
            m_Renewer = std::thread([this] { Renew(); });
        }
    }
    // Drops one level (all when bAll); true when the lock is to be released
    // in Redis now, with its key and token.
    bool Drop(const std::string& strApp, bool bAll, std::string& strKey, std::string& strToken) {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto it = m_Held.find({ThreadId(), strApp});
        if (it == m_Held.end()) {
            return false;
        }
        if (!bAll && --it->second.nLevels > 0) {
            return false;
        }
        strKey = it->second.strKey;
        strToken = it->second.strToken;
        m_Held.erase(it);
        return true;
    }
    // Stops renewing and releases every lock still held.
    void Stop() {
        std::map<std::pair<long, std::string>, Held> held;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_bStop = true;
            held.swap(m_Held);
        }
        m_Wake.notify_all();
        if (m_Renewer.joinable()) {
            m_Renewer.join();
        }
        for (const auto& entry : held) {
            std::string strError;
            g_Store.Pool().Command(
                {"EVAL", kReleaseScript, "1", entry.second.strKey, entry.second.strToken},
                strError);
        }
    }

private:
    struct Held {
        unsigned nLevels;
        std::string strKey;
        std::string strToken;
    };

    void Renew() {
        std::unique_lock<std::mutex> hold(m_Lock);
        while (!m_bStop) {
            const std::uint32_t dwLease = g_Store.Settings().dwLockLeaseMs;
            m_Wake.wait_for(hold, std::chrono::milliseconds(dwLease / 3));
            if (m_bStop) {
                break;
            }
            std::map<std::pair<long, std::string>, Held> held = m_Held;
            hold.unlock();
            for (const auto& entry : held) {
                std::string strError;
                ZYTRedisReply reply = g_Store.Pool().Command(
                    {"EVAL", kRenewScript, "1", entry.second.strKey, entry.second.strToken,
                     std::to_string(dwLease)},
                    strError);
                if (!reply) {
                    ZYTRedisLog("cannot renew the lock of " + entry.first.second + ": " + strError);
                } else if (reply->type == REDIS_REPLY_INTEGER && reply->integer == 0) {
                    ZYTRedisLog("the lock of " + entry.first.second +
                                " expired before it was renewed");
                }
            }
            hold.lock();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::map<std::pair<long, std::string>, Held> m_Held;  // under m_Lock
    std::thread m_Renewer;
    bool m_bStop = false;  // under m_Lock
};

Leases g_Leases;

// Runs a command until its answer no longer says that another holder has
// the application locked (pfnLocked), sleeping a little between tries,
// longer each time (up to 20 ms), for at most LockWait. The last answer;
// null, with a log line starting strWhat, when Redis failed or the
// application stayed locked.
ZYTRedisReply CommandWhenUnlocked(const std::vector<std::string>& args, const std::string& strWhat,
                                  bool (*pfnLocked)(const redisReply&)) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(g_Store.Settings().dwLockWaitMs);
    unsigned nSleepMs = 1;
    for (;;) {
        std::string strError;
        ZYTRedisReply reply = g_Store.Pool().Command(args, strError);
        if (!reply) {
            ZYTRedisLog(strWhat + ": " + strError);
            return nullptr;
        }
        if (!pfnLocked(*reply)) {
            return reply;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ZYTRedisLog(strWhat + ": it stayed locked for " +
                        std::to_string(g_Store.Settings().dwLockWaitMs) + " ms");
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(nSleepMs));
        nSleepMs = nSleepMs < 20 ? nSleepMs * 2 : 20;
    }
}

// Releases a lock in Redis; false (with a log line) when Redis cannot be
// reached, in which case the lease runs out by itself.
bool Release(const std::string& strApp, const std::string& strKey, const std::string& strToken) {
    std::string strError;
    ZYTRedisReply reply =
        g_Store.Pool().Command({"EVAL", kReleaseScript, "1", strKey, strToken}, strError);
    if (!reply) {
        ZYTRedisLog("cannot release the lock of " + strApp + ": " + strError);
        return false;
    }
    if (reply->type == REDIS_REPLY_INTEGER && reply->integer == 0) {
        ZYTRedisLog("the lock of " + strApp + " had expired before it was released");
    }
    return true;
}

// Gives back one level of the calling thread's lock on the application (all
// of them when bAll), and the lock itself in Redis with the last level.
bool ReleaseLevels(const ZYTString& strAppId, bool bAll) {
    try {
        const std::string strApp = Text(strAppId);
        std::string strKey;
        std::string strToken;
        if (!g_Leases.Drop(strApp, bAll, strKey, strToken)) {
            return true;
        }
        return Release(strApp, strKey, strToken);
    } catch (...) {
        return false;
    }
}

}  // namespace

extern "C" {

ZYT_API std::uint32_t _ZYTAPPMNG_GetValue(const ZYTString& strAppId, const ZYTString& strName,
                                          ZYTVariant& value) {
    try {
        if (!g_Store.Ready(Anchor())) {
            return kRetrieveFailed;
        }
        const std::string strApp = Text(strAppId);
        ZYTRedisReply reply = CommandWhenUnlocked(
            {"EVAL", kGetScript, "2", ValuesKey(strApp), LockKey(strApp), Text(strName),
             ThreadToken()},
            "cannot read a value of " + strApp, [](const redisReply& answer) {
                return answer.type == REDIS_REPLY_ARRAY && answer.elements != 0 &&
                       answer.element[0]->type == REDIS_REPLY_INTEGER &&
                       answer.element[0]->integer == 0;
            });
        if (!reply) {
            return kRetrieveFailed;
        }
        if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 1 &&
            reply->element[0]->integer == 1) {
            return kNotFound;
        }
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 ||
            reply->element[1]->type != REDIS_REPLY_STRING) {
            ZYTRedisLog("unexpected answer reading a value of " + strApp);
            return kRetrieveFailed;
        }
        if (!ZYTRedisCodec::DecodeValue(
                std::string(reply->element[1]->str, reply->element[1]->len), value)) {
            ZYTRedisLog("the stored value " + Text(strName) + " of " + strApp +
                        " is not in a form this plug-in reads");
            return kRetrieveFailed;
        }
        return 0;
    } catch (...) {
        return kRetrieveFailed;
    }
}

ZYT_API std::uint32_t _ZYTAPPMNG_SetValue(const ZYTString& strAppId, const ZYTString& strName,
                                          const ZYTVariant& value) {
    try {
        if (!g_Store.Ready(Anchor())) {
            return kSaveFailed;
        }
        const std::string strApp = Text(strAppId);
        ZYTRedisReply reply = CommandWhenUnlocked(
            {"EVAL", kSetScript, "2", ValuesKey(strApp), LockKey(strApp), Text(strName),
             ThreadToken(), ZYTRedisCodec::EncodeValue(value)},
            "cannot store a value of " + strApp, [](const redisReply& answer) {
                return answer.type == REDIS_REPLY_INTEGER && answer.integer == 0;
            });
        return reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 1 ? 0
                                                                                  : kSaveFailed;
    } catch (...) {
        return kSaveFailed;
    }
}

ZYT_API bool _ZYTAPPMNG_Lock(const ZYTString& strAppId) {
    try {
        if (!g_Store.Ready(Anchor())) {
            return false;
        }
        const std::string strApp = Text(strAppId);
        if (g_Leases.Deepen(strApp)) {
            return true;
        }
        const std::string strKey = LockKey(strApp);
        const std::string strToken = ThreadToken();
        ZYTRedisReply reply = CommandWhenUnlocked(
            {"SET", strKey, strToken, "NX", "PX", std::to_string(g_Store.Settings().dwLockLeaseMs)},
            "cannot lock " + strApp,
            [](const redisReply& answer) { return answer.type == REDIS_REPLY_NIL; });
        if (!reply || reply->type != REDIS_REPLY_STATUS) {
            return false;
        }
        g_Leases.Add(strApp, strKey, strToken);
        return true;
    } catch (...) {
        return false;
    }
}

// Releasing a lock the thread does not hold changes nothing and succeeds, as
// with the engine's own store.
ZYT_API bool _ZYTAPPMNG_Unlock(const ZYTString& strAppId) {
    return ReleaseLevels(strAppId, false);
}

ZYT_API bool _ZYTAPPMNG_FullUnlock(const ZYTString& strAppId) {
    return ReleaseLevels(strAppId, true);
}

// Nothing to clean: Redis holds the values as long as they are set.
ZYT_API bool _ZYTAPPMNG_Flush() {
    return true;
}

ZYT_API bool _ZYTAPPMNG_OnLoad() {
    return g_Store.Start(Anchor());
}

ZYT_API void _ZYTAPPMNG_OnUnload() {
    g_Leases.Stop();
    g_Store.Stop();
}
}
