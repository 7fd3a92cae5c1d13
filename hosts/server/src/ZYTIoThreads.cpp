/*
 * Runs one Asio io_context on a fixed set of base threads, plus extra threads that a watcher
 * thread adds while too few threads are free. Each thread owns a Slot. Through the thread_local
 * pointer that Run installs, a Held guard on that thread sets the slot's since to the steady-clock
 * time when the guard begins, and back to 0 when it ends. Watch wakes at least every half held
 * time, counts the slots held longer than the held time, starts an extra thread in a free slot
 * when fewer than base threads remain free, and raises m_uRetire after a second of surplus so that
 * one extra thread leaves. Extra threads that end report their id in m_Ended for the watcher to
 * join, and Join ends the watcher before joining the rest.
 */
#include "ZYTIoThreads.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/post.hpp>

namespace {

// The held mark of the calling thread; null on threads of no ZYTIoThreads.
thread_local std::atomic<std::int64_t>* t_pSince = nullptr;

// Steady-clock nanoseconds since the clock's epoch; Watch only compares differences of these
// readings with each other and with Slot::since.
std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long the free threads must stay more than the base number before an
// extra thread ends: a burst of builds comes in waves.
const std::int64_t kRetireAfter = 1000000000;

}  // namespace

// Takes the thread's slot pointer once, so the destructor clears the same slot; on a thread not
// started by Run the pointer is null and both constructor and destructor do nothing.
ZYTIoThreads::Held::Held() : m_pSince(t_pSince) {
    if (m_pSince != nullptr) {
        m_pSince->store(Now(), std::memory_order_relaxed);
    }
}

ZYTIoThreads::Held::~Held() {
    if (m_pSince != nullptr) {
        m_pSince->store(0, std::memory_order_relaxed);
    }
}

ZYTIoThreads::ZYTIoThreads(boost::asio::io_context& io, std::uint32_t base, std::uint32_t extra,
                           double heldSeconds)
    : m_Io(io),
      m_uBase(std::max(base, 1u)),
      m_uExtra(extra),
      m_nHeld(static_cast<std::int64_t>(heldSeconds * 1e9)),
      m_pSlots(new Slot[std::max(base, 1u) + extra]) {}

ZYTIoThreads::~ZYTIoThreads() {
    // Joining here means no std::thread member is destroyed while still joinable.
    Join();
}

void ZYTIoThreads::Start() {
    // Each base thread is counted in m_uThreads and m_uBaseRunning under the lock before it
    // starts, so WaitForBase and the watcher never see a running thread uncounted.
    std::lock_guard<std::mutex> guard(m_Lock);
    for (std::uint32_t i = 0; i < m_uBase; ++i) {
        Slot* slot = &m_pSlots[i];
        slot->used.store(true);
        ++m_uThreads;
        ++m_uBaseRunning;
        m_Threads.emplace_back([this, slot] { Run(slot, false); });
    }
    m_Watcher = std::thread([this] { Watch(); });
}

bool ZYTIoThreads::WaitForBase(double seconds) {
    std::unique_lock<std::mutex> lock(m_Lock);
    // Run notifies m_Changed when a base thread leaves; a negative time waits without limit and
    // returns true, otherwise the result says whether the count reached 0 in time.
    auto done = [this] { return m_uBaseRunning == 0; };
    if (seconds < 0) {
        m_Changed.wait(lock, done);
        return true;
    }
    return m_Changed.wait_for(lock, std::chrono::duration<double>(seconds), done);
}

