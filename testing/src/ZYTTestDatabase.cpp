// ZYTTestDataSources and ZYTTestPostgres.
#include "ZYTTestDatabase.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Both driver entries written to odbcinst.ini are this directory plus a library file name.
const char* const kDriverDir = "/usr/lib/x86_64-linux-gnu/odbc/";
// Every PostgreSQL tool is run by this absolute path plus its name, so the tools need not be on
// PATH.
const char* const kPostgresBin = "/usr/lib/postgresql/15/bin/";

// Creates a new, uniquely named directory under $TMPDIR, or under /tmp when that is unset or
// empty, and returns its path; throws std::runtime_error when mkdtemp fails.
std::string MakeTempDir(const char* prefix) {
    const char* pszTmp = std::getenv("TMPDIR");
    std::string pattern = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed and
    // afterwards holds the final name.
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    return pattern;
}

// The program runs as root in CI: the server then runs as "nobody".
bool AsRoot() { return geteuid() == 0; }

// Wraps s in single quotes for the shell and turns each quote into '\'' so the quoting closes,
// escapes and reopens, e.g. it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string quoted = "'";
    for (char c : s) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

// Sets up a private unixODBC configuration: odbcinst.ini declares the SQLite3 and PostgreSQL
// drivers, odbc.ini starts empty, and the two environment variables point the driver manager at
// both files. The variables are process-wide, so a later instance replaces them.
ZYTTestDataSources::ZYTTestDataSources() : m_strDir(MakeTempDir("zyt-odbc")) {
    std::ofstream inst(m_strDir + "/odbcinst.ini");
    inst << "[SQLite3]\nDriver = " << kDriverDir << "libsqlite3odbc.so\n\n"
         << "[PostgreSQL]\nDriver = " << kDriverDir << "psqlodbcw.so\n";
    // Creates or truncates odbc.ini so that the data sources start from none.
    std::ofstream(m_strDir + "/odbc.ini").close();
    setenv("ODBCSYSINI", m_strDir.c_str(), 1);
    setenv("ODBCINI", (m_strDir + "/odbc.ini").c_str(), 1);
}

// Removes the directory together with both ini files and any SQLite databases in it; the
// error_code overload keeps a failure from throwing in the destructor.
ZYTTestDataSources::~ZYTTestDataSources() {
    std::error_code error;
    fs::remove_all(m_strDir, error);
}

void ZYTTestDataSources::Append(const std::string& text) {
    std::ofstream ini(m_strDir + "/odbc.ini", std::ios::app);
    ini << text;
}

// Declares a SQLite data source whose database file lives in the private directory, and returns
// that file's path; the file itself is not created here.
std::string ZYTTestDataSources::AddSQLite(const std::string& name) {
    std::string file = m_strDir + "/" + name + ".sqlite";
    Append("[" + name + "]\nDriver = SQLite3\nDatabase = " + file + "\nTimeout = 2000\n\n");
    return file;
}

void ZYTTestDataSources::AddPostgres(const std::string& name, const std::string& socketDir,
                                     const std::string& database) {
    // Servername is the socket directory, which matches a ZYTTestPostgres server started with -k,
    // port 5432 and the trusted user zyt.
    Append("[" + name + "]\nDriver = PostgreSQL\nServername = " + socketDir + "\nPort = 5432\nDatabase = " +
           database + "\nUsername = zyt\nUseServerSidePrepare = 1\nUpdatableCursors = 1\n\n");
}

ZYTTestPostgres::ZYTTestPostgres()
    : m_strDir(MakeTempDir("zyt-pg")), m_bStarted(false), m_nWatchFd(-1), m_nWatchPid(-1) {}

ZYTTestPostgres::~ZYTTestPostgres() {
    // With a watcher, closing the only write end of its pipe makes it stop the server and delete
    // the directory; waitpid waits for that to finish before the remaining files are removed here.
    if (m_nWatchPid > 0) {
        // The watcher stops the server once it sees its pipe closed.
        close(m_nWatchFd);
        int status = 0;
        waitpid(m_nWatchPid, &status, 0);
    } else if (m_bStarted) {
        // Without a watcher, a server that Start got as far as launching is stopped directly.
        Run(StopCommand());
    }
    std::error_code error;
    fs::remove_all(m_strDir, error);
}

