/*
 * Forks worker processes that share one listening socket, keeps the wanted number of them running,
 * and ends them on request. Run makes the shared worker table, blocks the supervised signals and
 * reads them through a signalfd, then loops: Tick applies kill deadlines, marks workers serving
 * once their row says ready, and starts missing or replacement workers; SIGCHLD leads to Reap,
 * SIGTERM and SIGINT to BeginStop, SIGHUP to BeginRestart. Each Worker holds a claimed table row
 * until Ended releases it after the process is reaped. Replacements after deaths in quick
 * succession wait for m_nNextStart, and SIGHUP replacements go one at a time from m_ToReplace.
 */
#include "ZYTSupervisor.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// How often the supervisor looks at the table and its deadlines.
const int kTickMs = 50;
// What a stop or a replacement gets beyond the stop time-out before the
// workers still running are killed.
const double kKillMargin = 1.5;
// Deaths closer together than this count as one streak for the back-off.
const std::int64_t kStreakWindow = 10'000'000'000;
// The back-off: the second death of a streak waits this long, each further
// one twice as long as the one before, up to the cap.
const std::int64_t kFirstPause = 50'000'000;
const std::int64_t kMaxPause = 5'000'000'000;

// Truncates toward zero; a stop time-out of 10 s plus the 1.5 s margin gives 11'500'000'000.
std::int64_t Nanoseconds(double seconds) {
    return static_cast<std::int64_t>(seconds * 1e9);
}

// These signals must be blocked for the signalfd to receive them; workers forked afterwards
// inherit the blocked mask.
sigset_t SupervisedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, ZYTSupervisor::DRAIN_SIGNAL}) {
        sigaddset(&set, signal);
    }
    return set;
}

// Any status that is not a signal death is reported as an exit, since waitpid is called without
// WUNTRACED.
std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        const char* name = ::strsignal(signal);
        return "was ended by signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
    }
    return "exited with code " + std::to_string(WEXITSTATUS(status));
}

std::string Join(const std::vector<std::string>& urls) {
    if (urls.empty()) {
        return "no request";
    }
    std::string text;
    for (const std::string& url : urls) {
        text += (text.empty() ? "" : ", ") + url;
    }
    return text;
}

}  // namespace

const int ZYTSupervisor::DRAIN_SIGNAL = SIGUSR2;

ZYTSupervisor::ZYTSupervisor(const ZYTServerOptions& options, int listenFd, WorkerMain worker,
                             Reload reload)
    : m_Options(options),
      m_nListenFd(listenFd),
      m_Worker(std::move(worker)),
      m_Reload(std::move(reload)) {}

void ZYTSupervisor::Log(const std::string& line) const {
    std::fprintf(stderr, "zyt-server: %s\n", line.c_str());
    std::fflush(stderr);
}

// Counts STARTING and SERVING workers; a retiring worker keeps its row but no longer counts, so
// Tick starts its successor while it drains.
std::uint32_t ZYTSupervisor::Active() const {
    return static_cast<std::uint32_t>(std::count_if(
        m_Workers.begin(), m_Workers.end(), [](const Worker& w) { return w.state != RETIRING; }));
}

bool ZYTSupervisor::StartWorker(pid_t replaces) {
    // The row is claimed before the fork so the child is handed it directly.
    ZYTWorkerTable::Row* row = m_Table.Claim();
    if (row == nullptr) {
        return false;  // every row is held by workers still ending
    }
    // Flushed so that output buffered in the parent is not written a second time by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        m_Table.Release(row);
        Log(std::string("cannot start a worker: ") + std::strerror(errno));
        return false;
    }
    // _exit keeps the child from running the parent's exit handlers or flushing its copies of
    // stdio buffers.
    if (pid == 0) {
        ::_exit(m_Worker(m_nListenFd, row));
    }
    row->pid.store(pid);
    m_Workers.push_back(Worker{pid, row, STARTING, 0, replaces});
    return true;
}

// Loops until no child is left to reap, because several deaths can arrive as a single SIGCHLD;
// children that are not in m_Workers are reaped and ignored.
void ZYTSupervisor::Reap() {
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            return;
        }
        auto it = std::find_if(m_Workers.begin(), m_Workers.end(),
                               [pid](const Worker& w) { return w.pid == pid; });
        if (it == m_Workers.end()) {
            continue;
        }
        // Copied before the erase, which would invalidate it.
        Worker worker = *it;
        m_Workers.erase(it);
        Ended(worker, status);
    }
}

