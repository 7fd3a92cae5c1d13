#include "ZYTEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTEngineErrors.h"
#include "ZYTErrorPages.h"
#include "ZYTException.h"
#include "ZYTSessionBroker.h"
#include "ZYTTestPlugin.h"
#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

TEST(ZYTEngine, RegistersItsApplicationWithBothBrokers) {
    ZYTApplicationBroker appBroker;
    ZYTSessionBroker sessionBroker;
    {
        ZYTEngine engine(GlobalEngineInfo, "shop", appBroker, sessionBroker);
        EXPECT_EQ(engine.GetConstructionError(), 0u);
        // Its application object works on the application broker's store.
        EXPECT_TRUE(engine.GetApplication().SetValue("n", 5));
        EXPECT_EQ(engine.GetApplication().GetAppID(), "shop");
        ZYTVariant value;
        EXPECT_EQ(appBroker.GetValue("n", value, "shop"), 0u);
        ZYTSession session;
        EXPECT_EQ(sessionBroker.SetSession(session, "shop"), 0u);
    }
    // Destroying the engine ended the application in both brokers.
    ZYTVariant value;
    EXPECT_EQ(appBroker.GetValue("n", value, "shop"), ZYTApplicationBroker::NOT_FOUND);
    ZYTSession session;
    EXPECT_EQ(sessionBroker.SetSession(session, "shop"), ZYTSessionBroker::NOT_FOUND);
}

TEST(ZYTEngine, RefusalOfABrokerIsTheConstructionError) {
    ZYTTestPlugin appPlugin("ZYTTestAppManager");
    ZYTTestPlugin sessionPlugin("ZYTTestSessionManager");
    ZYTApplicationBroker appBroker;
    ZYTSessionBroker sessionBroker;
    ASSERT_TRUE(appBroker.Load(appPlugin.Path().c_str()));
    ASSERT_TRUE(sessionBroker.Load(sessionPlugin.Path().c_str()));
    sessionPlugin.Set("refuse:s", 1);
    sessionPlugin.Set("refuse:both", 1);
    appPlugin.Set("refuse:a", 1);
    appPlugin.Set("refuse:both", 1);
    struct Row {
        const char* app;
        std::uint32_t error;
    } rows[] = {
        {"fine", 0},
        {"s", ZYT_ERROR_SESSION_MANAGER},
        {"a", ZYT_ERROR_APPLICATION_MANAGER},
        {"both", ZYT_ERROR_APPLICATION_MANAGER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.app);
        std::string app = row.app;
        {
            ZYTEngine engine(GlobalEngineInfo, row.app, appBroker, sessionBroker);
            EXPECT_EQ(engine.GetConstructionError(), row.error);
            // Both brokers were asked.
            EXPECT_EQ(sessionPlugin.Get("calls:OnInitApp:" + app), 1u);
            EXPECT_EQ(appPlugin.Get("calls:OnInitApp:" + app), 1u);
            EXPECT_EQ(appPlugin.Get("calls:OnCleanupApp:" + app), 0u);
        }
        EXPECT_EQ(appPlugin.Get("calls:OnCleanupApp:" + app), 1u);
        EXPECT_EQ(sessionPlugin.Get("calls:OnCleanupApp:" + app), 1u);
    }
}

