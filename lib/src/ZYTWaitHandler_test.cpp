/*
 * Tests ZYTWaitHandler with events and a thread as the waited objects. They cover the object
 * limit, waits for any, time-outs, waits for all, a thread's end ending a wait, and waits that
 * fail. HookedEvent counts the fire and timeout hooks the handler calls and then passes each call
 * on to ZYTEvent. WaitingJob is a thread whose run lasts until its release event is fired.
 */
#include "ZYTWaitHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ZYTEvent.h"
#include "ZYTException.h"
#include "ZYTTestWaits.h"
#include "ZYTThread.h"
#include "ZYTThreadLock.h"

namespace {

// Counts the hooks the handler calls on it.
class HookedEvent : public ZYTEvent {
public:
    HookedEvent() = default;
    explicit HookedEvent(bool bAutoReset) : ZYTEvent(bAutoReset) {}
    bool OnFireInternal() override {
        ++m_nFireHooks;
        return ZYTEvent::OnFireInternal();
    }
    bool OnTimeoutInternal() override {
        ++m_nTimeoutHooks;
        return ZYTEvent::OnTimeoutInternal();
    }
    // The counters are atomic because the wait-for-all test calls the hooks from another thread.
    std::atomic<int> m_nFireHooks{0};
    std::atomic<int> m_nTimeoutHooks{0};
};

// A thread whose one job waits for its release event.
class WaitingJob : public ZYTThread {
public:
    ~WaitingJob() override { SafeDestruction(); }
    std::uint32_t Run() override {
        // A time limit of 0 waits without a limit.
        m_Release.Wait(0);
        return 0;
    }
    void OnExit() override { ++m_nExits; }
    ZYTEvent m_Release;
    std::atomic<int> m_nExits{0};
};

}  // namespace

TEST(ZYTWaitHandlerTest, HoldsAtMostSixtyFourObjects) {
    std::vector<std::unique_ptr<ZYTEvent>> events;
    ZYTWaitHandler wait;
    for (std::uint32_t i = 0; i < ZYTWaitHandler::MAX_OBJECTS; ++i) {
        events.push_back(std::make_unique<ZYTEvent>());
        EXPECT_TRUE(wait.Add(*events.back()));
    }
    ZYTEvent extra;
    EXPECT_FALSE(wait.Add(extra));
    EXPECT_EQ(wait.GetCount(), 64u);

    // All 64 are really waited for: the last one ends the wait.
    events.back()->Fire();
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(wait.GetIndex(), 63u);

    // Clear resets both the count and the index, which makes room for Add again.
    wait.Clear();
    EXPECT_EQ(wait.GetCount(), 0u);
    EXPECT_EQ(wait.GetIndex(), 0u);
    EXPECT_TRUE(wait.Add(extra));
}

TEST(ZYTWaitHandlerTest, WaitForAnyEndsWithTheLowestSignalledObjectOnly) {
    HookedEvent first, second;
    ZYTWaitHandler wait;
    wait.Add(first);
    wait.Add(second);

    second.Fire();
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(wait.GetIndex(), 1u);
    EXPECT_EQ(first.m_nFireHooks, 0);
    EXPECT_EQ(second.m_nFireHooks, 1);
    // The wait took the fired event's signal, so its state is false afterwards.
    EXPECT_FALSE(second.GetState());

    // Both signalled: the first ends the wait and the second keeps its
    // signal for the next one.
    first.Fire();
    second.Fire();
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(wait.GetIndex(), 0u);
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(wait.GetIndex(), 1u);
    EXPECT_EQ(first.m_nFireHooks, 1);
    EXPECT_EQ(second.m_nFireHooks, 2);
}

TEST(ZYTWaitHandlerTest, ATimeOutCallsEveryObjectsTimeoutHook) {
    HookedEvent first, second;
    ZYTWaitHandler wait;
    wait.Add(first);
    wait.Add(second);
    wait.m_nTimeout = 20;
    // A time-out still makes Wait return true, and the index stays 0.
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(wait.GetIndex(), 0u);
    EXPECT_EQ(first.m_nTimeoutHooks, 1);
    EXPECT_EQ(second.m_nTimeoutHooks, 1);
    EXPECT_EQ(first.m_nFireHooks + second.m_nFireHooks, 0);
}

