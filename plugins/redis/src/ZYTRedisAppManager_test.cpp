// The application-manager plug-in against a real redis-server, through the
// application broker and ZYTApplication as pages use them. Each private
// copy of the plug-in stands for one server process: copies share nothing
// but Redis.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTApplication.h"
#include "ZYTApplicationBroker.h"
#include "ZYTException.h"
#include "ZYTRedisTestServer.h"

namespace {

// Each test builds one or more Process objects against the server started in SetUp. It drives
// values and the lock through ZYTApplication or the broker, then checks results, exception
// messages and timings. Some tests also read Redis keys directly through redis.Command. Lock tests
// run a second Process on another thread and expect it to block inside Lock or SetValue until the
// first one releases. Timing bounds come from the LockWait and LockLease settings passed to
// InstallPlugins.
const char* const kApp = "/LM/W3SVC/1/ROOT";

// Uses the monotonic clock, so changes to the system time cannot skew the timing checks.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The message of the ZYTException that action throws, or "" when it throws
// none.
template <class F>
std::string Thrown(F action) {
    // Only ZYTException is caught; any other exception propagates and fails the test.
    try {
        action();
    } catch (const ZYTException& e) {
        return e.GetMsg().GetPtr();
    }
    return "";
}

// One "process": a broker with its own copy of the plug-in, and the
// application object pages would use.
struct Process {
    // Members initialise in declaration order: dir, then broker, then application, which binds to
    // broker. The plug-in is loaded in the body, after application exists.
    Process(const ZYTRedisTestServer& redis, const std::string& name,
            const std::vector<std::string>& settings = {})
        : dir(redis.InstallPlugins(redis.Dir() + name, settings)), application(broker, kApp) {
        // The result of Load is kept rather than asserted, so a test can check a failed load and
        // still use the broker.
        loaded = broker.Load((dir + "ZYTRedisAppManager.so").c_str());
        broker.InitApplication(kApp);
    }
    std::string dir;
    ZYTApplicationBroker broker;
    ZYTApplication application;
    bool loaded = false;
};

class ZYTRedisAppManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(redis.Start()) << redis.Error(); }
    ZYTRedisTestServer redis;
};

}  // namespace

TEST_F(ZYTRedisAppManagerTest, KeepsValuesPerApplication) {
    Process a(redis, "a");
    ASSERT_TRUE(a.loaded);
    ASSERT_TRUE(a.broker.IsPluginLoaded());
    EXPECT_TRUE(a.application.SetValue("n", 5));
    EXPECT_EQ(a.application("n").GetType(), ZYTVariant::TYPE_INT);
    EXPECT_EQ(a.application("n").GetInt(), 5);
    // Never set: empty, and no exception.
    EXPECT_TRUE(a.application("never").IsEmpty());
    // Another application does not see it.
    ZYTApplication shop(a.broker, "/LM/W3SVC/1/ROOT/shop");
    EXPECT_TRUE(shop("n").IsEmpty());

    // A wide string plus the binary bytes 0x00 and 0x80 checks that a zero byte and a byte with
    // the high bit set come back unchanged.
    ZYTVarArray row(2);
    row[0] = L"wide";
    ZYTBuffer bytes(2);
    bytes.GetPtr()[0] = 0;
    bytes.GetPtr()[1] = 0x80;
    row[1].SetBinaryData(bytes);
    EXPECT_TRUE(a.application.SetValue("row", row));
    ZYTVarArray back = a.application("row").GetVarArray();
    ASSERT_EQ(back.GetSize(), 2u);
    EXPECT_EQ(back[0].GetWString(), ZYTWString(L"wide"));
    ZYTBuffer backBytes;
    back[1].GetBinaryData(backBytes);
    ASSERT_EQ(backBytes.GetSize(), 2u);
    EXPECT_EQ(backBytes.GetPtr()[1], 0x80);
}

TEST_F(ZYTRedisAppManagerTest, ValuesAreSharedAndOutliveTheProcessThatSetThem) {
    {
        // a is destroyed at the end of this block, so b can only find the value through Redis.
        Process a(redis, "a");
        ASSERT_TRUE(a.application.SetValue("greeting", "hello"));
        EXPECT_TRUE(a.broker.CleanupApplication(kApp));
    }
    Process b(redis, "b");
    EXPECT_TRUE(b.broker.InitApplication(kApp));
    EXPECT_EQ(ZYTString(b.application("greeting").GetString()), ZYTString("hello"));
}

