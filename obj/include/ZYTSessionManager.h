// ZYTSessionManager.h - the interface of a session-manager plug-in: a shared
// object, named by the "SessionManagerPath" setting, to which the engine's
// session store hands every session operation in place of keeping the
// sessions in its own memory (so that sessions can outlive the server
// process or be shared between servers).
//
// A plug-in defines the functions below with exactly these C names and
// signatures and exports them (ZYT_API). _ZYTSESMNG_GetSession and
// _ZYTSESMNG_SetSession are required: a shared object lacking either is not
// used. The others are optional. Arguments are passed by reference, so the
// plug-in is built against ZYTLib and ZYTObj. Every function may be called by
// many threads at once; the plug-in's storage and its expiry of sessions are
// its own (ZYTSession::GetTime and Timeout tell when a session was last used
// and how long it may stay idle).
#ifndef ZYT_SESSION_MANAGER_H
#define ZYT_SESSION_MANAGER_H

#include <cstdint>

#include "ZYTDefs.h"
#include "ZYTSession.h"
#include "ZYTString.h"

extern "C" {

// Required. 0: the session strSessionId of application strAppId was found
// and copied into session; 0xFFFFFFFF: there is no such session (new or
// expired); any other value: an engine error code, shown to the visitor.
ZYT_API std::uint32_t _ZYTSESMNG_GetSession(const ZYTString& strAppId,
                                            const ZYTString& strSessionId, ZYTSession& session);
// Required. 0: a copy of session is stored under strSessionId (the session's
// own identifier); any other value: an engine error code.
ZYT_API std::uint32_t _ZYTSESMNG_SetSession(const ZYTString& strAppId,
                                            const ZYTString& strSessionId,
                                            const ZYTSession& session);
// Optional. Called every 20 seconds to discard idle sessions; false reports
// a failed cleanup.
ZYT_API bool _ZYTSESMNG_Flush();
// Optional. Called when an application starts; false refuses it (its
// requests then fail with engine error 28).
ZYT_API bool _ZYTSESMNG_OnInitApp(const ZYTString& strAppId);
// Optional. Called when an application ends.
ZYT_API bool _ZYTSESMNG_OnCleanupApp(const ZYTString& strAppId);
// Optional. Called once after loading; false reports that the plug-in could
// not start (it is used all the same).
ZYT_API bool _ZYTSESMNG_OnLoad();
// Optional. Called before the plug-in is unloaded.
ZYT_API void _ZYTSESMNG_OnUnload();
}

// The entry points as the session store calls them.
typedef std::uint32_t (*ZYTSESMNG_GETSESSIONPROC)(const ZYTString&, const ZYTString&, ZYTSession&);
typedef std::uint32_t (*ZYTSESMNG_SETSESSIONPROC)(const ZYTString&, const ZYTString&,
                                                  const ZYTSession&);
typedef bool (*ZYTSESMNG_APPPROC)(const ZYTString&);
typedef bool (*ZYTSESMNG_BOOLPROC)();
typedef void (*ZYTSESMNG_VOIDPROC)();

#endif  // ZYT_SESSION_MANAGER_H
