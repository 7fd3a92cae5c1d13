/*
 * Drives a system service through a service command, run as "COMMAND NAME VERB" with its input and
 * output on /dev/null. Run spawns the command, polls for its exit and kills it after 120 s. Open
 * must find the service first, since every Run before a successful Open returns -1. Status exit
 * codes 0 and 3 mean running and stopped. Start and Stop send nothing when the state already
 * matches, and can then poll until the state changes.
 */
#include "ServiceHelper.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

const int kTimeLimitSeconds = 120;

void SleepMs(long ms) {
    // nanosleep writes the time still left into ts, so an interrupted sleep resumes for the
    // remainder; 1500 ms becomes {1 s, 500000000 ns}.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

ServiceHelper::ServiceHelper(std::string command) : m_strCommand(std::move(command)) {}

std::string ServiceHelper::DefaultCommand() {
    const char* command = std::getenv("ZYT_SERVICE_COMMAND");
    return command != nullptr && *command != 0 ? command : "/usr/sbin/service";
}

int ServiceHelper::Run(const char* verb) const {
    if (m_strName.empty()) {
        return -1;
    }
    std::string command = m_strCommand;
    std::string name = m_strName;
    std::string action = verb;
    // posix_spawn takes non-const char*, hence the writable local copies.
    char* argv[] = {command.data(), name.data(), action.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // stderr is duplicated from the /dev/null stdout, so both are silenced.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, command.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    for (int waited = 0;; waited += 50) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        // With polls every 50 ms the limit is reached after 2400 polls; the child is then killed
        // and reaped so it leaves no zombie.
        if (waited >= kTimeLimitSeconds * 1000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        SleepMs(50);
    }
    // A death by signal gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ServiceHelper::Open(const std::string& name) {
    m_strName = name;
    int code = Run("status");
    // Only status codes 0 and 3 mark an existing service; any other, such as 4 for an unknown
    // name, clears the name again.
    if (code == 0 || code == 3) {
        return true;
    }
    m_strName.clear();
    return false;
}

ServiceHelper::State ServiceHelper::GetState() const {
    switch (Run("status")) {
        case 0:
            return kRunning;
        case 3:
            return kStopped;
        default:
            return kUnknown;
    }
}

bool ServiceHelper::WaitFor(State wanted) const {
    // A status command tells running from stopped only, so every other
    // answer counts as the change still under way.
    State state = GetState();
    // At most 100 polls 500 ms apart, about 50 s plus each status command's own run time.
    for (int i = 0; i < 100 && state != wanted; ++i) {
        SleepMs(500);
        state = GetState();
    }
    return state == wanted;
}

bool ServiceHelper::Stop(bool bWait) {
    State state = GetState();
    if (state == kStopped || state == kStopPending) {
        return true;
    }
    if (Run("stop") != 0) {
        return false;
    }
    return !bWait || WaitFor(kStopped);
}

bool ServiceHelper::Start(bool bWait) {
    State state = GetState();
    if (state == kRunning || state == kStartPending) {
        return true;
    }
    if (Run("start") != 0) {
        return false;
    }
    return !bWait || WaitFor(kRunning);
}
