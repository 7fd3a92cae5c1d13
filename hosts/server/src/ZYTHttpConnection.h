// ZYTHttpConnection.h - one client connection of zyt-server: reads requests
// with the Beast parser, routes them to the extension or to a static file,
// and writes the responses, for as long as the connection is kept alive.
//
// A connection has at most one socket operation outstanding at any time, so
// its handlers never run at once and it needs no strand. A page runs on the
// thread that read its request, marked as held (ZYTIoThreads) while it runs.
// Time limits are deadlines that the server's sweeper checks; an expired one
// shuts the socket down, which ends the outstanding operation.
#ifndef ZYT_HTTP_CONNECTION_H
#define ZYT_HTTP_CONNECTION_H

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "ZYTAccessLog.h"
#include "ZYTBodySpool.h"
#include "ZYTErrorLog.h"
#include "ZYTExtension.h"
#include "ZYTExtensionRequest.h"
#include "ZYTIdleRead.h"
#include "ZYTServerOptions.h"
#include "ZYTSiteMap.h"
#include "ZYTStaticFiles.h"
#include "ZYTWorkerTable.h"

class ZYTHttpConnection;
class ZYTTlsContext;
class ZYTTlsSession;

// What every connection of a server shares.
struct ZYTServerContext {
    ZYTServerContext(const ZYTServerOptions& o, const ZYTSiteMap& s, const ZYTExtension* e,
                     const ZYTAccessLog& l)
        : options(o), site(s), extension(e), log(l) {}

    const ZYTServerOptions& options;
    const ZYTSiteMap& site;
    const ZYTExtension* extension;  // null when none is loaded
    const ZYTAccessLog& log;
    ZYTErrorLog errors;
    // The trusted proxy's address as the connections write theirs; "" for
    // none.
    std::string trustedProxy;
    std::string tempDir;
    // The certificate connections are encrypted with; null for plain HTTP.
    std::shared_ptr<ZYTTlsContext> tls;
    // Set once the server stops: connections finish their request and close.
    std::atomic<bool> stopping{false};
    // Set with stopping when the server hands over to another process: a
    // kept-alive connection is not cut while idle but answers its next
    // request (with "Connection: close") until the stop time-out.
    std::atomic<bool> draining{false};
    // The row of this worker process in the supervisor's table, where the
    // requests in the extension are published; null without a supervisor.
    ZYTWorkerTable::Row* worker = nullptr;
    // The static files opened and checked, kept for the next request.
    ZYTStaticFiles files;

    // The live connections, for the sweeper and the stop. A connection
    // removes itself in its destructor, under the lock, before its socket is
    // closed, so a descriptor seen under the lock is still the connection's.
    std::mutex lock;
    std::list<ZYTHttpConnection*> connections;
    std::atomic<std::uint32_t> count{0};
    // Connections per client address, kept when a per-address limit is set.
    std::unordered_map<std::string, std::uint32_t> perAddress;
};

