// ZYTRedisTestServer.h - a private redis-server for one test: started in a
// fresh temporary directory, listening on a Unix socket there and on a
// loopback port picked free, without persistence; stopped and removed with
// the object (also when the test fails).
//
//     ZYTRedisTestServer redis;
//     ASSERT_TRUE(redis.Start()) << redis.Error();
//     redis.InstallPlugins(dir, {"LockLease = 500"});   // plug-ins + ZYTRedis.conf
//     ...
//     redis.Stop();                                     // Redis goes away
//     ASSERT_TRUE(redis.Start());                       // same socket and port
#ifndef ZYT_REDIS_TEST_SERVER_H
#define ZYT_REDIS_TEST_SERVER_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class ZYTRedisTestServer {
public:
    // Makes the directory and picks the port; does not start the server.
    ZYTRedisTestServer();
    // Stops the server and removes the directory.
    ~ZYTRedisTestServer();
    ZYTRedisTestServer(const ZYTRedisTestServer&) = delete;
    ZYTRedisTestServer& operator=(const ZYTRedisTestServer&) = delete;

    // Starts redis-server and waits (up to 10 s) until it answers PING.
    // False, with Error() telling why, when it does not.
    bool Start();
    // Stops it with SIGTERM and waits for it to end.
    void Stop();
    // Stops (SIGSTOP) and continues (SIGCONT) the server: a stalled Redis.
    bool Pause();
    bool Resume();
    bool IsRunning() const { return m_nPid > 0; }
    const std::string& Error() const { return m_strError; }

    const std::string& Dir() const { return m_strDir; }
    const std::string& Socket() const { return m_strSocket; }
    std::uint16_t Port() const { return m_uPort; }

    // Runs one command on a connection of its own: the reply as text (a
    // string, status or error text, an integer in decimal, "(nil)" for
    // nil), or "(failed)" when the server cannot be reached.
    std::string Command(const std::vector<std::string>& args) const;

    // Copies both plug-ins into directory and writes the settings file
    // beside them: the extra lines given, then Socket = this server's socket
    // and Timeout = 1000 (the first value of a name counts, so an extra
    // line can replace these). Returns the directory with a trailing "/".
    std::string InstallPlugins(const std::string& directory,
                               const std::vector<std::string>& extraLines = {}) const;
    // The settings file text InstallPlugins writes.
    std::string SettingsText(const std::vector<std::string>& extraLines) const;

private:
    std::string m_strDir;
    std::string m_strSocket;
    std::uint16_t m_uPort = 0;
    pid_t m_nPid = -1;
    std::string m_strError;
};

#endif  // ZYT_REDIS_TEST_SERVER_H
