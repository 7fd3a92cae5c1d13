// ZYTODBCRecordset.h - one SQL statement and a window on its result.
//
// A recordset runs a statement on its own connection or on one the page
// opened and shares, and shows the result one row at a time: columns are
// ZYTODBCField objects found by index or by name (case-insensitive), rows are
// reached forwards, backwards, by position or by bookmark, and the current
// row can be locked, refreshed, updated or deleted; Insert adds a row.
//
//     ZYTODBCRecordset rs(10);                 // fetch 10 rows at a time
//     rs.Connect("guestbook", "", "");
//     rs.ExecuteSQL("SELECT name, text FROM entries");
//     while (!rs.IsEOF()) {
//         Response << rs("name").GetString() << "\r\n";
//         rs.NextRow();
//     }
//
// Text is never built into SQL by the recordset: to store a visitor's text,
// open the table, assign the fields and Insert(); the driver receives the
// values as data, not as statement text.
//
// Rows are fetched a rowset at a time into buffers bound column by column.
// A long text or binary column (more than 1024 bytes in its longest form) is
// fetched through 1024 bytes per row; a longer value is read whole before the
// row is shown, and a longer value to write widens the column's buffers.
// By default a statement asks for a dynamic, locking cursor with bookmarks;
// a driver that offers less downgrades it (read-only: no bookmarks).
//
// Failures: with m_bThrowExceptions set (the default) a failing operation
// throws ZYTODBCException (the driver's message, SQLSTATE and native code, or
// one of the recordset's own messages such as "Recordset not connected.");
// with it clear it returns false (or the value stated) and the text stays
// available through GetLastErrorStr(). Out of memory and an index out of
// range throw ZYTSystemException. Not synchronised.
#ifndef ZYT_ODBC_RECORDSET_H
#define ZYT_ODBC_RECORDSET_H

#include <cstdint>

#include "ZYTBuffer.h"
#include "ZYTODBCConnection.h"
#include "ZYTODBCField.h"
#include "ZYTString.h"
#include "ZYTVariant.h"

class ZYT_API ZYTODBCRecordset : public ZYTObject {
public:
    // Cursor types and concurrency modes (ODBC values) for SetCursorType and
    // SetConcurrency.
    static constexpr long CURSOR_FORWARD_ONLY = 0;
    static constexpr long CURSOR_KEYSET_DRIVEN = 1;
    static constexpr long CURSOR_DYNAMIC = 2;
    static constexpr long CURSOR_STATIC = 3;
    static constexpr long CONCUR_READ_ONLY = 1;
    static constexpr long CONCUR_LOCK = 2;
    static constexpr long CONCUR_ROWVER = 3;
    static constexpr long CONCUR_VALUES = 4;

    // No connection; rowsetSize rows per fetch (at least 1).
    explicit ZYTODBCRecordset(std::uint32_t rowsetSize = 1);
    // Works on connection, which stays the page's (not owned, not committed
    // by the recordset) and must outlive the recordset.
    explicit ZYTODBCRecordset(const ZYTODBCConnection& connection, std::uint32_t rowsetSize = 1);
    // Closes; an owned connection is disconnected and deleted. Never throws.
    ~ZYTODBCRecordset() override;
    ZYTODBCRecordset(const ZYTODBCRecordset&) = delete;
    ZYTODBCRecordset& operator=(const ZYTODBCRecordset&) = delete;

    // Closes, then connects its own connection (created on first use) with
    // the recordset's auto-commit mode; the connection's result.
    bool Connect(const ZYTString& dsn, const ZYTString& user, const ZYTString& password);
    // Closes, drops its own connection and shares connection; whether that is
    // connected.
    bool Connect(const ZYTODBCConnection& connection);
    // Closes; an owned connection is disconnected (its result), a shared one
    // is let go (true).
    bool Disconnect();
    // Rolls back an owned connection in manual commit, frees the statement
    // and the fields.
    void Close();

    // Prepares sql (closing the previous statement) without running it.
    bool PrepareSQL(const ZYTString& sql);
    // Prepares and runs sql and shows the first row. A statement without a
    // result gives EOF and BOF true and GetRowCount() the rows affected.
    bool ExecuteSQL(const ZYTString& sql);
    // Runs the prepared statement and shows the first row.
    bool ExecuteSQL();
    bool PrepareSQLInternal(const ZYTString& sql, bool execute);
    // Describes and binds every column; true also when there are none.
    bool BindColumns();
    // Unbinds every column whose field is NULL in the current row.
    bool UnbindColumns();

    // Navigation. Moving past the last row sets EOF (true result); moving
    // again reports "Reached End Of File"; likewise before the first row.
    bool FirstRow();
    bool LastRow();
    bool NextRow();
    bool PrevRow();
    // Moves to the 0-based row; "Invalid row number." at or beyond a known
    // row count.
    bool GetRow(std::uint32_t row);
    // Fetches a rowset (ODBC orientation, offset + 1) without showing it;
    // the ODBC result code.
    int GetRowSet(short orientation, int offset);
    // The current row's bookmark (binary data), to return with SetBookmark.
    ZYTVariant GetBookmark() const;
    bool SetBookmark(const ZYTVariant& bookmark);

