// The extension the connection fuzz target loads: reads the request body
// through the control block and ReadClient, and writes it back after a few
// server variables, in small writes so that long bodies are streamed.
#include <algorithm>
#include <cstring>
#include <string>

#include "ZYTIsapi.h"

#define ZYT_FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

ZYT_FUZZ_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer) {
    pVer->dwExtensionVersion = HSE_VERSION;
    std::strcpy(pVer->lpszExtensionDesc, "fuzz echo");
    return TRUE;
}

ZYT_FUZZ_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
    std::string out;
    for (const char* name : {"URL", "QUERY_STRING", "REMOTE_ADDR", "HTTPS", "ALL_HTTP"}) {
        char value[4096];
        DWORD size = sizeof(value);
        if (ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), value, &size)) {
            out += name;
            out += '=';
            out.append(value, size > 0 ? size - 1 : 0);
            out += '\n';
        }
    }
    out.append(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
    char buffer[700];
    for (;;) {
        DWORD size = sizeof(buffer);
        if (!ecb->ReadClient(ecb->ConnID, buffer, &size) || size == 0) {
            break;
        }
        out.append(buffer, size);
    }
    char header[] = "Content-Type: text/plain\r\n\r\n";
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                               const_cast<char*>("200 OK"), nullptr,
                               reinterpret_cast<LPDWORD>(header));
    for (std::size_t pos = 0; pos < out.size(); pos += 300) {
        DWORD size = static_cast<DWORD>(std::min<std::size_t>(300, out.size() - pos));
        if (!ecb->WriteClient(ecb->ConnID, out.data() + pos, &size, 0)) {
            break;
        }
    }
    return HSE_STATUS_SUCCESS;
}

ZYT_FUZZ_EXPORT BOOL TerminateExtension(DWORD) {
    return TRUE;
}
