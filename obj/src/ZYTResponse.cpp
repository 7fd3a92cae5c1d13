// ZYTResponse: collecting output, the header block and sending through the
// web server.
#include "ZYTResponse.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

const char* const ZYTResponse::POWERED_BY = "Quillet v1.6.1";

namespace {

// Room the output reserves up front; most pages fit.
constexpr std::uint32_t kOutputReserve = 10000;

// Appends text with every CR, LF and zero byte turned into a space: a value
// that reached a header from outside input cannot end its line and add a
// header or a body of its own.
void AppendHeaderText(ZYTString& strOut, const ZYTString& strText) {
    auto breaks = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    const char* p = strText.GetPtr();
    const char* pEnd = p + strText.Length();
    if (std::none_of(p, pEnd, breaks)) {
        strOut.Add(p, strText.Length());
        return;
    }
    std::string clean(p, pEnd);
    std::replace_if(clean.begin(), clean.end(), breaks, ' ');
    strOut.Add(clean.data(), strText.Length());
}

// The leading decimal number of a status text ("404 Not Found": 404); 0
// when there is none.
DWORD StatusCode(const ZYTString& strStatus) {
    const int nCode = strStatus.GetIntVal();
    return nCode > 0 ? static_cast<DWORD>(nCode) : 0;
}

}  // namespace

ZYTResponse::ZYTResponse(EXTENSION_CONTROL_BLOCK* pECB)
    : Buffer(true),
      Status("200 OK"),
      ContentType("text/html"),
      m_bClientGone(false),
      m_bHeadersSent(false),
      m_pECB(pECB) {
    m_strOutput.SetSize(kOutputReserve);
}

ZYTResponse::~ZYTResponse() = default;

void ZYTResponse::AddHeader(const ZYTString& strName, const ZYTString& strValue) {
    AppendHeaderText(m_strHeaders, strName);
    m_strHeaders += ": ";
    AppendHeaderText(m_strHeaders, strValue);
    m_strHeaders += "\r\n";
}

bool ZYTResponse::Append(const void* pBytes, std::uint32_t dwSize) {
    if (m_bClientGone) {
        return false;
    }
    m_strOutput.Add(pBytes, dwSize);
    return Buffer ? true : Flush();
}

bool ZYTResponse::Write(const char* pszText) {
    if (pszText == nullptr) {
        pszText = "0";
    }
    return Append(pszText, static_cast<std::uint32_t>(std::strlen(pszText)));
}

bool ZYTResponse::Write(const ZYTString& strText) {
    return Append(strText.GetPtr(), strText.Length());
}

bool ZYTResponse::WideWrite(const wchar_t* pwszText) {
    if (pwszText == nullptr) {
        pwszText = L"0";
    }
    return Append(pwszText, static_cast<std::uint32_t>(std::wcslen(pwszText) * sizeof(wchar_t)));
}

bool ZYTResponse::WideWrite(const ZYTWString& wstrText) {
    return Append(wstrText.GetPtr(), wstrText.Length() * sizeof(wchar_t));
}

std::uint32_t ZYTResponse::BinaryWrite(const unsigned char* pData, std::uint32_t dwSize) {
    if (m_bClientGone || dwSize == 0 || pData == nullptr) {
        return 0;
    }
    if (Buffer) {
        m_strOutput.Add(pData, dwSize);
        return dwSize;
    }
    if (!Flush()) {
        return 0;
    }
    return SendBytes(reinterpret_cast<const char*>(pData), dwSize);
}

std::uint32_t ZYTResponse::BinaryWrite(const ZYTBuffer& data, std::uint32_t dwCount) {
    if (dwCount == 0 || dwCount > data.GetSize()) {
        dwCount = data.GetSize();
    }
    return BinaryWrite(data.GetPtr(), dwCount);
}

std::uint32_t ZYTResponse::SendBytes(const char* pData, std::uint32_t dwSize) {
    if (m_pECB == nullptr || m_pECB->WriteClient == nullptr) {
        return 0;
    }
    std::uint32_t dwDone = 0;
    while (dwDone < dwSize) {
        const DWORD dwAsk = dwSize - dwDone;
        DWORD dwSent = dwAsk;
        // Cleared first, so that an error left by an earlier call is not
        // taken for this one's.
        SetLastError(0);
        if (!m_pECB->WriteClient(m_pECB->ConnID, const_cast<char*>(pData + dwDone), &dwSent,
                                 HSE_IO_SYNC)) {
            // Our hosts report a client that went away (the connection was
            // aborted or reset) as ERROR_NETNAME_DELETED. What a failed call
            // delivered is unknown, so it counts as nothing.
            if (GetLastError() == ERROR_NETNAME_DELETED) {
                m_bClientGone = true;
            }
            break;
        }
        if (dwSent == 0) {
            break;
        }
        dwDone += std::min(dwSent, dwAsk);
    }
    return dwDone;
}