class ZYTHttpConnection final : public std::enable_shared_from_this<ZYTHttpConnection>,
                          private ZYTClientChannel {
public:
    ZYTHttpConnection(ZYTServerContext& server, boost::asio::ip::tcp::socket socket);
    ~ZYTHttpConnection();
    ZYTHttpConnection(const ZYTHttpConnection&) = delete;
    ZYTHttpConnection& operator=(const ZYTHttpConnection&) = delete;

    // Starts serving; the connection keeps itself alive through its handlers.
    void Start();

    // Called by the server with its lock held, from any thread.
    // Shuts the socket down when its deadline passed (now in steady-clock
    // nanoseconds).
    void CheckDeadline(std::int64_t now);
    // Shuts down a connection that waits for its next request.
    void ShutdownIfIdle();
    // Shuts the socket down whatever the connection is doing.
    void ShutdownNow();

private:
    enum Phase { IDLE, HEADER, BODY, RUNNING, WRITING, CLOSING };
    typedef boost::beast::http::request_parser<boost::beast::http::buffer_body> Parser;

    void SetPhase(Phase phase, double seconds);
    void WaitForRequest();
    // Starts the read of the next request (WaitForRequest defers it).
    void ReadIdle();
    // What the read of the next request brought (either way of reading).
    static void OnIdleRead(void* pSelf, const boost::system::error_code& ec, std::size_t n);
    // Whether that read is a ZYTIdleRead (plain HTTP, where it is built).
    bool UsesIdleRead() const { return ZYTIdleRead::SUPPORTED && !m_pTls; }
    void ReadHeader();
    // Parses what the buffer holds; see the limits in the .cpp.
    boost::system::error_code Parse();
    // Drops line breaks before a request line. False when more of them came
    // than the header limit allows.
    bool SkipEmptyLines();
    void ContinueHeader();
    void OnHeader(boost::system::error_code ec);
    // Answers a request that could not be read (or ends the connection when
    // the client is gone).
    void ReadFailed(boost::system::error_code ec);
    void HandleRequest();
    // Checks Transfer-Encoding; answers and returns false when the request
    // cannot be framed safely.
    bool CheckFraming();
    // The size of the trailer's fields, once the body is read.
    std::size_t TrailerBytes() const;
    void ReadBody();
    void ContinueBody();
    void RunExtension(const std::string& url, std::size_t scriptLength, const std::string& path);
    // Serves the file opened as fd (which it takes), or 404 when fd is -1
    // or not a regular file inside an application; the file is kept for url
    // in the server's static files.
    void ServeStatic(const std::string& url, const std::string& path, int fd);
    // Answers with a checked file: 200, 304 for a matching condition, no
    // body for HEAD.
    void SendFile(std::shared_ptr<const ZYTStaticFiles::File> file);
    void SendFileSome();
    // Over TLS: sends the file's next piece (the head with the first)
    // encrypted.
    void SendFileSealed();
    // Reads into buffer as the socket's async_read_some does, over TLS the
    // decrypted bytes.
    template <class Handler>
    void ReadSome(boost::asio::mutable_buffer buffer, Handler&& handler);
    // Sends a response the server makes itself: a short text body naming the
    // status, or none for HEAD.
    void SendError(unsigned status, const char* reason, bool bKeepAlive,
                   const std::string& extraLines = std::string());
    // Logs the refusal in the error log and answers status, closing.
    void Refuse(unsigned status, const char* cause);
    // Takes the client's address and scheme from the fields a trusted proxy
    // sets.
    void ApplyForwarded(ZYTRequestInfo& info) const;
    // "address:port" of the client, for the error log.
    std::string ClientName() const;
    // Sends m_strHead and m_strBody, logs, then goes on or closes.
    void SendResponse(bool bKeepAlive);
    void OnSent(boost::system::error_code ec);
    void Finished();
    void Log();
    // Closes gracefully: ends sending, then reads and drops what the client
    // still sends for a short while, so that it receives the response rather
    // than a reset.
    void Close();
    void Drain();

    bool SendAll(const iovec* parts, int count) override;
    // The queue of page output the client has not taken yet: the next piece
    // to send (its length, 0 when none or unreadable) in data.
    std::size_t QueuedPiece(const char*& data);
    // Sends what the socket takes of the queue without waiting. False when
    // the client is gone.
    bool FlushQueued();
    // Sends the queue through the event loop, then finishes the response.
    void SendQueued();

    ZYTServerContext& m_Server;
    boost::asio::ip::tcp::socket m_Socket;
    // The read of the next request on a kept-alive connection.
    ZYTIdleRead m_IdleRead;
    int m_nFd;
    // The encryption of an HTTPS connection, null for plain HTTP; and the
    // ciphertext being sent.
    std::unique_ptr<ZYTTlsSession> m_pTls;
    std::string m_strSealed;
    std::list<ZYTHttpConnection*>::iterator m_Registration;
    std::atomic<int> m_nPhase{IDLE};
    std::atomic<std::int64_t> m_nDeadline{0};
    std::atomic<bool> m_bTimedOut{false};
    bool m_bFresh = true;

    std::string m_strLocalAddress;
    std::uint16_t m_uLocalPort = 0;
    std::string m_strRemoteAddress;
    std::uint16_t m_uRemotePort = 0;

    boost::beast::flat_buffer m_Buffer;
    std::optional<Parser> m_Parser;
    std::vector<char> m_Chunk;
    ZYTBodySpool m_Spool;
    // Page output waiting for the client: in memory up to the response
    // buffer, then in a temporary file; m_uOutputSent bytes of it are sent.
    ZYTBodySpool m_Output;
    std::uint64_t m_uOutputSent = 0;
    // When the queue last moved (began, or the client took bytes of it).
    std::int64_t m_nQueueProgress = 0;
    std::vector<char> m_Piece;

    // The request being served and its response.
    std::string m_strMethod;
    std::string m_strTarget;
    std::string m_strUrl;
    std::string m_strPath;
    std::size_t m_uScriptLength = 0;
    // The process watch's mark taken when the request's header had arrived:
    // the looks at files made for the request share one read of the watch
    // begun after it, with the other requests that arrived with it.
    std::uint64_t m_qwWatchMark = 0;
    unsigned m_uVersion = 11;
    bool m_bHead = false;
    bool m_bKeepAlive = false;
    unsigned m_uStatus = 0;
    std::uint64_t m_uBytes = 0;
    std::string m_strHead;
    std::string m_strBody;
    ZYTRequestInfo m_Info;
    // The static file being sent, and how much of a large one is sent.
    std::shared_ptr<const ZYTStaticFiles::File> m_pFile;
    std::uint64_t m_uFileOffset = 0;
    std::size_t m_uDrained = 0;
    std::size_t m_uSkipped = 0;
    // Header bytes parsed, and the fields the header had, for the limit
    // that the header and the trailer share.
    std::size_t m_uHeaderBytes = 0;
    std::size_t m_uHeaderFields = 0;
};

#endif  // ZYT_HTTP_CONNECTION_H
