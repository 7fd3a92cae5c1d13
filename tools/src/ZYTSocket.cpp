/*
 * Wraps POSIX sockets. Addresses are 16-byte sockaddr values. A base class owns one descriptor and
 * handles option setup, blocking mode and poll-based waits. A client class connects, sends and
 * receives, and a server class binds, listens and accepts. Subclasses supply CreateSocket,
 * SetupSocket and BindAny. Bind, Connect and Listen create the descriptor on first use through
 * SetupSocket, which applies reuse, buffer sizes and the recorded blocking mode. Every failure
 * returns false after storing its errno.
 */
#include "ZYTSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

// Every socket call of the library is in this file. A failing call leaves its
// errno in the thread's last socket error, so that later calls (close, a
// cleanup) cannot overwrite the reason before GetError() reads it.

namespace {

// Shared by every socket on the thread. Success does not reset it, so it holds the last failure
// until another one replaces it.
thread_local int t_nLastError = 0;

// Returns false so that a failure can be recorded and returned in one statement.
bool Fail(int nError) {
    t_nLastError = nError;
    return false;
}

bool FailErrno() {
    return Fail(errno);
}

// Used for both the receive and the send buffer size, 64 KiB each.
constexpr int kBufferSize = 65536;

}  // namespace

// --- addresses ----------------------------------------------------------------

ZYTSocketAddress::ZYTSocketAddress() {
    // An address that was never set is all zero bytes, family included.
    std::memset(&m_Address, 0, sizeof m_Address);
}

ZYTSocketAddress::~ZYTSocketAddress() = default;

// Copies sizeof m_Address bytes, so the source must be at least a full sockaddr.
void ZYTSocketAddress::SetSocketAddress(sockaddr& address) {
    std::memcpy(&m_Address, &address, sizeof m_Address);
}

ZYTIPAddress::ZYTIPAddress() = default;

ZYTIPAddress::~ZYTIPAddress() = default;

