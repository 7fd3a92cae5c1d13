// ZYTSessionBroker.h - the engine's one store of visitor sessions.
//
// The broker keeps sessions in the engine's memory, per application, or
// hands every operation to a session-manager plug-in named by
// "SessionManagerPath" (ZYTSessionManager.h). Each application engine
// registers its application at construction, reads the visitor's session
// before a page runs and stores it back afterwards; the maintenance thread
// calls Flush to discard sessions that stayed idle beyond their Timeout.
//
// Results of GetSession and SetSession: 0 (found / stored), NOT_FOUND (no
// such session, or the application is not registered in memory) or an engine
// error code (31 and 30 for a failure of the in-memory store; a plug-in's
// codes are passed on unchanged).
//
// Locks: the broker's lock guards the set of applications and is held only
// to find an application's sessions (and for the whole of Flush); each
// application's sessions have their own lock, taken after the broker's.
// Plug-in entries are called without any lock. Load and Unload run at start
// and end of the extension only, while no request is served;
// CleanupApplication of an application must not run while its requests do.
#ifndef ZYT_SESSION_BROKER_H
#define ZYT_SESSION_BROKER_H

#include <atomic>
#include <cstdint>

#include "ZYTLockMap.h"
#include "ZYTSession.h"
#include "ZYTSessionLocks.h"
#include "ZYTSessionManager.h"
#include "ZYTString.h"

class ZYTSessionBroker {
public:
    // The result for a session that does not exist.
    static constexpr std::uint32_t NOT_FOUND = 0xFFFFFFFFu;

    // Memory mode, empty store.
    ZYTSessionBroker() noexcept;
    // Calls the plug-in's OnUnload, unloads it and drops every session.
    virtual ~ZYTSessionBroker();
    ZYTSessionBroker(const ZYTSessionBroker&) = delete;
    ZYTSessionBroker& operator=(const ZYTSessionBroker&) = delete;

    // Unloads a previous plug-in, then loads the shared object at strPath
    // (dlopen; an empty path loads nothing). False when it cannot be loaded
    // or lacks _ZYTSESMNG_GetSession or _ZYTSESMNG_SetSession: the broker
    // stays in memory mode. Once the plug-in is accepted every in-memory
    // session is dropped; false when its OnLoad answers false, but the
    // plug-in stays loaded and in use. True otherwise.
    bool Load(const ZYTString& strPath);
    // Calls the plug-in's OnUnload, unloads it and goes back to memory mode
    // (with whatever the in-memory store held).
    void Unload();
    // True while a plug-in is in use.
    bool IsPluginLoaded() const noexcept { return m_hModule != nullptr; }

    // Registers an application: in memory an empty session table (replacing
    // one stored under the identifier), true, or false when there is no
    // memory for it; with a plug-in the result of its OnInitApp (true when it
    // has none). False refuses the application.
    bool InitApplication(const ZYTString& strAppId);
    // Drops an application with its sessions: in memory true; with a plug-in
    // the result of its OnCleanupApp (true when it has none).
    bool CleanupApplication(const ZYTString& strAppId);

    // Copies the stored session strSessionId of application strAppId into
    // session: 0, NOT_FOUND (session unchanged) or an error code. Expiry is
    // not checked here; idle sessions disappear at the next Flush.
    std::uint32_t GetSession(const ZYTString& strSessionId, ZYTSession& session,
                             const ZYTString& strAppId) const;
    // Stores a copy of session under its identifier, replacing a stored one:
    // 0, NOT_FOUND (in memory: the application is not registered) or an
    // error code.
    std::uint32_t SetSession(const ZYTSession& session, const ZYTString& strAppId);

    // The most sessions one application keeps in memory (0: no limit; the
    // default is DEFAULT_MAX_SESSIONS). When a new session would pass it,
    // the idlest sessions are discarded first, about a sixteenth of the
    // limit at a time, and a line on standard error counts them. Not used
    // with a plug-in, which keeps sessions elsewhere.
    static constexpr std::uint32_t DEFAULT_MAX_SESSIONS = 100000;
    void SetMaxSessions(std::uint32_t dwMax) noexcept { m_dwMaxSessions = dwMax; }
    std::uint32_t GetMaxSessions() const noexcept { return m_dwMaxSessions; }
    // Sessions discarded for the limit since the broker was made.
    std::uint64_t GetEvictedCount() const noexcept { return m_qwEvicted; }

    // The per-session locks that make the requests of one session run one
    // at a time (ZYTSessionLocks.h), in memory and with a plug-in alike.
    ZYTSessionLocks& GetLocks() noexcept { return m_Locks; }
    // How long a request waits for its session's lock, in milliseconds,
    // before it is answered with an error; DEFAULT_LOCK_TIMEOUT to start.
    static constexpr std::uint32_t DEFAULT_LOCK_TIMEOUT = 30000;
    void SetLockTimeout(std::uint32_t dwMs) noexcept { m_dwLockTimeout = dwMs; }
    std::uint32_t GetLockTimeout() const noexcept { return m_dwLockTimeout; }

    // With a plug-in that has a Flush entry, its result. Otherwise removes
    // from the in-memory store every session idle for longer than its
    // Timeout (in minutes) at the current time; false when an error ended the
    // run early.
    bool Flush();
    // The same with dwNow (seconds since 1970) as the current time. A
    // session is kept while now - GetTime() <= Timeout x 60; a session whose
    // time lies after dwNow counts as not idle at all.
    bool Flush(std::uint32_t dwNow);

private:
    typedef ZYTLockMap<ZYTString, ZYTSession> SESSIONS;

    // Forgets the plug-in's module and entry points.
    void ClearPlugin() noexcept;
    // The application's sessions, found under the broker's lock, or null.
    SESSIONS* FindApplication(const ZYTString& strAppId) const;
    // Discards the idlest sessions of a full table (its lock held) down to
    // fifteen sixteenths of the limit; returns how many went.
    std::uint32_t EvictIdlest(SESSIONS& sessions);

    void* m_hModule;
    ZYTSESMNG_GETSESSIONPROC m_pfnGetSession;
    ZYTSESMNG_SETSESSIONPROC m_pfnSetSession;
    ZYTSESMNG_BOOLPROC m_pfnFlush;
    ZYTSESMNG_APPPROC m_pfnOnInitApp;
    ZYTSESMNG_APPPROC m_pfnOnCleanupApp;
    ZYTSESMNG_BOOLPROC m_pfnOnLoad;
    ZYTSESMNG_VOIDPROC m_pfnOnUnload;
    // Application identifier -> (session identifier -> session). Mutable:
    // reading a session takes the locks.
    mutable ZYTLockMap<ZYTString, SESSIONS> m_Sessions;
    ZYTSessionLocks m_Locks;
    std::atomic<std::uint32_t> m_dwMaxSessions{DEFAULT_MAX_SESSIONS};
    std::atomic<std::uint64_t> m_qwEvicted{0};
    std::atomic<std::uint32_t> m_dwLockTimeout{DEFAULT_LOCK_TIMEOUT};
};

// The broker of the process, built when the extension is loaded.
extern ZYTSessionBroker GlobalSessionBroker;

#endif  // ZYT_SESSION_BROKER_H
