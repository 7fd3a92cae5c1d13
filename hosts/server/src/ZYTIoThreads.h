// ZYTIoThreads.h - the threads that run zyt-server's event loop, and more of
// them while pages hold threads.
//
//     ZYTIoThreads threads(io, 4, 128);
//     threads.Start();
//     ...on a thread of the loop, around a call that may take long:
//     { ZYTIoThreads::Held held; extension.Call(...); }
//     ...
//     io.stop(); threads.Join();
//
// A page runs on the thread that read its request: no hand-over to another
// thread, which would cost every request two thread switches. A page may hold
// its thread for seconds, though (waiting for its build, or a slow page), and
// the loop's other work (static files, other connections, loaded pages) must
// go on meanwhile. So a watcher looks at the threads a few times per held
// time: while fewer than the base number are free (not held for longer than
// the held time), it starts another thread for the loop, up to `extra` of
// them; once more than the base number are free again for a while, the
// extra threads end.
#ifndef ZYT_IO_THREADS_H
#define ZYT_IO_THREADS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

class ZYTIoThreads {
public:
    // base threads run io from Start to its stop; at most extra more run
    // while threads are held longer than heldSeconds.
    ZYTIoThreads(boost::asio::io_context& io, std::uint32_t base, std::uint32_t extra,
                 double heldSeconds = 0.02);
    // Joins (as Join does).
    ~ZYTIoThreads();
    ZYTIoThreads(const ZYTIoThreads&) = delete;
    ZYTIoThreads& operator=(const ZYTIoThreads&) = delete;

    // Starts the base threads and the watcher.
    void Start();
    // Waits until the base threads have left the loop (it was stopped), at
    // most seconds (negative: without limit). True when they have.
    bool WaitForBase(double seconds);
    // Once the loop is stopped: ends the watcher and waits for every thread.
    void Join();
    // The threads running the loop now.
    std::uint32_t Threads() const { return m_uThreads.load(); }

    // Marks the calling thread as held (by a page) while it lives. Nothing
    // on a thread that is not one of a ZYTIoThreads.
    class Held {
    public:
        Held();
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        std::atomic<std::int64_t>* m_pSince;
    };

private:
    struct Slot {
        std::atomic<std::int64_t> since{0};  // steady-clock ns; 0: not held
        std::atomic<bool> used{false};
    };
    // Runs the loop on a thread of slot; an extra thread returns when asked
    // to retire.
    void Run(Slot* slot, bool bExtra);
    void Watch();
    Slot* FreeSlot();

    boost::asio::io_context& m_Io;
    const std::uint32_t m_uBase;
    const std::uint32_t m_uExtra;
    const std::int64_t m_nHeld;
    std::unique_ptr<Slot[]> m_pSlots;
    std::atomic<std::uint32_t> m_uThreads{0};
    std::atomic<std::uint32_t> m_uRetire{0};

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bStopping = false;
    std::uint32_t m_uBaseRunning = 0;
    std::vector<std::thread> m_Threads;
    std::vector<std::thread::id> m_Ended;
    std::thread m_Watcher;
};

#endif  // ZYT_IO_THREADS_H
