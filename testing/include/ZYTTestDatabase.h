// ZYTTestDatabase.h - data sources and a database server for the database
// tests, each private to the test that makes it.
//
// ZYTTestDataSources writes an odbcinst.ini (the SQLite and PostgreSQL
// drivers) and an odbc.ini into a fresh temporary directory and points the
// driver manager at them (ODBCSYSINI, ODBCINI), so no test reads or changes
// the machine's own data sources. Create it before the first ODBC call of the
// process; it removes the directory when destroyed.
//
//     ZYTTestDataSources sources;
//     std::string file = sources.AddSQLite("main");   // a new SQLite file
//     ZYTODBCConnection db;  db.Connect("main", "", "");
//
// ZYTTestPostgres runs a PostgreSQL server of its own: initdb in a temporary
// directory, owned by an unprivileged user when the test runs as root (the
// server refuses root), listening on a Unix socket in that directory only,
// with trust authentication for the superuser "zyt". The destructor stops it
// and removes the directory; a watching child process does the same when the
// test process dies without running it.
#ifndef ZYT_TEST_DATABASE_H
#define ZYT_TEST_DATABASE_H

#include <string>

class ZYTTestDataSources {
public:
    // Throws std::runtime_error when the directory cannot be made.
    ZYTTestDataSources();
    ~ZYTTestDataSources();
    ZYTTestDataSources(const ZYTTestDataSources&) = delete;
    ZYTTestDataSources& operator=(const ZYTTestDataSources&) = delete;

    // Adds a data source on a SQLite file in the directory; its path.
    std::string AddSQLite(const std::string& name);
    // Adds a data source on a database of a PostgreSQL server reached through
    // the Unix socket in socketDir.
    void AddPostgres(const std::string& name, const std::string& socketDir, const std::string& database);
    const std::string& Dir() const { return m_strDir; }

private:
    void Append(const std::string& text);

    std::string m_strDir;
};

class ZYTTestPostgres {
public:
    ZYTTestPostgres();
    // Stops the server (also when it failed half-way) and removes its files.
    ~ZYTTestPostgres();
    ZYTTestPostgres(const ZYTTestPostgres&) = delete;
    ZYTTestPostgres& operator=(const ZYTTestPostgres&) = delete;

    // Creates the cluster and starts the server; false (with Output()) when
    // either fails.
    bool Start();
    // Runs one SQL text through psql on database; false when psql fails.
    bool Psql(const std::string& database, const std::string& sql, std::string* pOutput = nullptr);
    // The directory holding the server's socket.
    const std::string& SocketDir() const { return m_strDir; }
    const std::string& Output() const { return m_strOutput; }

private:
    bool Run(const std::string& command);
    std::string StopCommand() const;
    void Watch();

    std::string m_strDir;
    std::string m_strOutput;
    bool m_bStarted;
    int m_nWatchFd;
    int m_nWatchPid;
};

#endif  // ZYT_TEST_DATABASE_H
