#include "ZYTTlsContext.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// TLS 1.2 suites with forward secrecy and authenticated encryption; TLS 1.3
// has only such suites and keeps OpenSSL's list.
const char kCiphers[] = "ECDHE+AESGCM:ECDHE+CHACHA20";
// Ciphertext read from the socket at a time: a full record and its header.
const std::size_t kRecordRead = 17 * 1024;
// Small pieces of plaintext are gathered into records of this size rather
// than each becoming a record of its own (a chunk's size line, say).
const std::size_t kGather = 16 * 1024;

// A key with a pass phrase cannot be used: OpenSSL must not ask for one on
// the terminal.
int NoPassPhrase(char*, int, int, void*) {
    return 0;
}

// OpenSSL's reason for the last failure, for a message: the first entry
// its error queue holds says what went wrong, the later ones where.
std::string LastError() {
    unsigned long code = ERR_peek_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    std::string text = reason != nullptr ? reason : "unknown reason";
    ERR_clear_error();
    return text;
}

std::string NameText(const X509_NAME* name) {
    std::string text;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || name == nullptr) {
        BIO_free(bio);
        return text;
    }
    // "C=DE, O=Example, CN=www.example.com", in the certificate's order.
    if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ) >= 0) {
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        if (length > 0) {
            text.assign(data, static_cast<std::size_t>(length));
        }
    }
    BIO_free(bio);
    return text;
}

// Whether the file can be opened for reading; errno says why not.
bool Readable(const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

}  // namespace

// --- credentials ---------------------------------------------------------------

ZYTTlsCredentials::~ZYTTlsCredentials() {
    SSL_CTX_free(m_pContext);
}

bool ZYTTlsContext::Load(const std::string& certFile, const std::string& keyFile,
                         std::string& error) {
    ERR_clear_error();
    std::shared_ptr<ZYTTlsCredentials> fresh(new ZYTTlsCredentials());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        error = "cannot make a TLS context: " + LastError();
        return false;
    }
    fresh->m_pContext = ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(
        ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // An idle kept-alive connection holds no record buffers.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_default_passwd_cb(ctx, NoPassPhrase);
    if (SSL_CTX_set_cipher_list(ctx, kCiphers) != 1) {
        error = "cannot set the TLS ciphers: " + LastError();
        return false;
    }
    if (!Readable(certFile)) {
        error = "cannot read the TLS certificate " + certFile + ": " + std::strerror(errno);
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        error = "the TLS certificate " + certFile + " cannot be used: " + LastError();
        return false;
    }
    if (!Readable(keyFile)) {
        error = "cannot read the TLS key " + keyFile + ": " + std::strerror(errno);
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        unsigned long code = ERR_peek_last_error();
        if (ERR_GET_LIB(code) == ERR_LIB_X509 &&
            ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH) {
            ERR_clear_error();
            error = "the TLS key " + keyFile + " does not belong to the certificate " + certFile;
            return false;
        }
        error = "the TLS key " + keyFile +
                " cannot be used (it must be PEM without a pass phrase): " + LastError();
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        error = "the TLS key " + keyFile + " does not belong to the certificate " + certFile;
        return false;
    }
    X509* certificate = SSL_CTX_get0_certificate(ctx);
    fresh->m_strSubject = NameText(X509_get_subject_name(certificate));
    fresh->m_strIssuer = NameText(X509_get_issuer_name(certificate));
    EVP_PKEY* key = SSL_CTX_get0_privatekey(ctx);
    fresh->m_uKeyBits = key != nullptr ? static_cast<unsigned>(EVP_PKEY_get_bits(key)) : 0;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_pCurrent = std::move(fresh);
    return true;
}

std::shared_ptr<const ZYTTlsCredentials> ZYTTlsContext::Current() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_pCurrent;
}

