// Every binding of the column types, round-tripped through a real driver:
// values written through Insert and Update (as data, never as SQL text) and
// read back through a new statement.
#include "ZYTODBCField.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTODBCTestSupport.h"

namespace {

ZYTBuffer Bytes(const std::string& s) {
    ZYTBuffer b;
    b.Copy(reinterpret_cast<const unsigned char*>(s.data()), static_cast<std::uint32_t>(s.size()));
    return b;
}

std::string Text(const ZYTVariant& v) {
    ZYTBuffer b;
    v.GetBinaryData(b);
    return std::string(reinterpret_cast<const char*>(b.GetPtr()), b.GetSize());
}

class ZYTODBCBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        std::string dsn = "binding" + std::to_string(++n);
        TestSources().AddSQLite(dsn);
        ASSERT_TRUE(m_db.Connect(dsn.c_str(), "", ""));
        RunSQL(m_db,
               "CREATE TABLE v (id INTEGER PRIMARY KEY, i INTEGER, s SMALLINT, ti TINYINT, b BIGINT, bt BIT, "
               "d DOUBLE, n NUMERIC(18,4), dt DATE, tm TIME, ts TIMESTAMP, vc VARCHAR(10), tx TEXT, "
               "bl BLOB, dflt VARCHAR(10) DEFAULT 'default')");
    }
    // Inserts one row through the recordset's Insert with the values set by
    // fill, then reads it back into rs.
    void InsertAndRead(int id, void (*fill)(ZYTODBCRecordset&), ZYTODBCRecordset& out) {
        ZYTODBCRecordset rs(m_db);
        ASSERT_TRUE(rs.ExecuteSQL("SELECT * FROM v WHERE id = -1"));
        rs("id") = id;
        fill(rs);
        ASSERT_TRUE(rs.Insert());
        ASSERT_TRUE(out.ExecuteSQL(("SELECT * FROM v WHERE id = " + std::to_string(id)).c_str()));
        ASSERT_FALSE(out.IsEOF());
    }

    ZYTODBCConnection m_db;
};

TEST_F(ZYTODBCBindingTest, ColumnsBindByTheirSqlType) {
    ZYTODBCRecordset rs(m_db);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT * FROM v"));
    struct Row {
        const char* column;
        std::uint32_t type;
        std::uint32_t elementSize;
        std::uint32_t maxElementSize;
    } rows[] = {
        {"i", ZYTVariant::TYPE_LONG, 4, 4},          {"s", ZYTVariant::TYPE_SHORT, 2, 2},
        {"ti", ZYTVariant::TYPE_CHAR, 1, 1},         {"b", ZYTVariant::TYPE_INT64, 8, 8},
        {"bt", ZYTVariant::TYPE_BOOL, 1, 1},         {"d", ZYTVariant::TYPE_DOUBLE, 8, 8},
        {"n", ZYTVariant::TYPE_DOUBLE, 8, 8},        {"dt", ZYTVariant::TYPE_DATE, 6, 6},
        {"tm", ZYTVariant::TYPE_TIME, 6, 6},         {"ts", ZYTVariant::TYPE_DATETIME, 16, 16},
        {"vc", ZYTVariant::TYPE_STRING, 41, 41},     {"bl", ZYTVariant::TYPE_BINARY, 255, 255},
        // A long column is fetched through a short element.
        {"tx", ZYTVariant::TYPE_STRING, 1024, 65535},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.column);
        EXPECT_EQ(rs(row.column).GetFieldType(), row.type);
        EXPECT_EQ(rs(row.column).GetElementSize(), row.elementSize);
        EXPECT_EQ(rs(row.column).GetMaxElementSize(), row.maxElementSize);
    }
    EXPECT_EQ(rs("vc").GetSize(), 10u);
}

