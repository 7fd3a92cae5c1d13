// ZYTSocket.h - IPv4 addresses and TCP sockets for page code and for ZYTMail.
//
// A thin class layer over the system's sockets: addresses (ZYTSocketAddress,
// ZYTIPAddress), a socket base with a blocking mode and waits
// (ZYTSocketBase), a connected stream socket (ZYTSocket, ZYTTCPSocket) and a
// listening socket (ZYTServerSocket, ZYTTCPServerSocket).
//
//     ZYTTCPServerSocket server;                ZYTTCPSocket client;
//     server.BindAny(8025);                     ZYTIPAddress to;
//     server.Listen(5);                         to.SetIPAddress(127, 0, 0, 1, 8025);
//     ZYTTCPSocket peer;                        client.Connect(to);
//     server.Accept(peer);                      client.Send(ZYTString("hi"));
//
// Failures: every operation returns false (or 0) and leaves the reason in the
// calling thread's last socket error, read with GetError() (an errno value:
// EWOULDBLOCK, ECONNABORTED, ECONNRESET, ...). Nothing throws. Send and
// Receive are single system calls: Send may move fewer bytes than asked
// (GetBytes() tells how many), and the caller sends the rest. Sending never
// raises SIGPIPE; a closed peer is an error result (EPIPE).
//
// A socket object owns its descriptor and closes it (after a shutdown) when
// destroyed; socket objects are not copied. One object is used by one thread
// at a time.
#ifndef ZYT_SOCKET_H
#define ZYT_SOCKET_H

#include <sys/socket.h>

#include <cstdint>

#include "ZYTBuffer.h"
#include "ZYTObject.h"
#include "ZYTString.h"

// A 16-byte socket address.
class ZYT_API ZYTSocketAddress : public ZYTObject {
public:
    // All 16 bytes zero.
    ZYTSocketAddress();
    ~ZYTSocketAddress() override;

    const sockaddr& GetSocketAddress() const { return m_Address; }
    // Copies 16 bytes from address.
    void SetSocketAddress(sockaddr& address);

protected:
    sockaddr m_Address;
};

// An IPv4 address and port: family AF_INET, port and address in network byte
// order, eight zero bytes.
class ZYT_API ZYTIPAddress : public ZYTSocketAddress {
public:
    ZYTIPAddress();
    ~ZYTIPAddress() override;

    // a.b.c.d (a is the first byte on the wire) and port.
    void SetIPAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d,
                      unsigned short port);
    // An address in host byte order (127.0.0.1 is 2130706433) and port.
    void SetIPAddress(std::uint32_t dwAddress, unsigned short port);
    // The IPv4 address of a dotted address or host name, in host byte order;
    // 0 when it cannot be resolved.
    static std::uint32_t ResolveName(const ZYTString& strName);
    // Resolves the name and sets address and port; false (nothing changed)
    // when it cannot be resolved.
    bool SetIPAddressByName(const ZYTString& strName, unsigned short port);
};

// What every socket has: the descriptor, the blocking mode, the bound flag and
// the waits.
class ZYT_API ZYTSocketBase : public ZYTObject {
public:
    // The value of a socket that is not there (also the descriptor value
    // returned by operator unsigned int then).
    static constexpr unsigned int INVALID_SOCKET_VALUE = 0xFFFFFFFFu;

    ZYTSocketBase();
    ZYTSocketBase(const ZYTSocketBase&) = delete;
    ZYTSocketBase& operator=(const ZYTSocketBase&) = delete;
    // Shuts down and closes the socket still held.
    ~ZYTSocketBase() override;

    // The errno value of the last failed socket operation of this thread.
    int GetError() const;
    // Switches a held socket to blocking or non-blocking; false (old mode
    // kept) when that fails. Without a socket the mode is kept for the next
    // one made. True otherwise.
    bool SetBlockingMode(bool bBlocking);
    bool GetBlockingMode() const { return m_bBlocking; }
    // Binds to the address, making the socket first when there is none.
    bool Bind(const ZYTSocketAddress& address);
    // Binds to any local address; the base does nothing and returns true.
    virtual bool BindAny();
    // Makes and configures a new socket (closing one held).
    virtual bool SetupSocket() = 0;
    // Makes the bare socket.
    virtual bool CreateSocket() = 0;
    bool IsValid() const { return m_nSocket >= 0; }
    // The descriptor; INVALID_SOCKET_VALUE when there is none.
    operator unsigned int() const { return static_cast<unsigned int>(m_nSocket); }
    // Wait up to ms milliseconds (0 polls) for the socket to become readable,
    // writable, to have urgent data, or any of the three. False when the wait
    // fails (also without a socket); true otherwise, and IsTimeout() tells
    // whether the time ran out with the socket not ready. A closed or failed
    // connection counts as ready.
    bool WaitRead(std::uint32_t ms) const;
    bool WaitWrite(std::uint32_t ms) const;
    bool WaitExcept(std::uint32_t ms) const;
    bool Wait(std::uint32_t ms) const;
    bool IsTimeout() const { return m_bTimedOut; }
    void ClearTimeout() { m_bTimedOut = false; }
    // Shuts down and closes the socket held, then takes the descriptor and
    // the mode as they are (no call is made on it) and counts as bound; the
    // object owns the descriptor from now on. True.
    bool SetSocket(unsigned int nSocket, bool bBlocking);

protected:
    // Closes the held socket, with a shutdown first when bShutdown is set.
    void CloseSocket(bool bShutdown);
    // The common part of the SetupSocket of both kinds: a new socket with the
    // buffer sizes (and address reuse when asked) and the blocking mode.
    bool SetupCommon(bool bReuseAddress);
    // Binds the held (or a new) socket to 0.0.0.0:port.
    bool BindAnyPort(unsigned short port);
    // Makes the bare IPv4 TCP socket.
    bool CreateTcpSocket();

