// ZYTODBCRecordset: statement, binding and navigation.
#include "ZYTODBCRecordset.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <new>
#include <type_traits>

#include "ZYTODBCDiag.h"

// The rows-fetched attribute is given the address of m_dwRowsFetched, so that member must have the
// SQLULEN type the driver writes through it.
static_assert(std::is_same<SQLULEN, unsigned long>::value, "rows fetched is written as SQLULEN");

namespace {

// The longest element a column is bound with.
constexpr std::uint64_t kMaxElement = 65535;
// The element a long text or binary column is fetched through. Drivers copy
// a whole element per row (some fill what the value leaves with zeros), so a
// column bound for its longest value costs its declared size on every fetch
// however short its values are.
constexpr std::uint64_t kFetchElement = 1024;

// Casts the stored opaque handle back to an ODBC statement handle.
SQLHSTMT Stmt(void* h) { return static_cast<SQLHSTMT>(h); }

// Sets an integer statement attribute. ODBC takes such values in the pointer argument and ignores
// the length for them.
SQLRETURN SetStmtAttr(void* h, SQLINTEGER attr, SQLULEN value) {
    return SQLSetStmtAttr(Stmt(h), attr, reinterpret_cast<SQLPOINTER>(value), 0);
}

}  // namespace

// A rowset size of 0 becomes 1. Every position starts at -1, with EOF and BOF set and no
// statement. Bookmarks are on by default and are settled when a statement is prepared.
ZYTODBCRecordset::ZYTODBCRecordset(std::uint32_t rowsetSize)
    : m_dwRowsetSize(rowsetSize < 1 ? 1 : rowsetSize),
      m_dwRowsFetched(0),
      m_pConnection(nullptr),
      m_bOwnsConnection(false),
      m_hStmt(nullptr),
      m_nColCount(0),
      m_nRowInRowset(-1),
      m_nRowPos(-1),
      m_nRowCount(-1),
      m_bEOF(true),
      m_bBOF(true),
      m_pFields(nullptr),
      m_bAutoCommit(true),
      m_bScrollable(false),
      m_nBookmarkColumns(1),
      m_bUseBookmarks(true),
      m_nCursorType(CURSOR_DYNAMIC),
      m_nConcurrency(CONCUR_LOCK),
      m_nNativeError(0),
      m_bRowNumbers(false),
      m_bRefetching(false) {}

// The connection is shared, not owned: the recordset never disconnects or deletes it.
ZYTODBCRecordset::ZYTODBCRecordset(const ZYTODBCConnection& connection, std::uint32_t rowsetSize)
    : ZYTODBCRecordset(rowsetSize) {
    m_pConnection = const_cast<ZYTODBCConnection*>(&connection);
}

// If CloseStatement throws, for example from its rollback, the handle and the fields are still
// released.
ZYTODBCRecordset::~ZYTODBCRecordset() {
    try {
        CloseStatement();
    } catch (...) {
        FreeStatement();
        DestroyFields();
    }
    try {
        // Errors on the way out are dropped, since an exception must not leave the destructor.
        DropConnection(true);
    } catch (...) {
    }
    // Ownership is still set here only when the disconnect threw before DropConnection could
    // delete the connection.
    if (m_bOwnsConnection) {
        delete m_pConnection;
    }
}

// --- errors ------------------------------------------------------------------

void ZYTODBCRecordset::SetError(const ZYTString& text) const {
    // A message of the recordset's own has no diagnostic record, so the SQLSTATE and native error
    // are cleared.
    m_strLastError = text;
    m_strDiagCode = ZYTString();
    m_nNativeError = 0;
}

// Reads diagnostic record number record of the statement into the message, SQLSTATE and native
// error.
void ZYTODBCRecordset::SetError(int record) const {
    ZYTODBCReadDiag(SQL_HANDLE_STMT, m_hStmt, static_cast<SQLSMALLINT>(record), m_strLastError, m_strDiagCode,
                    m_nNativeError);
}

