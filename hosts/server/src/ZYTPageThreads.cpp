/*
 * A job queue served by a pool of threads: ready threads wait without limit, and Post adds a
 * thread when queued jobs outnumber idle threads, up to m_uMost. The queue, counts, thread list
 * and ended ids are all guarded by m_Lock, which Run drops only while a job runs. An extra thread
 * idle past its time pushes its id into m_Ended, and Post joins such threads through JoinEnded
 * before queueing. Stop sets m_bStopping, lets the threads drain the queue, and joins them all.
 */
#include "ZYTPageThreads.h"

#include <algorithm>
#include <chrono>

namespace {

// Set by Run on each pool thread and never cleared, so OnPageThread is true there until the thread
// ends and false on other threads.
thread_local bool t_bPageThread = false;

}  // namespace

ZYTPageThreads::ZYTPageThreads(std::uint32_t ready, std::uint32_t most, double idleSeconds)
    : m_uMost(std::max(std::max(ready, most), 1u)), m_dIdleSeconds(idleSeconds) {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (std::uint32_t i = 0; i < ready; ++i) {
        ++m_uRunning;
        m_Threads.emplace_back([this] { Run(true); });
    }
}

ZYTPageThreads::~ZYTPageThreads() {
    Stop();
}

bool ZYTPageThreads::OnPageThread() {
    return t_bPageThread;
}

void ZYTPageThreads::Post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Threads that timed out are joined before the list grows. Example: 2 ready threads both busy
    // (idle 0) and most 6: the queue of 1 exceeds 0 idle and 2 running is below 6, so a thread
    // starts and finds the job before it ever waits, and no notify is needed.
    JoinEnded();
    m_Queue.push_back(std::move(job));
    // Threads woken but not yet running still count as idle, and their jobs
    // are in the queue: more jobs than idle threads need another thread.
    if (m_Queue.size() > m_uIdle && m_uRunning < m_uMost) {
        ++m_uRunning;
        m_Threads.emplace_back([this] { Run(false); });
        return;
    }
    m_Work.notify_one();
}

void ZYTPageThreads::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStopping = true;
        // The lock is released before joining because each thread needs it to drain the queue; ids
        // in m_Ended belong to threads still in the swapped list, so they are joined with the
        // rest.
        m_Work.notify_all();
        threads.swap(m_Threads);
        m_Ended.clear();
    }
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

std::uint32_t ZYTPageThreads::Threads() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_uRunning;
}

void ZYTPageThreads::JoinEnded() {
    for (std::thread::id id : m_Ended) {
        auto it = std::find_if(m_Threads.begin(), m_Threads.end(),
                               [id](const std::thread& t) { return t.get_id() == id; });
        if (it != m_Threads.end()) {
            // It has left the lock for good and is returning.
            it->join();
            m_Threads.erase(it);
        }
    }
    m_Ended.clear();
}

void ZYTPageThreads::Run(bool bKept) {
    // Kept threads wait without limit, and the others end after idleSeconds without a job. A
    // thread whose wait timed out still takes a job queued meanwhile, and a wake-up without a job
    // loops back to wait. m_uIdle counts the threads inside the wait, which Post compares with the
    // queue length.
    t_bPageThread = true;
    const auto idle = std::chrono::duration<double>(m_dIdleSeconds);
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        while (m_Queue.empty() && !m_bStopping) {
            ++m_uIdle;
            bool bTimedOut = false;
            if (bKept) {
                m_Work.wait(lock);
            } else {
                bTimedOut = m_Work.wait_for(lock, idle) == std::cv_status::timeout;
            }
            --m_uIdle;
            if (bTimedOut && m_Queue.empty() && !m_bStopping) {
                --m_uRunning;
                m_Ended.push_back(std::this_thread::get_id());
                return;
            }
        }
        if (m_Queue.empty()) {
            --m_uRunning;
            return;  // stopping, and nothing is left to run
        }
        std::function<void()> job = std::move(m_Queue.front());
        m_Queue.pop_front();
        lock.unlock();
        job();
        // The job is destroyed before the lock is taken again, so whatever it captured is released
        // outside the lock.
        job = nullptr;
        lock.lock();
    }
}
