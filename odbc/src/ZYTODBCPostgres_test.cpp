// The database library against a real PostgreSQL server, started by the
// fixture: the scrollable and updatable cursor paths, wide text, concurrent
// sessions, lost connections and transactions across two databases.
#include "ZYTODBCRecordset.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ZYTODBCTestSupport.h"
#include "ZYTTxContext.h"
#include "ZYTTxObject.h"

namespace {

// Runs f and reports what it threw as one string: an ODBC exception gives "diag code|message", any
// other library exception gives "|message", and no exception gives an empty string. Tests can then
// match prefixes such as "42601|". Exceptions of other types pass through.
template <class F>
std::string Thrown(F f) {
    try {
        f();
    } catch (ZYTODBCException& e) {
        return std::string(e.GetDiagCode().GetPtr()) + "|" + e.GetMsg().GetPtr();
    } catch (ZYTException& e) {
        return std::string("|") + e.GetMsg().GetPtr();
    }
    return "";
}

class ZYTODBCPostgresTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. It starts a PostgreSQL server, creates databases one and two
    // on it, and registers them as data sources pg1 and pg2, reached through the server's socket
    // directory.
    static void SetUpTestSuite() {
        TestSources();
        s_server = new ZYTTestPostgres();
        // A failure here is kept in s_error instead of asserted, so that every test's SetUp then
        // fails and shows the server's output.
        if (!s_server->Start()) {
            s_error = s_server->Output();
            return;
        }
        for (const char* db : {"one", "two"}) {
            if (!s_server->Psql("postgres", std::string("CREATE DATABASE ") + db)) {
                s_error = s_server->Output();
                return;
            }
        }
        TestSources().AddPostgres("pg1", s_server->SocketDir(), "one");
        TestSources().AddPostgres("pg2", s_server->SocketDir(), "two");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        // Stops each test at once when the suite setup failed, with the server output as the
        // message.
        ASSERT_EQ(s_error, "");
        // Each test begins with an empty t in both databases, with an id primary key and a name,
        // whatever earlier tests left behind.
        Psql("one", "DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
        Psql("two", "DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    }
    // Runs sql in db through psql and fails the test with psql's output when it fails. Being an
    // ASSERT inside a helper, it returns only from this function, so the calling test goes on.
    static void Psql(const std::string& db, const std::string& sql) {
        std::string output;
        ASSERT_TRUE(s_server->Psql(db, sql, &output)) << output;
    }
    // Returns psql's output with the trailing newlines removed. A single value compares as "1",
    // and several rows stay joined by inner newlines.
    static std::string Query(const std::string& db, const std::string& sql) {
        std::string output;
        // EXPECT rather than ASSERT, because this function has to return a value.
        EXPECT_TRUE(s_server->Psql(db, sql, &output)) << output;
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output;
    }
    // Inserts ids 0 to rows - 1, each named "row N". For example, MakeRows(db, 25) fills ids 0..24
    // from generate_series(0, 24).
    static void MakeRows(const std::string& db, int rows) {
        Psql(db, "INSERT INTO t SELECT g, 'row ' || g FROM generate_series(0, " + std::to_string(rows - 1) +
                     ") g");
    }

    static ZYTTestPostgres* s_server;
    static std::string s_error;
};

ZYTTestPostgres* ZYTODBCPostgresTest::s_server = nullptr;
std::string ZYTODBCPostgresTest::s_error;

// With a rowset of 10, the 25 rows span three rowsets (0-9, 10-19, 20-24), so stepping back from
// 24 to 5 makes the cursor fetch earlier rowsets. Positions are zero-based and match the ids.
TEST_F(ZYTODBCPostgresTest, ScrollsNumbersRowsAndReturnsToBookmarks) {
    MakeRows("one", 25);
    ZYTODBCConnection db;
    ASSERT_TRUE(db.Connect("pg1", "", ""));
    ZYTODBCRecordset rs(db, 10);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name FROM t ORDER BY id"));
    EXPECT_TRUE(rs.IsScrollable());
    EXPECT_EQ(rs.GetBookmarkColumns(), 1);
    EXPECT_EQ(rs.GetRowCount(), 25);
    ASSERT_TRUE(rs.LastRow());
    EXPECT_EQ(rs(0).GetInt(), 24);
    EXPECT_EQ(rs.GetRowPos(), 24);
    for (int i = 23; i >= 5; --i) {  // back across two rowsets
        ASSERT_TRUE(rs.PrevRow());
        ASSERT_EQ(rs(0).GetInt(), i);
        ASSERT_EQ(rs.GetRowPos(), i);
    }
    ASSERT_TRUE(rs.GetRow(17));
    EXPECT_EQ(rs("name").GetString(), "row 17");
    // The bookmark taken at row 17 brings the cursor back there from the first row, and NextRow
    // goes on from it to 18.
    ZYTVariant mark = rs.GetBookmark();
    ASSERT_TRUE(rs.FirstRow());
    ASSERT_TRUE(rs.SetBookmark(mark));
    EXPECT_EQ(rs(0).GetInt(), 17);
    EXPECT_EQ(rs.GetRowPos(), 17);
    ASSERT_TRUE(rs.NextRow());
    EXPECT_EQ(rs(0).GetInt(), 18);
}

TEST_F(ZYTODBCPostgresTest, UpdatesDeletesAndInsertsThroughTheCursor) {
    // The default on note lets the insert below show which fields it sends.
    Psql("one", "ALTER TABLE t ADD COLUMN note VARCHAR(20) DEFAULT 'fresh'");
    MakeRows("one", 5);
    ZYTODBCConnection db;
    ASSERT_TRUE(db.Connect("pg1", "", ""));
    // A keyset-driven cursor with a rowset of 3 over five rows.
    ZYTODBCRecordset rs(db, 3);
    rs.SetCursorType(ZYTODBCRecordset::CURSOR_KEYSET_DRIVEN);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, name, note FROM t ORDER BY id"));
    // A refresh reloads the row from the database over what was assigned.
    rs("note") = "not stored";
    ASSERT_TRUE(rs.Refresh());
    EXPECT_EQ(rs("note").GetString(), "fresh");
    ASSERT_TRUE(rs.GetRow(1));
    rs("name") = "changed";
    ASSERT_TRUE(rs.Update());
    ASSERT_TRUE(rs.GetRow(3));
    // The row is locked before it is deleted; after Delete the expected output has no id 3.
    ASSERT_TRUE(rs.Lock());
    ASSERT_TRUE(rs.Delete());
    // A new row: cleared fields are left out, so the default applies.
    rs.ClearFields();
    rs("id") = 100;
    rs("name") = "added";
    ASSERT_TRUE(rs.Insert());
    // Expected: row 1 renamed, row 3 gone, row 100 with the default note, and nothing stored by
    // the assignment that the refresh undid.
    EXPECT_EQ(Query("one", "SELECT id || ':' || name || ':' || note FROM t ORDER BY id"),
              "0:row 0:fresh\n1:changed:fresh\n2:row 2:fresh\n4:row 4:fresh\n100:added:fresh");
}

TEST_F(ZYTODBCPostgresTest, ValuesRoundTripAtTheirLimits) {
    // Each column receives a value at an edge of its type: the largest SMALLINT, the smallest
    // BIGINT, the smallest normal double, the year 1 and the last second of 9999.
    Psql("one",
         "CREATE TABLE v (id INTEGER PRIMARY KEY, s SMALLINT, b BIGINT, bt BOOLEAN, d DOUBLE PRECISION, "
         "n NUMERIC(18,4), dt DATE, tm TIME, ts TIMESTAMP, vc VARCHAR(10), tx TEXT, by BYTEA)");
    ZYTODBCConnection db;
    ASSERT_TRUE(db.Connect("pg1", "", ""));
    ZYTODBCRecordset rs(db);
  // Library exceptions inside the block become test failures carrying their message, instead of
  // ending the test.
  try {
    ASSERT_TRUE(rs.ExecuteSQL("SELECT * FROM v"));
    // NUMERIC columns are bound as doubles, and the VARCHAR(10) column reports its declared size
    // of 10.
    EXPECT_EQ(rs("n").GetFieldType(), ZYTVariant::TYPE_DOUBLE);
    EXPECT_EQ(rs("vc").GetSize(), 10u);
    rs("id") = 1;
    rs("s") = static_cast<short>(32767);
    rs("b") = -9223372036854775807LL - 1;
    rs("bt") = true;
    rs("d") = 2.2250738585072014e-308;
    rs("n") = -9999999999.9999;  // numerics travel as doubles: 15 digits hold
    rs("dt") = ZYTDate(1, 1, 1);
    rs("tm") = ZYTTime(1, 0, 0, ZYTTime::HOUR_24);
    // The arguments run from seconds up to the year, as the expected text "9999-12-31 23:59:59"
    // shows.
    rs("ts") = ZYTDateTime(59, 59, 23, 31, 12, 9999, -1);
    rs("vc") = "Ünïcødé€10";
    // The quote, semicolon and comment must arrive as data: the later SELECT finds table v and the
    // exact text again.
    rs("tx") = "Grüße\r\n\t東京 \xF0\x9F\x98\x80 '; DROP TABLE v; --";
    // Zero bytes at both ends and in the middle check that binary data is not cut at a NUL.
    const unsigned char raw[] = {0, 1, 0xFF, 0};
    ZYTBuffer bytes;
    bytes.Copy(raw, 4);
    ZYTVariant bin;
    bin.SetBinaryData(bytes);
    rs("by") = bin;
    ASSERT_TRUE(rs.Insert());
    ASSERT_TRUE(rs.ExecuteSQL("SELECT * FROM v"));
    EXPECT_EQ(rs("s").GetShort(), 32767);
    EXPECT_EQ(rs("b").GetInt64(), -9223372036854775807LL - 1);
    EXPECT_TRUE(rs("bt").GetBool());
    EXPECT_EQ(rs("d").GetDouble(), 2.2250738585072014e-308);
    // The numeric and the timestamp are checked through psql's text of the stored value.
    EXPECT_EQ(Query("one", "SELECT n FROM v"), "-9999999999.9999");
    EXPECT_TRUE(rs("dt").GetDate() == ZYTDate(1, 1, 1));
    EXPECT_TRUE(rs("tm").GetTime() == ZYTTime(1, 0, 0, ZYTTime::HOUR_24));
    EXPECT_EQ(Query("one", "SELECT ts FROM v"), "9999-12-31 23:59:59");
    EXPECT_EQ(rs("vc").GetString(), "Ünïcødé€10");
    EXPECT_EQ(rs("tx").GetString(), "Grüße\r\n\t東京 \xF0\x9F\x98\x80 '; DROP TABLE v; --");
    ZYTBuffer back;
    rs("by").GetBinaryData(back);
    ASSERT_EQ(back.GetSize(), 4u);
    EXPECT_EQ(std::memcmp(back.GetPtr(), raw, 4), 0);
  } catch (ZYTException& e) { ADD_FAILURE() << e.GetMsg().GetPtr(); }
}

// Long text and binary columns through short elements on a scrollable,
// updatable cursor: whole values in both directions, and a positioned update
// of a long value.
TEST_F(ZYTODBCPostgresTest, LongColumnsMoveBothWaysAndUpdateWhole) {
    // Row 0 holds 2500 two-byte characters plus a four-byte one (5004 bytes, 2501 characters) and
    // 3000 bytes of 00 FF pairs. Row 1 is NULL, row 2 is empty, and row 4 holds 3000 characters
    // and 5000 bytes. Rows 0 and 4 are longer than the 1024-byte fetch element.
    Psql("one", "CREATE TABLE lv (id INTEGER PRIMARY KEY, tx VARCHAR(3000), by BYTEA);"
                "INSERT INTO lv VALUES (0, repeat('\xC3\xA9', 2500) || '\xF0\x9F\x98\x80', "
                "decode(repeat('00ff', 1500), 'hex')), (1, NULL, NULL), (2, '', ''::bytea), "
                "(3, 'Gr\xC3\xBC\xC3\x9F" "e', 'ab'::bytea), (4, repeat('x', 3000), decode(repeat('01', 5000), 'hex'))");
    std::string accents;
    for (int i = 0; i < 2500; ++i) {
        accents += "\xC3\xA9";
    }
    accents += "\xF0\x9F\x98\x80";
    const std::string pairs = [] {
        std::string b;
        for (int i = 0; i < 1500; ++i) {
            b += std::string("\0\xFF", 2);
        }
        return b;
    }();
    // The expected values, indexed by id.
    const struct {
        bool null;
        std::string text;
        std::string bytes;
    } rows[] = {{false, accents, pairs},
                {true, "", ""},
                {false, "", ""},
                {false, "Gr\xC3\xBC\xC3\x9F" "e", "ab"},
                {false, std::string(3000, 'x'), std::string(5000, '\x01')}};
    ZYTODBCConnection db;
    ASSERT_TRUE(db.Connect("pg1", "", ""));
    // A rowset of 2 puts the five rows into three rowsets.
    ZYTODBCRecordset rs(db, 2);
    rs.SetCursorType(ZYTODBCRecordset::CURSOR_KEYSET_DRIVEN);
  try {
    ASSERT_TRUE(rs.ExecuteSQL("SELECT id, tx, by FROM lv ORDER BY id"));
    EXPECT_TRUE(rs.IsScrollable());
    // Both long columns get the short element, so their long values need the wider read to come
    // back whole.
    EXPECT_LT(rs("tx").GetElementSize(), rs("tx").GetMaxElementSize());
    EXPECT_LT(rs("by").GetElementSize(), rs("by").GetMaxElementSize());
    // check(i) expects the current row to be id i. It compares nullness and, for rows that are not
    // null, the whole text and bytes.
    auto check = [&](int i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rs("id").GetInt(), i);
        // The qualified call picks ZYTVariant's IsNull rather than any version the field type
        // declares.
        EXPECT_EQ(rs("tx").ZYTVariant::IsNull(), rows[i].null);
        EXPECT_EQ(rs("by").ZYTVariant::IsNull(), rows[i].null);
        if (!rows[i].null) {
            EXPECT_EQ(std::string(ZYTString(rs("tx").GetString()).GetPtr()), rows[i].text);
            ZYTBuffer b;
            rs("by").GetBinaryData(b);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetPtr()), b.GetSize()), rows[i].bytes);
        }
    };
    WalkBothWays(rs, 5, check);
    ASSERT_TRUE(rs.LastRow());
    check(4);
    ASSERT_TRUE(rs.GetRow(1));
    check(1);
    // A positioned update writes the long value whole and leaves the other
    // columns as they were.
    ASSERT_TRUE(rs.GetRow(3));
    // 2800 two-byte characters make 5600 bytes, well beyond the fetch element.
    std::string umlauts;
    for (int i = 0; i < 2800; ++i) {
        umlauts += "\xC3\xBC";
    }
    rs("tx") = ZYTString(umlauts.c_str());
    ASSERT_TRUE(rs.Update());
    // The stored text equals the whole new value, and the bytes are still 'ab'.
    EXPECT_EQ(Query("one", "SELECT tx = repeat('\xC3\xBC', 2800) AND by = 'ab'::bytea FROM lv WHERE id = 3"), "t");
    ASSERT_TRUE(rs.NextRow());
    check(4);
    ASSERT_TRUE(rs.PrevRow());
    // Coming back to row 3 from row 4 reads the updated long value whole.
    EXPECT_EQ(std::string(ZYTString(rs("tx").GetString()).GetPtr()), umlauts);
    ASSERT_TRUE(rs.PrevRow());
    check(2);
  } catch (ZYTException& e) { ADD_FAILURE() << e.GetMsg().GetPtr(); }
}

