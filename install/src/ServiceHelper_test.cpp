#include "ServiceHelper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A service command that keeps its services' states in files beside it
// (NAME.state holds "running" or "stopped"; a service without one does not
// exist) and logs every start and stop. The machine's own services are never
// touched by a test.
const char kFakeService[] =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "[ -f \"$dir/$1.state\" ] || exit 4\n"
    "case \"$2\" in\n"
    "  status) [ \"$(cat \"$dir/$1.state\")\" = running ] && exit 0; exit 3 ;;\n"
    "  start) echo start >> \"$dir/log\"; echo running > \"$dir/$1.state\" ;;\n"
    "  stop) echo stop >> \"$dir/log\"\n"
    "        echo stopping > \"$dir/$1.state\"\n"
    "        (sleep 1; echo stopped > \"$dir/$1.state\") >/dev/null 2>&1 & ;;\n"
    "  *) exit 2 ;;\n"
    "esac\n";

class ServiceHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zyt-service-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        command = dir + "service";
        std::ofstream(command) << kFakeService;
        ASSERT_EQ(::chmod(command.c_str(), 0755), 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Log() const {
        std::ifstream in(dir + "log");
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string dir;
    std::string command;
};

}  // namespace

TEST_F(ServiceHelperTest, UnknownServiceDoesNotOpen) {
    ServiceHelper service(command);
    EXPECT_FALSE(service.Open("apache2"));
    EXPECT_EQ(service.GetState(), ServiceHelper::kUnknown);
    EXPECT_FALSE(service.Start(true));
    EXPECT_FALSE(ServiceHelper(dir + "missing").Open("apache2"));
}

TEST_F(ServiceHelperTest, StartsAndStopsOnlyWhenNeeded) {
    std::ofstream(dir + "apache2.state") << "stopped\n";
    ServiceHelper service(command);
    ASSERT_TRUE(service.Open("apache2"));
    EXPECT_EQ(service.GetState(), ServiceHelper::kStopped);
    EXPECT_TRUE(service.Stop(true));
    EXPECT_EQ(Log(), "");  // already stopped: nothing sent

    EXPECT_TRUE(service.Start(true));
    EXPECT_EQ(service.GetState(), ServiceHelper::kRunning);
    EXPECT_TRUE(service.Start(true));
    EXPECT_EQ(Log(), "start\n");  // running: the second start sends nothing

    // The stop completes a second after the command returns; waiting sees it.
    EXPECT_TRUE(service.Stop(true));
    EXPECT_EQ(service.GetState(), ServiceHelper::kStopped);
    EXPECT_EQ(Log(), "start\nstop\n");
}

TEST_F(ServiceHelperTest, StopWithoutWaitReturnsAtOnce) {
    std::ofstream(dir + "apache2.state") << "running\n";
    ServiceHelper service(command);
    ASSERT_TRUE(service.Open("apache2"));
    EXPECT_TRUE(service.Stop(false));
    EXPECT_NE(service.GetState(), ServiceHelper::kRunning);
    EXPECT_EQ(Log(), "stop\n");
}
