/*
 * Runs the HTTP server's event loop: Impl owns the shared connection context, one io_context, a
 * listening acceptor whose work is serialized on a strand, a sweeper timer and the thread pool.
 * Start either binds a new listening socket or adopts one already listening, opens the error log,
 * proxy address and certificate, then Run queues the first accept, arms the sweeper and starts the
 * threads. Each accept creates a self-sustaining ZYTHttpConnection or refuses the client when a
 * connection limit is reached. Stop and Drain go through RequestStop to DoStop on the strand,
 * which closes the acceptor; the sweeper then stops the loop once no connection or accept is left,
 * and Wait joins the threads.
 */
#include "ZYTHttpServer.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "ZYTHttpConnection.h"
#include "ZYTIoThreads.h"
#include "ZYTTlsContext.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Steady-clock nanoseconds, the unit of stopDeadline and of the deadlines that CheckDeadline
// compares against.
std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Shared by every thread of the loop. Members are built in declaration order, so context and io
// must come before the strand, acceptor, timers and pool, which are built from io.
struct ZYTHttpServer::Impl {
    Impl(const ZYTServerOptions& options, const ZYTSiteMap& site, const ZYTExtension* extension,
         const ZYTAccessLog& log)
        : context(options, site, extension, log),
          threads(options.threads ? options.threads : ZYTServerOptions::DefaultThreads()),
          io(static_cast<int>(threads)),
          acceptorStrand(asio::make_strand(io)),
          acceptor(acceptorStrand),
          sweeper(io),
          signals(io),
          pool(io, threads, options.pageThreads) {
        // The temporary directory comes from the options first, then from a non-empty TMPDIR, and
        // otherwise falls back to /tmp.
        const char* pszTmp = std::getenv("TMPDIR");
        context.tempDir = !options.tempDir.empty() ? options.tempDir
                          : (pszTmp && *pszTmp)    ? pszTmp
                                                   : "/tmp";
        // The sweeper looks at the deadlines a few times per shortest time
        // limit; a limit is therefore kept to within a quarter of itself.
        double shortest = std::min({options.headerTimeout, options.idleTimeout, options.ioTimeout,
                                    options.stopTimeout, 2.0});
        // The interval is a quarter of the shortest limit, in milliseconds, clamped to 10..250.
        // With 0.3 s timeouts it is 0.3 × 250 = 75 ms. With all limits at 2 s or longer, the 2.0
        // cap gives 500, which is clamped to 250. A zero limit gives 0, which is clamped to 10.
        sweepInterval =
            std::chrono::milliseconds(std::clamp(static_cast<long>(shortest * 250), 10L, 250L));
    }

    void Accept();
    void OnAccept(error_code ec, tcp::socket socket);
    void Sweep();
    void RequestStop(bool bDrain);
    void DoStop(bool bDrain);
    // Opens the error log, reads the trusted proxy's address and loads the
    // TLS certificate unless one was given: both ways of starting need
    // them. False with error set.
    bool OpenLogsAndProxy(std::string& error);
    void Run();

    ZYTServerContext context;
    // The options' thread count, or the default when it is 0. It is also the concurrency hint
    // given to io.
    std::uint32_t threads;
    asio::io_context io;
    // Accept, OnAccept, the out-of-descriptors retry timer and DoStop all run through this strand.
    // Closing the acceptor therefore never overlaps an accept handler.
    asio::strand<asio::io_context::executor_type> acceptorStrand;
    tcp::acceptor acceptor;
    asio::steady_timer sweeper;
    std::chrono::milliseconds sweepInterval{250};
    asio::signal_set signals;
    std::uint16_t port = 0;
    // Set by DoStop in Now() units. Once it passes, the sweeper shuts down every remaining
    // connection.
    std::atomic<std::int64_t> stopDeadline{0};
    // Set only once, under doneLock; Wait sleeps until it is true.
    std::atomic<bool> stopRequested{false};
    // True from each Accept until OnAccept sees the acceptor closed. The sweeper does not stop the
    // loop while an accept is still due to complete.
    std::atomic<bool> acceptPending{false};
    // Touched only inside the sweeper's handler, so that the forced shutdown sweeps the
    // connections just once.
    bool forced = false;

