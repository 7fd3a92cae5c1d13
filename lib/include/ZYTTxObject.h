// ZYTTxObject.h - an object working inside a page's transaction.
//
// An object made from a ZYTTxContext shares its transaction; so do its copies.
// ZYTODBCConnection derives from this class, which is how a connection made
// from a context joins the context's transaction (GetTransaction).
//
// Failures follow m_bThrowExceptions: "ZYTTxObject: Failed to commit." and
// "ZYTTxObject: Failed to abort." are thrown as ZYTException (code 0) or
// reported by a false result. The constructor from a context throws
// "Could not initialize Object Context" when the context has no transaction.
#ifndef ZYT_TX_OBJECT_H
#define ZYT_TX_OBJECT_H

#include "ZYTObject.h"
#include "ZYTTxContext.h"

class ZYT_API ZYTTxObject : public ZYTObject {
public:
    // No transaction (has context true, but nothing to commit or abort).
    ZYTTxObject();
    // Joins the transaction of context; throws ZYTException("Could not
    // initialize Object Context", 0) when it has none.
    explicit ZYTTxObject(const ZYTTxContext& context);
    // Shares other's transaction and has-context flag.
    ZYTTxObject(const ZYTTxObject& other);
    ZYTTxObject& operator=(const ZYTTxObject& other);
    ~ZYTTxObject() override;

    // As ZYTTxContext::CreateInstance: always false on this platform.
    bool CreateInstance(const ZYTGUID& clsid, const ZYTGUID& iid, void** ppObject) const;
    // Commits the whole transaction; failure, no transaction or has context
    // false: "ZYTTxObject: Failed to commit." (with which connections did
    // commit, when some did before the failure).
    bool Commit();
    // Rolls back the whole transaction; failure, no transaction or has
    // context false: "ZYTTxObject: Failed to abort.".
    bool Abort();
    // The transaction (a ZYTTxCoordinator*, not owned by the caller), or
    // nullptr when there is none or has context is false.
    void* GetTransaction();

private:
    ZYTTxCoordinator* m_pObjectContext;
    bool m_bHasContext;
};

#endif  // ZYT_TX_OBJECT_H