TEST_F(ZYTODBCPostgresTest, ErrorsCarryTheirStateAndNativeCode) {
    MakeRows("one", 1);
    ZYTODBCConnection db;
    ASSERT_TRUE(db.Connect("pg1", "", ""));
    ZYTODBCRecordset rs(db);
    // The first six characters are the SQLSTATE and the bar from Thrown: 42601 for the syntax
    // error, and 23505 below for the duplicate id 0.
    EXPECT_EQ(Thrown([&] { rs.ExecuteSQL("SELEC 1"); }).substr(0, 6), "42601|");
    std::string duplicate = Thrown([&] { rs.ExecuteSQL("INSERT INTO t VALUES (0, 'again')"); });
    EXPECT_EQ(duplicate.substr(0, 6), "23505|") << duplicate;
    EXPECT_NE(duplicate.find("duplicate key"), std::string::npos) << duplicate;
    try {
        rs.ExecuteSQL("SELEC 1");
    } catch (ZYTODBCException& e) {
        EXPECT_EQ(e.GetType(), "ODBC");
        // The native error code equals the exception's code.
        EXPECT_EQ(e.GetNativeErrorCode(), static_cast<int>(e.GetCode()));
    }
    // The server ends the session: the next statement reports the lost link.
    Psql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'one' AND pid <> "
                     "pg_backend_pid()");
    // pg_terminate_backend ended every session on one except psql's own, including the recordset's
    // connection, so this statement fails with 57P01.
    std::string lost = Thrown([&] { rs.ExecuteSQL("SELECT 1"); });
    EXPECT_EQ(lost.substr(0, 6), "57P01|") << lost;
    EXPECT_NE(lost.find("terminating connection"), std::string::npos) << lost;
}

