// ZYTBuildSlots: a set of pages being built and a count of busy processors,
// under one mutex with one condition.
#include "ZYTBuildSlots.h"

#include <thread>

// 0 asks for the hardware count, which hardware_concurrency may itself report as 0; the floor of
// one below keeps Processor from waiting on a limit of zero.
ZYTBuildSlots::ZYTBuildSlots(std::uint32_t dwProcessors)
    : m_dwProcessors(dwProcessors != 0 ? dwProcessors : std::thread::hardware_concurrency()) {
    if (m_dwProcessors == 0) {
        m_dwProcessors = 1;
    }
}

ZYTBuildSlots::PageClaim::PageClaim(ZYTBuildSlots& slots, const ZYTString& strKey)
    : m_Slots(slots), m_Key(strKey.GetPtr(), strKey.Length()) {
    std::lock_guard<std::mutex> hold(m_Slots.m_Lock);
    // insert reports whether the key was new: the first claim of a page owns its build, and any
    // claim of that page made while it is held does not.
    m_bOwner = m_Slots.m_Building.insert(m_Key).second;
}

ZYTBuildSlots::PageClaim::~PageClaim() {
    if (!m_bOwner) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_Slots.m_Lock);
        m_Slots.m_Building.erase(m_Key);
    }
    // Notified after unlocking; page waiters and processor waiters share one condition, so all are
    // woken and each rechecks its own predicate.
    m_Slots.m_Changed.notify_all();
}

void ZYTBuildSlots::PageClaim::WaitForOwner() {
    std::unique_lock<std::mutex> hold(m_Slots.m_Lock);
    // Returns at once when the owner has already ended; waking does not make this claim the owner,
    // so the caller must look again.
    m_Slots.m_Changed.wait(hold, [this] { return m_Slots.m_Building.count(m_Key) == 0; });
}

ZYTBuildSlots::Processor::Processor(ZYTBuildSlots& slots) : m_Slots(slots) {
    std::unique_lock<std::mutex> hold(m_Slots.m_Lock);
    m_Slots.m_Changed.wait(hold, [this] { return m_Slots.m_dwBusy < m_Slots.m_dwProcessors; });
    ++m_Slots.m_dwBusy;
}

ZYTBuildSlots::Processor::~Processor() {
    {
        std::lock_guard<std::mutex> hold(m_Slots.m_Lock);
        --m_Slots.m_dwBusy;
    }
    m_Slots.m_Changed.notify_all();
}
