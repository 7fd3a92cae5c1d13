// The session-manager plug-in against a real redis-server.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTRedisTestServer.h"
#include "ZYTSessionManager.h"

namespace fs = std::filesystem;

namespace {

// The value Get is expected to return when nothing is stored under an identifier, kept apart from
// 31, the code Get returns when Redis cannot answer.
constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// A private copy of the plug-in with its settings beside it, loaded as the
// engine loads it.
class SessionPlugin {
public:
    // RTLD_NOW makes unresolved symbols fail here rather than at the first call. Each test
    // installs its own copy in its own directory, so every SessionPlugin loads as a module of its
    // own, with its own settings file and pool.
    explicit SessionPlugin(const std::string& dir) {
        m_pModule = dlopen((dir + "ZYTRedisSessionManager.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_pModule == nullptr) {
            throw std::runtime_error(dlerror());
        }
        // Looks up the exported entry points by name; the pointer types come from
        // ZYTSessionManager.h.
        Get = reinterpret_cast<ZYTSESMNG_GETSESSIONPROC>(dlsym(m_pModule, "_ZYTSESMNG_GetSession"));
        Set = reinterpret_cast<ZYTSESMNG_SETSESSIONPROC>(dlsym(m_pModule, "_ZYTSESMNG_SetSession"));
        Flush = reinterpret_cast<ZYTSESMNG_BOOLPROC>(dlsym(m_pModule, "_ZYTSESMNG_Flush"));
        OnLoad = reinterpret_cast<ZYTSESMNG_BOOLPROC>(dlsym(m_pModule, "_ZYTSESMNG_OnLoad"));
        OnUnload = reinterpret_cast<ZYTSESMNG_VOIDPROC>(dlsym(m_pModule, "_ZYTSESMNG_OnUnload"));
    }
    // OnUnload runs before dlclose so the plug-in can close its connections while its code is
    // still mapped. It is also called when OnLoad returned false.
    ~SessionPlugin() {
        OnUnload();
        dlclose(m_pModule);
    }

    ZYTSESMNG_GETSESSIONPROC Get;
    ZYTSESMNG_SETSESSIONPROC Set;
    ZYTSESMNG_BOOLPROC Flush;
    ZYTSESMNG_BOOLPROC OnLoad;
    ZYTSESMNG_VOIDPROC OnUnload;

private:
    void* m_pModule;
};

class ZYTRedisSessionManagerTest : public ::testing::Test {
protected:
    // ASSERT here stops the test before its body when Redis cannot start. The plug-in copy lives
    // under the server's temporary directory, so it is removed together with the server.
    void SetUp() override {
        ASSERT_TRUE(redis.Start()) << redis.Error();
        dir = redis.InstallPlugins(redis.Dir() + "plugin");
        plugin.reset(new SessionPlugin(dir));
        ASSERT_TRUE(plugin->OnLoad());
    }

    // Keys the session by its own identifier, as the engine does.
    static std::uint32_t Store(SessionPlugin& plugin, const char* app, const ZYTSession& session) {
        return plugin.Set(app, session.GetSessionID(), session);
    }

