// ZYTHttpServer.h - the HTTP/1.1 server of zyt-server: listens, accepts,
// and serves every connection on a fixed pool of threads that share one
// event loop.
//
//     ZYTHttpServer server(options, site, &extension, log);
//     if (!server.Start(error)) { ... }
//     server.StopOnSignals();             // SIGINT, SIGTERM
//     server.Wait(-1);                    // until stopped and drained
//     extension.Unload();
//
// Waiting connections hold no thread: reads and writes are asynchronous. A
// request for a page runs the extension on the thread that read it, with no
// hand-over; while pages hold threads for long (a page waiting for its
// build, a slow page), further threads start (ZYTIoThreads), so static files
// and loaded pages keep answering.
#ifndef ZYT_HTTP_SERVER_H
#define ZYT_HTTP_SERVER_H

#include <cstdint>
#include <memory>
#include <string>

#include "ZYTAccessLog.h"
#include "ZYTExtension.h"
#include "ZYTServerOptions.h"
#include "ZYTSiteMap.h"
#include "ZYTWorkerTable.h"

class ZYTTlsContext;

class ZYTHttpServer {
public:
    // The arguments must outlive the server. extension may be null (static
    // files only).
    ZYTHttpServer(const ZYTServerOptions& options, const ZYTSiteMap& site,
                  const ZYTExtension* extension, const ZYTAccessLog& log);
    // Stops the server and waits for its threads.
    ~ZYTHttpServer();
    ZYTHttpServer(const ZYTHttpServer&) = delete;
    ZYTHttpServer& operator=(const ZYTHttpServer&) = delete;

    // Binds and listens on the options' address and port, then starts the
    // threads. False with a reason when the address cannot be used.
    bool Start(std::string& error);
    // Serves on listenFd, a socket that listens already (one a supervisor
    // shares with its workers), publishing the requests in the extension in
    // row (may be null). The server takes the descriptor.
    bool Start(int listenFd, ZYTWorkerTable::Row* row, std::string& error);
    // Serves HTTPS with tls (loaded already; the caller may load another
    // certificate into it while the server runs, which new connections
    // then use) rather than loading the options' certificate at Start. Call
    // before Start.
    void UseTls(std::shared_ptr<ZYTTlsContext> tls);
    // The port listened on (the one chosen when the options asked for 0).
    std::uint16_t Port() const;

    // Makes SIGINT and SIGTERM call Stop. Call after Start.
    void StopOnSignals();
    // Stops gracefully: no new connections; idle connections close; running
    // requests finish (their responses close the connection) within the
    // stop time-out, after which every connection is shut down. Returns at
    // once; thread-safe, and a second call does nothing.
    void Stop();
    // Stops as Stop does, except that a kept-alive connection is not cut
    // while it waits: its next request is still answered, with
    // "Connection: close", until the stop time-out. For handing the
    // listening socket over to another process without losing a request.
    void Drain();
    // Waits until Stop was called, then for the threads to end, at most
    // secondsAfterStop (negative: without limit). True when they ended; false
    // when a request still runs in the extension.
    bool Wait(double secondsAfterStop);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

#endif  // ZYT_HTTP_SERVER_H
