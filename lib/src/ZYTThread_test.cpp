/*
 * Tests for ZYTThread's worker lifecycle. A job is handed to a worker thread with Start and runs
 * through OnStart, Run and OnFinish; the tests also cover thread reuse, Kill, SafeDestruction,
 * Create, Suspend/Resume, priorities and exceptions thrown from Run. Recorder keeps its hook calls
 * in a mutex-guarded log and copies what Run saw into atomics. The test thread blocks on
 * Recorder's Signal events until Run has started or OnFinish has run, and only then reads those
 * records. So each check reads values the worker finished writing before it fired the event.
 */
#include "ZYTThread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZYTException.h"
#include "ZYTTestWaits.h"
#include "ZYTThreadLock.h"
#include "ZYTWaitHandler.h"

namespace {

// Generous bound for what a worker does; never reached when all is well.
const std::uint32_t kLongWait = 20000;

// An event that tells whether a wait on it saw it fired.
class Signal : public ZYTEvent {
public:
    void OnFire() override { m_bFired = true; }
    // Waits up to dwMilliseconds; true when the event fired.
    bool Await(std::uint32_t dwMilliseconds = kLongWait) {
        // The flag is cleared before waiting, so a firing seen by an earlier Await cannot make
        // this wait report true.
        m_bFired = false;
        Wait(dwMilliseconds);
        return m_bFired;
    }

private:
    bool m_bFired = false;  // touched by the waiting thread only
};

// A worker that records what happens to it. Run waits for m_Release when
// m_bHold is set; with m_bWatchStop it also returns when asked to stop.
class Recorder : public ZYTThread {
public:
    // The worker thread must be stopped here, while the derived members still exist. Run and
    // OnFinish use m_Release, the Signals and the log, which are destroyed before any base
    // destructor runs.
    ~Recorder() override { SafeDestruction(); }

    void OnStart() override { Log("start"); }
    std::uint32_t Run() override {
        // These values are written on the worker thread and checked by the test after m_Finished
        // or m_Running fires. errno is cleared because getpriority can return -1 as a real
        // niceness.
        m_dwRunThread = ZYTThreadLockBase::GetCallingThreadID();
        m_pRunParam = GetUserParam();
        errno = 0;
        m_nRunNice = getpriority(PRIO_PROCESS, 0);
        Log("run");
        // Fired only after "run" is logged, so a test that has awaited m_Running already sees
        // "run" in the log.
        m_Running.Fire();
        // With m_bWatchStop, Run wakes on whichever comes first, m_Release or the stop event.
        // m_bSawStop then records whether a stop was asked for, which SafeDestruction and Kill
        // must cause.
        if (m_bWatchStop) {
            ZYTWaitHandler wait;
            wait.Add(m_Release);
            wait.Add(GetStopEvent());
            wait.Wait();
            m_bSawStop = IsStopRequested();
        } else if (m_bHold) {
            // Blocks until the test fires m_Release; the stop request is not watched in this
            // branch.
            m_Release.Wait(0);
        }
        // The exception is thrown after the wait, so "end" is never logged.
        // AnExceptionEndsOnlyItsJob expects "start,run,finish", meaning OnFinish still runs.
        if (m_bThrow) {
            throw std::runtime_error("job failed");
        }
        Log("end");
        return 0;
    }
    void OnFinish() override {
        Log("finish");
        m_Finished.Fire();
    }
    // Counted separately from OnFinish. The tests use these counts to tell a thread that ended
    // (OnExit) from a Wait that timed out (OnTimeout).
    void OnExit() override { ++m_nExits; }
    void OnTimeout() override { ++m_nTimeouts; }

    std::string GetLog() {
        std::lock_guard<std::mutex> hold(m_LogLock);
        return m_strLog;
    }

    // Flags set by the test thread before Start and read by Run on the worker thread; they are
    // atomic because both threads touch them.
    std::atomic<bool> m_bHold{false};
    std::atomic<bool> m_bWatchStop{false};
    std::atomic<bool> m_bThrow{false};
    ZYTEvent m_Release;
    Signal m_Running;
    Signal m_Finished;
    std::atomic<std::uint32_t> m_dwRunThread{0};
    std::atomic<void*> m_pRunParam{nullptr};
    std::atomic<int> m_nRunNice{0};
    std::atomic<bool> m_bSawStop{false};
    std::atomic<int> m_nExits{0};
    std::atomic<int> m_nTimeouts{0};

private:
    void Log(const char* psz) {
        std::lock_guard<std::mutex> hold(m_LogLock);
        // Entries are joined with commas, with none before the first, giving texts such as
        // "start,run,end,finish".
        m_strLog += m_strLog.empty() ? "" : ",";
        m_strLog += psz;
    }
    std::mutex m_LogLock;
    std::string m_strLog;
};

// Fires event from another thread once the calling thread blocks.
std::thread FireWhenBlocked(ZYTEvent& event) {
    // The caller's id is read here, before the new thread starts. Inside the lambda
    // GetCallingThreadID would return the helper thread's own id. The event is captured by
    // reference, so the caller must join the returned thread before the event goes away.
    std::uint32_t dwCaller = ZYTThreadLockBase::GetCallingThreadID();
    return std::thread([&event, dwCaller] {
        WaitUntilBlocked(dwCaller);
        event.Fire();
    });
}

int OwnNice() {
    // errno is cleared so that a real niceness of -1 can be told apart from an error.
    errno = 0;
    return getpriority(PRIO_PROCESS, 0);
}

}  // namespace