TEST_F(ZYTODBCBindingTest, ValuesAtTheirLimitsComeBack) {
    ZYTODBCRecordset rs(m_db);
    InsertAndRead(1, [](ZYTODBCRecordset& r) {
        r("i") = 2147483647;
        r("s") = static_cast<short>(-32768);
        r("ti") = static_cast<char>(-128);
        r("b") = 9223372036854775807LL;
        r("bt") = true;
        r("d") = -1.5e300;
        r("n") = 12345678901.5678;
        r("dt") = ZYTDate(29, 2, 2024);
        r("tm") = ZYTTime(59, 59, 23, ZYTTime::HOUR_24);
        // This driver's insert keeps a timestamp to the minute; the seconds
        // are proven on PostgreSQL.
        r("ts") = ZYTDateTime(0, 2, 3, 31, 12, 1999, -1);
        r("vc") = "0123456789";
        r("tx") = "Grüße, 東京 \xF0\x9F\x98\x80";
        r("bl") = ZYTVariant();
        ZYTVariant bin;
        bin.SetBinaryData(Bytes(std::string("\0a\0b\xFF", 5)));
        r("bl") = bin;
    }, rs);
    EXPECT_EQ(rs("i").GetType(), ZYTVariant::TYPE_LONG);
    EXPECT_EQ(rs("i").GetLong(), 2147483647L);
    EXPECT_EQ(rs("s").GetShort(), -32768);
    EXPECT_EQ(rs("ti").GetChar(), -128);
    EXPECT_EQ(rs("b").GetInt64(), 9223372036854775807LL);
    EXPECT_TRUE(rs("bt").GetBool());
    EXPECT_EQ(rs("d").GetDouble(), -1.5e300);
    EXPECT_NEAR(rs("n").GetDouble(), 12345678901.5678, 1e-4);
    EXPECT_TRUE(rs("dt").GetDate() == ZYTDate(29, 2, 2024));
    EXPECT_TRUE(rs("tm").GetTime() == ZYTTime(59, 59, 23, ZYTTime::HOUR_24));
    ZYTDateTime ts = rs("ts").GetDateTime();
    EXPECT_TRUE(ts.GetDate() == ZYTDate(31, 12, 1999));
    EXPECT_EQ(ts.GetTime().GetSecondsOfDay(), 3 * 3600 + 2 * 60) << ts.GetString().GetPtr();
    EXPECT_EQ(rs("vc").GetString(), "0123456789");
    EXPECT_EQ(rs("tx").GetString(), "Grüße, 東京 \xF0\x9F\x98\x80");
    EXPECT_EQ(Text(rs("bl")), std::string("\0a\0b\xFF", 5));
}

// NULL is written (by Update) and read back as NULL in every type, and an
// empty text stays an empty text.
TEST_F(ZYTODBCBindingTest, NullAndEmptyStayApart) {
    RunSQL(m_db, "INSERT INTO v VALUES (2, 1, 1, 1, 1, 1, 1.0, 1.0, '2001-01-01', '01:01:01', "
                 "'2001-01-01 01:01:01', 'x', 'x', x'01', 'x')");
    const char* const columns[] = {"i", "s", "ti", "b", "bt", "d", "n", "dt", "tm", "ts", "tx", "bl", "dflt"};
    ZYTODBCRecordset rs(m_db);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT * FROM v WHERE id = 2"));
    ZYTVariant null;
    null.SetNull();
    for (const char* column : columns) {
        rs(column) = null;
    }
    rs("vc") = "";
    ASSERT_TRUE(rs.Update());
    ASSERT_TRUE(rs.ExecuteSQL("SELECT * FROM v WHERE id = 2"));
    for (const char* column : columns) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(rs(column).IsNull());
        EXPECT_TRUE(rs(column).ZYTVariant::IsNull());
    }
    EXPECT_FALSE(rs("vc").IsNull());
    EXPECT_EQ(rs("vc").GetType(), ZYTVariant::TYPE_STRING);
    EXPECT_EQ(rs("vc").GetString(), "");
}

TEST_F(ZYTODBCBindingTest, LongValuesAreReadWholeAndNeverWrittenCut) {
    const std::string longText(200000, 'x');
    const std::string longBlob = std::string(1000, '\0') + std::string(70000, 'b');
    RunSQL(m_db, "INSERT INTO v (id, tx, bl) VALUES (3, '" + longText + "', x'" +
                     std::string(2000, '0') + std::string(140000, 'F') + "')");
    ZYTODBCRecordset rs(m_db);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT tx, bl FROM v WHERE id = 3"));
    EXPECT_EQ(std::string(rs("tx").GetString().GetPtr()), longText);
    EXPECT_EQ(Text(rs("bl")), std::string(1000, '\0') + std::string(70000, '\xFF'));
    // A value longer than the column's buffer is refused, not cut.
    ASSERT_TRUE(rs.ExecuteSQL("SELECT * FROM v WHERE id = -1"));
    rs("id") = 4;
    rs("tx") = ZYTString(longText.c_str());
    try {
        rs.Insert();
        ADD_FAILURE() << "the long text was written";
    } catch (ZYTODBCException& e) {
        EXPECT_EQ(e.GetMsg(), "Field 'tx' is too long for its column.");
    }
}

