/*
 * Runs zyt-server as a child process over a fresh temporary directory holding root/ and shop/,
 * each with an index.html. Most tests load the fake extension, which writes the names of the entry
 * points called into the file given by ZYT_FAKE_EXTENSION_LOG, so the order of load and unload can
 * be checked. The tests cover the usage text and refused starts, a graceful stop on SIGTERM and
 * SIGINT with a request still running, the descriptor limit, a configuration file, and static
 * files that change between requests. SetUp makes the directory and TearDown removes it with
 * everything in it.
 */
#include "ZYTTestServerProcess.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ZYTTestHttpClient.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, which the trace checks rely on after a
// deletion.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// zyt-server run as a program with the fake extension over a small site.
class ZYTServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place and makes the directory with owner-only
        // permissions; canonical then gives the resolved absolute path used for every file below.
        char pattern[] = "/tmp/zyt-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::canonical(pattern).string();
        fs::create_directories(dir + "/root");
        fs::create_directories(dir + "/shop");
        std::ofstream(dir + "/root/index.html") << "home";
        std::ofstream(dir + "/shop/index.html") << "shop";
        // Only the path: the trace file is written by the fake extension when the server starts it
        // with the variable set.
        trace = dir + "/trace.txt";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
    std::string trace;
};

}  // namespace

// Exit code 2 goes with a usage error and 1 with a start that fails at run time; each row's
// message only has to appear somewhere in the output.
TEST_F(ZYTServerProcessTest, ExplainsItselfAndRefusesBadStarts) {
    std::string output;
    EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_SERVER_PROGRAM, {"--help"}, output), 0);
    EXPECT_NE(output.find("Usage: zyt-server [OPTION]..."), std::string::npos);
    EXPECT_NE(output.find("--max-body-size BYTES"), std::string::npos);
    struct Row {
        std::vector<std::string> args;
        int code;
        const char* message;
    } rows[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--root", dir + "/missing"}, 1, "document root: no such directory"},
        {{"--root", dir + "/root", "--extension", dir + "/missing.so"}, 1, "missing.so"},
        {{"--root", dir + "/root", "--extension", ZYT_FAKE_EXTENSION, "--address", "nowhere",
          "--port", "0"},
         1,
         "invalid address nowhere"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // Run is used since each of these starts is expected to end by itself.
        EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_SERVER_PROGRAM, row.args, output), row.code);
        EXPECT_NE(output.find(row.message), std::string::npos) << output;
    }
}

