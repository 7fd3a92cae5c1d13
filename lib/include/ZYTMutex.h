// ZYTMutex.h - a recursive mutex that can be shared between processes.
//
// A named mutex is one system-wide object per name and user: every ZYTMutex
// of that name, in this process or in any other process of the same user,
// works on the same mutex (others cannot open it: it is private to the user,
// mode 0600). An unnamed mutex (Init()) is shared only with the processes
// forked after it was made. The mutex has the lock interface of every lock
// of the system, so a ZYTThreadLockHandler holds it like a ZYTThreadLock:
//
//     ZYTMutex mutex("shop-orders");         // opens or creates it
//     ZYTThreadLockHandler hold(mutex);
//     hold.Lock();                           // waits for other processes
//     ... work on the shared resource ...
//
// A thread that holds the mutex may lock it again and must unlock it once
// per hold. When the holder ends (its thread or its process dies) without
// giving the mutex back, the mutex is abandoned: the next Lock reports an
// error once ("An error occured while requesting mutex ownership") and leaves
// the mutex free, so the caller knows the protected data may be half-changed
// and later Locks work again.
//
// The lock count and owner thread describe the holds taken through this
// object only. Failures: with m_bThrowExceptions set (the default) each
// failure below throws ZYTException(message, 0); with it clear the operation
// returns false (-1 for Lock, Unlock and GetLockCount).
#ifndef ZYT_MUTEX_H
#define ZYT_MUTEX_H

#include "ZYTString.h"
#include "ZYTThreadLock.h"

class ZYT_API ZYTMutex : public ZYTThreadLockBase {
public:
    // The longest name SetName accepts.
    static constexpr std::uint32_t MAX_NAME = 260;

    // No mutex yet (null handle); Init or SetName makes one.
    ZYTMutex() noexcept;
    // Opens or creates the named mutex (InitInternal); throws on failure.
    explicit ZYTMutex(const ZYTString& strName);
    // Gives back the holds still taken through this object, then closes the
    // mutex; the last object of a named mutex removes the name.
    ~ZYTMutex() override;

    // Makes an unnamed mutex; true at once when the object already has one.
    // Failure: "Cannot create unnamed mutex".
    bool Init();
    // InitInternal(handle, strName).
    bool Init(const ZYTString& strName);
    // Switches the object to the mutex named strName. Without a mutex yet
    // this is Init(strName). Otherwise the current mutex must be free and
    // not held through this object: "Mutex name is longer than MAX_PATH"
    // (over MAX_NAME characters), "Cannot set name on an already owned
    // mutex"; when the new one cannot be opened the object keeps the old.
    bool SetName(const ZYTString& strName);
    // Opens the named mutex, or creates it when it does not exist, into
    // handle; true at once when handle is not null. An empty name makes an
    // unnamed mutex. Failures: "Cannot open mutex with name " + name (it
    // exists but cannot be used: e.g. another user's object, or one others
    // may access), "Cannot create mutex with name " + name.
    bool InitInternal(void*& handle, const ZYTString& strName);

    // Waits without limit for the mutex, takes one more hold and returns the
    // lock count of this object. "Mutex is not initialized" without a mutex;
    // "An error occured while requesting mutex ownership" when the wait
    // fails or finds the mutex abandoned (it is left free then).
    int Lock() override;
    // Gives back one hold taken through this object and returns the count
    // left; 0 without changing anything when this object holds none (a
    // thread that does not hold the mutex waits until it is free). "Mutex is
    // not initialized"; the ownership error is thrown even with
    // m_bThrowExceptions clear.
    int Unlock() override;
    // Takes one more hold only if that is possible at once. False when
    // another thread holds it, when it was abandoned (it is left free then)
    // or without a mutex ("Mutex is not initialized" with the flag set).
    bool TryLock() override;
    // The lock count of this object, read while holding the mutex (so a
    // thread that does not hold it waits until it is free). Errors as Unlock.
    int GetLockCount() const override;

    // The mutex, null while there is none. Owned by the object.
    void* GetHandle() const noexcept { return m_hHandle; }

private:
    // Reports a failure: throws when m_bThrowExceptions is set.
    bool Fail(const ZYTString& strMessage) const;
    // The extra hold of Unlock and GetLockCount; throws when it fails.
    void TakeInner() const;
    // Whether a take (a ZYTSharedMutex::Take) left the caller holding the
    // mutex; an abandoned mutex is given back at once.
    bool Holds(void* handle, int nTake) const;

    void* m_hHandle;
};

#endif  // ZYT_MUTEX_H