TEST(ZYTWaitHandlerTest, WaitForAllTakesNothingUntilEveryObjectIsSignalled) {
    HookedEvent first, second;
    // This event is constructed with false; unlike the other two, it is still signalled after the
    // final wait.
    HookedEvent manual(false);
    ZYTWaitHandler wait;
    wait.m_bWaitAll = true;
    wait.Add(first);
    wait.Add(manual);
    wait.Add(second);
    wait.m_nTimeout = 20;

    first.Fire();
    manual.Fire();
    // With only two of the three objects signalled, the wait times out: every timeout hook runs
    // and no signal is taken.
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(first.m_nTimeoutHooks, 1);
    EXPECT_EQ(second.m_nTimeoutHooks, 1);
    EXPECT_EQ(manual.m_nTimeoutHooks, 1);
    // The partial signals were left where they were.
    EXPECT_TRUE(first.Wait(1));
    EXPECT_EQ(first.m_nFireHooks, 1);
    EXPECT_EQ(first.m_nTimeoutHooks, 1);
    first.Fire();

    // The last one comes from another thread while the wait blocks.
    wait.m_nTimeout = 0;
    std::atomic<std::uint32_t> waiter{0};
    std::thread thread([&] {
        waiter = ZYTThreadLockBase::GetCallingThreadID();
        wait.Wait();
    });
    ASSERT_TRUE(Eventually([&] { return waiter != 0; }));
    ASSERT_TRUE(WaitUntilBlocked(waiter));
    second.Fire();
    thread.join();
    // The fire hook count of first includes the earlier first.Wait(1). The two events built
    // without false are reset by the wait, while manual stays signalled.
    EXPECT_EQ(first.m_nFireHooks, 2);
    EXPECT_EQ(manual.m_nFireHooks, 1);
    EXPECT_EQ(second.m_nFireHooks, 1);
    EXPECT_FALSE(first.GetState());
    EXPECT_FALSE(second.GetState());
    EXPECT_TRUE(manual.GetState());
}

TEST(ZYTWaitHandlerTest, AThreadEndingEndsTheWait) {
    WaitingJob job;
    ZYTEvent other;
    ASSERT_TRUE(job.Reuse(false));
    ASSERT_TRUE(job.Start(nullptr));
    ZYTWaitHandler wait;
    wait.Add(other);
    wait.Add(job);
    wait.m_nTimeout = 20;
    EXPECT_TRUE(wait.Wait());  // the job still runs: a time-out
    EXPECT_EQ(job.m_nExits, 0);

    job.m_Release.Fire();
    wait.m_nTimeout = 0;
    // Once released, the thread ends and its handle signals at index 1, and that wait runs OnExit
    // once.
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(wait.GetIndex(), 1u);
    EXPECT_EQ(job.m_nExits, 1);
    // An ended thread stays signalled.
    EXPECT_TRUE(wait.Wait());
    EXPECT_EQ(job.m_nExits, 2);
}

TEST(ZYTWaitHandlerTest, AWaitThatCannotBeMadeThrowsOrGivesFalse) {
    ZYTEvent event;
    WaitingJob neverStarted;  // no thread, no handle
    struct Row {
        const char* what;
        bool bWaitAll;
        std::vector<ZYTWaitableObject*> objects;
    } rows[] = {
        {"no objects", false, {}},
        {"an object without a handle", false, {&event, &neverStarted}},
        {"one event twice in a wait for all", true, {&event, &event}},
    };
    // Every failing case throws by default. The same wait returns false once m_bThrowExceptions is
    // cleared.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZYTWaitHandler wait;
        wait.m_bWaitAll = row.bWaitAll;
        wait.m_nTimeout = 10;
        for (ZYTWaitableObject* p : row.objects) {
            wait.Add(*p);
        }
        try {
            wait.Wait();
            ADD_FAILURE() << "no exception";
        } catch (const ZYTException& e) {
            EXPECT_STREQ(e.GetMsg().GetPtr(), "System error. Wait on event failed.");
        }
        wait.m_bThrowExceptions = false;
        EXPECT_FALSE(wait.Wait());
    }
}