// Without the throw mode, the error only stays readable and callers get false.
void ZYTODBCRecordset::ThrowError() const {
    if (m_bThrowExceptions) {
        throw ZYTODBCException(m_strLastError, m_strDiagCode, m_nNativeError);
    }
}

// Records text, throws when exceptions are on, and otherwise returns false, so callers can return
// its result directly.
bool ZYTODBCRecordset::Fail(const ZYTString& text) const {
    SetError(text);
    ThrowError();
    return false;
}

bool ZYTODBCRecordset::FailDiag() const {
    SetError(1);
    ThrowError();
    return false;
}

bool ZYTODBCRecordset::CheckConnected() const {
    if (m_pConnection == nullptr || !m_pConnection->IsConnected()) {
        return Fail("Recordset not connected.");
    }
    return true;
}

// Needs both a live connection and an allocated statement.
bool ZYTODBCRecordset::Check() const {
    if (!CheckConnected()) {
        return false;
    }
    if (m_hStmt == nullptr) {
        return Fail("Recordset not open.");
    }
    return true;
}

bool ZYTODBCRecordset::CheckColumns() const {
    if (m_nColCount == 0) {
        return Fail("No rows in the recordset");
    }
    return true;
}

// --- connection and closing ----------------------------------------------------

void ZYTODBCRecordset::FreeStatement() {
    // A second call does nothing, because the handle is cleared after it is freed.
    if (m_hStmt != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_hStmt);
        m_hStmt = nullptr;
    }
}

// Positions and counts go back to -1, the state before any statement.
void ZYTODBCRecordset::DestroyFields() {
    delete[] m_pFields;
    m_pFields = nullptr;
    m_nColCount = 0;
    m_nRowInRowset = -1;
    m_nRowPos = -1;
    m_nRowCount = -1;
}

void ZYTODBCRecordset::CloseStatement() {
    // The statement is freed only while the connection is up, but the fields are always destroyed.
    // An owned connection with autocommit off rolls back its open work first; a shared one is left
    // alone.
    if (m_pConnection != nullptr && m_pConnection->IsConnected()) {
        if (!m_bAutoCommit && m_bOwnsConnection) {
            m_pConnection->Rollback();
        }
        FreeStatement();
    }
    DestroyFields();
}

void ZYTODBCRecordset::Close() { CloseStatement(); }

// Lets go of the connection: an owned one is disconnected (and deleted when
// bDelete), a shared one forgotten. The result of the disconnection.
void ZYTODBCRecordset::DropConnection(bool bDelete) {
    if (m_pConnection == nullptr) {
        return;
    }
    // With bDelete false, an owned connection object is kept, disconnected, so that Connect can
    // reuse it.
    if (m_bOwnsConnection) {
        m_pConnection->Disconnect();
        if (bDelete) {
            delete m_pConnection;
            m_pConnection = nullptr;
            m_bOwnsConnection = false;
        }
    } else {
        m_pConnection = nullptr;
    }
}

// Reuses a kept owned connection or creates one. It copies the throw mode and the autocommit
// setting to it before connecting. On failure it copies the connection's message, SQLSTATE and
// native error.
bool ZYTODBCRecordset::Connect(const ZYTString& dsn, const ZYTString& user, const ZYTString& password) {
    CloseStatement();
    // A shared connection is forgotten here, which leaves m_pConnection null, so a new owned one
    // is allocated.
    DropConnection(false);
    if (m_pConnection == nullptr) {
        m_pConnection = new (std::nothrow) ZYTODBCConnection();
        if (m_pConnection == nullptr) {
            ThrowOutOfMemory();
        }
        m_bOwnsConnection = true;
    }
    m_pConnection->m_bThrowExceptions = m_bThrowExceptions;
    m_pConnection->AutoCommit(m_bAutoCommit);
    bool bConnected = m_pConnection->Connect(dsn, user, password);
    if (!bConnected) {
        SetError(m_pConnection->GetLastErrorStr());
        m_strDiagCode = m_pConnection->GetDiagCode();
        m_nNativeError = m_pConnection->GetNativeError();
    }
    return bConnected;
}