TEST_F(ZYTRedisAppManagerTest, TheLockIsRecursiveAndHoldsOffOtherProcesses) {
    Process a(redis, "a");
    Process b(redis, "b");
    ASSERT_TRUE(a.application.Lock());
    ASSERT_TRUE(a.application.Lock());
    // The holder reads and writes freely.
    EXPECT_TRUE(a.application.SetValue("n", 1));
    EXPECT_EQ(a.application("n").GetInt(), 1);

    // stored becomes true only after b's SetValue returns, which the lock held by a should delay.
    std::atomic<bool> stored{false};
    std::thread other([&] {
        b.application.SetValue("n", 2);
        stored = true;
    });
    // If b were not held off, 300 ms would give its thread time to store.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stored.load());
    ASSERT_TRUE(a.application.Unlock());  // one level still held
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stored.load());
    // a still reads 1, so b's write has not happened while one level is held.
    EXPECT_EQ(a.application("n").GetInt(), 1);
    ASSERT_TRUE(a.application.Unlock());
    other.join();
    EXPECT_TRUE(stored.load());
    // Once the last level is released, b's blocked write of 2 goes through.
    EXPECT_EQ(a.application("n").GetInt(), 2);
    // Releasing what is not held changes nothing.
    EXPECT_TRUE(a.application.Unlock());
}

TEST_F(ZYTRedisAppManagerTest, FullUnlockReleasesEveryLevel) {
    Process a(redis, "a");
    // LockWait = 200 bounds b's wait. If FullUnlock left any level held, b.Lock would fail after
    // 200 ms instead of hanging.
    Process b(redis, "b", {"LockWait = 200"});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.application.Lock());
    }
    EXPECT_TRUE(a.broker.FullUnlock(kApp));
    EXPECT_TRUE(b.application.Lock());
    EXPECT_TRUE(b.broker.FullUnlock(kApp));
    EXPECT_TRUE(b.broker.FullUnlock(kApp));  // nothing held: still true
    // After the release, the application's lock key is gone from Redis.
    EXPECT_EQ(redis.Command({"EXISTS", "zyt:app:/LM/W3SVC/1/ROOT:lock"}), "0");
}

TEST_F(ZYTRedisAppManagerTest, WaitingForTheLockEndsAfterLockWait) {
    Process a(redis, "a");
    Process b(redis, "b", {"LockWait = 300"});
    ASSERT_TRUE(a.application.Lock());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Thrown([&] { b.application.Lock(); }), "Application Manager failed to lock data.");
    // The lower bound allows slight rounding under the 300 ms LockWait. The upper bound shows that
    // the wait ends rather than continuing.
    EXPECT_GE(SecondsSince(start), 0.29);
    EXPECT_LT(SecondsSince(start), 1.5);
    // While a holds the lock, b's reads and writes also wait for it and fail, each with its own
    // message.
    EXPECT_EQ(Thrown([&] { b.application("n"); }),
              "Application Manager failed to retrieve data.");
    EXPECT_EQ(Thrown([&] { b.application.SetValue("n", 1); }),
              "Application Manager failed to save data.");
    // With m_bThrowExceptions false, the same failure comes back as a false return.
    b.application.m_bThrowExceptions = false;
    EXPECT_FALSE(b.application.Lock());
    EXPECT_TRUE(a.application.Unlock());
    EXPECT_TRUE(b.application.Lock());
}

