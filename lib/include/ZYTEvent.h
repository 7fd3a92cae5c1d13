// ZYTEvent.h - an event one thread fires and another waits for.
//
// A new event is auto-reset and not signalled: Fire signals it, and the
// first wait that sees the signal takes it, so one waiter is released per
// Fire (fires that no one waited for in between count once). A manual-reset
// event, ZYTEvent(false), stays signalled for every waiter until Reset.
//
//     ZYTEvent done;                        // auto-reset
//     worker: ... done.Fire();
//     caller: if (done.Wait(1000)) ...      // OnFire() ran, or OnTimeout()
//
// The event may be fired, reset and waited for from any thread; several
// events and threads are waited for at once with a ZYTWaitHandler.
#ifndef ZYT_EVENT_H
#define ZYT_EVENT_H

#include <atomic>

#include "ZYTWaitableObject.h"

class ZYT_API ZYTEvent : public ZYTWaitableObject {
public:
    // An auto-reset event, not signalled. Throws ZYTException("System error.
    // Could not initialize event.", 0) when the system cannot create it,
    // whatever m_bThrowExceptions says.
    ZYTEvent();
    // The same with the reset mode chosen: false gives a manual-reset event,
    // which stays signalled until Reset.
    explicit ZYTEvent(bool bAutoReset);
    // Closes the event. No thread may be waiting for it then.
    ~ZYTEvent() override;

    // Signals the event; GetState() is true afterwards. On failure the state
    // is kept, and ZYTException("System error. Cannot fire event.", 0) is
    // thrown when m_bThrowExceptions is set; false otherwise.
    bool Fire();
    // Unsignals the event; GetState() is false afterwards. On failure the
    // state is kept, and ZYTException("System error. Cannot reset event.", 0)
    // is thrown when m_bThrowExceptions is set; false otherwise.
    bool Reset();
    // True after Fire, false after Reset (and after a wait on an auto-reset
    // event, which resets it).
    bool GetState() const noexcept { return m_bState.load(std::memory_order_acquire); }
    bool IsAutoReset() const noexcept { return m_bAutoReset; }

    // OnFire(); then, for an auto-reset event, Reset() and its result; true
    // for a manual-reset one.
    bool OnFireInternal() override;
    // OnTimeout(); true.
    bool OnTimeoutInternal() override;
    // Hooks of a wait on this event, run in the waiting thread. Empty here.
    virtual void OnFire();
    virtual void OnTimeout();

private:
    bool m_bAutoReset;
    std::atomic<bool> m_bState;
};

#endif  // ZYT_EVENT_H