// Any owned connection is deleted first. The given one becomes shared, and the result only says
// whether it is already connected.
bool ZYTODBCRecordset::Connect(const ZYTODBCConnection& connection) {
    CloseStatement();
    DropConnection(true);
    m_bOwnsConnection = false;
    m_pConnection = const_cast<ZYTODBCConnection*>(&connection);
    return m_pConnection->IsConnected();
}

// An owned connection is disconnected but kept; a shared one is forgotten.
bool ZYTODBCRecordset::Disconnect() {
    CloseStatement();
    if (m_pConnection == nullptr) {
        return true;
    }
    if (m_bOwnsConnection) {
        return m_pConnection->Disconnect();
    }
    m_pConnection = nullptr;
    return true;
}

// Only an owned connection with autocommit off is committed. Otherwise the result is false and no
// error is recorded. Rollback follows the same rule.
bool ZYTODBCRecordset::Commit() {
    if (!CheckConnected()) {
        return false;
    }
    return !m_bAutoCommit && m_bOwnsConnection && m_pConnection->Commit();
}

bool ZYTODBCRecordset::Rollback() {
    if (!CheckConnected()) {
        return false;
    }
    return !m_bAutoCommit && m_bOwnsConnection && m_pConnection->Rollback();
}

// The setting is stored even when it cannot be applied now. An owned connection gets it at once
// when connected, or at the next Connect. With a shared connection or none, the result is false.
bool ZYTODBCRecordset::AutoCommit(bool on) {
    m_bAutoCommit = on;
    if (!m_bOwnsConnection || m_pConnection == nullptr) {
        return false;
    }
    if (m_pConnection->IsConnected()) {
        return m_pConnection->AutoCommit(on);
    }
    return true;
}

// Cursor settings are read only when a statement is prepared, so they may change only while none
// is open.
bool ZYTODBCRecordset::SetConcurrency(long mode) {
    if (m_hStmt != nullptr) {
        return Fail("Cannot change the concurrency mode on an open recordset");
    }
    m_nConcurrency = mode;
    return true;
}

bool ZYTODBCRecordset::SetCursorType(long type) {
    if (m_hStmt != nullptr) {
        return Fail("Cannot change the cursor type on an open recordset");
    }
    m_nCursorType = type;
    return true;
}

bool ZYTODBCRecordset::UseBookmarks(bool use) {
    if (m_hStmt != nullptr) {
        return Fail("Cannot change the bookmark mode on an open recordset");
    }
    m_bUseBookmarks = use;
    // The bookmark column count follows the setting; preparing may still set it to 0.
    m_nBookmarkColumns = use ? 1 : 0;
    return true;
}

// --- statements ----------------------------------------------------------------

bool ZYTODBCRecordset::PrepareSQL(const ZYTString& sql) { return PrepareSQLInternal(sql, false); }

