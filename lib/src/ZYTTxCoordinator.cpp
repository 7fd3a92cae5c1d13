// ZYTTxCoordinator: one unit of work over the enlisted resources.
#include "ZYTTxCoordinator.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

ZYTTxResource::~ZYTTxResource() = default;

// Returns null rather than throwing when allocation fails; the new object holds one reference for
// its creator, to be dropped with Release.
ZYTTxCoordinator* ZYTTxCoordinator::Create() noexcept { return new (std::nothrow) ZYTTxCoordinator(); }

ZYTTxCoordinator::ZYTTxCoordinator() noexcept
    : m_dwRefs(1), m_qwUnit(0), m_pfnBetweenPhases(nullptr), m_pBetweenPhasesArg(nullptr) {}

ZYTTxCoordinator::~ZYTTxCoordinator() = default;

void ZYTTxCoordinator::AddRef() noexcept { m_dwRefs.fetch_add(1, std::memory_order_relaxed); }

void ZYTTxCoordinator::Release() noexcept {
    // Only the call that takes the count from 1 to 0 deletes the object; no pointer to it may be
    // used after the caller's last Release.
    if (m_dwRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

void ZYTTxCoordinator::Enlist(ZYTTxResource* pResource) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Enlisting a pointer that is already present is ignored, so each resource is ended once, and
    // the order of first enlistment is the order used in every phase.
    if (std::find(m_resources.begin(), m_resources.end(), pResource) == m_resources.end()) {
        m_resources.push_back(pResource);
    }
}

void ZYTTxCoordinator::Delist(ZYTTxResource* pResource) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes every entry equal to pResource; a pointer that was never enlisted changes nothing.
    m_resources.erase(std::remove(m_resources.begin(), m_resources.end(), pResource), m_resources.end());
}

std::uint32_t ZYTTxCoordinator::GetResourceCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::uint32_t>(m_resources.size());
}

void ZYTTxCoordinator::SetBetweenPhases(void (*pfn)(void*), void* pArg) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Passing a null pfn turns off the call between phases.
    m_pfnBetweenPhases = pfn;
    m_pBetweenPhasesArg = pArg;
}

// The resources are called outside the lock: a resource may delist itself
// (a connection closing) while it is being ended.
std::vector<ZYTTxResource*> ZYTTxCoordinator::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resources;
}

// Prepared work is named across the whole database server, so the name holds
// the process, the time, the unit and the resource's place in it. Only
// letters, digits and "_": it goes into SQL text.
ZYTString ZYTTxCoordinator::NewPrepareId(std::uint32_t dwIndex) {
    // Microseconds since the epoch; with process 4242, unit 3 and index 1 the id reads
    // "zyt_4242_<micros>_3_1".
    long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    ZYTString id("zyt_");
    id += static_cast<long long>(getpid());
    id += "_";
    id += now;
    id += "_";
    id += static_cast<unsigned long long>(m_qwUnit);
    id += "_";
    id += static_cast<unsigned int>(dwIndex);
    return id;
}

namespace {

ZYTString JoinNames(const std::vector<ZYTTxResource*>& resources) {
    ZYTString names;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        if (i != 0) {
            names += ", ";
        }
        names += resources[i]->GetTxName();
    }
    return names;
}

}  // namespace

bool ZYTTxCoordinator::Commit(ZYTString& strDetail) {
    // Cleared first, so a successful commit leaves an empty detail.
    strDetail = ZYTString();
    std::vector<ZYTTxResource*> resources = Snapshot();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The unit advances on every commit, even with no resources, so the prepare ids of
        // successive commits on this coordinator differ.
        ++m_qwUnit;
    }
    if (resources.empty()) {
        return true;
    }
    // Two phases are used only for more than one resource, and only when every one can prepare;
    // once a resource says no, the later CanPrepare calls are skipped. Resources a, b and c, with
    // b unable to prepare, commit one by one.
    bool bTwoPhase = resources.size() > 1;
    for (ZYTTxResource* pResource : resources) {
        bTwoPhase = bTwoPhase && pResource->CanPrepare();
    }
    return bTwoPhase ? CommitTwoPhase(resources, strDetail) : CommitOneByOne(resources, strDetail);
}

