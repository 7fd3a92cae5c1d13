// ZYTApplicationBroker.h - the process-wide store of application values.
//
// The engine owns one broker (GlobalAppBroker) and hands it to the
// ZYTApplication of every application. The broker keeps the values itself,
// in memory and per application, unless an application-manager plug-in was
// loaded (ZYTApplicationManager.h); every operation is then passed to the
// plug-in.
//
// In memory, each application has a value table with its own recursive lock.
// A value operation holds that lock while it reads or writes; Lock holds it
// for the calling thread until Unlock or FullUnlock gives it back, so other
// threads' GetValue, SetValue and Lock for that application wait meanwhile
// while the holding thread goes on reading and writing. The broker's own lock
// guards the set of applications and is held only to find, add or remove an
// application's table.
//
// Results: GetValue 0 (found), 0xFFFFFFFF (not stored, or no such
// application) or a failure code (33 when an unexpected error interrupts the
// lookup, or a plug-in's code); SetValue 0 or a failure code (32 in memory).
//
// Threads: the value operations and Lock, Unlock and FullUnlock may be called
// from any thread at any time. Load, Unload and InitApplication /
// CleanupApplication of an application must not run while other threads use
// that application (the engine calls them at start-up, when it creates an
// application's engine and when it destroys it).
#ifndef ZYT_APPLICATION_BROKER_H
#define ZYT_APPLICATION_BROKER_H

#include <cstdint>

#include "ZYTApplicationManager.h"
#include "ZYTDefs.h"
#include "ZYTLockMap.h"
#include "ZYTString.h"
#include "ZYTVariant.h"

class ZYT_API ZYTApplicationBroker {
public:
    // The code GetValue answers for a name that is not stored.
    static constexpr std::uint32_t NOT_FOUND = 0xFFFFFFFFu;

    // No plug-in, empty store.
    ZYTApplicationBroker() noexcept;
    // Unloads the plug-in as Unload does and destroys the store, which must
    // not be locked any more.
    virtual ~ZYTApplicationBroker();
    ZYTApplicationBroker(const ZYTApplicationBroker&) = delete;
    ZYTApplicationBroker& operator=(const ZYTApplicationBroker&) = delete;

    // Unloads a previous plug-in, then loads the shared object at strPath
    // (dlopen; an empty path loads nothing). False when it cannot be loaded
    // or lacks a required export: the in-memory store stays in use. Once the
    // plug-in is accepted the in-memory store is emptied; false when its
    // _ZYTAPPMNG_OnLoad answers false, but the plug-in stays loaded and in
    // use. True otherwise.
    bool Load(const ZYTString& strPath);
    // Calls the plug-in's OnUnload when it has one, unloads it and goes back
    // to the in-memory store (with whatever it held).
    void Unload();
    // True while a plug-in is in use.
    bool IsPluginLoaded() const noexcept { return m_hModule != nullptr; }

    // The plug-in's Flush when it has one; otherwise true.
    bool Flush();
    // Starts an application's store: in memory a new empty table (replacing
    // one stored under the identifier), true, or false when there is no
    // memory for it; with a plug-in the result of its OnInitApp, or true when
    // it has none. False refuses the application.
    bool InitApplication(const ZYTString& strAppId);
    // Discards an application's store with its values: in memory true; with
    // a plug-in the result of its OnCleanupApp, or true.
    bool CleanupApplication(const ZYTString& strAppId);

    // Copies the value of strName into value: 0, NOT_FOUND (value unchanged)
    // or a failure code.
    std::uint32_t GetValue(const ZYTString& strName, ZYTVariant& value, const ZYTString& strAppId);
    // Stores a copy of value under strName: 0, or a failure code (32 in
    // memory, also for an application without a store).
    std::uint32_t SetValue(const ZYTString& strName, const ZYTVariant& value,
                           const ZYTString& strAppId);
    // Takes one more level of the application's lock for the calling thread,
    // waiting while another thread holds it. False for an application
    // without a store.
    bool Lock(const ZYTString& strAppId);
    // Gives back one level of the application's lock. A thread that holds no
    // level waits until the lock is free and changes nothing. False for an
    // application without a store.
    bool Unlock(const ZYTString& strAppId);
    // Gives back every level the calling thread holds on the application's
    // lock, and none that another thread holds. False for an application
    // without a store.
    bool FullUnlock(const ZYTString& strAppId);

private:
    typedef ZYTLockMap<ZYTString, ZYTVariant> VALUES;

    // The application's table, found under the broker's lock, or null. The
    // table stays valid until its application is cleaned up or started anew.
    VALUES* FindApplication(const ZYTString& strAppId);
    // Forgets the plug-in's module and entry points.
    void ClearPlugin() noexcept;

    void* m_hModule;
    ZYTAPPMNG_GETVALUEPROC m_pfnGetValue;
    ZYTAPPMNG_SETVALUEPROC m_pfnSetValue;
    ZYTAPPMNG_BOOLPROC m_pfnFlush;
    ZYTAPPMNG_APPPROC m_pfnLock;
    ZYTAPPMNG_APPPROC m_pfnUnlock;
    ZYTAPPMNG_APPPROC m_pfnFullUnlock;
    ZYTAPPMNG_APPPROC m_pfnOnInitApp;
    ZYTAPPMNG_APPPROC m_pfnOnCleanupApp;
    ZYTAPPMNG_BOOLPROC m_pfnOnLoad;
    ZYTAPPMNG_VOIDPROC m_pfnOnUnload;
    // Application identifier -> its values; the outer lock is the broker's.
    ZYTLockMap<ZYTString, VALUES> m_Store;
};

#endif  // ZYT_APPLICATION_BROKER_H
