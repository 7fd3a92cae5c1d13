// ZYTSupportFunc.cpp - included at the end of every generated page source:
// the module's GetModuleInfo, from the page settings (see ZYTmod.h) and the
// static-data size the generated source defines.
//
// Not a translation unit of its own.
#ifndef ZYT_PAGE_SESSION
#define ZYT_PAGE_SESSION true
#endif
#ifndef ZYT_PAGE_TIMEOUT
#define ZYT_PAGE_TIMEOUT ZYT_TIMEOUT_ENGINE_DEFAULT
#endif
#ifndef ZYT_PAGE_STATIC
#define ZYT_PAGE_STATIC false
#endif
#ifndef ZYT_PAGE_STATIC_FILE
#define ZYT_PAGE_STATIC_FILE nullptr
#endif

void __declspec(dllexport) GetModuleInfo(ZYTMODULEINFO* pInfo) {
    pInfo->bSession = ZYT_PAGE_SESSION;
    pInfo->nTimeOut = ZYT_PAGE_TIMEOUT;
    pInfo->bStaticPage = ZYT_PAGE_STATIC;
    pInfo->pszStaticPageFile = ZYT_PAGE_STATIC_FILE;
    pInfo->nStaticDataSize = ZYT_STATIC_DATA_FILE_SIZE;
}
