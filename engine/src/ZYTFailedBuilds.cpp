// ZYTFailedBuilds: a map from page path to its last failed build.
#include "ZYTFailedBuilds.h"

namespace {

// Copies exactly Length() bytes into a std::string so that map keys compare by content.
std::string Key(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

}  // namespace

void ZYTFailedBuilds::Remember(const ZYTString& strKey, const ZYTEngineFiles::FileStamp& source,
                               const ZYTEngineFiles::FileStamp& module, std::uint32_t dwCode,
                               const ZYTString& strLog) {
    std::lock_guard<std::mutex> hold(m_Lock);
    // operator[] inserts or overwrites, so a later failure of the same page replaces the earlier
    // one.
    m_Failures[Key(strKey)] = Failure{source, module, dwCode, strLog};
}

bool ZYTFailedBuilds::Recall(const ZYTString& strKey, const ZYTEngineFiles::FileStamp& source,
                             const ZYTEngineFiles::FileStamp& module, std::uint32_t& dwCode,
                             ZYTString& strLog) {
    std::lock_guard<std::mutex> hold(m_Lock);
    auto it = m_Failures.find(Key(strKey));
    if (it == m_Failures.end()) {
        return false;
    }
    // A stamp mismatch means the page or its module changed since the failure; the stale entry is
    // dropped so the caller builds again.
    if (!(it->second.source == source) || !(it->second.module == module)) {
        m_Failures.erase(it);
        return false;
    }
    dwCode = it->second.dwCode;
    strLog = it->second.strLog;
    return true;
}

void ZYTFailedBuilds::Forget(const ZYTString& strKey) {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Failures.erase(Key(strKey));
}