// Closes any earlier statement and allocates a new one with the cursor settings. It then prepares
// sql, runs it when execute is set, and sizes and binds the fields.
bool ZYTODBCRecordset::PrepareSQLInternal(const ZYTString& sql, bool execute) {
    if (!CheckConnected()) {
        return false;
    }
    CloseStatement();
    SQLHSTMT hStmt = SQL_NULL_HSTMT;
    if (!ZYTODBCOk(SQLAllocHandle(SQL_HANDLE_STMT, m_pConnection->GetConnectionHandle(), &hStmt))) {
        m_hStmt = nullptr;
        return Fail("Cannot create SQL statement.");
    }
    m_hStmt = hStmt;
    // A refused concurrency or cursor type is recorded but not fatal: the driver keeps its own
    // value and preparing goes on.
    if (!ZYTODBCOk(SetStmtAttr(m_hStmt, SQL_ATTR_CONCURRENCY, static_cast<SQLULEN>(m_nConcurrency)))) {
        SetError(1);
    }
    if (!ZYTODBCOk(SetStmtAttr(m_hStmt, SQL_ATTR_CURSOR_TYPE, static_cast<SQLULEN>(m_nCursorType)))) {
        SetError(1);
    }
    if (m_nCursorType == CURSOR_FORWARD_ONLY) {
        m_bScrollable = false;
    } else if (ZYTODBCOk(SetStmtAttr(m_hStmt, SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE))) {
        m_bScrollable = true;
    } else {
        // Drivers without the attribute still scroll when they kept a
        // scrolling cursor type.
        SetError(1);
        SQLULEN type = SQL_CURSOR_FORWARD_ONLY;
        m_bScrollable = ZYTODBCOk(SQLGetStmtAttr(Stmt(m_hStmt), SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr)) &&
                        type != SQL_CURSOR_FORWARD_ONLY;
    }
    // When the driver refuses variable bookmarks, the recordset goes on without a bookmark column.
    if (m_bUseBookmarks) {
        m_nBookmarkColumns = ZYTODBCOk(SetStmtAttr(m_hStmt, SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE)) ? 1 : 0;
    }
    bool bText = false;
    // Sets column-wise binding with m_dwRowsetSize rows per fetch, and has the driver write the
    // number of rows it fetched into m_dwRowsFetched.
    bool bOk = ZYTODBCOk(SetStmtAttr(m_hStmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN)) &&
               ZYTODBCOk(SetStmtAttr(m_hStmt, SQL_ATTR_ROW_ARRAY_SIZE, m_dwRowsetSize)) &&
               ZYTODBCOk(SQLSetStmtAttr(Stmt(m_hStmt), SQL_ATTR_ROWS_FETCHED_PTR, &m_dwRowsFetched, 0));
    if (bOk) {
        // The prepared statement is run as it is: running the text again
        // would have the driver parse and plan it a second time.
        SQLCHAR* pszSql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.GetPtr()));
        // Anything but SQL_ERROR passes, so warnings and SQL_NO_DATA (for example, a statement
        // that touches no rows) count as success.
        bOk = SQLPrepare(Stmt(m_hStmt), pszSql, SQL_NTS) != SQL_ERROR &&
              (!execute || SQLExecute(Stmt(m_hStmt)) != SQL_ERROR);
    }
    if (bOk) {
        SQLULEN value = 0;
        // After execution the driver may have turned bookmarks off, or lowered the concurrency to
        // read-only when that was not asked for. Either case drops the bookmark column.
        if (!ZYTODBCOk(SQLGetStmtAttr(Stmt(m_hStmt), SQL_ATTR_USE_BOOKMARKS, &value, 0, nullptr)) ||
            value == SQL_UB_OFF) {
            m_nBookmarkColumns = 0;
        }
        value = 0;
        if (!ZYTODBCOk(SQLGetStmtAttr(Stmt(m_hStmt), SQL_ATTR_CONCURRENCY, &value, 0, nullptr)) ||
            (value == SQL_CONCUR_READ_ONLY && m_nConcurrency != CONCUR_READ_ONLY)) {
            m_nBookmarkColumns = 0;
        }
        SQLSMALLINT columns = 0;
        bOk = ZYTODBCOk(SQLNumResultCols(Stmt(m_hStmt), &columns));
        m_nColCount = columns;
    }
    if (bOk && m_nColCount != 0) {
        // One field per result column, plus the bookmark field at index 0 when there is one.
        m_pFields = new (std::nothrow) ZYTODBCField[m_nColCount + m_nBookmarkColumns];
        if (m_pFields == nullptr) {
            SetError("OUT OF MEMORY");
            // bText keeps this message from being replaced by the statement's diagnostic below.
            bText = true;
            bOk = false;
        }
    }
    // On any failure the statement is freed and no columns remain, so a later Check fails with
    // "Recordset not open."
    if (!bOk) {
        if (!bText) {
            SetError(1);
        }
        FreeStatement();
        m_nColCount = 0;
        ThrowError();
        return false;
    }
    // A statement without result columns binds nothing.
    return BindColumns();
}

