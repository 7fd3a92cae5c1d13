// ZYTODBCTxResource.h - a connection's part in a page's transaction.
#ifndef ZYT_ODBC_TX_RESOURCE_H
#define ZYT_ODBC_TX_RESOURCE_H

#include "ZYTODBCConnection.h"
#include "ZYTTxCoordinator.h"

// Ends the connection's manual-commit work for the coordinator. The two-phase
// commit is offered when the connection is to PostgreSQL, whose PREPARE
// TRANSACTION keeps work durable across the two phases.
class ZYTODBCTxResource : public ZYTTxResource {
public:
    explicit ZYTODBCTxResource(ZYTODBCConnection& connection) : m_connection(connection) {}

    ZYTString GetTxName() const override;
    bool CanPrepare() override;
    bool Prepare(const ZYTString& id) override;
    bool CommitPrepared(const ZYTString& id) override;
    bool RollbackPrepared(const ZYTString& id) override;
    bool CommitWork() override;
    bool RollbackWork() override;
    ZYTString GetTxError() const override { return m_strError; }

private:
    bool EndTran(short completion);
    bool Run(const ZYTString& sql);
    bool RunOutsideTransaction(const ZYTString& sql);
    bool Failed(short handleType, void* handle);

    ZYTODBCConnection& m_connection;
    ZYTString m_strError;
};

#endif  // ZYT_ODBC_TX_RESOURCE_H
