/*
 * Checks that each thread has its own last error: a new thread starts at 0 and its change stays in
 * that thread.
 */
#include "ZYTIsapi.h"

#include <thread>

#include <gtest/gtest.h>

TEST(ZYTIsapi, LastErrorBelongsToTheCallingThread) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    DWORD dwSeenByOther = 7;
    std::thread other([&] {
        dwSeenByOther = GetLastError();
        SetLastError(ERROR_INVALID_INDEX);
    });
    other.join();
    EXPECT_EQ(dwSeenByOther, 0u);
    EXPECT_EQ(GetLastError(), 122u);
}
