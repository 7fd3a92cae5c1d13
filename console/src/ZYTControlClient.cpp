// The control client over an AF_UNIX stream socket.
#include "ZYTControlClient.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The socket name in the engine directory; other processes on the same directory listen on this
// name followed by "." and a suffix.
const char kSocketName[] = "_ZYTControlPipe";

// Owns one socket descriptor and closes it on destruction; copying is deleted so it is closed only
// once, and SOCK_CLOEXEC keeps it from being inherited across exec.
class Socket {
public:
    Socket() : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Formats "what: reason" from errno text, e.g. "cannot create a socket: Too many open files".
std::string SystemError(const std::string& strWhat, int nError) {
    return strWhat + ": " + std::strerror(nError);
}

}  // namespace

// "/opt/e" and "/opt/e/" both give "/opt/e/_ZYTControlPipe"; an empty directory gives the bare
// name, relative to the current directory.
std::string ZYTControlSocketPath(const std::string& strEngineDir) {
    if (strEngineDir.empty()) {
        return kSocketName;
    }
    if (strEngineDir.back() == '/') {
        return strEngineDir + kSocketName;
    }
    return strEngineDir + "/" + kSocketName;
}

namespace {

// Sends the command to the engine listening at strPath.
ZYTControlResult SendTo(const std::string& strPath, std::uint32_t dwCommand,
                        std::uint32_t dwTimeLimit, std::string& strError) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The path needs a terminating zero byte, left in place by the memset, so a path as long as
    // sun_path is rejected.
    if (strPath.size() >= sizeof(address.sun_path)) {
        strError = "the engine directory is too long for its control socket: " + strPath;
        return ZYTControlResult::FAILED;
    }
    std::memcpy(address.sun_path, strPath.c_str(), strPath.size());
    Socket socket;
    if (socket.Get() < 0) {
        strError = SystemError("cannot create a socket", errno);
        return ZYTControlResult::FAILED;
    }
    int r;
    // Retries connect when a signal interrupts it.
    do {
        r = ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int nError = errno;
        strError = SystemError("no engine listens at " + strPath, nError);
        // No socket file, or one left behind by an engine that is gone.
        return nError == ENOENT || nError == ECONNREFUSED ? ZYTControlResult::NO_ENGINE
                                                          : ZYTControlResult::FAILED;
    }
    unsigned char bytes[4];
    // Little-endian: 0x04030201 is sent as the bytes 01 02 03 04.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(dwCommand >> (8 * i));
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE that
        // would end the process.
        n = ::send(socket.Get(), bytes, sizeof(bytes), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // Shutting down the write side gives the engine end-of-file, which marks the end of the
    // command.
    if (n != static_cast<ssize_t>(sizeof(bytes)) || ::shutdown(socket.Get(), SHUT_WR) != 0) {
        strError = SystemError("cannot send the command to " + strPath, errno);
        return ZYTControlResult::FAILED;
    }
    // The engine closes the connection once it has handled the command.
    pollfd pfd = {socket.Get(), POLLIN, 0};
    // Waits up to dwTimeLimit milliseconds; a result of 0 means the engine neither closed the
    // connection nor sent anything in time.
    do {
        r = ::poll(&pfd, 1, static_cast<int>(dwTimeLimit));
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        strError = "the engine at " + strPath + " did not answer in time";
        return ZYTControlResult::FAILED;
    }
    char c;
    // A read of 0 (an orderly close) or a reset connection means the command was handled; any byte
    // received counts as an unexpected answer.
    n = ::read(socket.Get(), &c, 1);
    if (n != 0 && !(n < 0 && errno == ECONNRESET)) {
        strError = "the engine at " + strPath + " answered unexpectedly";
        return ZYTControlResult::FAILED;
    }
    return ZYTControlResult::HANDLED;
}

}  // namespace

// Collapses the three outcomes to true only for HANDLED.
bool ZYTSendControlCommand(const std::string& strEngineDir, std::uint32_t dwCommand,
                           std::uint32_t dwTimeLimit, std::string& strError) {
    return ZYTSendControlCommandEx(strEngineDir, dwCommand, dwTimeLimit, strError) ==
           ZYTControlResult::HANDLED;
}

ZYTControlResult ZYTSendControlCommandEx(const std::string& strEngineDir, std::uint32_t dwCommand,
                                         std::uint32_t dwTimeLimit, std::string& strError) {
    const std::string strPath = ZYTControlSocketPath(strEngineDir);
    ZYTControlResult result = SendTo(strPath, dwCommand, dwTimeLimit, strError);
    bool bHandled = result == ZYTControlResult::HANDLED;
    bool bFailed = result == ZYTControlResult::FAILED;
    // Further processes on the same engine directory (the workers of a
    // server, a second server) listen on the name followed by "." and their
    // process id: each gets the command too.
    const std::string strDir = strPath.substr(0, strPath.size() - (sizeof(kSocketName) - 1));
    const std::string strPrefix = std::string(kSocketName) + ".";
    DIR* dir = ::opendir(strDir.empty() ? "." : strDir.c_str());
    if (dir != nullptr) {
        while (dirent* entry = ::readdir(dir)) {
            // Only entries beginning with "_ZYTControlPipe." are tried; the main socket itself
            // does not match the prefix.
            if (std::strncmp(entry->d_name, strPrefix.c_str(), strPrefix.size()) != 0) {
                continue;
            }
            std::string strOther;
            switch (SendTo(strDir + entry->d_name, dwCommand, dwTimeLimit, strOther)) {
                case ZYTControlResult::HANDLED:
                    bHandled = true;
                    break;
                case ZYTControlResult::FAILED:
                    // Keeps the message of the first failure, whether from the main socket or from
                    // the first failing process socket.
                    if (!bFailed) {
                        bFailed = true;
                        strError = strOther;
                    }
                    break;
                case ZYTControlResult::NO_ENGINE:
                    break;  // left by a process that ended
            }
        }
        ::closedir(dir);
    }
    // Any failure wins over success; otherwise one handled command is enough for HANDLED, and
    // NO_ENGINE remains only when nothing listened anywhere.
    if (bFailed) {
        return ZYTControlResult::FAILED;
    }
    return bHandled ? ZYTControlResult::HANDLED : ZYTControlResult::NO_ENGINE;
}