TEST(ZYTEngine, DirectoryOfAPath) {
    struct Row {
        const char* path;
        const char* dir;
    } rows[] = {
        {"/site/shop/page.zyt", "/site/shop"}, {"/page.zyt", ""}, {"page.zyt", ""},
        {"/site/dir/", "/site/dir"},           {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ZYTString dir = "old";
        ZYTEngine::GetDirectoryFromPath(row.path, dir);
        EXPECT_EQ(std::string(dir.GetPtr()), row.dir);
    }
}

// --- pages served end to end ------------------------------------------------
//
// An engine of this process over the settings of a private site, driven
// through the in-memory web server and building its pages with the real
// compiler. Each test builds only the few pages it needs.

namespace {

const char kApp[] = "w3svc_1_root";
const char kErrorPrefix[] = "ZYT Engine Error:\r\n\r\n";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Replaces a page at once (a new file renamed over it, so that a request
// running meanwhile sees the old page or the new one, never a part) with a
// write time ahead of the old one, so that the change shows also on a file
// system with coarse times.
void Rewrite(const ZYTTestSite& site, const std::string& relative, const std::string& content) {
    const std::string path = site.Dir() + relative;
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const std::string next = site.WriteFile(relative + ".next", content);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += 10;
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
}

// The value of the "ZYTSessionID" cookie a response sets, or "".
std::string SessionCookie(const ZYTTestResponse& response) {
    const std::string header = response.GetHeader("Set-Cookie");
    const std::string name = "ZYTSessionID=";
    if (header.compare(0, name.size(), name) != 0) {
        return "";
    }
    return header.substr(name.size(), header.find(';') - name.size());
}

// Holds requests inside their page: a page that asks for the server variable
// "ZYT_TEST_WAIT" stops there until the test lets its request go.
class Gate {
public:
    std::function<void(const std::string&)> Hook(int id) {
        return [this, id](const std::string& name) {
            if (name != "ZYT_TEST_WAIT") {
                return;
            }
            std::unique_lock<std::mutex> hold(m_Mutex);
            m_Entered.insert(id);
            m_Changed.notify_all();
            m_Changed.wait(hold, [&] { return m_Released.count(id) != 0; });
        };
    }
    bool WaitEntered(int id) {
        std::unique_lock<std::mutex> hold(m_Mutex);
        return m_Changed.wait_for(hold, std::chrono::seconds(120),
                                  [&] { return m_Entered.count(id) != 0; });
    }
    void Release(int id) {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_Released.insert(id);
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::set<int> m_Entered;
    std::set<int> m_Released;
};

// What the engine answered for one request.
struct Answer {
    std::uint32_t code = 0;
    ZYTTestResponse response;
};

// Runs one request through an engine as the extension does: a non-zero code
// becomes an error page.
Answer RunRequest(const ZYTTestServer& server, ZYTEngine& engine, const ZYTTestRequest& request) {
    Answer answer;
    answer.response = server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
        answer.code = engine.ExecModule(pECB);
        if (answer.code != 0) {
            SendErrorMessage(pECB, answer.code);
        }
        return static_cast<DWORD>(HSE_STATUS_SUCCESS);
    });
    return answer;
}

class ZYTEnginePages : public ::testing::Test {
protected:
    ZYTEnginePages() : server(site.DocumentRoot()) {}

    // Starts (or restarts) the engine over the site's settings and reads its
    // module list, as the application lookup does. A compilerProgram set
    // before takes the place of the compiler command's program.
    void Start(bool bCheckSource = true) {
        engine.reset();
        ZYTTestSite::Settings settings = site.DefaultSettings();
        for (auto& setting : settings) {
            if (setting.first == "CheckSourceCode") {
                setting.second = bCheckSource ? "True" : "False";
            } else if (setting.first == "CompilerCmdLine" && !compilerProgram.empty()) {
                setting.second.replace(0, setting.second.find(' '), compilerProgram);
            }
        }
        site.WriteConfig(settings);
        ASSERT_TRUE(LoadConfiguration(info, (site.EngineDir() + "zyt.conf").c_str()));
        engine.reset(new ZYTEngine(info, kApp, appBroker, sessionBroker));
        engine->LoadModuleList();
    }

    Answer Get(const std::string& url, std::function<void(const std::string&)> hook = nullptr,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        ZYTTestRequest request;
        request.url = url;
        request.headers = headers;
        request.onServerVariable = std::move(hook);
        return RunRequest(server, *engine, request);
    }

    std::string Module(std::uint32_t n, const char* ending) const {
        return site.ModulesDir() + "ZYT_" + std::to_string(n) + "_" + kApp + ending;
    }
    int AppInt(const char* name) { return engine->GetApplication()(name).GetInt(); }

    ZYTTestSite site;
    GLOBAL_ENGINE_INFO info;
    ZYTApplicationBroker appBroker;
    ZYTSessionBroker sessionBroker;
    std::unique_ptr<ZYTEngine> engine;
    ZYTTestServer server;
    std::string compilerProgram;
};

// Counts the loads and frees of the page's module in application values.
const char kCounting[] =
    "<%!onload:Application.SetValue(\"loads\", Application(\"loads\").GetInt() + 1);%>"
    "<%!onfree:Application.SetValue(\"frees\", Application(\"frees\").GetInt() + 1);%>";
// Stops the page until the test lets the request go (see Gate).
const char kWait[] = "<% Request.GetServerVariable(\"ZYT_TEST_WAIT\"); %>";

}  // namespace

TEST_F(ZYTEnginePages, BuildsOnceReusesAndRebuildsChangedOrMissingModules) {
    Start();
    site.WriteFile("root/hello.zyt", std::string(kCounting) + "Hello <%= 6 * 7 %>");
    Answer first = Get("/hello.zyt");
    ASSERT_EQ(first.code, 0u) << first.response.body;
    EXPECT_EQ(first.response.statusCode, 200u);
    EXPECT_EQ(first.response.body, "Hello 42");
    EXPECT_EQ(engine->GetBuildCounter(), 1u);
    EXPECT_TRUE(Exists(Module(0, ".so")));
    EXPECT_TRUE(Exists(Module(0, ".data")));
    EXPECT_FALSE(Exists(site.EngineDir() + "ZYT_0_" + kApp + ".cpp"));
    EXPECT_TRUE(Exists(site.ModulesDir() + kApp + ".mdl"));

    // Loaded and current: served without a build or another load.
    EXPECT_EQ(Get("/hello.zyt").response.body, "Hello 42");
    EXPECT_EQ(engine->GetBuildCounter(), 1u);
    EXPECT_EQ(AppInt("loads"), 1);

    // Idle for less than the pooling time (1 minute) it stays; longer, it is
    // freed, and the next request loads it again without a build.
    const std::time_t now = std::time(nullptr);
    engine->Flush(now + 30);
    EXPECT_EQ(AppInt("frees"), 0);
    // A run whose time lies before the last load (a request that came in
    // while it ran) does not see the module as idle.
    engine->Flush(now - 3600);
    EXPECT_EQ(AppInt("frees"), 0);
    engine->Flush(now + 120);
    EXPECT_EQ(AppInt("frees"), 1);
    EXPECT_EQ(Get("/hello.zyt").response.body, "Hello 42");
    EXPECT_EQ(AppInt("loads"), 2);
    EXPECT_EQ(engine->GetBuildCounter(), 1u);

    // A newer page: build 1. Build 0 was not in use and went at once.
    Rewrite(site, "root/hello.zyt", std::string(kCounting) + "Bye");
    EXPECT_EQ(Get("/hello.zyt").response.body, "Bye");
    EXPECT_EQ(engine->GetBuildCounter(), 2u);
    EXPECT_TRUE(Exists(Module(1, ".so")));
    EXPECT_FALSE(Exists(Module(0, ".so")));
    EXPECT_FALSE(Exists(Module(0, ".data")));
    EXPECT_EQ(AppInt("frees"), 2);

    // A module deleted by hand is built again.
    ASSERT_EQ(::unlink(Module(1, ".so").c_str()), 0);
    EXPECT_EQ(Get("/hello.zyt").response.body, "Bye");
    EXPECT_EQ(engine->GetBuildCounter(), 3u);
    EXPECT_TRUE(Exists(Module(2, ".so")));
    EXPECT_FALSE(Exists(Module(1, ".data")));

    // A page that is gone is not found; its module stays registered.
    ASSERT_EQ(::unlink((site.DocumentRoot() + "hello.zyt").c_str()), 0);
    EXPECT_EQ(Get("/hello.zyt").code, static_cast<std::uint32_t>(ZYT_ERROR_SCRIPT_NOT_FOUND));
    EXPECT_TRUE(Exists(Module(2, ".so")));
}

// A page asked for again is checked by its files' stamps; any change of the
// page or of the module file since the last full check leads to the full
// check, which decides as it always does: by the write times.
TEST_F(ZYTEnginePages, ChangesAfterAPageWasFoundCurrentGoToTheFullCheck) {
    Start();
    // Copies a file over itself through a new file (another file at the
    // path), keeping its write time or not.
    auto Replace = [](const std::string& path, bool bKeepTime) {
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        const std::string copy = path + ".copy";
        WriteAll(copy, ReadAll(path));
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (!bKeepTime) {
            times[1].tv_sec += 10;
        }
        ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
        ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
    };
    auto SetWriteTime = [](const std::string& path, std::time_t tWhen) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {tWhen, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct Row {
        const char* name;
        std::function<void(const std::string& page, const std::string& module)> change;
        std::uint32_t code;
        bool bBuilt;
    } rows[] = {
        {"page written, its write time kept",
         [&](const std::string& page, const std::string&) {
             struct stat info;
             ASSERT_EQ(::stat(page.c_str(), &info), 0);
             WriteAll(page, "changed");
             struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
         },
         0, false},
        {"page's write time set back",
         [&](const std::string& page, const std::string&) { SetWriteTime(page, 1000000000); }, 0,
         true},
        {"page replaced by a directory",
         [](const std::string& page, const std::string&) {
             ASSERT_EQ(::unlink(page.c_str()), 0);
             ASSERT_EQ(::mkdir(page.c_str(), 0755), 0);
         },
         ZYT_ERROR_SCRIPT_NOT_FOUND, false},
        {"module file replaced, write time kept",
         [&](const std::string&, const std::string& module) { Replace(module, true); }, 0, false},
        {"module file replaced, newer",
         [&](const std::string&, const std::string& module) { Replace(module, false); }, 0, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "row" + std::to_string(n++) + ".zyt";
        const std::string page = site.WriteFile("root/" + name, name);
        const std::uint32_t dwBuild = engine->GetBuildCounter();
        // Built, then found current by the full check, then by the stamps.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Get("/" + name).response.body, name);
        }
        ASSERT_EQ(engine->GetBuildCounter(), dwBuild + 1);
        row.change(page, Module(dwBuild, ".so"));
        Answer answer = Get("/" + name);
        EXPECT_EQ(answer.code, row.code);
        if (row.code == 0) {
            // A build shows the page as it is now; a load, as it was built.
            EXPECT_EQ(answer.response.body, row.bBuilt ? ReadAll(page) : name);
        }
        EXPECT_EQ(engine->GetBuildCounter(), dwBuild + (row.bBuilt ? 2 : 1));
    }
}

// A named pipe where a page is expected is no page. Opening it must not wait
// for a writer: the request would hold the table, and with it every request
// of the application, until one came.
TEST_F(ZYTEnginePages, ANamedPipeIsNoPageAndHoldsNothingUp) {
    Start();
    const std::string fifo = site.DocumentRoot() + "pipe.zyt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::promise<Answer> answered;
    std::future<Answer> answer = answered.get_future();
    std::thread request([&] { answered.set_value(Get("/pipe.zyt")); });
    const bool bAnswered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!bAnswered) {
        // Let the waiting open go: it then meets a writer that goes at once.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    request.join();
    EXPECT_TRUE(bAnswered) << "the request waited for a writer";
    Answer result = answer.get();
    EXPECT_EQ(result.code, static_cast<std::uint32_t>(ZYT_ERROR_SCRIPT_NOT_FOUND));
    EXPECT_EQ(result.response.statusCode, 404u);
}

TEST_F(ZYTEnginePages, RetiredBuildsStayUntilTheirLastRequestEnds) {
    Start();
    site.WriteFile("root/page.zyt", std::string("v0") + kWait);
    Gate gate;
    Answer held;
    std::thread holder([&] { held = Get("/page.zyt", gate.Hook(1)); });
    ASSERT_TRUE(gate.WaitEntered(1));

    // Two more builds while the first is still running: build 0 waits in
    // the retired table, build 1 was never used and goes at once.
    for (const char* version : {"v1", "v2"}) {
        Rewrite(site, "root/page.zyt", std::string(version) + kWait);
        EXPECT_EQ(Get("/page.zyt").response.body, version);
    }
    EXPECT_EQ(engine->GetBuildCounter(), 3u);
    engine->Flush();
    EXPECT_TRUE(Exists(Module(0, ".so")));
    EXPECT_TRUE(Exists(Module(0, ".data")));
    EXPECT_FALSE(Exists(Module(1, ".so")));
    EXPECT_FALSE(Exists(Module(1, ".data")));

    gate.Release(1);
    holder.join();
    EXPECT_EQ(held.code, 0u);
    EXPECT_EQ(held.response.body, "v0");
    engine->Flush();
    EXPECT_FALSE(Exists(Module(0, ".so")));
    EXPECT_FALSE(Exists(Module(0, ".data")));
    EXPECT_TRUE(Exists(Module(2, ".so")));
}

TEST_F(ZYTEnginePages, WithoutTheSourceCheckEditsHaveNoEffect) {
    Start(false);
    site.WriteFile("root/page.zyt", "one");
    EXPECT_EQ(Get("/page.zyt").response.body, "one");
    Rewrite(site, "root/page.zyt", "two");
    EXPECT_EQ(Get("/page.zyt").response.body, "one");
    // Listed, the page keeps its module also after a restart...
    Start(false);
    EXPECT_EQ(Get("/page.zyt").response.body, "one");
    EXPECT_EQ(engine->GetBuildCounter(), 1u);
    // ...until the engine starts without its module list.
    engine.reset();
    ASSERT_EQ(::unlink((site.ModulesDir() + kApp + ".mdl").c_str()), 0);
    Start(false);
    EXPECT_EQ(Get("/page.zyt").response.body, "two");
}

// With the source check on, a page changed before a request starts is what
// that request runs, however soon after the change it comes; and a page left
// unchanged is served again without a build. The page is changed in place
// (as an editor saving over it) and by a new file renamed over it.
TEST_F(ZYTEnginePages, APageChangedJustBeforeARequestIsWhatTheRequestRuns) {
    constexpr int kRounds = 100;
    Start();
    const std::string page = site.WriteFile("root/fresh.zyt", "first");
    ASSERT_EQ(Get("/fresh.zyt").response.body, "first");
    for (int i = 0; i < kRounds; ++i) {
        const std::string content = "round " + std::to_string(i);
        if (i % 2 == 0) {
            WriteAll(page, content);
        } else {
            WriteAll(page + ".next", content);
            ASSERT_EQ(::rename((page + ".next").c_str(), page.c_str()), 0);
        }
        Answer answer = Get("/fresh.zyt");
        ASSERT_EQ(answer.code, 0u) << answer.response.body;
        ASSERT_EQ(answer.response.body, content);
        const std::uint32_t dwBuilds = engine->GetBuildCounter();
        ASSERT_EQ(Get("/fresh.zyt").response.body, content);
        ASSERT_EQ(engine->GetBuildCounter(), dwBuilds);
    }
}

TEST_F(ZYTEnginePages, CompileErrorAnswersWithItsLogAndLeavesTheOldBuild) {
    Start();
    site.WriteFile("root/page.zyt", "fine");
    EXPECT_EQ(Get("/page.zyt").response.body, "fine");

    Rewrite(site, "root/page.zyt", "<% undeclared_thing(); %>");
    Answer broken = Get("/page.zyt");
    EXPECT_EQ(broken.code, static_cast<std::uint32_t>(ZYT_ERROR_COMPILER_FAILED));
    EXPECT_EQ(broken.response.status, "500 Internal Server Error");
    EXPECT_EQ(broken.response.statusCode, 500u);
    EXPECT_EQ(broken.response.headers, "Content-type: text/plain\r\n\r\n");
    EXPECT_EQ(broken.response.headerSends, 1);
    // The page's own line of the error first, then the compiler's log.
    EXPECT_EQ(broken.response.body.rfind("Errors in ", 0), 0u);
    EXPECT_NE(broken.response.body.find("page.zyt:1:4: error: 'undeclared_thing' was not declared"),
              std::string::npos)
        << broken.response.body;
    EXPECT_NE(broken.response.body.find("\r\n\r\nCompiler error:\r\n\r\n"), std::string::npos);
    EXPECT_EQ(engine->GetBuildCounter(), 1u);
    EXPECT_TRUE(Exists(Module(0, ".so")));
    EXPECT_FALSE(Exists(Module(1, ".data")));
    EXPECT_FALSE(Exists(site.EngineDir() + "ZYT_1_" + kApp + ".cpp"));

    // Mended, the page builds under the number the failed build did not use.
    Rewrite(site, "root/page.zyt", "mended");
    EXPECT_EQ(Get("/page.zyt").response.body, "mended");
    EXPECT_TRUE(Exists(Module(1, ".so")));
    EXPECT_FALSE(Exists(Module(0, ".so")));
}

TEST_F(ZYTEnginePages, ExceptionsOfThePage) {
    Start();
    site.WriteFile("root/throw.zyt",
                   "<%!global:#define ZYT_PAGE_SESSION false\n%>"
                   "<% const ZYTString q = Request.RawQueryString; %>before "
                   "<% if (q == \"zyt\") throw ZYTException(\"boom\", 7);"
                   " if (q == \"int\") throw 5; %>after");
    Answer plain = Get("/throw.zyt");
    EXPECT_EQ(plain.response.body, "before after");
    // No session for this page, so no session cookie.
    EXPECT_EQ(plain.response.GetHeader("Set-Cookie"), "");

    Answer zyt = Get("/throw.zyt?zyt");
    EXPECT_EQ(zyt.code, 0u);
    EXPECT_EQ(zyt.response.statusCode, 200u);
    EXPECT_EQ(zyt.response.body,
              "before ZYT Exception | Type: " + std::string(ZYTException().GetType().GetPtr()) +
                  " | Message: boom");

    Answer other = Get("/throw.zyt?int");
    EXPECT_EQ(other.code, static_cast<std::uint32_t>(ZYT_ERROR_MODULE_EXCEPTION));
    EXPECT_EQ(other.response.statusCode, 500u);
    // The page keeps serving.
    EXPECT_EQ(Get("/throw.zyt").response.body, "before after");
}

TEST_F(ZYTEnginePages, PoolingTimeZeroLoadsAndFreesForEveryRequest) {
    Start();
    site.WriteFile("root/once.zyt",
                   std::string("<%!global:#define ZYT_PAGE_TIMEOUT 0\n%>") +
                       "<%!onload:if (Application(\"refuse\").GetInt()) return false;"
                       "Application.SetValue(\"loads\", Application(\"loads\").GetInt() + 1);%>"
                       "<%!onfree:Application.SetValue(\"frees\", Application(\"frees\").GetInt() "
                       "+ 1);%>" +
                       kWait + "ok");
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(Get("/once.zyt").response.body, "ok");
        EXPECT_EQ(AppInt("loads"), i);
        EXPECT_EQ(AppInt("frees"), i);
    }

    // Two overlapping requests share one load; the module is freed when the
    // second of them ends.
    Gate gate;
    Answer a, b;
    std::thread first([&] { a = Get("/once.zyt", gate.Hook(1)); });
    ASSERT_TRUE(gate.WaitEntered(1));
    std::thread second([&] { b = Get("/once.zyt", gate.Hook(2)); });
    ASSERT_TRUE(gate.WaitEntered(2));
    EXPECT_EQ(AppInt("loads"), 3);
    gate.Release(1);
    first.join();
    EXPECT_EQ(AppInt("frees"), 2);
    gate.Release(2);
    second.join();
    EXPECT_EQ(AppInt("frees"), 3);
    EXPECT_EQ(a.response.body, "ok");
    EXPECT_EQ(b.response.body, "ok");

    // A refused load is code 12 and leaves nothing loaded to free.
    engine->GetApplication().SetValue("refuse", 1);
    Answer refused = Get("/once.zyt");
    EXPECT_EQ(refused.code, static_cast<std::uint32_t>(ZYT_ERROR_MODULE_LOAD));
    EXPECT_EQ(refused.response.body, std::string(kErrorPrefix) + "Could not load the DLL module.");
    EXPECT_EQ(AppInt("frees"), 3);
    engine->GetApplication().SetValue("refuse", 0);

    // Static data of another size than the module reports: code 14 for every
    // request until the file is right again; no rebuild meanwhile.
    const std::string data = ReadAll(Module(0, ".data"));
    for (const std::string& wrong : {data + "x", data.substr(0, data.size() - 1)}) {
        WriteAll(Module(0, ".data"), wrong);
        EXPECT_EQ(Get("/once.zyt").code,
                  static_cast<std::uint32_t>(ZYT_ERROR_MODULE_NO_EXECSCRIPT));
    }
    WriteAll(Module(0, ".data"), data);
    EXPECT_EQ(Get("/once.zyt").response.body, "ok");
    EXPECT_EQ(engine->GetBuildCounter(), 1u);
}

TEST_F(ZYTEnginePages, ApplicationLocksAreGivenBackAfterLoadAndPage) {
    ZYTTestPlugin plugin("ZYTTestAppManager");
    ASSERT_TRUE(appBroker.Load(plugin.Path().c_str()));
    Start();
    site.WriteFile("root/lock.zyt",
                   "<%!global:#define ZYT_PAGE_SESSION false\n%>"
                   "<% Application.Lock(); %>locked");
    const std::string calls = std::string("calls:FullUnlock:") + kApp;
    EXPECT_EQ(Get("/lock.zyt").response.body, "locked");
    EXPECT_EQ(plugin.Get(calls), 2u);  // after OnLoad and after the page
    EXPECT_EQ(Get("/lock.zyt").response.body, "locked");
    EXPECT_EQ(plugin.Get(calls), 3u);

    // A store that cannot give the locks back fails the request with 35.
    plugin.Set("result:FullUnlock", 0);
    Answer failed = Get("/lock.zyt");
    EXPECT_EQ(failed.code, static_cast<std::uint32_t>(ZYT_ERROR_FULL_UNLOCK));
    EXPECT_EQ(failed.response.body.rfind("locked", 0), 0u);
    engine.reset();
}

TEST_F(ZYTEnginePages, SessionPagesKeepTheVisitorsValues) {
    Start();
    site.WriteFile("root/count.zyt",
                   "<% Session.SetValue(\"n\", Session(\"n\").GetInt() + 1); %>"
                   "<%= ZYTString(Session(\"n\").GetInt()) %>");
    Answer fresh = Get("/count.zyt");
    EXPECT_EQ(fresh.response.body, "1");
    const std::string id = SessionCookie(fresh.response);
    ASSERT_FALSE(id.empty()) << fresh.response.headers;

    Answer back = Get("/count.zyt", nullptr, {{"Cookie", "ZYTSessionID=" + id}});
    EXPECT_EQ(back.response.body, "2");
    EXPECT_EQ(back.response.GetHeader("Set-Cookie"), "");

    // An unknown identifier, and one whose session expired (20 minutes of
    // idleness), get a new session under a new identifier.
    Answer unknown = Get("/count.zyt", nullptr, {{"Cookie", "ZYTSessionID=nosuchsession"}});
    EXPECT_EQ(unknown.response.body, "1");
    EXPECT_NE(SessionCookie(unknown.response), "");
    EXPECT_NE(SessionCookie(unknown.response), "nosuchsession");

    engine->Flush(std::time(nullptr) + 21 * 60);
    Answer expired = Get("/count.zyt", nullptr, {{"Cookie", "ZYTSessionID=" + id}});
    EXPECT_EQ(expired.response.body, "1");
    const std::string renewed = SessionCookie(expired.response);
    EXPECT_NE(renewed, "");
    EXPECT_NE(renewed, id);
}

TEST_F(ZYTEnginePages, TheSessionCookieIsHttpOnlyLaxAndSecureOverHttps) {
    Start();
    site.WriteFile("root/count.zyt", "<% Session.SetValue(\"n\", 1); %>ok");
    for (const char* https : {"off", "on"}) {
        SCOPED_TRACE(https);
        ZYTTestRequest request;
        request.url = "/count.zyt";
        request.variables = {{"HTTPS", https}};
        Answer answer = RunRequest(server, *engine, request);
        const std::string id = SessionCookie(answer.response);
        ASSERT_FALSE(id.empty()) << answer.response.headers;
        std::string expected = "ZYTSessionID=" + id + "; path=/";
        if (std::string(https) == "on") {
            expected += "; secure";
        }
        expected += "; HttpOnly; SameSite=Lax";
        EXPECT_EQ(answer.response.GetHeader("Set-Cookie"), expected);
    }
}

// Two requests of one session at once: each reads, waits and writes back;
// without the session's lock the later store would lose the earlier count.
TEST_F(ZYTEnginePages, RequestsOfOneSessionRunOneAtATime) {
    Start();
    site.WriteFile("root/count.zyt",
                   "<% int n = Session(\"n\").GetInt(); Request.GetServerVariable(\"ZYT_TEST_PAUSE\");"
                   " Session.SetValue(\"n\", n + 1); %><%= ZYTString(n + 1) %>");
    Answer first = Get("/count.zyt");
    const std::string id = SessionCookie(first.response);
    ASSERT_FALSE(id.empty());
    const std::vector<std::pair<std::string, std::string>> cookie = {{"Cookie", "ZYTSessionID=" + id}};
    auto pause = [](const std::string& name) {
        if (name == "ZYT_TEST_PAUSE") {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                EXPECT_EQ(Get("/count.zyt", pause, cookie).code, 0u);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(Get("/count.zyt", nullptr, cookie).response.body, std::to_string(1 + 8 * 25 + 1));
    EXPECT_EQ(sessionBroker.GetLocks().GetCount(), 0u);

    // A request that cannot get its session in time is answered with 31.
    sessionBroker.SetLockTimeout(50);
    ASSERT_TRUE(sessionBroker.GetLocks().Lock(kApp, id.c_str(), 0));
    EXPECT_EQ(Get("/count.zyt", nullptr, cookie).code,
              static_cast<std::uint32_t>(ZYT_ERROR_SESSION_RETRIEVE));
    sessionBroker.GetLocks().Unlock(kApp, id.c_str());
    EXPECT_EQ(Get("/count.zyt", nullptr, cookie).code, 0u);
}

// A flood of new visitors cannot make the store grow past its limit; the
// idlest sessions go first, a returning recent visitor keeps hers.
TEST_F(ZYTEnginePages, InMemorySessionsAreBoundedIdlestFirst) {
    Start();
    sessionBroker.SetMaxSessions(64);
    site.WriteFile("root/count.zyt",
                   "<% Session.SetValue(\"n\", Session(\"n\").GetInt() + 1); %>"
                   "<%= ZYTString(Session(\"n\").GetInt()) %>");
    const std::string oldest = SessionCookie(Get("/count.zyt").response);
    // Made idle by its time; the flood's sessions are all newer.
    {
        ZYTSession stored;
        ASSERT_EQ(sessionBroker.GetSession(oldest.c_str(), stored, kApp), 0u);
        stored.RefreshTime(stored.GetTime() - 600);
        ASSERT_EQ(sessionBroker.SetSession(stored, kApp), 0u);
    }
    std::string recent;
    for (int i = 0; i < 200; ++i) {
        recent = SessionCookie(Get("/count.zyt").response);
    }
    EXPECT_GT(sessionBroker.GetEvictedCount(), 0u);
    ZYTSession probe;
    EXPECT_EQ(sessionBroker.GetSession(oldest.c_str(), probe, kApp), ZYTSessionBroker::NOT_FOUND);
    EXPECT_EQ(Get("/count.zyt", nullptr, {{"Cookie", "ZYTSessionID=" + recent}}).response.body, "2");
    // 201 sessions were made; what is left stays within the limit and the
    // batch a full store discards (a sixteenth of it).
    const std::uint64_t kept = 201 - sessionBroker.GetEvictedCount();
    EXPECT_LE(kept, 64u);
    EXPECT_GE(kept, 60u);
}

TEST_F(ZYTEnginePages, StaticPageModeWritesTheHtmlFileAndConfirms) {
    Start();
    site.WriteFile("root/news/news.zyt",
                   "<%!global:#define ZYT_PAGE_STATIC true\n#define ZYT_PAGE_SESSION false\n%>"
                   "News <%= 1 + 1 %>");
    const std::string html = site.DocumentRoot() + "news/news.html";
    WriteAll(html, "an older version, longer than the new one");
    Answer converted = Get("/news/news.zyt");
    EXPECT_EQ(converted.code, 0u);
    EXPECT_EQ(ReadAll(html), "News 2");
    EXPECT_EQ(converted.response.body,
              "OK\r\n\r\n<BR><BR><BR><HTML><BODY><FONT face=\"Verdana\" size=2><B>The script "
              "file: <BR><BR> &nbsp;&nbsp;&nbsp;&nbsp; <I><FONT "
              "color=#900000>http://localhost/news/news.zyt</FONT></I><BR><BR> is successfully "
              "converted to the static HTML file:<BR><BR> &nbsp;&nbsp;&nbsp;&nbsp; <I><A "
              "href=\"http://localhost/news/news.html\">http://localhost/news/news.html</A></I></"
              "B></FONT></BODY></HTML>");

    // A static file that cannot be written: code 34 and no confirmation.
    // (A directory in its place stands for a directory the server may not
    // write to, which holds also for a test run with every permission.)
    ASSERT_EQ(::unlink(html.c_str()), 0);
    ASSERT_EQ(::mkdir(html.c_str(), 0755), 0);
    Answer refused = Get("/news/news.zyt");
    EXPECT_EQ(refused.code, static_cast<std::uint32_t>(ZYT_ERROR_STATIC_PAGE_SAVE));
    EXPECT_EQ(refused.response.body.find("successfully converted"), std::string::npos);
    ::rmdir(html.c_str());
}

// A build holds the active table's lock while the compiler runs. A flush
// meanwhile skips that table rather than wait for the build: it returns while
// the compiler is still held, and the idle module it would free stays loaded
// until a flush after the build.
TEST_F(ZYTEnginePages, ABuildLeavesTheTableToFlushesAndLoadedPages) {
    // While "<program>.hold" exists, the compiler reports that it started
    // and waits for "<program>.release" (giving up after a few minutes, so
    // that a failed test cannot leave it behind).
    compilerProgram = site.WriteFile("engine/held-g++",
                                     "#!/bin/sh\n"
                                     "if [ -e \"$0.hold\" ]; then\n"
                                     "  : > \"$0.started\"\n"
                                     "  i=0\n"
                                     "  while [ ! -e \"$0.release\" ] && [ $i -lt 20000 ]; do\n"
                                     "    sleep 0.01; i=$((i + 1))\n"
                                     "  done\n"
                                     "fi\n"
                                     "exec g++ \"$@\"\n");
    ASSERT_EQ(::chmod(compilerProgram.c_str(), 0755), 0);
    Start();
    site.WriteFile("root/idle.zyt", std::string(kCounting) + "idle");
    site.WriteFile("root/slow.zyt", "slow");
    ASSERT_EQ(Get("/idle.zyt").response.body, "idle");

    site.WriteFile("engine/held-g++.hold", "");
    std::atomic<bool> bAnswered{false};
    Answer slow;
    std::thread request([&] {
        slow = Get("/slow.zyt");
        bAnswered = true;
    });
    bool bStarted = false;
    for (int i = 0; i < 24000 && !bStarted; ++i) {
        bStarted = Exists(compilerProgram + ".started");
        if (!bStarted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_TRUE(bStarted) << "the compiler did not start";

    // The compiler runs until the release file exists; a flush that waited
    // for the build could not return before it is created (the bound stays
    // below the engine's 60-second limit for a compiler run).
    std::promise<void> flushed;
    std::future<void> done = flushed.get_future();
    std::thread flusher([&] {
        engine->Flush(std::time(nullptr) + 3600);
        flushed.set_value();
    });
    const bool bReturned =
        bStarted && done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(bReturned) << "the flush waited for the build";
    EXPECT_FALSE(bAnswered);
    // The build does not hold the table while its tools run: the flush freed
    // the idle module, and a loaded page answers meanwhile.
    EXPECT_EQ(AppInt("frees"), 1);
    EXPECT_EQ(Get("/idle.zyt").response.body, "idle");
    EXPECT_FALSE(bAnswered);

    site.WriteFile("engine/held-g++.release", "");
    request.join();
    flusher.join();
    EXPECT_EQ(slow.code, 0u) << slow.response.body;
    EXPECT_EQ(slow.response.body, "slow");
    EXPECT_EQ(engine->GetBuildCounter(), 2u);
    EXPECT_EQ(Get("/slow.zyt").response.body, "slow");
}

TEST_F(ZYTEnginePages, PagesBuildSideBySideEachOnce) {
    // Every compiler run adds a line to "<program>.starts", then waits for
    // "<program>.release" (giving up after a few minutes).
    compilerProgram = site.WriteFile("engine/gated-g++",
                                     "#!/bin/sh\n"
                                     "echo >> \"$0.starts\"\n"
                                     "i=0\n"
                                     "while [ ! -e \"$0.release\" ] && [ $i -lt 20000 ]; do\n"
                                     "  sleep 0.01; i=$((i + 1))\n"
                                     "done\n"
                                     "exec g++ \"$@\"\n");
    ASSERT_EQ(::chmod(compilerProgram.c_str(), 0755), 0);
    Start();
    site.WriteFile("root/a.zyt", "a");
    site.WriteFile("root/b.zyt", "b");
    auto starts = [&] {
        std::ifstream in(compilerProgram + ".starts");
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
        }
        return n;
    };

    // Two requests of a and one of b, all at once.
    const char* const targets[] = {"/a.zyt", "/a.zyt", "/b.zyt"};
    Answer answers[3];
    std::vector<std::thread> requests;
    for (int i = 0; i < 3; ++i) {
        requests.emplace_back([&, i] { answers[i] = Get(targets[i]); });
    }
    // Both pages build at once where there are two processors; a second
    // build of a never starts.
    const int expected = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    for (int i = 0; i < 12000 && starts() < expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(starts(), expected);

    site.WriteFile("engine/gated-g++.release", "");
    for (std::thread& request : requests) {
        request.join();
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_EQ(answers[i].code, 0u) << answers[i].response.body;
        EXPECT_EQ(answers[i].response.body, std::string(targets[i]).substr(1, 1));
    }
    EXPECT_EQ(starts(), 2);
    EXPECT_EQ(engine->GetBuildCounter(), 2u);
}

// The module list across restarts of the whole extension. The site's
// compiler command counts its runs, so a test can tell a build from a load.
class ZYTEngineRestart : public ::testing::Test {
protected:
    ZYTEngineRestart() : server(site.DocumentRoot()) {
        const std::string counter = site.WriteFile(
            "engine/counting-g++", "#!/bin/sh\necho >> \"$0.runs\"\nexec g++ \"$@\"\n");
        ::chmod(counter.c_str(), 0755);
        ZYTTestSite::Settings settings = site.DefaultSettings();
        for (auto& setting : settings) {
            if (setting.first == "CompilerCmdLine") {
                setting.second.replace(0, setting.second.find(' '), counter);
            }
        }
        site.WriteConfig(settings);
    }
    int Compiles() const {
        const std::string runs = ReadAll(site.EngineDir() + "counting-g++.runs");
        return static_cast<int>(runs.size());
    }
    std::string Get(const char* url) {
        ZYTTestRequest request;
        request.url = url;
        return server.Execute(request).body;
    }
    std::string List() const { return site.ModulesDir() + kApp + ".mdl"; }

    ZYTTestSite site;
    ZYTTestServer server;
};

TEST_F(ZYTEngineRestart, ListedPagesLoadWithoutABuildAndDamagedListsAreIgnored) {
    ASSERT_TRUE(server.Load(site.EngineDir())) << server.GetLoadError();
    site.WriteFile("root/a.zyt", "a");
    site.WriteFile("root/b.zyt", "b");
    EXPECT_EQ(Get("/a.zyt"), "a");
    EXPECT_EQ(Get("/b.zyt"), "b");
    ASSERT_EQ(Compiles(), 2);

    // An unchanged page loads its listed module; a changed one builds under
    // a number above every listed one.
    Rewrite(site, "root/b.zyt", "b2");
    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(Get("/a.zyt"), "a");
    EXPECT_EQ(Compiles(), 2);
    EXPECT_EQ(Get("/b.zyt"), "b2");
    EXPECT_EQ(Compiles(), 3);
    EXPECT_TRUE(Exists(site.ModulesDir() + "ZYT_2_" + kApp + ".so"));

    // A list with a wrong magic, or one that ends inside its records, leaves
    // the table empty: the unchanged page is built again.
    struct Row {
        const char* name;
        std::size_t at;  // the byte to replace, npos for none
        char byte;
        std::size_t cut;  // bytes cut off the end
    } rows[] = {
        {"wrong magic", 2, 'X', 0},
        {"truncated", std::string::npos, 0, 5},
        {"record count too high", 8, 0x7f, 0},
    };
    int compiles = Compiles();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string list = ReadAll(List());
        ASSERT_GT(list.size(), 12u);
        if (row.at != std::string::npos) {
            list[row.at] = row.byte;
        }
        WriteAll(List(), list.substr(0, list.size() - row.cut));
        ASSERT_TRUE(server.Restart());
        EXPECT_EQ(Get("/a.zyt"), "a");
        EXPECT_EQ(Compiles(), ++compiles);
    }
}

// Many requests for several pages of two applications at once, while one
// page is rebuilt and the maintenance work runs: every answer is complete
// and right, and a thread that saw the new build never sees the old again.
TEST_F(ZYTEnginePages, ManyThreadsTwoApplicationsWhileAPageIsRebuilt) {
    Start();
    ZYTEngine other(info, "w3svc_1_root_b", appBroker, sessionBroker);
    auto Body = [](const std::string& text) {
        std::string body;
        for (int i = 0; i < 300; ++i) {
            body += text;
        }
        return body;
    };
    auto Page = [](const std::string& text) {
        return "<% for (int i = 0; i < 300; ++i) { %>" + text + "<% } %>";
    };
    struct Target {
        ZYTEngine* engine;
        const char* url;
        const char* text;
    };
    const Target targets[] = {
        {engine.get(), "/one.zyt", "one-1 "},
        {engine.get(), "/two.zyt", "two "},
        {&other, "/b/one.zyt", "b-one "},
        {&other, "/b/two.zyt", "b-two "},
    };
    for (const Target& target : targets) {
        site.WriteFile(std::string("root") + target.url, Page(target.text));
    }

    const int kThreads = 4;
    const int kRequests = 24;
    std::atomic<int> served{0};
    std::atomic<bool> done{false};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            bool bSeenNew = false;
            for (int i = 0; i < kRequests; ++i) {
                const Target& target = targets[(t + i) % 4];
                ZYTTestRequest request;
                request.url = target.url;
                Answer answer = RunRequest(server, *target.engine, request);
                const std::string& body = answer.response.body;
                bool bRight = answer.code == 0 && answer.response.statusCode == 200 &&
                              answer.response.headerSends == 1;
                if (target.url == std::string("/one.zyt")) {
                    const bool bNew = body == Body("one-2 ");
                    bRight = bRight && (bNew || (!bSeenNew && body == Body("one-1 ")));
                    bSeenNew = bSeenNew || bNew;
                } else {
                    bRight = bRight && body == Body(target.text);
                }
                if (!bRight && failures[t].empty()) {
                    failures[t] = std::string(target.url) + " gave code " +
                                  std::to_string(answer.code) + ": " + body.substr(0, 80);
                }
                ++served;
            }
        });
    }
    // The maintenance work, freeing every idle module it finds.
    std::thread maintenance([&] {
        while (!done) {
            engine->Flush(std::time(nullptr) + 3600);
            other.Flush(std::time(nullptr) + 3600);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    while (served < kThreads * kRequests / 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Rewrite(site, "root/one.zyt", Page("one-2 "));
    for (std::thread& thread : threads) {
        thread.join();
    }
    done = true;
    maintenance.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
    }
    ZYTTestRequest request;
    request.url = "/one.zyt";
    EXPECT_EQ(RunRequest(server, *engine, request).response.body, Body("one-2 "));
    EXPECT_EQ(engine->GetBuildCounter(), 3u);
    EXPECT_EQ(other.GetBuildCounter(), 2u);
}
