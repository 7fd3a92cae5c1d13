// ZYTReleaseTestFixture.h - a release folder made by scripts/release.sh from
// this build, and a private machine to install it on, for the tests that run
// the installers as a user would.
#ifndef ZYT_RELEASE_TEST_FIXTURE_H
#define ZYT_RELEASE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "ZYTInstallTestSupport.h"
#include "ZYTTestServerProcess.h"

class ZYTReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_EQ(ZYTTestServerProcess::Run(
                      ZYT_SOURCE_DIR "/scripts/release.sh",
                      {"--no-build", "--build-dir", ZYT_BUILD_DIR, "--out", machine.Dir() + "out"},
                      output, 120),
                  0)
            << output;
        release = machine.Dir() + "out/zyt-" ZYT_VERSION "/";
        // A blank in the path, as in many a chosen directory.
        base = machine.Dir() + "base dir";
        ::mkdir(base.c_str(), 0755);
        product = base + "/Feldravine/ZYT/";
        engine = product + "Engine/";
    }

    ZYTInstallTestMachine machine;
    std::string release;  // the release folder, ending in "/"
    std::string base;     // the base directory to install into
    std::string product, engine;
};

#endif  // ZYT_RELEASE_TEST_FIXTURE_H