// Describes one column and binds its buffers for the whole rowset. Field index i is ODBC column i
// + 1 - m_nBookmarkColumns: with a bookmark, index 0 is column 0 and index 1 is column 1; without
// one, index 0 is column 1.
bool ZYTODBCRecordset::BindColumn(std::uint32_t index) {
    ZYTODBCField& field = m_pFields[index];
    SQLUSMALLINT column = static_cast<SQLUSMALLINT>(index - m_nBookmarkColumns + 1);
    SQLCHAR name[128] = {0};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    // The name buffer is zero-filled, and the driver is offered one byte less than it holds.
    if (!ZYTODBCOk(SQLDescribeCol(Stmt(m_hStmt), column, name, 127, &nameLength, &type, &size, &digits,
                                  &nullable))) {
        // A data column that cannot be described fails the binding.
        if (column != 0) {
            return false;
        }
        // Some drivers give bookmarks but cannot describe their column:
        // their bookmarks are row numbers of at most 8 bytes.
        size = 8;
    }
    field.SetName(reinterpret_cast<const char*>(name));
    field.SetNullable(nullable == SQL_NULLABLE);
    std::uint32_t valueType = ZYTVariant::TYPE_BINARY;
    SQLSMALLINT cType = SQL_C_BINARY;
    std::uint64_t element = size;
    // A driver that does not know a column's size says 0: such a column gets
    // the largest buffer rather than none.
    if (size == 0 && column != 0) {
        size = kMaxElement;
        element = size;
    }
    // The bookmark column is bound as binary, with one byte beyond its size.
    if (column == 0) {
        element = size + 1;
    } else {
        switch (type) {
            // For example, VARCHAR(20) gets 4 * 20 + 1 = 81 bytes, and VARCHAR(3000) gets 12001
            // before the cap below.
            case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
                // Room for the column's characters in the longest UTF-8 form,
                // so that text beyond ASCII is neither cut nor refused.
                valueType = ZYTVariant::TYPE_STRING; cType = SQL_C_CHAR; element = 4 * std::uint64_t{size} + 1;
                break;
            case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
                valueType = ZYTVariant::TYPE_DOUBLE; cType = SQL_C_DOUBLE; element = 8; break;
            case SQL_INTEGER:
                valueType = ZYTVariant::TYPE_LONG; cType = SQL_C_SLONG; element = 4; break;
            case SQL_SMALLINT:
                valueType = ZYTVariant::TYPE_SHORT; cType = SQL_C_SSHORT; element = 2; break;
            case SQL_TINYINT:
                valueType = ZYTVariant::TYPE_CHAR; cType = SQL_C_STINYINT; element = 1; break;
            case SQL_BIGINT:
                valueType = ZYTVariant::TYPE_INT64; cType = SQL_C_SBIGINT; element = 8; break;
            case SQL_BIT:
                valueType = ZYTVariant::TYPE_BOOL; cType = SQL_C_BIT; element = 1; break;
            case SQL_TYPE_DATE:
                valueType = ZYTVariant::TYPE_DATE; cType = SQL_C_TYPE_DATE; element = 6; break;
            case SQL_TYPE_TIME:
                valueType = ZYTVariant::TYPE_TIME; cType = SQL_C_TYPE_TIME; element = 6; break;
            case SQL_TYPE_TIMESTAMP:
                valueType = ZYTVariant::TYPE_DATETIME; cType = SQL_C_TYPE_TIMESTAMP; element = 16; break;
            // Two bytes per character plus a two-byte terminator: a 20-character column gets 42
            // bytes.
            case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
                valueType = ZYTVariant::TYPE_WSTRING; cType = SQL_C_WCHAR; element = 2 * size + 2; break;
            // Any other type, binary columns included, stays binary, with its reported size as the
            // element.
            default: break;
        }
    }
    // Caps every element at 65535 bytes, so the 32-bit casts below keep the whole value.
    if (element > kMaxElement) {
        element = kMaxElement;
    }
    // A long column gets the short element when a longer value can be read
    // whole later: by fetching the rowset again through a wider element (a
    // scrollable cursor), or with SQLGetData on a bound column of the row.
    std::uint64_t bound = element;
    if (column != 0 &&
        (valueType == ZYTVariant::TYPE_STRING || valueType == ZYTVariant::TYPE_WSTRING ||
         valueType == ZYTVariant::TYPE_BINARY) &&
        element > kFetchElement) {
        // A scrollable cursor never needs SQLGetData here, so the driver is not asked.
        const std::uint32_t extensions = m_bScrollable ? 0 : GetDataExtensions();
        // Without scrolling, the short element is used only if SQLGetData works on bound columns
        // and, for rowsets above one row, on blocks of rows. For example, VARCHAR(3000) on a
        // scrollable cursor is bound with 1024 bytes and a maximum element of 12001.
        if (m_bScrollable ||
            ((extensions & SQL_GD_BOUND) != 0 && (m_dwRowsetSize == 1 || (extensions & SQL_GD_BLOCK) != 0))) {
            bound = kFetchElement;
        }
    }
    field.SetType(valueType);
    // The declared size may exceed 32 bits, so it is clamped to UINT32_MAX.
    field.SetColumnSize(size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size));
    field.SetSize(static_cast<std::uint32_t>(bound), m_dwRowsetSize);
    field.SetMaxElementSize(static_cast<std::uint32_t>(element));
    // The buffers are bound with the short element, while the maximum element records how wide a
    // later read may go.
    return ZYTODBCOk(SQLBindCol(Stmt(m_hStmt), column, cType, field.GetData(),
                                static_cast<SQLLEN>(bound), field.GetIndicators()));
}

