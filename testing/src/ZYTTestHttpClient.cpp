/*
 * A blocking HTTP/1.1 test client for the loopback interface, over plain TCP or TLS. Connect or
 * ConnectTls opens m_nFd, and for TLS also the OpenSSL context and connection. Send writes raw
 * bytes, and Read parses one response with Boost.Beast from m_strBuffer, which Fill tops up from
 * the socket or the TLS layer. Bytes that follow a complete response stay in m_strBuffer for the
 * next Read, so pipelined responses can be read one by one. Failures return false or -1 and leave
 * a message in m_strError; Close releases everything and may be called again on a closed client.
 */
#include "ZYTTestHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace http = boost::beast::http;

// Returns the value of the first header whose name matches without regard to case, or an empty
// string; Has tells a missing header apart from an empty one.
std::string ZYTTestHttpResponse::Get(const std::string& name) const {
    for (const auto& header : headers) {
        if (boost::beast::iequals(header.first, name)) {
            return header.second;
        }
    }
    return std::string();
}

bool ZYTTestHttpResponse::Has(const std::string& name) const {
    for (const auto& header : headers) {
        if (boost::beast::iequals(header.first, name)) {
            return true;
        }
    }
    return false;
}

// The timeout, in seconds, bounds each wait in Fill and, for TLS, each blocking socket call.
ZYTTestHttpClient::ZYTTestHttpClient(double timeoutSeconds) : m_dTimeout(timeoutSeconds) {}

ZYTTestHttpClient::~ZYTTestHttpClient() {
    Close();
}

bool ZYTTestHttpClient::Connect(std::uint16_t port) {
    // Any earlier connection and its unread bytes are dropped first.
    Close();
    m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nFd < 0) {
        m_strError = "socket failed";
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        m_strError = std::string("connect failed: ") + std::strerror(errno);
        Close();
        return false;
    }
    // TCP_NODELAY sends small requests at once instead of holding them back to merge them; a
    // failure here is ignored.
    int one = 1;
    ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return true;
}

bool ZYTTestHttpClient::ConnectTls(std::uint16_t port, const ZYTTestTlsOptions& options) {
    if (!Connect(port)) {
        return false;
    }
    // OpenSSL writes with write(): a server that closed must fail the call,
    // not end the test through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    // A handshake that stalls fails at the time limit rather than hanging.
    timeval limit{static_cast<time_t>(m_dTimeout),
                  static_cast<suseconds_t>((m_dTimeout - static_cast<time_t>(m_dTimeout)) * 1e6)};
    ::setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(m_nFd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    ERR_clear_error();
    m_pTlsContext = SSL_CTX_new(TLS_client_method());
    if (m_pTlsContext == nullptr) {
        m_strError = "cannot make a TLS context";
        Close();
        return false;
    }
    // At its default security level OpenSSL refuses protocols below TLS 1.2, so level 0 and the
    // matching cipher list let tests negotiate them.
    if (options.maxVersion != 0 && options.maxVersion < TLS1_2_VERSION) {
        SSL_CTX_set_security_level(m_pTlsContext, 0);
        SSL_CTX_set_cipher_list(m_pTlsContext, "DEFAULT:@SECLEVEL=0");
    }
    // A version of 0 leaves OpenSSL's default bound in place.
    if (options.minVersion != 0) {
        SSL_CTX_set_min_proto_version(m_pTlsContext, options.minVersion);
    }
    if (options.maxVersion != 0) {
        SSL_CTX_set_max_proto_version(m_pTlsContext, options.maxVersion);
    }
    if (!options.caFile.empty()) {
        if (SSL_CTX_load_verify_locations(m_pTlsContext, options.caFile.c_str(), nullptr) != 1) {
            m_strError = "cannot read " + options.caFile;
            Close();
            return false;
        }
        // Peer verification is switched on only when a CA file is given; otherwise the handshake
        // accepts whatever certificate the server shows.
        SSL_CTX_set_verify(m_pTlsContext, SSL_VERIFY_PEER, nullptr);
    }
    m_pTls = SSL_new(m_pTlsContext);
    if (m_pTls == nullptr || SSL_set_fd(m_pTls, m_nFd) != 1) {
        m_strError = "cannot make a TLS connection";
        Close();
        return false;
    }
    if (SSL_connect(m_pTls) != 1) {
        // An empty error queue is reported as the connection ending. The queue is cleared so that
        // later reasons are not mixed up with this one.
        unsigned long code = ERR_peek_last_error();
        const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
        m_strError = std::string("TLS handshake failed: ") +
                     (reason != nullptr ? reason : "the connection ended");
        ERR_clear_error();
        Close();
        return false;
    }
    return true;
}

// Returns the server certificate's subject on one line with no spaces around '=', e.g.
// CN=localhost, or an empty string when there is no TLS or no certificate. The reference taken by
// SSL_get1_peer_certificate is released with X509_free.
std::string ZYTTestHttpClient::PeerSubject() const {
    std::string text;
    X509* certificate = m_pTls != nullptr ? SSL_get1_peer_certificate(m_pTls) : nullptr;
    if (certificate == nullptr) {
        return text;
    }
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio != nullptr && X509_NAME_print_ex(bio, X509_get_subject_name(certificate), 0,
                                             XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ) >= 0) {
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<std::size_t>(length > 0 ? length : 0));
    }
    BIO_free(bio);
    X509_free(certificate);
    return text;
}