TEST(ZYTThreadTest, AReusedThreadRunsEachJobInOrderOnTheSameThread) {
    Recorder worker;
    int first = 1, second = 2;
    ASSERT_TRUE(worker.Start(&first));
    // Await returns only after OnFinish, so m_dwRunThread and m_pRunParam hold this job's values.
    ASSERT_TRUE(worker.m_Finished.Await());
    const std::uint32_t dwThread = worker.m_dwRunThread;
    EXPECT_EQ(worker.GetID(), dwThread);
    EXPECT_EQ(worker.m_pRunParam, &first);

    ASSERT_TRUE(worker.Start(&second));
    ASSERT_TRUE(worker.m_Finished.Await());
    // With reuse on, which these tests treat as the default, the second job runs on the same
    // thread as the first.
    EXPECT_EQ(worker.m_dwRunThread, dwThread);
    EXPECT_EQ(worker.m_pRunParam, &second);
    EXPECT_EQ(worker.GetUserParam(), &second);
    EXPECT_EQ(worker.GetLog(), "start,run,end,finish,start,run,end,finish");
}

TEST(ZYTThreadTest, StartWhileAJobRunsIsRefusedAndTheJobGoesOn) {
    Recorder worker;
    worker.m_bHold = true;
    int first = 1, second = 2;
    ASSERT_TRUE(worker.Start(&first));
    ASSERT_TRUE(worker.m_Running.Await());
    // A job is still in Run, so both Start and Reuse(false) are refused. The user parameter stays
    // &first.
    EXPECT_FALSE(worker.Start(&second));
    EXPECT_FALSE(worker.Reuse(false));
    EXPECT_EQ(worker.GetUserParam(), &first);
    worker.m_Release.Fire();
    ASSERT_TRUE(worker.m_Finished.Await());
    EXPECT_EQ(worker.m_pRunParam, &first);
    EXPECT_EQ(worker.GetLog(), "start,run,end,finish");
}

TEST(ZYTThreadTest, WithoutReuseEveryJobGetsANewThreadThatEndsAfterIt) {
    Recorder worker;
    ASSERT_TRUE(worker.Reuse(false));
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    const std::uint32_t dwFirst = worker.m_dwRunThread;
    // Without reuse the thread ends after its job, so Wait finds it gone, and OnExit runs once.
    EXPECT_TRUE(worker.Wait(0));  // the thread ends after its job
    EXPECT_EQ(worker.m_nExits, 1);
    EXPECT_EQ(worker.GetID(), dwFirst);  // the ended thread keeps its id

    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    EXPECT_NE(worker.m_dwRunThread, dwFirst);
    EXPECT_EQ(worker.GetID(), worker.m_dwRunThread);
    // WaitNoFire waits for the second thread without calling OnExit, so the count stays at 1.
    EXPECT_TRUE(worker.WaitNoFire());
    EXPECT_EQ(worker.m_nExits, 1);
}

TEST(ZYTThreadTest, WaitingForAnIdleReusingThreadTimesOut) {
    Recorder worker;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    // An idle reusing thread never ends, so the 20 ms wait expires. OnTimeout runs and OnExit does
    // not, yet Wait still returns true.
    EXPECT_TRUE(worker.Wait(20));
    EXPECT_EQ(worker.m_nTimeouts, 1);
    EXPECT_EQ(worker.m_nExits, 0);
}

TEST(ZYTThreadTest, SafeDestructionLetsTheRunningJobFinish) {
    Recorder worker;
    worker.m_bHold = true;  // Run does not watch for the stop request
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Running.Await());
    // The test thread blocks inside SafeDestruction, which waits for Run. Only then does the
    // helper release Run, so the job ends normally with "end" and "finish".
    std::thread releaser = FireWhenBlocked(worker.m_Release);
    worker.SafeDestruction();
    releaser.join();
    EXPECT_EQ(worker.GetLog(), "start,run,end,finish");
    EXPECT_EQ(worker.GetHandle(), -1);
    EXPECT_EQ(worker.GetID(), 0u);
    EXPECT_TRUE(worker.IsStopRequested());
}

