// ZYTSupervisor.h - the process of zyt-server that owns the listening socket
// and keeps the worker processes running; it loads no extension and runs no
// page, so a page that crashes or hangs costs only its own worker.
//
//     ZYTSupervisor supervisor(options, listenFd, runWorker, reload);
//     return supervisor.Run(printReady);
//
// Workers are forked from this process and share the listening socket. A
// worker that dies is logged (signal or exit code, process id, the requests
// it was running, read from the shared worker table) and replaced at once;
// one that keeps dying is replaced after a pause that doubles each time, up
// to a few seconds. A worker whose page ran past the page time-out stops
// accepting and sets its flag in the table: a new worker starts at once and
// the old one is killed if it has not ended after the stop time-out.
//
// Signals: SIGTERM and SIGINT stop the server: the socket is closed, the
// workers are told to stop (SIGTERM) and those still running after the stop
// time-out plus a small margin are killed. SIGHUP replaces the workers one by
// one: a new worker starts, and once it serves the old one is told to drain
// (SIGUSR2: no more accepting, its connections finish) and is killed if it
// has not ended after the stop time-out.
#ifndef ZYT_SUPERVISOR_H
#define ZYT_SUPERVISOR_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZYTServerOptions.h"
#include "ZYTWorkerTable.h"

class ZYTSupervisor {
public:
    // Runs in a new worker process with its row of the table; returns the
    // process's exit code. The signals the supervisor waits for are blocked
    // when it is called.
    typedef std::function<int(int listenFd, ZYTWorkerTable::Row* row)> WorkerMain;
    // Called on SIGHUP before the workers are replaced: reads the settings
    // afresh (the next workers see what it changed). False with a reason
    // keeps the old settings.
    typedef std::function<bool(std::string& error)> Reload;

    // options must outlive the supervisor (Reload may change it in place;
    // the number of workers and the time-outs are read from it each time).
    ZYTSupervisor(const ZYTServerOptions& options, int listenFd, WorkerMain worker, Reload reload);
    ZYTSupervisor(const ZYTSupervisor&) = delete;
    ZYTSupervisor& operator=(const ZYTSupervisor&) = delete;

    // Starts the workers, calls ready once all of them serve, then supervises
    // until a stop signal. Returns the exit code: 0 after a stop, 1 when a
    // worker of the first set ended before it served (it said why) or the
    // table cannot be made.
    int Run(const std::function<void()>& ready);

    // The signal a worker is asked to drain with.
    static const int DRAIN_SIGNAL;

private:
    enum State { STARTING, SERVING, RETIRING };
    struct Worker {
        pid_t pid;
        ZYTWorkerTable::Row* row;
        State state;
        std::int64_t killAt;  // 0: none
        pid_t replaces;       // the worker it takes over from on SIGHUP, or 0
    };

    bool StartWorker(pid_t replaces);
    void Reap();
    void Ended(Worker worker, int status);
    void Tick(std::int64_t now);
    void BeginStop();
    void BeginRestart();
    std::uint32_t Active() const;
    void Log(const std::string& line) const;

    const ZYTServerOptions& m_Options;
    int m_nListenFd;
    WorkerMain m_Worker;
    Reload m_Reload;
    ZYTWorkerTable m_Table;
    std::vector<Worker> m_Workers;
    // Old workers a SIGHUP still has to replace, in order.
    std::vector<pid_t> m_ToReplace;
    bool m_bStarted = false;  // the first set of workers serves
    bool m_bFailed = false;   // one of the first set ended before it served
    bool m_bStopping = false;
    std::int64_t m_nStopDeadline = 0;
    // Back-off of replacements after deaths in quick succession.
    std::uint32_t m_uStreak = 0;
    std::int64_t m_nLastDeath = 0;
    std::int64_t m_nNextStart = 0;
};

#endif  // ZYT_SUPERVISOR_H
