// ZYTThreadLockBase, ZYTThreadLock and ZYTThreadLockHandler over a recursive
// pthread mutex.
#include "ZYTThreadLock.h"

#include <unistd.h>

#include "ZYTException.h"

// --- ZYTThreadLockBase ---------------------------------------------------------

ZYTThreadLockBase::ZYTThreadLockBase() noexcept : m_nLockCount(0), m_dwOwnerThread(0) {}

ZYTThreadLockBase::~ZYTThreadLockBase() = default;

namespace {

// Every Lock asks for the caller's id: it is kept per thread instead of a
// system call each time. A forked child starts with the forking thread's
// value, so the child forgets it.
thread_local std::uint32_t t_dwThreadId = 0;
const int kForgetIdInChild = pthread_atfork(nullptr, nullptr, [] { t_dwThreadId = 0; });

}  // namespace

std::uint32_t ZYTThreadLockBase::GetCallingThreadID() noexcept {
    if (t_dwThreadId == 0) {
        t_dwThreadId = static_cast<std::uint32_t>(gettid());
    }
    return t_dwThreadId;
}

// --- ZYTThreadLock -------------------------------------------------------------

ZYTThreadLock::ZYTThreadLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

ZYTThreadLock::~ZYTThreadLock() {
    pthread_mutex_destroy(&m_Mutex);
}

int ZYTThreadLock::Lock() {
    pthread_mutex_lock(&m_Mutex);
    m_dwOwnerThread.store(GetCallingThreadID(), std::memory_order_relaxed);
    return ++m_nLockCount;
}

bool ZYTThreadLock::TryLock() {
    if (pthread_mutex_trylock(&m_Mutex) != 0) {
        return false;
    }
    m_dwOwnerThread.store(GetCallingThreadID(), std::memory_order_relaxed);
    ++m_nLockCount;
    return true;
}

int ZYTThreadLock::Unlock() {
    // Only the holder ever finds its own id here (it stores it after taking
    // the lock and clears it before the last release), so the holder can
    // release at once.
    if (m_dwOwnerThread.load(std::memory_order_relaxed) != GetCallingThreadID()) {
        // Entering first means the count is read under the lock: a thread
        // that does not hold it waits here until it is free and then sees 0.
        pthread_mutex_lock(&m_Mutex);
        if (m_nLockCount == 0) {
            pthread_mutex_unlock(&m_Mutex);
            return 0;
        }
        pthread_mutex_unlock(&m_Mutex);
    }
    int nLeft = --m_nLockCount;
    if (nLeft == 0) {
        // Cleared before the last release, so no other thread can ever read
        // its own id here while this thread still holds the lock.
        m_dwOwnerThread.store(0, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&m_Mutex);
    return nLeft;
}

int ZYTThreadLock::GetLockCount() const {
    pthread_mutex_lock(&m_Mutex);
    int n = m_nLockCount;
    pthread_mutex_unlock(&m_Mutex);
    return n;
}

// --- ZYTThreadLockHandler ------------------------------------------------------

ZYTThreadLockHandler::ZYTThreadLockHandler() noexcept : m_pLock(nullptr), m_nHolds(0) {}

ZYTThreadLockHandler::ZYTThreadLockHandler(ZYTThreadLockBase& lock) noexcept
    : m_pLock(&lock), m_nHolds(0) {}

ZYTThreadLockHandler::~ZYTThreadLockHandler() {
    // A lock that reports failures by exceptions must not end the process
    // from a destructor; the holds it refused are given up either way.
    try {
        Release();
    } catch (...) {
        m_nHolds = 0;
    }
    m_pLock = nullptr;
}

void ZYTThreadLockHandler::Release() {
    if (m_pLock == nullptr) {
        return;
    }
    while (m_nHolds != 0) {
        --m_nHolds;
        m_pLock->Unlock();
    }
}

void ZYTThreadLockHandler::Attach(ZYTThreadLockBase& lock) {
    Release();
    m_pLock = &lock;
}

void ZYTThreadLockHandler::Detach() {
    Release();
    m_pLock = nullptr;
}

void ZYTThreadLockHandler::NotAttached() const {
    if (m_bThrowExceptions) {
        throw ZYTException("No thread lock object is attached.", 0);
    }
}

int ZYTThreadLockHandler::Lock() {
    if (m_pLock == nullptr) {
        NotAttached();
        return -1;
    }
    int n = m_pLock->Lock();
    ++m_nHolds;
    return n;
}

int ZYTThreadLockHandler::Unlock() {
    if (m_pLock == nullptr) {
        NotAttached();
        return -1;
    }
    if (m_nHolds <= 0) {
        return -1;
    }
    --m_nHolds;
    return m_pLock->Unlock();
}

bool ZYTThreadLockHandler::TryLock() {
    if (m_pLock == nullptr) {
        NotAttached();
        return false;
    }
    bool bTaken = m_pLock->TryLock();
    if (bTaken) {
        ++m_nHolds;
    }
    return bTaken;
}
