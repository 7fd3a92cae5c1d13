#include "ZYTHttpConnection.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "ZYTFileWatch.h"
#include "ZYTHttpDate.h"
#include "ZYTIoThreads.h"
#include "ZYTMimeTypes.h"
#include "ZYTTlsContext.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// Requests answered one after another without a trip round the event loop
// (pipelined requests already in the buffer): beyond this depth the next one
// waits for the loop, so that the stack does not grow with the pipeline.
const int kMaxDepth = 8;

// How deep the chain of handlers called directly runs on this thread. Per
// thread, not per connection: once a nested call has started the next
// asynchronous step, another thread may already run the connection while
// this one unwinds, so the unwinding must touch nothing of the connection.
thread_local int t_nDepth = 0;

struct DepthGuard {
    DepthGuard() { ++t_nDepth; }
    ~DepthGuard() { --t_nDepth; }
};

// The first read of a request.
const std::size_t kIdleRead = 8 * 1024;
// Pieces in which a request body is received.
const std::size_t kBodyChunk = 64 * 1024;
// Body bytes kept in memory before the rest goes to a file.
const std::uint32_t kSpoolMemory = 256 * 1024;
// How long, and how much, a closing connection reads and drops.
const double kLingerSeconds = 2;
const std::size_t kLingerBytes = 4 * 1024 * 1024;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool EqualNoCase(boost::beast::string_view a, const char* b) {
    return boost::beast::iequals(a, boost::beast::string_view(b));
}

std::string ToString(boost::beast::string_view s) {
    return std::string(s.data(), s.size());
}

// The host name of a Host field: "example.com:8080" gives "example.com",
// "[::1]:8080" gives "[::1]".
std::string HostName(boost::beast::string_view host) {
    std::string h = ToString(host);
    if (!h.empty() && h[0] == '[') {
        std::size_t close = h.find(']');
        return close == std::string::npos ? h : h.substr(0, close + 1);
    }
    std::size_t colon = h.find(':');
    return colon == std::string::npos ? h : h.substr(0, colon);
}

const char* Reason(unsigned status) {
    switch (status) {
        case 301:
            return "Moved Permanently";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 501:
            return "Not Implemented";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// True when an If-None-Match list names etag (weak comparison) or is "*".
bool ETagMatches(boost::beast::string_view list, const std::string& etag) {
    std::string text = ToString(list);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(pos, end - pos);
        std::size_t first = item.find_first_not_of(" \t");
        std::size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos) {
            item = item.substr(first, last - first + 1);
            if (item.compare(0, 2, "W/") == 0) {
                item = item.substr(2);
            }
            if (item == "*" || item == etag) {
                return true;
            }
        }
        pos = end + 1;
    }
    return false;
}

// Methods the server answers for "*".
const char kAllow[] = "OPTIONS, GET, HEAD, POST";

// True when a segment of the decoded path starts with "." (".env",
// "/.git/config"), other than the directory reserved for well-known
// resources.
bool IsHiddenPath(const std::string& url) {
    std::size_t pos = 0;
    while ((pos = url.find("/.", pos)) != std::string::npos) {
        if (url.compare(pos, 13, "/.well-known/") != 0 &&
            url.compare(pos, std::string::npos, "/.well-known") != 0) {
            return true;
        }
        ++pos;
    }
    return false;
}

// The client closed the connection, or the socket failed: there is nobody
// to answer. Every other read error is the parser's verdict on the request.
bool IsClientGone(const error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message ||
           ec.category() != make_error_code(http::error::end_of_stream).category();
}

}  // namespace

template <class Handler>
void ZYTHttpConnection::ReadSome(asio::mutable_buffer buffer, Handler&& handler) {
    if (m_pTls) {
        m_pTls->ReadSome(m_Socket, buffer, std::forward<Handler>(handler));
    } else {
        m_Socket.async_read_some(buffer, std::forward<Handler>(handler));
    }
}

ZYTHttpConnection::ZYTHttpConnection(ZYTServerContext& server, asio::ip::tcp::socket socket)
    : m_Server(server),
      m_Socket(std::move(socket)),
      m_nFd(m_Socket.native_handle()),
      m_Spool(std::max(server.options.preread, kSpoolMemory), server.tempDir),
      m_Output(server.options.responseBuffer, server.tempDir) {
    error_code ec;
    m_Socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // The socket is read and written synchronously by the extension's
    // callbacks too; in non-blocking mode those calls wait with poll and a
    // time limit rather than without one.
    m_Socket.non_blocking(true, ec);
    auto local = m_Socket.local_endpoint(ec);
    if (!ec) {
        m_strLocalAddress = local.address().to_string();
        m_uLocalPort = local.port();
    }
    auto remote = m_Socket.remote_endpoint(ec);
    if (!ec) {
        m_strRemoteAddress = remote.address().to_string();
        m_uRemotePort = remote.port();
    }
    if (m_Server.tls) {
        m_pTls =
            std::make_unique<ZYTTlsSession>(m_Server.tls->Current(), m_Server.errors, ClientName());
    }
    std::lock_guard<std::mutex> guard(m_Server.lock);
    m_Registration = m_Server.connections.insert(m_Server.connections.end(), this);
    ++m_Server.count;
    if (m_Server.options.maxConnectionsPerIp > 0) {
        ++m_Server.perAddress[m_strRemoteAddress];
    }
}

ZYTHttpConnection::~ZYTHttpConnection() {
    std::lock_guard<std::mutex> guard(m_Server.lock);
    m_Server.connections.erase(m_Registration);
    --m_Server.count;
    if (m_Server.options.maxConnectionsPerIp > 0) {
        auto it = m_Server.perAddress.find(m_strRemoteAddress);
        if (it != m_Server.perAddress.end() && --it->second == 0) {
            m_Server.perAddress.erase(it);
        }
    }
}

