// zyt-server with the real extension and both Redis plug-ins named in its
// zyt.conf: two server processes on two ports sharing one redis-server.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTRedisTestServer.h"
#include "ZYTTestHttpClient.h"
#include "ZYTTestServerProcess.h"
#include "ZYTTestSite.h"

namespace {

// A visitor's counter in the session.
const char* const kVisitPage =
    "<% Session.SetValue(\"n\", Session(\"n\").GetInt() + 1); %>"
    "<%= ZYTString(Session(\"n\").GetInt()) %>";
// An application counter under the lock.
const char* const kCountPage =
    "<%!global:\n#define ZYT_PAGE_SESSION false\n%>"
    "<% Application.Lock(); int n = Application(\"hits\").GetInt() + 1;"
    " Application.SetValue(\"hits\", n); Application.Unlock(); %><%= ZYTString(n) %>";
// Takes the lock and keeps it for a minute.
const char* const kHoldPage =
    "<%!global:\n#include <unistd.h>\n#define ZYT_PAGE_SESSION false\n%>"
    "<% Application.Lock(); sleep(60); %>held";

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One server process: its own installation of the extension (ZYTTestSite)
// with copies of the plug-ins beside ZYT.so.
class Server {
public:
    // Installs the Redis plug-ins with the given settings into this server's own site, points the
    // session and application manager paths of the default configuration at them, and writes the
    // three test pages.
    Server(const ZYTRedisTestServer& redis, const std::vector<std::string>& settings)
        {
        redis.InstallPlugins(site.EngineDir(), settings);
        ZYTTestSite::Settings conf = site.DefaultSettings();
        for (auto& setting : conf) {
            if (setting.first == "SessionManagerPath") {
                setting.second = site.EngineDir() + "ZYTRedisSessionManager.so";
            } else if (setting.first == "AppManagerPath") {
                setting.second = site.EngineDir() + "ZYTRedisAppManager.so";
            }
        }
        site.WriteConfig(conf);
        site.WriteFile("root/visit.zyt", kVisitPage);
        site.WriteFile("root/count.zyt", kCountPage);
        site.WriteFile("root/hold.zyt", kHoldPage);
    }

    // Each call makes a new process, so a stopped server can start again with the same site and
    // find in Redis what it stored.
    bool Start() {
        process.reset(new ZYTTestServerProcess(ZYT_SERVER_PROGRAM));
        return process->Start({"--root", site.DocumentRoot(), "--extension",
                               site.EngineDir() + "ZYT.so", "--access-log", "off"});
    }
    std::uint16_t Port() const { return process->Port(); }
    // Wait(0) returning -1 is taken as the process still running.
    bool Running() { return process->Wait(0) == -1; }

    ZYTTestSite site;
    std::unique_ptr<ZYTTestServerProcess> process;
};

// GET target with the cookie (may be empty); the body, or "(failed)".
std::string Get(std::uint16_t port, const std::string& target, const std::string& cookie,
                std::string* pSetCookie = nullptr, unsigned* pStatus = nullptr) {
    ZYTTestHttpClient client(120);
    ZYTTestHttpResponse response;
    if (!client.Connect(port) ||
        !client.Request("GET", target, response,
                        cookie.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                       : std::vector<std::pair<std::string, std::string>>{
                                             {"Cookie", cookie}})) {
        return "(failed)";
    }
    // Keeps only the name=value part: "ZYTSessionID=X; more" becomes "ZYTSessionID=X", ready to
    // send back as a cookie.
    if (pSetCookie != nullptr && response.Has("Set-Cookie")) {
        const std::string set = response.Get("Set-Cookie");
        *pSetCookie = set.substr(0, set.find(';'));
    }
    if (pStatus != nullptr) {
        *pStatus = response.status;
    }
    return response.body;
}

class ZYTRedisServerTest : public ::testing::Test {
protected:
    // Both servers share one Redis server and a lock lease of 1000 ms, which the lock test relies
    // on.
    void SetUp() override {
        ASSERT_TRUE(redis.Start()) << redis.Error();
        a.reset(new Server(redis, {"LockLease = 1000"}));
        b.reset(new Server(redis, {"LockLease = 1000"}));
        ASSERT_TRUE(a->Start()) << a->process->Output();
        ASSERT_TRUE(b->Start()) << b->process->Output();
    }
    // Servers still running are stopped with SIGTERM and must exit with status 0; a killed or
    // already stopped one is skipped.
    void TearDown() override {
        for (Server* server : {a.get(), b.get()}) {
            if (server != nullptr && server->process && server->Running()) {
                server->process->Signal(SIGTERM);
                EXPECT_EQ(server->process->Wait(60), 0) << server->process->Output();
            }
        }
    }

    ZYTRedisTestServer redis;
    std::unique_ptr<Server> a;
    std::unique_ptr<Server> b;
};

}  // namespace

// The counter climbs from 1 to 4 alternating between the servers on one cookie, so each reads what
// the other stored.
TEST_F(ZYTRedisServerTest, ASessionCountsOnAcrossBothServersAndARestart) {
    std::string cookie;
    EXPECT_EQ(Get(a->Port(), "/visit.zyt", "", &cookie), "1");
    ASSERT_EQ(cookie.rfind("ZYTSessionID=", 0), 0u) << cookie;
    EXPECT_EQ(Get(b->Port(), "/visit.zyt", cookie), "2");
    EXPECT_EQ(Get(a->Port(), "/visit.zyt", cookie), "3");
    EXPECT_EQ(Get(b->Port(), "/visit.zyt", cookie), "4");
    // count.zyt sends no cookie and runs without a session, so only the application value counts.
    EXPECT_EQ(Get(a->Port(), "/count.zyt", ""), "1");

    // Server a stops and starts again: session and application value stay.
    ASSERT_TRUE(a->process->Signal(SIGTERM));
    ASSERT_EQ(a->process->Wait(60), 0) << a->process->Output();
    ASSERT_TRUE(a->Start()) << a->process->Output();
    // After the clean restart the session continues at 5 and hits at 2, both read back from Redis.
    EXPECT_EQ(Get(a->Port(), "/visit.zyt", cookie), "5");
    EXPECT_EQ(Get(a->Port(), "/count.zyt", ""), "2");
}