    // Adds a row from the fields' values (fields never assigned are left
    // out) and shows the last row.
    bool Insert();
    // Writes the fields' values into the current row.
    bool Update();
    // Deletes the current row.
    bool Delete();
    // Reloads, locks or unlocks the current row.
    bool Refresh();
    bool Lock();
    bool Unlock();
    // Sets every field of the current row to NULL in its buffer.
    void ClearFields();

    // Commit or roll back an owned connection in manual commit; false in
    // every other case (a shared connection is committed by its owner).
    bool Commit();
    bool Rollback();
    // Sets the auto-commit mode of an owned connection (false for a shared
    // one).
    bool AutoCommit(bool on);
    // Settings of the next statement; refused while a statement is open.
    bool SetConcurrency(long mode);
    bool SetCursorType(long type);
    bool UseBookmarks(bool use);

    // Column by index: the field; out of range throws ZYTSystemException.
    // When the recordset is not open: the empty field.
    ZYTODBCField& operator[](std::uint32_t index) const;
    ZYTODBCField& operator()(std::uint32_t index) const;
    ZYTODBCField& operator[](int index) const { return (*this)[static_cast<std::uint32_t>(index)]; }
    ZYTODBCField& operator()(int index) const { return (*this)[static_cast<std::uint32_t>(index)]; }
    // Column by name, compared without case; none: "Field '" + name + "' not
    // found." (the empty field, set to null, when not throwing).
    ZYTODBCField& operator()(const ZYTString& name) const;
    ZYTODBCField& operator()(const char* name) const;

    int GetColCount() const { return m_nColCount; }
    // 0-based position of the current row; -1 unknown.
    std::int32_t GetRowPos() const { return m_nRowPos; }
    // Rows in the result (or affected); -1 unknown.
    std::int32_t GetRowCount() const { return m_nRowCount; }
    bool IsEOF() const { return m_bEOF; }
// The C library's EOF macro would swallow the name: where <cstdio> is
// included, call IsEOF() (or write (rs.EOF)()).
#pragma push_macro("EOF")
#undef EOF
    bool EOF() const { return m_bEOF; }
#pragma pop_macro("EOF")
    bool IsBOF() const { return m_bBOF; }
    bool BOF() const { return m_bBOF; }
    bool IsScrollable() const { return m_bScrollable; }
    int GetBookmarkColumns() const { return m_nBookmarkColumns; }

    ZYTString& GetLastErrorStr() { return m_strLastError; }
    const ZYTString& GetDiagCode() const { return m_strDiagCode; }
    int GetNativeError() const { return m_nNativeError; }
    void SetError(const ZYTString& text) const;
    // Reads diagnostic record `record` of the statement.
    void SetError(int record) const;
    void ThrowError() const;
    bool CheckConnected() const;
    bool Check() const;
    bool CheckColumns() const;
    void DestroyFields();

private:
    bool Fail(const ZYTString& text) const;
    bool FailDiag() const;
    bool FailBinding();
    void CloseStatement();
    void FreeStatement();
    void DropConnection(bool bDelete);
    bool StartResult();
    bool FetchResult(int ret) const;
    bool ShowRow();
    bool ReadLongValues();
    bool RefetchWider();
    bool WidenColumn(std::uint32_t index, std::uint32_t size);
    std::uint32_t GetDataExtensions() const;
    bool CheckNavigation() const;
    bool MoveToLast();
    std::int32_t CountRows();
    bool StoreFields();
    bool PositionedOperation(unsigned short operation, unsigned short lock, bool bStoreBack, bool bShow);
    bool BindColumn(std::uint32_t index);
    ZYTODBCField* VisibleField(std::uint32_t index) const;

    std::uint32_t m_dwRowsetSize;
    unsigned long m_dwRowsFetched;
    ZYTODBCConnection* m_pConnection;
    bool m_bOwnsConnection;
    void* m_hStmt;
    std::int16_t m_nColCount;
    std::int32_t m_nRowInRowset;
    std::int32_t m_nRowPos;
    std::int32_t m_nRowCount;
    bool m_bEOF;
    bool m_bBOF;
    ZYTODBCField* m_pFields;
    mutable ZYTODBCField m_EmptyField;
    bool m_bAutoCommit;
    bool m_bScrollable;
    int m_nBookmarkColumns;
    bool m_bUseBookmarks;
    long m_nCursorType;
    long m_nConcurrency;
    mutable ZYTString m_strDiagCode;
    mutable int m_nNativeError;
    mutable ZYTString m_strLastError;
    ZYTBuffer m_fetchBookmark;
    bool m_bRowNumbers;
    bool m_bRefetching;
};

#endif  // ZYT_ODBC_RECORDSET_H
