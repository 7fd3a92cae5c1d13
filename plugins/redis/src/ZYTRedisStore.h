// ZYTRedisStore.h - what each Redis plug-in keeps for its process: its
// settings, read from the file beside the plug-in, and its connection pool.
//
//     ZYTRedisStore g_Store;                      // one per plug-in
//     bool OnLoad() { return g_Store.Start(reinterpret_cast<const void*>(&OnLoad)); }
//     ...
//     if (!g_Store.Ready(anchor)) return failure;  // started, or starts now
//     g_Store.Pool().Command({...}, error);
#ifndef ZYT_REDIS_STORE_H
#define ZYT_REDIS_STORE_H

#include <mutex>
#include <string>

#include "ZYTRedisPool.h"
#include "ZYTRedisSettings.h"

class ZYTRedisStore {
public:
    // Reads the settings file ZYTRedisSettings::FILE_NAME in the directory
    // of the shared object holding pAnchor and configures the pool with it.
    // False, with a log line, when the settings cannot be read; the store is
    // then not ready.
    bool Start(const void* pAnchor);
    // True when started; otherwise tries Start once more (so a settings
    // file mended later is picked up).
    bool Ready(const void* pAnchor);
    // Closes every idle connection; Ready starts afresh afterwards.
    void Stop();

    ZYTRedisPool& Pool() { return m_Pool; }
    const ZYTRedisSettings& Settings() const { return m_Pool.Settings(); }

private:
    std::mutex m_Lock;
    bool m_bStarted = false;  // under m_Lock
    ZYTRedisPool m_Pool;
};

#endif  // ZYT_REDIS_STORE_H
