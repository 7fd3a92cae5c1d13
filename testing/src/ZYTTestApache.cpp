/*
 * Runs a private Apache server for tests in a temporary tree. The constructor creates
 * conf-available, conf-enabled, logs and run. Start writes apache2.conf for a free loopback port,
 * spawns the server in the foreground in its own process group, and polls until the port accepts a
 * connection or the child ends. Graceful runs the program a second time with "-k graceful" against
 * the same file. Stop sends SIGTERM and, if needed, kills the whole group. m_nPid is the shared
 * state: -1 means no server is known to run, and the destructor stops a running one before
 * removing the tree.
 */
#include "ZYTTestApache.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Binding to port 0 lets the kernel choose an unused loopback port, which getsockname then reads
// back before the socket is closed. Returns 0 when socket, bind or getsockname fails.
std::uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// A completed connect means the server is listening on the port. Any failure, including a failed
// socket call, gives false.
bool Accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool bConnected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bConnected;
}

// Runs argv with output appended to outputFile; the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outputFile, bool bNewGroup) {
    // Standard input comes from /dev/null. Output is opened for appending, so Start and Graceful
    // runs accumulate in one log file. Standard error is duplicated from standard output after
    // that open, so both streams go to the file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (bNewGroup) {
        // A process group of 0 makes the child's pid its group id, which is what lets Stop signal
        // the whole group as -m_nPid.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    // posix_spawn needs non-const char pointers, so they point into copies that must stay alive
    // until the call returns.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as a path with no PATH search. A nonzero return code gives -1.
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

// Waits for pid up to seconds: true with its status when it ended.
bool WaitFor(pid_t pid, double seconds, int& status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Polls every 20 ms with WNOHANG. A waitpid error, such as the pid not being a child of
        // this process, ends the wait at once with false.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

ZYTTestApache::ZYTTestApache() {
    char pattern[] = "/tmp/zyt-apache-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot create a directory for Apache");
    }
    // The trailing slash lets subdirectory and file names be appended directly.
    m_strDir = std::string(pattern) + "/";
    for (const char* sub : {"conf-available", "conf-enabled", "logs", "run"}) {
        fs::create_directories(m_strDir + sub);
    }
    ::chmod(m_strDir.c_str(), 0755);
    // Only when running as root does the run directory go to nobody/nogroup, so the server user
    // can write its runtime files.
    GiveToServer(m_strDir + "run");
}

ZYTTestApache::~ZYTTestApache() {
    if (m_nPid > 0) {
        Stop(10);
    }
    std::error_code ignored;
    fs::remove_all(m_strDir, ignored);
}

// An empty name means the server runs as the test's own user, with no User line and no ownership
// changes.
std::string ZYTTestApache::ServerUser() {
    return ::geteuid() == 0 ? "nobody" : "";
}

void ZYTTestApache::GiveToServer(const std::string& path) {
    if (ServerUser().empty()) {
        return;
    }
    const passwd* user = ::getpwnam("nobody");
    const group* grp = ::getgrnam("nogroup");
    if (user == nullptr || grp == nullptr) {
        throw std::runtime_error("no user nobody or group nogroup to run Apache as");
    }
    std::error_code ec;
    ::lchown(path.c_str(), user->pw_uid, grp->gr_gid);
    // The walk stops at the first iteration error. lchown changes symbolic links themselves rather
    // than their targets.
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        ::lchown(it->path().c_str(), user->pw_uid, grp->gr_gid);
    }
}

