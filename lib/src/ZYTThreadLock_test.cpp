/*
 * Tests for the recursive lock and its handler. They cover the count returned by each Lock and
 * Unlock, the owner id, and the per-thread ids, including after fork. They check that a thread
 * which does not hold the lock blocks in Lock, Unlock and GetLockCount until the holder lets go,
 * and that contending threads exclude each other. For the handler, they check that it gives back
 * exactly the holds taken through it, on destruction, on Attach, on Detach and when an exception
 * unwinds, and how it behaves with no lock attached or with a lock that throws.
 */
#include "ZYTThreadLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZYTException.h"
#include "ZYTTestWaits.h"

namespace {

// Runs f on another thread and waits for it.
template <class F>
auto OnOtherThread(F f) {
    // The return type of f must be default-constructible. The lambda captures result by reference,
    // which works because the thread is joined before returning.
    decltype(f()) result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

// A lock whose Lock and TryLock throw, as a cross-process lock may.
class FailingLock : public ZYTThreadLockBase {
public:
    int Lock() override { throw ZYTException("lock failed", 0); }
    int Unlock() override {
        ++m_nUnlocks;
        return 0;
    }
    bool TryLock() override { throw ZYTException("lock failed", 0); }
    int GetLockCount() const override { return 0; }
    int m_nUnlocks = 0;
};

}  // namespace

TEST(ZYTThreadLock, RepeatedHoldsCountUpAndDown) {
    ZYTThreadLock lock;
    EXPECT_EQ(lock.GetOwnerThreadID(), 0u);
    EXPECT_EQ(lock.Lock(), 1);
    EXPECT_EQ(lock.Lock(), 2);
    // The mutex is recursive, so the holding thread takes it again and the count goes to 3.
    EXPECT_TRUE(lock.TryLock());  // the holder always succeeds
    EXPECT_EQ(lock.GetLockCount(), 3);
    EXPECT_EQ(lock.GetOwnerThreadID(), ZYTThreadLockBase::GetCallingThreadID());
    EXPECT_NE(ZYTThreadLockBase::GetCallingThreadID(), 0u);
    EXPECT_EQ(lock.Unlock(), 2);
    EXPECT_EQ(lock.Unlock(), 1);
    // The count is still 1 here, so another thread fails to take the lock.
    EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.GetOwnerThreadID(), 0u);
    EXPECT_TRUE(OnOtherThread([&] {
        bool taken = lock.TryLock();
        bool owner = lock.GetOwnerThreadID() == ZYTThreadLockBase::GetCallingThreadID();
        return taken && owner && lock.Unlock() == 0;
    }));
    EXPECT_EQ(lock.GetLockCount(), 0);
}

// The caller's id does not match the owner id 0, so Unlock takes the mutex, sees a count of 0 and
// returns 0 without decrementing. The count therefore stays at 0, and the next Lock returns 1.
TEST(ZYTThreadLock, UnlockOfAFreeLockReturnsZeroAndChangesNothing) {
    ZYTThreadLock lock;
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Lock(), 1);  // still counts from the start
    EXPECT_EQ(lock.Unlock(), 0);
}

TEST(ZYTThreadLock, ThreadsIdsDiffer) {
    std::uint32_t other = OnOtherThread([] { return ZYTThreadLockBase::GetCallingThreadID(); });
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, ZYTThreadLockBase::GetCallingThreadID());
}

// The child's only thread has a tid equal to its pid. The child's id can differ from the parent's
// cached value only if the cache is forgotten in the child. _exit ends the child without running
// exit handlers or static destructors.
TEST(ZYTThreadLock, AForkedChildKnowsItsOwnId) {
    std::uint32_t parent = ZYTThreadLockBase::GetCallingThreadID();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::uint32_t child = ZYTThreadLockBase::GetCallingThreadID();
        _exit(child == static_cast<std::uint32_t>(getpid()) && child != parent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ZYTThreadLock, AnotherThreadWaitsInLockUntilTheHolderLetsGo) {
    ZYTThreadLock lock;
    lock.Lock();
    lock.Lock();
    std::atomic<std::uint32_t> waiter{0};
    std::atomic<bool> acquired{false};
    int result = 0;
    bool wasOwner = false;
    std::thread other([&] {
        waiter = ZYTThreadLockBase::GetCallingThreadID();
        result = lock.Lock();
        acquired = true;
        wasOwner = lock.GetOwnerThreadID() == ZYTThreadLockBase::GetCallingThreadID();
        lock.Unlock();
    });
    // WaitUntilBlocked needs the waiter's id, so this spins until the other thread has published
    // it.
    while (waiter == 0) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(WaitUntilBlocked(waiter));
    EXPECT_FALSE(acquired);
    EXPECT_EQ(lock.GetLockCount(), 2);
    EXPECT_EQ(lock.GetOwnerThreadID(), ZYTThreadLockBase::GetCallingThreadID());
    lock.Unlock();
    EXPECT_FALSE(acquired);  // one hold is still out
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired);
    // The count started from 0 for the new holder, so its Lock returned 1.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(wasOwner);
    EXPECT_EQ(lock.GetOwnerThreadID(), 0u);
}

