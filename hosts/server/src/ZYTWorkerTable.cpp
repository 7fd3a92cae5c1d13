/*
 * Lays out a table in anonymous shared memory as rows, each a fixed head followed by its slots;
 * the supervisor claims, finds and releases rows by process id, and each request thread publishes
 * itself in a slot for a watchdog to end. On the worker side a slot goes FREE, then EXPIRED while
 * reserved, then RUNNING, then SENDING; Expire moves RUNNING or SENDING through EXPIRING to
 * EXPIRED, and the ZYTInFlight destructor waits out EXPIRING before setting FREE. A thread-local
 * pointer links the static MaySend to the slot its thread's ZYTInFlight holds. Create must run
 * first, before fork, so that children share the mapping.
 */
#include "ZYTWorkerTable.h"

#include <sys/mman.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace {

static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "the table is shared between processes: its atomics must be lock-free");

// The slot of the request the calling thread runs, if any.
thread_local ZYTWorkerTable::Slot* t_pSlot = nullptr;

// Content-Length 24 is the byte count of the body "503 Service Unavailable\n".
const char kUnavailable[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 24\r\nConnection: close\r\n\r\n503 Service Unavailable\n";

}  // namespace

// Steady time, not wall time, so a clock change cannot make a request look overdue.
std::int64_t ZYTWorkerTable::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ZYTWorkerTable::~ZYTWorkerTable() {
    if (m_pMemory != nullptr) {
        ::munmap(m_pMemory, m_uSize);
    }
}

