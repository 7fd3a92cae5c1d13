/*
 * Tests the socket wrappers against the real TCP stack on 127.0.0.1. It covers the address byte
 * layout and name resolution, a blocking client and server exchanging data, read and write waits
 * with their timeout flag, and non-blocking connect, accept and partial sends. It also covers
 * failures such as a missing socket, an unbound listen and a refused connect. Each test builds its
 * own listening socket on a port the system chooses, so no fixed free port is needed.
 */
#include "ZYTSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// A listening socket on 127.0.0.1 and a port the system picked.
struct LoopbackServer {
    // The blocking mode is set before Bind, so the listening socket starts in that mode, and in
    // the non-blocking test so does every socket it accepts; port 0 asks the system for any free
    // port.
    explicit LoopbackServer(bool bBlocking = true) {
        server.SetBlockingMode(bBlocking);
        ZYTIPAddress any;
        any.SetIPAddress(127, 0, 0, 1, 0);
        // Listen runs only when Bind succeeded; when either fails, bound stays false and Pair
        // refuses to connect.
        bound = server.Bind(any) && server.Listen(5);
        sockaddr_in in;
        socklen_t length = sizeof in;
        // The wrapper converts to its descriptor as an unsigned int; getsockname then reports the
        // assigned port in network order, hence the ntohs below.
        getsockname(static_cast<int>(static_cast<unsigned int>(server)),
                    reinterpret_cast<sockaddr*>(&in), &length);
        port = ntohs(in.sin_port);
        address.SetIPAddress(127, 0, 0, 1, port);
    }
    // Connects client to the server and accepts the connection into peer.
    bool Pair(ZYTTCPSocket& client, ZYTTCPSocket& peer) {
        // The short-circuit order matters: nothing is tried on an unbound server, and Accept runs
        // only after Connect has queued a connection, so a blocking Accept does not hang.
        return bound && client.Connect(address) && server.Accept(peer);
    }
    ZYTTCPServerSocket server;
    ZYTIPAddress address;
    unsigned short port = 0;
    bool bound = false;
};

// The 16 address bytes seen as an IPv4 address (copied: a sockaddr is not
// aligned for one).
sockaddr_in In(const ZYTSocketAddress& address) {
    sockaddr_in in;
    std::memcpy(&in, &address.GetSocketAddress(), sizeof in);
    return in;
}

// Takes n bytes rather than the buffer's size, because Receive sizes the buffer to what was asked
// for (64) while GetBytes tells how many arrived (5).
std::string Text(const ZYTBuffer& buffer, std::uint32_t n) {
    return std::string(reinterpret_cast<const char*>(buffer.GetPtr()), n);
}

TEST(ZYTIPAddress, SetIPAddressGivesTheWireBytes) {
    ZYTIPAddress address;
    // A fresh address is all zero bytes.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&address.GetSocketAddress());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p[i], 0) << i;
    }
    address.SetIPAddress(127, 0, 0, 1, 25);
    // The family AF_INET (2) in host order as laid out on a little-endian machine, then port 25 in
    // network order, the four address bytes and eight zero padding bytes.
    const unsigned char expected[16] = {2, 0, 0, 25, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p, expected, 16), 0);

    ZYTIPAddress same;
    // The single-number form takes the address in host order: 2130706433 is 0x7F000001, that is
    // 127.0.0.1.
    same.SetIPAddress(2130706433u, 25);
    EXPECT_EQ(std::memcmp(&same.GetSocketAddress(), expected, 16), 0);

    ZYTSocketAddress copy;
    sockaddr raw = address.GetSocketAddress();
    // Setting the raw bytes back gives the identical 16 bytes.
    copy.SetSocketAddress(raw);
    EXPECT_EQ(std::memcmp(&copy.GetSocketAddress(), expected, 16), 0);
}

