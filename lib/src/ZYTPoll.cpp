// Signals over eventfd(2) and waits over poll(2).
#include "ZYTPoll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace ZYTPoll {

namespace {

std::int64_t NowNanoseconds() noexcept {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The time limit as a deadline on the monotonic clock; -1 for none.
class Deadline {
public:
    explicit Deadline(std::uint32_t dwMilliseconds) noexcept
        : m_nEnd(dwMilliseconds == INFINITE
                     ? -1
                     : NowNanoseconds() + static_cast<std::int64_t>(dwMilliseconds) * 1000000) {}

    // The poll time-out for the rest of the limit: -1 without a limit, 0 once
    // it has passed. Rounded up, so a wait never ends before its limit.
    int PollTimeout() const noexcept {
        if (m_nEnd < 0) {
            return -1;
        }
        std::int64_t nLeft = m_nEnd - NowNanoseconds();
        if (nLeft <= 0) {
            return 0;
        }
        return static_cast<int>((nLeft + 999999) / 1000000);
    }

private:
    std::int64_t m_nEnd;
};

// poll(2) repeated after an interruption. Returns the count of ready
// descriptors (0: time out), or -1 when poll failed or a descriptor is bad.
int PollOnce(pollfd* pfds, std::uint32_t count, const Deadline& deadline) noexcept {
    for (;;) {
        for (std::uint32_t i = 0; i < count; ++i) {
            pfds[i].events = POLLIN;
            pfds[i].revents = 0;
        }
        int n = ::poll(pfds, count, deadline.PollTimeout());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if ((pfds[i].revents & (POLLNVAL | POLLERR)) != 0) {
                return -1;
            }
        }
        return n;
    }
}

Result WaitAny(const int* fds, const bool* bTake, std::uint32_t count, const Deadline& deadline,
               std::uint32_t& dwIndex) noexcept {
    pollfd pfds[MAX_WAIT];
    for (;;) {
        for (std::uint32_t i = 0; i < count; ++i) {
            pfds[i].fd = fds[i];
        }
        int n = PollOnce(pfds, count, deadline);
        if (n < 0) {
            return Result::kFailed;
        }
        for (std::uint32_t i = 0; i < count && n > 0; ++i) {
            if ((pfds[i].revents & POLLIN) == 0) {
                continue;
            }
            // Another waiter may have taken the signal since poll saw it.
            if (!bTake[i] || Take(fds[i])) {
                dwIndex = i;
                return Result::kSignalled;
            }
        }
        if (n == 0 && deadline.PollTimeout() == 0) {
            return Result::kTimeout;
        }
    }
}

Result WaitAll(const int* fds, const bool* bTake, std::uint32_t count, const Deadline& deadline,
               std::uint32_t& dwIndex) noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::uint32_t j = i + 1; j < count; ++j) {
            if (fds[i] == fds[j]) {
                return Result::kFailed;
            }
        }
    }
    const Deadline now(0);
    pollfd pfds[MAX_WAIT];
    for (;;) {
        // Which descriptors are raised at this moment?
        for (std::uint32_t i = 0; i < count; ++i) {
            pfds[i].fd = fds[i];
        }
        int n = PollOnce(pfds, count, now);
        if (n < 0) {
            return Result::kFailed;
        }
        if (static_cast<std::uint32_t>(n) == count) {
            std::uint32_t dwTaken = 0;
            while (dwTaken < count && (!bTake[dwTaken] || Take(fds[dwTaken]))) {
                ++dwTaken;
            }
            if (dwTaken == count) {
                dwIndex = 0;
                return Result::kSignalled;
            }
            // Another waiter was quicker: give back what was taken and look
            // again.
            for (std::uint32_t i = 0; i < dwTaken; ++i) {
                if (bTake[i]) {
                    Raise(fds[i]);
                }
            }
            continue;
        }
        // Watch only the ones not yet raised: the raised ones would end every
        // poll at once. When one of them rises, everything is looked at again.
        pollfd pending[MAX_WAIT];
        std::uint32_t dwPending = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if ((pfds[i].revents & POLLIN) == 0) {
                pending[dwPending++].fd = fds[i];
            }
        }
        n = PollOnce(pending, dwPending, deadline);
        if (n < 0) {
            return Result::kFailed;
        }
        if (n == 0 && deadline.PollTimeout() == 0) {
            return Result::kTimeout;
        }
    }
}

}  // namespace

int CreateSignal() noexcept {
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

bool Raise(int fd) noexcept {
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fd, &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
    // EAGAIN means the counter is at its maximum: it is raised all the same.
    return n == sizeof(one) || (n < 0 && errno == EAGAIN);
}

bool Take(int fd) noexcept {
    std::uint64_t value;
    ssize_t n;
    do {
        n = ::read(fd, &value, sizeof(value));
    } while (n < 0 && errno == EINTR);
    return n == sizeof(value);
}

bool Clear(int fd) noexcept {
    return Take(fd) || errno == EAGAIN;
}

Result Wait(const int* fds, const bool* bTake, std::uint32_t count, bool bAll,
            std::uint32_t dwMilliseconds, std::uint32_t& dwIndex) noexcept {
    if (count == 0 || count > MAX_WAIT) {
        return Result::kFailed;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (fds[i] < 0) {
            return Result::kFailed;
        }
    }
    const Deadline deadline(dwMilliseconds);
    if (bAll) {
        return WaitAll(fds, bTake, count, deadline, dwIndex);
    }
    return WaitAny(fds, bTake, count, deadline, dwIndex);
}

}  // namespace ZYTPoll
