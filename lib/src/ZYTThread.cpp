// ZYTThread over pthreads. The thread's handle is an eventfd the worker
// raises as its last act, so that waits on threads and events are one poll;
// the worker is joined by the stop sequence. A new thread waits on its start
// event, which stands in for a suspended thread.
#include "ZYTThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ZYTException.h"
#include "ZYTPoll.h"
#include "ZYTThreadLock.h"

namespace {

// Priority values and the niceness each adds to the thread's starting
// niceness.
struct PriorityLevel {
    int nPriority;
    int nNice;
};
const PriorityLevel kLevels[] = {
    {ZYTThread::PRIORITY_IDLE, 19},           {ZYTThread::PRIORITY_LOWEST, 10},
    {ZYTThread::PRIORITY_BELOW_NORMAL, 5},    {ZYTThread::PRIORITY_NORMAL, 0},
    {ZYTThread::PRIORITY_ABOVE_NORMAL, -5},   {ZYTThread::PRIORITY_HIGHEST, -10},
    {ZYTThread::PRIORITY_TIME_CRITICAL, -20},
};

int ClampNice(int n) {
    return n < -20 ? -20 : (n > 19 ? 19 : n);
}

class GateHold {
public:
    explicit GateHold(pthread_mutex_t& m) : m_Mutex(m) { pthread_mutex_lock(&m_Mutex); }
    ~GateHold() { pthread_mutex_unlock(&m_Mutex); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

private:
    pthread_mutex_t& m_Mutex;
};

}  // namespace

ZYTThread::ZYTThread()
    : m_Thread(),
      m_dwThreadID(0),
      m_StartEvent(true),
      m_StopEvent(false),
      m_pUserParam(nullptr),
      m_nPriority(PRIORITY_NORMAL),
      m_dwExitCode(0),
      m_bRunning(false),
      m_bStopRequested(false),
      m_bReuse(true),
      m_bFinished(true),
      m_bKilled(false),
      m_bThreadReuses(false),
      m_dwSuspendCount(0),
      m_bThreadReady(false),
      m_nBaseNice(0) {
    // The worker and the stop sequence work on these events without a
    // caller to report to: failures show in their results.
    m_StartEvent.m_bThrowExceptions = false;
    m_StopEvent.m_bThrowExceptions = false;
    m_StartEvent.Reset();
    pthread_mutex_init(&m_GateMutex, nullptr);
    pthread_cond_init(&m_Gate, nullptr);
}

ZYTThread::~ZYTThread() {
    StopThread();
    pthread_cond_destroy(&m_Gate);
    pthread_mutex_destroy(&m_GateMutex);
}

bool ZYTThread::OnFireInternal() {
    OnExit();
    return true;
}

bool ZYTThread::OnTimeoutInternal() {
    OnTimeout();
    return true;
}

void ZYTThread::OnExit() {}
void ZYTThread::OnTimeout() {}
void ZYTThread::OnFinish() {}
void ZYTThread::OnStart() {}

// --- the worker ----------------------------------------------------------------

void* ZYTThread::Procedure(void* pThis) {
    ZYTThread* self = static_cast<ZYTThread*>(pThis);
    {
        errno = 0;
        int nNice = getpriority(PRIO_PROCESS, 0);
        GateHold gate(self->m_GateMutex);
        self->m_dwThreadID.store(ZYTThreadLockBase::GetCallingThreadID(),
                                 std::memory_order_release);
        self->m_nBaseNice = errno == 0 ? nNice : 0;
        // The mode is fixed before Create returns, so a Reuse call made
        // after it cannot race with the thread reading it.
        self->m_bThreadReuses.store(self->m_bReuse.load(std::memory_order_acquire),
                                    std::memory_order_release);
        self->m_bThreadReady = true;
        pthread_cond_broadcast(&self->m_Gate);
    }
    const bool bReuse = self->m_bThreadReuses.load(std::memory_order_acquire);
    do {
        if (!self->TakeJob()) {
            break;
        }
        self->RunJob();
    } while (bReuse && !self->m_bKilled.load(std::memory_order_acquire));
    self->m_bRunning.store(false, std::memory_order_release);
    self->m_bFinished.store(true, std::memory_order_release);
    // The last act on the object: the controlling thread may close the
    // handle as soon as it sees the signal (and joins the thread first).
    ZYTPoll::Raise(self->m_hHandle);
    return nullptr;
}

bool ZYTThread::TakeJob() {
    // A stop asked for while a job ran may have taken the start signal
    // already (a Run that waited on it); it is not waited for again.
    if (IsStopRequested()) {
        return false;
    }
    if (!m_StartEvent.Wait(0)) {
        return false;
    }
    m_StartEvent.Reset();
    GateHold gate(m_GateMutex);
    while (m_dwSuspendCount > 0 && !IsStopRequested()) {
        pthread_cond_wait(&m_Gate, &m_GateMutex);
    }
    return !IsStopRequested();
}

void ZYTThread::RunJob() {
    // An exception must not leave the thread: it would end the process.
    try {
        OnStart();
        Run();
    } catch (...) {
    }
    m_bRunning.store(false, std::memory_order_release);
    if (!m_bKilled.load(std::memory_order_acquire)) {
        try {
            OnFinish();
        } catch (...) {
        }
    }
}

// --- the controlling thread ------------------------------------------------------

bool ZYTThread::StopThread() {
    if (m_hHandle < 0) {
        return true;
    }
    if (pthread_equal(pthread_self(), m_Thread)) {
        return false;
    }
    {
        GateHold gate(m_GateMutex);
        m_bStopRequested.store(true, std::memory_order_release);
        pthread_cond_broadcast(&m_Gate);
    }
    m_StopEvent.Fire();
    m_StartEvent.Fire();
    pthread_join(m_Thread, nullptr);
    m_StartEvent.Reset();
    ::close(m_hHandle);
    m_hHandle = -1;
    m_dwThreadID.store(0, std::memory_order_release);
    return true;
}

void ZYTThread::SafeDestruction() {
    StopThread();
}

bool ZYTThread::Kill(std::uint32_t dwExitCode) {
    if (m_hHandle < 0 || pthread_equal(pthread_self(), m_Thread)) {
        return false;
    }
    m_bKilled.store(true, std::memory_order_release);
    StopThread();
    m_dwExitCode.store(dwExitCode, std::memory_order_relaxed);
    m_bRunning.store(false, std::memory_order_release);
    m_bFinished.store(true, std::memory_order_release);
    return true;
}

bool ZYTThread::Create() {
    if (!StopThread()) {
        return false;
    }
    int fd = ZYTPoll::CreateSignal();
    if (fd < 0) {
        return false;
    }
    m_bStopRequested.store(false, std::memory_order_release);
    m_bKilled.store(false, std::memory_order_release);
    m_bRunning.store(false, std::memory_order_release);
    m_bFinished.store(false, std::memory_order_release);
    m_StopEvent.Reset();
    m_StartEvent.Reset();
    m_dwSuspendCount = 1;
    m_bThreadReady = false;
    m_hHandle = fd;
    if (pthread_create(&m_Thread, nullptr, &ZYTThread::Procedure, this) != 0) {
        ::close(fd);
        m_hHandle = -1;
        m_bFinished.store(true, std::memory_order_release);
        return false;
    }
    // The thread reports its id before Create returns, as a suspended thread
    // would have it.
    GateHold gate(m_GateMutex);
    while (!m_bThreadReady) {
        pthread_cond_wait(&m_Gate, &m_GateMutex);
    }
    return true;
}

bool ZYTThread::Start(void* pUserParam) {
    if (m_bRunning.load(std::memory_order_acquire)) {
        return false;
    }
    // Only a thread that began in reuse mode takes another job: one that
    // did not is ending even when its finished flag is not yet set.
    bool bLive = m_bReuse.load(std::memory_order_acquire) &&
                 m_bThreadReuses.load(std::memory_order_acquire) && m_hHandle >= 0 &&
                 !m_bFinished.load(std::memory_order_acquire);
    if (!bLive && !Create()) {
        if (m_bThrowExceptions) {
            throw ZYTException("System error. Cannot create thread", 0);
        }
        return false;
    }
    m_bRunning.store(true, std::memory_order_release);
    m_pUserParam.store(pUserParam, std::memory_order_release);
    m_bStopRequested.store(false, std::memory_order_release);
    ApplyPriority(m_nPriority);
    Resume();
    m_StartEvent.Fire();
    return true;
}

bool ZYTThread::Reuse(bool bReuse) {
    if (m_bRunning.load(std::memory_order_acquire)) {
        return false;
    }
    m_bReuse.store(bReuse, std::memory_order_release);
    return true;
}

bool ZYTThread::WaitNoFire() {
    if (m_hHandle < 0) {
        return false;
    }
    const int fd = m_hHandle;
    const bool bTake = false;
    std::uint32_t dwIndex = 0;
    return ZYTPoll::Wait(&fd, &bTake, 1, false, ZYTPoll::INFINITE, dwIndex) ==
           ZYTPoll::Result::kSignalled;
}

std::uint32_t ZYTThread::Suspend() {
    if (m_hHandle < 0) {
        return ZYT_NPOS;
    }
    GateHold gate(m_GateMutex);
    return m_dwSuspendCount++;
}

std::uint32_t ZYTThread::Resume() {
    if (m_hHandle < 0) {
        return ZYT_NPOS;
    }
    GateHold gate(m_GateMutex);
    std::uint32_t dwPrevious = m_dwSuspendCount;
    if (m_dwSuspendCount > 0 && --m_dwSuspendCount == 0) {
        pthread_cond_broadcast(&m_Gate);
    }
    return dwPrevious;
}

// --- priorities ------------------------------------------------------------------

bool ZYTThread::ApplyPriority(int nPriority) const {
    // The id of an ended thread may already name another thread.
    if (m_hHandle < 0 || m_bFinished.load(std::memory_order_acquire)) {
        return false;
    }
    for (const PriorityLevel& level : kLevels) {
        if (level.nPriority == nPriority) {
            int nBase;
            {
                GateHold gate(m_GateMutex);
                nBase = m_nBaseNice;
            }
            return setpriority(PRIO_PROCESS, GetID(), ClampNice(nBase + level.nNice)) == 0;
        }
    }
    return false;
}

bool ZYTThread::SetPriority(int nPriority) {
    if (m_hHandle < 0) {
        m_nPriority = nPriority;
        return true;
    }
    if (!ApplyPriority(nPriority)) {
        return false;
    }
    m_nPriority = nPriority;
    return true;
}

int ZYTThread::GetPriority() const {
    if (m_hHandle < 0) {
        return m_nPriority;
    }
    if (m_bFinished.load(std::memory_order_acquire)) {
        return PRIORITY_ERROR;
    }
    errno = 0;
    int nNice = getpriority(PRIO_PROCESS, GetID());
    if (nNice == -1 && errno != 0) {
        return PRIORITY_ERROR;
    }
    int nBase;
    {
        GateHold gate(m_GateMutex);
        nBase = m_nBaseNice;
    }
    // The level whose niceness is nearest to the thread's. Near the ends of
    // the range several levels clamp to one niceness; the level last set
    // wins among those.
    const PriorityLevel* pBest = &kLevels[0];
    for (const PriorityLevel& level : kLevels) {
        if (level.nPriority == m_nPriority && ClampNice(nBase + level.nNice) == nNice) {
            return m_nPriority;
        }
    }
    for (const PriorityLevel& level : kLevels) {
        if (std::abs(ClampNice(nBase + level.nNice) - nNice) <
            std::abs(ClampNice(nBase + pBest->nNice) - nNice)) {
            pBest = &level;
        }
    }
    m_nPriority = pBest->nPriority;
    return m_nPriority;
}