bool ZYTTestApache::Start(const Options& options, double seconds) {
    // The port is chosen first because the Listen line needs it.
    m_uPort = FreePort();
    std::ostringstream conf;
    const std::string modules = kModuleDir;
    conf << "ServerRoot \"" << m_strDir << "\"\n"
         << "ServerName 127.0.0.1\n"
         << "Listen 127.0.0.1:" << m_uPort << "\n"
         << "PidFile " << m_strDir << "run/apache2.pid\n"
         << "DefaultRuntimeDir " << m_strDir << "run\n"
         << "ErrorLog " << m_strDir << "logs/error.log\n"
         << "LogLevel warn\n"
         << "Timeout 60\nKeepAlive On\nKeepAliveTimeout 5\n";
    if (!ServerUser().empty()) {
        conf << "User nobody\nGroup nogroup\n";
    }
    // One serving process at a time (old ones may still finish their
    // requests after a graceful restart, hence the spare slots).
    if (options.mpm == "prefork") {
        conf << "LoadModule mpm_prefork_module " << modules << "mod_mpm_prefork.so\n"
             << "StartServers 2\nMinSpareServers 1\nMaxSpareServers 4\nServerLimit 4\n"
             << "MaxRequestWorkers 4\n";
    } else {
        conf << "LoadModule mpm_event_module " << modules << "mod_mpm_event.so\n"
             << "StartServers 1\nServerLimit 4\nThreadLimit 16\nThreadsPerChild 16\n"
             << "MaxRequestWorkers 16\nMinSpareThreads 1\nMaxSpareThreads 16\n";
    }
    conf << "LoadModule authz_core_module " << modules << "mod_authz_core.so\n"
         << "LoadModule mime_module " << modules << "mod_mime.so\n"
         << "LoadModule dir_module " << modules << "mod_dir.so\n"
         << "LoadModule alias_module " << modules << "mod_alias.so\n"
         << "TypesConfig /dev/null\n"
         << "AddType text/html .html\nAddType text/css .css\n"
         << "DirectoryIndex index.zyt index.html\n"
         << "<Directory />\n    Require all granted\n</Directory>\n"
         << "IncludeOptional conf-enabled/*.conf\n"
         << "DocumentRoot \"" << options.documentRoot << "\"\n"
         << options.extra << "\n";
    // The file must exist before the server is spawned, since both Start and Graceful read it
    // through -f.
    std::ofstream(m_strDir + "apache2.conf") << conf.str();

    // -DFOREGROUND keeps the spawned process as the server's main process, so waitpid on m_nPid
    // observes the server ending.
    m_nPid = Spawn({kProgram, "-f", m_strDir + "apache2.conf", "-DFOREGROUND"},
                   m_strDir + "logs/output.log", true);
    if (m_nPid < 0) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An exit during startup clears m_nPid, so Stop and the destructor do not signal a pid
        // that is already gone.
        if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            m_nPid = -1;
            return false;
        }
        if (Accepts(m_uPort)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On timeout m_nPid stays set, so a later Stop or the destructor still ends the server.
    return false;
}

bool ZYTTestApache::Graceful() {
    pid_t pid = Spawn({kProgram, "-f", m_strDir + "apache2.conf", "-k", "graceful"},
                      m_strDir + "logs/output.log", false);
    int status = 0;
    // The status belongs to the short-lived graceful command, not to the server. For example, an
    // exit code of 1 or no end within 30 s gives false.
    return pid > 0 && WaitFor(pid, 30, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ZYTTestApache::Stop(double seconds) {
    if (m_nPid <= 0) {
        return true;
    }
    ::kill(m_nPid, SIGTERM);
    int status = 0;
    bool bEnded = WaitFor(m_nPid, seconds, status);
    if (!bEnded) {
        // The server and its children form the group it was started in.
        ::kill(-m_nPid, SIGKILL);
        // Reaps the killed process so that no zombie is left behind.
        WaitFor(m_nPid, 10, status);
    }
    m_nPid = -1;
    // True only when SIGTERM alone ended the server within seconds.
    return bEnded;
}

std::string ZYTTestApache::ErrorLog() const {
    std::string text;
    // error.log comes first, then output.log. A file that cannot be opened adds nothing to the
    // text.
    for (const char* name : {"logs/error.log", "logs/output.log"}) {
        std::ifstream in(m_strDir + name);
        std::ostringstream out;
        out << in.rdbuf();
        text += out.str();
    }
    return text;
}
