/*
 * Runs Redis commands for the plug-ins over a mutex-guarded pool of hiredis connections, holding
 * at most dwPoolSize open at once. Command fixes one deadline; Acquire hands out the most recently
 * idle connection, or reserves a slot in m_dwOpen and opens a new one through Connect outside the
 * lock. Run sends the command with SIGPIPE held back, and Release returns the connection or, after
 * a connection error, closes it together with every idle one. ZYTRedisLog writes messages to
 * standard error and folds repeats.
 */
#include "ZYTRedisPool.h"

#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>

namespace {

// The time left until the deadline, at least one millisecond (a zero
// time-out would mean none at all to the socket).
timeval TimeLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // A passed or nearly passed deadline still yields 1 ms, so a late call fails quickly instead
    // of waiting without limit; 2.5 ms ahead gives 2500 us, which becomes 0 s and 2500 us.
    if (left < 1000) {
        left = 1000;
    }
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(left / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(left % 1000000);
    return tv;
}

// While it lives, a write to a connection the server has closed does not
// raise SIGPIPE in the calling thread (which would end the whole server
// process): the signal is blocked, and one it raised is taken back.
class SigPipeGuard {
public:
    // Notes whether SIGPIPE was already pending before blocking it, so the destructor swallows
    // only a signal raised while the guard lived.
    SigPipeGuard() {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_bPendingBefore = sigismember(&pending, SIGPIPE) == 1;
        m_bBlocked = pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Old) == 0;
    }
    ~SigPipeGuard() {
        if (!m_bBlocked) {
            return;
        }
        // A SIGPIPE already pending on entry is left alone; one raised under the guard is consumed
        // with a zero time-out, so the wait never blocks, and it is retried when interrupted. The
        // old mask comes back only afterwards.
        if (!m_bPendingBefore) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                while (sigtimedwait(&m_Pipe, nullptr, &zero) == -1 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
    }
    SigPipeGuard(const SigPipeGuard&) = delete;
    SigPipeGuard& operator=(const SigPipeGuard&) = delete;

private:
    sigset_t m_Pipe;
    sigset_t m_Old;
    bool m_bPendingBefore = false;
    bool m_bBlocked = false;
};

// Runs a command on one connection; null with strError on failure. bIoError
// tells whether the connection itself failed (and must be closed), bClosed
// whether it failed because the server had closed it (not by a time-out).
ZYTRedisReply Run(redisContext* pContext, const std::vector<std::string>& args,
                  std::string& strError, bool& bIoError, bool* pbClosed = nullptr) {
    // argv and argvlen point into args, which must outlive the call; explicit lengths let
    // arguments contain NUL bytes.
    std::vector<const char*> argv;
    std::vector<size_t> argvlen;
    for (const std::string& arg : args) {
        argv.push_back(arg.data());
        argvlen.push_back(arg.size());
    }
    ZYTRedisReply reply;
    int nErrno = 0;
    {
        // errno is captured right after the command, before the guard's destructor can change it,
        // and the caller's value is restored.
        const int nSavedErrno = errno;
        SigPipeGuard guard;
        reply.reset(static_cast<redisReply*>(redisCommandArgv(
            pContext, static_cast<int>(argv.size()), argv.data(), argvlen.data())));
        nErrno = errno;
        errno = nSavedErrno;
    }
    bIoError = false;
    if (!reply) {
        bIoError = true;
        // The server counts as having closed the connection on end-of-file, or on a reset or
        // broken pipe; a socket time-out (EAGAIN) does not count.
        if (pbClosed != nullptr) {
            *pbClosed = pContext->err == REDIS_ERR_EOF ||
                        (pContext->err == REDIS_ERR_IO && (nErrno == ECONNRESET || nErrno == EPIPE));
        }
        if (pContext->err == REDIS_ERR_IO && (nErrno == EAGAIN || nErrno == EWOULDBLOCK)) {
            strError = "no answer within the time-out";
        } else {
            strError = pContext->errstr[0] != '\0' ? pContext->errstr : "connection failed";
        }
        return nullptr;
    }
    // An error reply leaves bIoError false: the connection still works and goes back to the pool,
    // and only the error text is reported.
    if (reply->type == REDIS_REPLY_ERROR) {
        strError = std::string(reply->str, reply->len);
        return nullptr;
    }
    return reply;
}

std::mutex g_LogLock;
std::string g_strLastLog;
std::chrono::steady_clock::time_point g_LastLogTime;
unsigned g_nRepeats = 0;

}  // namespace

void ZYTRedisLog(const std::string& strMessage) {
    std::lock_guard<std::mutex> hold(g_LogLock);
    auto now = std::chrono::steady_clock::now();
    // The same text within five seconds of the last printed copy is only counted; the window runs
    // from that copy, not from the latest repeat.
    if (strMessage == g_strLastLog && now - g_LastLogTime < std::chrono::seconds(5)) {
        ++g_nRepeats;
        return;
    }
    if (g_nRepeats != 0) {
        std::fprintf(stderr, "ZYT Redis: (the last message was repeated %u times)\n", g_nRepeats);
    }
    std::fprintf(stderr, "ZYT Redis: %s\n", strMessage.c_str());
    std::fflush(stderr);
    g_strLastLog = strMessage;
    g_LastLogTime = now;
    g_nRepeats = 0;
}

ZYTRedisPool::~ZYTRedisPool() {
    Close();
}

void ZYTRedisPool::Configure(const ZYTRedisSettings& settings) {
    // Close takes m_Lock itself, so it must run before hold is taken.
    Close();
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Settings = settings;
}

