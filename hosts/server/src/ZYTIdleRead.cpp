#include "ZYTIdleRead.h"

#if ZYT_HAS_IDLE_READ

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Two members Asio keeps private: the reactor's per-socket flags that allow a
// read to be tried before the kernel reports bytes, and a socket's
// implementation (its descriptor and reactor entry). An explicit
// instantiation may name private members; the friend function it defines
// hands the member pointer out.
template <typename Tag, typename Tag::type Member>
struct Reveal {
    friend typename Tag::type Reach(Tag) { return Member; }
};

using Descriptor = asio::detail::epoll_reactor::descriptor_state;
struct SpeculativeFlags {
    using type = bool (Descriptor::*)[asio::detail::epoll_reactor::max_ops];
    friend type Reach(SpeculativeFlags);
};
template struct Reveal<SpeculativeFlags, &Descriptor::try_speculative_>;

using BasicSocket = asio::basic_socket<asio::ip::tcp, asio::any_io_executor>;
struct SocketImpl {
    using type = asio::detail::io_object_impl<asio::detail::reactive_socket_service<asio::ip::tcp>,
                                              asio::any_io_executor> BasicSocket::*;
    friend type Reach(SocketImpl);
};
template struct Reveal<SocketImpl, &BasicSocket::impl_>;

}  // namespace

ZYTIdleRead::ZYTIdleRead() : reactor_op(error_code(), &ZYTIdleRead::DoPerform, &ZYTIdleRead::DoComplete) {}

void ZYTIdleRead::Start(asio::ip::tcp::socket& socket, void* data, std::size_t size,
                        std::shared_ptr<void> keep, Done pfnDone, void* pTarget) {
    auto& impl = (static_cast<BasicSocket&>(socket).*Reach(SocketImpl{})).get_implementation();
    if (m_pReactor == nullptr) {
        m_pReactor = &asio::use_service<asio::detail::reactor>(
            asio::query(socket.get_executor(), asio::execution::context));
    }
    m_pDescriptor = impl.reactor_data_;
    m_nFd = impl.socket_;
    m_pData = data;
    m_uSize = size;
    m_pKeep = std::move(keep);
    m_pfnDone = pfnDone;
    m_pTarget = pTarget;
    ec_ = error_code();
    bytes_transferred_ = 0;
    // Tried at once only while Asio's flag allows it: after this read's last
    // short read it does not, and the read waits for the kernel's event.
    m_pReactor->start_op(asio::detail::reactor::read_op, m_nFd, m_pDescriptor, this, true, true);
}

asio::detail::reactor_op::status ZYTIdleRead::DoPerform(asio::detail::reactor_op* base) {
    // Runs under the socket's lock in the reactor, right after the kernel
    // reported bytes or when the read is started.
    auto* self = static_cast<ZYTIdleRead*>(base);
    ssize_t n;
    do {
        n = ::recv(self->m_nFd, self->m_pData, self->m_uSize, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return not_done;
        }
        self->ec_ = error_code(errno, asio::error::get_system_category());
        return done;
    }
    if (n == 0) {
        self->ec_ = asio::error::eof;
        return done_and_exhausted;
    }
    self->bytes_transferred_ = static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < self->m_uSize) {
        // The socket is empty now: the next read waits for the kernel's
        // event instead of trying first. Bytes that arrived during this
        // read raise that event once the read returns.
        (self->m_pDescriptor->*Reach(SpeculativeFlags{}))[asio::detail::reactor::read_op] = false;
    }
    return done;
}

void ZYTIdleRead::DoComplete(void* owner, asio::detail::operation* base, const error_code&,
                             std::size_t) {
    auto* self = static_cast<ZYTIdleRead*>(base);
    // Taken out first: the call may start this read again, and without the
    // call (the I/O context is being destroyed) releasing it may destroy the
    // object itself.
    std::shared_ptr<void> keep = std::move(self->m_pKeep);
    if (owner == nullptr) {
        return;
    }
    const error_code ec = self->ec_;
    const std::size_t n = self->bytes_transferred_;
    self->m_pfnDone(self->m_pTarget, ec, n);
}

#endif  // ZYT_HAS_IDLE_READ
