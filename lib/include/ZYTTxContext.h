// ZYTTxContext.h - a transaction a page starts, commits or aborts.
//
// Creating a context starts a transaction. Database connections and
// transaction objects made from the context join it; Commit commits the work
// of every connection that joined, Abort rolls every one back:
//
//     ZYTTxContext tx;
//     ZYTODBCConnection orders(tx), stock(tx);   // both in manual commit
//     orders.Connect("orders", "", "");
//     stock.Connect("stock", "", "");
//     ... work on both ...
//     tx.Commit();     // both or neither (see ZYTTxCoordinator.h)
//
// Copies share one transaction. Failures follow m_bThrowExceptions:
// "ZYTTxContext: Failed to commit." and "ZYTTxContext: Failed to abort."
// are thrown as ZYTException (code 0) or reported by a false result.
#ifndef ZYT_TX_CONTEXT_H
#define ZYT_TX_CONTEXT_H

#include <cstdint>

#include "ZYTObject.h"
#include "ZYTTxCoordinator.h"

// A class or interface identifier of a component model.
struct ZYTGUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

class ZYT_API ZYTTxContext : public ZYTObject {
public:
    // Starts a new transaction (none when out of memory: Commit and Abort
    // then fail).
    ZYTTxContext();
    // Shares other's transaction.
    ZYTTxContext(const ZYTTxContext& other);
    ZYTTxContext& operator=(const ZYTTxContext& other);
    ~ZYTTxContext() override;

    // Creating components inside the transaction: this platform has no
    // component registry, so there is nothing to create. Always false, with
    // *ppObject null when ppObject is not null.
    bool CreateInstance(const ZYTGUID& clsid, const ZYTGUID& iid, void** ppObject) const;
    // Commits every connection of the transaction. On failure: "ZYTTxContext:
    // Failed to commit.", followed by which connections did commit when some
    // did before the failure.
    bool Commit();
    // Rolls back every connection; failure: "ZYTTxContext: Failed to abort.".
    bool Abort();

    // The shared transaction (not owned by the caller), or nullptr.
    ZYTTxCoordinator* GetCoordinator() const noexcept { return m_pContext; }

private:
    ZYTTxCoordinator* m_pContext;
};

#endif  // ZYT_TX_CONTEXT_H
