/*
 * Checks on a pipe's two descriptors that a ZYTHandle closes what it owns when destroyed, leaves a
 * detached descriptor open, and that Attach(-1) closes the owned one.
 */
#include "ZYTHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool IsOpen(int fd) {
    // fcntl with F_GETFD fails with -1 on a descriptor that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

}  // namespace

TEST(ZYTHandle, ClosesWhatItOwnsAndNothingItGaveUp) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        ZYTHandle read(fds[0]);
        ZYTHandle write(fds[1]);
        EXPECT_EQ(write.Detach(), fds[1]);
        EXPECT_FALSE(write.IsValid());
    }
    EXPECT_FALSE(IsOpen(fds[0]));
    EXPECT_TRUE(IsOpen(fds[1]));
    ZYTHandle later(fds[1]);
    later.Attach(-1);
    EXPECT_FALSE(IsOpen(fds[1]));
}
