// Test support of the page-object tests: runs a piece of test code as the
// extension of one request of the in-memory web server, so that the page
// objects work over a real control block with its callbacks and faults.
#ifndef ZYT_OBJ_TEST_SUPPORT_H
#define ZYT_OBJ_TEST_SUPPORT_H

#include <functional>
#include <string>

#include "ZYTParam.h"
#include "ZYTTestServer.h"

// The document root the requests of RunRequest map their URLs to.
inline const char* TestDocumentRoot() {
    return "/srv/site";
}

// Executes the request with body as the extension and returns what the
// client received.
inline ZYTTestResponse RunRequest(const ZYTTestRequest& request,
                                  const std::function<void(EXTENSION_CONTROL_BLOCK*)>& body) {
    ZYTTestServer server(TestDocumentRoot());
    return server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* pECB) -> DWORD {
        body(pECB);
        return HSE_STATUS_SUCCESS;
    });
}

// A body of n bytes that holds every byte value, zero bytes and "\r\n"
// included.
inline std::string BinaryBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

// A set as text: name=["value",...] per parameter in index order, joined by
// ";".
inline std::string RenderParams(const ZYTParamSet& set) {
    std::string text;
    for (std::uint32_t i = 0; i < set.GetCount(); ++i) {
        const ZYTParam& param = set[i];
        text += i == 0 ? "" : ";";
        text.append(param.GetName().GetPtr(), param.GetName().Length());
        text += "=[";
        for (std::uint32_t v = 0; v < param.GetCount(); ++v) {
            text += v == 0 ? "\"" : ",\"";
            text.append(param(v).GetPtr(), param(v).Length());
            text += "\"";
        }
        text += "]";
    }
    return text;
}

#endif  // ZYT_OBJ_TEST_SUPPORT_H
