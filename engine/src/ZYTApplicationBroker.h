// ZYTApplicationBroker.h - the process-wide store of application values,
// kept in memory per application or delegated to an application-manager
// plug-in named by "AppManagerPath".
//
// STAND-IN: this class does not do its job yet. It has the interface the
// extension entry and the application engines call, but it loads no plug-in
// (Load always reports "not loaded", so the broker stays in memory mode) and
// keeps no values. The real broker belongs to the page objects (ZYTObj),
// together with ZYTApplication; this file goes away when it lands.
#ifndef ZYT_APPLICATION_BROKER_H
#define ZYT_APPLICATION_BROKER_H

#include "ZYTString.h"

class ZYTApplicationBroker {
public:
    // No plug-in, empty store.
    ZYTApplicationBroker() = default;
    virtual ~ZYTApplicationBroker();
    ZYTApplicationBroker(const ZYTApplicationBroker&) = delete;
    ZYTApplicationBroker& operator=(const ZYTApplicationBroker&) = delete;

    // Loads the plug-in at the path; false leaves the in-memory store in
    // use. Stand-in: always false.
    bool Load(const ZYTString& strPath);
    void Unload();
    // Starts an application's store; false refuses the application (the
    // engine answers 29). Stand-in: always true.
    bool InitApplication(const ZYTString& strAppId);
    // Discards an application's store. Stand-in: always true.
    bool CleanupApplication(const ZYTString& strAppId);
    // Releases every hold the calling thread has on the application's
    // values. Stand-in: there are no holds, true.
    bool FullUnlock(const ZYTString& strAppId);
};

// The broker of the process, built when the extension is loaded.
extern ZYTApplicationBroker GlobalAppBroker;

#endif  // ZYT_APPLICATION_BROKER_H
