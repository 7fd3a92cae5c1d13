/*
 * Runs redis-server as a child process for tests. The constructor makes a temporary directory,
 * picks a loopback port and writes a redis.conf without persistence. Start forks and execs the
 * server and polls PING over the Unix socket until it answers. Stop and the destructor end and
 * reap the process. Command opens a fresh hiredis connection for each call. InstallPlugins copies
 * the built plug-ins beside a settings file naming this socket.
 */
#include "ZYTRedisTestServer.h"

#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A loopback port that was free a moment ago (bound, read and released).
std::uint16_t FreePort() {
    // The address's zeroed port asks the kernel to choose one, and getsockname reads back the
    // choice. The socket is closed before returning, so another process could take the port before
    // redis-server binds it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot find a free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

ZYTRedisTestServer::ZYTRedisTestServer() {
    // mkdtemp fills in the XXXXXX in place; pattern then holds the directory's name.
    char pattern[] = "/tmp/zyt-redis-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    m_strDir = std::string(pattern) + "/";
    m_strSocket = m_strDir + "redis.sock";
    m_uPort = FreePort();
    // save "" and appendonly no keep nothing on disk, so a restarted server comes back empty.
    // daemonize no keeps redis-server as the forked child, so m_nPid is the process to signal and
    // reap.
    std::ofstream(m_strDir + "redis.conf")
        << "bind 127.0.0.1\n"
        << "port " << m_uPort << "\n"
        << "unixsocket " << m_strSocket << "\n"
        << "unixsocketperm 700\n"
        << "dir " << m_strDir << "\n"
        << "logfile " << m_strDir << "redis.log\n"
        << "save \"\"\n"
        << "appendonly no\n"
        << "daemonize no\n";
}

ZYTRedisTestServer::~ZYTRedisTestServer() {
    Stop();
    std::error_code ignored;
    fs::remove_all(m_strDir, ignored);
}

bool ZYTRedisTestServer::Start() {
    // Already running: no second server is started.
    if (m_nPid > 0) {
        return true;
    }
    const std::string conf = m_strDir + "redis.conf";
    pid_t pid = fork();
    if (pid < 0) {
        m_strError = "cannot fork";
        return false;
    }
    if (pid == 0) {
        // execlp searches PATH. _exit(127) ends the child when exec fails, without running the
        // parent's exit handlers.
        execlp("redis-server", "redis-server", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    m_nPid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Command returns "(failed)" until the server has created its socket and answers.
        if (Command({"PING"}) == "PONG") {
            return true;
        }
        int status = 0;
        // Reaps the child if it has already exited, so a server that cannot start is reported at
        // once instead of after 10 s.
        if (waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            m_nPid = -1;
            m_strError = "redis-server ended at start; see " + m_strDir + "redis.log";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_strError = "redis-server did not answer within 10 s";
    Stop();
    return false;
}

void ZYTRedisTestServer::Stop() {
    if (m_nPid <= 0) {
        return;
    }
    // SIGCONT first: a paused server would not act on SIGTERM until continued.
    kill(m_nPid, SIGCONT);
    kill(m_nPid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(m_nPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // After 10 s, SIGKILL and a blocking wait make sure the child is reaped.
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_nPid = -1;
}

bool ZYTRedisTestServer::Pause() {
    return m_nPid > 0 && kill(m_nPid, SIGSTOP) == 0;
}

bool ZYTRedisTestServer::Resume() {
    return m_nPid > 0 && kill(m_nPid, SIGCONT) == 0;
}

std::string ZYTRedisTestServer::Command(const std::vector<std::string>& args) const {
    // Limits the connection attempt to 2 s, so a stopped server yields "(failed)" quickly.
    timeval tv{2, 0};
    redisContext* pContext = redisConnectUnixWithTimeout(m_strSocket.c_str(), tv);
    if (pContext == nullptr || pContext->err != 0) {
        if (pContext != nullptr) {
            redisFree(pContext);
        }
        return "(failed)";
    }
    // Passes each argument with its length, so an argument holding spaces, such as "pa55 word",
    // stays one argument.
    std::vector<const char*> argv;
    std::vector<size_t> argvlen;
    for (const std::string& arg : args) {
        argv.push_back(arg.data());
        argvlen.push_back(arg.size());
    }
    redisReply* pReply = static_cast<redisReply*>(
        redisCommandArgv(pContext, static_cast<int>(args.size()), argv.data(), argvlen.data()));
    std::string text = "(failed)";
    if (pReply != nullptr) {
        switch (pReply->type) {
            case REDIS_REPLY_STRING:
            case REDIS_REPLY_STATUS:
            case REDIS_REPLY_ERROR:
                text.assign(pReply->str, pReply->len);
                break;
            case REDIS_REPLY_INTEGER:
                text = std::to_string(pReply->integer);
                break;
            case REDIS_REPLY_NIL:
                text = "(nil)";
                break;
            // Any other reply type, an array included, is reported only as "(array)".
            default:
                text = "(array)";
        }
        freeReplyObject(pReply);
    }
    redisFree(pContext);
    return text;
}

std::string ZYTRedisTestServer::SettingsText(const std::vector<std::string>& extraLines) const {
    std::string text;
    for (const std::string& line : extraLines) {
        text += line + "\n";
    }
    // Appended after the extra lines. Only the first value of a name counts, so an extra Socket or
    // Timeout line overrides these.
    text += "Socket = " + m_strSocket + "\nTimeout = 1000\n";
    return text;
}

std::string ZYTRedisTestServer::InstallPlugins(const std::string& directory,
                                               const std::vector<std::string>& extraLines) const {
    std::string dir = directory;
    // Normalized so that dir plus a file name forms a path.
    if (dir.empty() || dir.back() != '/') {
        dir += "/";
    }
    fs::create_directories(dir);
    // Copies both plug-ins under their own file names, replacing copies left from an earlier
    // install.
    for (const char* pszPlugin : {ZYT_REDIS_SESSION_PLUGIN, ZYT_REDIS_APP_PLUGIN}) {
        fs::copy_file(pszPlugin, dir + fs::path(pszPlugin).filename().string(),
                      fs::copy_options::overwrite_existing);
    }
    // ofstream truncates, so a settings file from an earlier install in the same directory is
    // replaced.
    std::ofstream(dir + "ZYTRedis.conf") << SettingsText(extraLines);
    return dir;
}
