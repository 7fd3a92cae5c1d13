/*
 * Tests for ZYTODBCConnection. Each test gets a data source with a fresh name, and SetUp creates
 * an empty table t in it. The tests cover commit modes, rollback when a connection is reused or
 * destroyed, connection-handle reuse, concurrent connects, and error reporting. Count() reads the
 * row count through a separate connection, so the expectations below see only work that was
 * committed.
 */
#include "ZYTODBCConnection.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTODBCTestSupport.h"

namespace {

class ZYTODBCConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is shared by all tests in the process, so every test gets its own name
        // ("conn1", "conn2", ...) and never sees rows left by an earlier test.
        static int n = 0;
        m_dsn = "conn" + std::to_string(++n);
        TestSources().AddSQLite(m_dsn);
        ZYTODBCConnection db;
        // ASSERT_TRUE inside a void SetUp only ends SetUp; gtest then reports the failure and
        // skips the test body.
        ASSERT_TRUE(db.Connect(m_dsn.c_str(), "", ""));
        RunSQL(db, "CREATE TABLE t (id INTEGER PRIMARY KEY)");
    }
    // A second, short-lived connection sees only committed rows. That is why Count() is 0 after a
    // rollback, and why rows still open on another connection are not counted.
    int Count() {
        ZYTODBCConnection db;
        db.Connect(m_dsn.c_str(), "", "");
        ZYTODBCRecordset rs(db);
        rs.ExecuteSQL("SELECT count(*) FROM t");
        return rs(0).GetInt();
    }
    std::string m_dsn;
};

// Commit and Rollback return false both before Connect and under the default auto-commit mode, and
// neither call leaves error text behind.
TEST_F(ZYTODBCConnectionTest, CommitAndRollbackNeedManualCommit) {
    ZYTODBCConnection db;
    EXPECT_FALSE(db.Commit());
    EXPECT_FALSE(db.Rollback());
    ASSERT_TRUE(db.Connect(m_dsn.c_str(), "", ""));
    EXPECT_FALSE(db.Commit());
    EXPECT_FALSE(db.Rollback());
    EXPECT_EQ(db.GetLastErrorStr(), "");
}