// What SQLGetData can do on this connection's driver (SQL_GD_* bits); 0 when
// the driver does not say.
std::uint32_t ZYTODBCRecordset::GetDataExtensions() const {
    SQLUINTEGER extensions = 0;
    if (!ZYTODBCOk(SQLGetInfo(m_pConnection->GetConnectionHandle(), SQL_GETDATA_EXTENSIONS, &extensions,
                              sizeof extensions, nullptr))) {
        return 0;
    }
    return extensions;
}

// Gives the field at index an element of size bytes and binds it again.
bool ZYTODBCRecordset::WidenColumn(std::uint32_t index, std::uint32_t size) {
    ZYTODBCField& field = m_pFields[index];
    // Nothing is rebound when the field keeps its element; Widen decides.
    if (!field.Widen(size)) {
        return true;
    }
    const std::uint32_t type = field.GetFieldType();
    // Only text and binary fields get short elements, so these are the only C types a widened
    // field needs.
    const SQLSMALLINT cType = type == ZYTVariant::TYPE_STRING    ? SQL_C_CHAR
                              : type == ZYTVariant::TYPE_WSTRING ? SQL_C_WCHAR
                                                                 : SQL_C_BINARY;
    SQLUSMALLINT column = static_cast<SQLUSMALLINT>(index - m_nBookmarkColumns + 1);
    // The same buffers of the field, now bound with the wider length.
    if (!ZYTODBCOk(SQLBindCol(Stmt(m_hStmt), column, cType, field.GetData(), static_cast<SQLLEN>(size),
                              field.GetIndicators()))) {
        return FailBinding();
    }
    return true;
}