    ZYTRedisTestServer redis;
    std::string dir;
    // Declared after redis, so it is destroyed first: the plug-in unloads while the server and its
    // directory still exist.
    std::unique_ptr<SessionPlugin> plugin;
    const ZYTString app = "/LM/W3SVC/1/ROOT";
};

// Uses the steady clock so that changes to the wall clock cannot disturb the time-out checks.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST_F(ZYTRedisSessionManagerTest, StoresASessionAndReadsItBackUnderItsIdentifier) {
    ZYTSession session;
    session.Timeout = 30;
    session.SetValue("n", 3);
    // Bytes 0 and 0xff check that binary values survive the store and come back unchanged.
    ZYTBuffer bytes(3);
    bytes.GetPtr()[0] = 0;
    bytes.GetPtr()[1] = 0xff;
    bytes.GetPtr()[2] = 'x';
    session.GetValue("blob").SetBinaryData(bytes);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), session), 0u);

    ZYTSession read;  // as the engine does: a new session, filled in
    ASSERT_EQ(plugin->Get(app, session.GetSessionID(), read), 0u);
    EXPECT_EQ(read.GetSessionID(), session.GetSessionID());
    EXPECT_EQ(read.Timeout, 30u);
    // The stored time must come back exactly, so a read is expected not to refresh it.
    EXPECT_EQ(read.GetTime(), session.GetTime());
    EXPECT_EQ(read.GetValue("n").GetType(), ZYTVariant::TYPE_INT);
    EXPECT_EQ(read.GetValue("n").GetInt(), 3);
    ZYTBuffer back;
    read.GetValue("blob").GetBinaryData(back);
    ASSERT_EQ(back.GetSize(), 3u);
    EXPECT_EQ(back.GetPtr()[1], 0xff);

    // Stored again: the later state replaces the earlier one.
    read.SetValue("n", 4);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), read), 0u);
    ZYTSession again;
    ASSERT_EQ(plugin->Get(app, session.GetSessionID(), again), 0u);
    EXPECT_EQ(again.GetValue("n").GetInt(), 4);
    EXPECT_TRUE(plugin->Flush());

    // A strong identifier (56 letters) is stored and found the same way.
    ZYTSession::SetStrongIDs(true);
    ZYTSession strong;
    ZYTSession::SetStrongIDs(false);
    ASSERT_EQ(strong.GetSessionID().Length(), 56u);
    strong.SetValue("n", 9);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), strong), 0u);
    ZYTSession strongRead;
    ASSERT_EQ(plugin->Get(app, strong.GetSessionID(), strongRead), 0u);
    EXPECT_EQ(strongRead.GetValue("n").GetInt(), 9);
}

TEST_F(ZYTRedisSessionManagerTest, UnknownForeignAndMadeUpIdentifiersAreNoSession) {
    ZYTSession session;
    session.SetValue("n", 1);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), session), 0u);
    ZYTSession read;
    // Captured so that the end of the test can show that none of the failed lookups wrote into
    // read.
    const ZYTString id = read.GetSessionID();
    // Another application does not see it.
    EXPECT_EQ(plugin->Get("/LM/W3SVC/1/ROOT/shop", session.GetSessionID(), read), kNotFound);
    // Identifiers the plug-in never issued: wrong letters, empty, too short, lower case, one
    // letter too long, and a wildcard character. Each must be reported as no session, not as a
    // failure.
    const char* rows[] = {"AAAAAAAAAAAAAAAAAAAAAAAA", "", "short", "aaaaaaaaaaaaaaaaaaaaaaaa",
                          "AAAAAAAAAAAAAAAAAAAAAAAAA", "*"};
    for (const char* row : rows) {
        EXPECT_EQ(plugin->Get(app, row, read), kNotFound) << row;
    }
    EXPECT_EQ(read.GetSessionID(), id);  // untouched
    EXPECT_EQ(read.GetValues().GetCount(), 0u);
}

