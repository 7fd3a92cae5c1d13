// ZYTODBCConnection.h - one connection to an ODBC data source.
//
// Owns one ODBC connection and the ODBC environment it is made in (a closed
// connection's handles are kept for the next connection of the process). Auto-commit is on unless
// switched off (before or after Connect); in manual commit, Commit and
// Rollback end the connection's transaction, and work not committed is
// rolled back when the connection is closed. A connection made from a
// ZYTTxContext or ZYTTxObject joins that transaction: it works in manual
// commit, and the context's Commit or Abort ends its work together with the
// other connections of the transaction.
//
//     ZYTODBCConnection db;
//     db.AutoCommit(false);
//     db.Connect("guestbook", "", "");
//     ZYTODBCRecordset rs(db, 1);
//     ... rs.ExecuteSQL(...) ...
//     db.Commit();
//
// Failures: with m_bThrowExceptions set (the default) a failing operation
// throws ZYTODBCException with the driver's message, SQLSTATE and native
// code; with it clear it returns false and the text stays available through
// GetLastErrorStr(). The destructor never throws. Not synchronised: one
// connection and its recordsets belong to one request at a time.
//
// Connection pooling is the driver manager's (see the README).
#ifndef ZYT_ODBC_CONNECTION_H
#define ZYT_ODBC_CONNECTION_H

#include <cstdint>

#include "ZYTODBCException.h"
#include "ZYTString.h"
#include "ZYTTxObject.h"

class ZYTODBCTxResource;

class ZYT_API ZYTODBCConnection : public ZYTTxObject {
public:
    // Not connected, auto-commit on, in no transaction.
    ZYTODBCConnection();
    // Joins the transaction of txObject (none when txObject has none).
    explicit ZYTODBCConnection(const ZYTTxObject& txObject);
    // Joins the transaction of txContext; throws ZYTException("Could not
    // initialize Object Context", 0) when the context has none.
    explicit ZYTODBCConnection(const ZYTTxContext& txContext);
    // Disconnects as Disconnect does; never throws.
    ~ZYTODBCConnection() override;
    ZYTODBCConnection(const ZYTODBCConnection&) = delete;
    ZYTODBCConnection& operator=(const ZYTODBCConnection&) = delete;

    // Disconnects first when connected (rolling back open work in manual
    // commit), then connects to the data source name dsn and applies the
    // auto-commit mode. In a transaction the connection is put in manual
    // commit and joins it. True when connected.
    bool Connect(const ZYTString& dsn, const ZYTString& user, const ZYTString& password);
    // False when not connected. Otherwise rolls back open work in manual
    // commit (a failing rollback with m_bThrowExceptions set throws and leaves
    // the connection open), closes and frees both handles; true.
    bool Disconnect();
    // Sets the auto-commit mode: stored when not connected (and applied by
    // Connect), otherwise applied to the connection at once.
    bool AutoCommit(bool on);
    // End the current transaction. False without any call when not connected
    // or in auto-commit.
    bool Commit();
    bool Rollback();
    bool IsConnected() const { return m_bConnected; }
    bool GetAutoCommit() const { return m_bAutoCommit; }

    ZYTString& GetLastErrorStr() { return m_strLastError; }
    const ZYTString& GetDiagCode() const { return m_strDiagCode; }
    int GetNativeError() const { return m_nNativeError; }
    // Last error = text; diag code emptied; native error 0.
    void SetError(const ZYTString& text);
    // Reads diagnostic record `record` of an ODBC handle (handleType is an
    // ODBC handle type: 1 environment, 2 connection, 3 statement) into the
    // error fields; when it cannot be read: "System failure. Could not
    // retrieve error.".
    void SetError(short handleType, void* handle, int record);
    // Throws ZYTODBCException(last error, diag code, native error) when
    // m_bThrowExceptions is set; otherwise does nothing.
    void ThrowError() const;

    // The ODBC connection handle (SQLHDBC) while connected, else nullptr. For
    // code that calls the driver manager itself; the connection keeps it.
    void* GetConnectionHandle() const { return m_hDbc; }
    // The data source name of the last Connect.
    const ZYTString& GetDataSourceName() const { return m_strDsn; }

private:
    friend class ZYTODBCTxResource;
    bool Fail();
    bool Fail(short handleType, void* handle);
    bool EndTran(short completion);
    void FreeHandles(bool bReuse);
    bool Enlist();
    void Delist();

    void* m_hEnv;
    void* m_hDbc;
    bool m_bConnected;
    bool m_bAutoCommit;
    ZYTString m_strDiagCode;
    int m_nNativeError;
    ZYTString m_strLastError;
    ZYTString m_strDsn;
    ZYTODBCTxResource* m_pTxResource;
};

#endif  // ZYT_ODBC_CONNECTION_H
