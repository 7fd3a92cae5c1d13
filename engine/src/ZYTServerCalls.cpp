#include "ZYTServerCalls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The first buffer for a server variable, large enough for nearly all.
constexpr DWORD kVariableBufferSize = 512;

// The text of n bytes the server filled, up to its first zero byte.
ZYTString TextOf(const char* p, std::size_t n) {
    const void* pZero = std::memchr(p, 0, n);
    std::size_t length = pZero ? static_cast<const char*>(pZero) - p : n;
    ZYTString str;
    str.Add(p, static_cast<std::uint32_t>(length));
    return str;
}

}  // namespace

bool ReadServerVariable(EXTENSION_CONTROL_BLOCK* pEcb, const char* pszName, ZYTString& strValue) {
    // Nearly every variable fits the buffer on the stack; a longer one is
    // asked for again at the size the server reports.
    char first[kVariableBufferSize];
    LPSTR pszVar = const_cast<char*>(pszName);
    DWORD dwSize = kVariableBufferSize;
    if (pEcb->GetServerVariable(pEcb->ConnID, pszVar, first, &dwSize)) {
        strValue = TextOf(first, std::min<DWORD>(dwSize, kVariableBufferSize));
        return true;
    }
    // A server reports the size it needs along with the failure; anything
    // not larger than what we offered cannot succeed a second time.
    if (dwSize <= kVariableBufferSize) {
        return false;
    }
    std::vector<char> buffer(dwSize, 0);
    if (!pEcb->GetServerVariable(pEcb->ConnID, pszVar, buffer.data(), &dwSize)) {
        return false;
    }
    strValue = TextOf(buffer.data(), std::min<std::size_t>(dwSize, buffer.size()));
    return true;
}

bool MapUrlToPath(EXTENSION_CONTROL_BLOCK* pEcb, const ZYTString& strUrl, ZYTString& strPath) {
    // The buffer holds the URL on entry and the path on return.
    std::vector<char> buffer(std::max<std::size_t>(HSE_MAX_PATH, strUrl.Length() + 1));
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::memcpy(buffer.data(), strUrl.GetPtr(), strUrl.Length() + 1);
        DWORD dwSize = static_cast<DWORD>(buffer.size());
        if (pEcb->ServerSupportFunction(pEcb->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer.data(),
                                        &dwSize, nullptr)) {
            if (dwSize < buffer.size()) {
                buffer.resize(dwSize);
            }
            strPath = TextOf(buffer.data(), buffer.size());
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwSize <= buffer.size()) {
            return false;
        }
        buffer.assign(dwSize, 0);
    }
    return false;
}
