// ZYTSharedMutex.h - the platform layer of ZYTMutex (private to the library):
// a recursive, robust, process-shared pthread mutex in shared memory.
//
// An unnamed mutex lives in an anonymous shared mapping (shared with the
// children forked afterwards). A named one lives in a POSIX shared-memory
// object of the calling user: "/zyt.mutex.<uid>." + the escaped name, mode
// 0600, in the namespace of that user only. An object that belongs to another
// user or that others may read or write is never used. A named object counts
// the mutex objects that have it open, and the last one to close it removes
// the name; a process that dies with it open leaves the object behind, where
// the next user finds it again.
//
// Robust: when the thread that holds the mutex ends (or its process dies)
// without giving it back, the next thread to take it is told so
// (kAbandoned) and holds it, consistent again, from then on.
#ifndef ZYT_SHARED_MUTEX_H
#define ZYT_SHARED_MUTEX_H

#include <sys/types.h>

#include <string>

class ZYTSharedMutex {
public:
    enum class Take { kTaken, kBusy, kAbandoned, kFailed };
    enum class Open { kOpened, kNotFound, kFailed };

    // A new unnamed mutex, or null when the system cannot make one.
    static ZYTSharedMutex* CreateUnnamed() noexcept;
    // Opens the named mutex when it exists. kNotFound when it does not;
    // kFailed when it cannot be used (another user's object, one others may
    // access, a name the system refuses).
    static Open OpenNamed(const std::string& strName, ZYTSharedMutex*& pMutex) noexcept;
    // Opens the named mutex, creating it when it does not exist (also when
    // another process creates it at the same moment). Null on failure.
    static ZYTSharedMutex* CreateNamed(const std::string& strName) noexcept;

    // Closes the mapping; the last mutex object of a named mutex removes its
    // name. The calling thread must not hold it through this object.
    ~ZYTSharedMutex();
    ZYTSharedMutex(const ZYTSharedMutex&) = delete;
    ZYTSharedMutex& operator=(const ZYTSharedMutex&) = delete;

    // Waits for the mutex (kTaken, kAbandoned) or fails.
    Take Lock() noexcept;
    // Takes the mutex only when it can be taken now (kTaken, kAbandoned);
    // kBusy when another thread holds it.
    Take TryLock() noexcept;
    // Gives back one hold of the calling thread.
    void Unlock() noexcept;

private:
    struct Shared;

    // The shared-memory object name of a mutex name.
    static std::string ObjectName(const std::string& strName);

    ZYTSharedMutex(Shared* pShared, const std::string& strObject, dev_t dev, ino_t ino) noexcept;
    // Gives a fresh, zeroed block its two mutexes and its first user.
    static bool InitShared(Shared* pShared) noexcept;
    // Opens an existing object and counts this user in. kNotFound when the
    // name does not exist (or was removed while it was opened).
    static Open OpenObject(const std::string& strObject, ZYTSharedMutex*& pMutex) noexcept;
    // Makes a new object under a private name and publishes it under
    // strObject. kNotFound when another process published one first.
    static Open PublishObject(const std::string& strObject, ZYTSharedMutex*& pMutex) noexcept;

    // The mapping, unmapped by the destructor.
    Shared* m_pShared;
    // Whether this object is counted among the users of a named mutex.
    bool m_bCounted;
    // Empty for an unnamed mutex.
    std::string m_strObject;
    // The identity of the object, so that only this one is ever removed.
    dev_t m_Device;
    ino_t m_Inode;
};

#endif  // ZYT_SHARED_MUTEX_H
