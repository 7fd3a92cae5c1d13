// ZYTToolProcess: posix_spawn, one output pipe drained with poll, a pidfd to
// learn of the tool's end without reaping it early, and group kills.
#include "ZYTToolProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZYTEngineFiles.h"

namespace ZYTToolProcess {

namespace {

using Clock = std::chrono::steady_clock;

// How long to wait for the pipe to close after the tool has ended and its
// group has been killed. Only a process that left the group can hold it open.
constexpr std::chrono::milliseconds kAfterExitGrace(1000);

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const noexcept { return m_fd; }
    void Close() noexcept {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

std::string FindInEnvironment(const std::vector<ZYTString>& environment, const char* name) {
    const std::size_t len = std::strlen(name);
    for (const ZYTString& entry : environment) {
        if (entry.Length() > len && std::strncmp(entry.GetPtr(), name, len) == 0 &&
            entry.GetPtr()[len] == '=') {
            return std::string(entry.GetPtr() + len + 1, entry.Length() - len - 1);
        }
    }
    return std::string();
}

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program to start: a name with a "/" as it is; otherwise the first
// executable file of that name in the environment's PATH. Relative places are
// taken from the working directory, where the tool will run.
std::string ResolveProgram(const std::string& name, const std::vector<ZYTString>& environment,
                           const std::string& workDir) {
    if (name.empty()) {
        return std::string();
    }
    constexpr char kSep = ZYTEngineFiles::kDirSeparator;
    if (name.find(kSep) != std::string::npos) {
        return name;
    }
    bool hasPath = false;
    for (const ZYTString& entry : environment) {
        hasPath = hasPath || std::strncmp(entry.GetPtr(), "PATH=", 5) == 0;
    }
    const std::string path = hasPath ? FindInEnvironment(environment, "PATH") : "/bin:/usr/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + kSep + name;
        std::string probe = candidate;
        if (candidate[0] != kSep && !workDir.empty()) {
            probe = workDir + (workDir.back() == kSep ? "" : std::string(1, kSep)) + candidate;
        }
        if (IsExecutableFile(probe)) {
            return probe;
        }
        if (end == std::string::npos) {
            return std::string();
        }
        start = end + 1;
    }
}

// True once the child has ended; it is left unreaped so that its process
// group id stays reserved until the group has been killed.
bool HasEnded(pid_t pid) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // ECHILD: already collected by someone else (SIGCHLD ignored).
        return errno != EINTR;
    }
    return info.si_pid == pid;
}

int Collect(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid && WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

// Reads what is waiting in the pipe. Returns false at end of file or on a
// read error (then readFailed is set).
bool ReadAvailable(int fd, ZYTString& output, bool& readFailed) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            std::uint32_t room = output.Length() < kMaxOutput ? kMaxOutput - output.Length() : 0;
            std::uint32_t take =
                static_cast<std::uint32_t>(n) < room ? static_cast<std::uint32_t>(n) : room;
            if (take > 0) {
                output.Add(buf, take);
            }
            continue;
        }
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        }
        readFailed = true;
        return false;
    }
}

// Makes sure no tool outlives a run that is left by an exception (out of
// memory while collecting output): kills its group and collects it.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) noexcept : m_pid(pid) {}
    ~ChildGuard() {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            Collect(m_pid);
        }
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    // Collects the child's exit code; the guard has nothing left to do.
    int Release() noexcept {
        const int status = Collect(m_pid);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
};

int MillisecondsUntil(Clock::time_point when) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return left > 60000 ? 60000 : static_cast<int>(left);
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<ZYTString>& environment, const std::string& workDir, int outFd) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const ZYTString& e : environment) {
        envp.push_back(const_cast<char*>(e.GetPtr()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, outFd, 1) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, outFd, 2) == 0 &&
              posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    if (ok && !workDir.empty()) {
        ok = posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str()) == 0;
    }

    // Ignored signals stay ignored across exec; a server typically ignores
    // SIGPIPE, which a tool must see with its default action.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2,
                    SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ}) {
        sigaddset(&defaults, sig);
    }
    ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
         posix_spawnattr_setpgroup(&attr, 0) == 0 &&
         posix_spawnattr_setflags(
             &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0;

    pid_t pid = -1;
    if (ok && posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

Result Run(const std::vector<std::string>& args, const std::vector<ZYTString>& environment,
           const ZYTString& strWorkingDirectory, std::uint32_t dwTimeLimitMs, ZYTString& output) {
    Result result;
    if (args.empty()) {
        return result;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.outcome = Outcome::PipeFailed;
        return result;
    }
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    const std::string workDir(strWorkingDirectory.GetPtr(), strWorkingDirectory.Length());
    const std::string program = ResolveProgram(args[0], environment, workDir);
    if (program.empty()) {
        return result;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwTimeLimitMs);
    const pid_t pid = Spawn(program, args, environment, workDir, writeEnd.Get());
    writeEnd.Close();
    if (pid < 0) {
        return result;
    }
    ChildGuard child(pid);
    ::fcntl(readEnd.Get(), F_SETFL, ::fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);

    // Wakes the poll below when the tool ends. Without it (older kernels) the
    // loop looks at the child every 20 ms.
#ifdef SYS_pidfd_open
    Fd processFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    Fd processFd(-1);
#endif

    bool ended = false;
    bool pipeOpen = true;
    bool timedOut = false;
    Clock::time_point stopReading = deadline;
    while (pipeOpen || !ended) {
        if (Clock::now() >= (ended ? stopReading : deadline)) {
            timedOut = !ended;
            break;
        }
        pollfd polls[2];
        nfds_t count = 0;
        if (pipeOpen) {
            polls[count++] = pollfd{readEnd.Get(), POLLIN, 0};
        }
        if (!ended && processFd.Get() >= 0) {
            polls[count++] = pollfd{processFd.Get(), POLLIN, 0};
        }
        int wait = MillisecondsUntil(ended ? stopReading : deadline);
        if (!ended && processFd.Get() < 0 && wait > 20) {
            wait = 20;
        }
        if (::poll(polls, count, wait) < 0 && errno != EINTR) {
            result.readFailed = true;
            pipeOpen = false;
        }
        if (pipeOpen) {
            pipeOpen = ReadAvailable(readEnd.Get(), output, result.readFailed);
        }
        if (!ended && HasEnded(pid)) {
            ended = true;
            // Whatever the tool left behind in its group goes with it, so
            // that the pipe closes.
            ::kill(-pid, SIGKILL);
            const Clock::time_point grace = Clock::now() + kAfterExitGrace;
            stopReading = grace < deadline ? grace : deadline;
        }
    }

    if (timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        result.outcome = Outcome::TimedOut;
        child.Release();
        // The group is gone now: take what it wrote before it died.
        const Clock::time_point grace = Clock::now() + kAfterExitGrace;
        while (pipeOpen && Clock::now() < grace) {
            pollfd p{readEnd.Get(), POLLIN, 0};
            ::poll(&p, 1, MillisecondsUntil(grace));
            pipeOpen = ReadAvailable(readEnd.Get(), output, result.readFailed);
        }
        return result;
    }
    result.outcome = Outcome::Exited;
    result.exitStatus = child.Release();
    return result;
}

}  // namespace ZYTToolProcess
