/*
 * Tests ZYTODBCRecordset against the SQLite ODBC driver: navigation across rowsets, bookmarks,
 * column lookups, settings, errors, shared and owned connections, and inserts. The fixture
 * registers a source and connects one connection per test; MakeRows fills table t; Thrown turns a
 * thrown ZYTODBCException into "type|message|state" text, so one EXPECT_EQ checks all three parts.
 * Most tests run with exceptions on and switch m_bThrowExceptions off to check the false result
 * and the kept error text instead.
 */
#include "ZYTODBCRecordset.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ZYTODBCTestSupport.h"

// The recordset on the SQLite driver: each test works on a fresh file.
class ZYTODBCRecordsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter lives across the tests of the process, so the sources are named sqlite1,
        // sqlite2 and so on, one per test.
        static int n = 0;
        m_dsn = "sqlite" + std::to_string(++n);
        TestSources().AddSQLite(m_dsn);
        ASSERT_TRUE(m_db.Connect(m_dsn.c_str(), "", ""));
    }
    // A table of `rows` rows: id 0..rows-1 and name "row <id>".
    void MakeRows(int rows) {
        RunSQL(m_db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
        // One transaction around the inserts instead of one per INSERT statement.
        RunSQL(m_db, "BEGIN");
        for (int i = 0; i < rows; ++i) {
            RunSQL(m_db, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
        }
        RunSQL(m_db, "COMMIT");
    }

    std::string m_dsn;
    ZYTODBCConnection m_db;
};

// The message, SQLSTATE and native code of what rs threw, or "" when it did
// not throw.
template <class F>
std::string Thrown(F f) {
    try {
        f();
    } catch (ZYTODBCException& e) {
        // A failure without diagnostics has an empty state, which leaves the trailing bar, as in
        // "ODBC|Reached End Of File|".
        return std::string(e.GetType().GetPtr()) + "|" + e.GetMsg().GetPtr() + "|" + e.GetDiagCode().GetPtr();
    }
    return "";
}

TEST_F(ZYTODBCRecordsetTest, ReadsEveryRowInRowsetsAndReportsTheEnd) {
    MakeRows(25);
    // Rowsets of 10 over 25 rows: 0-9, 10-19 and a short last rowset 20-24. At row 24 NextRow
    // finds the row inside the rowset is the last fetched (4 of 5), so it sets EOF and position 25
    // without fetching.
    ZYTODBCRecordset rs(m_db, 10);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name FROM t ORDER BY id"));
    for (int i = 0; i < 25; ++i) {
        ASSERT_FALSE(rs.IsEOF()) << i;
        EXPECT_EQ(rs("id").GetInt(), i);
        EXPECT_EQ(rs(1).GetString(), ZYTString(("row " + std::to_string(i)).c_str()));
        EXPECT_EQ(rs.GetRowPos(), i);
        EXPECT_TRUE(rs.NextRow());
    }
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(Thrown([&] { rs.NextRow(); }), "ODBC|Reached End Of File|");
    // Back from the end comes to the last row, then further back.
    ASSERT_TRUE(rs.PrevRow());
    EXPECT_EQ(rs("id").GetInt(), 24);
    EXPECT_EQ(rs.GetRowPos(), 24);
    for (int i = 23; i >= 0; --i) {
        // Crossing from row 20 back to 19 refetches by position: target 19, start 10, so the
        // rowset 10-19 is fetched absolutely and row 9 of it is shown.
        ASSERT_TRUE(rs.PrevRow());
        EXPECT_EQ(rs("id").GetInt(), i);
        EXPECT_EQ(rs.GetRowPos(), i);
    }
    // From row 0, PrevRow gives BOF and true; a second PrevRow fails with the same end message.
    EXPECT_TRUE(rs.PrevRow());
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(Thrown([&] { rs.PrevRow(); }), "ODBC|Reached End Of File|");
    // From BOF with a scrollable cursor NextRow fetches the first rowset, whatever rowset the
    // driver last stood on.
    ASSERT_TRUE(rs.NextRow());
    EXPECT_EQ(rs("id").GetInt(), 0);
}

TEST_F(ZYTODBCRecordsetTest, MovesToFirstLastAndAnyRow) {
    MakeRows(25);
    ZYTODBCRecordset rs(m_db, 4);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id FROM t ORDER BY id"));
    // LastRow counts the rows by fetching every rowset (4, 4, ..., 1 = 25), then fetches the last
    // rowset again, which holds only row 24.
    ASSERT_TRUE(rs.LastRow());
    EXPECT_EQ(rs(0).GetInt(), 24);
    EXPECT_EQ(rs.GetRowPos(), 24);
    EXPECT_EQ(rs.GetRowCount(), 25);
    // Row 13 is fetched absolutely as the first of its rowset, so the next row, 14, needs no
    // fetch.
    ASSERT_TRUE(rs.GetRow(13));
    EXPECT_EQ(rs(0).GetInt(), 13);
    EXPECT_EQ(rs.GetRowPos(), 13);
    ASSERT_TRUE(rs.NextRow());
    EXPECT_EQ(rs(0).GetInt(), 14);
    ASSERT_TRUE(rs.FirstRow());
    EXPECT_EQ(rs(0).GetInt(), 0);
    EXPECT_FALSE(rs.IsBOF());
    // The count known from LastRow makes 25 out of range before any fetch.
    EXPECT_EQ(Thrown([&] { rs.GetRow(25); }), "ODBC|Invalid row number.|");
}

TEST_F(ZYTODBCRecordsetTest, ReturnsToABookmarkedRow) {
    MakeRows(12);
    ZYTODBCRecordset rs(m_db, 5);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id FROM t ORDER BY id"));
    // The bookmark column is the first field; rs(0) and GetBookmark skip to or read it by
    // m_nBookmarkColumns.
    ASSERT_EQ(rs.GetBookmarkColumns(), 1);
    ASSERT_TRUE(rs.GetRow(7));
    ZYTVariant mark = rs.GetBookmark();
    ASSERT_EQ(mark.GetType(), ZYTVariant::TYPE_BINARY);
    ASSERT_TRUE(rs.FirstRow());
    // SetBookmark first moves to the last row, which checks the driver's row numbers against the
    // count; that check decides whether the position is known.
    ASSERT_TRUE(rs.SetBookmark(mark));
    EXPECT_EQ(rs(0).GetInt(), 7);
    // This driver cannot number its rows: the position is unknown, and stays
    // so while moving on.
    EXPECT_EQ(rs.GetRowPos(), -1);
    ASSERT_TRUE(rs.NextRow());
    EXPECT_EQ(rs(0).GetInt(), 8);
    EXPECT_EQ(rs.GetRowPos(), -1);
}

TEST_F(ZYTODBCRecordsetTest, StatementWithoutResultCountsItsRows) {
    MakeRows(5);
    ZYTODBCRecordset rs(m_db);
    // A statement without a result set leaves no columns, both BOF and EOF set, and the affected
    // rows as the count.
    ASSERT_TRUE(rs.ExecuteSQL("UPDATE t SET name = 'x' WHERE id < 3"));
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(rs.GetRowCount(), 3);
    EXPECT_EQ(rs.GetColCount(), 0);
}

TEST_F(ZYTODBCRecordsetTest, EmptyResultIsAtTheEnd) {
    MakeRows(3);
    ZYTODBCRecordset rs(m_db);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id FROM t WHERE id > 100"));
    EXPECT_TRUE(rs.IsEOF());
    // An empty result stands at EOF from the start, so NextRow fails at once.
    EXPECT_EQ(Thrown([&] { rs.NextRow(); }), "ODBC|Reached End Of File|");
}

TEST_F(ZYTODBCRecordsetTest, FindsColumnsByNameWithoutCaseAndByIndex) {
    MakeRows(1);
    ZYTODBCRecordset rs(m_db);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name FROM t"));
    // Both names are ASCII, so the byte-wise lower-casing compare matches without the locale.
    EXPECT_EQ(rs("NAME").GetString(), "row 0");
    // Lookup by name and by index return the same field object, not a copy.
    EXPECT_EQ(&rs("Name"), &rs[1]);
    EXPECT_EQ(Thrown([&] { rs("missing"); }), "ODBC|Field 'missing' not found.|");
    // An index past the columns raises the range error, not an ODBC exception.
    EXPECT_THROW(rs[2], ZYTSystemException);
    rs.m_bThrowExceptions = false;
    // With exceptions off a missing name gives the shared empty field, set to null, and keeps the
    // message.
    ZYTODBCField& none = rs("missing");
    EXPECT_TRUE(none.ZYTVariant::IsNull());
    EXPECT_EQ(rs.GetLastErrorStr(), "Field 'missing' not found.");
    // A name is the whole name, and a name beyond ASCII is found too.
    for (const char* part : {"nam", "names", "n\xC3\xA4me"}) {
        SCOPED_TRACE(part);
        // Shorter and longer names differ in length; a name with bytes at or above 0x80 goes
        // through CompareNoCase and still finds nothing.
        EXPECT_TRUE(rs(part).ZYTVariant::IsNull());
    }
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name AS \"gr\xC3\xB6\xC3\x9F" "e\" FROM t"));
    // The quoted alias keeps its non-ASCII bytes; found through CompareNoCase.
    EXPECT_EQ(rs("gr\xC3\xB6\xC3\x9F" "e").GetString(), "row 0");
}

