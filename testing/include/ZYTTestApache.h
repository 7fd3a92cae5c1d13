// ZYTTestApache.h - a real Apache httpd 2.4 (Debian's apache2) for one test,
// run in the foreground from a private configuration root:
//
//     <dir>/apache2.conf     written by Start: the server, then
//                            "IncludeOptional conf-enabled/*.conf", then the
//                            test's own lines
//     <dir>/conf-available/, <dir>/conf-enabled/   as on Debian
//     <dir>/logs/, <dir>/run/                      error log, pid file
//
// on a free loopback port, with the event MPM and one serving process (so
// that in-memory sessions stay in one place), or with prefork. When the test runs as root the
// children run as nobody:nogroup, as Debian's run as www-data; GiveToServer
// hands them the directories they write to.
//
//     ZYTTestApache apache;
//     ZYTApacheConfig(apache.ConfRoot()).AddBlock(productDir, error);
//     ASSERT_TRUE(apache.Start({site.DocumentRoot()})) << apache.ErrorLog();
//     ZYTTestHttpClient::Fetch(apache.Port(), "GET", "/hello.zyt", response);
//
// The destructor stops a server still running (its whole process group) and
// removes the directory.
#ifndef ZYT_TEST_APACHE_H
#define ZYT_TEST_APACHE_H

#include <sys/types.h>

#include <cstdint>
#include <string>

class ZYTTestApache {
public:
    struct Options {
        std::string documentRoot;
        // Lines added after the enabled configuration (Alias, ZYTApplication).
        std::string extra;
        // "event" (one serving process of 16 threads) or "prefork" (up to
        // four single-threaded processes).
        std::string mpm = "event";
    };

    ZYTTestApache();
    ~ZYTTestApache();
    ZYTTestApache(const ZYTTestApache&) = delete;
    ZYTTestApache& operator=(const ZYTTestApache&) = delete;

    // The configuration root (ends with "/").
    const std::string& ConfRoot() const { return m_strDir; }
    std::uint16_t Port() const { return m_uPort; }
    pid_t Pid() const { return m_nPid; }

    // Writes apache2.conf, starts the server and waits until it accepts
    // connections. False when it ended or did not listen within seconds
    // (ErrorLog() tells why).
    bool Start(const Options& options, double seconds = 30);
    // "apache2 -k graceful" against this configuration: the running
    // requests finish in the old children while new children take over.
    // True when the command succeeded.
    bool Graceful();
    // Stops the server (SIGTERM, then SIGKILL to its process group after
    // seconds). True when it ended by itself in time.
    bool Stop(double seconds = 30);

    // The error log and what the server wrote to its output.
    std::string ErrorLog() const;

    // The user the children run as: "nobody" when the test runs as root,
    // else "" (they run as the test's user).
    static std::string ServerUser();
    // Makes path and everything below it the children's (when running as
    // root), so that the server can write there.
    static void GiveToServer(const std::string& path);

    static constexpr const char* kProgram = "/usr/sbin/apache2";
    static constexpr const char* kModuleDir = "/usr/lib/apache2/modules/";

private:
    std::string m_strDir;
    std::uint16_t m_uPort = 0;
    pid_t m_nPid = -1;
};

#endif  // ZYT_TEST_APACHE_H
