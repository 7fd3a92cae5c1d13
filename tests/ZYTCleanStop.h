// ZYTCleanStop.h - the end of a test that ran zyt-server (usually the one
// built with the sanitizers): the server must stop cleanly.
#ifndef ZYT_CLEAN_STOP_H
#define ZYT_CLEAN_STOP_H

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestServerProcess.h"

// Stops server with SIGTERM and expects exit code 0 and no sanitizer report
// in its output: a memory fault, a leak or undefined behaviour shows there.
inline void ZYTExpectCleanStop(ZYTTestServerProcess& server) {
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(30), 0) << server.Output();
    EXPECT_EQ(server.Output().find("Sanitizer"), std::string::npos) << server.Output();
    EXPECT_EQ(server.Output().find("runtime error"), std::string::npos) << server.Output();
}

#endif  // ZYT_CLEAN_STOP_H
