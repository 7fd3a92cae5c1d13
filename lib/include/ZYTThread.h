// ZYTThread.h - the worker-thread base class.
//
// A subclass supplies the job in Run(). The object owns one system thread:
// Start(param) runs a job on it (creating the thread when needed), and with
// reuse on (the default) the thread stays alive after a job and takes the
// next Start. The thread is a waitable object: Wait and ZYTWaitHandler wait
// for it to END (not for a job to end), calling OnExit or OnTimeout.
//
//     class Mailer : public ZYTThread {
//     public:
//         ~Mailer() override { SafeDestruction(); }   // before members go
//         std::uint32_t Run() override {
//             Message* p = static_cast<Message*>(GetUserParam());
//             ... send p ...
//             SetExitCode(0);
//             return 0;
//         }
//     };
//     Mailer mailer;
//     mailer.Start(&message);
//
// Stopping. A thread is never ended forcibly (it could hold locks). The stop
// sequence (SafeDestruction, the destructor, Create and a Start that must
// replace the thread) and Kill ask it to end, wake it and wait for it
// without limit: an idle thread ends at once; a job in Run is not
// interrupted, but a long Run should watch IsStopRequested() or wait on
// GetStopEvent() next to what it waits for, and return when asked. Kill
// differs from the stop sequence only in its result: the exit code it is
// given, and OnFinish is not called for the job it stopped.
//
// Threads. One controlling thread at a time calls Start, Create, Reuse,
// Kill, SafeDestruction, Suspend, Resume and the priority functions; the
// stop sequence and Kill must not be called from the worker itself. OnStart,
// Run and OnFinish run in the worker; OnExit and OnTimeout in the thread that
// waits. An exception that leaves OnStart, Run or OnFinish ends that hook
// and is dropped: the job counts as finished.
#ifndef ZYT_THREAD_H
#define ZYT_THREAD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "ZYTEvent.h"
#include "ZYTWaitableObject.h"

class ZYT_API ZYTThread : public ZYTWaitableObject {
public:
    // Priority values (they order the thread's scheduling niceness; raising
    // above normal needs the right to do so).
    static constexpr int PRIORITY_IDLE = -15;
    static constexpr int PRIORITY_LOWEST = -2;
    static constexpr int PRIORITY_BELOW_NORMAL = -1;
    static constexpr int PRIORITY_NORMAL = 0;
    static constexpr int PRIORITY_ABOVE_NORMAL = 1;
    static constexpr int PRIORITY_HIGHEST = 2;
    static constexpr int PRIORITY_TIME_CRITICAL = 15;
    // GetPriority's result when the priority cannot be read.
    static constexpr int PRIORITY_ERROR = 2147483647;

    // No thread: ID 0, null handle, reuse on, priority normal. Throws
    // ZYTException("System error. Could not initialize event.", 0) when its
    // events cannot be created.
    ZYTThread();
    // The stop sequence, when a thread exists. A subclass whose Run uses its
    // own members calls SafeDestruction() in its own destructor instead.
    ~ZYTThread() override;

    // OnExit(); true.
    bool OnFireInternal() override;
    // OnTimeout(); true.
    bool OnTimeoutInternal() override;
    // The job. Its result is not used.
    virtual std::uint32_t Run() = 0;
    // Called by Wait when the thread has ended. Empty here.
    virtual void OnExit();
    // Called by Wait when its time ran out. Empty here.
    virtual void OnTimeout();
    // Called in the worker after Run (not after a Run that Kill stopped).
    // Empty here.
    virtual void OnFinish();
    // Called in the worker before Run. Empty here.
    virtual void OnStart();

