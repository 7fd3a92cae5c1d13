/*
 * Wraps an OpenSSL client session around a socket the caller has already connected and made
 * non-blocking. Connect builds the context and session, sets SNI and the host or address check,
 * then repeats the handshake. Write and Read repeat their SSL calls in the same way. When a call
 * cannot finish yet, WaitFor asks OpenSSL which direction it needs and polls only that one. The
 * limit ms therefore bounds each wait, not the whole operation. Connect has to run first, because
 * Write and Read use the session it creates.
 */
#include "ZYTSmtpTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>

// The socket stays -1 until Connect. The destructor frees only the OpenSSL objects, never the
// socket.
ZYTSmtpTls::ZYTSmtpTls() : m_pContext(nullptr), m_pSsl(nullptr), m_nSocket(-1) {}

// The null checks let the destructor run after a Connect that failed part way. The session is
// freed before the context it was made from.
ZYTSmtpTls::~ZYTSmtpTls() {
    if (m_pSsl != nullptr) {
        SSL_free(m_pSsl);
    }
    if (m_pContext != nullptr) {
        SSL_CTX_free(m_pContext);
    }
}

// Only WANT_READ and WANT_WRITE lead to a wait. Any other error, such as a closed connection or a
// protocol error, is FAILED at once. ms is capped at 0x7FFFFFFF because poll takes an int.
ZYTSmtpTls::Result ZYTSmtpTls::WaitFor(int nResult, std::uint32_t ms) {
    int nError = SSL_get_error(m_pSsl, nResult);
    short events;
    if (nError == SSL_ERROR_WANT_READ) {
        events = POLLIN;
    } else if (nError == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
    } else {
        return FAILED;
    }
    pollfd fd = {m_nSocket, events, 0};
    int n;
    do {
        // An interrupted poll starts again with the full ms, not with the time left.
        n = ::poll(&fd, 1, static_cast<int>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? OK : (n == 0 ? TIMEOUT : FAILED);
}

ZYTSmtpTls::Result ZYTSmtpTls::Connect(int nSocket, const ZYTString& strHost, bool bVerify,
                                       const ZYTString& strCAFile, std::uint32_t ms) {
    m_nSocket = nSocket;
    // Clears the error queue so that ERR_peek_last_error after a failed handshake reports this
    // handshake's error.
    ERR_clear_error();
    m_pContext = SSL_CTX_new(TLS_client_method());
    if (m_pContext == nullptr) {
        m_strError = "TLS cannot be set up.";
        return FAILED;
    }
    SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
    if (bVerify) {
        SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER, nullptr);
        // With an empty strCAFile the system's default trust store is loaded instead.
        int nLoaded = strCAFile.IsEmpty()
                          ? SSL_CTX_set_default_verify_paths(m_pContext)
                          : SSL_CTX_load_verify_locations(m_pContext, strCAFile.GetPtr(), nullptr);
        if (nLoaded != 1) {
            m_strError = "Cannot read the trusted certificates.";
            return FAILED;
        }
    } else {
        SSL_CTX_set_verify(m_pContext, SSL_VERIFY_NONE, nullptr);
    }
    m_pSsl = SSL_new(m_pContext);
    if (m_pSsl == nullptr || SSL_set_fd(m_pSsl, nSocket) != 1) {
        m_strError = "TLS cannot be set up.";
        return FAILED;
    }
    in_addr address;
    // An IPv4 literal gets no SNI name, because SNI carries only host names. For the same reason
    // it is checked against the certificate's IP entries rather than its DNS names.
    bool bIsAddress = inet_pton(AF_INET, strHost.GetPtr(), &address) == 1;
    if (!bIsAddress) {
        SSL_set_tlsext_host_name(m_pSsl, strHost.GetPtr());
    }
    if (bVerify) {
        X509_VERIFY_PARAM* pParam = SSL_get0_param(m_pSsl);
        int nSet = bIsAddress ? X509_VERIFY_PARAM_set1_ip_asc(pParam, strHost.GetPtr())
                              : X509_VERIFY_PARAM_set1_host(pParam, strHost.GetPtr(), 0);
        if (nSet != 1) {
            m_strError = "TLS cannot be set up.";
            return FAILED;
        }
    }
    // Each time the handshake wants I/O, it waits and tries again. On FAILED the message is the
    // certificate check's reason if that check failed, otherwise OpenSSL's last reason, otherwise
    // "the connection ended". A TIMEOUT leaves m_strError untouched.
    for (;;) {
        int n = SSL_connect(m_pSsl);
        if (n == 1) {
            return OK;
        }
        Result result = WaitFor(n, ms);
        if (result == OK) {
            continue;
        }
        if (result == FAILED) {
            long nVerify = SSL_get_verify_result(m_pSsl);
            unsigned long nError = ERR_peek_last_error();
            m_strError = nVerify != X509_V_OK
                             ? ZYTString(X509_verify_cert_error_string(nVerify))
                             : ZYTString(nError != 0 ? ERR_reason_error_string(nError) : nullptr);
            if (m_strError.IsEmpty()) {
                m_strError = "the connection ended";
            }
        }
        return result;
    }
}

// SSL_write may take only part of the data, so the loop resumes at dwDone. A length of 0 returns
// OK without calling OpenSSL.
ZYTSmtpTls::Result ZYTSmtpTls::Write(const char* pData, std::uint32_t dwLength, std::uint32_t ms) {
    std::uint32_t dwDone = 0;
    while (dwDone < dwLength) {
        ERR_clear_error();
        int n = SSL_write(m_pSsl, pData + dwDone, static_cast<int>(dwLength - dwDone));
        if (n > 0) {
            dwDone += static_cast<std::uint32_t>(n);
            continue;
        }
        Result result = WaitFor(n, ms);
        if (result != OK) {
            return result;
        }
    }
    return OK;
}

// dwRead is set to 0 first, so every result but a successful read leaves it 0. A clean TLS close
// (ZERO_RETURN) is OK with 0 bytes, which callers read as the peer having closed.
ZYTSmtpTls::Result ZYTSmtpTls::Read(char* pBuffer, std::uint32_t dwSize, std::uint32_t& dwRead,
                                    std::uint32_t ms) {
    dwRead = 0;
    for (;;) {
        ERR_clear_error();
        int n = SSL_read(m_pSsl, pBuffer, static_cast<int>(dwSize));
        if (n > 0) {
            dwRead = static_cast<std::uint32_t>(n);
            return OK;
        }
        if (SSL_get_error(m_pSsl, n) == SSL_ERROR_ZERO_RETURN) {
            return OK;
        }
        Result result = WaitFor(n, ms);
        if (result != OK) {
            return result;
        }
    }
}
