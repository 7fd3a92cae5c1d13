// ZYTMutex over the shared robust mutex of ZYTSharedMutex.
#include "ZYTMutex.h"

#include "ZYTException.h"
#include "ZYTSharedMutex.h"

namespace {

const char kNotInitialized[] = "Mutex is not initialized";
const char kOwnershipError[] = "An error occured while requesting mutex ownership";
const char kNameTooLong[] = "Mutex name is longer than MAX_PATH";
const char kAlreadyOwned[] = "Cannot set name on an already owned mutex";
const char kCannotOpen[] = "Cannot open mutex with name ";
const char kCannotCreate[] = "Cannot create mutex with name ";
const char kCannotCreateUnnamed[] = "Cannot create unnamed mutex";

ZYTSharedMutex* Shared(void* handle) {
    return static_cast<ZYTSharedMutex*>(handle);
}

}  // namespace

bool ZYTMutex::Holds(void* handle, int nTake) const {
    // A mutex abandoned by its holder is held by the caller that finds it.
    // That is reported as a failure, so the hold is given back at once: the
    // mutex must not stay held by a caller told it got nothing. Any holds
    // this object still records were the dead holder's.
    if (static_cast<ZYTSharedMutex::Take>(nTake) == ZYTSharedMutex::Take::kAbandoned) {
        if (m_nLockCount != 0) {
            // Only an object that was locked has holds to forget, and such an
            // object was not defined const.
            ZYTMutex* self = const_cast<ZYTMutex*>(this);
            self->m_nLockCount = 0;
            self->m_dwOwnerThread.store(0, std::memory_order_relaxed);
        }
        Shared(handle)->Unlock();
    }
    return static_cast<ZYTSharedMutex::Take>(nTake) == ZYTSharedMutex::Take::kTaken;
}

ZYTMutex::ZYTMutex() noexcept : m_hHandle(nullptr) {}

ZYTMutex::ZYTMutex(const ZYTString& strName) : m_hHandle(nullptr) {
    InitInternal(m_hHandle, strName);
}

ZYTMutex::~ZYTMutex() {
    ZYTSharedMutex* pMutex = Shared(m_hHandle);
    if (pMutex == nullptr) {
        return;
    }
    // A held robust mutex is linked into its thread's list of held robust
    // mutexes; unmapping it while held would leave that list pointing into
    // freed memory.
    if (GetOwnerThreadID() == GetCallingThreadID()) {
        while (m_nLockCount > 0) {
            --m_nLockCount;
            pMutex->Unlock();
        }
    }
    delete pMutex;
}

bool ZYTMutex::Fail(const ZYTString& strMessage) const {
    if (m_bThrowExceptions) {
        throw ZYTException(strMessage, 0);
    }
    return false;
}

bool ZYTMutex::Init() {
    if (m_hHandle != nullptr) {
        return true;
    }
    m_hHandle = ZYTSharedMutex::CreateUnnamed();
    return m_hHandle != nullptr || Fail(kCannotCreateUnnamed);
}

bool ZYTMutex::Init(const ZYTString& strName) {
    return InitInternal(m_hHandle, strName);
}

bool ZYTMutex::InitInternal(void*& handle, const ZYTString& strName) {
    if (handle != nullptr) {
        return true;
    }
    if (strName.IsEmpty()) {
        handle = ZYTSharedMutex::CreateUnnamed();
        return handle != nullptr || Fail(kCannotCreateUnnamed);
    }
    const std::string strKey(strName.GetPtr(), strName.Length());
    ZYTSharedMutex* pMutex = nullptr;
    switch (ZYTSharedMutex::OpenNamed(strKey, pMutex)) {
        case ZYTSharedMutex::Open::kOpened:
            handle = pMutex;
            return true;
        case ZYTSharedMutex::Open::kFailed:
            return Fail(ZYTString(kCannotOpen) + strName);
        case ZYTSharedMutex::Open::kNotFound:
            break;
    }
    handle = ZYTSharedMutex::CreateNamed(strKey);
    return handle != nullptr || Fail(ZYTString(kCannotCreate) + strName);
}

bool ZYTMutex::SetName(const ZYTString& strName) {
    if (m_hHandle == nullptr) {
        return InitInternal(m_hHandle, strName);
    }
    if (strName.Length() > MAX_NAME) {
        return Fail(kNameTooLong);
    }
    ZYTSharedMutex* pOld = Shared(m_hHandle);
    ZYTSharedMutex::Take take = pOld->TryLock();
    if (take == ZYTSharedMutex::Take::kAbandoned) {
        // Held now, and any holds recorded here were the dead holder's.
        m_nLockCount = 0;
        m_dwOwnerThread.store(0, std::memory_order_relaxed);
    } else if (take != ZYTSharedMutex::Take::kTaken) {
        return Fail(kAlreadyOwned);
    }
    // Taken now; a hold of this very object would be taken again by a
    // recursive mutex and must not be switched away from under its holder.
    if (m_nLockCount != 0) {
        pOld->Unlock();
        return Fail(kAlreadyOwned);
    }
    void* hNew = nullptr;
    bool bOpened;
    try {
        bOpened = InitInternal(hNew, strName);
    } catch (...) {
        pOld->Unlock();
        throw;
    }
    if (!bOpened) {
        pOld->Unlock();
        return false;
    }
    m_hHandle = hNew;
    pOld->Unlock();
    delete pOld;
    return true;
}

int ZYTMutex::Lock() {
    ZYTSharedMutex* pMutex = Shared(m_hHandle);
    if (pMutex == nullptr) {
        Fail(kNotInitialized);
        return -1;
    }
    if (!Holds(pMutex, static_cast<int>(pMutex->Lock()))) {
        Fail(kOwnershipError);
        return -1;
    }
    m_dwOwnerThread.store(GetCallingThreadID(), std::memory_order_relaxed);
    return ++m_nLockCount;
}

bool ZYTMutex::TryLock() {
    ZYTSharedMutex* pMutex = Shared(m_hHandle);
    if (pMutex == nullptr) {
        return Fail(kNotInitialized);
    }
    if (!Holds(pMutex, static_cast<int>(pMutex->TryLock()))) {
        return false;
    }
    m_dwOwnerThread.store(GetCallingThreadID(), std::memory_order_relaxed);
    ++m_nLockCount;
    return true;
}

void ZYTMutex::TakeInner() const {
    if (!Holds(m_hHandle, static_cast<int>(Shared(m_hHandle)->Lock()))) {
        throw ZYTException(kOwnershipError, 0);
    }
}

int ZYTMutex::Unlock() {
    ZYTSharedMutex* pMutex = Shared(m_hHandle);
    if (pMutex == nullptr) {
        Fail(kNotInitialized);
        return -1;
    }
    // The extra hold reads the count under the mutex: a thread that does
    // not hold it waits here until it is free and then sees 0.
    TakeInner();
    if (m_nLockCount == 0) {
        pMutex->Unlock();
        return 0;
    }
    pMutex->Unlock();
    int nLeft = --m_nLockCount;
    if (nLeft == 0) {
        m_dwOwnerThread.store(0, std::memory_order_relaxed);
    }
    pMutex->Unlock();
    return nLeft;
}

int ZYTMutex::GetLockCount() const {
    ZYTSharedMutex* pMutex = Shared(m_hHandle);
    if (pMutex == nullptr) {
        Fail(kNotInitialized);
        return -1;
    }
    TakeInner();
    int n = m_nLockCount;
    pMutex->Unlock();
    return n;
}
