// ZYTODBCRecordset: moving through the rows, bookmarks, positioned changes,
// inserts and the column lookups.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZYTODBCDiag.h"
#include "ZYTODBCRecordset.h"
#include "ZYTODBCText.h"

namespace {

SQLHSTMT Stmt(void* h) { return static_cast<SQLHSTMT>(h); }

}  // namespace

bool ZYTODBCRecordset::CheckNavigation() const { return Check() && CheckColumns(); }

// SQL_NO_DATA is no error; anything but success, success with information
// and no data is reported.
bool ZYTODBCRecordset::FetchResult(int ret) const {
    if (ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO || ret == SQL_NO_DATA) {
        return true;
    }
    return FailDiag();
}

ZYTODBCField* ZYTODBCRecordset::VisibleField(std::uint32_t index) const {
    return &m_pFields[index + static_cast<std::uint32_t>(m_nBookmarkColumns)];
}

// Loads the current row into every field. A text or binary value longer than
// its buffer is read whole from the driver, so that no value is shown cut.
bool ZYTODBCRecordset::ShowRow() {
    std::uint32_t count = static_cast<std::uint32_t>(m_nColCount) + m_nBookmarkColumns;
    bool bLong = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        m_pFields[i].PointToRow(static_cast<std::uint32_t>(m_nRowInRowset));
        bLong = bLong || (i >= static_cast<std::uint32_t>(m_nBookmarkColumns) && m_pFields[i].IsTruncated());
    }
    return !bLong || ReadLongValues();
}

namespace {

// The largest element a column is widened to for fetching a rowset again;
// longer values are read with SQLGetData.
constexpr std::uint64_t kMaxWidened = 16u << 20;

SQLSMALLINT CType(const ZYTODBCField& field) {
    const std::uint32_t type = field.GetFieldType();
    return type == ZYTVariant::TYPE_STRING ? SQL_C_CHAR : type == ZYTVariant::TYPE_WSTRING ? SQL_C_WCHAR : SQL_C_BINARY;
}

SQLLEN Terminator(SQLSMALLINT cType) { return cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0; }

}  // namespace

// Reads the values of the current row that did not fit their elements.
// Drivers that cannot read a column of one row of a rowset (SQLGetData after
// SQLSetPos) fetch the rowset again through wider elements, when the cursor
// scrolls and the rowset's first row is known.
bool ZYTODBCRecordset::ReadLongValues() {
    if (m_dwRowsetSize > 1 && !m_bRefetching && m_bScrollable && m_nRowPos >= m_nRowInRowset &&
        (GetDataExtensions() & SQL_GD_BLOCK) == 0) {
        return RefetchWider();
    }
    if (m_dwRowsetSize > 1) {
        SQLRETURN ret = SQLSetPos(Stmt(m_hStmt), static_cast<SQLSETPOSIROW>(m_nRowInRowset + 1), SQL_POSITION,
                                  SQL_LOCK_NO_CHANGE);
        if (!ZYTODBCOk(ret)) {
            return FailDiag();
        }
    }
    std::vector<char> chunk;
    for (int col = 0; col < m_nColCount; ++col) {
        ZYTODBCField& field = *VisibleField(static_cast<std::uint32_t>(col));
        if (!field.IsTruncated()) {
            continue;
        }
        const SQLSMALLINT cType = CType(field);
        const SQLLEN terminator = Terminator(cType);
        // The length the fetch reported, when it did, gives the buffer for a
        // single call.
        const long known = field.GetIndicators()[field.GetCurrentRow()];
        const std::size_t first = known >= 0 && static_cast<std::uint64_t>(known) < kMaxWidened
                                      ? std::max<std::size_t>(static_cast<std::size_t>(known + terminator), 1024)
                                      : 65536;
        chunk.resize(first);
        std::string bytes;
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN ret = SQLGetData(Stmt(m_hStmt), static_cast<SQLUSMALLINT>(col + 1), cType, chunk.data(),
                                       static_cast<SQLLEN>(chunk.size()), &indicator);
            if (ret == SQL_NO_DATA) {
                break;
            }
            if (!ZYTODBCOk(ret)) {
                return FailDiag();
            }
            SQLLEN room = static_cast<SQLLEN>(chunk.size()) - terminator;
            SQLLEN n = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
            if (indicator == SQL_NULL_DATA) {
                n = 0;
            }
            bytes.append(chunk.data(), static_cast<std::size_t>(n));
            if (ret == SQL_SUCCESS) {
                break;
            }
        }
        if (cType == SQL_C_CHAR) {
            field.SetString(ZYTString(bytes));
        } else if (cType == SQL_C_WCHAR) {
            field.SetWString(ZYTODBCFromUTF16(reinterpret_cast<const std::uint16_t*>(bytes.data()),
                                              static_cast<std::uint32_t>(bytes.size() / 2)));
        } else {
            ZYTBuffer buffer;
            buffer.Copy(reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<std::uint32_t>(bytes.size()));
            field.SetBinaryData(buffer);
        }
    }
    return true;
}

