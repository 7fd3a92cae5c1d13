// ZYTThreadLock.h - recursive in-process locks and their scoped holder.
//
// ZYTThreadLockBase is the interface of every lock of the system (lock,
// unlock, try, count, owner); ZYTThreadLock is the recursive in-process lock,
// and the named cross-process mutex implements the same interface.
// ZYTThreadLockHandler takes holds on any such lock and gives back, when it is
// destroyed, every hold taken through it that is still out, also when an
// exception leaves the block:
//
//     ZYTThreadLockHandler handler(table);   // attaches, does not lock
//     handler.Lock();
//     ... read or change the table ...
//     handler.Unlock();                      // or leave it to the destructor
//
// Thread identifiers are the kernel's thread ids (32-bit); 0 means no thread.
// Locks and handlers are not copied or assigned.
#ifndef ZYT_THREAD_LOCK_H
#define ZYT_THREAD_LOCK_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "ZYTObject.h"

class ZYT_API ZYTThreadLockBase : public ZYTObject {
public:
    // Lock count 0, owner thread 0.
    ZYTThreadLockBase() noexcept;
    ZYTThreadLockBase(const ZYTThreadLockBase&) = delete;
    ZYTThreadLockBase& operator=(const ZYTThreadLockBase&) = delete;
    ~ZYTThreadLockBase() override;

    // Waits until the lock is free or held by the calling thread, then takes
    // one more hold. Returns the lock count after the hold (1 for the first).
    virtual int Lock() = 0;
    // Gives back one hold of the calling thread. Returns the lock count left.
    virtual int Unlock() = 0;
    // Takes one more hold if that is possible without waiting; true when the
    // hold was taken.
    virtual bool TryLock() = 0;
    // The lock count as the calling thread sees it.
    virtual int GetLockCount() const = 0;

    // The kernel thread id of the calling thread (never 0).
    static std::uint32_t GetCallingThreadID() noexcept;
    // The thread that holds the lock, 0 while it is free. Read without taking
    // the lock: reliable for the test whether the calling thread holds it
    // (GetOwnerThreadID() == GetCallingThreadID()), since only the holder
    // writes the field and clears it before its last release.
    std::uint32_t GetOwnerThreadID() const noexcept {
        return m_dwOwnerThread.load(std::memory_order_relaxed);
    }

protected:
    // Written by the implementing class only, and only by the thread that
    // holds the lock.
    std::int32_t m_nLockCount;
    std::atomic<std::uint32_t> m_dwOwnerThread;
};

// The recursive in-process lock: a thread that holds it may lock it again and
// must unlock it once for every hold. Reports no errors.
class ZYT_API ZYTThreadLock : public ZYTThreadLockBase {
public:
    // Free: lock count 0, owner 0.
    ZYTThreadLock();
    // The lock must be free when it is destroyed.
    ~ZYTThreadLock() override;

    // Waits while another thread holds the lock, takes one more hold and
    // returns the lock count (1, 2, 3, ... for repeated holds of one thread).
    int Lock() override;
    // Gives back one hold and returns the lock count left; when that is 0 the
    // owner becomes 0. A thread that does not hold the lock waits until it is
    // free and then gets 0 without changing anything; so does an Unlock of a
    // free lock.
    int Unlock() override;
    // Takes one more hold without waiting: always for the holding thread, for
    // another thread only when the lock is free. False changes nothing.
    bool TryLock() override;
    // For the holding thread its number of holds; any other thread waits
    // until the lock is free and then gets 0.
    int GetLockCount() const override;

private:
    mutable pthread_mutex_t m_Mutex;
};

// A scoped holder of holds on one lock. It never destroys the lock, must be
// destroyed (or detached) before the lock, and belongs to one thread.
//
// Lock, Unlock and TryLock with no lock attached throw a ZYTException "No
// thread lock object is attached." (code 0) when m_bThrowExceptions is set;
// when it is clear Lock and Unlock return -1 and TryLock returns false.
class ZYT_API ZYTThreadLockHandler : public ZYTObject {
public:
    // Nothing attached, no holds.
    ZYTThreadLockHandler() noexcept;
    // Attaches lock without locking it; call Lock or TryLock next.
    explicit ZYTThreadLockHandler(ZYTThreadLockBase& lock) noexcept;
    ZYTThreadLockHandler(const ZYTThreadLockHandler&) = delete;
    ZYTThreadLockHandler& operator=(const ZYTThreadLockHandler&) = delete;
    // Gives back every hold taken through this handler, then detaches.
    ~ZYTThreadLockHandler() override;

    // Gives back every hold taken through this handler on the lock attached
    // so far, then attaches lock (also when it is the same lock).
    void Attach(ZYTThreadLockBase& lock);
    // Gives back every hold taken through this handler, then attaches nothing.
    void Detach();

    // Lock() of the attached lock; counts one more hold of this handler when
    // it succeeds. Returns the lock's result.
    int Lock();
    // Gives back one hold taken through this handler and returns the lock's
    // result. With no such hold outstanding it leaves the lock alone and
    // returns -1: holds taken directly on the lock are never given back here.
    int Unlock();
    // TryLock() of the attached lock; counts one more hold when it gives true.
    bool TryLock();

    // The holds taken through this handler and not yet given back.
    std::int32_t GetHolds() const noexcept { return m_nHolds; }
    // The attached lock, or null.
    ZYTThreadLockBase* GetLock() const noexcept { return m_pLock; }

private:
    // Gives back the outstanding holds; the lock stays attached.
    void Release();
    // Reports the missing lock; returns normally only when the flag is clear.
    void NotAttached() const;

    ZYTThreadLockBase* m_pLock;
    std::int32_t m_nHolds;
};

#endif  // ZYT_THREAD_LOCK_H