void ZYTSupervisor::Ended(Worker worker, int status) {
    // The in-flight URLs are read before Release, because a released row can be claimed again.
    std::vector<std::string> urls = ZYTWorkerTable::InFlight(worker.row);
    m_Table.Release(worker.row);
    const bool bClean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string who = "worker " + std::to_string(worker.pid);
    // Deaths during a stop or of a retiring worker are expected, so only unclean ones are logged,
    // and none starts a back-off.
    if (m_bStopping || worker.state == RETIRING) {
        if (!bClean) {
            Log(who + " " + DescribeStatus(status) + " while ending; it was running " + Join(urls));
        }
        return;
    }
    // Run reacts to m_bFailed by stopping the server and returning 1.
    if (!m_bStarted && worker.state == STARTING) {
        // The first workers could not start (the extension refused, say):
        // the server does not start either.
        m_bFailed = true;
        return;
    }
    std::int64_t now = ZYTWorkerTable::Now();
    // A death less than 10 s after the previous one extends the streak; otherwise the streak
    // restarts at 1.
    m_uStreak = now - m_nLastDeath < kStreakWindow ? m_uStreak + 1 : 1;
    m_nLastDeath = now;
    std::int64_t pause = 0;
    if (m_uStreak > 1) {
        // Streak 2 waits 50 ms, 3 waits 100 ms, and 8 waits 3.2 s, while 9 would be 6.4 s and is
        // capped at 5 s. The cap of 16 on the shift keeps a long streak from overflowing.
        pause = kFirstPause << std::min<std::uint32_t>(m_uStreak - 2, 16);
        pause = std::min(pause, kMaxPause);
    }
    // The max keeps a later start time that is already pending.
    m_nNextStart = std::max(m_nNextStart, now + pause);
    std::string line = who + " " + DescribeStatus(status) + " while running " + Join(urls) +
                       "; the sessions and application values in its memory are lost; ";
    line += pause == 0 ? std::string("a new worker starts now")
                       : "a new worker starts in " + std::to_string(pause / 1000000) + " ms";
    Log(line);
    if (worker.replaces != 0) {
        // The old worker it was to take over from stays for another try.
        m_ToReplace.insert(m_ToReplace.begin(), worker.replaces);
    }
}

// Idempotent; the deadline is counted from the first stop signal.
void ZYTSupervisor::BeginStop() {
    if (m_bStopping) {
        return;
    }
    m_bStopping = true;
    m_nStopDeadline = ZYTWorkerTable::Now() + Nanoseconds(m_Options.stopTimeout + kKillMargin);
    ::close(m_nListenFd);
    m_nListenFd = -1;
    for (const Worker& worker : m_Workers) {
        ::kill(worker.pid, SIGTERM);
    }
}

void ZYTSupervisor::BeginRestart() {
    std::string error;
    // A failed reload is only logged; the workers are replaced anyway and keep the old settings.
    if (m_Reload && !m_Reload(error)) {
        Log("SIGHUP: the settings are kept: " + error);
    }
    // The queue is rebuilt, so a second SIGHUP restarts the replacement round with the workers
    // alive now.
    m_ToReplace.clear();
    for (const Worker& worker : m_Workers) {
        if (worker.state != RETIRING) {
            m_ToReplace.push_back(worker.pid);
        }
    }
    Log("SIGHUP: replacing " + std::to_string(m_ToReplace.size()) + " worker(s)");
}

