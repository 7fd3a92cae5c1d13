// ZYTODBCTxResource: a connection's commit and rollback for a transaction.
#include "ZYTODBCTxResource.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "ZYTODBCDiag.h"

ZYTString ZYTODBCTxResource::GetTxName() const { return m_connection.GetDataSourceName(); }

// Stores the first diagnostic record's text in m_strError and always returns false, so that a
// caller can return its result directly.
bool ZYTODBCTxResource::Failed(short handleType, void* handle) {
    ZYTString state;
    int native = 0;
    ZYTODBCReadDiag(handleType, handle, 1, m_strError, state, native);
    return false;
}

// Two-phase commit is offered only when the driver reports the DBMS name exactly as "PostgreSQL".
// A closed connection or a failed SQLGetInfo means it is not offered.
bool ZYTODBCTxResource::CanPrepare() {
    if (!m_connection.IsConnected()) {
        return false;
    }
    SQLCHAR name[64] = {0};
    SQLSMALLINT length = 0;
    if (!ZYTODBCOk(SQLGetInfo(m_connection.m_hDbc, SQL_DBMS_NAME, name, sizeof(name), &length))) {
        return false;
    }
    return std::strcmp(reinterpret_cast<const char*>(name), "PostgreSQL") == 0;
}

bool ZYTODBCTxResource::Run(const ZYTString& sql) {
    SQLHSTMT hStmt = SQL_NULL_HSTMT;
    if (!ZYTODBCOk(SQLAllocHandle(SQL_HANDLE_STMT, m_connection.m_hDbc, &hStmt))) {
        // No statement handle exists yet, so the error is read from the connection handle.
        return Failed(SQL_HANDLE_DBC, m_connection.m_hDbc);
    }
    SQLRETURN ret = SQLExecDirect(hStmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.GetPtr())), SQL_NTS);
    // SQL_NO_DATA, returned when a statement affects no rows, counts as success.
    bool bOk = ZYTODBCOk(ret) || ret == SQL_NO_DATA;
    if (!bOk) {
        // The diagnostics are read before the handle is freed below, while they are still
        // reachable.
        Failed(SQL_HANDLE_STMT, hStmt);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, hStmt);
    return bOk;
}

// The statements that end prepared work may not run inside a transaction
// block, which manual commit opens: they run with auto-commit on.
bool ZYTODBCTxResource::RunOutsideTransaction(const ZYTString& sql) {
    SQLHDBC hDbc = m_connection.m_hDbc;
    if (!ZYTODBCOk(SQLSetConnectAttr(hDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0))) {
        return Failed(SQL_HANDLE_DBC, hDbc);
    }
    bool bOk = Run(sql);
    // Manual commit is restored even after a failed statement. Its own failure is reported only
    // when the statement succeeded, so the statement's error is not overwritten.
    if (!ZYTODBCOk(SQLSetConnectAttr(hDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)) &&
        bOk) {
        return Failed(SQL_HANDLE_DBC, hDbc);
    }
    return bOk;
}

// The identifiers come from the coordinator and hold only letters, digits and
// "_", so they can stand in the statement text.
bool ZYTODBCTxResource::Prepare(const ZYTString& id) {
    if (!m_connection.IsConnected()) {
        m_strError = "Connection not open.";
        return false;
    }
    if (!Run("PREPARE TRANSACTION '" + id + "'")) {
        return false;
    }
    // The server has ended the transaction block; let the driver know.
    SQLEndTran(SQL_HANDLE_DBC, m_connection.m_hDbc, SQL_COMMIT);
    return true;
}

bool ZYTODBCTxResource::CommitPrepared(const ZYTString& id) {
    if (!m_connection.IsConnected()) {
        m_strError = "Connection not open.";
        return false;
    }
    return RunOutsideTransaction("COMMIT PREPARED '" + id + "'");
}

bool ZYTODBCTxResource::RollbackPrepared(const ZYTString& id) {
    if (!m_connection.IsConnected()) {
        m_strError = "Connection not open.";
        return false;
    }
    return RunOutsideTransaction("ROLLBACK PREPARED '" + id + "'");
}

bool ZYTODBCTxResource::EndTran(short completion) {
    if (!m_connection.IsConnected()) {
        m_strError = "Connection not open.";
        return false;
    }
    // completion is SQL_COMMIT or SQL_ROLLBACK, as CommitWork and RollbackWork pass it.
    if (!ZYTODBCOk(SQLEndTran(SQL_HANDLE_DBC, m_connection.m_hDbc, completion))) {
        return Failed(SQL_HANDLE_DBC, m_connection.m_hDbc);
    }
    return true;
}

bool ZYTODBCTxResource::CommitWork() { return EndTran(SQL_COMMIT); }

bool ZYTODBCTxResource::RollbackWork() { return EndTran(SQL_ROLLBACK); }