void ZYTIoThreads::Join() {
    {
        // Setting m_bStopping under the lock and notifying makes the watcher's wait end and its
        // loop exit.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStopping = true;
        m_Changed.notify_all();
    }
    // The watcher is joined before the list is taken because it is the only one that appends extra
    // threads; m_Ended is cleared since every thread in the swapped list is joined here. Each join
    // returns only once that thread left the loop, so the loop must be stopped first.
    if (m_Watcher.joinable()) {
        m_Watcher.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        threads.swap(m_Threads);
        m_Ended.clear();
    }
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void ZYTIoThreads::Run(Slot* slot, bool bExtra) {
    // Base threads stay in run until the loop stops; extra threads run one handler at a time, at
    // most 100 ms per call, so they check m_uRetire between handlers. The compare-exchange lets
    // only one thread take each retire request: two threads that both read 1 cannot both bring it
    // to 0.
    t_pSince = &slot->since;
    if (!bExtra) {
        m_Io.run();
    } else {
        while (!m_Io.stopped()) {
            m_Io.run_one_for(std::chrono::milliseconds(100));
            std::uint32_t retire = m_uRetire.load();
            if (retire > 0 && m_uRetire.compare_exchange_strong(retire, retire - 1)) {
                // This thread may have been the one waiting for the system's
                // events; the others sleep until a handler wakes one of them.
                boost::asio::post(m_Io, [] {});
                break;
            }
        }
    }
    // The slot and count are cleared before the lock is taken, and an extra slot can be handed out
    // again once used is false. An extra thread cannot join itself, so it leaves its id for the
    // watcher; a base thread lowers m_uBaseRunning for WaitForBase.
    t_pSince = nullptr;
    slot->since.store(0);
    slot->used.store(false);
    --m_uThreads;
    std::lock_guard<std::mutex> guard(m_Lock);
    if (bExtra) {
        m_Ended.push_back(std::this_thread::get_id());
    } else {
        --m_uBaseRunning;
    }
    m_Changed.notify_all();
}

ZYTIoThreads::Slot* ZYTIoThreads::FreeSlot() {
    // Only extra slots are searched; null once all of them are in use, which caps the extra
    // threads at m_uExtra.
    for (std::uint32_t i = m_uBase; i < m_uBase + m_uExtra; ++i) {
        if (!m_pSlots[i].used.load()) {
            return &m_pSlots[i];
        }
    }
    return nullptr;
}

void ZYTIoThreads::Watch() {
    // Half the held time but at least 5 ms: the default 0.02 s gives 10 ms. freeSince holds when a
    // surplus of free threads was first seen, and any check without surplus resets it to 0.
    const auto period = std::chrono::nanoseconds(std::max<std::int64_t>(m_nHeld / 2, 5000000));
    std::int64_t freeSince = 0;
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_bStopping) {
        m_Changed.wait_for(lock, period);
        if (m_bStopping) {
            break;
        }
        // Threads that ended on their own have left the lock for good.
        for (std::thread::id id : m_Ended) {
            auto it = std::find_if(m_Threads.begin(), m_Threads.end(),
                                   [id](const std::thread& t) { return t.get_id() == id; });
            if (it != m_Threads.end()) {
                it->join();
                m_Threads.erase(it);
            }
        }
        m_Ended.clear();
        // Once the loop is stopped, no thread is added or retired; the watcher only joins ended
        // threads until Join sets m_bStopping.
        if (m_Io.stopped()) {
            continue;
        }
        const std::int64_t now = Now();
        std::uint32_t held = 0;
        for (std::uint32_t i = 0; i < m_uBase + m_uExtra; ++i) {
            std::int64_t since = m_pSlots[i].since.load(std::memory_order_relaxed);
            // A slot counts as held only when in use and held for at least m_nHeld: with 20 ms, a
            // page held for 5 ms still counts as free.
            if (m_pSlots[i].used.load() && since != 0 && now - since >= m_nHeld) {
                ++held;
            }
        }
        const std::uint32_t threads = m_uThreads.load();
        // The two counts are read at different moments, so held may exceed threads; free then
        // becomes 0. With base 1 and 4 threads, 3 held leaves 1 free and nothing changes, while 4
        // held leaves 0 free and a thread starts if a slot is free.
        const std::uint32_t free = threads > held ? threads - held : 0;
        if (free < m_uBase) {
            freeSince = 0;
            Slot* slot = FreeSlot();
            if (slot != nullptr) {
                slot->used.store(true);
                ++m_uThreads;
                m_Threads.emplace_back([this, slot] { Run(slot, true); });
            }
        } else if (free > m_uBase && threads > m_uBase + m_uRetire.load()) {
            if (freeSince == 0) {
                freeSince = now;
            } else if (now - freeSince >= kRetireAfter) {
                ++m_uRetire;
                freeSince = 0;
            }
        } else {
            freeSince = 0;
        }
    }
}