std::string ZYTTlsContext::KeyFileWarning(const std::string& keyFile) {
    struct stat st;
    if (::stat(keyFile.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0) {
        return std::string();
    }
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the TLS key " + keyFile + " can be read by every user of this machine (mode " + mode +
           "); make it readable by the server's user alone (chmod 600)";
}

// --- one connection --------------------------------------------------------------

ZYTTlsSession::ZYTTlsSession(std::shared_ptr<const ZYTTlsCredentials> credentials, ZYTErrorLog& log,
                             std::string client)
    : m_pCredentials(std::move(credentials)), m_Log(log), m_strClient(std::move(client)) {
    if (!m_pCredentials) {
        return;
    }
    m_pSsl = SSL_new(m_pCredentials->Context());
    m_pIn = BIO_new(BIO_s_mem());
    m_pOut = BIO_new(BIO_s_mem());
    if (m_pSsl == nullptr || m_pIn == nullptr || m_pOut == nullptr) {
        BIO_free(m_pIn);
        BIO_free(m_pOut);
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
        ERR_clear_error();
        return;
    }
    // An empty input buffer means "more is coming", not the end.
    BIO_set_mem_eof_return(m_pIn, -1);
    SSL_set_bio(m_pSsl, m_pIn, m_pOut);
    SSL_set_accept_state(m_pSsl);
}

ZYTTlsSession::~ZYTTlsSession() {
    SSL_free(m_pSsl);
}

void ZYTTlsSession::ReadSome(asio::ip::tcp::socket& socket, asio::mutable_buffer buffer,
                             ReadHandler handler) {
    m_pSocket = &socket;
    m_Target = buffer;
    m_Handler = std::move(handler);
    if (m_pSsl == nullptr) {
        Complete(make_error_code(boost::system::errc::not_enough_memory), 0);
        return;
    }
    Step();
}

void ZYTTlsSession::Step() {
    ERR_clear_error();
    std::size_t n = 0;
    int result = SSL_read_ex(m_pSsl, m_Target.data(), m_Target.size(), &n);
    if (result == 1) {
        Complete(error_code(), n);
        return;
    }
    switch (SSL_get_error(m_pSsl, result)) {
        case SSL_ERROR_WANT_READ:
            break;
        case SSL_ERROR_ZERO_RETURN:
            // The client's closing alert.
            Complete(asio::error::eof, 0);
            return;
        default:
            Fail();
            return;
    }
    // The handshake may have something to say before it can go on.
    m_strFlight.clear();
    TakeOutput(m_strFlight);
    if (m_strFlight.empty()) {
        ReadCiphertext();
        return;
    }
    asio::async_write(*m_pSocket, asio::buffer(m_strFlight), [this](error_code ec, std::size_t) {
        if (ec) {
            Complete(ec, 0);
            return;
        }
        ReadCiphertext();
    });
}

void ZYTTlsSession::ReadCiphertext() {
    m_strRaw.resize(kRecordRead);
    m_pSocket->async_read_some(asio::buffer(m_strRaw), [this](error_code ec, std::size_t n) {
        if (ec) {
            Complete(ec, 0);
            return;
        }
        if (BIO_write(m_pIn, m_strRaw.data(), static_cast<int>(n)) != static_cast<int>(n)) {
            ERR_clear_error();
            Complete(make_error_code(boost::system::errc::not_enough_memory), 0);
            return;
        }
        Step();
    });
}

void ZYTTlsSession::Fail() {
    unsigned long code = ERR_peek_error();
    if (ERR_GET_LIB(code) == ERR_LIB_SSL && (ERR_GET_REASON(code) == SSL_R_HTTP_REQUEST ||
                                             ERR_GET_REASON(code) == SSL_R_HTTPS_PROXY_REQUEST)) {
        // Someone typed http:// for this port: say so in plain text rather
        // than leave the browser with a bare reset.
        static const char kPlain[] =
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 45\r\nConnection: close\r\n\r\n"
            "400 Bad Request: this port speaks HTTPS only\n";
        ::send(m_pSocket->native_handle(), kPlain, sizeof(kPlain) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        m_Log.Refused(m_strClient, 400, "plain HTTP sent to the HTTPS port");
        ERR_clear_error();
        Complete(make_error_code(boost::system::errc::protocol_error), 0);
        return;
    }
    std::string cause = SSL_is_init_finished(m_pSsl) ? "TLS error: " : "TLS handshake failed: ";
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    cause += reason != nullptr ? reason : "unknown reason";
    m_Log.Refused(m_strClient, 0, cause);
    ERR_clear_error();
    // Whatever OpenSSL wrote in answer (an alert) goes with the close.
    std::string alert;
    TakeOutput(alert);
    if (!alert.empty()) {
        ::send(m_pSocket->native_handle(), alert.data(), alert.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    Complete(make_error_code(boost::system::errc::protocol_error), 0);
}

void ZYTTlsSession::Complete(error_code ec, std::size_t n) {
    // Completes through the executor, as the socket's own reads do, so that
    // a handler that reads again does not nest. The handler may hold the
    // last reference to the connection, and so to this session: nothing of
    // it is touched once the handler is on its way.
    ReadHandler handler = std::move(m_Handler);
    m_Handler = nullptr;
    asio::post(m_pSocket->get_executor(),
               [handler = std::move(handler), ec, n] { handler(ec, n); });
}

void ZYTTlsSession::TakeOutput(std::string& out) {
    for (;;) {
        std::size_t pending = BIO_ctrl_pending(m_pOut);
        if (pending == 0) {
            return;
        }
        std::size_t piece = std::min<std::size_t>(pending, 1 << 30);
        std::size_t old = out.size();
        out.resize(old + piece);
        int n = BIO_read(m_pOut, out.data() + old, static_cast<int>(piece));
        out.resize(old + static_cast<std::size_t>(std::max(n, 0)));
        if (n <= 0) {
            return;
        }
    }
}

bool ZYTTlsSession::Seal(const iovec* parts, int count, std::string& out) {
    out.clear();
    if (m_pSsl == nullptr || !SSL_is_init_finished(m_pSsl)) {
        return false;
    }
    ERR_clear_error();
    std::string gathered;
    auto write = [this](const char* data, std::size_t size) {
        while (size > 0) {
            std::size_t written = 0;
            // Partial writes are off: a call takes its whole piece.
            if (SSL_write_ex(m_pSsl, data, std::min<std::size_t>(size, 1 << 30), &written) != 1) {
                ERR_clear_error();
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const char* data = static_cast<const char*>(parts[i].iov_base);
        std::size_t size = parts[i].iov_len;
        if (gathered.size() + size <= kGather) {
            gathered.append(data, size);
            continue;
        }
        if (!write(gathered.data(), gathered.size()) || !write(data, size)) {
            return false;
        }
        gathered.clear();
    }
    if (!write(gathered.data(), gathered.size())) {
        return false;
    }
    TakeOutput(out);
    return true;
}

void ZYTTlsSession::SendCloseNotify(int fd) {
    if (m_pSsl == nullptr || !SSL_is_init_finished(m_pSsl)) {
        return;
    }
    ERR_clear_error();
    SSL_shutdown(m_pSsl);
    ERR_clear_error();
    std::string alert;
    TakeOutput(alert);
    if (!alert.empty()) {
        ::send(fd, alert.data(), alert.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

const ZYTTlsVariables& ZYTTlsSession::Variables() {
    if (!m_bVariables && m_pSsl != nullptr && SSL_is_init_finished(m_pSsl)) {
        const SSL_CIPHER* cipher = SSL_get_current_cipher(m_pSsl);
        m_Variables.keySize = cipher != nullptr ? SSL_CIPHER_get_bits(cipher, nullptr) : 0;
        m_Variables.secretKeySize = m_pCredentials->KeyBits();
        m_Variables.serverSubject = m_pCredentials->Subject();
        m_Variables.serverIssuer = m_pCredentials->Issuer();
        m_bVariables = true;
    }
    return m_Variables;
}
