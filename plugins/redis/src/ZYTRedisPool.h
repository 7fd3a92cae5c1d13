// ZYTRedisPool.h - the connections of one plug-in to its Redis server: a
// small pool, so that concurrent requests each run their command on a
// connection of their own and never wait longer than the configured time-out
// for one.
//
//     ZYTRedisPool pool;
//     pool.Configure(settings);
//     std::string error;
//     ZYTRedisReply reply = pool.Command({"GET", key}, error);
//     if (!reply) log(error);
//
// A connection that fails is closed and a new one is made for the next
// command, so the plug-in works again as soon as Redis is back. When a
// connection that had been idle in the pool fails (Redis was restarted since)
// the command is tried once more on a fresh connection.
#ifndef ZYT_REDIS_POOL_H
#define ZYT_REDIS_POOL_H

#include <hiredis/hiredis.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZYTRedisSettings.h"

struct ZYTRedisReplyFree {
    void operator()(redisReply* pReply) const { freeReplyObject(pReply); }
};
// An owned reply; null when the command failed.
typedef std::unique_ptr<redisReply, ZYTRedisReplyFree> ZYTRedisReply;

// Writes "ZYT Redis: " + strMessage as one line to standard error. The same
// message repeated within a few seconds is written once, with a count of
// the repeats on the next line that is written.
void ZYTRedisLog(const std::string& strMessage);

class ZYTRedisPool {
public:
    ZYTRedisPool() = default;
    ~ZYTRedisPool();
    ZYTRedisPool(const ZYTRedisPool&) = delete;
    ZYTRedisPool& operator=(const ZYTRedisPool&) = delete;

    // Closes every idle connection and uses these settings from now on.
    // Must not run while commands are running.
    void Configure(const ZYTRedisSettings& settings);
    // The settings in use.
    const ZYTRedisSettings& Settings() const { return m_Settings; }

    // Runs one command whose arguments are taken as binary strings. The
    // reply, or null with strError set when no connection could be had, the
    // connection failed, Redis answered with an error (its text) or the
    // whole of it (waiting for a connection, connecting, the command, the
    // one retry) took longer than the time-out.
    ZYTRedisReply Command(const std::vector<std::string>& args, std::string& strError);
    // Closes every idle connection.
    void Close();

private:
    typedef std::chrono::steady_clock::time_point Deadline;

    // A connection for one command: an idle one (bReused set) or a new one.
    // Null with strError when none could be had before the deadline.
    redisContext* Acquire(Deadline deadline, bool& bReused, std::string& strError);
    // Gives a connection back; a failed one is closed.
    void Release(redisContext* pContext, bool bFailed);
    // A new connection, made (and authenticated) before the deadline.
    redisContext* Connect(Deadline deadline, std::string& strError);
    void CloseIdle();

    ZYTRedisSettings m_Settings;
    std::mutex m_Lock;
    std::condition_variable m_Free;
    std::vector<redisContext*> m_Idle;  // under m_Lock
    std::uint32_t m_dwOpen = 0;         // idle and in use; under m_Lock
    bool m_bDown = false;               // the last connection attempt failed; under m_Lock
};

#endif  // ZYT_REDIS_POOL_H
