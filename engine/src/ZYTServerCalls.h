// ZYTServerCalls.h - the engine's calls of the web server that need a buffer
// of the right size: server variables and URL mapping. Both start with a
// fixed buffer and, when the server reports that it needs more room, ask once
// more with a buffer of the reported size.
#ifndef ZYT_SERVER_CALLS_H
#define ZYT_SERVER_CALLS_H

#include "ZYTIsapi.h"
#include "ZYTString.h"

// The server variable's text (up to its terminating zero) in strValue. False
// when the server refuses the variable, also after a retry with a larger
// buffer; strValue is then unchanged.
bool ReadServerVariable(EXTENSION_CONTROL_BLOCK* pEcb, const char* pszName, ZYTString& strValue);

// The file-system path the server maps the URL path to
// (HSE_REQ_MAP_URL_TO_PATH). False when the server refuses; strPath is then
// unchanged.
bool MapUrlToPath(EXTENSION_CONTROL_BLOCK* pEcb, const ZYTString& strUrl, ZYTString& strPath);

#endif  // ZYT_SERVER_CALLS_H