TEST(ZYTThreadTest, AStopRequestWakesARunThatWatchesForIt) {
    Recorder worker;
    worker.m_bWatchStop = true;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Running.Await());
    // The stop request fired by SafeDestruction wakes the ZYTWaitHandler in Run.
    worker.SafeDestruction();
    EXPECT_TRUE(worker.m_bSawStop);
    EXPECT_EQ(worker.GetLog(), "start,run,end,finish");
}

TEST(ZYTThreadTest, KillEndsTheThreadWithItsCodeAndWithoutOnFinish) {
    Recorder worker;
    worker.m_bWatchStop = true;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Running.Await());
    const std::uint32_t dwKilled = worker.GetID();
    // Kill fires the stop event, so Run logs "end". The thread then ends with code 7 and OnFinish
    // never runs. A second Kill finds no thread, fails and leaves the code at 7.
    EXPECT_TRUE(worker.Kill(7));
    EXPECT_EQ(worker.GetExitCode(), 7u);
    EXPECT_TRUE(worker.m_bSawStop);
    EXPECT_EQ(worker.GetLog(), "start,run,end");
    EXPECT_EQ(worker.GetHandle(), -1);
    EXPECT_EQ(worker.GetID(), 0u);
    EXPECT_FALSE(worker.Kill(8));
    EXPECT_EQ(worker.GetExitCode(), 7u);

    // The next job gets a new thread and a normal end.
    worker.m_bWatchStop = false;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    EXPECT_NE(worker.m_dwRunThread, dwKilled);
    // Starting the new thread clears the earlier stop request.
    EXPECT_FALSE(worker.IsStopRequested());

    // An idle thread is killed at once.
    EXPECT_TRUE(worker.Kill(9));
    EXPECT_EQ(worker.GetExitCode(), 9u);
    // Killing the idle thread adds nothing to the log; only the second job's normal entries follow
    // the killed job's.
    EXPECT_EQ(worker.GetLog(), "start,run,end,start,run,end,finish");
}

TEST(ZYTThreadTest, WithoutAThreadTheThreadOperationsReportFailure) {
    Recorder worker;
    EXPECT_EQ(worker.GetID(), 0u);
    EXPECT_EQ(worker.GetHandle(), -1);
    EXPECT_FALSE(worker.Kill(1));
    EXPECT_FALSE(worker.WaitNoFire());
    worker.SafeDestruction();
    // With no thread, Suspend and Resume return ZYT_NPOS, and Wait throws the system error checked
    // below. SetExitCode still stores a value.
    EXPECT_EQ(worker.Suspend(), ZYT_NPOS);
    EXPECT_EQ(worker.Resume(), ZYT_NPOS);
    EXPECT_EQ(worker.GetExitCode(), 0u);
    try {
        worker.Wait(10);
        ADD_FAILURE() << "no exception";
    } catch (const ZYTException& e) {
        EXPECT_STREQ(e.GetMsg().GetPtr(), "System error. Wait on waitable object failed.");
    }
    worker.SetExitCode(4);
    EXPECT_EQ(worker.GetExitCode(), 4u);
}

TEST(ZYTThreadTest, CreateMakesASuspendedThreadThatStartSetsGoing) {
    Recorder worker;
    ASSERT_TRUE(worker.Create());
    EXPECT_NE(worker.GetID(), 0u);
    EXPECT_GE(worker.GetHandle(), 0);
    const std::uint32_t dwCreated = worker.GetID();
    // Resume and Suspend return the suspend count from before the call. The created thread starts
    // suspended once, so Resume gives 1 and the following Suspend gives 0.
    EXPECT_EQ(worker.Resume(), 1u);  // created suspended
    EXPECT_EQ(worker.Suspend(), 0u);

    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    EXPECT_EQ(worker.m_dwRunThread, dwCreated);

    // Create replaces the thread; a thread that never got a job stops too.
    ASSERT_TRUE(worker.Create());
    EXPECT_NE(worker.GetID(), dwCreated);
    worker.SafeDestruction();
    EXPECT_EQ(worker.GetID(), 0u);
    EXPECT_EQ(worker.GetLog(), "start,run,end,finish");
}