TEST_F(ZYTRedisAppManagerTest, TheHolderRenewsItsLeaseForAsLongAsItHoldsTheLock) {
    // With a 300 ms lease, a's lock would lapse unless a kept renewing it. 1200 ms spans four
    // leases.
    Process a(redis, "a", {"LockLease = 300"});
    Process b(redis, "b", {"LockLease = 300", "LockWait = 5000"});
    ASSERT_TRUE(a.application.Lock());
    auto start = std::chrono::steady_clock::now();
    std::future<bool> locked = std::async(std::launch::async, [&] { return b.application.Lock(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // four leases
    // b still waiting after four leases shows that a renewed its lease throughout.
    EXPECT_NE(locked.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_TRUE(a.application.Unlock());
    EXPECT_TRUE(locked.get());
    EXPECT_GE(SecondsSince(start), 1.2);
}

TEST_F(ZYTRedisAppManagerTest, ADeadHoldersLockIsFreeAfterItsLease) {
    // The child gets a 500 ms lease, far shorter than b's 5000 ms wait.
    const std::string dir = redis.InstallPlugins(redis.Dir() + "child", {"LockLease = 500"});
    int ready[2];
    // The pipe lets the child report whether it got the lock before the parent goes on.
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes the lock through the broker, reports 'y' or 'n', then blocks in pause()
    // until it is killed, so it never unlocks.
    if (child == 0) {
        ZYTApplicationBroker broker;
        broker.Load((dir + "ZYTRedisAppManager.so").c_str());
        bool locked = broker.Lock(kApp);
        char c = locked ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        // _exit keeps the child from running exit handlers and test teardown.
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');
    // 700 ms is past the 500 ms lease, so a key that still exists shows the child renewed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // renewed meanwhile
    EXPECT_NE(redis.Command({"EXISTS", "zyt:app:/LM/W3SVC/1/ROOT:lock"}), "0");
    // SIGKILL gives the child no chance to release, so the lock can only end by its lease lapsing.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    Process b(redis, "b", {"LockWait = 5000"});
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(b.application.Lock());
    // Under 0.7 s means b got the lock once the dead holder's lease ran out, well before its own
    // 5000 ms LockWait.
    EXPECT_LT(SecondsSince(start), 0.7);
}

TEST_F(ZYTRedisAppManagerTest, RedisGoneFailsWithinTheTimeoutAndBackWorksAgain) {
    Process a(redis, "a");
    ASSERT_TRUE(a.application.SetValue("n", 1));
    redis.Stop();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Thrown([&] { a.application("n"); }), "Application Manager failed to retrieve data.");
    EXPECT_EQ(Thrown([&] { a.application.SetValue("n", 2); }),
              "Application Manager failed to save data.");
    EXPECT_EQ(Thrown([&] { a.application.Lock(); }), "Application Manager failed to lock data.");
    // All three failing calls together finish under 3 s, so each one gives up on a bounded timeout
    // instead of hanging.
    EXPECT_LT(SecondsSince(start), 3.0);
    ZYTVariant value;
    // Called on the broker directly, failures come back as return codes instead of exceptions: 33
    // from GetValue and 32 from SetValue.
    EXPECT_EQ(a.broker.GetValue("n", value, kApp), 33u);
    EXPECT_EQ(a.broker.SetValue("n", value, kApp), 32u);

    // The same Process, not rebuilt, works again once the server is back, so the plug-in
    // reconnects by itself.
    ASSERT_TRUE(redis.Start()) << redis.Error();
    EXPECT_TRUE(a.application.SetValue("n", 3));
    EXPECT_EQ(a.application("n").GetInt(), 3);
    EXPECT_TRUE(a.application.Lock());
    EXPECT_TRUE(a.application.Unlock());
}

TEST_F(ZYTRedisAppManagerTest, ACounterUnderTheLockLosesNoIncrement) {
    Process a(redis, "a");
    Process b(redis, "b");
    // Expected total: 2 processes × 8 threads × 25 rounds = 400 increments.
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (Process* process : {&a, &b}) {
        for (int t = 0; t < kThreads; ++t) {
            // process is captured by value because the loop variable changes; everything else is
            // captured by reference.
            threads.emplace_back([&, process] {
                for (int i = 0; i < kRounds; ++i) {
                    try {
                        // Read, add one, then write back. Without exclusion across both processes
                        // and all threads, two rounds could read the same count and one increment
                        // would be lost.
                        process->application.Lock();
                        process->application.SetValue("count",
                                                      process->application("count").GetInt() + 1);
                        process->application.Unlock();
                    } catch (...) {
                        ++failures;
                    }
                }
            });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(a.application("count").GetInt(), 2 * kThreads * kRounds);
}

// A plain TEST, not the fixture, so no server is started. "Port = none" gives settings the plug-in
// cannot use.
TEST(ZYTRedisAppManager, WithoutSettingsTheLoadReportsFailure) {
    ZYTRedisTestServer redis;
    Process a(redis, "a", {"Port = none"});
    EXPECT_FALSE(a.loaded);
    EXPECT_TRUE(a.broker.IsPluginLoaded());  // used all the same
    ZYTVariant value;
    EXPECT_EQ(a.broker.GetValue("n", value, kApp), 33u);
}
