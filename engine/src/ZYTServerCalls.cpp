#include "ZYTServerCalls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The first buffer for a server variable, large enough for nearly all.
constexpr DWORD kVariableBufferSize = 512;

// The text in a buffer the server filled, up to its first zero byte.
ZYTString TextOf(const std::vector<char>& buffer) {
    const void* pZero = std::memchr(buffer.data(), 0, buffer.size());
    std::size_t length = pZero ? static_cast<const char*>(pZero) - buffer.data() : buffer.size();
    ZYTString str;
    str.Add(buffer.data(), static_cast<std::uint32_t>(length));
    return str;
}

}  // namespace

bool ReadServerVariable(EXTENSION_CONTROL_BLOCK* pEcb, const char* pszName, ZYTString& strValue) {
    std::vector<char> buffer(kVariableBufferSize);
    LPSTR pszVar = const_cast<char*>(pszName);
    DWORD dwSize = static_cast<DWORD>(buffer.size());
    if (!pEcb->GetServerVariable(pEcb->ConnID, pszVar, buffer.data(), &dwSize)) {
        // A server reports the size it needs along with the failure; anything
        // not larger than what we offered cannot succeed a second time.
        if (dwSize <= buffer.size()) {
            return false;
        }
        buffer.assign(dwSize, 0);
        if (!pEcb->GetServerVariable(pEcb->ConnID, pszVar, buffer.data(), &dwSize)) {
            return false;
        }
    }
    if (dwSize < buffer.size()) {
        buffer.resize(dwSize);
    }
    strValue = TextOf(buffer);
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
            strPath = TextOf(buffer);
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwSize <= buffer.size()) {
            return false;
        }
        buffer.assign(dwSize, 0);
    }
    return false;
}
