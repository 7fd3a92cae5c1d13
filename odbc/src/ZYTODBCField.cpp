// ZYTODBCField: a column's bind buffers and its value in the current row.
#include "ZYTODBCField.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <type_traits>

#include "ZYTODBCText.h"

// The indicators are handed to the driver manager as its length type.
static_assert(std::is_same<SQLLEN, long>::value, "the indicators must be SQLLEN");
// Indicator values written here and read by callers must mean the same to the driver manager.
static_assert(ZYTODBCField::NULL_DATA == SQL_NULL_DATA && ZYTODBCField::IGNORE_DATA == SQL_IGNORE,
              "indicator values");

// One row and no buffers: IsNull() is true, and SetValue and SetValueBack return false until
// SetSize allocates the buffers.
ZYTODBCField::ZYTODBCField()
    : m_dwValueType(0),
      m_dwElementSize(0),
      m_dwRows(1),
      m_dwRowOffset(0),
      m_dwCurRow(0),
      m_bNullable(false),
      m_bTruncated(false),
      m_dwColumnSize(0),
      m_dwMaxElementSize(0) {}

ZYTODBCField::~ZYTODBCField() = default;

// Discards the earlier buffers and row position. size is the bytes of one row's slot. With zero
// rows the field stays unbound.
void ZYTODBCField::SetSize(std::uint32_t size, std::uint32_t rows) {
    m_dwRows = rows;
    m_dwElementSize = 0;
    m_dwMaxElementSize = 0;
    m_dwCurRow = 0;
    m_dwRowOffset = 0;
    m_data.Free();
    m_indicators.Free();
    if (rows == 0) {
        return;
    }
    // The product is formed in 64 bits: 70000-byte slots × 70000 rows = 4.9e9 exceeds UINT32_MAX
    // and throws, with the buffers freed and the element size left at 0.
    std::uint64_t bytes = static_cast<std::uint64_t>(size) * rows;
    if (bytes > UINT32_MAX || !m_data.SetSize(static_cast<std::uint32_t>(bytes)) ||
        !m_indicators.SetSize(rows)) {
        m_data.Free();
        ThrowOutOfMemory();
    }
    // Only the indicators are cleared (every row NULL): a slot's bytes are
    // read only once the driver or a stored value has set its indicator, and
    // text never past the slot's end. Clearing the data as well cost more than
    // the rest of a short query: a text column's slots are sized for its
    // longest value, times the rows of the rowset.
    std::memset(m_indicators.GetPtr(), 0xFF, rows * sizeof(long));
    // Set only after both allocations succeed, so a throw above leaves the element size at 0.
    m_dwElementSize = size;
}

// Grows every row's slot to size in place, keeping each row's bytes at the new stride. Returns
// false when the field is unbound or size does not grow the slot.
bool ZYTODBCField::Widen(std::uint32_t size) {
    const std::uint32_t old = m_dwElementSize;
    if (size <= old || m_data.GetPtr() == nullptr) {
        return false;
    }
    std::uint64_t bytes = static_cast<std::uint64_t>(size) * m_dwRows;
    if (bytes > UINT32_MAX || !m_data.Resize(static_cast<std::uint32_t>(bytes))) {
        ThrowOutOfMemory();
    }
    // From the last row down, so that no row is overwritten before it moved.
    char* p = m_data.GetPtr();
    long* indicators = m_indicators.GetPtr();
    // Bytes a text slot gives to the driver's terminator: 1 for narrow text, 2 for UTF-16, none
    // for other types.
    const long terminator = m_dwValueType == TYPE_STRING ? 1 : m_dwValueType == TYPE_WSTRING ? 2 : 0;
    // row-- > 0 visits m_dwRows−1 down to 0 without an unsigned wrap.
    for (std::uint32_t row = m_dwRows; row-- > 0;) {
        std::memmove(p + static_cast<std::size_t>(row) * size, p + static_cast<std::size_t>(row) * old, old);
        long& indicator = indicators[row];
        // A value cut in the old slot is marked SQL_NO_TOTAL. Example: a 10-byte text slot with
        // indicator 12 (12 + 1 > 10), widened to 20; the old indicator 12 would now look whole
        // although only 10 bytes were moved, and SQL_NO_TOTAL keeps SetValue reporting it as
        // truncated.
        if (indicator == SQL_NO_TOTAL || (indicator >= 0 && indicator + terminator > static_cast<long>(old))) {
            indicator = SQL_NO_TOTAL;
        }
    }
    m_dwElementSize = size;
    // The current row keeps its index; only the byte offset changes, e.g. row 2 at 20-byte slots
    // becomes 40.
    m_dwRowOffset = m_dwCurRow * size;
    return true;
}