void ZYTHttpConnection::Start() {
    if (m_pTls && !m_pTls->IsValid()) {
        return;  // no memory for the encryption: the connection closes
    }
    WaitForRequest();
}

// --- deadlines -------------------------------------------------------------------

void ZYTHttpConnection::SetPhase(Phase phase, double seconds) {
    m_nDeadline.store(seconds > 0 ? Now() + static_cast<std::int64_t>(seconds * 1e9) : 0);
    m_nPhase.store(phase);
}

void ZYTHttpConnection::CheckDeadline(std::int64_t now) {
    std::int64_t deadline = m_nDeadline.load();
    if (deadline == 0 || now < deadline || !m_nDeadline.compare_exchange_strong(deadline, 0)) {
        return;
    }
    m_bTimedOut.store(true);
    int phase = m_nPhase.load();
    // A reader is stopped by ending the reading side alone, so that it can
    // still answer 408; a writer that the client does not read from, or a
    // connection with nothing to say, loses both sides.
    ::shutdown(m_nFd, phase == HEADER || phase == BODY ? SHUT_RD : SHUT_RDWR);
}

void ZYTHttpConnection::ShutdownIfIdle() {
    if (m_nPhase.load() == IDLE) {
        ::shutdown(m_nFd, SHUT_RDWR);
    }
}

void ZYTHttpConnection::ShutdownNow() {
    ::shutdown(m_nFd, SHUT_RDWR);
}

// --- reading a request -----------------------------------------------------------

void ZYTHttpConnection::WaitForRequest() {
    m_Parser.reset();
    m_Spool.Clear();
    m_strHead.clear();
    m_strBody.clear();
    if (m_strBody.capacity() > ZYTStaticFiles::SMALL_FILE) {
        // Memory of a long response is not kept for the next request.
        m_strBody.shrink_to_fit();
    }
    if (m_strSealed.capacity() > ZYTStaticFiles::SMALL_FILE) {
        std::string().swap(m_strSealed);
    }
    if (m_Buffer.size() > 0) {
        // The client sent its next request along with the last one.
        ReadHeader();
        return;
    }
    // Idle first, then check for a stop: a stop that began in between has
    // either seen this connection idle or is seen here.
    SetPhase(IDLE, m_bFresh ? m_Server.options.headerTimeout : m_Server.options.idleTimeout);
    if (m_Server.stopping.load() && !m_Server.draining.load()) {
        Close();
        return;
    }
    if (!m_bFresh && !UsesIdleRead()) {
        // Asio tries a read at once, and right after an answer the client
        // has rarely sent its next request yet: that read would only say
        // EAGAIN. Started after the handlers already queued, it finds the
        // request there more often than not, and saves a system call. (The
        // idle read, where it serves, does not try an empty socket.)
        asio::defer(m_Socket.get_executor(), [self = shared_from_this()] { self->ReadIdle(); });
        return;
    }
    ReadIdle();
}

void ZYTHttpConnection::ReadIdle() {
    if (UsesIdleRead()) {
        auto buffer = m_Buffer.prepare(kIdleRead);
        m_IdleRead.Start(m_Socket, buffer.data(), buffer.size(), shared_from_this(),
                         &ZYTHttpConnection::OnIdleRead, this);
        return;
    }
    // A read rather than a readiness wait: Asio registers a wait with the
    // kernel anew each time, a read it knows to be pending costs nothing
    // until bytes arrive.
    ReadSome(m_Buffer.prepare(kIdleRead),
             [self = shared_from_this()](error_code ec, std::size_t n) {
                 OnIdleRead(self.get(), ec, n);
             });
}

void ZYTHttpConnection::OnIdleRead(void* pSelf, const error_code& ec, std::size_t n) {
    auto* self = static_cast<ZYTHttpConnection*>(pSelf);
    self->m_Buffer.commit(n);
    if (ec || self->m_bTimedOut.load()) {
        return;  // the connection ends here
    }
    self->ReadHeader();
}

void ZYTHttpConnection::ReadHeader() {
    const ZYTServerOptions& o = m_Server.options;
    m_Parser.emplace();
    m_Parser->header_limit(o.maxHeaderSize);
    m_Parser->body_limit(static_cast<std::uint64_t>(o.maxBodySize));
    m_uSkipped = 0;
    m_uHeaderBytes = 0;
    m_uHeaderFields = 0;
    SetPhase(HEADER, o.headerTimeout);
    ContinueHeader();
}

error_code ZYTHttpConnection::Parse() {
    error_code ec;
    try {
        bool bInHeader = !m_Parser->is_header_done();
        std::size_t used = m_Parser->put(m_Buffer.data(), ec);
        m_Buffer.consume(used);
        if (bInHeader) {
            m_uHeaderBytes += used;
        }
    } catch (const std::length_error&) {
        // The parser's field storage holds names and values below 64 KiB;
        // a longer one, which a high header limit lets through, is a header
        // too large all the same.
        ec = http::error::header_limit;
    } catch (const std::exception&) {
        ec = asio::error::no_memory;
    }
    // Bytes left waiting for more are a line or block not yet complete: the
    // header, a chunk's size line, or the trailer after the last chunk. None
    // may grow past the header limit, or a client could make the server hold
    // any amount of it.
    if (ec == http::error::need_more && m_Buffer.size() >= m_Server.options.maxHeaderSize) {
        ec = http::error::header_limit;
    }
    return ec;
}

