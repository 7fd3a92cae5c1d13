// ZYTBuildSlots.h - lets the pages of one application build at the same
// time: each page once, and no more builds at once than the machine has
// processors.
//
// A build claims its page first; a second request of the page finds the
// claim taken and waits for that build instead of starting its own. Then the
// build takes one of the processor slots for the compiler and the linker.
//
//     ZYTBuildSlots slots;                        // one per application
//     ZYTBuildSlots::PageClaim claim(slots, key);
//     if (!claim.IsOwner()) { claim.WaitForOwner(); look again; }
//     { ZYTBuildSlots::Processor cpu(slots); ... run the tools ... }
//     // the claim ends with its object; waiters then look again
//
// Thread-safe. Its lock is taken alone: no other lock is taken while it is
// held, so callers may hold any lock when they claim (but none another build
// needs while they wait).
#ifndef ZYT_BUILD_SLOTS_H
#define ZYT_BUILD_SLOTS_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "ZYTString.h"

class ZYTBuildSlots {
public:
    // As many processor slots as the machine has processors (at least one),
    // or dwProcessors when it is not 0.
    explicit ZYTBuildSlots(std::uint32_t dwProcessors = 0);
    ZYTBuildSlots(const ZYTBuildSlots&) = delete;
    ZYTBuildSlots& operator=(const ZYTBuildSlots&) = delete;

    std::uint32_t GetProcessors() const noexcept { return m_dwProcessors; }

    // A claim of one page's build, taken without waiting.
    class PageClaim {
    public:
        PageClaim(ZYTBuildSlots& slots, const ZYTString& strKey);
        // Ends an owned claim and wakes the requests waiting for it.
        ~PageClaim();
        PageClaim(const PageClaim&) = delete;
        PageClaim& operator=(const PageClaim&) = delete;

        // True when this claim builds the page; false when another build of
        // the page was running when it was made.
        bool IsOwner() const noexcept { return m_bOwner; }
        // For a claim that is not the owner: waits until the page's running
        // build has ended.
        void WaitForOwner();

    private:
        ZYTBuildSlots& m_Slots;
        std::string m_Key;
        bool m_bOwner;
    };

    // One processor slot, taken (waiting for a free one) for the object's
    // life.
    class Processor {
    public:
        explicit Processor(ZYTBuildSlots& slots);
        ~Processor();
        Processor(const Processor&) = delete;
        Processor& operator=(const Processor&) = delete;

    private:
        ZYTBuildSlots& m_Slots;
    };

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::set<std::string> m_Building;
    std::uint32_t m_dwProcessors;
    std::uint32_t m_dwBusy = 0;
};

#endif  // ZYT_BUILD_SLOTS_H