TEST_F(ZYTRedisServerTest, TheApplicationLockHoldsAcrossServersUnderLoad) {
    // Built once on each server before the load.
    ASSERT_EQ(Get(a->Port(), "/count.zyt", ""), "1");
    // One request per server builds both pages and brings hits to 2 before the load.
    ASSERT_EQ(Get(b->Port(), "/count.zyt", ""), "2");
    constexpr int kClients = 8;
    constexpr int kRequests = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (Server* server : {a.get(), b.get()}) {
        for (int c = 0; c < kClients; ++c) {
            // server is captured by value because the loop variable moves on; everything else by
            // reference.
            clients.emplace_back([&, server] {
                for (int i = 0; i < kRequests; ++i) {
                    unsigned status = 0;
                    std::string body = Get(server->Port(), "/count.zyt", "", nullptr, &status);
                    // Only a non-200 status, an empty body or a failed request counts as a
                    // failure; lost increments show in the total.
                    if (status != 200 || body.empty() || body == "(failed)") {
                        ++failures;
                    }
                }
            });
        }
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 2 before the load, 2 × 8 × 10 = 160 under it and this request's own: 163, so no increment
    // was lost between the servers.
    EXPECT_EQ(Get(a->Port(), "/count.zyt", ""), std::to_string(2 + 2 * kClients * kRequests + 1));
}

TEST_F(ZYTRedisServerTest, KillingTheLockHolderFreesTheLockAfterItsLease) {
    // b runs count.zyt first, so hits is 1 before a's page takes the lock.
    ASSERT_EQ(Get(b->Port(), "/count.zyt", ""), "1");
    std::atomic<bool> answered{false};
    std::string held;
    std::thread holder([&] {
        held = Get(a->Port(), "/hold.zyt", "");
        answered = true;
    });
    // However the test ends, server a ends and the holder's request with it.
    struct Ender {
        Server& server;
        std::thread& thread;
        // Killing a before joining ends the holder's request at once instead of after hold.zyt's
        // minute of sleep.
        ~Ender() {
            server.process->Signal(SIGKILL);
            server.process->Wait(10);
            thread.join();
        }
    } ender{*a, holder};

    // Wait until server a's page holds the lock (it builds the page first).
    // How many application locks Redis holds.
    auto locks = [this] {
        // A Lua script counts the keys matching the application lock pattern; the reply is
        // compared as the text "1".
        return redis.Command({"EVAL", "return #redis.call('KEYS', ARGV[1])", "0", "zyt:app:*:lock"});
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Also stops if the holder got an answer, which means the page ended without keeping the lock;
    // held then shows its body.
    while (locks() != "1" && !answered &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(locks(), "1") << held;
    // 1.5 s is more than one 1000 ms lease, so a lock still present means a renewed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // beyond one lease: renewed
    ASSERT_EQ(locks(), "1");

    // A killed process can neither release nor renew the lock, so only its lease running out frees
    // it.
    ASSERT_TRUE(a->process->Signal(SIGKILL));
    a->process->Wait(10);
    auto start = std::chrono::steady_clock::now();
    // b must get the lock and count on from 1 to 2.
    EXPECT_EQ(Get(b->Port(), "/count.zyt", ""), "2");
    EXPECT_LT(SecondsSince(start), 1.5);  // the lease is 1 s
}

TEST_F(ZYTRedisServerTest, RedisGoneAnswersWithTheErrorAndBackServesAgain) {
    std::string cookie;
    ASSERT_EQ(Get(a->Port(), "/visit.zyt", "", &cookie), "1");
    ASSERT_EQ(Get(b->Port(), "/count.zyt", ""), "1");

    redis.Stop();
    auto start = std::chrono::steady_clock::now();
    unsigned status = 0;
    // With Redis stopped, the session read on a fails and so does the lock on b.
    std::string body = Get(a->Port(), "/visit.zyt", cookie, nullptr, &status);
    // The session failure reaches the visitor as status 500 with the engine's error text.
    EXPECT_EQ(status, 500u);
    EXPECT_NE(body.find("ZYT Engine Error:"), std::string::npos) << body;
    body = Get(b->Port(), "/count.zyt", "", nullptr, &status);
    EXPECT_NE(body.find("Application Manager failed to lock data."), std::string::npos) << body;
    EXPECT_LT(SecondsSince(start), 3.0);  // the time-out is 1 s

    ASSERT_TRUE(redis.Start()) << redis.Error();
    // Redis came back empty (nothing kept on disk): the counters start over.
    EXPECT_EQ(Get(a->Port(), "/visit.zyt", cookie), "1");
    // b starts again from 1 and a then sees b's value, 2: the store is shared again.
    EXPECT_EQ(Get(b->Port(), "/count.zyt", ""), "1");
    EXPECT_EQ(Get(a->Port(), "/count.zyt", ""), "2");
    EXPECT_TRUE(a->Running());
    EXPECT_TRUE(b->Running());
    // a logged its failed session read through ZYTRedisLog.
    EXPECT_NE(a->process->Output().find("ZYT Redis: cannot read a session"), std::string::npos)
        << a->process->Output();
}
