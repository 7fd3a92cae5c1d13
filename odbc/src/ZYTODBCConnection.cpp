// ZYTODBCConnection: an ODBC environment and connection.
#include "ZYTODBCConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <vector>

#include "ZYTODBCDiag.h"
#include "ZYTODBCTxResource.h"

namespace {

// A connection handle with the environment it was made in.
struct HandlePair {
    SQLHENV hEnv = SQL_NULL_HENV;
    SQLHDBC hDbc = SQL_NULL_HDBC;
};

// The connection handles of closed connections, kept for the next ones. A
// connection handle costs the driver manager more to make than a pooled
// connection costs to take (it sets up its character conversions for every
// new handle, and with pooling on, does not release them all again), so a
// page that connects on every request reuses one. What the handle connects
// to is still the driver manager's business: SQLDisconnect returns the
// driver's connection to its pool, SQLConnect takes one from it.
//
// Each handle keeps an environment of its own and is used by one connection
// at a time. Connections of different threads must not share an
// environment: drivers keep state per environment that the driver manager
// does not serialise across connections, and with one environment for the
// process, threads connecting at once crashed the SQLite driver inside
// SQLConnect (a broken list) or left it spinning.
class HandleCache {
public:
    // A kept pair, or a new one (its hEnv null when none can be made; the
    // environment's diagnostics are then gone with it).
    HandlePair Take() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_free.empty()) {
                HandlePair pair = m_free.back();
                m_free.pop_back();
                return pair;
            }
        }
        HandlePair pair;
        if (!ZYTODBCOk(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &pair.hEnv))) {
            return HandlePair();
        }
        if (!ZYTODBCOk(
                SQLSetEnvAttr(pair.hEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            SQLFreeHandle(SQL_HANDLE_ENV, pair.hEnv);
            return HandlePair();
        }
        return pair;
    }
    // Keeps a disconnected pair, or frees it when very many are kept.
    void Give(HandlePair pair) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_free.size() < kMaxKept) {
                m_free.push_back(pair);
                return;
            }
        }
        Free(pair);
    }
    static void Free(HandlePair pair) {
        if (pair.hDbc != SQL_NULL_HDBC) {
            SQLFreeHandle(SQL_HANDLE_DBC, pair.hDbc);
        }
        if (pair.hEnv != SQL_NULL_HENV) {
            SQLFreeHandle(SQL_HANDLE_ENV, pair.hEnv);
        }
    }

private:
    // Freeing a handle does not give back what the driver manager set up for
    // it (with pooling on, its character conversions stay), so every pair
    // made is kept: there are never more than the connections open at once
    // at the busiest moment, which the threads running pages bound. The
    // limit only guards against a process with thousands of threads of its
    // own.
    static constexpr std::size_t kMaxKept = 1024;
    std::mutex m_lock;
    std::vector<HandlePair> m_free;
};

// Never destroyed: connections may close while the process exits, and the
// driver manager's pool outlives every handle.
HandleCache& Handles() {
    static HandleCache* pCache = new HandleCache();
    return *pCache;
}

}  // namespace

ZYTODBCConnection::ZYTODBCConnection()
    : m_hEnv(nullptr),
      m_hDbc(nullptr),
      m_bConnected(false),
      m_bAutoCommit(true),
      m_nNativeError(0),
      m_pTxResource(nullptr) {}

ZYTODBCConnection::ZYTODBCConnection(const ZYTTxObject& txObject)
    : ZYTTxObject(txObject),
      m_hEnv(nullptr),
      m_hDbc(nullptr),
      m_bConnected(false),
      m_bAutoCommit(true),
      m_nNativeError(0),
      m_pTxResource(nullptr) {}

ZYTODBCConnection::ZYTODBCConnection(const ZYTTxContext& txContext)
    : ZYTTxObject(txContext),
      m_hEnv(nullptr),
      m_hDbc(nullptr),
      m_bConnected(false),
      m_bAutoCommit(true),
      m_nNativeError(0),
      m_pTxResource(nullptr) {}

ZYTODBCConnection::~ZYTODBCConnection() {
    try {
        Disconnect();
    } catch (...) {
        // A failing rollback leaves the connection open; close it anyway.
        m_bThrowExceptions = false;
        try {
            Disconnect();
        } catch (...) {
        }
    }
    Delist();
    delete m_pTxResource;
}

void ZYTODBCConnection::SetError(const ZYTString& text) {
    m_strLastError = text;
    m_strDiagCode = ZYTString();
    m_nNativeError = 0;
}

void ZYTODBCConnection::SetError(short handleType, void* handle, int record) {
    ZYTODBCReadDiag(handleType, handle, static_cast<SQLSMALLINT>(record), m_strLastError, m_strDiagCode,
                    m_nNativeError);
}

void ZYTODBCConnection::ThrowError() const {
    if (m_bThrowExceptions) {
        throw ZYTODBCException(m_strLastError, m_strDiagCode, m_nNativeError);
    }
}

bool ZYTODBCConnection::Fail() {
    ThrowError();
    return false;
}

