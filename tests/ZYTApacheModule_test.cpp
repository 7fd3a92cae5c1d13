#include "ZYTApacheSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTPageHash.h"
#include "ZYTTestHttpClient.h"

// What mod_zyt adds to what every host does (ZYTExampleSite_test.cpp runs
// the example site through Apache too): bodies read from Apache's input
// filters as the page asks, output streamed through its output filters,
// applications and URL mapping by Apache's own rules, and graceful restarts.

namespace {

// Reads the whole body with BinaryRead in pieces and reports what arrived.
const char kBodyPage[] =
    "<%\n"
    "    std::uint32_t declared = Request.GetTotalBytes();\n"
    "    unsigned long long hash = 14695981039346656037ull, total = 0;\n"
    "    ZYTBuffer piece;\n"
    "    for (;;) {\n"
    "        std::uint32_t n = Request.BinaryRead(piece, 100000);\n"
    "        if (n == 0) break;\n"
    "        for (std::uint32_t i = 0; i < n; ++i) hash = (hash ^ piece[i]) * 1099511628211ull;\n"
    "        total += n;\n"
    "    }\n"
    "    char text[64];\n"
    "    std::snprintf(text, sizeof text, \"%016llx\", hash);\n"
    "%>declared=<%= ZYTString((unsigned long)declared) %> "
    "read=<%= ZYTString((unsigned long)total) %> hash=<%= text %> "
    "length=<%= Request.GetServerVariable(\"CONTENT_LENGTH\") %>";

// Writes `parts` pieces of 64 KiB, flushing each; after the first `pause`
// pieces it waits a second and a half.
const char kStreamPage[] =
    "<%!global:\n#include <unistd.h>\n%><%\n"
    "    ZYTString parts = Request.QueryString(\"parts\");\n"
    "    ZYTString pause = Request.QueryString(\"pause\");\n"
    "    ZYTString piece;\n"
    "    for (int i = 0; i < 65536 / 16; ++i) piece += \"0123456789abcde\\n\";\n"
    "    for (long long i = 0; i < parts.GetInt64Val(); ++i) {\n"
    "        if (i == pause.GetInt64Val()) usleep(1500000);\n"
    "        Response.Write(piece);\n"
    "        Response.Flush();\n"
    "    }\n"
    "%>end";

// The server variables and mappings a page sees, one per line.
const char kVariablesPage[] =
    "<% const char* names[] = {\"APPL_MD_PATH\", \"APPL_PHYSICAL_PATH\", \"SCRIPT_NAME\",\n"
    "       \"PATH_INFO\", \"QUERY_STRING\", \"REQUEST_METHOD\", \"SERVER_PORT\",\n"
    "       \"REMOTE_ADDR\", \"HTTP_X_TEST\", \"SERVER_PROTOCOL\"};\n"
    "   for (const char* name : names) { %><%= name %>=<%= Request.GetServerVariable(name) %>\n"
    "<% } %>MapPath=<%= Request.MapPath(\"/shop/a b.zyt\") %>\n"
    "pid=<%= ZYTString((long)getpid()) %>\n"
    "<%!global:\n#include <unistd.h>\n%>";

// The value of a "NAME=value" line of kVariablesPage.
std::string Line(const std::string& body, const std::string& name) {
    std::string::size_type at = body.find(name + "=");
    if (at == std::string::npos) {
        return "(no " + name + ")";
    }
    at += name.size() + 1;
    return body.substr(at, body.find('\n', at) - at);
}

class ZYTApacheModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(ZYT_EXAMPLE_SITE, site.DocumentRoot(),
                              std::filesystem::copy_options::recursive);
        site.WriteConfig(site.DefaultSettings());
    }
    void TearDown() override {
        if (apache.Pid() > 0) {
            EXPECT_TRUE(apache.Stop());
            EXPECT_EQ(apache.ErrorLog().find("exit signal"), std::string::npos)
                << apache.ErrorLog();
        }
    }
    void Start(const std::string& extra = "", const std::string& mpm = "event") {
        std::string error;
        ASSERT_TRUE(StartApacheSite(apache, site, extra, error, mpm)) << error;
    }
    bool Fetch(const std::string& method, const std::string& target, ZYTTestHttpResponse& response,
               const std::vector<std::pair<std::string, std::string>>& headers = {},
               const std::string& body = std::string()) {
        ZYTTestHttpClient client(60);
        return client.Connect(apache.Port()) &&
               client.Request(method, target, response, headers, body);
    }

    ZYTTestSite site;
    ZYTTestApache apache;
};

}  // namespace