void ZYTSupervisor::Tick(std::int64_t now) {
    for (Worker& worker : m_Workers) {
        // killAt is cleared so that SIGKILL is sent once.
        if (worker.killAt != 0 && now >= worker.killAt) {
            ::kill(worker.pid, SIGKILL);
            worker.killAt = 0;
        }
        // The old worker is told to drain only after its replacement reports ready, so the socket
        // is never left without a serving worker.
        if (worker.state == STARTING && worker.row->ready.load()) {
            worker.state = SERVING;
            if (worker.replaces != 0) {
                auto old = std::find_if(m_Workers.begin(), m_Workers.end(),
                                        [&](const Worker& w) { return w.pid == worker.replaces; });
                if (old != m_Workers.end() && old->state != RETIRING) {
                    old->state = RETIRING;
                    old->killAt = now + Nanoseconds(m_Options.stopTimeout + kKillMargin);
                    ::kill(old->pid, DRAIN_SIGNAL);
                }
                worker.replaces = 0;
            }
        }
        // Once retiring, the worker is left out of Active, and the fill loop at the end of Tick
        // starts its successor.
        if (worker.state != RETIRING && worker.row->timedOut.load()) {
            // The worker drains by itself; a new one takes its place now.
            worker.state = RETIRING;
            worker.killAt = now + Nanoseconds(m_Options.stopTimeout + kKillMargin);
            Log("worker " + std::to_string(worker.pid) +
                " ran a page past the page time-out and stops accepting; a new worker starts");
        }
    }
    if (m_bStopping) {
        // After the deadline, SIGKILL is repeated on every tick until Reap has removed each
        // worker.
        if (now >= m_nStopDeadline) {
            for (const Worker& worker : m_Workers) {
                ::kill(worker.pid, SIGKILL);
            }
        }
        return;
    }
    if (!m_bStarted && !m_Workers.empty() &&
        std::all_of(m_Workers.begin(), m_Workers.end(),
                    [](const Worker& w) { return w.state == SERVING; })) {
        m_bStarted = true;
    }
    // One SIGHUP replacement at a time: the next begins once the last one
    // serves.
    const bool bReplacing = std::any_of(m_Workers.begin(), m_Workers.end(),
                                        [](const Worker& w) { return w.replaces != 0; });
    // The next replacement waits for the back-off as well.
    if (!bReplacing && !m_ToReplace.empty() && now >= m_nNextStart) {
        pid_t old = m_ToReplace.front();
        bool bAlive = std::any_of(m_Workers.begin(), m_Workers.end(), [old](const Worker& w) {
            return w.pid == old && w.state != RETIRING;
        });
        // An old worker that is already gone or retiring is simply dropped; when StartWorker
        // fails, the entry stays for the next tick.
        if (!bAlive || StartWorker(old)) {
            m_ToReplace.erase(m_ToReplace.begin());
        }
        return;
    }
    // Read on every tick, so a reload that changes the worker count takes effect here; at least
    // one worker always runs.
    const std::uint32_t wanted = std::max<std::uint32_t>(m_Options.workers, 1);
    // Stops when StartWorker fails (no free row or a failed fork) and tries again on the next
    // tick.
    while (Active() < wanted && now >= m_nNextStart && StartWorker(0)) {
    }
}

int ZYTSupervisor::Run(const std::function<void()>& ready) {
    std::string error;
    // Rows for the serving workers and for as many again still ending; a
    // slot for every thread a worker may run pages on.
    const std::uint32_t threads =
        (m_Options.threads ? m_Options.threads : ZYTServerOptions::DefaultThreads()) +
        m_Options.pageThreads;
    // Twice the workers plus four, so 4 workers give 12 rows, leaving room for retiring workers
    // that still hold theirs.
    const std::uint32_t rows = std::max<std::uint32_t>(m_Options.workers, 1) * 2 + 4;
    if (!m_Table.Create(rows, threads, error)) {
        Log(error);
        return 1;
    }
    sigset_t signals = SupervisedSignals();
    // Blocked before any fork, so workers start with these signals blocked.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        Log(std::string("cannot watch signals: ") + std::strerror(errno));
        return 1;
    }
    // The worker starts with the supervisor's descriptor closed.
    WorkerMain worker = m_Worker;
    // Wrapped so that every later fork closes the signalfd in the child.
    m_Worker = [worker, signalFd](int listenFd, ZYTWorkerTable::Row* row) {
        ::close(signalFd);
        return worker(listenFd, row);
    };

    bool bAnnounced = false;
    for (;;) {
        std::int64_t now = ZYTWorkerTable::Now();
        Tick(now);
        if (m_bFailed) {
            BeginStop();
        }
        // ready is called at most once.
        if (m_bStarted && !bAnnounced && !m_bStopping) {
            bAnnounced = true;
            ready();
        }
        if (m_bStopping && m_Workers.empty()) {
            break;
        }
        pollfd p{signalFd, POLLIN, 0};
        ::poll(&p, 1, kTickMs);
        signalfd_siginfo info;
        // The non-blocking read drains every queued signal and ends when the queue is empty.
        while (::read(signalFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
            switch (info.ssi_signo) {
                case SIGCHLD:
                    Reap();
                    break;
                case SIGTERM:
                case SIGINT:
                    BeginStop();
                    break;
                case SIGHUP:
                    if (!m_bStopping) {
                        BeginRestart();
                    }
                    break;
                default:
                    break;
            }
        }
    }
    ::close(signalFd);
    return m_bFailed ? 1 : 0;
}