bool ZYTHttpConnection::SkipEmptyLines() {
    // Line breaks before a request line are ignored (a client may end its
    // previous body with an extra one).
    while (m_Buffer.size() > 0) {
        const char* data = static_cast<const char*>(m_Buffer.data().data());
        std::size_t n = 0;
        while (n < m_Buffer.size() && (data[n] == '\r' || data[n] == '\n')) {
            ++n;
        }
        m_Buffer.consume(n);
        m_uSkipped += n;
        if (n == 0) {
            break;
        }
    }
    return m_uSkipped < m_Server.options.maxHeaderSize;
}

void ZYTHttpConnection::ContinueHeader() {
    while (m_Buffer.size() > 0) {
        if (t_nDepth >= kMaxDepth) {
            asio::post(m_Socket.get_executor(),
                       [self = shared_from_this()] { self->ContinueHeader(); });
            return;
        }
        if (!m_Parser->got_some() && !SkipEmptyLines()) {
            DepthGuard guard;
            OnHeader(http::error::header_limit);
            return;
        }
        if (m_Buffer.size() == 0) {
            break;
        }
        // Usually the whole header came with the first read: parse it here
        // rather than through another trip round the event loop.
        error_code ec = Parse();
        if (ec == http::error::need_more) {
            break;
        }
        if (!ec && !m_Parser->is_header_done()) {
            continue;
        }
        // The parser applies its limit to the request line and the fields
        // apart; the limit is for the whole header.
        if (!ec && m_uHeaderBytes > m_Server.options.maxHeaderSize) {
            ec = http::error::header_limit;
        }
        if (!ec) {
            m_uHeaderFields = static_cast<std::size_t>(
                std::distance(m_Parser->get().begin(), m_Parser->get().end()));
            ZYTFileWatch& watch = ZYTFileWatch::Process();
            m_qwWatchMark = watch.Mark();
            if (watch.IsAvailable()) {
                // The requests whose reads the event loop has just completed
                // all take their marks before any of them is served: the
                // first to be served reads the watch, and that one read,
                // begun after every mark, serves the others too.
                asio::post(m_Socket.get_executor(),
                           [self = shared_from_this()] { self->OnHeader({}); });
                return;
            }
        }
        DepthGuard guard;
        OnHeader(ec);
        return;
    }
    ReadSome(m_Buffer.prepare(kIdleRead),
             [self = shared_from_this()](error_code ec, std::size_t n) {
                 self->m_Buffer.commit(n);
                 if (ec) {
                     self->OnHeader(ec);
                     return;
                 }
                 self->ContinueHeader();
             });
}

void ZYTHttpConnection::OnHeader(error_code ec) {
    m_bFresh = false;
    m_strMethod.clear();
    m_strTarget.clear();
    m_uVersion = 11;
    m_bHead = false;
    if (ec) {
        ReadFailed(ec);
        return;
    }
    HandleRequest();
}

void ZYTHttpConnection::ReadFailed(error_code ec) {
    if (m_bTimedOut.load()) {
        Refuse(408, "request timed out");
    } else if (ec == http::error::header_limit) {
        Refuse(431, "header, chunk line or trailer over the header limit");
    } else if (ec == http::error::body_limit) {
        Refuse(413, "body over the body limit");
    } else if (IsClientGone(ec)) {
        return;
    } else {
        Refuse(400, ec.message().c_str());
    }
}

