/*
 * Launches a child program with posix_spawn and sends its stdout and stderr into one pipe, which a
 * background thread drains into a string guarded by m_Lock. Start adds "--port 0" to the
 * arguments, then polls that captured text for the first http, https or smtp URL line and takes
 * the port from it, giving up if the child exits or the deadline passes. Wait polls waitpid
 * without blocking, stores the exit code and joins the reader once the child is reaped. The
 * destructor kills a child that is still running, joins the reader and closes the pipe's read end,
 * and Run wraps Spawn and Wait for one-shot commands.
 */
#include "ZYTTestServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

ZYTTestServerProcess::ZYTTestServerProcess(std::string program)
    : m_strProgram(std::move(program)) {}

// SIGKILL followed by up to 30 seconds of Wait lets the child's copies of the pipe close, so the
// reader sees end-of-file and the join can return; the read end is closed only after the reader
// has stopped reading it.
ZYTTestServerProcess::~ZYTTestServerProcess() {
    if (m_nPid > 0 && m_nExit < 0) {
        ::kill(m_nPid, SIGKILL);
        Wait(30);
    }
    if (m_Reader.joinable()) {
        m_Reader.join();
    }
    if (m_nOutput >= 0) {
        ::close(m_nOutput);
    }
}

bool ZYTTestServerProcess::Spawn(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env) {
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child, but dup2 in the file actions makes copies
    // on descriptors 1 and 2 without that flag, so only those copies survive the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // argv[0] is the program path, followed by the caller's arguments; the char pointers point
    // into argStrings, which must stay alive until posix_spawn returns.
    std::vector<std::string> argStrings = {m_strProgram};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // An inherited variable is dropped when env sets the same name, taken as the text before
        // the first '='. For example, env {"LANG": "C"} drops an inherited "LANG=en_US.UTF-8", and
        // "LANG=C" is appended below.
        if (env.count(entry.substr(0, entry.find('='))) == 0) {
            envStrings.push_back(entry);
        }
    }
    for (const auto& variable : env) {
        envStrings.push_back(variable.first + "=" + variable.second);
    }
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    int result =
        posix_spawn(&m_nPid, m_strProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent closes its write end at once; if it kept it, the reader would never see
    // end-of-file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (result != 0) {
        ::close(pipeFds[0]);
        m_nPid = -1;
        // posix_spawn returns an error number instead of setting errno, so strerror(result)
        // describes the failure; storing it in m_strOutput lets callers show it through Output().
        m_strOutput = "cannot start " + m_strProgram + ": " + std::strerror(result);
        return false;
    }
    m_nOutput = pipeFds[0];
    // The reader takes up to 4096 bytes per read, retries reads interrupted by EINTR, stops at
    // end-of-file or on any other error, and appends under m_Lock so that Start and Output see
    // whole chunks.
    m_Reader = std::thread([this] {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(m_nOutput, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            std::lock_guard<std::mutex> guard(m_Lock);
            m_strOutput.append(buffer, static_cast<std::size_t>(n));
        }
    });
    return true;
}

bool ZYTTestServerProcess::Start(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, double seconds) {
    std::vector<std::string> all = args;
    all.push_back("--port");
    all.push_back("0");
    if (!Spawn(all, env)) {
        return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            std::size_t at = m_strOutput.find("http://");
            if (at == std::string::npos) {
                at = m_strOutput.find("https://");
            }
            if (at == std::string::npos) {
                at = m_strOutput.find("smtp://");
            }
            std::size_t eol = m_strOutput.find('\n', at == std::string::npos ? 0 : at);
            if (at != std::string::npos && eol != std::string::npos) {
                std::string url = m_strOutput.substr(at, eol - at);
                std::size_t colon = url.rfind(':');
                m_uPort = static_cast<std::uint16_t>(std::atoi(url.c_str() + colon + 1));
                return m_uPort != 0;
            }
        }
        int status = 0;
        // If the child exits before printing a URL, its status is stored here and the loop stops
        // early. This reaps the child, so a later Wait returns m_nExit straight away.
        if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            // A normal exit gives the exit status; death by a signal gives 128 plus the signal
            // number, so SIGKILL (9) gives 137.
            m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ZYTTestServerProcess::Signal(int signal) {
    // Returns false if the child was never started or has already been reaped, so no signal can
    // reach a reused pid.
    return m_nPid > 0 && m_nExit < 0 && ::kill(m_nPid, signal) == 0;
}

int ZYTTestServerProcess::Wait(double seconds) {
    if (m_nPid <= 0 || m_nExit >= 0) {
        return m_nExit;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(m_nPid, &status, WNOHANG);
        if (pid == m_nPid) {
            m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (m_Reader.joinable()) {
                m_Reader.join();  // the pipe ends with the child
            }
            return m_nExit;
        }
        if (std::chrono::steady_clock::now() >= end) {
            // On timeout the child is left running and m_nExit unchanged, so a later Wait can try
            // again, and the destructor will still kill it.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ZYTTestServerProcess::Output() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_strOutput;
}

// Spawns with the inherited environment, waits up to the given number of seconds and returns the
// exit code, or -1 if the spawn fails or the wait times out. output receives the captured text, or
// the spawn error.
int ZYTTestServerProcess::Run(const std::string& program, const std::vector<std::string>& args,
                              std::string& output, double seconds) {
    ZYTTestServerProcess process(program);
    if (!process.Spawn(args, {})) {
        output = process.Output();
        return -1;
    }
    int code = process.Wait(seconds);
    output = process.Output();
    return code;
}
