// ZYTODBCTestSupport.h - what the database tests share: one set of private
// data sources per test process.
#ifndef ZYT_ODBC_TEST_SUPPORT_H
#define ZYT_ODBC_TEST_SUPPORT_H

#include <string>

#include <gtest/gtest.h>

#include "ZYTODBCRecordset.h"
#include "ZYTTestDatabase.h"

// The data sources of this test process (made on first use, before any ODBC
// call).
inline ZYTTestDataSources& TestSources() {
    static ZYTTestDataSources sources;
    return sources;
}

// Runs statements that return no rows on an open connection; throws on
// failure.
inline void RunSQL(ZYTODBCConnection& db, const std::string& sql) {
    ZYTODBCRecordset rs(db);
    rs.ExecuteSQL(sql.c_str());
}

// Moves rs, standing on its first row, to the end and back to the start,
// calling check(i) on each of its `rows` rows on both ways.
template <class F>
void WalkBothWays(ZYTODBCRecordset& rs, int rows, F check) {
    for (int i = 0; i < rows; ++i) {
        check(i);
        ASSERT_TRUE(rs.NextRow());
    }
    EXPECT_TRUE(rs.IsEOF());
    for (int i = rows - 1; i >= 0; --i) {
        ASSERT_TRUE(rs.PrevRow());
        check(i);
    }
}

#endif  // ZYT_ODBC_TEST_SUPPORT_H