TEST_F(ZYTODBCPostgresTest, SessionsSeeOnlyCommittedWork) {
    ZYTODBCConnection writer, reader;
    // Autocommit is off before connecting, so the writer's inserts stay in an open transaction
    // until Commit or Rollback.
    writer.AutoCommit(false);
    ASSERT_TRUE(writer.Connect("pg1", "", ""));
    ASSERT_TRUE(reader.Connect("pg1", "", ""));
    RunSQL(writer, "INSERT INTO t VALUES (1, 'pending')");
    ZYTODBCRecordset rs(reader);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT count(*) FROM t"));
    // The reader's own session does not see the uncommitted row.
    EXPECT_EQ(rs(0).GetInt(), 0);
    ASSERT_TRUE(writer.Commit());
    ASSERT_TRUE(rs.ExecuteSQL("SELECT count(*) FROM t"));
    EXPECT_EQ(rs(0).GetInt(), 1);
    RunSQL(writer, "INSERT INTO t VALUES (2, 'undone')");
    ASSERT_TRUE(writer.Rollback());
    // Checked from psql, a separate session, after the rollback has discarded id 2.
    EXPECT_EQ(Query("one", "SELECT count(*) FROM t"), "1");
}

// --- transactions across the two databases ---------------------------------------

TEST_F(ZYTODBCPostgresTest, ContextCommitsAndAbortsBothDatabases) {
    ZYTTxContext tx;
    // Connections built on the context join its transaction: autocommit is off, and one Commit
    // covers both databases.
    ZYTODBCConnection one(tx), two(tx);
    ASSERT_TRUE(one.Connect("pg1", "", ""));
    ASSERT_TRUE(two.Connect("pg2", "", ""));
    EXPECT_FALSE(one.GetAutoCommit());
    RunSQL(one, "INSERT INTO t VALUES (1, 'one')");
    RunSQL(two, "INSERT INTO t VALUES (1, 'two')");
    ASSERT_TRUE(tx.Commit());
    EXPECT_EQ(Query("one", "SELECT name FROM t"), "one");
    EXPECT_EQ(Query("two", "SELECT name FROM t"), "two");
    // No prepared transaction is left on the server after the commit.
    EXPECT_EQ(Query("postgres", "SELECT count(*) FROM pg_prepared_xacts"), "0");
    RunSQL(one, "INSERT INTO t VALUES (2, 'one')");
    RunSQL(two, "INSERT INTO t VALUES (2, 'two')");
    // Aborting through a ZYTTxObject on the same context undoes the second pair of inserts in both
    // databases.
    ZYTTxObject object(tx);
    ASSERT_TRUE(object.Abort());
    EXPECT_EQ(Query("one", "SELECT count(*) FROM t"), "1");
    EXPECT_EQ(Query("two", "SELECT count(*) FROM t"), "1");
}

