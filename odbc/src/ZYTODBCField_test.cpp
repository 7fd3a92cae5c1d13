/*
 * Tests of ZYTODBCField run without a driver. A field is bound with Bind, given a value by
 * assignment and written with SetValueBack; the test checks the raw buffer and indicators. Clear
 * and SetValue then read the value back, standing in for a fetched row.
 */
#include "ZYTODBCField.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// A field bound like a column of the given value type and element size,
// with `rows` rows.
void Bind(ZYTODBCField& field, std::uint32_t type, std::uint32_t size, std::uint32_t rows = 1) {
    field.SetType(type);
    field.SetSize(size, rows);
}

}  // namespace

// Before binding there is nothing to read or write; after binding, every row starts out NULL.
TEST(ZYTODBCField, NewBuffersHoldNullRows) {
    ZYTODBCField field;
    EXPECT_TRUE(field.IsNull());
    EXPECT_FALSE(field.SetValue());
    EXPECT_FALSE(field.SetValueBack());
    Bind(field, ZYTVariant::TYPE_LONG, 4, 3);
    for (std::uint32_t row = 0; row < 3; ++row) {
        ASSERT_TRUE(field.PointToRow(row));
        EXPECT_TRUE(field.IsNull());
        EXPECT_TRUE(field.ZYTVariant::IsNull());
    }
    // Row 3 is past the 3 bound rows, so it is refused and the field stays on row 2.
    EXPECT_FALSE(field.PointToRow(3));
    EXPECT_EQ(field.GetCurrentRow(), 2u);
}

TEST(ZYTODBCField, SizesFollowTheValueType) {
    ZYTODBCField text, wide, other;
    Bind(text, ZYTVariant::TYPE_STRING, 11);
    Bind(wide, ZYTVariant::TYPE_WSTRING, 22);
    Bind(other, ZYTVariant::TYPE_BINARY, 16);
    EXPECT_EQ(text.GetSize(), 10u);
    EXPECT_EQ(wide.GetSize(), 10u);
    EXPECT_EQ(other.GetSize(), 16u);
}

TEST(ZYTODBCField, StoresValuesWithTheirIndicators) {
    ZYTODBCField field;
    Bind(field, ZYTVariant::TYPE_STRING, 4);
    // An unassigned field is marked SQL_IGNORE; after SetNull it is marked NULL.
    ASSERT_TRUE(field.SetValueBack());  // never assigned: left out
    EXPECT_EQ(field.GetIndicators()[0], ZYTODBCField::IGNORE_DATA);
    field.SetNull();
    ASSERT_TRUE(field.SetValueBack());
    EXPECT_EQ(field.GetIndicators()[0], ZYTODBCField::NULL_DATA);
    // Six characters into a 4-byte slot: 4 bytes stored, no terminator, and truncation reported.
    // "ab" then fits and clears the flag.
    field = "abcdef";
    ASSERT_TRUE(field.SetValueBack());
    EXPECT_EQ(field.GetIndicators()[0], 4);
    EXPECT_EQ(std::memcmp(field.GetData(), "abcd", 4), 0);
    EXPECT_TRUE(field.IsTruncated());
    field = "ab";
    ASSERT_TRUE(field.SetValueBack());
    EXPECT_FALSE(field.IsTruncated());
}

