// ZYTTxCoordinator.h - the transaction that ZYTTxContext and ZYTTxObject
// stand for, and the interface of what takes part in it.
//
// A coordinator is one unit of work shared by a context and the objects and
// connections made from it. A resource (a database connection working in
// manual-commit mode) enlists when it is opened and delists when it is
// closed; Commit ends the work of every enlisted resource together, Abort
// rolls every one back. The resources stay enlisted afterwards, and their
// next work belongs to the next unit.
//
// Commit runs two phases when every enlisted resource can prepare (Prepare
// makes its work durable without committing it): all prepare, then all
// commit what they prepared; when any prepare fails, the ones prepared are
// rolled back, so either all commit or none does. When some resource cannot
// prepare, the resources commit one after another, and a failure after some
// have committed is reported with the names of those that did.
//
// Page code does not use this class directly; it is what the transaction
// classes and the database library meet through.
#ifndef ZYT_TX_COORDINATOR_H
#define ZYT_TX_COORDINATOR_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ZYTDefs.h"
#include "ZYTString.h"

// One participant of a transaction. Every operation returns true on success
// and leaves a description of its failure for GetTxError().
class ZYT_API ZYTTxResource {
public:
    virtual ~ZYTTxResource();
    // A short name for messages (a data source name).
    virtual ZYTString GetTxName() const = 0;
    // True when the resource can take part in the two-phase commit.
    virtual bool CanPrepare() = 0;
    // First phase: makes the open work durable under the identifier id
    // without committing it; afterwards the resource has no open work.
    virtual bool Prepare(const ZYTString& id) = 0;
    // Second phase: commits or rolls back the work prepared under id.
    virtual bool CommitPrepared(const ZYTString& id) = 0;
    virtual bool RollbackPrepared(const ZYTString& id) = 0;
    // One-phase end of the open work.
    virtual bool CommitWork() = 0;
    virtual bool RollbackWork() = 0;
    // The text of the last failure.
    virtual ZYTString GetTxError() const = 0;
};

class ZYT_API ZYTTxCoordinator {
public:
    // A new coordinator with one reference; nullptr when out of memory.
    static ZYTTxCoordinator* Create() noexcept;
    void AddRef() noexcept;
    // Drops one reference; the last one deletes the coordinator.
    void Release() noexcept;

    // Adds or removes a resource (not owned). Enlisting twice adds it once.
    void Enlist(ZYTTxResource* pResource);
    void Delist(ZYTTxResource* pResource) noexcept;
    std::uint32_t GetResourceCount() const;

    // Commits the work of every enlisted resource (see the top of this file).
    // True on success, also with nothing enlisted. On failure strDetail says
    // what happened: empty when nothing was committed and nothing is left
    // prepared, otherwise which resources committed and which did not.
    bool Commit(ZYTString& strDetail);
    // Rolls back every enlisted resource; false when any rollback failed.
    bool Abort();

    // Called between the two phases of a commit (after every prepare
    // succeeded, before the first commit) when set. For tests that must
    // provoke a failure at that point.
    void SetBetweenPhases(void (*pfn)(void*), void* pArg) noexcept;

    ZYTTxCoordinator(const ZYTTxCoordinator&) = delete;
    ZYTTxCoordinator& operator=(const ZYTTxCoordinator&) = delete;

private:
    ZYTTxCoordinator() noexcept;
    ~ZYTTxCoordinator();
    std::vector<ZYTTxResource*> Snapshot() const;
    bool CommitTwoPhase(const std::vector<ZYTTxResource*>& resources, ZYTString& strDetail);
    bool CommitOneByOne(const std::vector<ZYTTxResource*>& resources, ZYTString& strDetail);
    ZYTString NewPrepareId(std::uint32_t dwIndex);

    std::atomic<std::uint32_t> m_dwRefs;
    mutable std::mutex m_mutex;
    std::vector<ZYTTxResource*> m_resources;
    std::uint64_t m_qwUnit;
    void (*m_pfnBetweenPhases)(void*);
    void* m_pBetweenPhasesArg;
};

#endif  // ZYT_TX_COORDINATOR_H
