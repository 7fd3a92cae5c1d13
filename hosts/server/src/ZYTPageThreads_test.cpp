#include "ZYTPageThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Jobs that block until the test lets them go, counting those that started.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    bool open = false;

    void Hold() {
        std::unique_lock<std::mutex> guard(lock);
        ++started;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    // Waits (at most 10 s) until n jobs have started; the number started.
    int WaitStarted(int n) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return started >= n; });
        return started;
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(ZYTPageThreads, BlockedJobsDoNotHoldBackOthersUpToTheLimit) {
    ZYTPageThreads pages(2, 6);
    EXPECT_EQ(pages.Threads(), 2u);
    Gate gate;
    for (int i = 0; i < 5; ++i) {
        pages.Post([&] { gate.Hold(); });
    }
    // Five jobs wait at once: more threads than were ready started.
    EXPECT_EQ(gate.WaitStarted(5), 5);
    std::atomic<bool> ran{false};
    pages.Post([&] { ran = true; });
    for (int i = 0; i < 1000 && !ran; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ran.load());
    EXPECT_LE(pages.Threads(), 6u);

    // At the limit, a further job waits for a free thread, then runs.
    pages.Post([&] { gate.Hold(); });
    EXPECT_EQ(gate.WaitStarted(6), 6);
    std::atomic<bool> late{false};
    pages.Post([&] { late = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(late.load());
    EXPECT_EQ(pages.Threads(), 6u);
    gate.Open();
    for (int i = 0; i < 1000 && !late; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(late.load());
    pages.Stop();
}

TEST(ZYTPageThreads, ExtraThreadsEndWhenIdleAndStopRunsWhatIsQueued) {
    ZYTPageThreads pages(1, 4, 0.05);
    Gate gate;
    for (int i = 0; i < 3; ++i) {
        pages.Post([&] { gate.Hold(); });
    }
    EXPECT_EQ(gate.WaitStarted(3), 3);
    // Three busy; one more when the ready thread was not waiting yet.
    EXPECT_GE(pages.Threads(), 3u);
    EXPECT_LE(pages.Threads(), 4u);
    gate.Open();
    for (int i = 0; i < 500 && pages.Threads() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(pages.Threads(), 1u);

    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        pages.Post([&] {
            EXPECT_TRUE(ZYTPageThreads::OnPageThread());
            ++done;
        });
    }
    pages.Stop();
    EXPECT_EQ(done.load(), 20);
    EXPECT_FALSE(ZYTPageThreads::OnPageThread());
}
