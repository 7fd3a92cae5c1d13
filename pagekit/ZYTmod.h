// ZYTmod.h - the first file of every generated page source.
//
// Brings in everything page code may use without an include of its own: the
// module interface, the core types and the page objects. It also makes the
// generated text's "__declspec(dllexport)" mean an exported symbol for g++.
//
// Page settings: a page chooses how the engine treats its module by defining
// these macros in a "<%!global: ... %>" block (they are read at the end of
// the generated source):
//
//     #define ZYT_PAGE_SESSION false        // default true: keep a session
//     #define ZYT_PAGE_TIMEOUT 0            // pooling time in minutes; default
//                                           // ZYT_TIMEOUT_ENGINE_DEFAULT (-1),
//                                           // 0 unloads after every request,
//                                           // ZYT_TIMEOUT_NEVER (-2)
//     #define ZYT_PAGE_STATIC true          // default false: render into a
//                                           // static HTML file
//     #define ZYT_PAGE_STATIC_FILE "x.html" // default none
//
// Keep this header light: every page build compiles it.
#ifndef ZYT_MOD_H
#define ZYT_MOD_H

#include "ZYTModuleInterface.h"

#include "ZYTIsapi.h"

#include "ZYTBuffer.h"
#include "ZYTDefs.h"
#include "ZYTException.h"
#include "ZYTObject.h"
#include "ZYTString.h"

// The page objects: Request, Response, Session, Application and Page
// (ZYTObjDef.cpp declares them in every ExecScript) and the bundle they come
// in.
#include "ZYTApplication.h"
#include "ZYTHttpObjects.h"
#include "ZYTPage.h"
#include "ZYTRequest.h"
#include "ZYTResponse.h"
#include "ZYTSession.h"

#ifndef _WIN32
// The generated source marks the four entry points "__declspec(dllexport)".
#define __declspec(spec) __attribute__((visibility("default")))
#endif

// The result of a page that ran to its end.
constexpr ZYTERROR ZYT_OK = 0;

// The entry points of the module; the generated source and ZYTSupportFunc.cpp
// define them.
ZYTERROR __declspec(dllexport) ExecScript(ZYTMODULEDATA* __pModuleData);
void __declspec(dllexport) GetModuleInfo(ZYTMODULEINFO* pInfo);
bool __declspec(dllexport) OnLoad(ZYTONLOADMODULEDATA* pmd);
bool __declspec(dllexport) OnFree(ZYTONFREEMODULEDATA* pmd);

#endif  // ZYT_MOD_H