bool ZYTTxCoordinator::CommitTwoPhase(const std::vector<ZYTTxResource*>& resources, ZYTString& strDetail) {
    std::vector<ZYTString> ids;
    for (std::uint32_t i = 0; i < resources.size(); ++i) {
        ids.push_back(NewPrepareId(i));
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        if (resources[i]->Prepare(ids[i])) {
            continue;
        }
        // Nothing is committed yet: undo what was prepared and what was not.
        // Prepared work that cannot be rolled back is named, so that it can
        // be ended by hand.
        ZYTString failure = resources[i]->GetTxError();
        ZYTString leftovers;
        // The failing resource and those after it were never prepared and get RollbackWork, whose
        // results are ignored; those before it get RollbackPrepared.
        for (std::size_t j = 0; j < resources.size(); ++j) {
            if (j >= i) {
                resources[j]->RollbackWork();
            } else if (!resources[j]->RollbackPrepared(ids[j])) {
                leftovers += " Prepared work of " + resources[j]->GetTxName() + " is left as '" + ids[j] +
                             "': " + resources[j]->GetTxError();
            }
        }
        // The detail starts with a space so it can follow the failure text, as in "Failed to
        // commit. Nothing was committed: b failed to prepare: broken".
        strDetail = " Nothing was committed: " + resources[i]->GetTxName() + " failed to prepare: " + failure +
                    leftovers;
        return false;
    }
    void (*pfn)(void*) = nullptr;
    void* pArg = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pfn = m_pfnBetweenPhases;
        pArg = m_pBetweenPhasesArg;
    }
    if (pfn != nullptr) {
        pfn(pArg);
    }
    std::vector<ZYTTxResource*> committed;
    ZYTString failures;
    // Once every resource is prepared, a failed CommitPrepared does not stop the rest; each
    // failure is named with its id so it can be ended by hand.
    for (std::size_t i = 0; i < resources.size(); ++i) {
        if (resources[i]->CommitPrepared(ids[i])) {
            committed.push_back(resources[i]);
        } else {
            failures += " " + resources[i]->GetTxName() + " is left prepared as '" + ids[i] +
                        "': " + resources[i]->GetTxError();
        }
    }
    if (committed.size() == resources.size()) {
        return true;
    }
    // With a committed and b failing, the detail reads " Committed: a. b is left prepared as
    // '<id>': broken".
    strDetail = " Committed: " + (committed.empty() ? ZYTString("none") : JoinNames(committed)) + "." + failures;
    return false;
}

bool ZYTTxCoordinator::CommitOneByOne(const std::vector<ZYTTxResource*>& resources, ZYTString& strDetail) {
    std::vector<ZYTTxResource*> committed;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        if (resources[i]->CommitWork()) {
            committed.push_back(resources[i]);
            continue;
        }
        ZYTString failure = resources[i]->GetTxError();
        // The failing resource is not rolled back, only those after it are; it is listed first
        // among the uncommitted, as in " Committed: a. Not committed: b, c. b: broken".
        std::vector<ZYTTxResource*> rest(resources.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         resources.end());
        for (ZYTTxResource* pResource : rest) {
            pResource->RollbackWork();
        }
        rest.insert(rest.begin(), resources[i]);
        strDetail = " Committed: " + (committed.empty() ? ZYTString("none") : JoinNames(committed)) +
                    ". Not committed: " + JoinNames(rest) + ". " + resources[i]->GetTxName() + ": " + failure;
        return false;
    }
    return true;
}

bool ZYTTxCoordinator::Abort() {
    bool bAll = true;
    for (ZYTTxResource* pResource : Snapshot()) {
        // RollbackWork is called before && is evaluated, so every resource is rolled back even
        // after one fails; an empty list gives true.
        bAll = pResource->RollbackWork() && bAll;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Abort advances the unit just as Commit does.
    ++m_qwUnit;
    return bAll;
}