TEST(ZYTODBCField, NumbersRoundTripThroughTheirBuffers) {
    struct Row {
        std::uint32_t type;
        std::uint32_t size;
        ZYTVariant value;
        long indicator;
    } rows[] = {
        {ZYTVariant::TYPE_LONG, 4, ZYTVariant(-2147483647L - 1), 4},
        {ZYTVariant::TYPE_INT64, 8, ZYTVariant(-9223372036854775807LL - 1), 8},
        {ZYTVariant::TYPE_SHORT, 2, ZYTVariant(static_cast<short>(-32768)), 2},
        {ZYTVariant::TYPE_CHAR, 1, ZYTVariant(static_cast<char>(-128)), 1},
        {ZYTVariant::TYPE_DOUBLE, 8, ZYTVariant(1.7976931348623157e308), 8},
        {ZYTVariant::TYPE_BOOL, 1, ZYTVariant(true), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        ZYTODBCField field;
        Bind(field, row.type, row.size);
        field = row.value;
        ASSERT_TRUE(field.SetValueBack());
        EXPECT_EQ(field.GetIndicators()[0], row.indicator);
        // Clearing the variant makes the equality below depend on SetValue's read of the buffer
        // alone.
        field.Clear();
        ASSERT_TRUE(field.SetValue());
        EXPECT_TRUE(field == row.value);
    }
}

TEST(ZYTODBCField, WideTextIsUtf16InTheBuffer) {
    ZYTODBCField field;
    Bind(field, ZYTVariant::TYPE_WSTRING, 8);  // three units and the terminator
    // The emoji takes a surrogate pair and ü one unit, so 3 units take 6 bytes, which is the
    // expected indicator.
    field = L"\U0001F600\u00FC";
    ASSERT_TRUE(field.SetValueBack());
    EXPECT_EQ(field.GetIndicators()[0], 6);
    const std::uint16_t expected[] = {0xD83D, 0xDE00, 0x00FC};
    EXPECT_EQ(std::memcmp(field.GetData(), expected, 6), 0);
    field.Clear();
    ASSERT_TRUE(field.SetValue());
    EXPECT_EQ(field.GetWString(), ZYTWString(L"\U0001F600\u00FC"));
    // A pair that would not fit whole is left out, not split.
    ZYTODBCField narrow;
    // A 6-byte slot allows 3 units; the pair would need units 3 and 4, so only "ab" (4 bytes) is
    // stored.
    Bind(narrow, ZYTVariant::TYPE_WSTRING, 6);
    narrow = L"ab\U0001F600";
    ASSERT_TRUE(narrow.SetValueBack());
    EXPECT_EQ(narrow.GetIndicators()[0], 4);
    EXPECT_TRUE(narrow.IsTruncated());
}

TEST(ZYTODBCField, DatesAndTimesFillTheirStructs) {
    ZYTODBCField field;
    Bind(field, ZYTVariant::TYPE_DATETIME, 16);
    // A default date-time has no date, so the stored timestamp gets the base day 1899-12-30.
    ZYTDateTime timeOnly;  // a null date part stands for the base day
    timeOnly = ZYTTime(5, 4, 3, ZYTTime::HOUR_24);
    field = timeOnly;
    ASSERT_TRUE(field.SetValueBack());
    EXPECT_EQ(field.GetIndicators()[0], 16);
    field.Clear();
    ASSERT_TRUE(field.SetValue());
    ZYTDateTime back = field.GetDateTime();
    EXPECT_TRUE(back.GetDate() == ZYTDate(30, 12, 1899));
    // 3 h 4 min 5 s is 3 × 3600 + 4 × 60 + 5 = 11045 seconds.
    EXPECT_EQ(back.GetTime().GetSecondsOfDay(), 3 * 3600 + 4 * 60 + 5);
    field = ZYTDate();  // a null date stores NULL
    ASSERT_TRUE(field.SetValueBack());
    EXPECT_EQ(field.GetIndicators()[0], ZYTODBCField::NULL_DATA);
    // A plain time in a date-time column also lands on the base day.
    field = ZYTTime(0, 30, 12, ZYTTime::HOUR_24);
    ASSERT_TRUE(field.SetValueBack());
    field.Clear();
    ASSERT_TRUE(field.SetValue());
    EXPECT_TRUE(field.GetDateTime().GetDate() == ZYTDate(30, 12, 1899));
}

TEST(ZYTODBCField, BinaryKeepsZeroBytesAndNeverReadsPastTheElement) {
    ZYTODBCField field;
    Bind(field, ZYTVariant::TYPE_BINARY, 4);
    const unsigned char bytes[] = {0, 1, 0, 2};
    ZYTBuffer buffer;
    buffer.Copy(bytes, 4);
    ZYTVariant value;
    value.SetBinaryData(buffer);
    field = value;
    ASSERT_TRUE(field.SetValueBack());
    // The indicator is overwritten with a length beyond the slot, as a driver reports for a longer
    // value. SetValue must take only the slot's 4 bytes, including the zero bytes, and flag
    // truncation.
    field.GetIndicators()[0] = 1000;  // the driver's full length of a longer value
    ASSERT_TRUE(field.SetValue());
    EXPECT_EQ(field.GetBinaryDataSize(), 4u);
    EXPECT_TRUE(field.IsTruncated());
}
