// ZYTRequest: server variables, the request body and path mapping over the
// web server's control block.
#include "ZYTRequest.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A buffer that is too small for the body part a page wants grows by this
// much at least (and by doubling) as the bytes arrive, instead of reserving
// the length the client declared before any of it came.
constexpr std::uint32_t kReadStep = 64 * 1024;

// The server's answer for a variable with its terminating zero, or false
// when the variable is absent or cannot be delivered.
bool FetchVariable(EXTENSION_CONTROL_BLOCK* pECB, const ZYTString& strName, ZYTBuffer& value) {
    if (pECB == nullptr || pECB->GetServerVariable == nullptr) {
        return false;
    }
    LPSTR pszName = const_cast<LPSTR>(strName.GetPtr());
    // The first call only learns the size; its result says nothing more.
    char scratch[1] = {0};
    DWORD dwSize = 0;
    pECB->GetServerVariable(pECB->ConnID, pszName, scratch, &dwSize);
    if (dwSize == 0) {
        return false;
    }
    ZYTBuffer fetched(dwSize);
    DWORD dwGot = dwSize;
    if (!pECB->GetServerVariable(pECB->ConnID, pszName, fetched.GetPtr(), &dwGot)) {
        return false;
    }
    value = std::move(fetched);
    return true;
}

// The zero-terminated text at the start of a block of dwSize bytes; never
// reads past the block.
ZYTString TextIn(const char* p, std::uint32_t dwSize) {
    ZYTString str;
    const void* pZero = std::memchr(p, 0, dwSize);
    str.Add(p, pZero != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(pZero) - p)
                                : dwSize);
    return str;
}

// A block of at least dwSize bytes holding the URL with its terminator.
void PlaceUrl(ZYTBuffer& buffer, const ZYTString& strUrl, std::uint32_t dwSize) {
    buffer.SetSize(std::max(dwSize, strUrl.Length() + 1));
    std::memcpy(buffer.GetPtr(), strUrl.GetPtr(), strUrl.Length() + 1);
}

}  // namespace

ZYTRequest::ZYTRequest(EXTENSION_CONTROL_BLOCK* pECB)
    : QueryString(*this),
      Form(*this),
      Cookies(*this),
      ContentType(pECB != nullptr ? pECB->lpszContentType : nullptr),
      RawQueryString(pECB != nullptr ? pECB->lpszQueryString : nullptr),
      m_dwBodyPos(0),
      m_pECB(pECB) {}

ZYTRequest::~ZYTRequest() = default;

void ZYTRequest::GetServerVariable(const ZYTString& strName, ZYTBuffer& value) const {
    FetchVariable(m_pECB, strName, value);
}

ZYTString ZYTRequest::GetServerVariable(const ZYTString& strName) const {
    ZYTBuffer value;
    ZYTString str;
    if (FetchVariable(m_pECB, strName, value)) {
        str.Add(value.GetPtr(), value.GetSize() - 1);
    }
    return str;
}

std::uint32_t ZYTRequest::GetTotalBytes() const {
    return m_pECB != nullptr ? m_pECB->cbTotalBytes : 0;
}

std::uint32_t ZYTRequest::GetAvailableBytes() const {
    const std::uint32_t dwTotal = GetTotalBytes();
    return m_dwBodyPos < dwTotal ? dwTotal - m_dwBodyPos : 0;
}

std::uint32_t ZYTRequest::BinaryRead(ZYTBuffer& buffer, std::uint32_t dwCount) const {
    const std::uint32_t dwRest = GetAvailableBytes();
    if (dwRest == 0) {
        return 0;
    }
    const std::uint32_t dwWant = (dwCount == 0 || dwCount >= dwRest) ? dwRest : dwCount;

    // The bytes delivered with the request; a host that claims more than the
    // body holds, or claims bytes without a block, is not believed.
    const std::uint32_t dwDelivered =
        m_pECB->lpbData != nullptr ? std::min(m_pECB->cbAvailable, m_pECB->cbTotalBytes) : 0;
    const std::uint32_t dwFromData =
        m_dwBodyPos < dwDelivered ? std::min(dwDelivered - m_dwBodyPos, dwWant) : 0;

    const bool bGrow = buffer.GetSize() < dwWant;
    if (bGrow) {
        buffer.SetSize(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(dwWant, std::uint64_t{dwFromData} + kReadStep)));
    }
    if (dwFromData != 0) {
        std::memcpy(buffer.GetPtr(), m_pECB->lpbData + m_dwBodyPos, dwFromData);
    }
    std::uint32_t dwPlaced = dwFromData;

    // Everything delivered before the position has been consumed once the
    // server is asked, so ReadClient continues exactly at the position.
    while (dwPlaced < dwWant && m_pECB->ReadClient != nullptr) {
        if (dwPlaced == buffer.GetSize()) {
            const std::uint64_t dwNext = std::max<std::uint64_t>(
                2ull * buffer.GetSize(), std::uint64_t{dwPlaced} + kReadStep);
            buffer.Resize(static_cast<std::uint32_t>(std::min<std::uint64_t>(dwWant, dwNext)));
        }
        const DWORD dwAsk = std::min(dwWant, buffer.GetSize()) - dwPlaced;
        DWORD dwGot = dwAsk;
        if (!m_pECB->ReadClient(m_pECB->ConnID, buffer.GetPtr() + dwPlaced, &dwGot) || dwGot == 0) {
            break;
        }
        dwPlaced += std::min(dwGot, dwAsk);
    }
    if (bGrow && dwPlaced < dwWant) {
        buffer.Resize(dwPlaced);
    }
    m_dwBodyPos += dwPlaced;
    return dwPlaced;
}

ZYTString ZYTRequest::MapPath(const ZYTString& strVirtualPath) const {
    if (m_pECB == nullptr || m_pECB->ServerSupportFunction == nullptr) {
        return ZYTString();
    }
    ZYTString strUrl = strVirtualPath;
    if (strUrl.IsEmpty() || strUrl.GetChar(0) != '/') {
        strUrl = "/" + strUrl;
    }

    // The extended request takes the URL as it is, whatever its length; its
    // answer is a record with room for HSE_MAX_PATH bytes.
    ZYTBuffer buffer;
    PlaceUrl(buffer, strUrl, HSE_MAX_PATH);
    HSE_URL_MAPEX_INFO info;
    std::memset(&info, 0, sizeof(info));
    DWORD dwSize = buffer.GetSize();
    if (m_pECB->ServerSupportFunction(m_pECB->ConnID, HSE_REQ_MAP_URL_TO_PATH_EX, buffer.GetPtr(),
                                      &dwSize, reinterpret_cast<LPDWORD>(&info))) {
        return TextIn(info.lpszPath, HSE_MAX_PATH);
    }

    // The request in place: a URL or path longer than the usual buffer gets
    // the room the server asks for, once.
    for (int nTry = 0; nTry < 2; ++nTry) {
        PlaceUrl(buffer, strUrl, buffer.GetSize());
        dwSize = buffer.GetSize();
        if (m_pECB->ServerSupportFunction(m_pECB->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer.GetPtr(),
                                          &dwSize, nullptr)) {
            return TextIn(reinterpret_cast<const char*>(buffer.GetPtr()), buffer.GetSize());
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwSize <= buffer.GetSize()) {
            break;
        }
        buffer.SetSize(dwSize);
    }
    return ZYTString();
}
