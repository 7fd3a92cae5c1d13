// ZYTEvent over an eventfd descriptor (ZYTPoll).
#include "ZYTEvent.h"

#include <unistd.h>

#include "ZYTException.h"
#include "ZYTPoll.h"

// With no argument the event is auto-reset.
ZYTEvent::ZYTEvent() : ZYTEvent(true) {}

ZYTEvent::ZYTEvent(bool bAutoReset) : m_bAutoReset(bAutoReset), m_bState(false) {
    m_hHandle = ZYTPoll::CreateSignal();
    // A negative handle means the signal could not be made; this throws whatever
    // m_bThrowExceptions says.
    if (m_hHandle < 0) {
        throw ZYTException("System error. Could not initialize event.", 0);
    }
    m_bSignalTaken = bAutoReset;
}

ZYTEvent::~ZYTEvent() {
    if (m_hHandle >= 0) {
        ::close(m_hHandle);
    }
}

bool ZYTEvent::Fire() {
    // The state is set before raising so that a waiter woken by the raise already sees it; if the
    // raise fails, the earlier state is put back.
    bool bOld = m_bState.exchange(true, std::memory_order_acq_rel);
    if (ZYTPoll::Raise(m_hHandle)) {
        return true;
    }
    m_bState.store(bOld, std::memory_order_release);
    if (m_bThrowExceptions) {
        throw ZYTException("System error. Cannot fire event.", 0);
    }
    return false;
}

bool ZYTEvent::Reset() {
    bool bOld = m_bState.exchange(false, std::memory_order_acq_rel);
    if (ZYTPoll::Clear(m_hHandle)) {
        return true;
    }
    m_bState.store(bOld, std::memory_order_release);
    if (m_bThrowExceptions) {
        throw ZYTException("System error. Cannot reset event.", 0);
    }
    return false;
}

bool ZYTEvent::OnFireInternal() {
    OnFire();
    // After the hook, an auto-reset event clears its own signal so the next wait blocks again, and
    // a failed Reset becomes the result.
    return m_bAutoReset ? Reset() : true;
}

bool ZYTEvent::OnTimeoutInternal() {
    OnTimeout();
    return true;
}

void ZYTEvent::OnFire() {}

void ZYTEvent::OnTimeout() {}