TEST_F(ZYTODBCPostgresTest, FailedPrepareCommitsNothing) {
    // A deferred check fails only when the second database prepares.
    Psql("two", "ALTER TABLE t ADD CONSTRAINT short UNIQUE (name) DEFERRABLE INITIALLY DEFERRED");
    // 'taken' already exists in two, so inserting another 'taken' is accepted now and fails only
    // at the deferred check.
    Psql("two", "INSERT INTO t VALUES (0, 'taken')");
    ZYTTxContext tx;
    ZYTODBCConnection one(tx), two(tx);
    ASSERT_TRUE(one.Connect("pg1", "", ""));
    ASSERT_TRUE(two.Connect("pg2", "", ""));
    RunSQL(one, "INSERT INTO t VALUES (1, 'one')");
    RunSQL(two, "INSERT INTO t VALUES (1, 'taken')");
    std::string message = Thrown([&] { tx.Commit(); });
    EXPECT_EQ(message.rfind("|ZYTTxContext: Failed to commit. Nothing was committed: pg2 failed to prepare: ", 0), 0u)
        << message;
    EXPECT_EQ(Query("one", "SELECT count(*) FROM t"), "0");
    // The one row left in two is the 'taken' row from before the transaction.
    EXPECT_EQ(Query("two", "SELECT count(*) FROM t"), "1");
    EXPECT_EQ(Query("postgres", "SELECT count(*) FROM pg_prepared_xacts"), "0");
    // Both connections go on working in the transaction.
    RunSQL(one, "INSERT INTO t VALUES (2, 'one')");
    ASSERT_TRUE(tx.Commit());
    // The count is 1: the first insert on one went back with the failed commit, and the second one
    // committed.
    EXPECT_EQ(Query("one", "SELECT count(*) FROM t"), "1");
}

