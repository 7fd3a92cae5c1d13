// zyt-server: serves a site over HTTP, running ".zyt" pages through the ZYT
// extension. See --help.
//
// The process started is the supervisor (ZYTSupervisor): it listens, loads
// no extension and forks the workers, which load the extension and serve the
// connections on the socket they share.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef ZYT_WITH_JEMALLOC
#include <jemalloc/jemalloc.h>
#else
#include <malloc.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ZYTAccessLog.h"
#include "ZYTErrorLog.h"
#include "ZYTExtension.h"
#include "ZYTFileWatch.h"
#include "ZYTHttpServer.h"
#include "ZYTServerOptions.h"
#include "ZYTSiteMap.h"
#include "ZYTSupervisor.h"
#include "ZYTTlsContext.h"
#include "ZYTWorkerTable.h"

namespace {

// Seconds a request may still run in the extension after the stop time-out
// before the worker exits without unloading it (the supervisor kills a
// worker a little later still).
const double kStopGrace = 1;
// How often a worker looks for pages past the page time-out, at most.
const int kWatchMs = 100;
// How often a worker asks the allocator to give memory freed a while ago
// back to the system. jemalloc returns free pages older than its decay time
// (10 s), but only when it looks, which it does as the process allocates: an
// idle worker would keep them. It dates pages freed since its last look to
// that look, so an idle worker's free memory goes back at the second call,
// within a minute. The C library's allocator returns nothing unless told
// (`malloc_trim`), and under the churn of a busy site its free memory
// spreads over holes no allocation reuses.
const std::int64_t kTrimNs = 30'000'000'000;

void GiveBackFreeMemory() {
#ifdef ZYT_WITH_JEMALLOC
    static const std::string name = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".decay";
    ::mallctl(name.c_str(), nullptr, nullptr, nullptr, 0);
#else
    ::malloc_trim(0);
#endif
}

// The build puts programs in bin/ and the extension in lib/ beside it.
std::string DefaultExtension() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return "ZYT.so";
    }
    std::string exe(buffer, static_cast<std::size_t>(n));
    std::string dir = exe.substr(0, exe.rfind('/') + 1);
    return dir + "../lib/ZYT.so";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zyt-server: %s\n", message.c_str());
    return 1;
}

// The listening socket the supervisor shares with its workers.
int Listen(const ZYTServerOptions& options, std::string& error) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, options.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options.port);
        length = sizeof(*v4);
    } else if (::inet_pton(AF_INET6, options.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options.port);
        length = sizeof(*v6);
    } else {
        error = "invalid address " + options.address;
        return -1;
    }
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " +
                std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// The certificate and key the options name, or null when they name none.
// The workers inherit what the supervisor loaded: one started later (a
// replacement) serves the certificate the supervisor holds, whatever the
// files hold by then.
bool LoadTls(const ZYTServerOptions& options, std::shared_ptr<ZYTTlsContext>& tls,
             std::string& error) {
    tls.reset();
    if (options.tlsCert.empty()) {
        return true;
    }
    auto loaded = std::make_shared<ZYTTlsContext>();
    if (!loaded->Load(options.tlsCert, options.tlsKey, error)) {
        return false;
    }
    std::string warning = ZYTTlsContext::KeyFileWarning(options.tlsKey);
    if (!warning.empty()) {
        std::fprintf(stderr, "zyt-server: warning: %s\n", warning.c_str());
        std::fflush(stderr);
    }
    tls = std::move(loaded);
    return true;
}

bool MakeSite(const ZYTServerOptions& options, ZYTSiteMap& site, std::string& error) {
    std::string reason;
    if (!site.AddApplication("", options.root, reason)) {
        error = "document root: " + reason;
        return false;
    }
    for (const ZYTServerApplication& app : options.applications) {
        if (!site.AddApplication(app.prefix, app.directory, reason)) {
            error = "application " + app.prefix + ": " + reason;
            return false;
        }
    }
    return true;
}

