/*
 * Gives a waitable object a single-handle wait through ZYTPoll::Wait, returning the result of
 * OnFireInternal on a signal and of OnTimeoutInternal on a time-out. A failed poll throws or
 * returns false depending on m_bThrowExceptions. The handle starts at -1.
 */
#include "ZYTWaitableObject.h"

#include "ZYTException.h"
#include "ZYTPoll.h"

ZYTWaitableObject::ZYTWaitableObject() noexcept : m_hHandle(-1), m_bSignalTaken(false) {}

ZYTWaitableObject::~ZYTWaitableObject() = default;

bool ZYTWaitableObject::Wait(std::uint32_t dwMilliseconds) {
    const int fd = m_hHandle;
    const bool bTake = m_bSignalTaken;
    std::uint32_t dwIndex = 0;
    ZYTPoll::Result result = ZYTPoll::Wait(
        &fd, &bTake, 1, false, dwMilliseconds == 0 ? ZYTPoll::INFINITE : dwMilliseconds, dwIndex);
    switch (result) {
        case ZYTPoll::Result::kSignalled:
            return OnFireInternal();
        case ZYTPoll::Result::kTimeout:
            return OnTimeoutInternal();
        case ZYTPoll::Result::kFailed:
            break;
    }
    if (m_bThrowExceptions) {
        throw ZYTException("System error. Wait on waitable object failed.", 0);
    }
    return false;
}
