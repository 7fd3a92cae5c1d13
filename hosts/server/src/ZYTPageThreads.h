// ZYTPageThreads.h - the threads that run pages in zyt-server, apart from the
// threads that serve connections.
//
//     ZYTPageThreads pages(4, 128);
//     pages.Post([connection] { connection->CallExtension(); });
//     ...
//     pages.Stop();                   // once no more jobs come
//
// A page may hold its thread for seconds (waiting for its build, or a slow
// page), so pages never run on a connection thread: static files and pages
// that are loaded keep answering however many pages wait. A few threads are
// kept ready; while every thread is busy, a job starts another one, up to the
// most allowed, and beyond that waits for the first to become free. A thread
// beyond the ready ones ends after a while without work.
#ifndef ZYT_PAGE_THREADS_H
#define ZYT_PAGE_THREADS_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ZYTPageThreads {
public:
    // ready threads are started at once and kept; at most `most` run (most
    // is raised to ready when smaller). idleSeconds: how long a thread beyond
    // the ready ones waits for work before it ends.
    ZYTPageThreads(std::uint32_t ready, std::uint32_t most, double idleSeconds = 30);
    // Stops (as Stop does).
    ~ZYTPageThreads();
    ZYTPageThreads(const ZYTPageThreads&) = delete;
    ZYTPageThreads& operator=(const ZYTPageThreads&) = delete;

    // Runs job on a page thread, in the order posted. Thread-safe. A job must
    // not throw.
    void Post(std::function<void()> job);
    // Runs the jobs still queued, then ends the threads and waits for them.
    // No Post may follow.
    void Stop();
    // The threads running now.
    std::uint32_t Threads();
    // True on a thread of any ZYTPageThreads.
    static bool OnPageThread();

private:
    void Run(bool bKept);
    // Joins the threads that ended on their own. Called with m_Lock held.
    void JoinEnded();

    std::mutex m_Lock;
    std::condition_variable m_Work;
    std::deque<std::function<void()>> m_Queue;
    std::vector<std::thread> m_Threads;
    std::vector<std::thread::id> m_Ended;
    std::uint32_t m_uMost;
    std::uint32_t m_uRunning = 0;
    std::uint32_t m_uIdle = 0;
    double m_dIdleSeconds;
    bool m_bStopping = false;
};

#endif  // ZYT_PAGE_THREADS_H