TEST_F(ZYTApacheModuleTest, LargeBodyArrivesWholeThroughReadClient) {
    site.WriteFile("root/body.zyt", kBodyPage);
    Start();
    std::string body;
    for (int i = 0; i < 3000000; ++i) {
        body += static_cast<char>((i * 31 + i / 997) & 0xff);
    }
    const std::string expected =
        "declared=3000000 read=3000000 hash=" + Fnv1a(body) + " length=3000000";
    ZYTTestHttpResponse response;
    ASSERT_TRUE(
        Fetch("POST", "/body.zyt", response, {{"Content-Type", "application/octet-stream"}}, body));
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.body, expected);

    // Chunked: the length is known once the whole body has arrived.
    ZYTTestHttpClient client(60);
    std::string request =
        "POST /body.zyt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::string::size_type at = 0; at < body.size(); at += 100000) {
        std::string chunk = body.substr(at, 100000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        request += size + chunk + "\r\n";
    }
    ASSERT_TRUE(client.Exchange(apache.Port(), request + "0\r\n\r\n", response)) << client.error();
    EXPECT_EQ(response.body, expected);

    // A page that leaves the body unread still answers, and the connection
    // takes the next request.
    ASSERT_TRUE(client.Request("POST", "/hello.zyt", response, {}, body)) << client.error();
    EXPECT_EQ(response.status, 200u);
    EXPECT_NE(response.body.find("Hello, World!"), std::string::npos) << response.body;
    EXPECT_TRUE(response.keepAlive);
    ASSERT_TRUE(client.Request("GET", "/query.zyt?name=next", response)) << client.error();
    EXPECT_NE(response.body.find("<b id=\"name\">next</b>"), std::string::npos) << response.body;
}

