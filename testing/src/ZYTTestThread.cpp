#include "ZYTTestThread.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(1);
constexpr int kPatienceLooks = 10000;  // about 10 seconds
constexpr int kSleepingLooks = 5;      // looks in a row that count as waiting

// The scheduler state of a thread of this process ('R' running, 'S' asleep,
// ...), or 0 when it cannot be read.
char ThreadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return 0;
    }
    // "tid (name) S ...": the name may hold blanks, so look after its ")".
    std::string::size_type close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

}  // namespace

ZYTTestThread::ZYTTestThread(std::function<void()> fn)
    : m_Thread([this, fn] {
          m_Tid = gettid();
          fn();
          m_bDone = true;
      }) {}

ZYTTestThread::~ZYTTestThread() {
    m_Thread.join();
}

bool ZYTTestThread::Settle() {
    int sleeping = 0;
    for (int i = 0; i < kPatienceLooks; ++i) {
        if (m_bDone) {
            return true;
        }
        pid_t tid = m_Tid;
        char state = tid == 0 ? 0 : ThreadState(tid);
        sleeping = state == 'S' || state == 'D' ? sleeping + 1 : 0;
        if (sleeping >= kSleepingLooks && !m_bDone) {
            return false;
        }
        std::this_thread::sleep_for(kLookInterval);
    }
    return m_bDone;
}

bool ZYTTestThread::Finish() {
    for (int i = 0; i < kPatienceLooks && !m_bDone; ++i) {
        std::this_thread::sleep_for(kLookInterval);
    }
    return m_bDone;
}
