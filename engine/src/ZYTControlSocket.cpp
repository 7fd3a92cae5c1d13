// The control socket over AF_UNIX stream sockets and poll(2).
#include "ZYTControlSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char ZYT_CONTROL_SOCKET_NAME[] = "_ZYTControlPipe";

namespace {

// CLOCK_MONOTONIC is not moved by changes to the wall clock, so a clock change cannot stretch or
// cut ReadCommand's time limit; tv_sec 5 and tv_nsec 250000000 give 5250.
std::int64_t NowMilliseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool MakeAddress(const ZYTString& strPath, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The length must stay below sizeof(sun_path), so the byte after the copied path is still zero
    // from the memset and ends the name.
    if (strPath.IsEmpty() || strPath.Length() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, strPath.GetPtr(), strPath.Length());
    return true;
}

// True when a socket file at the address has no listener behind it: what an
// engine that died leaves behind.
bool IsStale(const sockaddr_un& address) {
    struct stat st;
    // A missing path or a file that is not a socket is never called stale, so Listen never unlinks
    // an ordinary file that happens to bear the name.
    if (::lstat(address.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return false;
    }
    ZYTHandle probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.IsValid()) {
        return false;
    }
    int r;
    do {
        r = ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (r != 0 && errno == EINTR);
    // Only ECONNREFUSED marks the file as abandoned; any other failure, or a connect that
    // succeeds, leaves the file to whoever owns it.
    return r != 0 && errno == ECONNREFUSED;
}

}  // namespace

ZYTControlSocket::~ZYTControlSocket() {
    Close();
}

bool ZYTControlSocket::Listen(const ZYTString& strPath) {
    Close();
    m_strFailure.Empty();
    sockaddr_un address;
    if (!MakeAddress(strPath, address)) {
        m_strFailure = strPath.IsEmpty() ? "the engine directory is unknown"
                                         : "the path is longer than a Unix socket's 107 bytes";
        return false;
    }
    // SOCK_NONBLOCK makes accept4 in ReadCommand fail with EAGAIN when nobody is queued, instead
    // of blocking the caller.
    ZYTHandle listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.IsValid()) {
        m_strFailure = std::strerror(errno);
        return false;
    }
    const sockaddr* pAddress = reinterpret_cast<const sockaddr*>(&address);
    if (::bind(listener.Get(), pAddress, sizeof(address)) != 0) {
        if (errno != EADDRINUSE) {
            m_strFailure = std::strerror(errno);
            return false;
        }
        // bind reported EADDRINUSE, so a file already holds the name; it is replaced only when no
        // process listens behind it.
        if (!IsStale(address)) {
            m_strFailure = "another running engine serves it";
            return false;
        }
        if (::unlink(address.sun_path) != 0 ||
            ::bind(listener.Get(), pAddress, sizeof(address)) != 0) {
            m_strFailure = std::strerror(errno);
            return false;
        }
    }
    // The mode is set before listen: until then every connection is
    // refused, so nobody but the owner ever gets through.
    struct stat st;
    // The lstat result gives the device and inode that Close later compares before unlinking. The
    // backlog of 1 queues one waiting client.
    if (::chmod(address.sun_path, 0600) != 0 || ::lstat(address.sun_path, &st) != 0 ||
        ::listen(listener.Get(), 1) != 0) {
        m_strFailure = std::strerror(errno);
        ::unlink(address.sun_path);
        return false;
    }
    // The listener is handed to m_Listener only after every step succeeded, so each failure path
    // leaves IsListening false.
    m_Listener.Attach(listener.Detach());
    m_strPath = strPath;
    m_Device = st.st_dev;
    m_Inode = st.st_ino;
    return true;
}

bool ZYTControlSocket::ReadCommand(std::uint32_t dwTimeLimit, int fdStop,
                                   std::uint32_t& dwCommand) {
    // Closing the previous client first keeps one connection open at most, even when the caller
    // skipped Finish.
    Finish();
    int fd;
    do {
        fd = ::accept4(m_Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    m_Client.Attach(fd);
    // A client that neither writes nor closes must not hold up the flushes
    // (or the stop) for more than the time limit.
    const std::int64_t nEnd = NowMilliseconds() + dwTimeLimit;
    unsigned char bytes[4];
    std::uint32_t dwRead = 0;
    while (dwRead < sizeof(bytes)) {
        std::int64_t nLeft = nEnd - NowMilliseconds();
        if (nLeft <= 0) {
            return false;
        }
        pollfd pfds[2] = {{fd, POLLIN, 0}, {fdStop, POLLIN, 0}};
        // With fdStop at -1 only the client's entry is polled.
        int n = ::poll(pfds, fdStop >= 0 ? 2 : 1, static_cast<int>(nLeft));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A readable fdStop ends the read even when command bytes are also waiting.
        if (n < 0 || (pfds[1].revents & POLLIN) != 0) {
            return false;
        }
        if (n == 0) {
            continue;
        }
        ssize_t nGot = ::read(fd, bytes + dwRead, sizeof(bytes) - dwRead);
        // EAGAIN can come from the non-blocking client socket after poll reported it readable; the
        // loop just polls again.
        if (nGot < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (nGot <= 0) {
            return false;  // the client closed early: a short message
        }
        dwRead += static_cast<std::uint32_t>(nGot);
    }
    // Little-endian: bytes 01 00 00 00 give 1, COMMAND_RELOAD.
    dwCommand = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 |
                static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

void ZYTControlSocket::Finish() {
    m_Client.Close();
}

void ZYTControlSocket::Close() {
    Finish();
    if (!m_Listener.IsValid()) {
        return;
    }
    m_Listener.Close();
    // Another engine may have taken the name over meanwhile: its socket
    // file stays.
    struct stat st;
    // Unlinking only when the device and inode still match keeps a newer engine's socket file at
    // the same path.
    if (::lstat(m_strPath.GetPtr(), &st) == 0 && st.st_dev == m_Device && st.st_ino == m_Inode) {
        ::unlink(m_strPath.GetPtr());
    }
}