// Widens every column with a value of the rowset longer than its element to
// the longest such value, fetches the rowset again and shows the row.
bool ZYTODBCRecordset::RefetchWider() {
    const std::uint32_t count = static_cast<std::uint32_t>(m_nColCount) + m_nBookmarkColumns;
    const std::uint32_t rows = static_cast<std::uint32_t>(m_dwRowsFetched);
    for (std::uint32_t i = static_cast<std::uint32_t>(m_nBookmarkColumns); i < count; ++i) {
        ZYTODBCField& field = m_pFields[i];
        const SQLLEN terminator = Terminator(CType(field));
        std::uint64_t needed = field.GetElementSize();
        for (std::uint32_t row = 0; row < rows && row < field.GetRows(); ++row) {
            const long indicator = field.GetIndicators()[row];
            if (indicator == SQL_NO_TOTAL) {
                // No length given: the column's longest value, or twice the
                // element once that is reached.
                needed = std::max<std::uint64_t>(needed, field.GetMaxElementSize() > field.GetElementSize()
                                                             ? field.GetMaxElementSize()
                                                             : 2 * std::uint64_t{field.GetElementSize()});
            } else if (indicator >= 0) {
                needed = std::max<std::uint64_t>(needed, static_cast<std::uint64_t>(indicator + terminator));
            }
        }
        if (needed > kMaxWidened || needed * field.GetRows() > UINT32_MAX) {
            // Too long to fetch whole per row: read it alone.
            m_bRefetching = true;
            bool bOk = ReadLongValues();
            m_bRefetching = false;
            return bOk;
        }
        if (needed > field.GetElementSize()) {
            // Whole kilobytes: values a little longer widen once.
            needed = (needed + 1023) / 1024 * 1024;
            if (!WidenColumn(i, static_cast<std::uint32_t>(needed))) {
                return false;
            }
        }
    }
    SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_ABSOLUTE, m_nRowPos - m_nRowInRowset + 1);
    if (ret != SQL_SUCCESS && ret != SQL_SUCCESS_WITH_INFO) {
        return ret == SQL_NO_DATA ? Fail("Reached End Of File") : FailDiag();
    }
    m_bRefetching = true;
    bool bOk = ShowRow();
    m_bRefetching = false;
    return bOk;
}

bool ZYTODBCRecordset::NextRow() {
    if (!CheckNavigation()) {
        return false;
    }
    if (m_bEOF) {
        return Fail("Reached End Of File");
    }
    const std::int32_t fetched = static_cast<std::int32_t>(m_dwRowsFetched);
    const bool bFromStart = m_nRowInRowset == -1;
    if (m_nRowInRowset == -1 || m_nRowInRowset >= static_cast<std::int32_t>(m_dwRowsetSize) - 1) {
        // From before the first row a scrollable cursor starts again at the
        // first rowset, wherever the driver last stood.
        SQLSMALLINT orientation = bFromStart && m_bScrollable && m_nRowPos == -1 && m_bBOF ? SQL_FETCH_FIRST
                                                                                             : SQL_FETCH_NEXT;
        SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), orientation, 1);
        if (!FetchResult(ret)) {
            return false;
        }
        if (ret == SQL_NO_DATA) {
            // Past the last row: the position counts it, so that PrevRow
            // comes back to the last row.
            m_bEOF = true;
            m_nRowPos += (m_nRowPos != -1 || bFromStart) ? 1 : 0;
            m_nRowInRowset = static_cast<std::int32_t>(m_dwRowsetSize);
            return true;
        }
        m_nRowInRowset = 0;
    } else if (m_nRowInRowset >= fetched - 1) {
        m_bEOF = true;
        m_nRowPos += m_nRowPos != -1 ? 1 : 0;
        m_nRowInRowset = fetched;
        return true;
    } else {
        m_nRowInRowset += 1;
    }
    // An unknown position (after a move the driver could not number) stays
    // unknown.
    if (m_nRowPos != -1 || bFromStart) {
        m_nRowPos += 1;
    }
    m_bBOF = false;
    return ShowRow();
}