// For text, the declared column size wins when known. Otherwise the size comes from the slot: 11
// narrow bytes give 10 characters, and 22 UTF-16 bytes give 11 units, or 10 characters.
std::uint32_t ZYTODBCField::GetSize() const {
    if (m_dwColumnSize != 0 && (m_dwValueType == TYPE_STRING || m_dwValueType == TYPE_WSTRING)) {
        return m_dwColumnSize;
    }
    if (m_dwValueType == TYPE_STRING) {
        return m_dwElementSize - 1;
    }
    if (m_dwValueType == TYPE_WSTRING) {
        return m_dwElementSize / 2 - 1;
    }
    return m_dwElementSize;
}

// An unbound field counts as NULL.
bool ZYTODBCField::IsNull() const {
    return m_indicators.GetPtr() == nullptr || m_indicators.GetPtr()[m_dwCurRow] == SQL_NULL_DATA;
}

// The value is loaded only after a successful move; a rejected row keeps the earlier position and
// value.
bool ZYTODBCField::PointToRow(std::uint32_t row) { return PointToRowOnly(row) && SetValue(); }

namespace {

// The copy reads a value from a slot at any byte offset, since row × slot size need not suit the
// type's alignment.
template <class T>
T Read(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

}  // namespace

// Loads the current row's slot into the variant according to the bound value type. Returns false
// only when the field is unbound.
bool ZYTODBCField::SetValue() {
    if (m_data.GetPtr() == nullptr) {
        return false;
    }
    // Cleared first so a truncation from an earlier row does not carry over.
    m_bTruncated = false;
    const long indicator = m_indicators.GetPtr()[m_dwCurRow];
    if (indicator == SQL_NULL_DATA) {
        SetNull();
        return true;
    }
    const char* p = m_data.GetPtr() + m_dwRowOffset;
    // SQL_NO_TOTAL (-4) or a length beyond the slot: the driver cut the value.
    const bool bLonger = indicator == SQL_NO_TOTAL ||
                         (indicator >= 0 && static_cast<unsigned long>(indicator) > m_dwElementSize);
    switch (m_dwValueType) {
        case TYPE_UINT: SetUInt(Read<std::uint32_t>(p)); break;
        case TYPE_INT: SetInt(Read<std::int32_t>(p)); break;
        // ULONG and LONG are read as 32-bit values, the width SetValueBack writes for them.
        case TYPE_ULONG: SetULong(Read<std::uint32_t>(p)); break;
        case TYPE_LONG: SetLong(Read<std::int32_t>(p)); break;
        case TYPE_UINT64: SetUInt64(Read<std::uint64_t>(p)); break;
        case TYPE_INT64: SetInt64(Read<std::int64_t>(p)); break;
        case TYPE_USHORT: SetUShort(Read<std::uint16_t>(p)); break;
        case TYPE_SHORT: SetShort(Read<std::int16_t>(p)); break;
        case TYPE_CHAR: SetChar(Read<char>(p)); break;
        case TYPE_UCHAR: SetUChar(Read<unsigned char>(p)); break;
        case TYPE_DOUBLE: SetDouble(Read<double>(p)); break;
        case TYPE_FLOAT: SetFloat(Read<float>(p)); break;
        case TYPE_BOOL: SetBool(*p != 0); break;
        case TYPE_TIME: {
            SQL_TIME_STRUCT t = Read<SQL_TIME_STRUCT>(p);
            SetTime(ZYTTime(t.second, t.minute, t.hour, ZYTTime::HOUR_24));
            break;
        }
        case TYPE_DATE: {
            SQL_DATE_STRUCT d = Read<SQL_DATE_STRUCT>(p);
            SetDate(ZYTDate(d.day, d.month, d.year));
            break;
        }
        case TYPE_DATETIME: {
            // The struct's fraction member is not read, so sub-second parts are dropped.
            SQL_TIMESTAMP_STRUCT ts = Read<SQL_TIMESTAMP_STRUCT>(p);
            SetDateTime(ZYTDateTime(ts.second, ts.minute, ts.hour, ts.day, ts.month, ts.year, -1));
            break;
        }
        case TYPE_STRING: {
            // The driver always ends the text with a 0 inside the slot.
            std::uint32_t n = static_cast<std::uint32_t>(strnlen(p, m_dwElementSize));
            // A terminator inside the slot allows a plain C-string copy; otherwise exactly n bytes
            // are taken.
            if (n < m_dwElementSize) {
                SetString(p);
            } else {
                SetString(ZYTString(std::string(p, n)));
            }
            // The value is cut if its length leaves no byte for the terminator. Example: a 4-byte
            // slot and indicator 4 hold 3 characters and report truncation.
            m_bTruncated = bLonger || (indicator >= 0 && static_cast<unsigned long>(indicator) >= m_dwElementSize);
            break;
        }
        case TYPE_WSTRING: {
            // The slot is read as element size / 2 UTF-16 units.
            SetWString(ZYTODBCFromUTF16(reinterpret_cast<const std::uint16_t*>(p), m_dwElementSize / 2));
            // Example: an 8-byte slot with indicator 6 is whole (6 + 2 = 8), while indicator 8
            // needs 10 bytes and is truncated.
            m_bTruncated =
                bLonger || (indicator >= 0 && static_cast<unsigned long>(indicator) + 2 > m_dwElementSize);
            break;
        }
        case TYPE_BINARY: {
            // The length comes only from the indicator and is clamped to the slot: 1000 gives 4
            // bytes in a 4-byte slot, and SQL_NO_TOTAL turns into a huge unsigned value that
            // clamps the same way.
            unsigned long n = static_cast<unsigned long>(indicator);
            if (n > m_dwElementSize) {
                n = m_dwElementSize;
            }
            ZYTBuffer buffer;
            buffer.Copy(reinterpret_cast<const unsigned char*>(p), static_cast<std::uint32_t>(n));
            SetBinaryData(buffer);
            m_bTruncated = bLonger;
            break;
        }
        default: Clear(); break;
    }
    return true;
}

// Copies at most one slot's bytes into the current row and stores the copied count as the
// indicator. No terminator is written. Example: 6 bytes into a 4-byte slot store 4 bytes,
// indicator 4, truncated.
void ZYTODBCField::StoreBytes(const void* p, std::uint32_t size) {
    std::uint32_t n = size < m_dwElementSize ? size : m_dwElementSize;
    m_bTruncated = n < size;
    if (n != 0) {
        std::memcpy(m_data.GetPtr() + m_dwRowOffset, p, n);
    }
    m_indicators.GetPtr()[m_dwCurRow] = n;
}

namespace {

// A date-time with a zero day, month or year stands for a time of day alone,
// which databases keep on the day the variant's dates count from.
const ZYTDate& BaseDate() {
    // Built on first use and shared by every caller afterwards.
    static const ZYTDate base(30, 12, 1899);
    return base;
}

// The fraction is zero, so sub-second parts are not passed on.
SQL_TIMESTAMP_STRUCT Timestamp(const ZYTDate& date, const ZYTTime& time) {
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(date.GetYear());
    ts.month = static_cast<SQLUSMALLINT>(date.GetMonth());
    ts.day = static_cast<SQLUSMALLINT>(date.GetDay());
    ts.hour = static_cast<SQLUSMALLINT>(time.GetHour());
    ts.minute = static_cast<SQLUSMALLINT>(time.GetMinute());
    ts.second = static_cast<SQLUSMALLINT>(time.GetSecond());
    ts.fraction = 0;
    return ts;
}

}  // namespace

// The reverse of SetValue: writes the variant into the current row's slot and indicator for the
// driver. Returns false only when the field is unbound.
bool ZYTODBCField::SetValueBack() {
    if (m_data.GetPtr() == nullptr) {
        return false;
    }
    m_bTruncated = false;
    long& indicator = m_indicators.GetPtr()[m_dwCurRow];
    // Qualified to test the variant's own NULL, not the field's indicator-based IsNull.
    if (ZYTVariant::IsNull()) {
        indicator = SQL_NULL_DATA;
        return true;
    }
    // An unassigned value is marked SQL_IGNORE rather than NULL, so the column is left out.
    if (IsEmpty()) {
        indicator = SQL_IGNORE;
        return true;
    }
    char* p = m_data.GetPtr() + m_dwRowOffset;
    // Writes the value's raw bytes and sets the indicator to its size, e.g. 4 for an int32 and 16
    // for a timestamp.
    auto store = [&](auto value) {
        std::memcpy(p, &value, sizeof(value));
        indicator = sizeof(value);
    };
    switch (m_dwValueType) {
        case TYPE_UINT: store(static_cast<std::uint32_t>(GetUInt())); break;
        case TYPE_INT: store(static_cast<std::int32_t>(GetInt())); break;
        case TYPE_ULONG: store(static_cast<std::uint32_t>(GetULong())); break;
        case TYPE_LONG: store(static_cast<std::int32_t>(GetLong())); break;
        case TYPE_UINT64: store(static_cast<std::uint64_t>(GetUInt64())); break;
        case TYPE_INT64: store(static_cast<std::int64_t>(GetInt64())); break;
        case TYPE_USHORT: store(GetUShort()); break;
        case TYPE_SHORT: store(GetShort()); break;
        case TYPE_CHAR: store(GetChar()); break;
        case TYPE_UCHAR: store(GetUChar()); break;
        case TYPE_DOUBLE: store(GetDouble()); break;
        case TYPE_FLOAT: store(GetFloat()); break;
        // A bool takes one byte, 0 or 1; SetValue reads any non-zero byte as true.
        case TYPE_BOOL: store(static_cast<char>(GetBool() ? 1 : 0)); break;
        case TYPE_TIME: {
            ZYTTime t = GetTime();
            SQL_TIME_STRUCT ts{static_cast<SQLUSMALLINT>(t.GetHour()), static_cast<SQLUSMALLINT>(t.GetMinute()),
                               static_cast<SQLUSMALLINT>(t.GetSecond())};
            store(ts);
            break;
        }
        case TYPE_DATE: {
            ZYTDate d = GetDate();
            if (d.IsNull()) {
                indicator = SQL_NULL_DATA;
            } else {
                SQL_DATE_STRUCT ds{static_cast<SQLSMALLINT>(d.GetYear()), static_cast<SQLUSMALLINT>(d.GetMonth()),
                                   static_cast<SQLUSMALLINT>(d.GetDay())};
                store(ds);
            }
            break;
        }
        // A date-time column accepts a date (stored at midnight), a time (stored on the base day)
        // or a full date-time.
        case TYPE_DATETIME: {
            if (GetType() == TYPE_DATE) {
                ZYTDate d = GetDate();
                if (d.IsNull()) {
                    indicator = SQL_NULL_DATA;
                } else {
                    store(Timestamp(d, ZYTTime()));
                }
            } else if (GetType() == TYPE_TIME) {
                store(Timestamp(BaseDate(), GetTime()));
            } else {
                ZYTDateTime dt = GetDateTime();
                const ZYTDate& d = dt.GetDate();
                // Any zero date part sends the time to the base day, so a time-only date-time
                // comes back dated 30.12.1899.
                bool bNoDate = d.GetDay() == 0 || d.GetMonth() == 0 || d.GetYear() == 0;
                store(Timestamp(bNoDate ? BaseDate() : d, dt.GetTime()));
            }
            break;
        }
        case TYPE_STRING: {
            ZYTString s = GetString();
            StoreBytes(s.GetPtr(), s.Length());
            break;
        }
        case TYPE_WSTRING: {
            std::vector<std::uint16_t> units = ZYTODBCToUTF16(GetWString());
            // The limit is the slot's unit count. Example: a 6-byte slot allows 3 units; "ab" plus
            // a surrogate pair needs 4, so 2 units are stored and the indicator is 4.
            std::uint32_t n = ZYTODBCFitUTF16(units, m_dwElementSize / 2);
            StoreBytes(units.data(), n * 2);
            // Set again here because StoreBytes sees only the fitted count and would report no
            // truncation.
            m_bTruncated = n < units.size();
            break;
        }
        case TYPE_BINARY: {
            ZYTBuffer buffer;
            GetBinaryData(buffer);
            StoreBytes(buffer.GetPtr(), buffer.GetSize());
            break;
        }
        default: break;
    }
    return true;
}

// Copies only the value; the bind buffers and row position of this field stay as they were.
ZYTODBCField& ZYTODBCField::operator=(const ZYTODBCField& field) {
    SetVariant(field);
    return *this;
}

// Each assignment changes only the variant; the buffers change only when SetValueBack runs.
#define ZYT_FIELD_ASSIGN(T)                              \
    ZYTODBCField& ZYTODBCField::operator=(T value) {     \
        ZYTVariant::operator=(value);                    \
        return *this;                                    \
    }
ZYT_FIELD_ASSIGN(const ZYTVariant&)
ZYT_FIELD_ASSIGN(const ZYTVarArray&)
ZYT_FIELD_ASSIGN(const ZYTString&)
ZYT_FIELD_ASSIGN(const char*)
ZYT_FIELD_ASSIGN(const ZYTWString&)
ZYT_FIELD_ASSIGN(const wchar_t*)
ZYT_FIELD_ASSIGN(const ZYTTime&)
ZYT_FIELD_ASSIGN(const ZYTDate&)
ZYT_FIELD_ASSIGN(const ZYTDateTime&)
ZYT_FIELD_ASSIGN(unsigned long)
ZYT_FIELD_ASSIGN(long)
ZYT_FIELD_ASSIGN(unsigned int)
ZYT_FIELD_ASSIGN(int)
ZYT_FIELD_ASSIGN(unsigned long long)
ZYT_FIELD_ASSIGN(long long)
ZYT_FIELD_ASSIGN(unsigned short)
ZYT_FIELD_ASSIGN(short)
ZYT_FIELD_ASSIGN(unsigned char)
ZYT_FIELD_ASSIGN(char)
ZYT_FIELD_ASSIGN(bool)
ZYT_FIELD_ASSIGN(long double)
ZYT_FIELD_ASSIGN(double)
ZYT_FIELD_ASSIGN(float)
#undef ZYT_FIELD_ASSIGN

bool ZYTODBCField::PointToRowOnly(std::uint32_t row) {
    // Out-of-range rows and unbound fields are refused, and the position stays unchanged.
    if (row >= m_dwRows || m_indicators.GetPtr() == nullptr) {
        return false;
    }
    m_dwCurRow = row;
    // Example: row 2 of 4-byte slots starts at byte 8.
    m_dwRowOffset = row * m_dwElementSize;
    return true;
}