void ZYTHttpConnection::HandleRequest() {
    ZYTFileWatch::RequestScope scope(ZYTFileWatch::Process(), m_qwWatchMark);
    auto& request = m_Parser->get();
    m_strMethod = ToString(request.method_string());
    m_strTarget = ToString(request.target());
    m_uVersion = request.version() == 10 ? 10 : 11;
    m_bHead = request.method() == http::verb::head;
    m_bKeepAlive = m_Parser->keep_alive() && !m_Server.stopping.load();
    bool bHasBody = !m_Parser->is_done();

    if (request.version() > 11 || request.version() < 10) {
        Refuse(400, "unsupported HTTP version");
        return;
    }
    if (m_uVersion == 11 && request.find(http::field::host) == request.end()) {
        Refuse(400, "no Host field");
        return;
    }
    if (request.count(http::field::host) > 1) {
        Refuse(400, "more than one Host field");
        return;
    }
    if (!CheckFraming()) {
        return;
    }
    if (m_strTarget == "*") {
        // The server as a whole: only OPTIONS asks about it.
        if (request.method() != http::verb::options) {
            Refuse(400, "\"*\" as the target of a method other than OPTIONS");
            return;
        }
        m_uStatus = 200;
        ZYTExtensionRequest::BuildHead(m_strHead, "200 OK", "Allow: " + std::string(kAllow) + "\r\n",
                                       0, false, m_bKeepAlive && !bHasBody, m_uVersion);
        m_strBody.clear();
        m_uBytes = 0;
        SendResponse(m_bKeepAlive && !bHasBody);
        return;
    }
    // The target: origin form "/path?query", or absolute form
    // "http://host/path?query", whose authority is dropped.
    std::string target = m_strTarget;
    std::size_t scheme = target.find("://");
    if (!target.empty() && target[0] != '/' && scheme != std::string::npos) {
        std::size_t slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    std::size_t question = target.find('?');
    std::string rawPath = target.substr(0, question);
    std::string url;
    if (!ZYTSiteMap::DecodePath(rawPath, url)) {
        Refuse(400, "undecodable path");
        return;
    }
    if (!m_Server.options.allowDotFiles && IsHiddenPath(url)) {
        m_Server.errors.Refused(ClientName(), 404, "hidden file");
        SendError(404, Reason(404), m_bKeepAlive && !bHasBody);
        return;
    }

    std::string path;
    int file = -1;
    std::size_t scriptLength = ZYTSiteMap::ScriptLength(url);
    std::shared_ptr<const ZYTStaticFiles::File> cached;
    if (scriptLength == 0 && (cached = m_Server.files.Find(url))) {
        // Served before and still the same file: mapped, opened and checked
        // then.
    } else if (scriptLength == 0) {
        if (!m_Server.site.MapUrl(url, path)) {
            SendError(404, Reason(404), m_bKeepAlive && !bHasBody);
            return;
        }
        // Opened once: the same descriptor tells a directory from a file and
        // serves the file.
        file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (file >= 0 && ::fstat(file, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(file);
            file = -1;
            if (url.back() != '/') {
                std::string location = rawPath + "/";
                if (question != std::string::npos) {
                    location += target.substr(question);
                }
                SendError(301, Reason(301), m_bKeepAlive && !bHasBody,
                          "Location: " + location + "\r\n");
                return;
            }
            // A directory shows its index page: index.zyt, else index.html.
            if (::stat((path + "index.zyt").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                url += "index.zyt";
                scriptLength = url.size();
            } else {
                url += "index.html";
                path += "index.html";
                file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            }
        }
    }
    if (scriptLength != 0) {
        if (!m_Server.site.MapUrl(url, path)) {
            SendError(404, Reason(404), m_bKeepAlive && !bHasBody);
            return;
        }
        if (m_Server.extension == nullptr) {
            SendError(503, Reason(503), m_bKeepAlive && !bHasBody);
            return;
        }
        if (!bHasBody) {
            RunExtension(url, scriptLength, path);
            return;
        }
        // Keep what the request needs once its body arrived.
        m_strUrl = url;
        m_strPath = path;
        m_uScriptLength = scriptLength;
        auto expect = request.find(http::field::expect);
        if (m_uVersion == 11 && expect != request.end() &&
            EqualNoCase(expect->value(), "100-continue")) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            SetPhase(WRITING, m_Server.options.ioTimeout);
            asio::const_buffer reply = asio::buffer(kContinue, sizeof(kContinue) - 1);
            if (m_pTls) {
                iovec plain = {const_cast<char*>(kContinue), reply.size()};
                if (!m_pTls->Seal(&plain, 1, m_strSealed)) {
                    return;  // the connection ends
                }
                reply = asio::buffer(m_strSealed);
            }
            asio::async_write(m_Socket, reply,
                              [self = shared_from_this()](error_code ec, std::size_t) {
                                  if (!ec) {
                                      self->ReadBody();
                                  }
                              });
            return;
        }
        ReadBody();
        return;
    }
    if (request.method() != http::verb::get && !m_bHead) {
        if (file >= 0) {
            ::close(file);
        }
        SendError(405, Reason(405), m_bKeepAlive && !bHasBody, "Allow: GET, HEAD\r\n");
        return;
    }
    if (bHasBody) {
        // A static file takes no body; the connection closes after the answer
        // rather than reading it.
        m_bKeepAlive = false;
    }
    if (cached) {
        SendFile(std::move(cached));
        return;
    }
    ServeStatic(url, path, file);
}

void ZYTHttpConnection::ReadBody() {
    if (m_Chunk.empty()) {
        m_Chunk.resize(kBodyChunk);
    }
    // Eager: one call parses every chunk the buffer holds.
    m_Parser->eager(true);
    SetPhase(BODY, m_Server.options.ioTimeout);
    ContinueBody();
}

void ZYTHttpConnection::ContinueBody() {
    while (m_Buffer.size() > 0) {
        auto& body = m_Parser->get().body();
        body.data = m_Chunk.data();
        body.size = m_Chunk.size();
        body.more = true;
        std::size_t before = m_Buffer.size();
        error_code ec = Parse();
        std::size_t received = m_Chunk.size() - body.size;
        if (received > 0 && !m_Spool.Append(m_Chunk.data(), received)) {
            SendError(500, Reason(500), false);
            return;
        }
        if (ec && ec != http::error::need_buffer && ec != http::error::need_more) {
            ReadFailed(ec);
            return;
        }
        if (m_Parser->is_done()) {
            if (TrailerBytes() + m_uHeaderBytes > m_Server.options.maxHeaderSize) {
                ReadFailed(http::error::header_limit);
                return;
            }
            ZYTFileWatch::RequestScope scope(ZYTFileWatch::Process(), m_qwWatchMark);
            RunExtension(m_strUrl, m_uScriptLength, m_strPath);
            return;
        }
        if (ec == http::error::need_buffer) {
            continue;  // the piece was full and is stored: parse on
        }
        if (ec == http::error::need_more || (m_Buffer.size() == before && received == 0)) {
            break;
        }
    }
    ReadSome(m_Buffer.prepare(kBodyChunk),
             [self = shared_from_this()](error_code ec, std::size_t n) {
                 self->m_Buffer.commit(n);
                 if (ec) {
                     self->ReadFailed(ec);
                     return;
                 }
                 self->SetPhase(BODY, self->m_Server.options.ioTimeout);
                 self->ContinueBody();
             });
}

std::size_t ZYTHttpConnection::TrailerBytes() const {
    // A trailer's fields join the header's, after them.
    std::size_t bytes = 0;
    std::size_t index = 0;
    for (const auto& field : m_Parser->get()) {
        if (index++ >= m_uHeaderFields) {
            bytes += field.name_string().size() + field.value().size() + 4;
        }
    }
    return bytes;
}

bool ZYTHttpConnection::CheckFraming() {
    auto& request = m_Parser->get();
    auto range = request.equal_range(http::field::transfer_encoding);
    if (range.first == range.second) {
        return true;
    }
    // Where the body ends must be beyond doubt: a request whose framing two
    // parties could read differently is refused and the connection closed,
    // so that no byte of its body is taken for another request.
    if (m_uVersion == 10) {
        Refuse(400, "Transfer-Encoding in an HTTP/1.0 request");
        return false;
    }
    if (request.find(http::field::content_length) != request.end()) {
        Refuse(400, "both Transfer-Encoding and Content-Length");
        return false;
    }
    std::vector<std::string> codings;
    for (auto it = range.first; it != range.second; ++it) {
        std::string list = ToString(it->value());
        std::size_t pos = 0;
        while (pos <= list.size()) {
            std::size_t comma = std::min(list.find(',', pos), list.size());
            std::string item = list.substr(pos, comma - pos);
            std::size_t first = item.find_first_not_of(" \t");
            if (first != std::string::npos) {
                item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
                std::transform(item.begin(), item.end(), item.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                codings.push_back(item);
            }
            pos = comma + 1;
        }
    }
    static const char* const kKnown[] = {"chunked", "gzip",       "x-gzip",  "deflate",
                                         "compress", "x-compress", "identity"};
    for (const std::string& coding : codings) {
        if (std::find_if(std::begin(kKnown), std::end(kKnown),
                         [&](const char* known) { return coding == known; }) == std::end(kKnown)) {
            Refuse(501, "unknown transfer coding");
            return false;
        }
    }
    if (codings.empty() || codings.back() != "chunked" ||
        std::count(codings.begin(), codings.end(), "chunked") != 1) {
        Refuse(400, "transfer codings that do not end in one chunked");
        return false;
    }
    if (codings.size() > 1) {
        Refuse(501, "transfer coding other than chunked");
        return false;
    }
    return true;
}

void ZYTHttpConnection::ApplyForwarded(ZYTRequestInfo& info) const {
    // The proxy appends the address it received the request from to the
    // list, so the last entry is the one it vouches for; earlier ones are
    // whatever the client claimed.
    std::string forwardedFor;
    std::string proto;
    for (const auto& field : m_Parser->get()) {
        if (EqualNoCase(field.name_string(), "X-Forwarded-For")) {
            forwardedFor = ToString(field.value());
        } else if (EqualNoCase(field.name_string(), "X-Forwarded-Proto")) {
            proto = ToString(field.value());
        }
    }
    std::string last = forwardedFor.substr(forwardedFor.rfind(',') + 1);
    std::size_t first = last.find_first_not_of(" \t");
    if (first != std::string::npos) {
        last = last.substr(first, last.find_last_not_of(" \t") - first + 1);
        error_code ec;
        asio::ip::address address = asio::ip::make_address(last, ec);
        if (!ec) {
            info.remoteAddress = address.to_string();
            info.remotePort = 0;
        }
    }
    if (!proto.empty()) {
        info.https = EqualNoCase(proto, "https");
    }
}

std::string ZYTHttpConnection::ClientName() const {
    if (m_strRemoteAddress.find(':') != std::string::npos) {
        return "[" + m_strRemoteAddress + "]:" + std::to_string(m_uRemotePort);
    }
    return m_strRemoteAddress + ":" + std::to_string(m_uRemotePort);
}

void ZYTHttpConnection::Refuse(unsigned status, const char* cause) {
    m_Server.errors.Refused(ClientName(), status, cause);
    SendError(status, Reason(status), false);
}

// --- the extension ---------------------------------------------------------------

void ZYTHttpConnection::RunExtension(const std::string& url, std::size_t scriptLength,
                                     const std::string& path) {
    SetPhase(RUNNING, 0);
    auto& request = m_Parser->get();
    // The description is kept from request to request so that its strings
    // keep their memory.
    ZYTRequestInfo& info = m_Info;
    info.method = m_strMethod;
    info.url = url;
    info.scriptName.assign(url, 0, scriptLength);
    std::size_t question = m_strTarget.find('?');
    if (question == std::string::npos) {
        info.query.clear();
    } else {
        info.query.assign(m_strTarget, question + 1, std::string::npos);
    }
    info.rawUrl = m_strTarget;
    info.pathTranslated = path;
    info.site = &m_Server.site;
    info.application = m_Server.site.Find(url);
    info.headers.clear();
    info.contentType.clear();
    for (const auto& field : request) {
        boost::beast::string_view name = field.name_string();
        boost::beast::string_view value = field.value();
        info.headers.emplace_back(std::string_view(name.data(), name.size()),
                                  std::string_view(value.data(), value.size()));
        if (field.name() == http::field::content_type) {
            info.contentType.assign(value.data(), value.size());
        }
    }
    auto host = request.find(http::field::host);
    if (host != request.end()) {
        info.serverName = HostName(host->value());
    } else {
        info.serverName = m_strLocalAddress;
    }
    info.version = m_uVersion;
    info.localAddress = m_strLocalAddress;
    info.localPort = m_uLocalPort;
    info.remoteAddress = m_strRemoteAddress;
    info.remotePort = m_uRemotePort;
    info.https = m_pTls != nullptr;
    info.tls = m_pTls ? &m_pTls->Variables() : nullptr;
    if (!m_Server.trustedProxy.empty() && m_strRemoteAddress == m_Server.trustedProxy) {
        ApplyForwarded(info);
    }
    info.head = m_bHead;
    info.keepAlive = m_bKeepAlive;

    const ZYTServerOptions& o = m_Server.options;
    bool bKeepAlive;
    {
        // The page may hold this thread for long (its build, a slow page):
        // the server then starts another one for the other connections.
        ZYTIoThreads::Held held;
        ZYTInFlight published(m_Server.worker, m_strMethod, m_strTarget, m_nFd);
        ZYTExtensionRequest call(m_Info, m_Spool, o.preread, o.responseBuffer, *this, m_strHead,
                                 m_strBody);
        DWORD result = m_Server.extension->Call(call.ControlBlock());
        bKeepAlive = call.Finish(result, !m_Server.stopping.load());
        m_uStatus = call.StatusCode();
        m_uBytes = call.BodyBytes();
    }
    m_Spool.Clear();
    if (m_Output.Size() > m_uOutputSent) {
        // The client has not taken the streamed part yet: the rest follows
        // it through the queue.
        if (!m_Output.Append(m_strHead.data(), m_strHead.size()) ||
            !m_Output.Append(m_strBody.data(), m_strBody.size())) {
            m_Output.Clear();
            m_uOutputSent = 0;
            OnSent(asio::error::no_memory);
            return;
        }
        m_strHead.clear();
        m_strBody.clear();
        m_bKeepAlive = bKeepAlive;
        SendQueued();
        return;
    }
    m_Output.Clear();
    m_uOutputSent = 0;
    if (m_strHead.empty() && m_strBody.empty()) {
        // Streamed to the end without a closing chunk, or the client is gone.
        Log();
        Close();
        return;
    }
    SendResponse(bKeepAlive);
}

bool ZYTHttpConnection::SendAll(const iovec* parts, int count) {
    if (!ZYTInFlight::MaySend()) {
        return false;  // the page ran too long and was answered already
    }
    // Runs on the thread that runs the page, which owns the connection until
    // the page returns. Nothing here waits for the client: what the socket
    // does not take at once is queued, and the event loop sends the queue
    // once the page is done.
    iovec sealed;
    if (m_pTls) {
        // Encrypted here, on the page's thread; the ciphertext goes the way
        // plain bytes go.
        if (!m_pTls->Seal(parts, count, m_strSealed)) {
            return false;
        }
        sealed = {m_strSealed.data(), m_strSealed.size()};
        parts = &sealed;
        count = 1;
    }
    if (!FlushQueued()) {
        return false;
    }
    if (m_Output.Size() > m_uOutputSent &&
        Now() - m_nQueueProgress > static_cast<std::int64_t>(m_Server.options.ioTimeout * 1e9)) {
        // The client has taken nothing for the I/O time-out: the page stops
        // writing, as it would for a client that is gone, rather than fill
        // the disk.
        return false;
    }
    std::vector<iovec> rest(parts, parts + count);
    std::size_t first = 0;
    if (m_Output.Size() == m_uOutputSent) {
        msghdr message{};
        message.msg_iov = rest.data();
        message.msg_iovlen = rest.size();
        ssize_t n;
        do {
            n = ::sendmsg(m_nFd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        while (first < rest.size() && sent >= rest[first].iov_len) {
            sent -= rest[first].iov_len;
            ++first;
        }
        if (first < rest.size()) {
            rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + sent;
            rest[first].iov_len -= sent;
        }
    }
    if (first < rest.size() && m_Output.Size() == m_uOutputSent) {
        m_nQueueProgress = Now();  // the queue starts
    }
    for (; first < rest.size(); ++first) {
        if (!m_Output.Append(static_cast<const char*>(rest[first].iov_base),
                             rest[first].iov_len)) {
            return false;
        }
    }
    return true;
}

std::size_t ZYTHttpConnection::QueuedPiece(const char*& data) {
    std::uint64_t left = m_Output.Size() - m_uOutputSent;
    if (left == 0) {
        return 0;
    }
    if (m_uOutputSent < m_Output.MemorySize()) {
        data = m_Output.MemoryData() + m_uOutputSent;
        return m_Output.MemorySize() - static_cast<std::size_t>(m_uOutputSent);
    }
    if (m_Piece.empty()) {
        m_Piece.resize(kBodyChunk);
    }
    long n = m_Output.Read(m_uOutputSent, m_Piece.data(), m_Piece.size());
    if (n <= 0) {
        return 0;
    }
    data = m_Piece.data();
    return static_cast<std::size_t>(n);
}

bool ZYTHttpConnection::FlushQueued() {
    while (m_Output.Size() > m_uOutputSent) {
        const char* data = nullptr;
        std::size_t size = QueuedPiece(data);
        if (size == 0) {
            return false;  // the file cannot be read back
        }
        ssize_t n;
        do {
            n = ::send(m_nFd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_uOutputSent += static_cast<std::uint64_t>(n);
        if (n > 0) {
            m_nQueueProgress = Now();
        }
        if (static_cast<std::size_t>(n) < size) {
            return true;
        }
    }
    // All sent: the next bytes start a fresh queue, so that a slow but
    // steady reader does not make the file grow with the whole response.
    m_Output.Clear();
    m_uOutputSent = 0;
    return true;
}

void ZYTHttpConnection::SendQueued() {
    SetPhase(WRITING, m_Server.options.ioTimeout);
    const char* data = nullptr;
    std::size_t size = QueuedPiece(data);
    if (size == 0) {
        bool bDone = m_Output.Size() == m_uOutputSent;
        m_Output.Clear();
        m_uOutputSent = 0;
        OnSent(bDone ? error_code() : asio::error::connection_aborted);
        return;
    }
    asio::async_write(m_Socket, asio::buffer(data, size),
                      [self = shared_from_this()](error_code ec, std::size_t n) {
                          if (ec || self->m_bTimedOut.load()) {
                              self->m_Output.Clear();
                              self->m_uOutputSent = 0;
                              self->OnSent(ec ? ec : asio::error::timed_out);
                              return;
                          }
                          self->m_uOutputSent += n;
                          self->SendQueued();
                      });
}

// --- static files ------------------------------------------------------------------

void ZYTHttpConnection::ServeStatic(const std::string& url, const std::string& path, int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        SendError(404, Reason(404), m_bKeepAlive);
        return;
    }
    // The file opened is the one checked: its own path, resolved by the
    // system, must lie in an application's directory (a link swapped in
    // after the mapping is caught here).
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char real[4096];
    ssize_t length = ::readlink(link, real, sizeof(real) - 1);
    bool bInside = false;
    if (length > 0) {
        real[length] = 0;
        for (const auto& candidate : m_Server.site.Applications()) {
            const std::string& dir = candidate.directory;
            if (std::strncmp(real, dir.c_str(), dir.size()) == 0 &&
                (real[dir.size()] == '/' || real[dir.size()] == 0)) {
                bInside = true;
                break;
            }
        }
    }
    if (!bInside) {
        ::close(fd);
        SendError(404, Reason(404), m_bKeepAlive);
        return;
    }
    // Kept with the result of the checks, for as long as the path leads to
    // this same file.
    std::shared_ptr<const ZYTStaticFiles::File> file = m_Server.files.Add(url, path, fd, st);
    if (!file) {
        // The file changed under us: the length sent would be wrong.
        SendError(500, Reason(500), false);
        return;
    }
    SendFile(std::move(file));
}

void ZYTHttpConnection::SendFile(std::shared_ptr<const ZYTStaticFiles::File> file) {
    auto& request = m_Parser->get();
    bool bNotModified = false;
    auto ifNoneMatch = request.find(http::field::if_none_match);
    if (ifNoneMatch != request.end()) {
        bNotModified = ETagMatches(ifNoneMatch->value(), file->etag);
    } else {
        auto ifModifiedSince = request.find(http::field::if_modified_since);
        std::time_t since = 0;
        if (ifModifiedSince != request.end() &&
            ZYTParseHttpDate(ToString(ifModifiedSince->value()), since)) {
            bNotModified = file->modified <= since;
        }
    }
    m_uStatus = bNotModified ? 304 : 200;
    m_strHead = bNotModified ? "HTTP/1.1 304 Not Modified\r\n" : "HTTP/1.1 200 OK\r\n";
    m_strHead += bNotModified ? file->notModifiedFields : file->fields;
    m_strHead += "Date: ";
    m_strHead += ZYTHttpDate();
    m_strHead += "\r\nServer: ";
    m_strHead += kZYTServerSoftware;
    m_strHead += "\r\n";
    if (!m_bKeepAlive) {
        m_strHead += "Connection: close\r\n";
    } else if (m_uVersion == 10) {
        m_strHead += "Connection: keep-alive\r\n";
    }
    m_strHead += "\r\n";
    m_strBody.clear();
    m_uBytes = 0;
    if (bNotModified || m_bHead || file->size == 0) {
        SendResponse(m_bKeepAlive);
        return;
    }
    if (file->fd < 0) {
        // A small file goes out with its head in one write, from the copy
        // the cache holds.
        m_uBytes = file->size;
        m_pFile = std::move(file);
        SendResponse(m_bKeepAlive);
        return;
    }
    m_pFile = std::move(file);
    m_uFileOffset = 0;
    SetPhase(WRITING, m_Server.options.ioTimeout);
    if (m_pTls) {
        SendFileSealed();
        return;
    }
    // The head, then the file from the kernel's cache; MSG_MORE lets the
    // system put the file's first bytes in the head's packet.
    ssize_t n;
    do {
        n = ::send(m_nFd, m_strHead.data(), m_strHead.size(),
                   MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        OnSent(error_code(errno, boost::system::system_category()));
        return;
    }
    std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (sent == m_strHead.size()) {
        SendFileSome();
        return;
    }
    asio::async_write(m_Socket, asio::buffer(m_strHead) + sent,
                      [self = shared_from_this()](error_code ec, std::size_t) {
                          if (ec) {
                              self->OnSent(ec);
                              return;
                          }
                          self->SendFileSome();
                      });
}

void ZYTHttpConnection::SendFileSome() {
    const std::uint64_t size = m_pFile->size;
    while (m_uFileOffset < size) {
        off_t offset = static_cast<off_t>(m_uFileOffset);
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - m_uFileOffset, 1 << 30));
        ssize_t n = ::sendfile(m_nFd, m_pFile->fd, &offset, want);
        if (n > 0) {
            m_uFileOffset += static_cast<std::uint64_t>(n);
            m_uBytes += static_cast<std::uint64_t>(n);
            SetPhase(WRITING, m_Server.options.ioTimeout);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_Socket.async_wait(asio::ip::tcp::socket::wait_write,
                                [self = shared_from_this()](error_code ec) {
                                    if (ec || self->m_bTimedOut.load()) {
                                        self->OnSent(ec ? ec : asio::error::timed_out);
                                        return;
                                    }
                                    self->SendFileSome();
                                });
            return;
        }
        // The file shrank under us, or the client is gone: the length sent
        // can no longer be kept, so the connection ends.
        OnSent(asio::error::connection_aborted);
        return;
    }
    OnSent({});
}

void ZYTHttpConnection::SendFileSealed() {
    // The system cannot encrypt what it sends from a file: each piece is
    // read, encrypted and written.
    if (m_Piece.size() < kBodyChunk) {
        m_Piece.resize(kBodyChunk);
    }
    std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_pFile->size - m_uFileOffset, kBodyChunk));
    ssize_t n = ::pread(m_pFile->fd, m_Piece.data(), want, static_cast<off_t>(m_uFileOffset));
    iovec parts[2] = {{m_strHead.data(), m_strHead.size()},
                      {m_Piece.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))}};
    if (n <= 0 || !m_pTls->Seal(parts, 2, m_strSealed)) {
        // The file shrank under us: the length sent can no longer be kept.
        OnSent(asio::error::connection_aborted);
        return;
    }
    m_strHead.clear();
    m_uFileOffset += static_cast<std::uint64_t>(n);
    m_uBytes += static_cast<std::uint64_t>(n);
    asio::async_write(m_Socket, asio::buffer(m_strSealed),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                          if (ec || self->m_bTimedOut.load()) {
                              self->OnSent(ec ? ec : asio::error::timed_out);
                          } else if (self->m_uFileOffset < self->m_pFile->size) {
                              self->SetPhase(WRITING, self->m_Server.options.ioTimeout);
                              self->SendFileSealed();
                          } else {
                              self->OnSent({});
                          }
                      });
}