// Both operations first take the mutex when called from a thread that does not hold it. They block
// until the holder has made both releases, and then read a count of 0.
TEST(ZYTThreadLock, ANonHolderWaitsInUnlockAndCountThenGetsZero) {
    struct Row {
        const char* name;
        std::function<int(ZYTThreadLock&)> op;
    } rows[] = {
        {"Unlock", [](ZYTThreadLock& lock) { return lock.Unlock(); }},
        {"GetLockCount", [](ZYTThreadLock& lock) { return lock.GetLockCount(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTThreadLock lock;
        lock.Lock();
        lock.Lock();
        std::atomic<std::uint32_t> waiter{0};
        std::atomic<bool> returned{false};
        int result = -1;
        std::thread other([&] {
            waiter = ZYTThreadLockBase::GetCallingThreadID();
            result = row.op(lock);
            returned = true;
        });
        while (waiter == 0) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(WaitUntilBlocked(waiter));
        EXPECT_FALSE(returned);
        // The blocked call has not changed the count.
        EXPECT_EQ(lock.GetLockCount(), 2);  // the waiter took nothing away
        EXPECT_EQ(lock.Unlock(), 1);
        EXPECT_EQ(lock.Unlock(), 0);
        other.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lock.GetLockCount(), 0);
        EXPECT_EQ(lock.GetOwnerThreadID(), 0u);
    }
}

TEST(ZYTThreadLock, HoldsOfOneThreadAreReleasedFullyByTheOwnerTest) {
    ZYTThreadLock lock;
    for (int i = 0; i < 3; ++i) {
        lock.Lock();
    }
    int released = 0;
    if (lock.GetOwnerThreadID() == ZYTThreadLockBase::GetCallingThreadID()) {
        // Unlock returns 2 and then 1, which are counted in the loop; the final call returns 0 and
        // ends the loop, and is counted after it, for a total of 3.
        while (lock.Unlock() != 0) {
            ++released;
        }
        ++released;
    }
    EXPECT_EQ(released, 3);
    // Another thread is never the owner, so it releases nothing.
    lock.Lock();
    // The owner id is still the main thread's, so the other thread never finds its own id there.
    EXPECT_FALSE(OnOtherThread(
        [&] { return lock.GetOwnerThreadID() == ZYTThreadLockBase::GetCallingThreadID(); }));
    lock.Unlock();
}

TEST(ZYTThreadLock, ContendingThreadsAreMutuallyExclusive) {
    ZYTThreadLock lock;
    long counter = 0;  // guarded by lock only
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    const int kThreads = 4;
    const int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                ZYTThreadLockHandler handler(lock);
                // Even-numbered threads block in Lock; odd-numbered threads spin on TryLock, so
                // both ways of taking the lock are tested against each other.
                if (t % 2 == 0) {
                    handler.Lock();
                } else {
                    while (!handler.TryLock()) {
                        std::this_thread::yield();
                    }
                }
                handler.Lock();  // nested hold of the same thread
                // A nonzero previous value means two threads were inside the section at once.
                if (inside.fetch_add(1) != 0) {
                    overlap = true;
                }
                ++counter;
                inside.fetch_sub(1);
                handler.Unlock();
                // the second hold is given back by the destructor
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlap);
    // counter is changed only under the lock, so any lost update would show as a total below 4 ×
    // 2000 = 8000.
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(lock.GetLockCount(), 0);
    EXPECT_EQ(lock.GetOwnerThreadID(), 0u);
}

// --- ZYTThreadLockHandler -------------------------------------------------------

TEST(ZYTThreadLockHandler, AttachingDoesNotLockAndDestroyingLeavesDirectHolds) {
    ZYTThreadLock lock;
    {
        // Attaching takes nothing, so another thread can still take and release the lock.
        ZYTThreadLockHandler handler(lock);
        EXPECT_EQ(handler.GetHolds(), 0);
        EXPECT_EQ(handler.GetLock(), &lock);
        EXPECT_TRUE(OnOtherThread([&] { return lock.TryLock() && lock.Unlock() == 0; }));
    }
    lock.Lock();
    {
        ZYTThreadLockHandler handler(lock);
        // The handler returns the lock's own count, which includes the direct hold, so it is 2
        // rather than 1.
        EXPECT_EQ(handler.Lock(), 2);
        EXPECT_EQ(handler.Unlock(), 1);
        // The handler has no holds of its own left, so it returns -1 and leaves the lock alone.
        EXPECT_EQ(handler.Unlock(), -1);  // nothing taken through it is left
        EXPECT_EQ(lock.GetLockCount(), 1);
    }
    EXPECT_EQ(lock.GetLockCount(), 1);  // the direct hold is untouched
    EXPECT_EQ(lock.Unlock(), 0);
}

TEST(ZYTThreadLockHandler, DestructorGivesBackEveryHold) {
    ZYTThreadLock lock;
    {
        ZYTThreadLockHandler handler(lock);
        // The destructor has to give back both the Lock hold and the TryLock hold.
        EXPECT_EQ(handler.Lock(), 1);
        EXPECT_TRUE(handler.TryLock());
        EXPECT_EQ(handler.GetHolds(), 2);
        EXPECT_EQ(lock.GetLockCount(), 2);
    }
    EXPECT_EQ(lock.GetOwnerThreadID(), 0u);
    EXPECT_TRUE(OnOtherThread([&] { return lock.TryLock() && lock.Unlock() == 0; }));
}

TEST(ZYTThreadLockHandler, AnExceptionLeavingTheBlockGivesTheLockBack) {
    ZYTThreadLock lock;
    auto work = [&] {
        ZYTThreadLockHandler handler(lock);
        handler.Lock();
        handler.Lock();
        // Unwinding destroys the handler, and the handler releases both holds.
        throw ZYTException("page failed", 0);
    };
    EXPECT_THROW(work(), ZYTException);
    EXPECT_EQ(lock.GetLockCount(), 0);
    EXPECT_TRUE(OnOtherThread([&] { return lock.TryLock() && lock.Unlock() == 0; }));
}

TEST(ZYTThreadLockHandler, AttachAndDetachGiveBackTheHoldsOnTheOldLock) {
    ZYTThreadLock first;
    ZYTThreadLock second;
    ZYTThreadLockHandler handler(first);
    handler.Lock();
    handler.Lock();
    handler.Attach(second);
    EXPECT_EQ(handler.GetHolds(), 0);
    EXPECT_EQ(handler.GetLock(), &second);
    EXPECT_EQ(first.GetOwnerThreadID(), 0u);
    EXPECT_EQ(first.GetLockCount(), 0);

    EXPECT_EQ(handler.Lock(), 1);
    // Attach releases first, even when the lock is the same one.
    handler.Attach(second);  // the same lock: its holds are given back too
    EXPECT_EQ(second.GetLockCount(), 0);

    handler.Lock();
    handler.Detach();
    EXPECT_EQ(handler.GetLock(), nullptr);
    EXPECT_EQ(second.GetOwnerThreadID(), 0u);
}

TEST(ZYTThreadLockHandler, NoLockAttachedFollowsTheFlag) {
    struct Row {
        const char* name;
        std::function<int(ZYTThreadLockHandler&)> op;
        int clearResult;
    } rows[] = {
        {"Lock", [](ZYTThreadLockHandler& h) { return h.Lock(); }, -1},
        {"Unlock", [](ZYTThreadLockHandler& h) { return h.Unlock(); }, -1},
        {"TryLock", [](ZYTThreadLockHandler& h) { return h.TryLock() ? 1 : 0; }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A default handler has no lock. The first call is expected to throw, so throwing is on by
        // default.
        ZYTThreadLockHandler handler;
        try {
            row.op(handler);
            ADD_FAILURE() << "no exception";
        } catch (const ZYTSystemException&) {
            ADD_FAILURE() << "a system exception";
        } catch (const ZYTException& e) {
            EXPECT_EQ(e.GetMsg(), "No thread lock object is attached.");
            EXPECT_EQ(e.GetCode(), 0u);
        }
        handler.m_bThrowExceptions = false;
        // With throwing off, Lock and Unlock return -1 and TryLock returns false, which the row
        // maps to 0. In every case no hold is counted.
        EXPECT_EQ(row.op(handler), row.clearResult);
        EXPECT_EQ(handler.GetHolds(), 0);
    }
}

TEST(ZYTThreadLockHandler, AFailingLockLeavesTheHoldsAlone) {
    FailingLock lock;
    {
        ZYTThreadLockHandler handler(lock);
        // The lock throws before the handler increments its holds, so the count stays 0, and the
        // destructor's Release makes no Unlock calls.
        EXPECT_THROW(handler.Lock(), ZYTException);
        EXPECT_THROW(handler.TryLock(), ZYTException);
        EXPECT_EQ(handler.GetHolds(), 0);
    }
    EXPECT_EQ(lock.m_nUnlocks, 0);  // nothing to give back
}
