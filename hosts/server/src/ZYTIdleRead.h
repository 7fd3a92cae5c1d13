// ZYTIdleRead: the read that waits for a kept-alive connection's next
// request, without a system call until the kernel reports bytes.
//
// Asio tries every read at once before it waits for the socket, unless its
// last look at the socket found it empty; after a read that returned bytes it
// always tries. A connection that has just answered a request has nearly
// always been read empty (the client sent one request and waits for the
// answer), so that first try mostly says EAGAIN: a system call per request for
// nothing. This read remembers, in Asio's own flag and under the socket's
// lock, that a read which returned fewer bytes than asked found the socket
// empty, as an edge-triggered event loop does; bytes that arrive later raise
// the kernel's event, which clears the way again.
//
// It reaches into the reactor of the Boost version it was written against
// (1.81, epoll); elsewhere SUPPORTED is false and the caller reads through
// Asio as usual.
#ifndef ZYT_IDLE_READ_H
#define ZYT_IDLE_READ_H

#include <cstddef>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>

#if BOOST_VERSION == 108100 && defined(BOOST_ASIO_HAS_EPOLL) && \
    !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT) && !defined(BOOST_ASIO_HAS_IOCP)
#define ZYT_HAS_IDLE_READ 1
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#else
#define ZYT_HAS_IDLE_READ 0
#endif

#if ZYT_HAS_IDLE_READ

class ZYTIdleRead : private boost::asio::detail::reactor_op {
public:
    static constexpr bool SUPPORTED = true;
    // Called with the outcome: no error and the bytes read (0 never comes
    // without an error: the end of the stream is boost::asio::error::eof), or
    // the error, operation_aborted when the socket was closed.
    using Done = void (*)(void* pTarget, const boost::system::error_code& ec, std::size_t n);

    ZYTIdleRead();
    ZYTIdleRead(const ZYTIdleRead&) = delete;
    ZYTIdleRead& operator=(const ZYTIdleRead&) = delete;

    // Reads up to size bytes into data once socket has some, and then calls
    // pfnDone(pTarget, ...) on a thread running the socket's I/O context.
    // keep stays held until then (it keeps pTarget alive). One read at a
    // time; the object must outlive it (keep owning it does that).
    void Start(boost::asio::ip::tcp::socket& socket, void* data, std::size_t size,
               std::shared_ptr<void> keep, Done pfnDone, void* pTarget);

private:
    static status DoPerform(boost::asio::detail::reactor_op* base);
    static void DoComplete(void* owner, boost::asio::detail::operation* base,
                           const boost::system::error_code&, std::size_t);

    boost::asio::detail::reactor* m_pReactor = nullptr;
    boost::asio::detail::reactor::per_descriptor_data m_pDescriptor = nullptr;
    int m_nFd = -1;
    void* m_pData = nullptr;
    std::size_t m_uSize = 0;
    std::shared_ptr<void> m_pKeep;
    Done m_pfnDone = nullptr;
    void* m_pTarget = nullptr;
};

#else

class ZYTIdleRead {
public:
    static constexpr bool SUPPORTED = false;
    using Done = void (*)(void* pTarget, const boost::system::error_code& ec, std::size_t n);
    void Start(boost::asio::ip::tcp::socket&, void*, std::size_t, std::shared_ptr<void>, Done,
               void*) {}
};

#endif

#endif  // ZYT_IDLE_READ_H
