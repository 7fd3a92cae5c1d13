/*
 * Renders a page into a file instead of sending it, by handing the page a substitute control
 * block. GetFakeECB copies the server's block and installs four static callbacks that recover the
 * converter from the connection handle. WriteClient appends the page's output to m_strContent,
 * while the other three callbacks forward to the server's block under the server's own connection
 * handle. Flush must come after the page has run. It copies the status and log back, then writes
 * the static file, and only if that succeeded sends the confirmation page.
 */
#include "ZYTStaticPageConv.h"

#include <cstring>

#include "ZYTEngineErrors.h"
#include "ZYTEngineFiles.h"
#include "ZYTFile.h"

namespace {

// The buffer for one server variable; a longer value is refused.
constexpr DWORD kVariableBufferSize = 260;

// GetFakeECB sets the substitute block's ConnID to this, and that is what makes the cast valid for
// handles taken from that block.
ZYTStaticPageConv* FromConnection(HCONN ConnID) {
    return static_cast<ZYTStaticPageConv*>(ConnID);
}

}  // namespace

// m_FakeECB is value-initialised, so a converter without a server block still starts from zeroed
// fields.
ZYTStaticPageConv::ZYTStaticPageConv(EXTENSION_CONTROL_BLOCK* pECB) noexcept
    : m_pECB(pECB), m_FakeECB{} {}

ZYTStaticPageConv::~ZYTStaticPageConv() = default;

EXTENSION_CONTROL_BLOCK* ZYTStaticPageConv::GetFakeECB() {
    if (m_pECB != nullptr) {
        // The copy is taken afresh on each call, so calling this again overwrites anything the
        // page set in the substitute block.
        m_FakeECB = *m_pECB;
    }
    // The handle and callbacks are set after the copy, because the copy would otherwise leave the
    // server's own ones in place.
    m_FakeECB.ConnID = this;
    m_FakeECB.WriteClient = &ZYTStaticPageConv::WriteClient;
    m_FakeECB.ReadClient = &ZYTStaticPageConv::ReadClient;
    m_FakeECB.GetServerVariable = &ZYTStaticPageConv::GetServerVariable;
    m_FakeECB.ServerSupportFunction = &ZYTStaticPageConv::ServerSupportFunction;
    return &m_FakeECB;
}

void ZYTStaticPageConv::UpdateOriginalECB() {
    if (m_pECB == nullptr) {
        return;
    }
    // Only the status code and log text go back to the server's block; other fields the page
    // changed stay in the substitute.
    m_pECB->dwHttpStatusCode = m_FakeECB.dwHttpStatusCode;
    std::memcpy(m_pECB->lpszLogData, m_FakeECB.lpszLogData, sizeof(m_pECB->lpszLogData));
}

std::uint32_t ZYTStaticPageConv::GetVariable(const char* pszName, ZYTString& strValue) {
    if (pszName == nullptr || m_pECB == nullptr) {
        return ZYT_ERROR_NULL_POINTER;
    }
    char buffer[kVariableBufferSize];
    // dwSize goes in as the buffer's capacity, and the server sets it to the size it wrote.
    DWORD dwSize = sizeof(buffer);
    if (!m_pECB->GetServerVariable(m_pECB->ConnID, const_cast<char*>(pszName), buffer, &dwSize)) {
        return ZYT_ERROR_SERVER_CALL;
    }
    // The text up to its terminator, which a well-behaved server includes.
    const void* pZero = std::memchr(buffer, 0, dwSize < sizeof(buffer) ? dwSize : sizeof(buffer));
    if (pZero == nullptr) {
        return ZYT_ERROR_SERVER_CALL;
    }
    strValue.Empty();
    // The length stops at the first zero byte and excludes it.
    strValue.Add(buffer, static_cast<std::uint32_t>(static_cast<const char*>(pZero) - buffer));
    return ZYT_OK;
}

void ZYTStaticPageConv::GetStaticPath(const ZYTString& strPath, ZYTString& strStaticPath) {
    const char* p = strPath.GetPtr();
    std::uint32_t i = strPath.Length();
    // Scans back to the last '.' or separator. For "page.tar.zyt" it stops after the last '.',
    // giving "page.tar.html". For "/site.v2/page" it stops at the '/', so no dot is kept and the
    // result is "/site.v2/pagehtml".
    while (i > 0 && p[i - 1] != '.' && p[i - 1] != ZYTEngineFiles::kDirSeparator) {
        --i;
    }
    ZYTString strResult;
    if (i > 0 && p[i - 1] == '.') {
        // Mid(0, i) keeps the text up to and including the dot.
        strResult = strPath.Mid(0, i);
    } else {
        strResult = strPath;
    }
    strResult += "html";
    strStaticPath = strResult;
}

std::uint32_t ZYTStaticPageConv::WriteStatic() {
    ZYTString strPath;
    // The static file is placed beside the page's file-system path, so a refused variable stops
    // the write.
    std::uint32_t dwResult = GetVariable("PATH_TRANSLATED", strPath);
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    ZYTString strStatic;
    GetStaticPath(strPath, strStatic);
    ZYTFile file;
    file.SetThrowExceptions(false);
    // These early returns come before m_strContent is emptied, so the output survives a failed
    // write.
    if (!file.Create(strStatic, ZYTFile::MODE_WRITE) || !file.Write(m_strContent)) {
        return ZYT_ERROR_STATIC_PAGE_SAVE;
    }
    file.Close();
    m_strContent.Empty();
    return ZYT_OK;
}

