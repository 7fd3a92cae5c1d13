// ZYTSmtpTls.h - the TLS layer of the SMTP client (OpenSSL), laid over a
// connected non-blocking socket after STARTTLS.
#ifndef ZYT_SMTP_TLS_H
#define ZYT_SMTP_TLS_H

#include <cstdint>

#include "ZYTString.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class ZYTSmtpTls {
public:
    // What a read, a write or the handshake came to.
    enum Result { OK, TIMEOUT, FAILED };

    ZYTSmtpTls();
    ~ZYTSmtpTls();
    ZYTSmtpTls(const ZYTSmtpTls&) = delete;
    ZYTSmtpTls& operator=(const ZYTSmtpTls&) = delete;

    // Runs the client handshake on the socket. With bVerify the server's
    // certificate must chain to a trusted one (those of strCAFile, or the
    // system's when it is empty) and name strHost (a host name or an IPv4
    // address). Each wait is allowed ms milliseconds. FAILED leaves the
    // reason in GetError().
    Result Connect(int nSocket, const ZYTString& strHost, bool bVerify, const ZYTString& strCAFile,
                   std::uint32_t ms);
    // Writes all length bytes.
    Result Write(const char* pData, std::uint32_t dwLength, std::uint32_t ms);
    // Reads what is there, up to size bytes, waiting for at least one; 0
    // bytes means the peer closed.
    Result Read(char* pBuffer, std::uint32_t dwSize, std::uint32_t& dwRead, std::uint32_t ms);
    // Why the handshake failed.
    const ZYTString& GetError() const { return m_strError; }

private:
    // Waits as OpenSSL asked after a call that gave nResult.
    Result WaitFor(int nResult, std::uint32_t ms);

    SSL_CTX* m_pContext;
    SSL* m_pSsl;
    int m_nSocket;
    ZYTString m_strError;
};

#endif  // ZYT_SMTP_TLS_H