TEST(ZYTIPAddress, ResolveNameTakesDottedAddressesAndHostNames) {
    EXPECT_EQ(ZYTIPAddress::ResolveName("127.0.0.1"), 2130706433u);
    EXPECT_EQ(ZYTIPAddress::ResolveName("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(ZYTIPAddress::ResolveName("localhost"), 2130706433u);
    // Names under the reserved .invalid domain never resolve; both they and an empty name give 0.
    EXPECT_EQ(ZYTIPAddress::ResolveName("no-such-host.invalid"), 0u);
    EXPECT_EQ(ZYTIPAddress::ResolveName(""), 0u);

    ZYTIPAddress address;
    address.SetIPAddress(1, 2, 3, 4, 5);
    sockaddr before = address.GetSocketAddress();
    // A failed lookup leaves the previously set address and port untouched.
    EXPECT_FALSE(address.SetIPAddressByName("no-such-host.invalid", 25));
    EXPECT_EQ(std::memcmp(&before, &address.GetSocketAddress(), 16), 0);
    EXPECT_TRUE(address.SetIPAddressByName("localhost", 2525));
    sockaddr_in in = In(address);
    EXPECT_EQ(ntohs(in.sin_port), 2525);
    EXPECT_EQ(ntohl(in.sin_addr.s_addr), 2130706433u);
}

TEST(ZYTSocket, ClientAndServerTalkOverLoopback) {
    LoopbackServer s;
    ASSERT_TRUE(s.bound);
    ZYTTCPSocket client;
    // A default socket holds no descriptor until Connect creates one.
    EXPECT_FALSE(client.IsValid());
    EXPECT_EQ(static_cast<unsigned int>(client), ZYTSocketBase::INVALID_SOCKET_VALUE);
    ASSERT_TRUE(client.Connect(s.address));
    EXPECT_TRUE(client.IsValid());

    ZYTTCPSocket peer;
    ZYTIPAddress from;
    // The two-argument Accept also fills in the peer's address, and a connection accepted from a
    // blocking server is itself blocking.
    ASSERT_TRUE(s.server.Accept(peer, from));
    EXPECT_TRUE(peer.GetBlockingMode());
    sockaddr_in in = In(from);
    EXPECT_EQ(ntohl(in.sin_addr.s_addr), 2130706433u);

    ASSERT_TRUE(client.Send(ZYTString("hello")));
    EXPECT_EQ(client.GetBytes(), 5u);
    ZYTBuffer buffer;
    ASSERT_TRUE(peer.WaitRead(5000));
    EXPECT_FALSE(peer.IsTimeout());
    // Receiving into a buffer resizes it to the requested 64 bytes; the count actually read comes
    // from GetBytes.
    ASSERT_TRUE(peer.Receive(buffer, 64));
    EXPECT_EQ(buffer.GetSize(), 64u);
    EXPECT_EQ(Text(buffer, peer.GetBytes()), "hello");

    char reply[8];
    ASSERT_TRUE(peer.Send("ok", 2));
    ASSERT_TRUE(client.WaitRead(5000));
    // The raw-array overload receives at most sizeof reply bytes.
    ASSERT_TRUE(client.Receive(reply, sizeof reply));
    EXPECT_EQ(std::string(reply, client.GetBytes()), "ok");

    // The peer closes: the client reads 0 bytes, which is not a failure.
    peer.Disconnect();
    // Disconnect releases the descriptor, so the peer counts as invalid again.
    EXPECT_FALSE(peer.IsValid());
    ASSERT_TRUE(client.WaitRead(5000));
    ASSERT_TRUE(client.Receive(reply, sizeof reply));
    EXPECT_EQ(client.GetBytes(), 0u);
}

TEST(ZYTSocket, WaitReadTimesOutWithoutDataAndNotWithData) {
    LoopbackServer s;
    ZYTTCPSocket client;
    ZYTTCPSocket peer;
    ASSERT_TRUE(s.Pair(client, peer));

    // A wait that times out still returns true; only IsTimeout tells it apart from readiness, and
    // the flag stays set until ClearTimeout or a later wait that does not time out.
    EXPECT_TRUE(peer.WaitRead(0));
    EXPECT_TRUE(peer.IsTimeout());
    peer.ClearTimeout();
    EXPECT_FALSE(peer.IsTimeout());

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(peer.WaitRead(150));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(peer.IsTimeout());
    // The lower bound shows the wait lasts the full timeout; the upper bound is loose to allow for
    // slow machines.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));

    // An idle connected socket is writable at once, so zero-millisecond waits succeed without
    // timing out and reset the flag the read wait left.
    EXPECT_TRUE(peer.WaitWrite(0));
    EXPECT_FALSE(peer.IsTimeout());
    EXPECT_TRUE(peer.Wait(0));
    EXPECT_FALSE(peer.IsTimeout());

    ASSERT_TRUE(client.Send("x", 1));
    EXPECT_TRUE(peer.WaitRead(5000));
    EXPECT_FALSE(peer.IsTimeout());
}

TEST(ZYTSocket, WaitsAndCallsWithoutASocketFail) {
    ZYTTCPSocket none;
    // With no descriptor the wait fails and records ENOTSOCK, while Send fails with EBADF.
    EXPECT_FALSE(none.WaitRead(0));
    EXPECT_EQ(none.GetError(), ENOTSOCK);
    char c;
    EXPECT_FALSE(none.Receive(&c, 1));
    EXPECT_FALSE(none.Send(&c, 1));
    EXPECT_EQ(none.GetError(), EBADF);
}

TEST(ZYTSocket, ReceiveAllTakesWhatHasArrivedWithoutWaiting) {
    LoopbackServer s;
    ZYTTCPSocket client;
    ZYTTCPSocket peer;
    ASSERT_TRUE(s.Pair(client, peer));

    ZYTBuffer buffer;
    buffer = ZYTString("old");
    // With nothing arrived, ReceiveAll returns at once, succeeds and leaves the buffer empty,
    // discarding its old contents.
    EXPECT_TRUE(peer.ReceiveAll(buffer));
    EXPECT_EQ(buffer.GetSize(), 0u);

    std::string sent(10000, 'q');
    ASSERT_TRUE(client.Send(sent.data(), static_cast<std::uint32_t>(sent.size())));
    ASSERT_EQ(client.GetBytes(), sent.size());
    std::string got;
    // The 10000 bytes may arrive in several pieces. Each round waits for readability and takes
    // what is there, and because each call replaces the buffer, the pieces are appended to got.
    // The 100-round bound stops a stuck test.
    for (int i = 0; i < 100 && got.size() < sent.size(); ++i) {
        ASSERT_TRUE(peer.WaitRead(1000));
        ASSERT_TRUE(peer.ReceiveAll(buffer));
        got += Text(buffer, buffer.GetSize());
    }
    EXPECT_EQ(got, sent);
}

TEST(ZYTSocket, NonBlockingSocketsConnectAndSendPartially) {
    LoopbackServer s(false);
    ASSERT_TRUE(s.bound);
    EXPECT_FALSE(s.server.GetBlockingMode());
    ZYTTCPSocket peer;
    // Nobody is waiting: a non-blocking accept fails at once.
    EXPECT_FALSE(s.server.Accept(peer));
    // Either errno name may report "would block", so both are accepted.
    EXPECT_TRUE(s.server.GetError() == EWOULDBLOCK || s.server.GetError() == EAGAIN);

    ZYTTCPSocket client;
    ASSERT_TRUE(client.SetBlockingMode(false));
    // A non-blocking connect counts as success while it is still in progress; WaitWrite then waits
    // until the connection is established.
    ASSERT_TRUE(client.Connect(s.address));
    ASSERT_TRUE(client.WaitWrite(5000));
    ASSERT_FALSE(client.IsTimeout());
    ASSERT_TRUE(s.server.WaitRead(5000));
    ASSERT_TRUE(s.server.Accept(peer));
    // The accepted socket takes the server's non-blocking mode, both in the wrapper and in the
    // descriptor's O_NONBLOCK flag.
    EXPECT_FALSE(peer.GetBlockingMode());
    EXPECT_TRUE(fcntl(static_cast<int>(static_cast<unsigned int>(peer)), F_GETFL) & O_NONBLOCK);

    // Nothing read on the other side: one send takes only what fits.
    std::string big(4 * 1024 * 1024, 'z');
    ASSERT_TRUE(client.Send(big.data(), static_cast<std::uint32_t>(big.size())));
    // The first send returns what the socket buffers took: more than nothing, less than all 4 MiB.
    EXPECT_GT(client.GetBytes(), 0u);
    EXPECT_LT(client.GetBytes(), big.size());
    std::uint32_t total = client.GetBytes();
    // Sends the remainder until a send fails because the buffers are full, which on a non-blocking
    // socket gives EWOULDBLOCK or EAGAIN instead of blocking.
    while (client.Send(big.data() + total, static_cast<std::uint32_t>(big.size() - total))) {
        total += client.GetBytes();
    }
    EXPECT_TRUE(client.GetError() == EWOULDBLOCK || client.GetError() == EAGAIN);
}

TEST(ZYTSocket, ListenNeedsABoundSocket) {
    ZYTTCPServerSocket fresh;
    // Listen creates the descriptor before failing, so the socket is valid afterwards even though
    // the unbound listen gives EINVAL.
    EXPECT_FALSE(fresh.Listen(5));
    EXPECT_EQ(fresh.GetError(), EINVAL);
    EXPECT_TRUE(fresh.IsValid());
}

TEST(ZYTSocket, ConnectToAClosedPortFails) {
    // A port that was free a moment ago: nobody listens on it now.
    unsigned short port;
    {
        LoopbackServer s;
        ASSERT_TRUE(s.bound);
        // The server closes at the end of this scope, which frees the port.
        port = s.port;
    }
    ZYTIPAddress address;
    address.SetIPAddress(127, 0, 0, 1, port);
    ZYTTCPSocket client;
    EXPECT_FALSE(client.Connect(address));
    EXPECT_EQ(client.GetError(), ECONNREFUSED);
}

TEST(ZYTSocket, DestroyingAConnectedSocketClosesIt) {
    LoopbackServer s;
    ASSERT_TRUE(s.bound);
    ZYTTCPSocket peer;
    {
        ZYTTCPSocket client;
        // The client's destructor at the end of the scope closes its descriptor.
        ASSERT_TRUE(client.Connect(s.address));
        ASSERT_TRUE(s.server.Accept(peer));
    }
    char c;
    ASSERT_TRUE(peer.WaitRead(5000));
    ASSERT_TRUE(peer.Receive(&c, 1));
    // A receive of 0 bytes is the end of the stream, which shows the connection was closed.
    EXPECT_EQ(peer.GetBytes(), 0u);
}

TEST(ZYTSocket, SetSocketTakesOverADescriptor) {
    LoopbackServer s;
    ASSERT_TRUE(s.bound);
    int fds[2];
    // socketpair gives two connected Unix-domain descriptors for the wrappers to adopt.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ZYTTCPSocket a;
    ZYTTCPSocket b;
    // The second argument true marks the adopted descriptor as already bound.
    ASSERT_TRUE(a.SetSocket(static_cast<unsigned int>(fds[0]), true));
    ASSERT_TRUE(b.SetSocket(static_cast<unsigned int>(fds[1]), true));
    ASSERT_TRUE(a.Send("z", 1));
    char c = 0;
    ASSERT_TRUE(b.Receive(&c, 1));
    EXPECT_EQ(c, 'z');
    // Connect on a socket that counts as bound does not bind again, and
    // a Unix socket cannot reach an IPv4 address.
    EXPECT_FALSE(a.Connect(s.address));
}

}  // namespace
