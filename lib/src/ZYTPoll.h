// ZYTPoll.h - the platform layer of events and waits (private to the
// library): signals are eventfd descriptors, and a wait on several of them is
// one poll(2).
//
// A signal is an eventfd counter: raised when it is not zero. A wait either
// takes the signal (reads the counter back to zero, as an auto-reset event
// does: of several waiters only one gets it) or leaves it raised (a manual
// reset event, a thread that has ended).
#ifndef ZYT_POLL_H
#define ZYT_POLL_H

#include <cstdint>

namespace ZYTPoll {

// The most descriptors one wait watches.
constexpr std::uint32_t MAX_WAIT = 64;
// The time limit that never runs out.
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

enum class Result { kSignalled, kTimeout, kFailed };

// A new signal descriptor, not raised (non-blocking, closed on exec); -1
// when the system has none to give.
int CreateSignal() noexcept;
// Raises the signal. False when the descriptor is bad.
bool Raise(int fd) noexcept;
// Lowers the signal; true also when it was not raised.
bool Clear(int fd) noexcept;
// Takes the signal without waiting: true when it was raised (it is lowered
// now), false when it was not (or the descriptor is bad).
bool Take(int fd) noexcept;

// Waits for count descriptors (1 to MAX_WAIT) for at most dwMilliseconds
// (INFINITE: no limit; 0: only looks). bTake[i] says whether a successful wait
// takes the signal of fds[i].
//
// bAll false: the first raised descriptor in list order ends the wait; its
// position is stored in dwIndex. bAll true: the wait ends when every
// descriptor is raised at the same moment, and the signals to take are all
// taken together (when another waiter takes one of them first, the ones
// already taken are raised again and the wait goes on); dwIndex is 0.
//
// kFailed for a bad count, a negative or closed descriptor, a descriptor
// listed twice in a bAll wait, or a failing poll.
Result Wait(const int* fds, const bool* bTake, std::uint32_t count, bool bAll,
            std::uint32_t dwMilliseconds, std::uint32_t& dwIndex) noexcept;

}  // namespace ZYTPoll

#endif  // ZYT_POLL_H