bool ZYTResponse::Flush() {
    if (m_bClientGone) {
        return false;
    }
    if (!m_bHeadersSent) {
        AddHeader("Content-type", ContentType);
        AddCookieHeaders();
        if (!Expires.GetDate().IsNull()) {
            AddHeader("Expires", Expires.GetGMTString());
        }
        AddHeader("X-Powered-By", POWERED_BY);
        if (!SendAdditionalHeaders()) {
            return false;
        }
        // The server takes one header block per response: a later Flush
        // must not offer a second one.
        m_bHeadersSent = true;
    }
    const std::uint32_t dwSize = m_strOutput.Length();
    if (dwSize == 0) {
        return true;
    }
    const std::uint32_t dwSent = SendBytes(m_strOutput.GetPtr(), dwSize);
    if (dwSent == dwSize) {
        // Cleared, not freed: a page that flushes often reuses the block.
        m_strOutput.Clear();
        return true;
    }
    // Bytes that went out are not sent twice by the next Flush.
    if (dwSent != 0) {
        m_strOutput = m_strOutput.Mid(dwSent, dwSize - dwSent);
    }
    return false;
}

bool ZYTResponse::Send() {
    if (m_bClientGone) {
        return false;
    }
    return SendBytes(m_strOutput.GetPtr(), m_strOutput.Length()) == m_strOutput.Length();
}

bool ZYTResponse::SendAdditionalHeaders() {
    if (m_pECB == nullptr || m_pECB->ServerSupportFunction == nullptr) {
        return false;
    }
    ZYTString strStatus;
    AppendHeaderText(strStatus, Status);
    if (m_strHeaders.IsEmpty()) {
        DWORD dwStatus = strStatus.Length();
        char szEmptyBlock[] = "\r\n\r\n";
        if (!m_pECB->ServerSupportFunction(m_pECB->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                           const_cast<char*>(strStatus.GetPtr()), &dwStatus,
                                           reinterpret_cast<LPDWORD>(szEmptyBlock))) {
            return false;
        }
    } else {
        m_strHeaders += "\r\n";
        HSE_SEND_HEADER_EX_INFO info;
        info.pszStatus = strStatus.GetPtr();
        info.pszHeader = m_strHeaders.GetPtr();
        info.cchStatus = strStatus.Length();
        info.cchHeader = m_strHeaders.Length();
        info.fKeepConn = FALSE;
        const BOOL bSent = m_pECB->ServerSupportFunction(
            m_pECB->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr, nullptr);
        m_strHeaders.Empty();
        if (!bSent) {
            m_bClientGone = true;
            return false;
        }
    }
    m_pECB->dwHttpStatusCode = StatusCode(Status);
    return true;
}

void ZYTResponse::AddCookieHeaders() {
    for (std::uint32_t i = 0; i < Cookies.GetCount(); ++i) {
        ZYTSetCookie& cookie = Cookies[i];
        cookie.Name.URLEncode();
        cookie.Value.URLEncode();
        ZYTString strLine = cookie.Name;
        strLine += '=';
        strLine += cookie.Value;
        if (!cookie.Expires.GetDate().IsNull()) {
            strLine += "; expires=";
            strLine += cookie.Expires.GetGMTString();
        }
        if (!cookie.Domain.IsEmpty()) {
            strLine += "; domain=";
            strLine += cookie.Domain;
        }
        if (!cookie.Path.IsEmpty()) {
            strLine += "; path=";
            strLine += cookie.Path;
        }
        if (cookie.Secure) {
            strLine += "; secure";
        }
        // Rendered only when set, so a cookie that does not use them keeps
        // the line it always had.
        if (cookie.HttpOnly) {
            strLine += "; HttpOnly";
        }
        if (!cookie.SameSite.IsEmpty()) {
            strLine += "; SameSite=";
            strLine += cookie.SameSite;
        }
        AddHeader("Set-Cookie", strLine);
    }
}

void ZYTResponse::Clear() {
    m_strOutput.Clear();
    m_strHeaders.Empty();
}

bool ZYTResponse::Redirect(const ZYTString& strUrl) {
    if (m_bHeadersSent) {
        return false;
    }
    AddHeader("Location", strUrl);
    Status = "302 Object Moved";
    return true;
}