// --- responses ----------------------------------------------------------------------

void ZYTHttpConnection::SendError(unsigned status, const char* reason, bool bKeepAlive,
                                  const std::string& extraLines) {
    m_uStatus = status;
    std::string statusText = std::to_string(status) + " " + reason;
    std::string body = statusText + "\n";
    ZYTExtensionRequest::BuildHead(
        m_strHead, statusText, "Content-Type: text/plain; charset=utf-8\r\n" + extraLines,
        static_cast<long long>(body.size()), false, bKeepAlive, m_uVersion);
    m_strBody = m_bHead ? std::string() : body;
    m_uBytes = m_strBody.size();
    SendResponse(bKeepAlive);
}

void ZYTHttpConnection::SendResponse(bool bKeepAlive) {
    m_bKeepAlive = bKeepAlive;
    SetPhase(WRITING, m_Server.options.ioTimeout);
    // A small static file is sent from the cache's copy.
    std::string_view body =
        m_pFile ? std::string_view(m_pFile->contents) : std::string_view(m_strBody);
    if (m_pTls) {
        // Encrypted in place of the body: the ciphertext then goes the way
        // plain bytes go.
        iovec parts[2] = {{m_strHead.data(), m_strHead.size()},
                          {const_cast<char*>(body.data()), body.size()}};
        if (!m_pTls->Seal(parts, 2, m_strSealed)) {
            OnSent(asio::error::connection_aborted);
            return;
        }
        m_strBody.swap(m_strSealed);
        m_strHead.clear();
        body = m_strBody;
    }
    std::size_t sent = 0;
    if (t_nDepth < kMaxDepth) {
        // A response almost always fits the socket's buffer: send it here,
        // and go round the event loop only for what does not fit.
        iovec parts[2] = {{m_strHead.data(), m_strHead.size()},
                          {const_cast<char*>(body.data()), body.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        ssize_t n;
        do {
            n = ::sendmsg(m_nFd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            OnSent(error_code(errno, boost::system::system_category()));
            return;
        }
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (sent == m_strHead.size() + body.size()) {
            DepthGuard guard;
            OnSent({});
            return;
        }
    }
    std::array<asio::const_buffer, 2> buffers = {asio::buffer(m_strHead),
                                                 asio::buffer(body.data(), body.size())};
    if (sent >= m_strHead.size()) {
        buffers[0] = asio::const_buffer();
        buffers[1] += sent - m_strHead.size();
    } else {
        buffers[0] += sent;
    }
    asio::async_write(m_Socket, buffers, [self = shared_from_this()](error_code ec, std::size_t) {
        self->OnSent(ec);
    });
}

void ZYTHttpConnection::OnSent(error_code ec) {
    m_pFile.reset();
    Log();
    if (ec || m_bTimedOut.load()) {
        return;
    }
    // A response that promised to keep the connection keeps it while the
    // server drains: the client may be sending its next request already.
    if (m_bKeepAlive && (!m_Server.stopping.load() || m_Server.draining.load())) {
        WaitForRequest();
    } else {
        Close();
    }
}

void ZYTHttpConnection::Log() {
    m_Server.log.Write(m_strRemoteAddress, m_strMethod, m_strTarget, m_uVersion, m_uStatus,
                       m_uBytes);
}

void ZYTHttpConnection::Close() {
    SetPhase(CLOSING, kLingerSeconds);
    if (m_pTls) {
        m_pTls->SendCloseNotify(m_nFd);
    }
    ::shutdown(m_nFd, SHUT_WR);
    // Unread bytes at the close would make the system reset the connection,
    // and a reset can destroy the response before the client read it. With
    // nothing unread the connection can end at once.
    int pending = 0;
    if (m_Buffer.size() == 0 && ::ioctl(m_nFd, FIONREAD, &pending) == 0 && pending == 0) {
        return;
    }
    m_uDrained = 0;
    Drain();
}

void ZYTHttpConnection::Drain() {
    m_Buffer.consume(m_Buffer.size());
    m_Socket.async_read_some(m_Buffer.prepare(16 * 1024),
                             [self = shared_from_this()](error_code ec, std::size_t n) {
                                 self->m_uDrained += n;
                                 if (ec || self->m_uDrained > kLingerBytes) {
                                     return;  // the socket closes with the connection
                                 }
                                 self->Drain();
                             });
}