std::uint32_t ZYTStaticPageConv::WriteContentToClient() {
    if (m_pECB == nullptr) {
        return ZYT_ERROR_NULL_POINTER;
    }
    ZYTString strPathInfo, strServer;
    // PATH_INFO and SERVER_NAME are both required, and a failure returns before anything is sent
    // to the client.
    std::uint32_t dwResult = GetVariable("PATH_INFO", strPathInfo);
    if (dwResult == ZYT_OK) {
        dwResult = GetVariable("SERVER_NAME", strServer);
    }
    if (dwResult != ZYT_OK) {
        return dwResult;
    }
    // The link must reach the page on the port and scheme it was asked on:
    // the port is named unless it is the scheme's default. Either variable
    // missing leaves the plain "http://" form.
    ZYTString strPort, strHttps;
    // CompareNoCase makes "ON" and "on" both select https.
    const bool bHttps = GetVariable("HTTPS", strHttps) == ZYT_OK && strHttps.CompareNoCase("on") == 0;
    ZYTString strPageUrl = bHttps ? "https://" : "http://";
    strPageUrl += strServer;
    if (GetVariable("SERVER_PORT", strPort) == ZYT_OK && !strPort.IsEmpty() &&
        strPort != (bHttps ? "443" : "80")) {
        strPageUrl += ':';
        strPageUrl += strPort;
    }
    strPageUrl += strPathInfo;
    ZYTString strStaticUrl;
    // The static URL is derived before HTML encoding, so the dot search runs on the raw text.
    GetStaticPath(strPageUrl, strStaticUrl);
    // Both URLs carry what the client sent (its path, the host it named):
    // as HTML text they must not be able to add markup to the page.
    strPageUrl.HTMLEncode();
    strStaticUrl.HTMLEncode();

    ZYTString strBody = "OK";
    strBody += "\r\n\r\n<BR><BR><BR><HTML><BODY><FONT face=\"Verdana\" size=2><B>";
    strBody += "The script file: <BR><BR> &nbsp;&nbsp;&nbsp;&nbsp; <I><FONT color=#900000>";
    strBody += strPageUrl;
    strBody +=
        "</FONT></I><BR><BR> is successfully converted to the static HTML file:<BR><BR> "
        "&nbsp;&nbsp;&nbsp;&nbsp; <I><A href=\"";
    strBody += strStaticUrl;
    strBody += "\">";
    strBody += strStaticUrl;
    strBody += "</A></I></B></FONT></BODY></HTML>";
    DWORD dwBytes = strBody.Length();
    // The body is written straight through the server's WriteClient, under the server's connection
    // handle.
    m_pECB->WriteClient(m_pECB->ConnID, const_cast<char*>(strBody.GetPtr()), &dwBytes, 0);
    return ZYT_OK;
}

std::uint32_t ZYTStaticPageConv::Flush() {
    // The status and log are copied first, so the server's block gets them even when writing the
    // static file fails.
    UpdateOriginalECB();
    std::uint32_t dwResult = WriteStatic();
    // The confirmation is sent only after the static file was written; on failure the client
    // receives nothing.
    if (dwResult == ZYT_OK) {
        dwResult = WriteContentToClient();
    }
    return dwResult;
}

BOOL ZYTStaticPageConv::WriteClient(HCONN ConnID, LPVOID Buffer, LPDWORD lpdwBytes, DWORD) {
    ZYTStaticPageConv* pConv = FromConnection(ConnID);
    // A null buffer is accepted only with a zero length.
    if (pConv == nullptr || lpdwBytes == nullptr || (Buffer == nullptr && *lpdwBytes != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The append uses the given byte count, so output with embedded zero bytes is kept whole.
    pConv->m_strContent.Add(Buffer, *lpdwBytes);
    return TRUE;
}

BOOL ZYTStaticPageConv::ReadClient(HCONN ConnID, LPVOID lpvBuffer, LPDWORD lpdwSize) {
    ZYTStaticPageConv* pConv = FromConnection(ConnID);
    // Forwarding needs the server's block, so a converter made with null answers FALSE here and in
    // the two callbacks below.
    if (pConv == nullptr || pConv->m_pECB == nullptr) {
        return FALSE;
    }
    EXTENSION_CONTROL_BLOCK* pECB = pConv->m_pECB;
    return pECB->ReadClient(pECB->ConnID, lpvBuffer, lpdwSize);
}

BOOL ZYTStaticPageConv::GetServerVariable(HCONN hConn, LPSTR lpszVariableName, LPVOID lpvBuffer,
                                          LPDWORD lpdwSize) {
    ZYTStaticPageConv* pConv = FromConnection(hConn);
    if (pConv == nullptr || pConv->m_pECB == nullptr) {
        return FALSE;
    }
    EXTENSION_CONTROL_BLOCK* pECB = pConv->m_pECB;
    return pECB->GetServerVariable(pECB->ConnID, lpszVariableName, lpvBuffer, lpdwSize);
}

BOOL ZYTStaticPageConv::ServerSupportFunction(HCONN hConn, DWORD dwHSERequest, LPVOID lpvBuffer,
                                              LPDWORD lpdwSize, LPDWORD lpdwDataType) {
    ZYTStaticPageConv* pConv = FromConnection(hConn);
    if (pConv == nullptr || pConv->m_pECB == nullptr) {
        return FALSE;
    }
    EXTENSION_CONTROL_BLOCK* pECB = pConv->m_pECB;
    return pECB->ServerSupportFunction(pECB->ConnID, dwHSERequest, lpvBuffer, lpdwSize,
                                       lpdwDataType);
}
