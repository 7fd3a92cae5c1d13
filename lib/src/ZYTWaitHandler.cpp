/*
 * Waits on up to MAX_OBJECTS registered waitable objects in a single ZYTPoll::Wait call and
 * dispatches the result to their hooks. On a signal it calls every object's fire hook in a wait
 * for all, or only the signalled object's hook otherwise; on a time-out it calls every object's
 * timeout hook. Objects are held by pointer, so each must outlive its registration, and Clear
 * forgets them without touching them.
 */
#include "ZYTWaitHandler.h"

#include "ZYTException.h"
#include "ZYTPoll.h"

static_assert(ZYTWaitHandler::MAX_OBJECTS == ZYTPoll::MAX_WAIT,
              "a wait handler's objects are waited for in one poll");

ZYTWaitHandler::ZYTWaitHandler() : m_nTimeout(0), m_bWaitAll(false), m_dwCount(0), m_dwIndex(0) {
    // The storage is sized once, so Add never reallocates.
    m_Objects.SetSize(MAX_OBJECTS);
}

ZYTWaitHandler::~ZYTWaitHandler() = default;

bool ZYTWaitHandler::Add(ZYTWaitableObject& object) {
    if (m_dwCount == MAX_OBJECTS) {
        return false;
    }
    m_Objects[m_dwCount++] = &object;
    return true;
}

void ZYTWaitHandler::Clear() noexcept {
    m_dwCount = 0;
    m_dwIndex = 0;
}

bool ZYTWaitHandler::Wait() {
    m_dwIndex = 0;
    int fds[MAX_OBJECTS];
    bool bTake[MAX_OBJECTS];
    for (std::uint32_t i = 0; i < m_dwCount; ++i) {
        fds[i] = m_Objects[i]->GetHandle();
        bTake[i] = m_Objects[i]->IsSignalTaken();
    }
    std::uint32_t dwIndex = 0;
    ZYTPoll::Result result =
        ZYTPoll::Wait(fds, bTake, m_dwCount, m_bWaitAll,
                      m_nTimeout == 0 ? ZYTPoll::INFINITE : m_nTimeout, dwIndex);
    switch (result) {
        case ZYTPoll::Result::kSignalled:
            if (m_bWaitAll) {
                for (std::uint32_t i = 0; i < m_dwCount; ++i) {
                    m_Objects[i]->OnFireInternal();
                }
            } else {
                // The index is recorded only for a wait for any; in other cases it stays 0.
                m_dwIndex = dwIndex;
                m_Objects[dwIndex]->OnFireInternal();
            }
            return true;
        case ZYTPoll::Result::kTimeout:
            for (std::uint32_t i = 0; i < m_dwCount; ++i) {
                m_Objects[i]->OnTimeoutInternal();
            }
            return true;
        case ZYTPoll::Result::kFailed:
            break;
    }
    // A failed poll throws only when m_bThrowExceptions is set; otherwise Wait returns false.
    if (m_bThrowExceptions) {
        throw ZYTException("System error. Wait on event failed.", 0);
    }
    return false;
}