bool ZYTODBCRecordset::PrevRow() {
    if (!CheckNavigation()) {
        return false;
    }
    if (m_bBOF) {
        return Fail("Reached End Of File");
    }
    if (m_nRowInRowset < 1 && m_nRowPos == 0) {
        m_bBOF = true;
        m_nRowPos = -1;
        m_nRowInRowset = -1;
        return true;
    }
    if (m_nRowInRowset < 1 && m_nRowPos > 0) {
        // The rowset that ends with the row before this one, fetched by its
        // position: drivers differ in what a prior rowset is after a short
        // last rowset.
        std::int32_t target = m_nRowPos - 1;
        std::int32_t start = target - static_cast<std::int32_t>(m_dwRowsetSize) + 1;
        start = start < 0 ? 0 : start;
        SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_ABSOLUTE, start + 1);
        if (!FetchResult(ret) || ret == SQL_NO_DATA) {
            return false;
        }
        m_nRowInRowset = target - start + 1;
    } else if (m_nRowInRowset < 1) {
        SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_PRIOR, 1);
        if (!FetchResult(ret)) {
            return false;
        }
        if (ret == SQL_NO_DATA) {
            // Before the first row: NextRow starts again from the first.
            m_bBOF = true;
            m_nRowPos = -1;
            m_nRowInRowset = -1;
            return true;
        }
        m_nRowInRowset = static_cast<std::int32_t>(m_dwRowsFetched);
    }
    if (m_nRowPos != -1) {
        m_nRowPos -= 1;
    }
    m_nRowInRowset -= 1;
    m_bEOF = false;
    return ShowRow();
}

bool ZYTODBCRecordset::FirstRow() {
    if (!CheckNavigation()) {
        return false;
    }
    SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_FIRST, 1);
    if (ret != SQL_SUCCESS && ret != SQL_SUCCESS_WITH_INFO) {
        m_bBOF = m_bEOF = true;
        return FetchResult(ret);
    }
    m_nRowInRowset = 0;
    m_nRowPos = 0;
    m_bBOF = m_bEOF = false;
    return ShowRow();
}

// The 0-based position of the first row of the rowset, from the driver;
// -1 when it cannot say.
static std::int32_t RowsetStart(void* hStmt) {
    SQLULEN number = 0;
    if (!ZYTODBCOk(SQLGetStmtAttr(Stmt(hStmt), SQL_ATTR_ROW_NUMBER, &number, 0, nullptr)) || number == 0 ||
        number > INT32_MAX) {  // also SQL_ROW_NUMBER_UNKNOWN
        return -1;
    }
    return static_cast<std::int32_t>(number) - 1;
}

bool ZYTODBCRecordset::MoveToLast() {
    SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_LAST, 1);
    if (ret != SQL_SUCCESS && ret != SQL_SUCCESS_WITH_INFO) {
        m_bBOF = m_bEOF = true;
        return FetchResult(ret);
    }
    m_nRowInRowset = static_cast<std::int32_t>(m_dwRowsFetched) - 1;
    if (m_nRowCount == -1) {
        m_nRowCount = CountRows();
    }
    m_nRowPos = m_nRowCount == -1 ? -1 : m_nRowCount - 1;
    // Whether the driver numbers its rows rightly (some give the row inside
    // the rowset): the last rowset must start where the count says.
    m_bRowNumbers = m_nRowCount != -1 &&
                    RowsetStart(m_hStmt) == m_nRowCount - static_cast<std::int32_t>(m_dwRowsFetched);
    m_bBOF = m_bEOF = false;
    return ShowRow();
}

// Counts the rows of the result from the first rowset to the last and leaves
// the cursor on the last rowset again; -1 when a fetch fails.
std::int32_t ZYTODBCRecordset::CountRows() {
    std::int32_t count = 0;
    SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_FIRST, 1);
    while (ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO) {
        count += static_cast<std::int32_t>(m_dwRowsFetched);
        ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_NEXT, 1);
    }
    if (ret != SQL_NO_DATA) {
        return -1;
    }
    ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_LAST, 1);
    return ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO ? count : -1;
}

bool ZYTODBCRecordset::LastRow() { return CheckNavigation() && MoveToLast(); }

