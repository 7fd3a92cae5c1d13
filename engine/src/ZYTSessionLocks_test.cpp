#include "ZYTSessionLocks.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(ZYTSessionLocks, OneHolderPerSessionAndTimeOuts) {
    ZYTSessionLocks locks;
    ASSERT_TRUE(locks.Lock("app", "S1", 0));
    // Another session, or the same identifier in another application, is free.
    EXPECT_TRUE(locks.Lock("app", "S2", 0));
    EXPECT_TRUE(locks.Lock("shop", "S1", 0));
    // The held one times out, and a timed-out waiter leaves nothing behind.
    EXPECT_FALSE(locks.Lock("app", "S1", 50));
    EXPECT_EQ(locks.GetCount(), 3u);
    locks.Unlock("app", "S2");
    locks.Unlock("shop", "S1");
    EXPECT_EQ(locks.GetCount(), 1u);

    // A waiter gets the lock as soon as the holder gives it back.
    std::atomic<bool> bTaken{false};
    std::thread waiter([&] {
        bTaken = locks.Lock("app", "S1", 10000);
        locks.Unlock("app", "S1");
    });
    // Released while the waiter waits (or before it starts: either way it
    // must get the lock).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(bTaken);
    locks.Unlock("app", "S1");
    waiter.join();
    EXPECT_TRUE(bTaken);
    EXPECT_EQ(locks.GetCount(), 0u);
    // Unlocking what is not held changes nothing.
    locks.Unlock("app", "nobody");
    EXPECT_EQ(locks.GetCount(), 0u);
}

// Read-modify-write of a shared value under the session lock loses nothing.
TEST(ZYTSessionLocks, SerialisesTheRequestsOfOneSession) {
    ZYTSessionLocks locks;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                ZYTSessionLockHolder hold(locks);
                ASSERT_TRUE(hold.Lock("app", "S", 30000));
                int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 8 * 500);
    EXPECT_EQ(locks.GetCount(), 0u);
}
