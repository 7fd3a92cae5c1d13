// A request in memory for the fuzz targets of the page objects: a control
// block whose callbacks serve a cookie header, a content type, a query
// string and a body, the body split into a part handed over with the block
// and pieces read through ReadClient, as a web server would deliver it.
//
// Every text and the body live in blocks of their exact size, so that the
// sanitizers catch a parser that reads one byte too far.
#ifndef ZYT_FUZZ_REQUEST_H
#define ZYT_FUZZ_REQUEST_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ZYTIsapi.h"

class ZYTFuzzRequest {
public:
    // firstChunk: body bytes in the block (more than the body: all of it);
    // readPiece: the most bytes one ReadClient call returns (0 is taken as 1).
    ZYTFuzzRequest(const std::string& contentType, const std::string& query,
                   const std::string& cookie, const std::uint8_t* pBody, std::size_t size,
                   std::uint32_t firstChunk, std::uint32_t readPiece)
        : m_ContentType(Copy(contentType)),
          m_Query(Copy(query)),
          m_Cookie(cookie),
          m_Body(new std::uint8_t[size == 0 ? 1 : size]),
          m_dwSize(static_cast<DWORD>(size)),
          m_dwPiece(std::max<std::uint32_t>(readPiece, 1)) {
        if (size != 0) {
            std::memcpy(m_Body.get(), pBody, size);
        }
        std::memset(&m_Ecb, 0, sizeof(m_Ecb));
        m_Ecb.cbSize = sizeof(m_Ecb);
        m_Ecb.ConnID = this;
        m_Ecb.lpszContentType = m_ContentType.get();
        m_Ecb.lpszQueryString = m_Query.get();
        m_Ecb.cbTotalBytes = m_dwSize;
        m_Ecb.cbAvailable = std::min<DWORD>(m_dwSize, firstChunk);
        m_Ecb.lpbData = m_Body.get();
        m_dwReadPos = m_Ecb.cbAvailable;
        m_Ecb.GetServerVariable = &GetServerVariable;
        m_Ecb.WriteClient = &WriteClient;
        m_Ecb.ReadClient = &ReadClient;
        m_Ecb.ServerSupportFunction = &ServerSupportFunction;
    }

    EXTENSION_CONTROL_BLOCK* GetECB() { return &m_Ecb; }

private:
    static std::unique_ptr<char[]> Copy(const std::string& text) {
        std::unique_ptr<char[]> copy(new char[text.size() + 1]);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        return copy;
    }
    static ZYTFuzzRequest& From(HCONN hConn) { return *static_cast<ZYTFuzzRequest*>(hConn); }

    // Serves HTTP_COOKIE (zero bytes inside included, as a server might);
    // every other variable is unknown.
    static BOOL GetServerVariable(HCONN hConn, LPSTR pszName, LPVOID pBuffer, LPDWORD pdwSize) {
        const ZYTFuzzRequest& self = From(hConn);
        if (std::strcmp(pszName, "HTTP_COOKIE") != 0) {
            SetLastError(ERROR_INVALID_INDEX);
            return FALSE;
        }
        const DWORD dwNeeded = static_cast<DWORD>(self.m_Cookie.size() + 1);
        if (*pdwSize < dwNeeded) {
            *pdwSize = dwNeeded;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(pBuffer, self.m_Cookie.c_str(), dwNeeded);
        *pdwSize = dwNeeded;
        return TRUE;
    }
    static BOOL WriteClient(HCONN, LPVOID, LPDWORD, DWORD) { return TRUE; }
    static BOOL ReadClient(HCONN hConn, LPVOID pBuffer, LPDWORD pdwSize) {
        ZYTFuzzRequest& self = From(hConn);
        const DWORD dwCount =
            std::min({*pdwSize, self.m_dwPiece, self.m_dwSize - self.m_dwReadPos});
        std::memcpy(pBuffer, self.m_Body.get() + self.m_dwReadPos, dwCount);
        self.m_dwReadPos += dwCount;
        *pdwSize = dwCount;
        return TRUE;
    }
    static BOOL ServerSupportFunction(HCONN, DWORD, LPVOID, LPDWORD, LPDWORD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    std::unique_ptr<char[]> m_ContentType;
    std::unique_ptr<char[]> m_Query;
    std::string m_Cookie;
    std::unique_ptr<std::uint8_t[]> m_Body;
    DWORD m_dwSize;
    DWORD m_dwPiece;
    DWORD m_dwReadPos;
    EXTENSION_CONTROL_BLOCK m_Ecb;
};

#endif  // ZYT_FUZZ_REQUEST_H