// Packs the four parts in host order. For example 192, 168, 0, 1 gives 0xC0A80001, which the other
// overload converts to network order.
void ZYTIPAddress::SetIPAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d,
                                unsigned short port) {
    SetIPAddress((std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | d,
                 port);
}

// dwAddress and port are in host order. Zeroing first leaves sin_zero clear.
void ZYTIPAddress::SetIPAddress(std::uint32_t dwAddress, unsigned short port) {
    sockaddr_in in;
    std::memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(dwAddress);
    static_assert(sizeof in == sizeof m_Address, "IPv4 address fills the 16 bytes");
    std::memcpy(&m_Address, &in, sizeof in);
}

std::uint32_t ZYTIPAddress::ResolveName(const ZYTString& strName) {
    in_addr address;
    if (inet_pton(AF_INET, strName.GetPtr(), &address) == 1) {
        return ntohl(address.s_addr);
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(strName.GetPtr(), nullptr, &hints, &pResult) != 0 || pResult == nullptr) {
        return 0;
    }
    std::uint32_t dwAddress = 0;
    for (addrinfo* p = pResult; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
            dwAddress = ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(pResult);
    return dwAddress;
}

// A failed lookup returns false and leaves the stored address as it was.
bool ZYTIPAddress::SetIPAddressByName(const ZYTString& strName, unsigned short port) {
    std::uint32_t dwAddress = ResolveName(strName);
    if (dwAddress == 0) {
        return false;
    }
    SetIPAddress(dwAddress, port);
    return true;
}

// --- ZYTSocketBase ------------------------------------------------------------

ZYTSocketBase::ZYTSocketBase()
    : m_bBlocking(true), m_nSocket(-1), m_bBound(false), m_bTimedOut(false) {}

// Shuts down both directions before closing, so the peer sees the end of the stream.
ZYTSocketBase::~ZYTSocketBase() {
    CloseSocket(true);
}

// Reports the calling thread's last failure, which may come from another socket on that thread.
int ZYTSocketBase::GetError() const {
    return t_nLastError;
}

// Setting -1 after close makes a second call do nothing.
void ZYTSocketBase::CloseSocket(bool bShutdown) {
    if (m_nSocket >= 0) {
        if (bShutdown) {
            ::shutdown(m_nSocket, SHUT_RDWR);
        }
        ::close(m_nSocket);
        m_nSocket = -1;
    }
}

// Without a descriptor the mode is only recorded. SetupCommon applies it when the socket is
// created.
bool ZYTSocketBase::SetBlockingMode(bool bBlocking) {
    if (m_nSocket >= 0) {
        int nNonBlocking = bBlocking ? 0 : 1;
        if (::ioctl(m_nSocket, FIONBIO, &nNonBlocking) != 0) {
            return FailErrno();
        }
    }
    m_bBlocking = bBlocking;
    return true;
}

// Creates the descriptor on first use. sizeof(sockaddr) is 16, which an IPv4 sockaddr_in fills
// exactly.
bool ZYTSocketBase::Bind(const ZYTSocketAddress& address) {
    if (m_nSocket < 0 && !SetupSocket()) {
        return false;
    }
    if (::bind(m_nSocket, &address.GetSocketAddress(), sizeof(sockaddr)) != 0) {
        return FailErrno();
    }
    m_bBound = true;
    return true;
}

// Binds nothing here. The TCP subclasses override this to bind the any-address on port 0.
bool ZYTSocketBase::BindAny() {
    return true;
}

// Address 0 is INADDR_ANY. Port 0 lets the system pick a free port.
bool ZYTSocketBase::BindAnyPort(unsigned short port) {
    ZYTIPAddress any;
    any.SetIPAddress(0u, port);
    return Bind(any);
}

bool ZYTSocketBase::CreateTcpSocket() {
    // Close-on-exec: pages run inside a server that starts compilers.
    int nSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (nSocket < 0) {
        m_nSocket = -1;
        return FailErrno();
    }
    m_nSocket = nSocket;
    return true;
}

// Drops any old descriptor without a shutdown, clears m_bBound and creates a new one through the
// subclass. errno is saved before CloseSocket so the close cannot replace the reason for the
// failure.
bool ZYTSocketBase::SetupCommon(bool bReuseAddress) {
    CloseSocket(false);
    m_bBound = false;
    if (!CreateSocket()) {
        return false;
    }
    int nOne = 1;
    int nSize = kBufferSize;
    int nNonBlocking = m_bBlocking ? 0 : 1;
    if ((bReuseAddress &&
         ::setsockopt(m_nSocket, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne) != 0) ||
        ::setsockopt(m_nSocket, SOL_SOCKET, SO_RCVBUF, &nSize, sizeof nSize) != 0 ||
        ::setsockopt(m_nSocket, SOL_SOCKET, SO_SNDBUF, &nSize, sizeof nSize) != 0 ||
        ::ioctl(m_nSocket, FIONBIO, &nNonBlocking) != 0) {
        int nError = errno;
        CloseSocket(false);
        return Fail(nError);
    }
    return true;
}

// Returns true both when the socket is ready and when the time runs out. Only m_bTimedOut tells
// the two apart. For example, with ms = 5000 and a signal after 2000 ms, poll runs again with
// about 3000.
bool ZYTSocketBase::WaitFor(short events, std::uint32_t ms) const {
    m_bTimedOut = false;
    if (m_nSocket < 0) {
        return Fail(ENOTSOCK);
    }
    pollfd fd;
    fd.fd = m_nSocket;
    fd.events = events;
    // A signal does not shorten the wait: it goes on with the time left.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::int64_t left = ms;
    for (;;) {
        fd.revents = 0;
        int n = ::poll(&fd, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (n > 0) {
            // POLLNVAL means the descriptor is not open, so it is reported as EBADF instead of as
            // ready.
            if (fd.revents & POLLNVAL) {
                return Fail(EBADF);
            }
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return FailErrno();
        }
        left = std::chrono::duration_cast<std::chrono::milliseconds>(
                   end - std::chrono::steady_clock::now())
                   .count();
        // A poll that returns 0 before the deadline loops again with the time left, and only
        // counts as a timeout once that time is used up.
        if (n == 0 && left <= 0) {
            m_bTimedOut = true;
            return true;
        }
        // A signal that arrives after the deadline makes the next poll run with 0. A negative
        // timeout would make poll wait forever.
        if (left < 0) {
            left = 0;
        }
    }
}

bool ZYTSocketBase::WaitRead(std::uint32_t ms) const {
    return WaitFor(POLLIN, ms);
}

bool ZYTSocketBase::WaitWrite(std::uint32_t ms) const {
    return WaitFor(POLLOUT, ms);
}

// POLLPRI waits for urgent (out-of-band) data only.
bool ZYTSocketBase::WaitExcept(std::uint32_t ms) const {
    return WaitFor(POLLPRI, ms);
}

// Ready means readable, writable or urgent data, whichever comes first.
bool ZYTSocketBase::Wait(std::uint32_t ms) const {
    return WaitFor(POLLIN | POLLOUT | POLLPRI, ms);
}

// Adopts a descriptor that is already open and closes the previous one. Marking it bound stops
// Connect from binding it again. The blocking flag is only recorded, not applied to the
// descriptor.
bool ZYTSocketBase::SetSocket(unsigned int nSocket, bool bBlocking) {
    CloseSocket(true);
    m_nSocket = static_cast<int>(nSocket);
    m_bBlocking = bBlocking;
    m_bBound = true;
    return true;
}

// --- ZYTSocket -----------------------------------------------------------------

ZYTSocket::ZYTSocket() : m_dwBytes(0) {}

ZYTSocket::~ZYTSocket() = default;

// Client sockets set SO_REUSEADDR.
bool ZYTSocket::SetupSocket() {
    return SetupCommon(true);
}

// In non-blocking mode an in-progress connect returns true with that code in the last error. The
// result is learned by waiting for the socket to become writable.
bool ZYTSocket::Connect(const ZYTSocketAddress& address) {
    if (m_nSocket < 0 && !SetupSocket()) {
        return false;
    }
    if (!m_bBound && !BindAny()) {
        return false;
    }
    if (::connect(m_nSocket, &address.GetSocketAddress(), sizeof(sockaddr)) == 0) {
        return true;
    }
    int nError = errno;
    if (!m_bBlocking && (nError == EINPROGRESS || nError == EWOULDBLOCK || nError == EAGAIN ||
                         nError == EALREADY)) {
        t_nLastError = nError;
        return true;
    }
    return Fail(nError);
}

void ZYTSocket::Disconnect() {
    if (m_nSocket >= 0) {
        CloseSocket(true);
        m_bBound = false;
    }
}

// A single send call that may take only part of the data. m_dwBytes holds the count accepted, and
// stays 0 on failure.
bool ZYTSocket::Send(const void* pData, std::uint32_t dwLength) const {
    m_dwBytes = 0;
    // MSG_NOSIGNAL: a peer that has gone away must not end the whole server.
    ssize_t n = ::send(m_nSocket, pData, dwLength, MSG_NOSIGNAL);
    if (n < 0) {
        return FailErrno();
    }
    m_dwBytes = static_cast<std::uint32_t>(n);
    return true;
}

bool ZYTSocket::Send(const ZYTBuffer& buffer) const {
    return Send(buffer.GetPtr(), buffer.GetSize());
}

bool ZYTSocket::Send(const ZYTString& strText) const {
    return Send(strText.GetPtr(), strText.Length());
}

// true with m_dwBytes 0 means the peer closed the stream.
bool ZYTSocket::Receive(void* pBuffer, std::uint32_t dwSize) const {
    m_dwBytes = 0;
    ssize_t n = ::recv(m_nSocket, pBuffer, dwSize, 0);
    if (n < 0) {
        return FailErrno();
    }
    m_dwBytes = static_cast<std::uint32_t>(n);
    return true;
}

// A dwSize of 0 keeps the buffer's current size and fills up to that.
bool ZYTSocket::Receive(ZYTBuffer& buffer, std::uint32_t dwSize) const {
    if (dwSize != 0) {
        buffer.SetSize(dwSize);
    }
    return Receive(buffer.GetPtr(), buffer.GetSize());
}

// Takes only what FIONREAD reports as queued now and never waits. With nothing queued it returns
// true with an empty buffer. Any failure also empties the buffer.
bool ZYTSocket::ReceiveAll(ZYTBuffer& buffer) const {
    buffer.Empty();
    int nAvailable = 0;
    if (::ioctl(m_nSocket, FIONREAD, &nAvailable) != 0) {
        return FailErrno();
    }
    ZYTBuffer work;
    while (nAvailable > 0) {
        if (!Receive(work, static_cast<std::uint32_t>(nAvailable))) {
            buffer.Empty();
            return false;
        }
        if (m_dwBytes == 0) {
            break;  // the peer closed while the count said otherwise
        }
        buffer.Add(work.GetPtr(), m_dwBytes);
        if (::ioctl(m_nSocket, FIONREAD, &nAvailable) != 0) {
            buffer.Empty();
            return FailErrno();
        }
    }
    return true;
}

ZYTTCPSocket::ZYTTCPSocket() = default;

ZYTTCPSocket::~ZYTTCPSocket() = default;

bool ZYTTCPSocket::BindAny() {
    return BindAnyPort(0);
}

bool ZYTTCPSocket::BindAny(unsigned short port) {
    return BindAnyPort(port);
}

bool ZYTTCPSocket::CreateSocket() {
    return CreateTcpSocket();
}

// --- ZYTServerSocket -----------------------------------------------------------

ZYTServerSocket::ZYTServerSocket() = default;

ZYTServerSocket::~ZYTServerSocket() = default;

// Server sockets are set up without SO_REUSEADDR.
bool ZYTServerSocket::SetupSocket() {
    return SetupCommon(false);
}

// Bind must come first. A socket created here has m_bBound cleared by SetupCommon, so Listen then
// always fails with EINVAL.
bool ZYTServerSocket::Listen(int nBacklog) {
    if (m_nSocket < 0 && !SetupSocket()) {
        return false;
    }
    // The system would bind an unbound socket to some port by itself; a
    // server socket listens only where it was bound.
    if (!m_bBound) {
        return Fail(EINVAL);
    }
    if (::listen(m_nSocket, nBacklog) != 0) {
        return FailErrno();
    }
    return true;
}

// The new descriptor gets close-on-exec, plus non-blocking when the server socket is non-blocking.
// SetSocket closes any descriptor the client object already held.
bool ZYTServerSocket::Accept(ZYTSocket& client, ZYTSocketAddress& from) const {
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    // The accepted socket takes the server's mode, so the mode the client
    // reports is the mode it has.
    int nFlags = SOCK_CLOEXEC | (m_bBlocking ? 0 : SOCK_NONBLOCK);
    int nSocket = ::accept4(m_nSocket, reinterpret_cast<sockaddr*>(&peer), &length, nFlags);
    if (nSocket < 0) {
        return FailErrno();
    }
    sockaddr address;
    std::memset(&address, 0, sizeof address);
    // Copies at most the 16 bytes a sockaddr holds. An IPv4 peer fits in that.
    std::memcpy(&address, &peer, length < sizeof address ? length : sizeof address);
    from.SetSocketAddress(address);
    client.SetSocket(static_cast<unsigned int>(nSocket), m_bBlocking);
    return true;
}

bool ZYTServerSocket::Accept(ZYTSocket& client) const {
    ZYTSocketAddress from;
    return Accept(client, from);
}

ZYTTCPServerSocket::ZYTTCPServerSocket() = default;

ZYTTCPServerSocket::~ZYTTCPServerSocket() = default;

bool ZYTTCPServerSocket::BindAny() {
    return BindAnyPort(0);
}

bool ZYTTCPServerSocket::BindAny(unsigned short port) {
    return BindAnyPort(port);
}

bool ZYTTCPServerSocket::CreateSocket() {
    return CreateTcpSocket();
}