TEST_F(ZYTODBCRecordsetTest, SettingsChangeOnlyWhileNoStatementIsOpen) {
    MakeRows(3);
    ZYTODBCRecordset rs(m_db);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id FROM t"));
    EXPECT_EQ(Thrown([&] { rs.SetCursorType(0); }), "ODBC|Cannot change the cursor type on an open recordset|");
    EXPECT_EQ(Thrown([&] { rs.SetConcurrency(1); }),
              "ODBC|Cannot change the concurrency mode on an open recordset|");
    EXPECT_EQ(Thrown([&] { rs.UseBookmarks(false); }), "ODBC|Cannot change the bookmark mode on an open recordset|");
    EXPECT_TRUE(rs.IsScrollable());
    rs.Close();
    // Settings change again once Close has ended the statement.
    EXPECT_TRUE(rs.SetCursorType(ZYTODBCRecordset::CURSOR_FORWARD_ONLY));
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id FROM t ORDER BY id"));
    EXPECT_FALSE(rs.IsScrollable());
    EXPECT_TRUE(rs.NextRow());
    // ExecuteSQL shows the first row, so one NextRow on the forward-only cursor reaches id 1.
    EXPECT_EQ(rs(0).GetInt(), 1);
}

TEST_F(ZYTODBCRecordsetTest, ReportsDriverErrorsWithTheirState) {
    MakeRows(1);
    ZYTODBCRecordset rs(m_db);
    std::string syntax = Thrown([&] { rs.ExecuteSQL("SELEC id FROM t"); });
    EXPECT_EQ(syntax.rfind("ODBC|", 0), 0u) << syntax;
    EXPECT_NE(syntax.find("syntax error"), std::string::npos) << syntax;
    EXPECT_EQ(syntax.substr(syntax.rfind('|') + 1), "HY000");
    // Id 0 already exists, so the primary key refuses the row.
    std::string duplicate = Thrown([&] { rs.ExecuteSQL("INSERT INTO t VALUES (0, 'again')"); });
    EXPECT_NE(duplicate.find("UNIQUE constraint failed"), std::string::npos) << duplicate;
    // Without exceptions the same failure is a false result and the text.
    rs.m_bThrowExceptions = false;
    EXPECT_FALSE(rs.ExecuteSQL("SELEC id FROM t"));
    EXPECT_NE(std::string(rs.GetLastErrorStr().GetPtr()).find("syntax error"), std::string::npos);
    EXPECT_EQ(rs.GetDiagCode(), "HY000");
}

