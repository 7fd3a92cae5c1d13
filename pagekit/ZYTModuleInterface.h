// ZYTModuleInterface.h - the contract between the engine and a page module.
//
// A page module is a shared object built from one page. The engine loads it
// with dlopen and finds four functions by their exported (C++) names:
//
//     ZYTERROR ExecScript(ZYTMODULEDATA*)       runs the page for one request
//     void GetModuleInfo(ZYTMODULEINFO*)        describes the module
//     bool OnLoad(ZYTONLOADMODULEDATA*)         once per load; false refuses it
//     bool OnFree(ZYTONFREEMODULEDATA*)         once before the module is unloaded
//
// A shared object lacking any of the four is not a module. The records below
// are plain structures passed by pointer; neither side owns what the other
// hands it. Both the engine and every generated page include this header, so
// its layout is part of the module interface: changing it means every page
// must be rebuilt.
#ifndef ZYT_MODULE_INTERFACE_H
#define ZYT_MODULE_INTERFACE_H

#include <cstdint>

class ZYTHttpObjects;
class ZYTBuffer;
class ZYTApplication;
class ZYTPage;
struct EXTENSION_CONTROL_BLOCK;  // ZYTIsapi.h

// The result of a page execution: 0 (ZYT_OK) or an engine error code that
// the engine reports as an error page. ZYT_OK itself comes with the engine's
// error codes in the engine and with ZYTmod.h in a page.
typedef std::uint32_t ZYTERROR;

// Argument of ExecScript, filled by the engine for each request.
struct ZYTMODULEDATA {
    ZYTHttpObjects* pHttpObjects;   // the request's page objects
    EXTENSION_CONTROL_BLOCK* pECB;  // the request's control block
    ZYTBuffer* pStaticData;         // the bytes of the module's ".data" file
};

// Pooling times of a loaded module (ZYTMODULEINFO::nTimeOut); any other
// positive value is the minutes of idleness after which it is unloaded.
constexpr std::int32_t ZYT_TIMEOUT_UNLOAD_AFTER_REQUEST = 0;
constexpr std::int32_t ZYT_TIMEOUT_ENGINE_DEFAULT = -1;  // the engine's pooling time
constexpr std::int32_t ZYT_TIMEOUT_NEVER = -2;           // kept while the engine lives

// Filled by the module's GetModuleInfo right after loading.
struct ZYTMODULEINFO {
    bool bSession;                  // the engine keeps a session for the page
    std::int32_t nTimeOut;          // pooling time, see above
    bool bStaticPage;               // the page is rendered into a static file
    const char* pszStaticPageFile;  // a static file name (informational; may be null)
    std::uint32_t nStaticDataSize;  // size in bytes of the module's ".data" file
};

// Argument of OnLoad.
struct ZYTONLOADMODULEDATA {
    ZYTApplication* pApplication;
    ZYTPage* pPage;                 // the module's own page description
    EXTENSION_CONTROL_BLOCK* pECB;  // the request that caused the load
};

// Argument of OnFree.
struct ZYTONFREEMODULEDATA {
    ZYTApplication* pApplication;
    ZYTPage* pPage;
};

// The entry points as the engine calls them.
typedef ZYTERROR (*ZYTEXECSCRIPTPROC)(ZYTMODULEDATA*);
typedef void (*ZYTGETMODULEINFOPROC)(ZYTMODULEINFO*);
typedef bool (*ZYTONLOADPROC)(ZYTONLOADMODULEDATA*);
typedef bool (*ZYTONFREEPROC)(ZYTONFREEMODULEDATA*);

// The exported names under which the engine looks the entry points up.
#define ZYT_EXPORT_EXECSCRIPT "_Z10ExecScriptP13ZYTMODULEDATA"
#define ZYT_EXPORT_GETMODULEINFO "_Z13GetModuleInfoP13ZYTMODULEINFO"
#define ZYT_EXPORT_ONLOAD "_Z6OnLoadP19ZYTONLOADMODULEDATA"
#define ZYT_EXPORT_ONFREE "_Z6OnFreeP19ZYTONFREEMODULEDATA"

#endif  // ZYT_MODULE_INTERFACE_H