std::string ZYTTestHttpClient::Protocol() const {
    // The negotiated version name from OpenSSL, such as TLSv1.3, or empty for a plain connection.
    return m_pTls != nullptr ? SSL_get_version(m_pTls) : "";
}

void ZYTTestHttpClient::Close() {
    // SSL_free and SSL_CTX_free accept null, so Close works from any state.
    SSL_free(m_pTls);
    m_pTls = nullptr;
    SSL_CTX_free(m_pTlsContext);
    m_pTlsContext = nullptr;
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    // Clearing the buffer keeps bytes from an old connection out of the next response.
    m_strBuffer.clear();
}

bool ZYTTestHttpClient::Send(const std::string& bytes) {
    if (m_pTls != nullptr) {
        std::size_t written = 0;
        // On a blocking socket, SSL_write_ex returns success only after writing all bytes; an
        // empty string sends nothing.
        if (!bytes.empty() && SSL_write_ex(m_pTls, bytes.data(), bytes.size(), &written) != 1) {
            m_strError = "TLS send failed";
            ERR_clear_error();
            return false;
        }
        return true;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take fewer bytes than asked, so the loop resumes at the first unsent byte.
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and EINTR just retries.
        ssize_t n = ::send(m_nFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 also counts as a failure, so the loop cannot spin without progress.
        if (n <= 0) {
            m_strError = std::string("send failed: ") + std::strerror(errno);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads whatever arrives next into m_strBuffer. Returns 1 on data, 0 when the server closed, and
// -1 on a timeout or an error, with m_strError set.
int ZYTTestHttpClient::Fill() {
    // OpenSSL may already hold decrypted bytes that the socket no longer shows, so polling first
    // would wait for nothing until the timeout.
    if (m_pTls != nullptr && SSL_pending(m_pTls) > 0) {
        return FillTls();
    }
    pollfd p{m_nFd, POLLIN, 0};
    // E.g. a timeout of 2.5 seconds polls for 2500 milliseconds; a result of 0 from poll means the
    // time ran out.
    int ms = static_cast<int>(m_dTimeout * 1000);
    int ready;
    do {
        ready = ::poll(&p, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        m_strError = "timed out waiting for the server";
        return -1;
    }
    if (m_pTls != nullptr) {
        return FillTls();
    }
    char buffer[65536];
    ssize_t n;
    do {
        n = ::recv(m_nFd, buffer, sizeof(buffer), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_strError = std::string("recv failed: ") + std::strerror(errno);
        // A reset is reported like a close, although m_strError still records it.
        return errno == ECONNRESET ? 0 : -1;
    }
    m_strBuffer.append(buffer, static_cast<std::size_t>(n));
    return n == 0 ? 0 : 1;
}

int ZYTTestHttpClient::FillTls() {
    char buffer[65536];
    std::size_t n = 0;
    if (SSL_read_ex(m_pTls, buffer, sizeof(buffer), &n) == 1) {
        m_strBuffer.append(buffer, n);
        return 1;
    }
    // errno and the error code are read before ERR_clear_error, so the checks below see the values
    // from the failed read.
    int error = SSL_get_error(m_pTls, 0);
    int saved = errno;
    unsigned long code = ERR_peek_error();
    ERR_clear_error();
    if (error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return 0;  // closed in the middle of a record
    }
    // With SO_RCVTIMEO set by ConnectTls, a read that waits too long fails with EAGAIN or
    // EWOULDBLOCK.
    if (error == SSL_ERROR_SYSCALL && (saved == EAGAIN || saved == EWOULDBLOCK)) {
        m_strError = "timed out waiting for the server";
        return -1;
    }
    if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL) {
        return 0;  // closed (or reset), with or without the closing alert
    }
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    m_strError = std::string("TLS read failed: ") + (reason != nullptr ? reason : "?");
    return -1;
}

// Parses exactly one final response: interim 1xx answers are skipped, and with bHead no body is
// expected even if Content-Length is present. On success, response holds the status, the reason,
// the headers in order, the body and the chunked and keep-alive flags.
bool ZYTTestHttpClient::Read(ZYTTestHttpResponse& response, bool bHead) {
    response = ZYTTestHttpResponse();
    if (m_nFd < 0) {
        m_strError = "not connected";
        return false;
    }
    std::optional<http::response_parser<http::string_body>> parser;
    auto fresh = [&] {
        parser.emplace();
        // Allows bodies up to 4 GiB and headers up to 1 MiB; eager makes put continue into the
        // body within the same call.
        parser->body_limit(1ull << 32);
        parser->header_limit(1 << 20);
        parser->eager(true);
        parser->skip(bHead);
    };
    fresh();
    boost::system::error_code ec;
    for (;;) {
        while (!m_strBuffer.empty() && !parser->is_done()) {
            // put reports how many bytes it took and only those are removed, so anything after the
            // end of this response stays buffered.
            std::size_t used = parser->put(boost::asio::buffer(m_strBuffer), ec);
            m_strBuffer.erase(0, used);
            // need_more only asks for more bytes; it is cleared so it is not taken for a parse
            // error.
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec) {
                m_strError = "malformed response: " + ec.message();
                return false;
            }
            // A parser that takes nothing would loop forever on the same bytes, so more are read
            // first.
            if (used == 0) {
                break;
            }
        }
        if (parser->is_done()) {
            // Each 1xx answer gets a fresh parser, and the bytes already buffered after it are fed
            // to the new one.
            if (parser->get().result_int() / 100 == 1) {
                fresh();  // an interim answer ("100 Continue"): read past it
                continue;
            }
            break;
        }
        int filled = Fill();
        if (filled < 0) {
            return false;
        }
        if (filled == 0) {
            if (!parser->is_header_done()) {
                // The parser would take a close before any byte as an
                // empty response.
                m_strError = "connection closed without a response";
                return false;
            }
            // A body that runs to the end of the connection ends here.
            parser->put_eof(ec);
            if (ec || !parser->is_done()) {
                m_strError = "connection closed before the response ended";
                return false;
            }
            break;
        }
    }
    auto& message = parser->get();
    response.status = message.result_int();
    response.reason = std::string(message.reason());
    for (const auto& field : message) {
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    response.body = std::move(message.body());
    response.chunked = parser->chunked();
    response.keepAlive = parser->keep_alive();
    return true;
}

bool ZYTTestHttpClient::Request(const std::string& method, const std::string& target,
                                ZYTTestHttpResponse& response,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                const std::string& body) {
    // Host is always 127.0.0.1. The caller's headers follow as given, with no check for duplicates
    // of Host or Content-Length.
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& header : headers) {
        text += header.first + ": " + header.second + "\r\n";
    }
    // Content-Length goes with any body and always with POST and PUT, so an empty POST sends
    // Content-Length: 0.
    if (!body.empty() || method == "POST" || method == "PUT") {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n" + body;
    // HEAD tells Read that the response carries no body.
    return Send(text) && Read(response, method == "HEAD");
}

// Discards incoming data until one of three things happens: the server closes (true), an error or
// a Fill timeout occurs (false), or the overall deadline passes (false). One Fill can wait a whole
// timeout, so the total can approach twice the timeout.
bool ZYTTestHttpClient::WaitForClose() {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_dTimeout);
    while (std::chrono::steady_clock::now() < end) {
        m_strBuffer.clear();
        int filled = Fill();
        if (filled == 0) {
            return true;
        }
        if (filled < 0) {
            return false;
        }
    }
    return false;
}

bool ZYTTestHttpClient::Exchange(std::uint16_t port, const std::string& bytes,
                                 ZYTTestHttpResponse& response) {
    // Sends raw bytes, which need not be valid HTTP, on a new connection of this client and reads
    // one response; the connection stays open for further use.
    return Connect(port) && Send(bytes) && Read(response);
}

bool ZYTTestHttpClient::Fetch(std::uint16_t port, const std::string& method,
                              const std::string& target, ZYTTestHttpResponse& response,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body) {
    // A separate client, so any connection this object holds is left alone; it is closed when the
    // function returns.
    ZYTTestHttpClient client;
    return client.Connect(port) && client.Request(method, target, response, headers, body);
}