void ZYTRedisPool::Close() {
    std::lock_guard<std::mutex> hold(m_Lock);
    CloseIdle();
}

// Callers hold m_Lock. Only idle connections are freed; those in use stay counted in m_dwOpen
// until Release.
void ZYTRedisPool::CloseIdle() {
    for (redisContext* pContext : m_Idle) {
        redisFree(pContext);
    }
    m_dwOpen -= static_cast<std::uint32_t>(m_Idle.size());
    m_Idle.clear();
}

redisContext* ZYTRedisPool::Connect(Deadline deadline, std::string& strError) {
    const timeval tv = TimeLeft(deadline);
    redisContext* pContext =
        m_Settings.strSocket.empty()
            ? redisConnectWithTimeout(m_Settings.strHost.c_str(),
                                      static_cast<int>(m_Settings.dwPort), tv)
            : redisConnectUnixWithTimeout(m_Settings.strSocket.c_str(), tv);
    if (pContext == nullptr) {
        strError = "cannot connect to " + m_Settings.Target() + ": out of memory";
        return nullptr;
    }
    bool bIoError = false;
    // The connect, the socket time-out, AUTH when a password is set and SELECT for a database
    // other than 0 are tried in order; the first failure ends the chain with its message, and the
    // context is freed below.
    if (pContext->err != 0) {
        strError = "cannot connect to " + m_Settings.Target() + ": " + pContext->errstr;
    } else if (redisSetTimeout(pContext, tv) != REDIS_OK) {
        strError = "cannot set the time-out of the connection to " + m_Settings.Target();
    } else if (!m_Settings.strPassword.empty() &&
               !Run(pContext, {"AUTH", m_Settings.strPassword}, strError, bIoError)) {
        strError = "authentication at " + m_Settings.Target() + " failed: " + strError;
    } else if (m_Settings.dwDatabase != 0 &&
               !Run(pContext, {"SELECT", std::to_string(m_Settings.dwDatabase)}, strError,
                    bIoError)) {
        strError = "cannot select database " + std::to_string(m_Settings.dwDatabase) + " at " +
                   m_Settings.Target() + ": " + strError;
    } else {
        return pContext;
    }
    redisFree(pContext);
    return nullptr;
}

redisContext* ZYTRedisPool::Acquire(Deadline deadline, bool& bReused, std::string& strError) {
    std::unique_lock<std::mutex> hold(m_Lock);
    // Waits while the pool is full and nothing is idle. After a time-out the condition is checked
    // again, since a connection may have been freed in the meantime.
    while (m_Idle.empty() && m_dwOpen >= m_Settings.dwPoolSize) {
        if (m_Free.wait_until(hold, deadline) == std::cv_status::timeout &&
            m_Idle.empty() && m_dwOpen >= m_Settings.dwPoolSize) {
            strError = "no free connection to " + m_Settings.Target() + " within " +
                       std::to_string(m_Settings.dwTimeoutMs) + " ms";
            return nullptr;
        }
    }
    if (!m_Idle.empty()) {
        redisContext* pContext = m_Idle.back();
        m_Idle.pop_back();
        bReused = true;
        return pContext;
    }
    // The slot is reserved before the lock is released, so concurrent callers cannot open more
    // than dwPoolSize connections while this one connects.
    ++m_dwOpen;
    hold.unlock();
    redisContext* pContext = Connect(deadline, strError);
    hold.lock();
    bReused = false;
    if (pContext == nullptr) {
        // The reservation is taken back and one waiter woken, because the slot it waits for is
        // free again.
        --m_dwOpen;
        m_Free.notify_one();
        m_bDown = true;
        return nullptr;
    }
    // Only the first success after a failed attempt is logged, and the lock is dropped first, so
    // the pool is not held while writing.
    if (m_bDown) {
        m_bDown = false;
        hold.unlock();
        ZYTRedisLog("connected to " + m_Settings.Target() + " again");
    }
    return pContext;
}

void ZYTRedisPool::Release(redisContext* pContext, bool bFailed) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bFailed) {
        redisFree(pContext);
        --m_dwOpen;
        // The other idle connections most likely went down with this one.
        CloseIdle();
    } else {
        m_Idle.push_back(pContext);
    }
    m_Free.notify_one();
}

ZYTRedisReply ZYTRedisPool::Command(const std::vector<std::string>& args, std::string& strError) {
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Settings.dwTimeoutMs);
    // A second attempt runs only when a reused idle connection turned out closed by the server; a
    // new connection failing, a time-out or an error reply returns at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool bReused = false;
        redisContext* pContext = Acquire(deadline, bReused, strError);
        if (pContext == nullptr) {
            return nullptr;
        }
        // The socket time-out shrinks to what is left of the deadline; the connection itself is
        // unharmed, so it goes back as idle.
        if (std::chrono::steady_clock::now() >= deadline ||
            redisSetTimeout(pContext, TimeLeft(deadline)) != REDIS_OK) {
            Release(pContext, false);
            strError = "no answer within the time-out";
            return nullptr;
        }
        bool bIoError = false;
        bool bClosed = false;
        ZYTRedisReply reply = Run(pContext, args, strError, bIoError, &bClosed);
        // Released before the outcome is judged, so after an I/O error the idle connections are
        // gone too and a retry usually connects afresh.
        Release(pContext, bIoError);
        // A time-out is not tried again: the caller has waited long enough.
        if (reply || !bClosed || !bReused) {
            return reply;
        }
    }
    // Reached only when both attempts hit closed reused connections; strError holds the second
    // failure.
    return nullptr;
}