// One worker process: loads the extension, serves on the shared socket, and
// watches its own requests for the page time-out. SIGTERM and SIGINT stop
// it; the drain signal hands over to another worker.
int RunWorker(const ZYTServerOptions& options, ZYTSiteMap& site, const ZYTAccessLog& log,
              const std::shared_ptr<ZYTTlsContext>& tls, int listenFd, ZYTWorkerTable::Row* row,
              pid_t supervisor) {
    // A worker whose supervisor is gone stops as if told to.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != supervisor) {
        return 0;
    }
    const std::string who = "zyt-server: worker " + std::to_string(::getpid()) + ": ";
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, ZYTSupervisor::DRAIN_SIGNAL}) {
        sigaddset(&signals, signal);
    }
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &child, nullptr);
    int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    // The link check of mapped paths rides on the process's watch of file
    // changes, which the engine's check of its pages shares: made here, in
    // the worker, so that no other process reads its events.
    ZYTFileWatch& watch = ZYTFileWatch::Process();
    if (watch.IsAvailable()) {
        site.UseWatch(&watch);
    }
    ZYTExtension extension;
    std::string error;
    if (!options.noExtension) {
        std::string file = options.extension.empty() ? DefaultExtension() : options.extension;
        if (!extension.Load(file, error)) {
            return Fail(error);
        }
    }
    std::int64_t stopDeadline = 0;
    {
        ZYTHttpServer server(options, site, options.noExtension ? nullptr : &extension, log);
        if (tls) {
            server.UseTls(tls);
        }
        if (!server.Start(listenFd, row, error)) {
            return Fail(error);
        }
        row->ready.store(1);
        bool bStopping = false;
        std::int64_t nextTrim = ZYTWorkerTable::Now() + kTrimNs;
        for (;;) {
            if (ZYTWorkerTable::Now() >= nextTrim) {
                GiveBackFreeMemory();
                nextTrim = ZYTWorkerTable::Now() + kTrimNs;
            }
            if (bStopping) {
                if (server.Wait(kWatchMs / 1000.0)) {
                    break;
                }
                if (ZYTWorkerTable::Now() >= stopDeadline) {
                    // A request is still in the extension (a page build or
                    // a page that does not end): leave it loaded.
                    std::fprintf(stderr,
                                 "%sa request is still running in the extension; exiting "
                                 "without unloading it\n",
                                 who.c_str());
                    std::fflush(stdout);
                    ::_exit(1);
                }
            } else {
                pollfd p{signalFd, POLLIN, 0};
                ::poll(&p, 1, kWatchMs);
            }
            signalfd_siginfo info;
            while (::read(signalFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
                if (bStopping || info.ssi_signo == SIGHUP) {
                    continue;
                }
                bStopping = true;
                stopDeadline = ZYTWorkerTable::Now() +
                               static_cast<std::int64_t>((options.stopTimeout + kStopGrace) * 1e9);
                if (info.ssi_signo == static_cast<unsigned>(ZYTSupervisor::DRAIN_SIGNAL)) {
                    server.Drain();
                } else {
                    server.Stop();
                }
            }
            if (options.pageTimeout > 0) {
                std::int64_t limit = static_cast<std::int64_t>(options.pageTimeout * 1e9);
                for (const std::string& url :
                     ZYTInFlight::Expire(row, ZYTWorkerTable::Now() - limit)) {
                    std::fprintf(stderr,
                                 "%s%s ran longer than the page time-out (%g s) and was "
                                 "answered 503\n",
                                 who.c_str(), url.c_str(), options.pageTimeout);
                    std::fflush(stderr);
                    if (!bStopping) {
                        bStopping = true;
                        stopDeadline =
                            ZYTWorkerTable::Now() +
                            static_cast<std::int64_t>((options.stopTimeout + kStopGrace) * 1e9);
                        row->timedOut.store(1);
                        server.Drain();
                    }
                }
            }
        }
    }
    extension.Unload();
    return 0;
}