TEST_F(ZYTServerProcessTest, StopsGracefullyOnSignals) {
    // Each signal gets its own server, and the trace is deleted first so it holds only that run's
    // calls.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::remove(trace.c_str());
        ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
        ASSERT_TRUE(server.Start({"--root", dir + "/root", "--extension", ZYT_FAKE_EXTENSION},
                                 {{"ZYT_FAKE_EXTENSION_LOG", trace}}))
            << server.Output();
        // After a start the extension has been loaded but not yet terminated.
        EXPECT_EQ(ReadFile(trace), "GetExtensionVersion\n");
        ZYTTestHttpResponse response;
        ASSERT_TRUE(ZYTTestHttpClient::Fetch(server.Port(), "GET", "/", response));
        EXPECT_EQ(response.body, "home");

        // A request still running when the signal comes is answered.
        ZYTTestHttpClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        // Written raw so the request is on its way before the signal; the page sleeps 400 ms and
        // the signal comes about 150 ms in, while it still runs.
        ASSERT_TRUE(client.Send("GET /sleep.zyt?ms=400 HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE(server.Signal(signal));
        // The answer still arrives, so the server waits for running requests before it stops.
        ASSERT_TRUE(client.Read(response)) << client.error();
        EXPECT_EQ(response.body, "slept 400");
        EXPECT_EQ(server.Wait(20), 0) << server.Output();
        // TerminateExtension comes only after the request, and only once.
        EXPECT_EQ(ReadFile(trace), "GetExtensionVersion\nTerminateExtension\n");
        std::string output = server.Output();
        // With no --access-log given the access line shows up in the server's output; 9 is the
        // length of the body "slept 400".
        EXPECT_NE(output.find("\"GET /sleep.zyt?ms=400 HTTP/1.1\" 200 9\n"), std::string::npos)
            << output;
        EXPECT_NE(output.find("zyt-server: stopped"), std::string::npos);
    }
}

TEST_F(ZYTServerProcessTest, RaisesItsDescriptorLimitToTheHardLimit) {
    // Loaded pages each hold a descriptor: a low soft limit inherited from
    // the shell would cap the site at about that many pages.
    rlimit saved{};
    // The hard limit is kept, and is the value the server is expected to raise its soft limit to.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // With a hard limit of 256 or less there is nothing to raise to, so the test cannot tell a
    // raise from none.
    if (saved.rlim_max <= 256) {
        GTEST_SKIP() << "hard descriptor limit too low to show a raise";
    }
    rlimit low = saved;
    low.rlim_cur = 256;
    // The child inherits the test process's limits, so lowering the soft limit here is how the
    // server starts at 256.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    const bool started =
        server.Start({"--root", dir + "/root", "--extension", ZYT_FAKE_EXTENSION, "--workers", "1"});
    // Restored before any assertion, so a failed start does not leave the test process at 256
    // descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(started) << server.Output();
    // In /proc/<pid>/limits the first field after "Max open files" is the soft limit; it must
    // equal the saved hard limit, written as "unlimited" when that is RLIM_INFINITY.
    std::string limits = ReadFile("/proc/" + std::to_string(server.Pid()) + "/limits");
    std::size_t line = limits.find("Max open files");
    ASSERT_NE(line, std::string::npos) << limits;
    std::istringstream fields(limits.substr(line + std::strlen("Max open files")));
    std::string soft;
    fields >> soft;
    EXPECT_EQ(soft, saved.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(saved.rlim_max));
}

TEST_F(ZYTServerProcessTest, ReadsAConfigurationFile) {
    // Every option comes from the file: the application /shop maps to the shop directory, and the
    // access log goes to access.log in the test directory.
    std::ofstream(dir + "/server.conf") << "root = root\n"
                                           "app = /shop=shop\n"
                                           "extension = " ZYT_FAKE_EXTENSION
                                           "\n"
                                           "access-log = access.log\n";
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(server.Start({"--config", dir + "/server.conf"})) << server.Output();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(server.Port(), "GET", "/shop/", response));
    EXPECT_EQ(response.body, "shop");
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(server.Port(), "GET", "/shop/vars.zyt?names=APPL_MD_PATH",
                                         response));
    // The application's path shows in APPL_MD_PATH as /LM/W3SVC/1/ROOT/shop, as seen by a page
    // under /shop/.
    EXPECT_NE(response.body.find("APPL_MD_PATH=/LM/W3SVC/1/ROOT/shop\n"), std::string::npos);
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(20), 0);
    // Read after the server has stopped; 4 is the length of the body "shop".
    EXPECT_NE(ReadFile(dir + "/access.log").find("\"GET /shop/ HTTP/1.1\" 200 4"),
              std::string::npos);
}

