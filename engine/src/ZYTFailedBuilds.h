// ZYTFailedBuilds.h - the failed builds of an application's pages, kept so
// that a page which does not compile is not compiled again on every request.
//
// A failure is remembered with the stamps of the page and of the page's
// current module file (if any) taken before the build read them. As long as
// both files keep those stamps, the build would fail the same way: the engine
// answers with the remembered log at once. An edit of the page (or a change
// of its module file) gives other stamps, and the next request builds again.
//
//     ZYTFailedBuilds failed;
//     failed.Remember(key, pageStamp, moduleStamp, 5, log);
//     std::uint32_t code; ZYTString text;
//     if (failed.Recall(key, pageStamp, moduleStamp, code, text)) { answer with text }
//
// Thread-safe: every call takes the object's own lock, and no other lock is
// taken inside it.
#ifndef ZYT_FAILED_BUILDS_H
#define ZYT_FAILED_BUILDS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ZYTEngineFiles.h"
#include "ZYTString.h"

class ZYTFailedBuilds {
public:
    // Remembers that the build of the page at strKey failed with dwCode and
    // strLog while the page had the stamp source and its module file the
    // stamp module (a default stamp when there was none). Replaces an
    // earlier failure of the page.
    void Remember(const ZYTString& strKey, const ZYTEngineFiles::FileStamp& source,
                  const ZYTEngineFiles::FileStamp& module, std::uint32_t dwCode,
                  const ZYTString& strLog);

    // True with the remembered code and log when the page's last build failed
    // while its files had exactly these stamps. A failure remembered under
    // other stamps is forgotten, and false returned.
    bool Recall(const ZYTString& strKey, const ZYTEngineFiles::FileStamp& source,
                const ZYTEngineFiles::FileStamp& module, std::uint32_t& dwCode, ZYTString& strLog);

    // Forgets the page's failure (after a successful build).
    void Forget(const ZYTString& strKey);

private:
    struct Failure {
        ZYTEngineFiles::FileStamp source;
        ZYTEngineFiles::FileStamp module;
        std::uint32_t dwCode;
        ZYTString strLog;
    };

    std::mutex m_Lock;
    std::map<std::string, Failure> m_Failures;
};

#endif  // ZYT_FAILED_BUILDS_H
