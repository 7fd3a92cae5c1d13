// ZYTApplicationManager.h - the interface of an application-manager plug-in:
// a shared object, named by the "AppManagerPath" setting, to which the
// application broker hands every application-value operation in place of
// keeping the values in the engine's memory.
//
// A plug-in defines the functions below with exactly these C names and
// signatures and exports them (ZYT_API). The first five are required: a
// shared object lacking any of them is not used. The others are optional.
// Strings and values are passed by reference, so the plug-in is built against
// ZYTLib. Every function may be called by many threads at once.
//
//     extern "C" ZYT_API std::uint32_t _ZYTAPPMNG_GetValue(
//         const ZYTString& strAppId, const ZYTString& strName, ZYTVariant& value) {
//         ...
//     }
#ifndef ZYT_APPLICATION_MANAGER_H
#define ZYT_APPLICATION_MANAGER_H

#include <cstdint>

#include "ZYTDefs.h"
#include "ZYTString.h"
#include "ZYTVariant.h"

extern "C" {

// Required. 0: the value of strName was found and written to value;
// 0xFFFFFFFF: no value is stored under the name; anything else: failure.
ZYT_API std::uint32_t _ZYTAPPMNG_GetValue(const ZYTString& strAppId, const ZYTString& strName,
                                          ZYTVariant& value);
// Required. 0: a copy of value is stored under strName; anything else:
// failure.
ZYT_API std::uint32_t _ZYTAPPMNG_SetValue(const ZYTString& strAppId, const ZYTString& strName,
                                          const ZYTVariant& value);
// Required. True: the application's values are locked for the calling
// thread, recursively (other threads' value operations wait).
ZYT_API bool _ZYTAPPMNG_Lock(const ZYTString& strAppId);
// Required. True: one level of the calling thread's lock was released.
ZYT_API bool _ZYTAPPMNG_Unlock(const ZYTString& strAppId);
// Required. True: the calling thread holds no level of the lock any more.
// Called after every page execution and module load or free.
ZYT_API bool _ZYTAPPMNG_FullUnlock(const ZYTString& strAppId);
// Optional. True: success.
ZYT_API bool _ZYTAPPMNG_Flush();
// Optional. Called when the application starts; false refuses it.
ZYT_API bool _ZYTAPPMNG_OnInitApp(const ZYTString& strAppId);
// Optional. Called when the application ends; true: success.
ZYT_API bool _ZYTAPPMNG_OnCleanupApp(const ZYTString& strAppId);
// Optional. Called once after loading; false reports that the plug-in could
// not start (it is used all the same).
ZYT_API bool _ZYTAPPMNG_OnLoad();
// Optional. Called before the plug-in is unloaded.
ZYT_API void _ZYTAPPMNG_OnUnload();
}

// The entry points as the broker calls them.
typedef std::uint32_t (*ZYTAPPMNG_GETVALUEPROC)(const ZYTString&, const ZYTString&, ZYTVariant&);
typedef std::uint32_t (*ZYTAPPMNG_SETVALUEPROC)(const ZYTString&, const ZYTString&,
                                                const ZYTVariant&);
typedef bool (*ZYTAPPMNG_APPPROC)(const ZYTString&);
typedef bool (*ZYTAPPMNG_BOOLPROC)();
typedef void (*ZYTAPPMNG_VOIDPROC)();

#endif  // ZYT_APPLICATION_MANAGER_H
