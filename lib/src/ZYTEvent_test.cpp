/*
 * Exercises ZYTEvent's signal, wait and reset cycle through a subclass that counts its OnFire and
 * OnTimeout hooks, in auto-reset and manual-reset modes and with waiters on other threads. In
 * these tests a Wait with timeout 0 blocks until a fire, while a positive timeout that runs out
 * calls OnTimeout and Wait still returns true. The last test uses a waitable object with no handle
 * to show that a failed wait throws while m_bThrowExceptions is set and returns false once it is
 * cleared.
 */
#include "ZYTEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZYTException.h"
#include "ZYTTestWaits.h"
#include "ZYTThreadLock.h"

namespace {

// The counters are atomic because hooks may run on a waiter's thread while the test thread reads
// them.
class CountingEvent : public ZYTEvent {
public:
    CountingEvent() = default;
    explicit CountingEvent(bool bAutoReset) : ZYTEvent(bAutoReset) {}
    void OnFire() override { ++m_nFires; }
    void OnTimeout() override { ++m_nTimeouts; }
    std::atomic<int> m_nFires{0};
    std::atomic<int> m_nTimeouts{0};
};

// A waitable object that has no handle.
class NoHandle : public ZYTWaitableObject {
public:
    // Both hooks succeed, but the object has no handle, so Wait itself cannot be made.
    bool OnFireInternal() override { return true; }
    bool OnTimeoutInternal() override { return true; }
};

}  // namespace

TEST(ZYTEventTest, AFiredEventReleasesOneWaitAndIsResetByIt) {
    CountingEvent event;
    EXPECT_TRUE(event.IsAutoReset());
    EXPECT_FALSE(event.GetState());
    EXPECT_GE(event.GetHandle(), 0);

    EXPECT_TRUE(event.Fire());
    EXPECT_TRUE(event.Fire());  // two fires with no wait between count once
    EXPECT_TRUE(event.GetState());
    // Already signalled, so the wait returns at once; the hook runs once and auto-reset clears the
    // state.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_EQ(event.m_nFires, 1);
    EXPECT_FALSE(event.GetState());

    // The signal was taken, so the 20 ms wait runs out and only OnTimeout runs.
    EXPECT_TRUE(event.Wait(20));
    EXPECT_EQ(event.m_nTimeouts, 1);
    EXPECT_EQ(event.m_nFires, 1);
}

TEST(ZYTEventTest, ResetTakesBackAFire) {
    CountingEvent event;
    event.Fire();
    EXPECT_TRUE(event.Reset());
    EXPECT_FALSE(event.GetState());
    EXPECT_TRUE(event.Reset());  // resetting an unsignalled event is fine
    // Reset took back the only fire, so this wait times out.
    EXPECT_TRUE(event.Wait(10));
    EXPECT_EQ(event.m_nFires, 0);
    EXPECT_EQ(event.m_nTimeouts, 1);
}

TEST(ZYTEventTest, AManualResetEventStaysSignalledUntilReset) {
    CountingEvent event(false);
    EXPECT_FALSE(event.IsAutoReset());
    event.Fire();
    EXPECT_TRUE(event.Wait(0));
    // A manual-reset event is not cleared by a wait, so both waits pass and the hook runs twice.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.GetState());
    EXPECT_EQ(event.m_nFires, 2);
    event.Reset();
    EXPECT_TRUE(event.Wait(10));
    EXPECT_EQ(event.m_nTimeouts, 1);
}

TEST(ZYTEventTest, AFireFromAnotherThreadReleasesABlockedWaiter) {
    CountingEvent event;
    std::atomic<std::uint32_t> waiter{0};
    std::thread thread([&] {
        waiter = ZYTThreadLockBase::GetCallingThreadID();
        event.Wait(0);
    });
    // First the thread's id must be known, then the thread must be blocked, so the fire below
    // comes while it waits, not before.
    ASSERT_TRUE(Eventually([&] { return waiter != 0; }));
    ASSERT_TRUE(WaitUntilBlocked(waiter));
    EXPECT_EQ(event.m_nFires, 0);
    event.Fire();
    thread.join();
    EXPECT_EQ(event.m_nFires, 1);
}

TEST(ZYTEventTest, EachFireReleasesOneOfSeveralWaiters) {
    CountingEvent event;
    const int kWaiters = 4;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            event.Wait(0);
            ++released;
        });
    }
    for (int i = 1; i <= kWaiters; ++i) {
        event.Fire();
        ASSERT_TRUE(Eventually([&] { return released >= i; }));
        // The fire was taken by the one waiter it released.
        EXPECT_EQ(released, i);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Each fire ran the hook in exactly one waiter.
    EXPECT_EQ(event.m_nFires, kWaiters);
}

TEST(ZYTEventTest, AWaitThatCannotBeMadeThrowsOrGivesFalse) {
    NoHandle object;
    try {
        // m_bThrowExceptions is set by default, so the failed wait throws.
        object.Wait(10);
        ADD_FAILURE() << "no exception";
    } catch (const ZYTException& e) {
        EXPECT_STREQ(e.GetMsg().GetPtr(), "System error. Wait on waitable object failed.");
        EXPECT_EQ(e.GetCode(), 0u);
    }
    object.m_bThrowExceptions = false;
    // With the flag cleared, the same failure is reported as false.
    EXPECT_FALSE(object.Wait(10));
}