// Every kind of change to a static file is seen by the next request, also
// after the server has served (and kept) the file: contents, a rename over
// it, its deletion, its permissions, a link on the way now leading
// elsewhere, inside or out. The server runs unprivileged, so that a file
// made unreadable is unreadable to it.
TEST_F(ZYTServerProcessTest, StaticFilesFollowEveryChange) {
    // mkdtemp gives an owner-only directory, so read and search for group and others are needed
    // for the server to reach its root once it runs as nobody.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const std::string root = dir + "/root/";
    fs::create_directories(dir + "/outside");
    std::ofstream(dir + "/outside/secret.txt") << "secret";
    // 100000 bytes, for the row named for a file sent from disk; the change writes the same number
    // of 'b's.
    const std::string large(100000, 'a');
    struct Row {
        const char* name;
        const char* target;
        std::function<void()> setUp;
        std::function<void()> change;
        unsigned status;
        std::string body;
    } rows[] = {
        {"write, same length", "/w.txt", [&] { std::ofstream(root + "w.txt") << "one"; },
         [&] { std::ofstream(root + "w.txt") << "two"; }, 200, "two"},
        {"write of a file sent from disk", "/big.txt",
         [&] { std::ofstream(root + "big.txt") << large; },
         [&] { std::ofstream(root + "big.txt") << std::string(large.size(), 'b'); }, 200,
         std::string(large.size(), 'b')},
        {"rename over", "/r.txt", [&] { std::ofstream(root + "r.txt") << "old"; },
         [&] {
             std::ofstream(root + "r.new") << "renamed";
             // Renaming a new file over the old one swaps the whole file, so the server must not
             // keep answering from the old one.
             fs::rename(root + "r.new", root + "r.txt");
         },
         200, "renamed"},
        {"delete", "/d.txt", [&] { std::ofstream(root + "d.txt") << "here"; },
         [&] { fs::remove(root + "d.txt"); }, 404, "404 Not Found\n"},
        {"made unreadable", "/p.txt", [&] { std::ofstream(root + "p.txt") << "open"; },
         [&] { fs::permissions(root + "p.txt", fs::perms::none); }, 404, "404 Not Found\n"},
        {"link retargeted", "/l.txt",
         [&] {
             std::ofstream(root + "l-a.txt") << "first";
             std::ofstream(root + "l-b.txt") << "second";
             fs::create_symlink(root + "l-a.txt", root + "l.txt");
         },
         [&] {
             fs::create_symlink(root + "l-b.txt", root + "l.tmp");
             // A new link renamed over the old one retargets it in one step, so the name never
             // goes missing between requests.
             fs::rename(root + "l.tmp", root + "l.txt");
         },
         200, "second"},
        {"link retargeted outside", "/o.txt",
         [&] {
             std::ofstream(root + "o-a.txt") << "inside";
             fs::create_symlink(root + "o-a.txt", root + "o.txt");
         },
         [&] {
             fs::create_symlink(dir + "/outside/secret.txt", root + "o.tmp");
             // The outside file is readable, but a link leading out of the root must still answer
             // 404.
             fs::rename(root + "o.tmp", root + "o.txt");
         },
         404, "404 Not Found\n"},
        {"directory link retargeted", "/dl/x.txt",
         [&] {
             fs::create_directories(root + "d1");
             fs::create_directories(root + "d2");
             std::ofstream(root + "d1/x.txt") << "in d1";
             std::ofstream(root + "d2/x.txt") << "in d2";
             fs::create_symlink(root + "d1", root + "dl");
         },
         [&] {
             fs::create_symlink(root + "d2", root + "dl.tmp");
             // Here the link is a directory on the way to the file, not the file itself.
             fs::rename(root + "dl.tmp", root + "dl");
         },
         200, "in d2"},
        {"directory link retargeted outside", "/dlo/secret.txt",
         [&] {
             fs::create_directories(root + "d3");
             std::ofstream(root + "d3/secret.txt") << "inside";
             fs::create_symlink(root + "d3", root + "dlo");
         },
         [&] {
             fs::create_symlink(dir + "/outside", root + "dlo.tmp");
             // The same escape through a directory link: the file exists at the new target but
             // lies outside the root.
             fs::rename(root + "dlo.tmp", root + "dlo");
         },
         404, "404 Not Found\n"},
    };
    // Every file and link exists before the server starts, so the first requests for each row find
    // them.
    for (Row& row : rows) {
        row.setUp();
    }
    // As root, the server gives up its privileges (a file without
    // permissions is readable to root).
    std::vector<std::string> args = {ZYT_SERVER_PROGRAM, "--root", root, "--no-extension",
                                     "--access-log", "off"};
    std::string program = ZYT_SERVER_PROGRAM;
    // Under root setpriv runs the server as nobody with no groups; args then reads setpriv's
    // options, the server path and its options, while otherwise the leading server path is dropped
    // as it is the program already.
    if (::geteuid() == 0) {
        program = "/usr/bin/setpriv";
        args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    } else {
        args.erase(args.begin());
    }
    ZYTTestServerProcess server(program);
    ASSERT_TRUE(server.Start(args)) << server.Output();
    // One connection for all requests, as a browser would keep it.
    ZYTTestHttpClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    // Three requests per row with the same 200 body make the server serve and hold the file before
    // it changes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string before;
        for (int i = 0; i < 3; ++i) {
            ZYTTestHttpResponse response;
            ASSERT_TRUE(client.Request("GET", row.target, response)) << client.error();
            ASSERT_EQ(response.status, 200u);
            if (i > 0) {
                EXPECT_EQ(response.body, before);
            }
            before = response.body;
        }
        row.change();
        ZYTTestHttpResponse response;
        // A request that fails on the kept connection is tried once more on a new connection.
        if (!client.Request("GET", row.target, response)) {
            ASSERT_TRUE(client.Connect(server.Port()));
            ASSERT_TRUE(client.Request("GET", row.target, response)) << client.error();
        }
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(response.body, row.body);
    }
    EXPECT_TRUE(server.Signal(SIGTERM));
    // The same connection is still open; the stop waits up to 10.
    EXPECT_EQ(server.Wait(10), 0);
}