TEST_F(ZYTRedisSessionManagerTest, RedisExpiresASessionAtTheEndOfItsIdleTime) {
    ZYTSession session;
    session.Timeout = 20;
    session.SetValue("n", 1);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), session), 0u);
    // Built by hand: the default KeyPrefix "zyt:", then "session:", the application path, a colon
    // and the identifier.
    const std::string key = "zyt:session:/LM/W3SVC/1/ROOT:" + std::string(session.GetSessionID().GetPtr());
    // 20 minutes and one second after its last refresh, less the time since.
    long long ttl = std::stoll(redis.Command({"PTTL", key}));
    // Worked out: 20 minutes is 1,200,000 ms, plus 1000 ms, giving 1,201,000. The lower bound
    // allows 3 s between the Store and the PTTL.
    EXPECT_LE(ttl, 1201000);
    EXPECT_GT(ttl, 1201000 - 3000);

    // Timeout 0: gone once a second has passed.
    ZYTSession brief;
    // By the same rule, Timeout 0 gives a TTL of 0 + 1000 ms. Sleeping 2.1 s leaves a margin
    // beyond it.
    brief.Timeout = 0;
    brief.SetValue("n", 1);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), brief), 0u);
    ZYTSession read;
    EXPECT_EQ(plugin->Get(app, brief.GetSessionID(), read), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(plugin->Get(app, brief.GetSessionID(), read), kNotFound);

    // Idle beyond its time already when stored: not kept.
    ZYTSession stale;
    stale.Timeout = 1;
    // The last refresh is set 120 s back with a 1-minute timeout: 60 + 1 s is already past. Set
    // still reports 0, but nothing can be read back.
    stale.RefreshTime(stale.GetTime() - 120);
    stale.SetValue("n", 1);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), stale), 0u);
    EXPECT_EQ(plugin->Get(app, stale.GetSessionID(), read), kNotFound);
    // The expired store must not disturb a session stored earlier.
    EXPECT_EQ(plugin->Get(app, session.GetSessionID(), read), 0u);
}

TEST_F(ZYTRedisSessionManagerTest, ReportsRedisFailuresWithinTheTimeoutAndRecovers) {
    ZYTSession session;
    session.SetValue("n", 1);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), session), 0u);

    redis.Stop();
    ZYTSession read;
    auto start = std::chrono::steady_clock::now();
    // With the server stopped, Get gives 31 and Set gives 30. Both must return within 2.5 s, given
    // the Timeout = 1000 written by InstallPlugins.
    EXPECT_EQ(plugin->Get(app, session.GetSessionID(), read), 31u);
    EXPECT_EQ(Store(*plugin, app.GetPtr(), session), 30u);
    EXPECT_LT(SecondsSince(start), 2.5);

    // Back (empty: the test server keeps nothing on disk): the same loaded
    // plug-in works again.
    ASSERT_TRUE(redis.Start()) << redis.Error();
    // Not found rather than 31: the same loaded pool reaches the restarted server by itself.
    EXPECT_EQ(plugin->Get(app, session.GetSessionID(), read), kNotFound);
    EXPECT_EQ(Store(*plugin, app.GetPtr(), session), 0u);
    EXPECT_EQ(plugin->Get(app, session.GetSessionID(), read), 0u);

    // An error answer (a value of the wrong kind under the key) is a failure too.
    ZYTSession other;
    // other's identifier was never stored, so only the values written by hand sit under this key.
    const std::string key = "zyt:session:/LM/W3SVC/1/ROOT:" + std::string(other.GetSessionID().GetPtr());
    ASSERT_EQ(redis.Command({"HSET", key, "a", "b"}), "1");
    EXPECT_EQ(plugin->Get(app, other.GetSessionID(), read), 31u);
    // ... and so are bytes that are no stored session.
    ASSERT_EQ(redis.Command({"SET", key, "garbage"}), "OK");
    EXPECT_EQ(plugin->Get(app, other.GetSessionID(), read), 31u);
}

TEST_F(ZYTRedisSessionManagerTest, ATimedOutRedisDoesNotHoldARequestLongerThanTheTimeout) {
    ZYTSession session;
    session.SetValue("n", 1);
    ASSERT_EQ(Store(*plugin, app.GetPtr(), session), 0u);
    // Redis stalled: the plug-in gives up after its 1 s time-out.
    ASSERT_TRUE(redis.Pause());
    ZYTSession read;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin->Get(app, session.GetSessionID(), read), 31u);
    // The bound allows 0.8 s beyond the configured 1000 ms time-out.
    EXPECT_LT(SecondsSince(start), 1.8);
    ASSERT_TRUE(redis.Resume());
    // After resuming, the session is expected to be found again, so a timed-out command leaves the
    // plug-in usable.
    EXPECT_EQ(plugin->Get(app, session.GetSessionID(), read), 0u);
}

