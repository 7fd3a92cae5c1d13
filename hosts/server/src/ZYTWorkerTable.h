// ZYTWorkerTable.h - what the supervisor of zyt-server and its workers share:
// a table in shared memory, made by the supervisor before it starts any
// worker, holding one row per worker process and in it one slot per request
// the worker is running in the extension.
//
// A worker publishes each request before the extension runs it (method and
// URL, when it began, its socket) and clears the slot afterwards. The
// supervisor reads a dead worker's slots to name the URLs it was running;
// the worker's own watchdog thread reads them to find a page that runs past
// the page time-out.
//
//     ZYTWorkerTable table;
//     table.Create(workers, threads, error);      // supervisor, before fork
//     ZYTWorkerTable::Row* row = table.Claim();   // a row for a new worker
//     ...in the worker, around one extension call:
//     ZYTInFlight request(row, "GET /a.zyt", fd);
//     ...and before sending bytes on the socket:
//     if (!ZYTInFlight::MaySend()) { /* the request timed out */ }
//
// Every field the other side reads is a lock-free atomic, valid between
// processes; a URL is written before its slot is published.
#ifndef ZYT_WORKER_TABLE_H
#define ZYT_WORKER_TABLE_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ZYTWorkerTable {
public:
    // The states of a request slot.
    enum SlotState {
        FREE = 0,
        RUNNING,   // in the extension, nothing sent yet
        SENDING,   // in the extension, the response has begun
        EXPIRING,  // the watchdog is ending it
        EXPIRED    // ended by the watchdog; the extension still has it
    };
    static constexpr std::size_t URL_SIZE = 240;

    struct Slot {
        std::atomic<int> state;
        std::atomic<std::int64_t> started;  // steady-clock nanoseconds
        int fd;
        char url[URL_SIZE];  // "METHOD URL", cut to size, zero-ended
    };
    struct Row {
        std::atomic<pid_t> pid;     // 0: the row is free
        std::atomic<int> ready;     // the worker serves
        std::atomic<int> timedOut;  // a page of the worker ran too long
        std::atomic<std::uint32_t> slots;
        // Followed by `slots` Slot entries.
    };

    ZYTWorkerTable() = default;
    ~ZYTWorkerTable();
    ZYTWorkerTable(const ZYTWorkerTable&) = delete;
    ZYTWorkerTable& operator=(const ZYTWorkerTable&) = delete;

    // Maps rows rows of slotsPerRow slots each, shared with the processes
    // this one forks. False with a reason when the system refuses.
    bool Create(std::uint32_t rows, std::uint32_t slotsPerRow, std::string& error);

    // A free row, cleared and reserved (pid -1) for a worker about to be
    // started, whose process id the caller then stores; null when every row
    // is taken.
    Row* Claim();
    // The row of pid, or null.
    Row* Find(pid_t pid);
    // Frees the row (its process has ended).
    void Release(Row* row);
    // The "METHOD URL" texts of the requests the row's worker was running.
    static std::vector<std::string> InFlight(Row* row);
    // Slot i of a row.
    static Slot& SlotAt(Row* row, std::uint32_t i);
    // The clock of the table's times: steady-clock nanoseconds, the same in
    // every process.
    static std::int64_t Now();

private:
    std::size_t RowSize() const;

    unsigned char* m_pMemory = nullptr;
    std::size_t m_uSize = 0;
    std::uint32_t m_uRows = 0;
    std::uint32_t m_uSlots = 0;
};

// One request in the extension, published in the worker's row for as long as
// the object lives; the thread that made it is the one that runs the
// request. Without a row (the server runs no worker table) it does nothing.
class ZYTInFlight {
public:
    ZYTInFlight(ZYTWorkerTable::Row* row, const std::string& method, const std::string& url,
                int fd);
    ~ZYTInFlight();
    ZYTInFlight(const ZYTInFlight&) = delete;
    ZYTInFlight& operator=(const ZYTInFlight&) = delete;

    // Called by the running thread before it sends bytes for the request:
    // true when it may (the response has begun), false when the watchdog has
    // ended the request. True on a thread with no request published.
    static bool MaySend();

    // For the watchdog: ends every request of row that began before
    // startedBefore (steady-clock nanoseconds). One that has sent nothing is
    // answered "503 Service Unavailable"; its socket is then shut down
    // either way, so nothing more the page writes reaches the client.
    // Returns the "METHOD URL" texts of the requests it ended.
    static std::vector<std::string> Expire(ZYTWorkerTable::Row* row, std::int64_t startedBefore);

private:
    ZYTWorkerTable::Slot* m_pSlot = nullptr;
};

#endif  // ZYT_WORKER_TABLE_H