std::size_t ZYTWorkerTable::RowSize() const {
    // Rounds the head up to the slot alignment so the slots that follow are aligned; for example a
    // 20-byte head with 8-byte alignment becomes 24.
    std::size_t head = (sizeof(Row) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
    return head + m_uSlots * sizeof(Slot);
}

bool ZYTWorkerTable::Create(std::uint32_t rows, std::uint32_t slotsPerRow, std::string& error) {
    m_uRows = rows;
    m_uSlots = slotsPerRow;
    // m_uSlots must already be set, since RowSize reads it.
    m_uSize = RowSize() * rows;
    // Anonymous shared memory starts zeroed and is shared only with processes forked after this
    // call.
    void* p = ::mmap(nullptr, m_uSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        error = std::string("cannot map the worker table: ") + std::strerror(errno);
        m_pMemory = nullptr;
        return false;
    }
    m_pMemory = static_cast<unsigned char*>(p);
    for (std::uint32_t i = 0; i < rows; ++i) {
        // Placement new starts each object's lifetime in the mapping; the stores then give every
        // field a defined value.
        Row* row = new (m_pMemory + i * RowSize()) Row;
        row->pid.store(0);
        row->ready.store(0);
        row->timedOut.store(0);
        // The count is kept in the row so the static functions can walk a row without the table.
        row->slots.store(slotsPerRow);
        for (std::uint32_t j = 0; j < slotsPerRow; ++j) {
            Slot* slot = new (&SlotAt(row, j)) Slot;
            slot->state.store(FREE);
            slot->started.store(0);
            slot->fd = -1;
            slot->url[0] = 0;
        }
    }
    return true;
}

ZYTWorkerTable::Slot& ZYTWorkerTable::SlotAt(Row* row, std::uint32_t i) {
    std::size_t head = (sizeof(Row) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
    return reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(row) + head)[i];
}

// Takes the first row whose pid is 0, clears its flags and slots, then stores -1 so a second Claim
// skips it until the caller stores the real pid.
ZYTWorkerTable::Row* ZYTWorkerTable::Claim() {
    for (std::uint32_t i = 0; i < m_uRows; ++i) {
        Row* row = reinterpret_cast<Row*>(m_pMemory + i * RowSize());
        if (row->pid.load() == 0) {
            row->ready.store(0);
            row->timedOut.store(0);
            for (std::uint32_t j = 0; j < row->slots.load(); ++j) {
                SlotAt(row, j).state.store(FREE);
            }
            row->pid.store(-1);
            return row;
        }
    }
    return nullptr;
}

ZYTWorkerTable::Row* ZYTWorkerTable::Find(pid_t pid) {
    for (std::uint32_t i = 0; i < m_uRows; ++i) {
        Row* row = reinterpret_cast<Row*>(m_pMemory + i * RowSize());
        if (row->pid.load() == pid) {
            return row;
        }
    }
    return nullptr;
}

// Only the pid is cleared: the slots keep their contents until the next Claim, so InFlight can
// still name what the ended worker was running.
void ZYTWorkerTable::Release(Row* row) {
    row->pid.store(0);
}

std::vector<std::string> ZYTWorkerTable::InFlight(Row* row) {
    std::vector<std::string> urls;
    for (std::uint32_t j = 0; j < row->slots.load(); ++j) {
        Slot& slot = SlotAt(row, j);
        // Any state but FREE counts, so requests the watchdog ended but the extension still holds
        // are listed too.
        if (slot.state.load() != FREE) {
            // strnlen bounds the read to the buffer even without a zero byte.
            urls.emplace_back(slot.url, ::strnlen(slot.url, URL_SIZE - 1));
        }
    }
    return urls;
}

// --- one request ------------------------------------------------------------------

ZYTInFlight::ZYTInFlight(ZYTWorkerTable::Row* row, const std::string& method,
                         const std::string& url, int fd) {
    // m_pSlot stays null, so the destructor does nothing.
    if (row == nullptr) {
        return;
    }
    for (std::uint32_t j = 0; j < row->slots.load(); ++j) {
        ZYTWorkerTable::Slot& slot = ZYTWorkerTable::SlotAt(row, j);
        int state = ZYTWorkerTable::FREE;
        // Reserved as EXPIRED first: the watchdog leaves such a slot alone
        // until it is published as RUNNING with its text complete.
        if (slot.state.compare_exchange_strong(state, ZYTWorkerTable::EXPIRED)) {
            std::string text = method + " " + url;
            // Text longer than 239 bytes is cut to 239, leaving room for the zero at url[239].
            std::size_t n = std::min(text.size(), ZYTWorkerTable::URL_SIZE - 1);
            std::memcpy(slot.url, text.data(), n);
            slot.url[n] = 0;
            slot.fd = fd;
            slot.started.store(ZYTWorkerTable::Now());
            // Stored last, so a watchdog that sees RUNNING also sees the text, fd and start time
            // written before it.
            slot.state.store(ZYTWorkerTable::RUNNING);
            m_pSlot = &slot;
            t_pSlot = &slot;
            return;
        }
    }
    // More requests than slots cannot happen (a slot per thread); such a
    // request would just go unwatched.
}

ZYTInFlight::~ZYTInFlight() {
    if (m_pSlot == nullptr) {
        return;
    }
    // Cleared first, so a later MaySend on this thread returns true.
    t_pSlot = nullptr;
    // The watchdog may be sending the 503 on this socket right now: the
    // socket must not be closed and reused before it is done.
    while (m_pSlot->state.load() == ZYTWorkerTable::EXPIRING) {
        std::this_thread::yield();
    }
    // Reached from RUNNING, SENDING or EXPIRED once no EXPIRING is in progress.
    m_pSlot->state.store(ZYTWorkerTable::FREE);
}

bool ZYTInFlight::MaySend() {
    ZYTWorkerTable::Slot* slot = t_pSlot;
    if (slot == nullptr) {
        return true;
    }
    int state = ZYTWorkerTable::RUNNING;
    // The first call turns RUNNING into SENDING; later calls fail the exchange with state SENDING
    // and still return true, while EXPIRING or EXPIRED gives false.
    if (slot->state.compare_exchange_strong(state, ZYTWorkerTable::SENDING)) {
        return true;
    }
    return state == ZYTWorkerTable::SENDING;
}

std::vector<std::string> ZYTInFlight::Expire(ZYTWorkerTable::Row* row, std::int64_t startedBefore) {
    std::vector<std::string> ended;
    for (std::uint32_t j = 0; j < row->slots.load(); ++j) {
        ZYTWorkerTable::Slot& slot = ZYTWorkerTable::SlotAt(row, j);
        // If the thread moves RUNNING to SENDING after this load, the exchange below fails and the
        // slot waits for the next call.
        int state = slot.state.load();
        if ((state != ZYTWorkerTable::RUNNING && state != ZYTWorkerTable::SENDING) ||
            slot.started.load() >= startedBefore ||
            !slot.state.compare_exchange_strong(state, ZYTWorkerTable::EXPIRING)) {
            continue;
        }
        if (state == ZYTWorkerTable::RUNNING) {
            // A best-effort answer: the socket's buffer takes it at once.
            ::send(slot.fd, kUnavailable, sizeof(kUnavailable) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::shutdown(slot.fd, SHUT_RDWR);
        ended.emplace_back(slot.url, ::strnlen(slot.url, ZYTWorkerTable::URL_SIZE - 1));
        // EXPIRED keeps the slot taken until the destructor frees it and makes MaySend return
        // false.
        slot.state.store(ZYTWorkerTable::EXPIRED);
    }
    return ended;
}