// A describe or bind failed: the statement is dropped with its fields.
bool ZYTODBCRecordset::FailBinding() {
    // Reads the first diagnostic record before the statement is freed.
    SetError(1);
    FreeStatement();
    DestroyFields();
    ThrowError();
    return false;
}

bool ZYTODBCRecordset::BindColumns() {
    // Binds every field. The bookmark is tried first and dropped when the driver cannot bind it.
    std::uint32_t count = static_cast<std::uint32_t>(m_nColCount) + m_nBookmarkColumns;
    if (m_nColCount == 0) {
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // Example: three columns with a bookmark make count 4. If column 0 fails, the field array
        // is remade for 3. With m_nBookmarkColumns now 0, i = 0 binds column 1, and the loop ends
        // after i = 2.
        if (i == 0 && m_nBookmarkColumns == 1 && !BindColumn(0)) {
            // No bookmark column after all: the result is shown without one.
            delete[] m_pFields;
            m_nBookmarkColumns = 0;
            --count;
            m_pFields = new (std::nothrow) ZYTODBCField[count];
            if (m_pFields == nullptr) {
                FreeStatement();
                DestroyFields();
                return Fail("OUT OF MEMORY");
            }
        }
        // Skips only the bookmark that bound successfully just above.
        if (!(i == 0 && m_nBookmarkColumns == 1) && !BindColumn(i)) {
            return FailBinding();
        }
    }
    return true;
}

// Clears the binding of each field that reports null by binding a null buffer to its column; the
// other fields stay bound.
bool ZYTODBCRecordset::UnbindColumns() {
    std::uint32_t count = static_cast<std::uint32_t>(m_nColCount) + m_nBookmarkColumns;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!m_pFields[i].IsNull()) {
            continue;
        }
        SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i - m_nBookmarkColumns + 1);
        if (!ZYTODBCOk(SQLBindCol(Stmt(m_hStmt), column, SQL_C_CHAR, nullptr, 0, nullptr))) {
            return FailBinding();
        }
    }
    return true;
}

bool ZYTODBCRecordset::ExecuteSQL(const ZYTString& sql) {
    // Prepares and runs sql in one step, then loads the first row.
    if (!PrepareSQLInternal(sql, true)) {
        return false;
    }
    return StartResult();
}

// Runs the statement left by PrepareSQL again with its bound fields, then loads the first row.
bool ZYTODBCRecordset::ExecuteSQL() {
    if (m_pConnection == nullptr || !m_pConnection->IsConnected()) {
        return Fail("Recordset not connected.");
    }
    if (m_hStmt == nullptr) {
        return Fail("Recordset not prepared.");
    }
    SQLRETURN ret = SQLExecute(Stmt(m_hStmt));
    if (ret == SQL_ERROR || ret == SQL_INVALID_HANDLE) {
        return FailDiag();
    }
    return StartResult();
}

// After a statement ran: the rows it affected, and its first row.
bool ZYTODBCRecordset::StartResult() {
    // -1 means an unknown count, which is also what remains when the driver gives none.
    m_nRowCount = -1;
    SQLLEN rows = -1;
    if (ZYTODBCOk(SQLRowCount(Stmt(m_hStmt), &rows))) {
        m_nRowCount = static_cast<std::int32_t>(rows);
    }
    m_nRowInRowset = -1;
    m_nRowPos = -1;
    // A statement without a result set leaves the recordset at both ends at once.
    if (m_nColCount == 0) {
        m_bEOF = m_bBOF = true;
        return true;
    }
    m_bEOF = m_bBOF = false;
    // A failed first fetch fails the whole call.
    if (!NextRow()) {
        return false;
    }
    // Some drivers count 0 rows for any query; a row found says otherwise.
    if (m_nRowCount == 0 && !m_bEOF) {
        m_nRowCount = -1;
    }
    return true;
}
