// ZYTODBCTestSupport.h - what the database tests share: one set of private
// data sources per test process.
#ifndef ZYT_ODBC_TEST_SUPPORT_H
#define ZYT_ODBC_TEST_SUPPORT_H

#include <string>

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

#endif  // ZYT_ODBC_TEST_SUPPORT_H