    // The loop's threads, and more of them while pages hold threads.
    ZYTIoThreads pool;
    // Guarded by doneLock. RequestStop reads it to decide whether there is a loop to post the stop
    // to.
    bool started = false;
    std::mutex doneLock;
    std::condition_variable doneSignal;
};

void ZYTHttpServer::Impl::Accept() {
    acceptPending.store(true);
    acceptor.async_accept(
        io, [this](error_code ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

// Runs on acceptorStrand, as the acceptor's completion handler.
void ZYTHttpServer::Impl::OnAccept(error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) {
        // A connection the kernel handed over just before the stop is
        // answered (and closed after its request) rather than dropped: the
        // client cannot tell it from one another process would take.
        if (!ec && socket.is_open()) {
            std::make_shared<ZYTHttpConnection>(context, std::move(socket))->Start();
        }
        acceptPending.store(false);
        return;
    }
    if (ec) {
        // Out of descriptors or a connection that died in the queue: go on
        // accepting, after a pause when the process is out of descriptors so
        // that the loop does not spin.
        if (ec == asio::error::no_descriptors) {
            // The shared_ptr in the capture keeps the timer alive until it fires. Meanwhile
            // acceptPending stays true, so the sweeper keeps the loop running until the retried
            // accept completes.
            auto timer = std::make_shared<asio::steady_timer>(acceptorStrand);
            timer->expires_after(std::chrono::milliseconds(100));
            timer->async_wait([this, timer](error_code) { Accept(); });
            return;
        }
        Accept();
        return;
    }
    // The global count is checked first. The per-address count is checked only when the global
    // limit is not reached, a per-address limit is set and the client's address could be read.
    std::uint32_t perAddressLimit = context.options.maxConnectionsPerIp;
    bool bTooMany = context.count.load() >= context.options.maxConnections;
    const char* cause = "connection limit reached";
    // If the client has already gone and its endpoint cannot be read, the per-address check is
    // skipped and a refusal is not logged.
    error_code endpointError;
    tcp::endpoint remote = socket.remote_endpoint(endpointError);
    if (!bTooMany && perAddressLimit > 0 && !endpointError) {
        std::lock_guard<std::mutex> guard(context.lock);
        auto it = context.perAddress.find(remote.address().to_string());
        bTooMany = it != context.perAddress.end() && it->second >= perAddressLimit;
        cause = "connection limit per address reached";
    }
    if (bTooMany) {
        if (!endpointError) {
            std::string address = remote.address().to_string();
            // IPv6 addresses are bracketed so the port stays readable, for example "[::1]:5000".
            if (remote.address().is_v6()) {
                address = "[" + address + "]";
            }
            context.errors.Refused(address + ":" + std::to_string(remote.port()), 503, cause);
        }
        // Content-Length 24 is the length of "503 Service Unavailable\n" (3 + 1 + 7 + 1 + 11 + 1).
        // The send drops the array's final NUL.
        static const char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
            "charset=utf-8\r\nContent-Length: 24\r\nConnection: close\r\n\r\n503 Service "
            "Unavailable\n";
        // A best-effort answer: the socket's buffer takes it at once. A TLS
        // client could not read it and is closed without one.
        if (!context.tls) {
            ::send(socket.native_handle(), kBusy, sizeof(kBusy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        // Errors are ignored here: the refused socket is closed either way and accepting goes on.
        error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        Accept();
        return;
    }
    // The connection registers itself with context and stays alive through its own handlers, so
    // the shared_ptr can be dropped here.
    std::make_shared<ZYTHttpConnection>(context, std::move(socket))->Start();
    Accept();
}

void ZYTHttpServer::Impl::Sweep() {
    sweeper.expires_after(sweepInterval);
    // operation_aborted from cancelling the timer ends the chain without re-arming it.
    sweeper.async_wait([this](error_code ec) {
        if (ec) {
            return;
        }
        std::int64_t now = Now();
        bool bStopping = context.stopping.load();
        // Forcing happens only while stopping, only once the stop deadline has passed, and only
        // one time.
        bool bForce = bStopping && !forced && now >= stopDeadline.load();
        {
            // Under the lock every listed connection is still registered, because a connection
            // removes itself under this lock before its socket closes.
            std::lock_guard<std::mutex> guard(context.lock);
            for (ZYTHttpConnection* connection : context.connections) {
                if (bForce) {
                    connection->ShutdownNow();
                } else {
                    connection->CheckDeadline(now);
                }
            }
        }
        if (bForce) {
            forced = true;
        }
        // The last accept completes (aborted, or with a connection to serve)
        // after the acceptor closed; the loop must run until it has.
        if (bStopping && context.count.load() == 0 && !acceptPending.load()) {
            // Stopping io makes the pool's threads return, which WaitForBase and Join in Wait
            // depend on.
            io.stop();
            return;
        }
        // Re-arms the sweeper for the next interval.
        Sweep();
    });
}

void ZYTHttpServer::Impl::DoStop(bool bDrain) {
    error_code ignored;
    // Closing the acceptor aborts the pending accept. Its OnAccept then sees the acceptor closed
    // and clears acceptPending.
    acceptor.close(ignored);
    signals.cancel(ignored);
    // For example, a 5 s stop timeout puts the deadline 5,000,000,000 ns after now.
    stopDeadline.store(Now() + static_cast<std::int64_t>(context.options.stopTimeout * 1e9));
    // draining is stored before stopping, so any thread that observes stopping also observes the
    // matching draining value.
    context.draining.store(bDrain);
    context.stopping.store(true);
    // While draining, idle kept-alive connections are left open to answer one more request.
    if (bDrain) {
        return;
    }
    std::lock_guard<std::mutex> guard(context.lock);
    for (ZYTHttpConnection* connection : context.connections) {
        connection->ShutdownIfIdle();
    }
    // The sweeper stops the loop once the last connection has gone.
}

ZYTHttpServer::ZYTHttpServer(const ZYTServerOptions& options, const ZYTSiteMap& site,
                             const ZYTExtension* extension, const ZYTAccessLog& log)
    : m_pImpl(new Impl(options, site, extension, log)) {}

// Stop sets stopRequested, so Wait(-1) cannot block forever. If the server never started, Wait
// returns at once.
ZYTHttpServer::~ZYTHttpServer() {
    Stop();
    Wait(-1);
}

bool ZYTHttpServer::Start(std::string& error) {
    Impl& d = *m_pImpl;
    // A client that goes away while a file is being sent would otherwise end
    // the process through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    error_code ec;
    asio::ip::address address = asio::ip::make_address(d.context.options.address, ec);
    if (ec) {
        error = "invalid address " + d.context.options.address;
        return false;
    }
    // A failing log, proxy address or certificate ends the start before any socket is opened.
    if (!d.OpenLogsAndProxy(error)) {
        return false;
    }
    tcp::endpoint endpoint(address, d.context.options.port);
    d.acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // SO_REUSEADDR lets a restarted server bind the port while old connections are still in
        // TIME_WAIT.
        d.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        d.acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + d.context.options.address + ":" +
                std::to_string(d.context.options.port) + ": " + ec.message();
        error_code ignored;
        d.acceptor.close(ignored);
        return false;
    }
    // The port is read from the bound socket, so a requested port 0 reports the one the kernel
    // chose.
    d.port = d.acceptor.local_endpoint().port();
    d.Run();
    return true;
}

// This overload owns listenFd: it closes the descriptor on every failure, and on success the
// acceptor owns it.
bool ZYTHttpServer::Start(int listenFd, ZYTWorkerTable::Row* row, std::string& error) {
    Impl& d = *m_pImpl;
    ::signal(SIGPIPE, SIG_IGN);
    d.context.worker = row;
    if (!d.OpenLogsAndProxy(error)) {
        ::close(listenFd);
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    error_code ec;
    // The socket's address family decides which protocol the acceptor adopts the descriptor as.
    if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ec.assign(errno, boost::system::system_category());
    } else {
        d.acceptor.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listenFd, ec);
    }
    if (ec) {
        error = "cannot serve on the listening socket: " + ec.message();
        ::close(listenFd);
        return false;
    }
    d.port = d.acceptor.local_endpoint().port();
    d.Run();
    return true;
}

bool ZYTHttpServer::Impl::OpenLogsAndProxy(std::string& error) {
    if (!context.errors.Open(context.options.errorLog, error)) {
        return false;
    }
    if (!context.options.trustedProxy.empty()) {
        error_code ec;
        asio::ip::address proxy = asio::ip::make_address(context.options.trustedProxy, ec);
        if (ec) {
            error = "invalid trusted proxy address " + context.options.trustedProxy;
            return false;
        }
        // The normalized text that to_string writes is stored, so connections compare their own
        // address text against this form.
        context.trustedProxy = proxy.to_string();
    }
    // A context given through UseTls takes precedence. context.tls is set only once the load has
    // succeeded.
    if (!context.tls && !context.options.tlsCert.empty()) {
        auto tls = std::make_shared<ZYTTlsContext>();
        if (!tls->Load(context.options.tlsCert, context.options.tlsKey, error)) {
            return false;
        }
        context.tls = std::move(tls);
    }
    return true;
}

void ZYTHttpServer::Impl::Run() {
    Impl& d = *this;
    // Posting Accept onto the strand serializes it with OnAccept and DoStop.
    asio::post(d.acceptorStrand, [&d] { d.Accept(); });
    d.Sweep();
    {
        std::lock_guard<std::mutex> guard(d.doneLock);
        // started is set before the threads run, so a later RequestStop posts DoStop instead of
        // only raising the flag.
        d.started = true;
    }
    d.pool.Start();
}

void ZYTHttpServer::UseTls(std::shared_ptr<ZYTTlsContext> tls) {
    m_pImpl->context.tls = std::move(tls);
}

std::uint16_t ZYTHttpServer::Port() const {
    return m_pImpl->port;
}

// DoStop cancels the signal set. The handler then gets operation_aborted and does not call Stop
// again.
void ZYTHttpServer::StopOnSignals() {
    Impl& d = *m_pImpl;
    d.signals.add(SIGINT);
    d.signals.add(SIGTERM);
    d.signals.async_wait([this](error_code ec, int) {
        if (!ec) {
            Stop();
        }
    });
}

void ZYTHttpServer::Stop() {
    m_pImpl->RequestStop(false);
}

void ZYTHttpServer::Drain() {
    m_pImpl->RequestStop(true);
}

// exchange under doneLock lets only the first call continue; notify_all wakes Wait. Before Run
// there is no loop to post to, so only the stopping flag is raised.
void ZYTHttpServer::Impl::RequestStop(bool bDrain) {
    bool bStarted;
    {
        std::lock_guard<std::mutex> guard(doneLock);
        if (stopRequested.exchange(true)) {
            return;
        }
        bStarted = started;
        doneSignal.notify_all();
    }
    if (!bStarted) {
        context.stopping.store(true);
        return;
    }
    asio::post(acceptorStrand, [this, bDrain] { DoStop(bDrain); });
}

// Waits first for a stop request. WaitForBase then gives up after seconds (negative means no
// limit) and returns false; otherwise the threads are joined.
bool ZYTHttpServer::Wait(double seconds) {
    Impl& d = *m_pImpl;
    {
        std::unique_lock<std::mutex> guard(d.doneLock);
        d.doneSignal.wait(guard, [&d] { return d.stopRequested.load(); });
        if (!d.started) {
            return true;
        }
    }
    if (!d.pool.WaitForBase(seconds)) {
        return false;
    }
    // The loop has stopped: the connections, and every page, are gone.
    d.pool.Join();
    return true;
}
