// ZYTSessionBroker.h - the engine's one store of visitor sessions, kept in
// memory per application or delegated to a session-manager plug-in named by
// "SessionManagerPath".
//
// STAND-IN: this class does not do its job yet. It has the interface the
// extension entry and the application engines call, but it loads no plug-in
// (Load always reports "not loaded", so the broker stays in memory mode) and
// keeps no sessions. Storing sessions, the plug-in and Flush come with the
// session objects.
#ifndef ZYT_SESSION_BROKER_H
#define ZYT_SESSION_BROKER_H

#include "ZYTString.h"

class ZYTSessionBroker {
public:
    // Memory mode, empty store.
    ZYTSessionBroker() = default;
    virtual ~ZYTSessionBroker();
    ZYTSessionBroker(const ZYTSessionBroker&) = delete;
    ZYTSessionBroker& operator=(const ZYTSessionBroker&) = delete;

    // Loads the plug-in at the path; false leaves the broker in memory mode.
    // Stand-in: always false.
    bool Load(const ZYTString& strPath);
    // Back to memory mode.
    void Unload();
    // Registers an application; false refuses it (the engine answers 28).
    // Stand-in: always true.
    bool InitApplication(const ZYTString& strAppId);
    // Drops an application and its sessions. Stand-in: always true.
    bool CleanupApplication(const ZYTString& strAppId);
    // Removes expired sessions. Stand-in: nothing to remove, true.
    bool Flush();
};

// The broker of the process, built when the extension is loaded.
extern ZYTSessionBroker GlobalSessionBroker;

#endif  // ZYT_SESSION_BROKER_H