    bool m_bBlocking;
    int m_nSocket;
    bool m_bBound;
    mutable bool m_bTimedOut;

private:
    bool WaitFor(short events, std::uint32_t ms) const;
};

// A connected stream socket.
class ZYT_API ZYTSocket : public ZYTSocketBase {
public:
    ZYTSocket();
    ~ZYTSocket() override;

    // Connects to the address, making and binding the socket first when
    // needed. A non-blocking socket whose connection is under way also gives
    // true: wait for writability (or Wait) before using it.
    bool Connect(const ZYTSocketAddress& address);
    // Shuts down and closes the socket; the object can connect again.
    void Disconnect();
    // Closes a held socket and makes a new one with address reuse, 64 KiB
    // buffers and the stored blocking mode. False leaves no socket.
    bool SetupSocket() override;
    bool CreateSocket() override = 0;
    // Everything that has arrived and can be read now, without waiting; an
    // empty buffer when nothing has. False (empty buffer) on failure.
    virtual bool ReceiveAll(ZYTBuffer& buffer) const;
    // A non-zero size first resizes the buffer to size; then one receive into
    // the whole buffer. The buffer keeps its size; GetBytes() tells how much
    // is valid (0 when the peer has closed).
    virtual bool Receive(ZYTBuffer& buffer, std::uint32_t dwSize) const;
    // One receive of at most size bytes; GetBytes() as above.
    virtual bool Receive(void* pBuffer, std::uint32_t dwSize) const;
    // One send of the bytes; GetBytes() is the number sent, possibly fewer.
    virtual bool Send(const ZYTBuffer& buffer) const;
    virtual bool Send(const ZYTString& strText) const;
    virtual bool Send(const void* pData, std::uint32_t dwLength) const;
    // The bytes moved by the last Send or Receive (the argument is unused).
    std::uint32_t GetBytes(bool bUnused = false) const {
        (void)bUnused;
        return m_dwBytes;
    }

protected:
    mutable std::uint32_t m_dwBytes;
};

// An IPv4 TCP stream socket.
class ZYT_API ZYTTCPSocket : public ZYTSocket {
public:
    ZYTTCPSocket();
    ~ZYTTCPSocket() override;
    // Binds to 0.0.0.0 and any port.
    bool BindAny() override;
    bool CreateSocket() override;
    // Binds to 0.0.0.0:port.
    virtual bool BindAny(unsigned short port);
};

// A listening socket.
class ZYT_API ZYTServerSocket : public ZYTSocketBase {
public:
    ZYTServerSocket();
    ~ZYTServerSocket() override;

    // Listens on the bound socket; false when it is not bound (bind it first,
    // e.g. with BindAny(port)).
    bool Listen(int nBacklog);
    // Takes the next connection into client (whose old socket is closed) and
    // the peer's address into from. The client's blocking mode is the
    // server's. False when no connection could be taken (EWOULDBLOCK on a
    // non-blocking server with none waiting).
    bool Accept(ZYTSocket& client, ZYTSocketAddress& from) const;
    bool Accept(ZYTSocket& client) const;
    // Closes a held socket and makes a new one with 64 KiB buffers and the
    // stored blocking mode (no address reuse). False leaves no socket.
    bool SetupSocket() override;
    bool CreateSocket() override = 0;
};

// An IPv4 TCP listening socket.
class ZYT_API ZYTTCPServerSocket : public ZYTServerSocket {
public:
    ZYTTCPServerSocket();
    ~ZYTTCPServerSocket() override;
    // Binds to 0.0.0.0 and any port.
    bool BindAny() override;
    bool CreateSocket() override;
    // Binds to 0.0.0.0:port.
    virtual bool BindAny(unsigned short port);
};

#endif  // ZYT_SOCKET_H
