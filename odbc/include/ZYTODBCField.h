// ZYTODBCField.h - one column of a recordset: its value in the current row,
// and the buffers the driver fetches the column into.
//
// A field is a ZYTVariant holding the column's value in the row the recordset
// shows; read it through the variant's getters and change it by assignment:
//
//     ZYTString name = rs("name").GetString();
//     if (rs("email").IsNull()) { ... }
//     rs("visits") = rs("visits").GetInt() + 1;   // then rs.Update()
//
// The recordset binds the column: it chooses the value type and the element
// size from the column's SQL type, sizes the buffers (SetSize) and lets the
// driver write one element per row of the rowset into them. SetValue loads
// the current row's element into the variant; SetValueBack stores the
// variant into it before an insert or update. Assignment touches only the
// variant. A value longer than its element is cut to the element; the field
// remembers that (IsTruncated), and the recordset refuses to write such a
// value and reads long values whole.
//
// A long text or binary column is fetched through a shorter element than its
// longest value needs (GetMaxElementSize): most values fit, and the driver
// then copies no more than the short element per row. The recordset widens
// the element (Widen) when a value or a write needs more.
//
// Value types (ZYTVariant codes): 5 64-bit, 7 long (a 32-bit column), 9
// short, 10 char, 12 double, 15 bool, 16 time, 17 date, 18 date-time, 19
// string, 20 wide string, 22 binary. Wide columns hold UTF-16 in their buffers
// (what the driver manager speaks) and UTF-32 in the variant.
#ifndef ZYT_ODBC_FIELD_H
#define ZYT_ODBC_FIELD_H

#include <cstdint>

#include "ZYTScalarArray.h"
#include "ZYTString.h"
#include "ZYTVariant.h"

class ZYT_API ZYTODBCField : public ZYTVariant {
public:
    // The ODBC length/indicator values the buffers use.
    static constexpr long NULL_DATA = -1;
    static constexpr long IGNORE_DATA = -6;

    // No buffers, empty variant.
    ZYTODBCField();
    ~ZYTODBCField() override;
    ZYTODBCField(const ZYTODBCField&) = delete;

    void SetType(std::uint32_t type) { m_dwValueType = type; }
    std::uint32_t GetFieldType() const { return m_dwValueType; }
    // Frees the buffers; then, for rows above 0, allocates rows elements of
    // size bytes, all zero, and rows indicators, all NULL.
    void SetSize(std::uint32_t size, std::uint32_t rows);
    // Characters for text, bytes for anything else: the column's size as the
    // driver describes it when the recordset bound the field; otherwise from
    // the element (string: element size - 1; wide string: element size / 2 -
    // 1, in UTF-16 units). A text element holds up to 4 bytes per character
    // (UTF-8), at most 65535 bytes.
    std::uint32_t GetSize() const;
    void SetColumnSize(std::uint32_t size) { m_dwColumnSize = size; }
    std::uint32_t GetElementSize() const { return m_dwElementSize; }
    // The element the column's longest value needs (0: the element size);
    // the element may be shorter until a longer value is met.
    void SetMaxElementSize(std::uint32_t size) { m_dwMaxElementSize = size; }
    std::uint32_t GetMaxElementSize() const {
        return m_dwMaxElementSize > m_dwElementSize ? m_dwMaxElementSize : m_dwElementSize;
    }
    // Gives every row an element of size bytes (larger than now), keeping each
    // row's bytes and indicator; a row whose value did not fit the old element
    // gets the indicator SQL_NO_TOTAL, so that it reads as cut until it is
    // fetched again. The buffers move: the column must be bound again. False
    // when size is not larger; throws ZYTSystemException when out of memory.
    bool Widen(std::uint32_t size);
    const ZYTString& GetName() const { return m_strName; }
    void SetName(const ZYTString& name) { m_strName = name; }
    bool IsNullable() const { return m_bNullable; }
    void SetNullable(bool nullable) { m_bNullable = nullable; }
    // True when there are no buffers or the current row's indicator is NULL
    // (the buffer decides, not the variant).
    bool IsNull() const;
    // Makes row current and loads its value; false for a row outside the
    // buffers (nothing changes).
    bool PointToRow(std::uint32_t row);
    // Loads the current row's element into the variant (NULL gives a null
    // variant). False when there are no buffers.
    bool SetValue();
    // Stores the variant into the current row's element: null gives NULL, an
    // empty (never assigned) variant marks the column left out. False when
    // there are no buffers.
    bool SetValueBack();
    // True when the last SetValue or SetValueBack cut the value to the
    // element size.
    bool IsTruncated() const { return m_bTruncated; }

    // The current row's element and indicator (for the recordset).
    char* GetSlot() { return m_data.GetPtr() == nullptr ? nullptr : m_data.GetPtr() + m_dwRowOffset; }
    long* GetIndicators() { return m_indicators.GetPtr(); }
    char* GetData() { return m_data.GetPtr(); }
    std::uint32_t GetCurrentRow() const { return m_dwCurRow; }
    std::uint32_t GetRows() const { return m_dwRows; }
    // Makes row current without loading it (the variant keeps its value).
    bool PointToRowOnly(std::uint32_t row);

    // Assignment sets the variant only (the same setter as ZYTVariant).
    ZYTODBCField& operator=(const ZYTODBCField& field);
    ZYTODBCField& operator=(const ZYTVariant& value);
    ZYTODBCField& operator=(const ZYTVarArray& value);
    ZYTODBCField& operator=(const ZYTString& value);
    ZYTODBCField& operator=(const char* value);
    ZYTODBCField& operator=(const ZYTWString& value);
    ZYTODBCField& operator=(const wchar_t* value);
    ZYTODBCField& operator=(const ZYTTime& value);
    ZYTODBCField& operator=(const ZYTDate& value);
    ZYTODBCField& operator=(const ZYTDateTime& value);
    ZYTODBCField& operator=(unsigned long value);
    ZYTODBCField& operator=(long value);
    ZYTODBCField& operator=(unsigned int value);
    ZYTODBCField& operator=(int value);
    ZYTODBCField& operator=(unsigned long long value);
    ZYTODBCField& operator=(long long value);
    ZYTODBCField& operator=(unsigned short value);
    ZYTODBCField& operator=(short value);
    ZYTODBCField& operator=(unsigned char value);
    ZYTODBCField& operator=(char value);
    ZYTODBCField& operator=(bool value);
    ZYTODBCField& operator=(long double value);
    ZYTODBCField& operator=(double value);
    ZYTODBCField& operator=(float value);

private:
    void StoreBytes(const void* p, std::uint32_t size);

    std::uint32_t m_dwValueType;
    ZYTScalarArray<char> m_data;
    std::uint32_t m_dwElementSize;
    std::uint32_t m_dwRows;
    std::uint32_t m_dwRowOffset;
    ZYTString m_strName;
    ZYTScalarArray<long> m_indicators;
    std::uint32_t m_dwCurRow;
    bool m_bNullable;
    bool m_bTruncated;
    std::uint32_t m_dwColumnSize;
    std::uint32_t m_dwMaxElementSize;
};

#endif  // ZYT_ODBC_FIELD_H
