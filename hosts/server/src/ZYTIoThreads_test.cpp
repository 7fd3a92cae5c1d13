/*
 * Tests ZYTIoThreads with one base thread, three extra ones and a held time of 20 ms, driving it
 * by posting handlers to a loop kept alive by a work guard. The first test holds threads with
 * ZYTIoThreads::Held until a condition variable releases them, and checks that extra threads start
 * up to the limit and end once free. The second checks that a thread busy without Held gets no
 * extra thread. Each test releases the guard, stops the loop, waits for the base thread and joins.
 */
#include "ZYTIoThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace {

template <typename Predicate>
bool WaitUntil(Predicate predicate, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(ZYTIoThreads, HeldThreadsGetStandInsThatEndOnceFree) {
    boost::asio::io_context io;
    // Without the guard, run would return as soon as no handler is queued; it is reset before
    // io.stop at the end.
    auto work = boost::asio::make_work_guard(io);
    ZYTIoThreads threads(io, 1, 3, 0.02);
    threads.Start();
    EXPECT_EQ(threads.Threads(), 1u);

    std::mutex lock;
    std::condition_variable released;
    bool bRelease = false;
    std::atomic<int> held{0};
    // Occupies its thread, marked held, until bRelease is set; held counts the holds that have
    // begun.
    auto hold = [&] {
        ZYTIoThreads::Held mark;
        ++held;
        std::unique_lock<std::mutex> guard(lock);
        released.wait(guard, [&] { return bRelease; });
    };
    // Held threads, one after another, each taking the only free thread:
    // a stand-in starts for each, up to the extra allowed.
    for (int i = 1; i <= 3; ++i) {
        // Each hold is posted only after the previous one began, so it can begin only on a thread
        // the watcher added once the earlier holds passed 20 ms.
        boost::asio::post(io, hold);
        ASSERT_TRUE(WaitUntil([&] { return held.load() == i; })) << i;
    }
    // With three threads held, the watcher adds the third extra thread, so ran can run and the
    // count is 4.
    std::atomic<bool> ran{false};
    boost::asio::post(io, [&] { ran = true; });
    EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
    EXPECT_EQ(threads.Threads(), 4u);

    // At the limit, a fourth held thread has no stand-in: other work waits.
    boost::asio::post(io, hold);
    ASSERT_TRUE(WaitUntil([&] { return held.load() == 4; }));
    std::atomic<bool> waited{false};
    boost::asio::post(io, [&] { waited = true; });
    // The fourth hold took the last thread and FreeSlot has no slot left, so waited stays queued
    // throughout these 200 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(waited.load());
    EXPECT_EQ(threads.Threads(), 4u);

    {
        std::lock_guard<std::mutex> guard(lock);
        bRelease = true;
        released.notify_all();
    }
    EXPECT_TRUE(WaitUntil([&] { return waited.load(); }));
    // Free again: the extra threads end, the base one stays.
    EXPECT_TRUE(WaitUntil([&] { return threads.Threads() == 1u; }));

    // Releasing the guard and stopping the loop lets the base thread's run return, which
    // WaitForBase waits for; Join then ends the watcher and joins the rest.
    work.reset();
    io.stop();
    EXPECT_TRUE(threads.WaitForBase(10));
    threads.Join();
    EXPECT_EQ(threads.Threads(), 0u);
}

TEST(ZYTIoThreads, ABusyThreadThatIsNotHeldGetsNoStandIn) {
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    ZYTIoThreads threads(io, 1, 3, 0.02);
    threads.Start();
    std::atomic<bool> stop{false};
    // This handler occupies the only thread but creates no Held, so its slot's since stays 0 and
    // the watcher counts the thread as free.
    boost::asio::post(io, [&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(threads.Threads(), 1u);
    stop = true;
    work.reset();
    io.stop();
    EXPECT_TRUE(threads.WaitForBase(10));
    threads.Join();
}