TEST_F(ZYTODBCRecordsetTest, RecordsetsShareOneConnection) {
    MakeRows(6);
    ZYTODBCRecordset evens(m_db, 2), odds(m_db, 2);
    // Both recordsets are open on the one connection at once and are read in turn, two rows per
    // rowset.
    ASSERT_TRUE(evens.ExecuteSQL("SELECT id FROM t WHERE id % 2 = 0 ORDER BY id"));
    ASSERT_TRUE(odds.ExecuteSQL("SELECT id FROM t WHERE id % 2 = 1 ORDER BY id"));
    std::string seen;
    while (!evens.IsEOF() && !odds.IsEOF()) {
        seen += std::to_string(evens(0).GetInt()) + std::to_string(odds(0).GetInt());
        evens.NextRow();
        odds.NextRow();
    }
    EXPECT_EQ(seen, "012345");
    EXPECT_FALSE(evens.Commit());  // the page's connection is committed by the page
}

TEST_F(ZYTODBCRecordsetTest, NotConnectedOrNotOpenIsReported) {
    ZYTODBCRecordset rs;
    EXPECT_EQ(Thrown([&] { rs.ExecuteSQL("SELECT 1"); }), "ODBC|Recordset not connected.|");
    EXPECT_EQ(Thrown([&] { rs.ExecuteSQL(); }), "ODBC|Recordset not connected.|");
    ZYTODBCRecordset shared(m_db);
    EXPECT_EQ(Thrown([&] { shared.ExecuteSQL(); }), "ODBC|Recordset not prepared.|");
    EXPECT_EQ(Thrown([&] { shared.NextRow(); }), "ODBC|Recordset not open.|");
    ASSERT_TRUE(shared.PrepareSQL("SELECT 7"));
    ASSERT_TRUE(shared.ExecuteSQL());
    EXPECT_EQ(shared(0).GetInt(), 7);
}