TEST(ZYTThreadTest, ASuspendedThreadTakesItsJobOnlyWhenResumed) {
    Recorder worker;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    // Reset drops the first job's firing, so only the second job's Run can end the waits below.
    worker.m_Running.Reset();
    EXPECT_EQ(worker.Suspend(), 0u);
    // After two Suspend calls the count is 2. Start resumes once, which leaves it at 1, so Run
    // must not begin within 50 ms.
    EXPECT_EQ(worker.Suspend(), 1u);
    ASSERT_TRUE(worker.Start(nullptr));  // resumes once: still suspended
    EXPECT_FALSE(worker.m_Running.Await(50));
    EXPECT_EQ(worker.Resume(), 1u);
    EXPECT_TRUE(worker.m_Running.Await());
    EXPECT_TRUE(worker.m_Finished.Await());
    EXPECT_EQ(worker.Resume(), 0u);
}

TEST(ZYTThreadTest, ThePriorityIsAppliedWhenAJobStarts) {
    const int nBase = OwnNice();
    struct Row {
        int nPriority;
        int nNice;  // added to the starting niceness
    } rows[] = {
        {ZYTThread::PRIORITY_NORMAL, 0},
        {ZYTThread::PRIORITY_BELOW_NORMAL, 5},
        {ZYTThread::PRIORITY_LOWEST, 10},
        {ZYTThread::PRIORITY_IDLE, 19},
    };
    // Each priority adds a fixed amount to the starting niceness, capped at 19. For example, with
    // a base of 5, PRIORITY_LOWEST gives 15 and PRIORITY_IDLE gives min(24, 19) = 19.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nPriority);
        Recorder worker;
        EXPECT_TRUE(worker.SetPriority(row.nPriority));
        EXPECT_EQ(worker.GetPriority(), row.nPriority);
        ASSERT_TRUE(worker.Start(nullptr));
        ASSERT_TRUE(worker.m_Finished.Await());
        EXPECT_EQ(worker.m_nRunNice, std::min(nBase + row.nNice, 19));
        EXPECT_EQ(worker.GetPriority(), row.nPriority);
        // A value that is no priority is refused and changes nothing.
        EXPECT_FALSE(worker.SetPriority(7));
        EXPECT_EQ(worker.GetPriority(), row.nPriority);
    }
}

TEST(ZYTThreadTest, RaisingThePriorityWorksWhereItIsAllowed) {
    const int nBase = OwnNice();
    bool bAllowed = false;
    // The check runs on a throwaway thread, so the lowered niceness does not stay with the test's
    // own thread.
    std::thread([&] {
        bAllowed = nBase > -20 && setpriority(PRIO_PROCESS, 0, nBase - 1) == 0;
    }).join();
    if (!bAllowed) {
        GTEST_SKIP() << "this user may not raise priorities";
    }
    Recorder worker;
    EXPECT_TRUE(worker.SetPriority(ZYTThread::PRIORITY_HIGHEST));
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    // PRIORITY_HIGHEST lowers the niceness by 10, with a floor of -20. A base of 0 gives -10, and
    // a base of -15 gives -20.
    EXPECT_EQ(worker.m_nRunNice, std::max(nBase - 10, -20));
    // On the live thread.
    EXPECT_TRUE(worker.SetPriority(ZYTThread::PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(worker.GetPriority(), ZYTThread::PRIORITY_ABOVE_NORMAL);
}

TEST(ZYTThreadTest, AnExceptionEndsOnlyItsJob) {
    Recorder worker;
    worker.m_bThrow = true;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    worker.m_bThrow = false;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.m_Finished.Await());
    // The throwing job loses only its "end". The thread survives and runs the next job normally.
    EXPECT_EQ(worker.GetLog(), "start,run,finish,start,run,end,finish");
}

TEST(ZYTThreadTest, ManyJobsStopsAndKillsInARow) {
    Recorder worker;
    std::vector<int> params(120);
    int nJobs = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(worker.Start(&params[i]));
        ASSERT_TRUE(worker.m_Finished.Await());
        ++nJobs;
        EXPECT_EQ(worker.m_pRunParam, &params[i]);
        // The action after each finished job cycles with i % 4. Case 1 is SafeDestruction, case 2
        // is Kill on the idle thread, and case 3 sets reuse: on for i = 3, 11, 19 and so on, off
        // for 7, 15 and so on.
        switch (i % 4) {
            case 1:
                worker.SafeDestruction();
                break;
            case 2:
                EXPECT_TRUE(worker.Kill(static_cast<std::uint32_t>(i)));
                break;
            case 3:
                worker.Reuse(i % 8 == 3);
                break;
        }
    }
    std::string strLog = worker.GetLog();
    int nFinishes = 0;
    // Counts each "finish" in the log; the search restarts one character past the previous match.
    for (std::size_t at = 0; (at = strLog.find("finish", at)) != std::string::npos; ++at) {
        ++nFinishes;
    }
    // Every job must have reached OnFinish, whatever stop, kill or reuse change came between jobs.
    EXPECT_EQ(nFinishes, nJobs);
}