TEST_F(ZYTApacheModuleTest, LongOutputIsStreamedWhileThePageRuns) {
    site.WriteFile("root/stream.zyt", kStreamPage);
    Start();
    ZYTTestHttpResponse response;
    // The first request builds the page.
    ASSERT_TRUE(Fetch("GET", "/stream.zyt?parts=1&pause=9", response));
    ASSERT_EQ(response.status, 200u) << response.body;
    EXPECT_EQ(response.body.size(), 65536u + 3);
    EXPECT_EQ(response.Get("Content-Length"), "65539");  // short: held and framed

    // 48 pieces (3 MiB): beyond the response buffer the pieces go out as
    // the page writes them, so the first ones arrive while it still waits.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(apache.Port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request =
        "GET /stream.zyt?parts=48&pause=20 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    auto sent = std::chrono::steady_clock::now();
    std::string received;
    double firstMegabyte = -1;
    char buffer[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) {
            break;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        if (firstMegabyte < 0 && received.size() > (1u << 20) + 4096) {
            firstMegabyte =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        }
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ::close(fd);
    EXPECT_NE(received.find("Transfer-Encoding: chunked\r\n"), std::string::npos)
        << received.substr(0, 400);
    EXPECT_GE(total, 1.5);
    EXPECT_GE(firstMegabyte, 0);
    EXPECT_LT(firstMegabyte, 1.2) << "the first megabyte waited for the page to end";
    // Every byte, and the closing chunk.
    std::string::size_type pieces = 0;
    for (std::string::size_type at = received.find("0123456789abcde\n"); at != std::string::npos;
         at = received.find("0123456789abcde\n", at + 16)) {
        ++pieces;
    }
    EXPECT_EQ(pieces, 48u * 4096u);
    const std::string tail = "\r\n3\r\nend\r\n0\r\n\r\n";
    ASSERT_GT(received.size(), tail.size());
    EXPECT_EQ(received.compare(received.size() - tail.size(), tail.size(), tail), 0)
        << received.substr(received.size() - 40);
}

TEST_F(ZYTApacheModuleTest, ApplicationsAndMappingFollowApachesRules) {
    // /shop is an Alias to a directory outside the document root and an
    // application of its own; a Directory rule closes part of it.
    site.WriteFile("root/vars.zyt", kVariablesPage);
    site.WriteFile("shop/vars.zyt", kVariablesPage);
    site.WriteFile("shop/private/vars.zyt", kVariablesPage);
    const std::string shop = site.Dir() + "shop";
    Start("Alias /shop \"" + shop + "\"\nZYTApplication /shop\n<Directory \"" + shop +
          "/private\">\n    Require all denied\n</Directory>\n");

    ZYTTestHttpResponse response;
    ZYTTestHttpClient client(60);
    const std::string port = std::to_string(apache.Port());
    ASSERT_TRUE(client.Exchange(
        apache.Port(),
        "GET /vars.zyt/more?a=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Test: one\r\n\r\n",
        response))
        << client.error();
    ASSERT_EQ(response.status, 200u) << response.body;
    const std::string& root = response.body;
    EXPECT_EQ(Line(root, "APPL_MD_PATH"), "/LM/W3SVC/1/ROOT");
    EXPECT_EQ(Line(root, "APPL_PHYSICAL_PATH"), site.DocumentRoot());
    EXPECT_EQ(Line(root, "SCRIPT_NAME"), "/vars.zyt");
    EXPECT_EQ(Line(root, "PATH_INFO"), "/vars.zyt/more");
    EXPECT_EQ(Line(root, "QUERY_STRING"), "a=1");
    EXPECT_EQ(Line(root, "REQUEST_METHOD"), "GET");
    EXPECT_EQ(Line(root, "SERVER_PORT"), port);  // as Apache gives it to CGI: from Host
    EXPECT_EQ(Line(root, "REMOTE_ADDR"), "127.0.0.1");
    EXPECT_EQ(Line(root, "HTTP_X_TEST"), "one");
    EXPECT_EQ(Line(root, "SERVER_PROTOCOL"), "HTTP/1.1");
    EXPECT_EQ(Line(root, "MapPath"), shop + "/a b.zyt");

    ASSERT_TRUE(Fetch("GET", "/shop/vars.zyt", response));
    ASSERT_EQ(response.status, 200u) << response.body;
    EXPECT_EQ(Line(response.body, "APPL_MD_PATH"), "/LM/W3SVC/1/ROOT/shop");
    EXPECT_EQ(Line(response.body, "APPL_PHYSICAL_PATH"), shop + "/");
    EXPECT_EQ(Line(response.body, "SCRIPT_NAME"), "/shop/vars.zyt");

    // Apache's own access rules stand before the page.
    ASSERT_TRUE(Fetch("GET", "/shop/private/vars.zyt", response));
    EXPECT_EQ(response.status, 403u);
    EXPECT_EQ(response.body.find("APPL_MD_PATH"), std::string::npos);
}

TEST_F(ZYTApacheModuleTest, GracefulRestartUnderLoadLosesNoRequest) {
    site.WriteFile("root/vars.zyt", kVariablesPage);
    Start();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(Fetch("GET", "/vars.zyt", response));
    ASSERT_EQ(response.status, 200u) << response.body;
    const std::string firstPid = Line(response.body, "pid");
    ASSERT_TRUE(Fetch("GET", "/hello.zyt", response));  // built before the load
    ASSERT_EQ(response.status, 200u) << response.body;

    // Bounded load: 6 clients, each sending requests one after another on
    // fresh connections (at most 2000 each) until the server has restarted
    // gracefully twice.
    const int kClients = 6;
    const int kLimit = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<int> good{0};
    std::vector<std::string> failures(kClients);
    std::set<std::string> pids;
    std::mutex pidLock;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            for (int r = 0; r < kLimit && !stop.load(); ++r) {
                ++sent;
                ZYTTestHttpClient client(60);
                ZYTTestHttpResponse got;
                const char* target = r % 2 ? "/hello.zyt" : "/vars.zyt";
                if (!client.Connect(apache.Port()) || !client.Request("GET", target, got) ||
                    got.status != 200) {
                    if (failures[i].empty()) {
                        failures[i] = std::string(target) + ": " + client.error() + " " +
                                      std::to_string(got.status);
                    }
                    continue;
                }
                if (r % 2 == 0) {
                    std::lock_guard<std::mutex> hold(pidLock);
                    pids.insert(Line(got.body, "pid"));
                } else if (got.body.find("Hello, World!") == std::string::npos) {
                    if (failures[i].empty()) {
                        failures[i] = "unexpected body: " + got.body;
                    }
                    continue;
                }
                ++good;
            }
        });
    }
    for (int restart = 0; restart < 2; ++restart) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(apache.Graceful()) << apache.ErrorLog();
    }
    // Until the new children have served for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    for (std::thread& t : clients) {
        t.join();
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(failures[i], "") << "client " << i;
    }
    EXPECT_EQ(good.load(), sent.load());
    EXPECT_GT(sent.load(), 100);

    // A new child with an engine of its own serves now.
    ASSERT_TRUE(Fetch("GET", "/vars.zyt", response));
    EXPECT_EQ(response.status, 200u);
    EXPECT_NE(Line(response.body, "pid"), firstPid);
    EXPECT_GE(pids.size(), 2u);
}

TEST_F(ZYTApacheModuleTest, PreforkChildrenEachRunAnEngineOfTheirOwn) {
    site.WriteFile("root/vars.zyt", kVariablesPage);
    Start("", "prefork");
    // Requests at once land in several single-threaded children, each with
    // an engine of its own, and the first ones all find the page unbuilt:
    // one child builds it while the others wait for the lock of the module
    // list, then each builds under a number of its own or loads a build.
    const int kClients = 4;
    std::vector<std::string> bodies(kClients);
    std::vector<unsigned> statuses(kClients);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                ZYTTestHttpResponse got;
                ZYTTestHttpClient client(60);
                if (client.Connect(apache.Port()) && client.Request("GET", "/vars.zyt", got)) {
                    statuses[i] = got.status;
                    bodies[i] = got.body;
                }
            });
        }
        for (std::thread& t : clients) {
            t.join();
        }
        for (int i = 0; i < kClients; ++i) {
            EXPECT_EQ(statuses[i], 200u) << bodies[i];
            EXPECT_EQ(Line(bodies[i], "APPL_MD_PATH"), "/LM/W3SVC/1/ROOT");
        }
    }
}
