/*
 * Guards one plug-in's started state with a mutex. Start reads the settings beside the shared
 * object into the pool. Ready starts again only while not started. Stop closes the pool and clears
 * the flag.
 */
#include "ZYTRedisStore.h"

bool ZYTRedisStore::Start(const void* pAnchor) {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_bStarted = false;
    const std::string strPath = ZYTRedisModuleDirectory(pAnchor) + ZYTRedisSettings::FILE_NAME;
    ZYTRedisSettings settings;
    std::string strError;
    if (!settings.Read(strPath, strError)) {
        ZYTRedisLog(strError);
        return false;
    }
    m_Pool.Configure(settings);
    m_bStarted = true;
    return true;
}

bool ZYTRedisStore::Ready(const void* pAnchor) {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_bStarted) {
            return true;
        }
    }
    // The lock is released before Start, which takes the same mutex itself.
    return Start(pAnchor);
}

void ZYTRedisStore::Stop() {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Pool.Close();
    m_bStarted = false;
}
