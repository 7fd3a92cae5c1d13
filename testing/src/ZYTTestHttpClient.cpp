#include "ZYTTestHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http = boost::beast::http;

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

ZYTTestHttpClient::ZYTTestHttpClient(double timeoutSeconds) : m_dTimeout(timeoutSeconds) {}

ZYTTestHttpClient::~ZYTTestHttpClient() {
    Close();
}

bool ZYTTestHttpClient::Connect(std::uint16_t port) {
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
    int one = 1;
    ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return true;
}

void ZYTTestHttpClient::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    m_strBuffer.clear();
}

bool ZYTTestHttpClient::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(m_nFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            m_strError = std::string("send failed: ") + std::strerror(errno);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

int ZYTTestHttpClient::Fill() {
    pollfd p{m_nFd, POLLIN, 0};
    int ms = static_cast<int>(m_dTimeout * 1000);
    int ready;
    do {
        ready = ::poll(&p, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        m_strError = "timed out waiting for the server";
        return -1;
    }
    char buffer[65536];
    ssize_t n;
    do {
        n = ::recv(m_nFd, buffer, sizeof(buffer), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_strError = std::string("recv failed: ") + std::strerror(errno);
        return errno == ECONNRESET ? 0 : -1;
    }
    m_strBuffer.append(buffer, static_cast<std::size_t>(n));
    return n == 0 ? 0 : 1;
}

bool ZYTTestHttpClient::Read(ZYTTestHttpResponse& response, bool bHead) {
    response = ZYTTestHttpResponse();
    if (m_nFd < 0) {
        m_strError = "not connected";
        return false;
    }
    std::optional<http::response_parser<http::string_body>> parser;
    auto fresh = [&] {
        parser.emplace();
        parser->body_limit(1ull << 32);
        parser->header_limit(1 << 20);
        parser->eager(true);
        parser->skip(bHead);
    };
    fresh();
    boost::system::error_code ec;
    for (;;) {
        while (!m_strBuffer.empty() && !parser->is_done()) {
            std::size_t used = parser->put(boost::asio::buffer(m_strBuffer), ec);
            m_strBuffer.erase(0, used);
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec) {
                m_strError = "malformed response: " + ec.message();
                return false;
            }
            if (used == 0) {
                break;
            }
        }
        if (parser->is_done()) {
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
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& header : headers) {
        text += header.first + ": " + header.second + "\r\n";
    }
    if (!body.empty() || method == "POST" || method == "PUT") {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n" + body;
    return Send(text) && Read(response, method == "HEAD");
}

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
    return Connect(port) && Send(bytes) && Read(response);
}

bool ZYTTestHttpClient::Fetch(std::uint16_t port, const std::string& method,
                              const std::string& target, ZYTTestHttpResponse& response,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body) {
    ZYTTestHttpClient client;
    return client.Connect(port) && client.Request(method, target, response, headers, body);
}