bool ZYTODBCConnection::Fail(short handleType, void* handle) {
    SetError(handleType, handle, 1);
    return Fail();
}

// Lets go of the connection handle and its environment: a pair that
// disconnected cleanly is kept for the next connection of the process, any
// other is freed.
void ZYTODBCConnection::FreeHandles(bool bReuse) {
    HandlePair pair;
    pair.hEnv = m_hEnv;
    pair.hDbc = m_hDbc;
    if (bReuse && pair.hDbc != SQL_NULL_HDBC) {
        Handles().Give(pair);
    } else {
        HandleCache::Free(pair);
    }
    m_hDbc = nullptr;
    m_hEnv = nullptr;
}

bool ZYTODBCConnection::Connect(const ZYTString& dsn, const ZYTString& user, const ZYTString& password) {
    if (m_bConnected) {
        if (!m_bAutoCommit && !ZYTODBCOk(SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_ROLLBACK))) {
            // Throwing leaves the old connection open and untouched.
            SetError(SQL_HANDLE_DBC, m_hDbc, 1);
            ThrowError();
        }
        Delist();
        FreeHandles(ZYTODBCOk(SQLDisconnect(m_hDbc)));
        m_bConnected = false;
    }
    HandlePair pair = Handles().Take();
    if (pair.hEnv == SQL_NULL_HENV) {
        SetError("System failure. Cannot initialize ODBC.");
        return Fail();
    }
    m_hEnv = pair.hEnv;
    if (pair.hDbc == SQL_NULL_HDBC && SQLAllocHandle(SQL_HANDLE_DBC, m_hEnv, &pair.hDbc) != SQL_SUCCESS) {
        SetError(SQL_HANDLE_ENV, m_hEnv, 1);
        FreeHandles(false);
        return Fail();
    }
    m_hDbc = pair.hDbc;
    SQLRETURN ret = SQLConnect(m_hDbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.GetPtr())), SQL_NTS,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(user.GetPtr())), SQL_NTS,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(password.GetPtr())), SQL_NTS);
    if (!ZYTODBCOk(ret)) {
        SetError(SQL_HANDLE_DBC, m_hDbc, 1);
        FreeHandles(false);
        return Fail();
    }
    m_strDsn = dsn;
    // In a transaction the connection works in manual commit: its work is
    // ended by the transaction's commit or abort.
    if (GetTransaction() != nullptr) {
        m_bAutoCommit = false;
    }
    SQLULEN mode = m_bAutoCommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (!ZYTODBCOk(SQLSetConnectAttr(m_hDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0))) {
        m_bAutoCommit = !m_bAutoCommit;
    }
    if (GetTransaction() != nullptr && !Enlist()) {
        // The connection cannot take part: it is closed again, so that no
        // work can be done outside the transaction.
        SetError("Cannot enlist the connection in the transaction: it does not work in manual commit.");
        FreeHandles(ZYTODBCOk(SQLDisconnect(m_hDbc)));
        return Fail();
    }
    m_bConnected = true;
    return true;
}

bool ZYTODBCConnection::Enlist() {
    if (m_bAutoCommit) {
        return false;
    }
    if (m_pTxResource == nullptr) {
        m_pTxResource = new ZYTODBCTxResource(*this);
    }
    static_cast<ZYTTxCoordinator*>(GetTransaction())->Enlist(m_pTxResource);
    return true;
}

void ZYTODBCConnection::Delist() {
    if (m_pTxResource != nullptr && GetTransaction() != nullptr) {
        static_cast<ZYTTxCoordinator*>(GetTransaction())->Delist(m_pTxResource);
    }
}

bool ZYTODBCConnection::Disconnect() {
    if (!m_bConnected) {
        return false;
    }
    if (!m_bAutoCommit && !ZYTODBCOk(SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_ROLLBACK))) {
        SetError(SQL_HANDLE_DBC, m_hDbc, 1);
        ThrowError();
    }
    Delist();
    FreeHandles(ZYTODBCOk(SQLDisconnect(m_hDbc)));
    m_bConnected = false;
    return true;
}

bool ZYTODBCConnection::AutoCommit(bool on) {
    if (!m_bConnected) {
        m_bAutoCommit = on;
        return true;
    }
    SQLULEN mode = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (!ZYTODBCOk(SQLSetConnectAttr(m_hDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0))) {
        return Fail(SQL_HANDLE_DBC, m_hDbc);
    }
    m_bAutoCommit = on;
    return true;
}

bool ZYTODBCConnection::EndTran(short completion) {
    if (m_bAutoCommit || !m_bConnected) {
        return false;
    }
    if (!ZYTODBCOk(SQLEndTran(SQL_HANDLE_DBC, m_hDbc, completion))) {
        return Fail(SQL_HANDLE_DBC, m_hDbc);
    }
    return true;
}

bool ZYTODBCConnection::Commit() { return EndTran(SQL_COMMIT); }

bool ZYTODBCConnection::Rollback() { return EndTran(SQL_ROLLBACK); }
