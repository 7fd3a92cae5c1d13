// Helpers for the tests of threads, events and mutexes.
#ifndef ZYT_TEST_WAITS_H
#define ZYT_TEST_WAITS_H

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

// Waits until the thread with kernel id tid sleeps in the kernel (it is
// blocked in a wait or a lock). False when that does not happen within a
// generous bound; the tests call it right after a thread announced that it
// is about to block.
inline bool WaitUntilBlocked(std::uint32_t tid) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (int i = 0; i < 20000; ++i) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        std::string::size_type end = line.rfind(')');
        if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Polls cond until it holds; false when it does not within a generous bound
// (for conditions another thread makes true).
template <class F>
bool Eventually(F cond) {
    for (int i = 0; i < 20000; ++i) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return cond();
}

#endif  // ZYT_TEST_WAITS_H