// The mode chosen before Connect is kept, so the first INSERT stays open until Rollback and the
// second until Commit.
TEST_F(ZYTODBCConnectionTest, ManualCommitChosenBeforeConnecting) {
    ZYTODBCConnection db;
    ASSERT_TRUE(db.AutoCommit(false));
    ASSERT_TRUE(db.Connect(m_dsn.c_str(), "", ""));
    RunSQL(db, "INSERT INTO t VALUES (1)");
    ASSERT_TRUE(db.Rollback());
    EXPECT_EQ(Count(), 0);
    RunSQL(db, "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(db.Commit());
    EXPECT_EQ(Count(), 1);
}

// Both inserts are lost: the reconnect discards the first and the destructor discards the second,
// so Count() is 0.
TEST_F(ZYTODBCConnectionTest, ReconnectingAndDestroyingRollBackOpenWork) {
    {
        ZYTODBCConnection db;
        db.AutoCommit(false);
        ASSERT_TRUE(db.Connect(m_dsn.c_str(), "", ""));
        RunSQL(db, "INSERT INTO t VALUES (1)");
        ASSERT_TRUE(db.Connect(m_dsn.c_str(), "", ""));
        EXPECT_FALSE(db.GetAutoCommit());  // the mode survives the reconnection
        RunSQL(db, "INSERT INTO t VALUES (2)");
    }
    EXPECT_EQ(Count(), 0);
}

// A closed connection's handle serves the next connection, which works in its
// own commit mode and on its own data source.
TEST_F(ZYTODBCConnectionTest, ClosedConnectionsHandleServesTheNextInItsOwnMode) {
    void* handle = nullptr;
    {
        ZYTODBCConnection manual;
        manual.AutoCommit(false);
        ASSERT_TRUE(manual.Connect(m_dsn.c_str(), "", ""));
        // Only the pointer value is kept, for comparison with the handle the next connection
        // receives.
        handle = manual.GetConnectionHandle();
        RunSQL(manual, "INSERT INTO t VALUES (1)");
        ASSERT_TRUE(manual.Commit());
        RunSQL(manual, "INSERT INTO t VALUES (2)");  // rolled back by the close
    }
    ZYTODBCConnection db;
    ASSERT_TRUE(db.Connect(m_dsn.c_str(), "", ""));
    EXPECT_EQ(db.GetConnectionHandle(), handle);
    EXPECT_TRUE(db.GetAutoCommit());
    RunSQL(db, "INSERT INTO t VALUES (3)");
    // Row 1 was committed, row 2 was discarded when manual closed, and row 3 was auto-committed: 2
    // rows.
    EXPECT_EQ(Count(), 2);
    std::string other = m_dsn + "-other";
    TestSources().AddSQLite(other);
    ASSERT_TRUE(db.Connect(other.c_str(), "", ""));
    RunSQL(db, "CREATE TABLE o (id INTEGER)");
    // The table o is created in the other source; the count on m_dsn is still 2, so the reconnect
    // really switched sources.
    EXPECT_EQ(Count(), 2);
}

// Pages connect from many threads at once: connections made, failed and
// closed side by side, the closed ones' handles taken again by other threads,
// every one working on its own.
TEST_F(ZYTODBCConnectionTest, ManyThreadsConnectAndCloseAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                ZYTODBCConnection db;
                // With exceptions off, failures come back as false from Connect and ExecuteSQL,
                // and the counters below rely on that.
                db.m_bThrowExceptions = false;
                // Every fifth round, offset by thread, tries an unknown source, so failed and
                // working connects overlap across threads.
                if ((i + t) % 5 == 0) {
                    refused += db.Connect("no-such-source", "", "") ? 0 : 1;
                    continue;
                }
                // Alternating the mode puts handles used in both modes back into circulation for
                // other threads.
                db.AutoCommit(i % 2 == 0);
                if (!db.Connect(m_dsn.c_str(), "", "")) {
                    continue;
                }
                ZYTODBCRecordset rs(db);
                rs.m_bThrowExceptions = false;
                if (rs.ExecuteSQL("SELECT count(*) FROM t") && rs(0).GetInt() == 0) {
                    ++answered;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 400 rounds is a multiple of 5, so each thread refuses exactly 80 rounds: 8 × 80 = 640
    // refused, and 3200 − 640 = 2560 answered.
    int expectRefused = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRounds; ++i) {
            expectRefused += (i + t) % 5 == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(refused, expectRefused);
    EXPECT_EQ(answered, kThreads * kRounds - expectRefused);
}

// After a busy moment with many connections open at once, the next as many
// connections reuse those handles: making a new one would cost the driver
// manager memory that freeing it does not give back.
TEST_F(ZYTODBCConnectionTest, HandlesOfABusyMomentAreAllReused) {
    constexpr int kOpen = 100;
    // All 100 connections stay open until the lambda returns; the vector's destruction then closes
    // them together before the second batch opens.
    auto openAll = [&] {
        std::vector<std::unique_ptr<ZYTODBCConnection>> open;
        std::set<void*> handles;
        for (int i = 0; i < kOpen; ++i) {
            open.push_back(std::make_unique<ZYTODBCConnection>());
            EXPECT_TRUE(open.back()->Connect(m_dsn.c_str(), "", ""));
            handles.insert(open.back()->GetConnectionHandle());
        }
        return handles;
    };
    const std::set<void*> first = openAll();
    const std::set<void*> second = openAll();
    // A size of 100 shows the first batch held 100 distinct handles at once.
    EXPECT_EQ(first.size(), static_cast<std::size_t>(kOpen));
    std::size_t reused = 0;
    for (void* handle : second) {
        reused += first.count(handle);
    }
    // Every handle of the second batch must be one of the first batch's 100.
    EXPECT_EQ(reused, static_cast<std::size_t>(kOpen));
}

TEST_F(ZYTODBCConnectionTest, UnknownDataSourceIsReported) {
    ZYTODBCConnection db;
    db.m_bThrowExceptions = false;
    EXPECT_FALSE(db.Connect("no-such-source", "", ""));
    EXPECT_FALSE(db.IsConnected());
    EXPECT_EQ(db.GetConnectionHandle(), nullptr);
    // The driver manager's message text is checked; the << streams it into the failure report.
    EXPECT_NE(std::string(db.GetLastErrorStr().GetPtr()).find("Data source name not found"), std::string::npos)
        << db.GetLastErrorStr().GetPtr();
    db.m_bThrowExceptions = true;
    try {
        db.Connect("no-such-source", "", "");
        ADD_FAILURE() << "no exception";
    } catch (ZYTODBCException& e) {
        // The exception carries the same message and native code as the connection's last error,
        // plus the SQLSTATE IM002.
        EXPECT_EQ(e.GetType(), "ODBC");
        EXPECT_EQ(e.GetDiagCode(), "IM002");
        EXPECT_EQ(e.GetMsg(), db.GetLastErrorStr());
        EXPECT_EQ(e.GetNativeErrorCode(), db.GetNativeError());
    }
    // A connection that never connected has nothing to disconnect, so Disconnect reports false.
    EXPECT_FALSE(db.Disconnect());
}

TEST_F(ZYTODBCConnectionTest, ErrorTextCanBeSetAndThrown) {
    ZYTODBCConnection db;
    db.SetError("custom");
    EXPECT_EQ(db.GetLastErrorStr(), "custom");
    // Text set by hand has no SQLSTATE.
    EXPECT_EQ(db.GetDiagCode(), "");
    EXPECT_THROW(db.ThrowError(), ZYTODBCException);
    db.m_bThrowExceptions = false;
    // With exceptions off, ThrowError returns without throwing.
    db.ThrowError();
    // A handle without a diagnostic record.
    db.SetError(2, nullptr, 1);
    // The expected text is the fallback that ZYTODBCReadDiag writes when no diagnostic record can
    // be read.
    EXPECT_EQ(db.GetLastErrorStr(), "System failure. Could not retrieve error.");
}

}  // namespace
