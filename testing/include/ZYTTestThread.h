// ZYTTestThread.h - runs a piece of test code on its own thread and tells
// whether it finished or is waiting (for a lock, say), without timing
// assertions:
//
//     app.Lock();
//     ZYTTestThread other([&] { app.SetValue("n", 2); });
//     EXPECT_FALSE(other.Settle());     // it waits for the lock...
//     app.Unlock();
//     EXPECT_TRUE(other.Finish());      // ...and goes on once it is free
//
// "Waiting" means the thread sleeps in the kernel (as a thread blocked on a
// mutex does) for several looks in a row while its code has not returned.
#ifndef ZYT_TEST_THREAD_H
#define ZYT_TEST_THREAD_H

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <thread>

class ZYTTestThread {
public:
    // Starts fn at once.
    explicit ZYTTestThread(std::function<void()> fn);
    // Joins the thread: whatever it waits for must have been released.
    ~ZYTTestThread();
    ZYTTestThread(const ZYTTestThread&) = delete;
    ZYTTestThread& operator=(const ZYTTestThread&) = delete;

    // Waits until fn has returned (true) or the thread is found waiting
    // (false). Gives up after 10 seconds with false.
    bool Settle();
    // Waits up to 10 seconds for fn to return; true when it did.
    bool Finish();
    bool IsFinished() const { return m_bDone.load(); }

private:
    std::atomic<bool> m_bDone{false};
    std::atomic<pid_t> m_Tid{0};
    std::thread m_Thread;
};

#endif  // ZYT_TEST_THREAD_H
