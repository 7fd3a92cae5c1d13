#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestDatabase.h"
#include "ZYTTestHttpClient.h"
#include "ZYTTestServerProcess.h"
#include "ZYTTestSite.h"

// A page that uses the database library, built by the engine with the
// development settings (compiler include path and linker libraries) and run
// by zyt-server over real HTTP, on a SQLite data source of the test's own.
TEST(ZYTODBCPage, BuildsAndRunsAPageOnADataSource) {
    ZYTTestDataSources sources;  // before the server starts: it inherits the environment
    sources.AddSQLite("book");
    ZYTTestSite site;
    site.WriteConfig(site.DefaultSettings());
    site.WriteFile("root/book.zyt",
                   "<%!global:\n#include \"ZYTODBCRecordset.h\"\n#define ZYT_PAGE_SESSION false\n%>"
                   "<% ZYTODBCRecordset rs(5);\n"
                   "   rs.Connect(\"book\", \"\", \"\");\n"
                   "   rs.ExecuteSQL(\"CREATE TABLE IF NOT EXISTS entries (id INTEGER PRIMARY KEY, text TEXT)\");\n"
                   "   rs.ExecuteSQL(\"SELECT count(*) FROM entries\");\n"
                   "   int next = rs(0).GetInt() + 1;\n"
                   "   rs.ExecuteSQL(\"SELECT id, text FROM entries WHERE id = -1\");\n"
                   "   rs(\"id\") = next;\n"
                   "   rs(\"text\") = (const ZYTString&)Request.QueryString(\"text\");\n"
                   "   rs.Insert();\n"
                   "   rs.ExecuteSQL(\"SELECT text FROM entries ORDER BY id\");\n"
                   "   while (!rs.IsEOF()) { %><%= rs(\"text\").GetString() %>;<% rs.NextRow(); } %>");
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(server.Start({"--root", site.DocumentRoot(), "--extension", site.EngineDir() + "ZYT.so",
                              "--access-log", "off"}))
        << server.Output();
    ZYTTestHttpClient client(120);
    ASSERT_TRUE(client.Connect(server.Port()));
    ZYTTestHttpResponse first, second;
    ASSERT_TRUE(client.Request("GET", "/book.zyt?text=it%27s", first)) << client.error();
    EXPECT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(first.body, "it's;");
    ASSERT_TRUE(client.Request("GET", "/book.zyt?text=%22again%22", second)) << client.error();
    EXPECT_EQ(second.body, "it's;\"again\";");
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(60), 0) << server.Output();
}