TEST_F(ZYTODBCRecordsetTest, OwnConnectionCommitsAndRollsBack) {
    MakeRows(0);
    ZYTODBCRecordset rs;
    // AutoCommit is set before Connect, on the recordset's own connection.
    rs.AutoCommit(false);
    ASSERT_TRUE(rs.Connect(m_dsn.c_str(), "", ""));
    ASSERT_TRUE(rs.ExecuteSQL("INSERT INTO t VALUES (1, 'kept')"));
    EXPECT_TRUE(rs.Commit());
    ASSERT_TRUE(rs.ExecuteSQL("INSERT INTO t VALUES (2, 'dropped')"));
    EXPECT_TRUE(rs.Rollback());
    ZYTODBCRecordset check(m_db);
    // The check runs on the fixture's connection and sees only the committed row.
    ASSERT_TRUE(check.ExecuteSQL("SELECT name FROM t ORDER BY id"));
    EXPECT_EQ(check(0).GetString(), "kept");
    EXPECT_TRUE(check.NextRow());
    EXPECT_TRUE(check.IsEOF());
}

// Inserting into a rowset of several rows adds the one new row only, and a
// failing insert carries the driver's message.
TEST_F(ZYTODBCRecordsetTest, InsertAddsOneRowFromAWideRowset) {
    MakeRows(7);
    ZYTODBCRecordset rs(m_db, 5);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name FROM t ORDER BY id"));
    // Two NextRow calls leave row 2 of the first rowset current, so Insert must move that slot to
    // the first place.
    ASSERT_TRUE(rs.NextRow());
    ASSERT_TRUE(rs.NextRow());
    rs("id") = 50;
    rs("name") = "new";
    ASSERT_TRUE(rs.Insert());
    ZYTODBCRecordset check(m_db);
    ASSERT_TRUE(check.ExecuteSQL("SELECT count(*), max(id) FROM t"));
    // Eight rows, not twelve: only the one new row was added, not the five of the rowset.
    EXPECT_EQ(check(0).GetInt(), 8);
    EXPECT_EQ(check(1).GetInt(), 50);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name FROM t WHERE id = 50"));
    rs("name") = "again";
    try {
        // The error is recorded before the array size is restored, so the driver's message
        // survives into the exception.
        rs.Insert();
        ADD_FAILURE() << "the duplicate key was inserted";
    } catch (ZYTODBCException& e) {
        EXPECT_NE(std::string(e.GetMsg().GetPtr()).find("UNIQUE constraint failed"), std::string::npos)
            << e.GetMsg().GetPtr();
    }
}

TEST_F(ZYTODBCRecordsetTest, InsertIntoAnEmptyResultOfAWideRowset) {
    MakeRows(0);
    ZYTODBCRecordset rs(m_db, 5);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name FROM t"));
    ASSERT_TRUE(rs.IsEOF());
    // With no row fetched the fields still take values, and Insert adds them as the single row.
    rs("id") = 1;
    rs("name") = "first";
    ASSERT_TRUE(rs.Insert());
    ZYTODBCRecordset check(m_db);
    ASSERT_TRUE(check.ExecuteSQL("SELECT count(*), max(name) FROM t"));
    EXPECT_EQ(check(0).GetInt(), 1);
    EXPECT_EQ(check(1).GetString(), "first");
}