TEST_F(ZYTRedisSessionManagerTest, ConcurrentRequestsShareASmallPool) {
    // A pool of 2 connections for 8 threads: each command waits for one.
    SessionPlugin small(redis.InstallPlugins(redis.Dir() + "small", {"PoolSize = 2"}));
    ASSERT_TRUE(small.OnLoad());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, everything else by reference. t * 1000 + i is unique per thread
        // and iteration, so a reply meant for another request would show as a mismatch.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                ZYTSession session;
                session.SetValue("v", t * 1000 + i);
                ZYTSession read;
                if (small.Set(app, session.GetSessionID(), session) != 0 ||
                    small.Get(app, session.GetSessionID(), read) != 0 ||
                    read.GetValue("v").GetInt() != t * 1000 + i) {
                    // Atomic, because all eight threads increment it.
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // The pool never opened more than its two connections (one line each,
    // and one for the connection asking).
    std::string clients = redis.Command({"CLIENT", "LIST"});
    // CLIENT LIST prints one line per client. The Command call's own connection adds one, which
    // gives the bound of 3.
    EXPECT_LE(std::count(clients.begin(), clients.end(), '\n'), 2 + 1) << clients;
}

// A plain TEST with the server never started: OnLoad fails on the missing settings file before any
// connection is attempted.
TEST(ZYTRedisSessionManager, WithoutSettingsItFailsEveryOperation) {
    ZYTRedisTestServer redis;
    const std::string dir = redis.InstallPlugins(redis.Dir() + "plugin");
    fs::remove(dir + "ZYTRedis.conf");
    SessionPlugin plugin(dir);
    EXPECT_FALSE(plugin.OnLoad());
    ZYTSession session;
    // Each call retries Start through Ready, finds no settings again, and returns the failure
    // codes instead of a session.
    EXPECT_EQ(plugin.Get("/app", session.GetSessionID(), session), 31u);
    EXPECT_EQ(plugin.Set("/app", session.GetSessionID(), session), 30u);
}

TEST_F(ZYTRedisSessionManagerTest, ConnectsOverTcpWithPasswordAndDatabase) {
    // A password with a space checks that the setting's whole value, space included, reaches AUTH.
    ASSERT_EQ(redis.Command({"CONFIG", "SET", "requirepass", "pa55 word"}), "OK");
    const std::string tcp = "Host = 127.0.0.1\nPort = " + std::to_string(redis.Port());
    // Socket comes from InstallPlugins; a Host line alone would be ignored
    // beside it, so these copies name no socket.
    auto install = [&](const std::string& name, const std::string& lines) {
        const std::string dir = redis.InstallPlugins(redis.Dir() + name);
        // Overwrites the settings file InstallPlugins wrote, so the copy has no Socket line and
        // falls back to Host and Port.
        std::ofstream(dir + "ZYTRedis.conf") << tcp << "\n" << lines << "\nTimeout = 1000\n";
        return dir;
    };
    SessionPlugin db2(install("db2", "Password = pa55 word\nDatabase = 2"));
    SessionPlugin db0(install("db0", "Password = pa55 word"));
    SessionPlugin wrong(install("wrong", "Password = guess"));
    ASSERT_TRUE(db2.OnLoad());
    ASSERT_TRUE(db0.OnLoad());
    // OnLoad succeeds even with the wrong password: starting only reads settings, so a bad
    // password shows up on the first command.
    ASSERT_TRUE(wrong.OnLoad());

    ZYTSession session;
    session.SetValue("n", 1);
    ASSERT_EQ(db2.Set(app, session.GetSessionID(), session), 0u);
    ZYTSession read;
    EXPECT_EQ(db2.Get(app, session.GetSessionID(), read), 0u);
    // db2 wrote into database 2, and db0 looks in database 0.
    EXPECT_EQ(db0.Get(app, session.GetSessionID(), read), kNotFound);  // another database
    // An AUTH refusal is a failure (31), not a missing session.
    EXPECT_EQ(wrong.Get(app, session.GetSessionID(), read), 31u);
}