// Every loaded page keeps one descriptor open (the lock that keeps its
// module file in place) besides the connections, so the common soft limit of
// 1,024 would run out at about a thousand pages. The soft limit goes up to
// the hard one, as far as the administrator allows.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ZYTServerOptions options;
    std::string error;
    switch (ZYTServerOptions::Parse(argc, argv, options, error)) {
        case ZYTServerOptions::HELP:
            std::fputs(ZYTServerOptions::Usage("zyt-server").c_str(), stdout);
            return 0;
        case ZYTServerOptions::VERSION:
            std::printf("%s\n", ZYTServerOptions::Version());
            return 0;
        case ZYTServerOptions::FAILED:
            std::fprintf(stderr, "zyt-server: %s\nTry 'zyt-server --help'.\n", error.c_str());
            return 2;
        case ZYTServerOptions::RUN:
            break;
    }
    RaiseDescriptorLimit();

    auto site = std::make_unique<ZYTSiteMap>();
    if (!MakeSite(options, *site, error)) {
        return Fail(error);
    }
    ZYTAccessLog log;
    if (!log.Open(options.accessLog, error)) {
        return Fail(error);
    }
    // The supervisor's own error log, for what goes wrong on SIGHUP.
    ZYTErrorLog errors;
    if (!errors.Open(options.errorLog, error)) {
        return Fail(error);
    }
    std::shared_ptr<ZYTTlsContext> tls;
    if (!LoadTls(options, tls, error)) {
        return Fail(error);
    }
    // The engine reads the host's settings from the environment when it
    // starts, in the workers, which inherit it; no other thread runs yet.
    if (options.production && ::setenv("ZYT_PRODUCTION", "1", 1) != 0) {
        return Fail("cannot set ZYT_PRODUCTION");
    }
    int listenFd = Listen(options, error);
    if (listenFd < 0) {
        return Fail(error);
    }
    const std::uint16_t port = LocalPort(listenFd);
    const pid_t supervisor = ::getpid();

    // SIGHUP reads the command line (and the configuration file it names)
    // again; where to listen stays as it was.
    auto reload = [&](std::string& reason) {
        ZYTServerOptions fresh;
        if (ZYTServerOptions::Parse(argc, argv, fresh, reason) != ZYTServerOptions::RUN) {
            return false;
        }
        auto freshSite = std::make_unique<ZYTSiteMap>();
        if (!MakeSite(fresh, *freshSite, reason)) {
            return false;
        }
        std::shared_ptr<ZYTTlsContext> freshTls;
        if (!LoadTls(fresh, freshTls, reason)) {
            // The supervisor says so on standard error; a log file hears it
            // too.
            if (options.errorLog != "-") {
                errors.Note("SIGHUP: the settings and the certificate are kept: " + reason);
            }
            return false;
        }
        tls = std::move(freshTls);
        fresh.address = options.address;
        fresh.port = options.port;
        fresh.accessLog = options.accessLog;
        options = fresh;
        site = std::move(freshSite);
        return true;
    };
    auto worker = [&](int fd, ZYTWorkerTable::Row* row) {
        return RunWorker(options, *site, log, tls, fd, row, supervisor);
    };
    auto ready = [&] {
        std::string host = options.address.find(':') != std::string::npos
                               ? "[" + options.address + "]"
                               : options.address;
        // The first line on standard output names the URL, so that scripts
        // that start the server on port 0 can read where it listens.
        std::printf("zyt-server: serving %s at %s://%s:%u/\n",
                    site->Applications()[0].directory.c_str(), tls ? "https" : "http", host.c_str(),
                    static_cast<unsigned>(port));
        for (const auto& app : site->Applications()) {
            if (!app.prefix.empty()) {
                std::printf("zyt-server: application %s from %s\n", app.prefix.c_str(),
                            app.directory.c_str());
            }
        }
        std::printf("zyt-server: supervisor %d with %u worker(s)\n", static_cast<int>(supervisor),
                    options.workers);
        std::fflush(stdout);
    };
    ZYTSupervisor run(options, listenFd, worker, reload);
    int code = run.Run(ready);
    if (code == 0) {
        std::printf("zyt-server: stopped\n");
    }
    return code;
}