bool ZYTODBCRecordset::GetRow(std::uint32_t row) {
    if (!CheckNavigation()) {
        return false;
    }
    if (m_nRowCount != -1 && row >= static_cast<std::uint32_t>(m_nRowCount)) {
        return Fail("Invalid row number.");
    }
    SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(row) + 1);
    if (ret != SQL_SUCCESS && ret != SQL_SUCCESS_WITH_INFO) {
        FetchResult(ret);
        return false;
    }
    m_nRowInRowset = 0;
    m_nRowPos = static_cast<std::int32_t>(row);
    m_bBOF = m_bEOF = false;
    return ShowRow();
}

int ZYTODBCRecordset::GetRowSet(short orientation, int offset) {
    return SQLFetchScroll(Stmt(m_hStmt), orientation, static_cast<SQLLEN>(offset) + 1);
}

ZYTVariant ZYTODBCRecordset::GetBookmark() const {
    if (!Check()) {
        return ZYTVariant(false);
    }
    if (m_nBookmarkColumns == 0 || m_nColCount == 0) {
        Fail("Bookmarks not available");
        return ZYTVariant();
    }
    return ZYTVariant(static_cast<const ZYTVariant&>(m_pFields[0]));
}

bool ZYTODBCRecordset::SetBookmark(const ZYTVariant& bookmark) {
    if (!Check()) {
        return false;
    }
    if (m_nBookmarkColumns == 0 || m_nColCount == 0) {
        return Fail("Bookmarks not available");
    }
    if (!MoveToLast()) {
        return false;
    }
    if (bookmark.GetType() != ZYTVariant::TYPE_BINARY || bookmark.GetBinaryDataSize() == 0) {
        return false;
    }
    // The driver reads the bookmark when it fetches: it must stay put until
    // then.
    bookmark.GetBinaryData(m_fetchBookmark);
    if (SQLSetStmtAttr(Stmt(m_hStmt), SQL_ATTR_FETCH_BOOKMARK_PTR, m_fetchBookmark.GetPtr(),
                       static_cast<SQLINTEGER>(m_fetchBookmark.GetSize())) != SQL_SUCCESS) {
        return FailDiag();
    }
    SQLRETURN ret = SQLFetchScroll(Stmt(m_hStmt), SQL_FETCH_BOOKMARK, 0);
    if (ret != SQL_SUCCESS && ret != SQL_SUCCESS_WITH_INFO) {
        FetchResult(ret);
        return false;
    }
    m_nRowPos = m_bRowNumbers ? RowsetStart(m_hStmt) : -1;
    m_nRowInRowset = 0;
    m_bBOF = m_bEOF = false;
    return ShowRow();
}

// --- changes ----------------------------------------------------------------------

// Stores every visible field into its buffer. A value longer than its column
// is refused rather than written cut.
bool ZYTODBCRecordset::StoreFields() {
    for (int col = 0; col < m_nColCount; ++col) {
        ZYTODBCField& field = *VisibleField(static_cast<std::uint32_t>(col));
        field.SetValueBack();
        if (field.IsTruncated() && field.GetElementSize() < field.GetMaxElementSize()) {
            // A long column fetched through a short element takes the longest
            // value it can hold.
            if (!WidenColumn(static_cast<std::uint32_t>(col + m_nBookmarkColumns), field.GetMaxElementSize())) {
                return false;
            }
            field.SetValueBack();
        }
        if (field.IsTruncated()) {
            return Fail("Field '" + field.GetName() + "' is too long for its column.");
        }
    }
    return true;
}

bool ZYTODBCRecordset::PositionedOperation(unsigned short operation, unsigned short lock, bool bStoreBack,
                                           bool bShow) {
    if (!Check() || m_nColCount == 0) {
        return false;
    }
    if (bStoreBack && !StoreFields()) {
        return false;
    }
    SQLRETURN ret = SQLSetPos(Stmt(m_hStmt), static_cast<SQLSETPOSIROW>(m_nRowInRowset + 1), operation, lock);
    if (ret != SQL_SUCCESS) {
        return FailDiag();
    }
    return !bShow || ShowRow();
}

bool ZYTODBCRecordset::Lock() { return PositionedOperation(SQL_POSITION, SQL_LOCK_EXCLUSIVE, false, true); }
bool ZYTODBCRecordset::Unlock() { return PositionedOperation(SQL_POSITION, SQL_LOCK_UNLOCK, false, true); }
bool ZYTODBCRecordset::Refresh() { return PositionedOperation(SQL_REFRESH, SQL_LOCK_NO_CHANGE, false, true); }
bool ZYTODBCRecordset::Update() { return PositionedOperation(SQL_UPDATE, SQL_LOCK_NO_CHANGE, true, false); }
bool ZYTODBCRecordset::Delete() { return PositionedOperation(SQL_DELETE, SQL_LOCK_NO_CHANGE, false, false); }