    // Starts a job with pUserParam. False while a job is running (that job
    // is not disturbed). A reusing thread that is alive takes the job;
    // otherwise a new thread is made as Create() does, and when that fails
    // ZYTException("System error. Cannot create thread", 0) is thrown with
    // m_bThrowExceptions set, false returned otherwise. Applies the stored
    // priority.
    bool Start(void* pUserParam);
    // Stops any earlier thread (the stop sequence), then makes a new thread
    // that waits for its first job (the suspended state: suspend count 1).
    // False when the thread cannot be made. Never throws.
    bool Create();
    // Sets reuse; false, and no change, while a job is running. A thread
    // keeps the mode it had when it began.
    bool Reuse(bool bReuse);
    // Stops the thread as the stop sequence does, without calling OnFinish
    // for a job it stops; then exit code = dwExitCode, ID 0, handle null.
    // False when there is no thread (or when called from the worker).
    bool Kill(std::uint32_t dwExitCode);
    // The stop sequence: asks the thread to end, waits for it without limit
    // (a running job first finishes, OnFinish included) and closes its
    // handle; ID 0 afterwards. Nothing when there is no thread.
    void SafeDestruction();
    // Waits without limit for the thread to end, calling no hook. False when
    // there is no thread or the wait fails.
    bool WaitNoFire();

    // Raises the suspend count and returns the previous one (4294967295
    // without a thread). A thread with a suspend count above 0 does not take
    // a job until Resume brings it back to 0; a job already in Run is not
    // stopped. Start resumes once, as it does for a new thread.
    std::uint32_t Suspend();
    // Lowers the suspend count (not below 0) and returns the previous one
    // (4294967295 without a thread).
    std::uint32_t Resume();
    // Without a thread: stores the priority, true. With one: applies it; on
    // success stores it and returns true, on failure (a value other than the
    // PRIORITY_ ones, no right to raise it, a thread that has ended) returns
    // false and keeps the old value.
    bool SetPriority(int nPriority);
    // Without a thread: the stored priority. With one: the priority it runs
    // at (stored and returned), or PRIORITY_ERROR when it cannot be read.
    int GetPriority() const;
    void SetExitCode(std::uint32_t dwCode) noexcept {
        m_dwExitCode.store(dwCode, std::memory_order_relaxed);
    }
    // The value of SetExitCode or Kill (not a code of the system).
    std::uint32_t GetExitCode() const noexcept {
        return m_dwExitCode.load(std::memory_order_relaxed);
    }
    // The kernel id of the thread; 0 while there is none.
    std::uint32_t GetID() const noexcept { return m_dwThreadID.load(std::memory_order_acquire); }
    // The parameter of the current or last Start.
    void* GetUserParam() const noexcept { return m_pUserParam.load(std::memory_order_acquire); }
    // True from the moment the thread is asked to end (stop sequence, Kill)
    // until a new thread is made.
    bool IsStopRequested() const noexcept {
        return m_bStopRequested.load(std::memory_order_acquire);
    }
    // A manual-reset event fired when the thread is asked to end; a Run that
    // waits for other objects adds it to its ZYTWaitHandler. Not to be fired
    // or reset by the subclass.
    ZYTEvent& GetStopEvent() noexcept { return m_StopEvent; }

private:
    static void* Procedure(void* pThis);
    // Waits for the start event and the suspend count; false when the thread
    // is to end instead of taking a job.
    bool TakeJob();
    void RunJob();
    // Asks the thread to end, wakes it, waits for it and closes the handle.
    // False when called from the worker itself.
    bool StopThread();
    // Applies a priority to the live thread.
    bool ApplyPriority(int nPriority) const;

    pthread_t m_Thread;
    std::atomic<std::uint32_t> m_dwThreadID;
    // Auto-reset: fired to hand over a job or to make the thread end.
    ZYTEvent m_StartEvent;
    // Manual-reset: fired with the stop request.
    ZYTEvent m_StopEvent;
    std::atomic<void*> m_pUserParam;
    mutable int m_nPriority;
    std::atomic<std::uint32_t> m_dwExitCode;
    std::atomic<bool> m_bRunning;
    std::atomic<bool> m_bStopRequested;
    std::atomic<bool> m_bReuse;
    std::atomic<bool> m_bFinished;
    // Kill asked for the end: OnFinish is not called.
    std::atomic<bool> m_bKilled;
    // The reuse mode the current thread began with.
    std::atomic<bool> m_bThreadReuses;

    // Guards the suspend count and the creation hand-shake; the worker waits
    // on m_Gate for either.
    mutable pthread_mutex_t m_GateMutex;
    pthread_cond_t m_Gate;
    std::uint32_t m_dwSuspendCount;
    bool m_bThreadReady;
    // The niceness the worker began with: priorities are relative to it.
    int m_nBaseNice;
};

#endif  // ZYT_THREAD_H