// Long columns are fetched through a short element: values of every length
// come back whole, in rowsets, going forwards and backwards; a long value
// written widens the column.
TEST_F(ZYTODBCBindingTest, LongColumnsGiveEveryValueWholeInRowsets) {
  try {
    RunSQL(m_db, "CREATE TABLE l (id INTEGER PRIMARY KEY, tx VARCHAR(2000), bl VARBINARY(4000))");
    std::string umlauts;
    for (int i = 0; i < 1500; ++i) {
        umlauts += "\xC3\xBC";  // 3000 bytes: past the short element, within the declared size
    }
    const std::string beyond(20000, 'y');  // past what the declared size needs
    const std::string zeros = std::string(3000, '\0') + "end";
    struct Row {
        const char* text;  // nullptr: NULL
        std::string value;
    } rows[] = {
        {"long, not ASCII", umlauts}, {nullptr, ""}, {"empty", ""},
        {"short", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC"}, {"beyond", beyond},
    };
    {
        ZYTODBCRecordset insert(m_db);
        ASSERT_TRUE(insert.ExecuteSQL("SELECT * FROM l WHERE id = -1"));
        for (int i = 0; i < 5; ++i) {
            if (rows[i].text == nullptr) {
                // This driver adds no row with unbound (NULL) columns.
                RunSQL(m_db, "INSERT INTO l VALUES (" + std::to_string(i) + ", NULL, NULL)");
                continue;
            }
            if (rows[i].value.size() > 8000) {
                // Longer than the column's declared size: the recordset
                // refuses to write it, SQLite keeps it.
                RunSQL(m_db, "INSERT INTO l VALUES (" + std::to_string(i) + ", '" + rows[i].value + "', '" +
                                 rows[i].value.substr(0, 4000) + "')");
                continue;
            }
            insert("id") = i;
            insert("tx") = ZYTString(rows[i].value.c_str());
            ZYTVariant bin;
            bin.SetBinaryData(Bytes(i == 0 ? zeros : rows[i].value.substr(0, 4000)));
            insert("bl") = bin;
            ASSERT_TRUE(insert.Insert());
        }
    }
    ZYTODBCRecordset rs(m_db, 2);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, tx, bl FROM l ORDER BY id"));
    // The first rowset's longest values (3000 and 3003 bytes) widened the
    // short elements to whole kilobytes, not to the declared sizes.
    EXPECT_EQ(rs("tx").GetElementSize(), 3072u);
    EXPECT_EQ(rs("tx").GetMaxElementSize(), 8001u);
    EXPECT_EQ(rs("bl").GetElementSize(), 3072u);
    auto check = [&](int i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rs("id").GetInt(), i);
        if (rows[i].text == nullptr) {
            EXPECT_TRUE(rs("tx").IsNull());
            EXPECT_TRUE(rs("tx").ZYTVariant::IsNull());
            EXPECT_TRUE(rs("bl").ZYTVariant::IsNull());
            return;
        }
        EXPECT_EQ(std::string(rs("tx").GetString().GetPtr()), rows[i].value);
        EXPECT_EQ(Text(rs("bl")), i == 0 ? zeros : rows[i].value.substr(0, 4000));
    };
    WalkBothWays(rs, 5, check);
    ASSERT_TRUE(rs.GetRow(3));
    check(3);
    ASSERT_TRUE(rs.LastRow());
    check(4);
    // A value longer than the short element is written whole.
    ASSERT_TRUE(rs.FirstRow());
    ASSERT_TRUE(rs.NextRow());
    rs("tx") = ZYTString(umlauts.c_str());
    ASSERT_TRUE(rs.Update());
    ASSERT_TRUE(rs.NextRow());
    check(2);
    ZYTODBCRecordset back(m_db);
    ASSERT_TRUE(back.ExecuteSQL("SELECT tx FROM l WHERE id = 1"));
    EXPECT_EQ(std::string(back("tx").GetString().GetPtr()), umlauts);
  } catch (ZYTException& e) { ADD_FAILURE() << e.GetMsg().GetPtr(); }
}

TEST_F(ZYTODBCBindingTest, UpdatesAndDeletesTheCurrentRow) {
    RunSQL(m_db, "INSERT INTO v (id, vc) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    ZYTODBCRecordset rs(m_db, 2);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, vc FROM v ORDER BY id"));
    ASSERT_TRUE(rs.NextRow());
    rs("vc") = "deux";
    ASSERT_TRUE(rs.Update());
    ASSERT_TRUE(rs.NextRow());
    ASSERT_TRUE(rs.Delete());
    ZYTODBCRecordset check(m_db);
    ASSERT_TRUE(check.ExecuteSQL("SELECT id, vc FROM v ORDER BY id"));
    std::string seen;
    for (; !check.IsEOF(); check.NextRow()) {
        seen += std::to_string(check("id").GetInt()) + check("vc").GetString().GetPtr() + ";";
    }
    EXPECT_EQ(seen, "1one;2deux;");
}

}  // namespace