std::string ZYTTestPostgres::StopCommand() const {
    return std::string(kPostgresBin) + "pg_ctl -D " + Quote(m_strDir + "/data") + " -m immediate -w stop";
}

// A child process that waits for the end of a pipe whose other end only this
// process holds: when the test ends, normally or by a crash, it stops the
// server and removes its files, so no server outlives its test.
void ZYTTestPostgres::Watch() {
    std::string command = StopCommand();
    if (AsRoot()) {
        command = "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c " + Quote(command);
    }
    command += " >/dev/null 2>&1; rm -rf " + Quote(m_strDir);
    int fds[2];
    // O_CLOEXEC keeps the write end out of the processes started later through popen, which would
    // otherwise hold the pipe open and leave the watcher waiting.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The child drops its copy of the write end, so read reports end of file once the parent's
        // copy is closed, either by the destructor or by the parent's exit.
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) != 0) {
        }
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // If fork failed, no watcher exists and both fields stay -1, so the destructor stops the
    // server itself.
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return;
    }
    m_nWatchFd = fds[1];
    m_nWatchPid = pid;
}

// Runs a command through the shell as the server's user, collecting its
// output.
bool ZYTTestPostgres::Run(const std::string& command) {
    // When running as root, the command runs as nobody through setpriv inside its own quoted sh
    // -c. stderr is merged, so m_strOutput holds both streams of every command run so far.
    std::string line = AsRoot() ? "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c " + Quote(command)
                                : command;
    line += " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        m_strOutput.append(buffer.data(), n);
    }
    int status = pclose(pipe);
    // Success needs a normal exit with status 0; a popen failure, a signal or a nonzero status all
    // give false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ZYTTestPostgres::Start() {
    // As root, the temporary directory is handed to nobody, the user that every server command
    // runs as.
    if (AsRoot()) {
        struct passwd* pw = getpwnam("nobody");
        if (pw == nullptr || chown(m_strDir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            m_strOutput = "cannot hand the directory to nobody";
            return false;
        }
    }
    // The watcher is forked before initdb, so a crash at any later step still removes the
    // directory.
    Watch();
    const std::string data = Quote(m_strDir + "/data");
    // Creates a cluster in the data subdirectory with trust authentication and the superuser zyt;
    // -N skips syncing to disk.
    if (!Run(std::string(kPostgresBin) + "initdb -N -A trust -U zyt -E UTF8 --locale=C -D " + data)) {
        return false;
    }
    // No TCP at all: the socket in the private directory is the only way in.
    std::string options = "-c listen_addresses='' -k " + m_strDir +
                          " -p 5432 -c fsync=off -c max_prepared_transactions=10";
    // This is set before launching, so even a start that fails halfway is stopped by the
    // destructor.
    m_bStarted = true;
    return Run(std::string(kPostgresBin) + "pg_ctl -D " + data + " -l " + Quote(m_strDir + "/log") + " -o " +
               Quote(options) + " -w -t 60 start");
}

bool ZYTTestPostgres::Psql(const std::string& database, const std::string& sql, std::string* pOutput) {
    // Output from earlier commands stays in m_strOutput; only the part that this psql call adds is
    // handed back.
    std::size_t before = m_strOutput.size();
    // -X ignores any psqlrc, -A -t print bare unaligned rows, and ON_ERROR_STOP makes a failing
    // statement give a nonzero exit.
    bool bOk = Run(std::string(kPostgresBin) + "psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + Quote(m_strDir) +
                   " -p 5432 -U zyt -d " + Quote(database) + " -c " + Quote(sql));
    if (pOutput != nullptr) {
        *pOutput = m_strOutput.substr(before);
    }
    return bOk;
}
