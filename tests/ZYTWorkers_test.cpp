#include "ZYTTestServerProcess.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTTestHttpClient.h"
#include "ZYTTestSite.h"

// zyt-server's supervisor and worker processes with the real extension: pages
// that crash, abort, loop or wait for the application lock cost their own
// request, and the server goes on answering.

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One site for the whole suite, so each page is compiled once.
class ZYTWorkersTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        site = new ZYTTestSite;
        site->WriteConfig(site->DefaultSettings());
        site->WriteFile("root/index.html", "home");
        site->WriteFile("root/hello.zyt", "Hello <%= Request.QueryString(\"n\") %>");
        site->WriteFile("root/crash.zyt", "<% volatile int* p = nullptr; *p = 1; %>never");
        site->WriteFile("root/abort.zyt", "<% ::abort(); %>never");
        // With "spin" in the query these pages never end.
        site->WriteFile("root/loop.zyt",
                        "<% while (Request.QueryString(\"spin\").GetCount() != 0) {} %>built");
        // Takes the application's lock and keeps it; the next page then
        // waits in Application.Lock.
        site->WriteFile("root/hold.zyt",
                        "<% Application.Lock(); "
                        "while (Request.QueryString(\"spin\").GetCount() != 0) {} %>built");
        site->WriteFile("root/wait.zyt", "<% Application.Lock(); %>got the lock");
    }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }

    // Starts zyt-server over the site with these further options.
    bool Start(ZYTTestServerProcess& server, std::vector<std::string> args) {
        std::vector<std::string> all = {"--root",       site->DocumentRoot(),
                                        "--extension",  site->EngineDir() + "ZYT.so",
                                        "--access-log", "off",
                                        "--workers",    std::to_string(GetParam())};
        all.insert(all.end(), args.begin(), args.end());
        return server.Start(all, {}, 60);
    }

    // A page and a static file both answer.
    static void ExpectServing(std::uint16_t port, const std::string& n) {
        ZYTTestHttpResponse response;
        ZYTTestHttpClient client(120);
        ASSERT_TRUE(client.Exchange(port, "GET /hello.zyt?n=" + n + " HTTP/1.1\r\nHost: x\r\n\r\n",
                                    response))
            << client.error();
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.body, "Hello " + n);
        ASSERT_TRUE(ZYTTestHttpClient::Fetch(port, "GET", "/index.html", response));
        EXPECT_EQ(response.body, "home");
    }

    // Sends a request on its own connection and leaves it running.
    // Waits up to 5 s for the server to have written text.
    static bool WaitForOutput(const ZYTTestServerProcess& server, const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (server.Output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static std::unique_ptr<ZYTTestHttpClient> Begin(std::uint16_t port, const std::string& url) {
        auto client = std::make_unique<ZYTTestHttpClient>(120);
        EXPECT_TRUE(client->Connect(port));
        EXPECT_TRUE(client->Send("GET " + url + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        return client;
    }

    static ZYTTestSite* site;
};

ZYTTestSite* ZYTWorkersTest::site = nullptr;

TEST_P(ZYTWorkersTest, APageThatCrashesEndsOnlyItsOwnRequest) {
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(Start(server, {})) << server.Output();
    ExpectServing(server.Port(), "before");
    struct Row {
        const char* url;
        const char* death;
    } rows[] = {
        {"/crash.zyt", "was ended by signal 11 (Segmentation fault) while running GET /crash.zyt;"},
        {"/abort.zyt", "was ended by signal 6 (Aborted) while running GET /abort.zyt;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        ZYTTestHttpResponse response;
        ZYTTestHttpClient client(120);
        // The connection closes without an answer (or a 5xx, never a 2xx).
        if (client.Exchange(server.Port(),
                            std::string("GET ") + row.url + " HTTP/1.1\r\nHost: x\r\n\r\n",
                            response)) {
            EXPECT_GE(response.status, 500u) << response.body;
        }
        ExpectServing(server.Port(), "after");
        EXPECT_TRUE(WaitForOutput(server, row.death)) << server.Output();
    }
    EXPECT_NE(server.Output().find("the sessions and application values in its memory are lost"),
              std::string::npos);
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(30), 0) << server.Output();
}

TEST_P(ZYTWorkersTest, ARunawayPageIsAnswered503AndItsWorkerReplaced) {
    std::vector<std::string> urls = {"/loop.zyt"};
    if (GetParam() == 1) {
        // The application lock is each worker's own: with one worker the
        // second page surely waits for the first.
        urls.push_back("/hold.zyt");
        urls.push_back("/wait.zyt");
    }
    // The pages are built first by a server without a time-out (without
    // "spin" they answer at once), so that the limit measures them running;
    // the server after it uses those builds.
    {
        ZYTTestServerProcess builder(ZYT_SERVER_PROGRAM);
        ASSERT_TRUE(Start(builder, {"--page-timeout", "0"})) << builder.Output();
        ExpectServing(builder.Port(), "built");
        for (const std::string& url : urls) {
            ZYTTestHttpResponse response;
            ZYTTestHttpClient client(120);
            ASSERT_TRUE(client.Exchange(builder.Port(),
                                        "GET " + url + " HTTP/1.1\r\nHost: x\r\n\r\n", response));
            EXPECT_EQ(response.status, 200u) << url;
        }
        ASSERT_TRUE(builder.Signal(SIGTERM));
        EXPECT_EQ(builder.Wait(30), 0) << builder.Output();
    }
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(Start(server, {"--page-timeout", "1.5", "--stop-timeout", "1"})) << server.Output();
    ExpectServing(server.Port(), "before");
    for (std::string& url : urls) {
        url += "?spin=1";
    }
    std::vector<std::unique_ptr<ZYTTestHttpClient>> running;
    Clock::time_point start = Clock::now();
    for (const std::string& url : urls) {
        running.push_back(Begin(server.Port(), url));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Others are served meanwhile.
    ExpectServing(server.Port(), "meanwhile");
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        ZYTTestHttpResponse response;
        ASSERT_TRUE(running[i]->Read(response)) << running[i]->error();
        EXPECT_EQ(response.status, 503u);
        EXPECT_TRUE(WaitForOutput(server, "GET " + urls[i] + " ran longer than the page time-out"))
            << server.Output();
    }
    EXPECT_GE(SecondsSince(start), 1.4);
    ExpectServing(server.Port(), "after");
    EXPECT_TRUE(WaitForOutput(server, "ran a page past the page time-out and stops accepting"));
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(30), 0) << server.Output();
}

TEST_P(ZYTWorkersTest, StopEndsStuckPagesWithinTheStopTimeOut) {
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(Start(server, {"--page-timeout", "0", "--stop-timeout", "1"})) << server.Output();
    ExpectServing(server.Port(), "before");
    std::vector<std::unique_ptr<ZYTTestHttpClient>> running;
    ZYTTestHttpResponse built;
    ZYTTestHttpClient builder(120);
    ASSERT_TRUE(
        builder.Exchange(server.Port(), "GET /loop.zyt HTTP/1.1\r\nHost: x\r\n\r\n", built));
    for (int i = 0; i < 2; ++i) {
        running.push_back(Begin(server.Port(), "/loop.zyt?spin=1"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(server.Signal(SIGTERM));
    int code = server.Wait(20);
    EXPECT_NE(code, -1);
    // The stop time-out and the margin the supervisor allows beyond it.
    EXPECT_LT(SecondsSince(start), 1 + 2.5) << server.Output();
    EXPECT_NE(server.Output().find("zyt-server: stopped"), std::string::npos) << server.Output();
}

// SIGHUP under load: every request is answered, none is refused.
TEST_P(ZYTWorkersTest, RestartOnSighupLosesNoRequest) {
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(Start(server, {})) << server.Output();
    ExpectServing(server.Port(), "before");
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, failed{0};
    std::mutex lock;
    std::string failures;
    std::vector<std::thread> load;
    for (int t = 0; t < 4; ++t) {
        load.emplace_back([&, t] {
            ZYTTestHttpClient client(30);
            int onConnection = 0;  // the request's number on its connection
            while (!stop.load()) {
                onConnection = client.IsConnected() ? onConnection + 1 : 1;
                if (!client.IsConnected() && !client.Connect(server.Port())) {
                    ++failed;
                    continue;
                }
                ZYTTestHttpResponse response;
                std::string n = std::to_string(t);
                if (!client.Send("GET /hello.zyt?n=" + n + " HTTP/1.1\r\nHost: x\r\n\r\n") ||
                    !client.Read(response) || response.body != "Hello " + n) {
                    ++failed;
                    std::lock_guard<std::mutex> guard(lock);
                    failures += "request " + std::to_string(onConnection) +
                                " on its connection: " + client.error() + " [" +
                                std::to_string(response.status) + " " + response.body + "]\n";
                    client.Close();
                    continue;
                }
                ++answered;
                if (!response.keepAlive) {
                    client.Close();
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(server.Signal(SIGHUP));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    stop.store(true);
    for (std::thread& thread : load) {
        thread.join();
    }
    EXPECT_EQ(failed.load(), 0) << failures << server.Output();
    EXPECT_GT(answered.load(), 100);
    EXPECT_NE(
        server.Output().find("SIGHUP: replacing " + std::to_string(GetParam()) + " worker(s)"),
        std::string::npos)
        << server.Output();
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(30), 0) << server.Output();
}

INSTANTIATE_TEST_SUITE_P(Workers, ZYTWorkersTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Worker" +
                                    (info.param == 1 ? "" : "s");
                         });

}  // namespace

namespace {

// Lines in a file (0 when it does not exist).
int CountLines(const std::string& file) {
    std::ifstream in(file);
    int n = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++n;
    }
    return n;
}

}  // namespace

// Two servers on one build, one of them with two workers, get a burst of
// first requests to many pages: each page is compiled once, every answer is
// right, and a server started afterwards uses every build.
TEST(ZYTSharedBuild, ProcessesSharingOneBuildCompileEachPageOnce) {
    ZYTTestSite site;
    const std::string count = site.Dir() + "compiles.txt";
    site.WriteFile("cc.sh", "#!/bin/sh\necho \"$$\" >> '" + count + "'\nexec g++ \"$@\"\n");
    ASSERT_EQ(::chmod((site.Dir() + "cc.sh").c_str(), 0755), 0);
    ZYTTestSite::Settings settings = site.DefaultSettings();
    for (auto& setting : settings) {
        if (setting.first == "CompilerCmdLine") {
            ASSERT_EQ(setting.second.rfind("g++ ", 0), 0u) << setting.second;
            setting.second = site.Dir() + "cc.sh" + setting.second.substr(3);
        }
    }
    site.WriteConfig(settings);
    const int pages = 6;
    for (int i = 0; i < pages; ++i) {
        site.WriteFile("root/p" + std::to_string(i) + ".zyt",
                       "page <%= ZYTString(" + std::to_string(i) + ") %>");
    }
    auto start = [&](ZYTTestServerProcess& server, const char* workers) {
        return server.Start(
            {"--root", site.DocumentRoot(), "--extension", site.EngineDir() + "ZYT.so",
             "--access-log", "off", "--workers", workers},
            {}, 60);
    };
    // Every page from every process, on many connections at once.
    auto burst = [&](const std::vector<std::uint16_t>& ports) {
        std::atomic<int> wrong{0};
        std::vector<std::thread> clients;
        for (std::uint16_t port : ports) {
            for (int copy = 0; copy < 2; ++copy) {
                for (int i = 0; i < pages; ++i) {
                    clients.emplace_back([&, port, i] {
                        ZYTTestHttpClient client(180);
                        ZYTTestHttpResponse response;
                        std::string url = "/p" + std::to_string(i) + ".zyt";
                        if (!client.Exchange(port, "GET " + url + " HTTP/1.1\r\nHost: x\r\n\r\n",
                                             response) ||
                            response.status != 200 ||
                            response.body != "page " + std::to_string(i)) {
                            ++wrong;
                        }
                    });
                }
            }
        }
        for (std::thread& thread : clients) {
            thread.join();
        }
        return wrong.load();
    };
    {
        ZYTTestServerProcess first(ZYT_SERVER_PROGRAM), second(ZYT_SERVER_PROGRAM);
        ASSERT_TRUE(start(first, "2")) << first.Output();
        ASSERT_TRUE(start(second, "1")) << second.Output();
        EXPECT_EQ(burst({first.Port(), second.Port(), first.Port()}), 0)
            << first.Output() << second.Output();
        EXPECT_EQ(CountLines(count), pages);
        // Each of the three engine processes has its own control socket.
        int sockets = 0;
        for (const auto& entry : fs::directory_iterator(site.EngineDir())) {
            sockets += entry.path().filename().string().rfind("_ZYTControlPipe", 0) == 0 &&
                       entry.is_socket();
        }
        EXPECT_EQ(sockets, 3);
        // A page changed now is built again once, and the build it replaces
        // is deleted only when no process uses it any more; every process
        // keeps answering meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        site.WriteFile("root/p0.zyt", "page <%= ZYTString(0) %>");
        EXPECT_EQ(burst({first.Port(), second.Port()}), 0) << first.Output() << second.Output();
        EXPECT_EQ(CountLines(count), pages + 1);
        ASSERT_TRUE(first.Signal(SIGTERM));
        ASSERT_TRUE(second.Signal(SIGTERM));
        EXPECT_EQ(first.Wait(60), 0) << first.Output();
        EXPECT_EQ(second.Wait(60), 0) << second.Output();
    }
    ZYTTestServerProcess again(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(start(again, "2")) << again.Output();
    EXPECT_EQ(burst({again.Port()}), 0) << again.Output();
    EXPECT_EQ(CountLines(count), pages + 1) << "a restart built a page again";
    ASSERT_TRUE(again.Signal(SIGTERM));
    EXPECT_EQ(again.Wait(60), 0) << again.Output();
}