// Between the phases the second database's session is ended: the first
// commits, the second's work stays prepared (durable), and the message says
// so instead of reporting success.
TEST_F(ZYTODBCPostgresTest, FailureBetweenThePhasesIsReportedWithWhatCommitted) {
    ZYTTxContext tx;
    ZYTODBCConnection one(tx), two(tx);
    ASSERT_TRUE(one.Connect("pg1", "", ""));
    ASSERT_TRUE(two.Connect("pg2", "", ""));
    RunSQL(one, "INSERT INTO t VALUES (1, 'one')");
    RunSQL(two, "INSERT INTO t VALUES (1, 'two')");
    // The hook runs between prepare and commit. It calls the static Psql, so the lambda needs no
    // capture and converts to the plain function taking void*.
    tx.GetCoordinator()->SetBetweenPhases(
        [](void*) {
            ZYTODBCPostgresTest::Psql("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                                  "WHERE datname = 'two' AND pid <> pg_backend_pid()");
        },
        nullptr);
    std::string message = Thrown([&] { tx.Commit(); });
    // The message names what committed and the global id of the transaction left prepared, which
    // starts with "zyt_".
    EXPECT_EQ(message.rfind("|ZYTTxContext: Failed to commit. Committed: pg1. pg2 is left prepared as 'zyt_", 0), 0u)
        << message;
    EXPECT_EQ(Query("one", "SELECT count(*) FROM t"), "1");
    EXPECT_EQ(Query("two", "SELECT count(*) FROM t"), "0");
    std::string prepared = Query("postgres", "SELECT gid FROM pg_prepared_xacts");
    EXPECT_EQ(prepared.rfind("zyt_", 0), 0u) << prepared;
    // Committing the prepared transaction by its id, from database two, finishes its work.
    Psql("two", "COMMIT PREPARED '" + prepared + "'");
    EXPECT_EQ(Query("two", "SELECT count(*) FROM t"), "1");
}

// A database that cannot prepare (SQLite) makes the commit one by one: a
// failure after the first committed is reported as such.
TEST_F(ZYTODBCPostgresTest, MixedDatabasesCommitOneByOneAndSayWhichDid) {
    TestSources().AddSQLite("lite");
    {
        ZYTODBCConnection setup;
        ASSERT_TRUE(setup.Connect("lite", "", ""));
        RunSQL(setup, "CREATE TABLE t (id INTEGER PRIMARY KEY)");
    }
    // The same deferred constraint as above, so pg2 fails when it commits.
    Psql("two", "ALTER TABLE t ADD CONSTRAINT short UNIQUE (name) DEFERRABLE INITIALLY DEFERRED");
    Psql("two", "INSERT INTO t VALUES (0, 'taken')");
    ZYTTxContext tx;
    ZYTODBCConnection lite(tx), two(tx);
    ASSERT_TRUE(lite.Connect("lite", "", ""));
    ASSERT_TRUE(two.Connect("pg2", "", ""));
    RunSQL(lite, "INSERT INTO t VALUES (1)");
    RunSQL(two, "INSERT INTO t VALUES (1, 'taken')");
    std::string message = Thrown([&] { tx.Commit(); });
    // lite had already committed when pg2 failed, and the message says so.
    EXPECT_EQ(message.rfind("|ZYTTxContext: Failed to commit. Committed: lite. Not committed: pg2. pg2: ", 0), 0u)
        << message;
    // Only the 'taken' row from before the transaction.
    EXPECT_EQ(Query("two", "SELECT count(*) FROM t"), "1");
    ZYTODBCRecordset rs(lite);
    ASSERT_TRUE(rs.ExecuteSQL("SELECT count(*) FROM t"));
    // lite's insert stays committed.
    EXPECT_EQ(rs(0).GetInt(), 1);
}

}  // namespace
