// The maintenance loop: one poll on the stop event and the control socket,
// whose time-out is the deadline of the next flush.
#include "ZYTMaintenanceThread.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ZYTApplicationLookup.h"
#include "ZYTControlSocket.h"
#include "ZYTEngine.h"
#include "ZYTEngineInfo.h"

namespace {

std::int64_t NowMilliseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ZYTMaintenanceThread::ZYTMaintenanceThread()
    : m_dwInterval(FLUSH_INTERVAL),
      m_dwClientTimeLimit(CLIENT_TIME_LIMIT),
      m_dwFlushes(0),
      m_dwReloads(0) {
    // The engine works with results: a thread that cannot be started leaves
    // the engine serving without maintenance rather than refusing to start.
    m_bThrowExceptions = false;
}

ZYTMaintenanceThread::~ZYTMaintenanceThread() {
    SafeDestruction();
}

void ZYTMaintenanceThread::SetFlushInterval(std::uint32_t dwMilliseconds) {
    ZYTThreadLockHandler hold(m_SettingsLock);
    hold.Lock();
    m_dwInterval = dwMilliseconds == 0 ? 1 : dwMilliseconds;
}

void ZYTMaintenanceThread::SetClientTimeLimit(std::uint32_t dwMilliseconds) {
    ZYTThreadLockHandler hold(m_SettingsLock);
    hold.Lock();
    m_dwClientTimeLimit = dwMilliseconds == 0 ? 1 : dwMilliseconds;
}

void ZYTMaintenanceThread::SetControlPath(const ZYTString& strPath) {
    ZYTThreadLockHandler hold(m_SettingsLock);
    hold.Lock();
    m_strControlPath = strPath;
}

void ZYTMaintenanceThread::SetConfigurationPath(const ZYTString& strPath) {
    ZYTThreadLockHandler hold(m_SettingsLock);
    hold.Lock();
    m_strConfigPath = strPath;
}

void ZYTMaintenanceThread::FlushEngines() {
    try {
        ZYTThreadLockHandler hold(EngineMap);
        hold.Lock();
        for (std::uint32_t i = 0; i < EngineMap.GetCount(); ++i) {
            if (ZYTEngine* pEngine = EngineMap[i]) {
                pEngine->Flush();
            }
        }
    } catch (...) {
        // The next flush tries again.
    }
}

void ZYTMaintenanceThread::Reload(const ZYTString& strConfigPath) {
    // A reload that fails keeps the settings as they were.
    if (strConfigPath.IsEmpty()) {
        LoadConfiguration();
    } else {
        LoadConfiguration(GlobalEngineInfo, strConfigPath);
    }
    m_dwReloads.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// Administrators know an engine by the "EnginePath" of its zyt.conf, which
// need not be the directory of ZYT.so where the socket is. While the socket
// listens, a symbolic link of the same name in EnginePath leads to it, so
// that zyt-control reaches the engine by either directory. A link that is
// not ours, or anything else of that name, is left alone.
class ControlLink {
public:
    explicit ControlLink(const ZYTString& strSocket) {
        if (strSocket.IsEmpty()) {
            return;
        }
        ZYTString strLink;
        {
            ZYTThreadLockHandler hold(GlobalEngineInfo.Lock);
            hold.Lock();
            strLink = GlobalEngineInfo.EnginePath;
        }
        if (strLink.IsEmpty()) {
            return;
        }
        strLink += ZYT_CONTROL_SOCKET_NAME;
        if (strLink == strSocket) {
            return;
        }
        struct stat st;
        if (::lstat(strLink.GetPtr(), &st) == 0) {
            // A link left by an engine that died: replaced.
            if (!S_ISLNK(st.st_mode) || ::unlink(strLink.GetPtr()) != 0) {
                return;
            }
        }
        if (::symlink(strSocket.GetPtr(), strLink.GetPtr()) == 0) {
            m_strLink = strLink;
            m_strTarget = strSocket;
        }
    }
    ControlLink(const ControlLink&) = delete;
    ControlLink& operator=(const ControlLink&) = delete;
    ~ControlLink() {
        if (m_strLink.IsEmpty()) {
            return;
        }
        char target[4096];
        ssize_t n = ::readlink(m_strLink.GetPtr(), target, sizeof(target) - 1);
        if (n >= 0 && static_cast<std::uint32_t>(n) == m_strTarget.Length() &&
            std::memcmp(target, m_strTarget.GetPtr(), static_cast<std::size_t>(n)) == 0) {
            ::unlink(m_strLink.GetPtr());
        }
    }

private:
    ZYTString m_strLink;
    ZYTString m_strTarget;
};

}  // namespace

std::uint32_t ZYTMaintenanceThread::Run() {
    std::uint32_t dwInterval, dwClientTimeLimit;
    ZYTString strControlPath, strConfigPath;
    try {
        ZYTThreadLockHandler hold(m_SettingsLock);
        hold.Lock();
        dwInterval = m_dwInterval;
        dwClientTimeLimit = m_dwClientTimeLimit;
        strControlPath = m_strControlPath;
        strConfigPath = m_strConfigPath;
        if (strControlPath.IsEmpty() && GetEngineDirectory(strControlPath)) {
            strControlPath += ZYT_CONTROL_SOCKET_NAME;
        }
    } catch (...) {
        return 1;
    }
    // Without the socket the engine still flushes; settings changes then
    // need a restart.
    ZYTControlSocket control;
    const bool bOwnName = control.Listen(strControlPath);
    if (!bOwnName && !strControlPath.IsEmpty()) {
        // Another process on the same engine directory (a server's other
        // worker) may serve the name: this one listens on the name + "." +
        // its process id then, where the console finds it too.
        control.Listen(strControlPath + "." + static_cast<std::uint32_t>(::getpid()));
    }
    if (!control.IsListening()) {
        // Said once, at start: nothing else tells an administrator why
        // zyt-control cannot reach this engine.
        std::fprintf(stderr,
                     "ZYT: no control socket at %s: %s; zyt-control cannot reach this engine "
                     "(a settings change needs a restart)\n",
                     strControlPath.GetPtr(), control.GetFailure().GetPtr());
    }
    ControlLink link(bOwnName ? strControlPath : ZYTString());

    const int fdStop = GetStopEvent().GetHandle();
    std::int64_t nDeadline = NowMilliseconds() + dwInterval;
    while (!IsStopRequested()) {
        std::int64_t nLeft = nDeadline - NowMilliseconds();
        if (nLeft <= 0) {
            FlushEngines();
            m_dwFlushes.fetch_add(1, std::memory_order_acq_rel);
            // A flush that took longer than the interval does not pile up
            // flushes to catch up with.
            nDeadline += dwInterval;
            std::int64_t nNow = NowMilliseconds();
            if (nDeadline <= nNow) {
                nDeadline = nNow + dwInterval;
            }
            continue;
        }
        pollfd pfds[2] = {{fdStop, POLLIN, 0}, {control.GetHandle(), POLLIN, 0}};
        int n = ::poll(pfds, control.IsListening() ? 2 : 1, static_cast<int>(nLeft));
        if (n < 0) {
            if (errno != EINTR) {
                // The socket cannot be waited for: go on with the flushes.
                control.Close();
            }
            continue;
        }
        if ((pfds[0].revents & POLLIN) != 0) {
            break;
        }
        if (control.IsListening() && (pfds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            control.Close();
            continue;
        }
        if (control.IsListening() && (pfds[1].revents & POLLIN) != 0) {
            std::uint32_t dwCommand = 0;
            if (control.ReadCommand(dwClientTimeLimit, fdStop, dwCommand) &&
                dwCommand == ZYTControlSocket::COMMAND_RELOAD) {
                Reload(strConfigPath);
            }
            // The client learns that its command was handled when the
            // connection closes.
            control.Finish();
        }
    }
    return 0;
}