bool ZYTODBCRecordset::Insert() {
    if (!Check() || m_nColCount == 0) {
        return false;
    }
    if (!StoreFields()) {
        return false;
    }
    // The driver adds every row of the rowset: the new row goes to the first
    // place and the driver is told of one row, so that no fetched row is
    // added a second time.
    std::uint32_t count = static_cast<std::uint32_t>(m_nColCount) + m_nBookmarkColumns;
    if (m_dwRowsetSize > 1) {
        for (std::uint32_t i = 0; i < count; ++i) {
            ZYTODBCField& field = m_pFields[i];
            if (field.GetCurrentRow() != 0) {
                std::memmove(field.GetData(), field.GetSlot(), field.GetElementSize());
                field.GetIndicators()[0] = field.GetIndicators()[field.GetCurrentRow()];
            }
            field.PointToRowOnly(0);
        }
        SQLSetStmtAttr(Stmt(m_hStmt), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    }
    if (!UnbindColumns()) {
        return false;
    }
    SQLRETURN ret = SQLBulkOperations(Stmt(m_hStmt), SQL_ADD);
    if (ret != SQL_SUCCESS) {
        SetError(1);  // before the next call clears the diagnostics
    }
    if (m_dwRowsetSize > 1) {
        SQLSetStmtAttr(Stmt(m_hStmt), SQL_ATTR_ROW_ARRAY_SIZE,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_dwRowsetSize)), 0);
    }
    if (ret != SQL_SUCCESS) {
        ThrowError();
        return false;
    }
    if (m_nRowCount != -1) {
        m_nRowCount += 1;
    }
    if (!BindColumns() || !Check() || !CheckColumns()) {
        return false;
    }
    return MoveToLast();
}

void ZYTODBCRecordset::ClearFields() {
    std::uint32_t count = m_pFields == nullptr ? 0 : static_cast<std::uint32_t>(m_nColCount) + m_nBookmarkColumns;
    for (std::uint32_t i = 0; i < count; ++i) {
        m_pFields[i].SetNull();
        m_pFields[i].SetValueBack();
    }
}

// --- lookups -------------------------------------------------------------------------

ZYTODBCField& ZYTODBCRecordset::operator[](std::uint32_t index) const {
    if (!Check()) {
        return m_EmptyField;
    }
    if (index >= static_cast<std::uint32_t>(m_nColCount)) {
        ThrowOutOfRange();
    }
    return *VisibleField(index);
}

ZYTODBCField& ZYTODBCRecordset::operator()(std::uint32_t index) const { return (*this)[index]; }

namespace {

// -1: not both ASCII (the locale decides); otherwise whether the two names
// are the same without case. Column names are nearly always ASCII, and a page
// looks a column up for every row it shows.
int SameAsciiName(const ZYTString& a, const ZYTString& b) {
    const std::uint32_t n = a.Length();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.GetPtr());
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b.GetPtr());
    bool bSame = n == b.Length();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (p[i] >= 0x80) {
            return -1;
        }
        if (bSame && i < b.Length()) {
            unsigned char x = p[i] >= 'A' && p[i] <= 'Z' ? p[i] + 32 : p[i];
            unsigned char y = q[i] >= 'A' && q[i] <= 'Z' ? q[i] + 32 : q[i];
            bSame = x == y;
        }
    }
    for (std::uint32_t i = 0; i < b.Length(); ++i) {
        if (q[i] >= 0x80) {
            return -1;
        }
    }
    return bSame ? 1 : 0;
}

}  // namespace

ZYTODBCField& ZYTODBCRecordset::operator()(const ZYTString& name) const {
    if (!Check()) {
        return m_EmptyField;
    }
    for (int col = 0; col < m_nColCount; ++col) {
        ZYTODBCField* pField = VisibleField(static_cast<std::uint32_t>(col));
        int same = SameAsciiName(pField->GetName(), name);
        if (same == 1 || (same == -1 && pField->GetName().CompareNoCase(name) == 0)) {
            return *pField;
        }
    }
    Fail("Field '" + name + "' not found.");
    m_EmptyField.SetNull();
    return m_EmptyField;
}

ZYTODBCField& ZYTODBCRecordset::operator()(const char* name) const { return (*this)(ZYTString(name)); }
