// ZYTWaitableObject.h - the base of everything a thread can wait for: events
// (ZYTEvent) and threads (ZYTThread).
//
// The object holds a pollable descriptor, its handle. Wait blocks until the
// object is signalled or a time limit runs out and then calls the derived
// class's hook for that outcome:
//
//     ZYTEvent ready;
//     ... another thread calls ready.Fire() ...
//     ready.Wait(500);   // OnFireInternal() when fired, OnTimeoutInternal()
//                        // when 500 ms passed first
//
// Several objects are waited for at once with a ZYTWaitHandler. Waits may be
// made from any thread.
#ifndef ZYT_WAITABLE_OBJECT_H
#define ZYT_WAITABLE_OBJECT_H

#include <cstdint>

#include "ZYTObject.h"

class ZYT_API ZYTWaitableObject : public ZYTObject {
public:
    // No handle yet (-1).
    ZYTWaitableObject() noexcept;
    // Does not close the handle: the derived class owns it.
    ~ZYTWaitableObject() override;
    ZYTWaitableObject(const ZYTWaitableObject&) = delete;
    ZYTWaitableObject& operator=(const ZYTWaitableObject&) = delete;

    // Called by a wait that ended because the object was signalled; its
    // result is the wait's result.
    virtual bool OnFireInternal() = 0;
    // Called by a wait whose time limit ran out; its result is the wait's
    // result.
    virtual bool OnTimeoutInternal() = 0;

    // Waits until the object is signalled (returns OnFireInternal()) or
    // dwMilliseconds have passed (returns OnTimeoutInternal()); 0 waits
    // without limit. A wait that cannot be made (no handle, a failing system
    // call) throws ZYTException("System error. Wait on waitable object
    // failed.", 0) when m_bThrowExceptions is set and returns false otherwise.
    bool Wait(std::uint32_t dwMilliseconds);

    // The pollable descriptor, -1 while there is none. Owned by the object.
    int GetHandle() const noexcept { return m_hHandle; }
    // True when a successful wait takes the signal (an auto-reset event:
    // of several waiters only one is released); false when the signal stays
    // until the object itself lowers it (a manual-reset event, a thread that
    // has ended).
    bool IsSignalTaken() const noexcept { return m_bSignalTaken; }

protected:
    // Set by the derived class that owns the descriptor.
    int m_hHandle;
    bool m_bSignalTaken;
};

#endif  // ZYT_WAITABLE_OBJECT_H
