// ZYTTlsContext.h - HTTPS for zyt-server: the server's certificate and key
// loaded into an OpenSSL context (ZYTTlsContext), and the encryption of one
// connection (ZYTTlsSession).
//
//     auto tls = std::make_shared<ZYTTlsContext>();
//     if (!tls->Load(certFile, keyFile, error)) { ... }
//     ...
//     ZYTTlsSession session(tls->Current(), errorLog, "203.0.113.9:51234");
//     session.ReadSome(socket, buffer, handler);   // handshake, then plaintext
//     session.Seal(parts, count, ciphertext);      // plaintext to records
//
// A session keeps the TLS state in memory buffers and never touches the
// socket except in ReadSome: the connection sends the ciphertext that Seal
// gives it the way it sends plain bytes (at once as far as the socket takes
// them, the rest queued), so encrypting page output on a page thread never
// waits for the client.
//
// Only TLS 1.2 and 1.3 are spoken, with forward-secret AEAD ciphers, without
// compression or renegotiation.
#ifndef ZYT_TLS_CONTEXT_H
#define ZYT_TLS_CONTEXT_H

#include <sys/uio.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ZYTErrorLog.h"
#include "ZYTExtensionRequest.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

// One loaded certificate and key; never changes once made.
class ZYTTlsCredentials {
public:
    ~ZYTTlsCredentials();
    ZYTTlsCredentials(const ZYTTlsCredentials&) = delete;
    ZYTTlsCredentials& operator=(const ZYTTlsCredentials&) = delete;

    SSL_CTX* Context() const { return m_pContext; }
    // The certificate's subject and issuer ("C=DE, O=Example, CN=www.example.com")
    // and the bits of its key.
    const std::string& Subject() const { return m_strSubject; }
    const std::string& Issuer() const { return m_strIssuer; }
    unsigned KeyBits() const { return m_uKeyBits; }

private:
    friend class ZYTTlsContext;
    ZYTTlsCredentials() = default;

    SSL_CTX* m_pContext = nullptr;
    std::string m_strSubject;
    std::string m_strIssuer;
    unsigned m_uKeyBits = 0;
};

// The credentials a server serves with, replaceable while it runs.
class ZYTTlsContext {
public:
    // Reads the certificate chain (PEM, the server's certificate first) and
    // its private key (PEM, not encrypted) and makes them current. False
    // with a one-line reason naming the file when either cannot be read, is
    // not what it should be, or the key does not belong to the certificate;
    // the credentials current before then stay. Thread-safe.
    bool Load(const std::string& certFile, const std::string& keyFile, std::string& error);
    // The credentials a new connection uses; null before the first Load
    // succeeded. Thread-safe; a connection keeps what it got for its life.
    std::shared_ptr<const ZYTTlsCredentials> Current() const;

    // A warning when keyFile can be read by every user of the machine, ""
    // otherwise (or when it cannot be examined).
    static std::string KeyFileWarning(const std::string& keyFile);

private:
    mutable std::mutex m_Lock;
    std::shared_ptr<const ZYTTlsCredentials> m_pCurrent;
};

// The TLS side of one connection. Used by one thread at a time (whichever
// thread owns the connection).
class ZYTTlsSession {
public:
    typedef std::function<void(boost::system::error_code, std::size_t)> ReadHandler;

    // Failures are logged in log as refusals of client ("address:port"),
    // which must outlive the session.
    ZYTTlsSession(std::shared_ptr<const ZYTTlsCredentials> credentials, ZYTErrorLog& log,
                  std::string client);
    ~ZYTTlsSession();
    ZYTTlsSession(const ZYTTlsSession&) = delete;
    ZYTTlsSession& operator=(const ZYTTlsSession&) = delete;

    // False when the session could not be made (out of memory): the
    // connection cannot be served.
    bool IsValid() const { return m_pSsl != nullptr; }

    // Reads plaintext into buffer, completing the handshake first: reads
    // ciphertext from socket and sends what the handshake answers, as
    // socket.async_read_some would. handler runs through the socket's
    // executor, never inside the call, with the bytes placed, or with an
    // error when the connection ended: asio::error::eof when the client
    // closed, errc::protocol_error when the TLS layer failed (logged here;
    // plain HTTP sent to the port is answered with a plain 400 first).
    void ReadSome(boost::asio::ip::tcp::socket& socket, boost::asio::mutable_buffer buffer,
                  ReadHandler handler);

    // Encrypts parts into out (replacing its contents), together with any
    // bytes the session still had to send. False when the handshake is not
    // complete or encryption failed; the connection is then unusable.
    bool Seal(const iovec* parts, int count, std::string& out);
    // Sends the closing alert on fd without waiting (best effort), once the
    // handshake is complete.
    void SendCloseNotify(int fd);

    // The server variables of the connection; valid once the handshake is
    // complete, for the session's life.
    const ZYTTlsVariables& Variables();

private:
    void Step();
    void ReadCiphertext();
    void Fail();
    // Moves what OpenSSL wrote for the client to the end of out.
    void TakeOutput(std::string& out);
    void Complete(boost::system::error_code ec, std::size_t n);

    std::shared_ptr<const ZYTTlsCredentials> m_pCredentials;
    ZYTErrorLog& m_Log;
    std::string m_strClient;
    SSL* m_pSsl = nullptr;
    BIO* m_pIn = nullptr;   // ciphertext from the client, owned by m_pSsl
    BIO* m_pOut = nullptr;  // ciphertext for the client, owned by m_pSsl

    // The read in progress.
    boost::asio::ip::tcp::socket* m_pSocket = nullptr;
    boost::asio::mutable_buffer m_Target;
    ReadHandler m_Handler;
    std::string m_strFlight;  // handshake bytes being sent
    std::string m_strRaw;     // ciphertext being received

    bool m_bVariables = false;
    ZYTTlsVariables m_Variables;
};

#endif  // ZYT_TLS_CONTEXT_H
