/*
 * Tests for ZYTToolProcess::Run that start real shell scripts through "sh -c" and check both the
 * collected output and the returned Result. They cover the environment, working directory and
 * descriptors the tool sees, output far larger than a pipe holds, the time limit, background
 * processes the tool leaves behind, programs that cannot start, and several runs at once from
 * separate threads. Each test owns its output string, and the Sh helper always passes the fixed
 * environment kEnv.
 */
#include "ZYTToolProcess.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using ZYTToolProcess::Outcome;

// The whole environment every tool in these tests gets. PATH is what lets "sh" be found, and
// ZYT_MARK is a value a test can look for in the output of env.
const std::vector<ZYTString> kEnv = {"PATH=/usr/bin:/bin", "ZYT_MARK=tool-env"};

std::string Str(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

// Runs the script with "sh -c" under kEnv, with a 10 second limit unless one is given; an empty
// working directory is passed on as it is.
ZYTToolProcess::Result Sh(const std::string& script, ZYTString& out, std::uint32_t limitMs = 10000,
                          const ZYTString& workDir = "") {
    return ZYTToolProcess::Run({"sh", "-c", script}, kEnv, workDir, limitMs, out);
}

}  // namespace

TEST(ZYTToolProcess, GivesTheToolOnlyWhatItIsGiven) {
    ::setenv("ZYT_PARENT_ONLY", "leaked", 1);
    char templ[] = "/tmp/zyt_tool_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    char real[PATH_MAX];
    // The tool's pwd is compared with the resolved path, since the tool gets no PWD of its own and
    // reports the directory it actually runs in.
    ASSERT_NE(::realpath(templ, real), nullptr);

    ZYTString out;
    ZYTToolProcess::Result r =
        Sh("echo to-stdout; echo to-stderr >&2; env; pwd; cat; echo fds; ls /proc/self/fd; exit 3",
           out, 10000, (std::string(templ) + "/").c_str());
    ::rmdir(templ);
    const std::string text = Str(out);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(r.Succeeded());
    // Standard output and standard error share one pipe, so the two lines arrive in the order the
    // script wrote them.
    EXPECT_NE(text.find("to-stdout\nto-stderr\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ZYT_MARK=tool-env"), std::string::npos) << text;
    EXPECT_EQ(text.find("ZYT_PARENT_ONLY"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(real) + "\n"), std::string::npos) << text;
    // Standard input (empty), output, error and the directory ls reads itself:
    // no descriptor of this process reaches the tool.
    EXPECT_EQ(text.substr(text.size() - 12), "fds\n0\n1\n2\n3\n") << text;
}

TEST(ZYTToolProcess, DrainsLargeOutput) {
    // The output starts non-empty to show that Run appends to it rather than replacing it.
    ZYTString out = "head:";
    ZYTToolProcess::Result r = Sh("head -c 3000000 /dev/zero | tr '\\0' x; echo end >&2", out);
    EXPECT_TRUE(r.Succeeded());
    // 5 bytes of "head:", 3000000 x's and 4 bytes of "end\n"; this much only arrives if the pipe
    // is drained while the tool runs, or the tool would block on a full pipe.
    ASSERT_EQ(out.Length(), 5u + 3000000u + 4u);
    EXPECT_EQ(Str(out).substr(0, 8), "head:xxx");
    EXPECT_EQ(Str(out).substr(out.Length() - 6), "xxend\n");
}

TEST(ZYTToolProcess, KillsAToolAtTheTimeLimit) {
    ZYTString out;
    // The 300 ms limit passes during the sleep, so "started" is already in the pipe and "never" is
    // never printed.
    ZYTToolProcess::Result r = Sh("echo started; sleep 30; echo never", out, 300);
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(Str(out), "started\n");
}

TEST(ZYTToolProcess, DoesNotWaitForWhatTheToolLeftRunning) {
    ZYTString out;
    // The background sleep keeps the pipe open; it is killed with the group
    // when the tool ends (else this run would last until the time limit).
    ZYTToolProcess::Result r = Sh("sleep 30 & echo done", out, 20000);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(Str(out), "done\n");
}

TEST(ZYTToolProcess, ReportsToolsThatCannotStart) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<ZYTString> env;
        ZYTString workDir;
    } rows[] = {
        {"unknown program", {"zyt-no-such-tool"}, kEnv, ""},
        {"program only on the server's PATH", {"sh", "-c", "true"}, {"PATH=/zyt/none"}, ""},
        {"path to nothing", {"/zyt/none/g++"}, kEnv, ""},
        {"not executable", {"/etc/hostname"}, kEnv, ""},
        {"missing working directory", {"sh", "-c", "true"}, kEnv, "/zyt/none/"},
        {"no arguments", {}, kEnv, ""},
    };
    // Each row must give NotStarted with nothing in the output. The PATH row names an existing sh
    // that its own PATH cannot find, /etc/hostname is a file without execute permission, the
    // missing directory fails only when the tool is spawned, and the empty list returns before any
    // pipe is made.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTString out;
        ZYTToolProcess::Result r = ZYTToolProcess::Run(row.args, row.env, row.workDir, 5000, out);
        EXPECT_EQ(r.outcome, Outcome::NotStarted);
        EXPECT_TRUE(out.IsEmpty());
    }
}

TEST(ZYTToolProcess, ParallelRunsKeepTheirOutputApart) {
    ZYTString out[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread prints its own marker three times with pauses, so the four tools run side by
        // side.
        threads.emplace_back([t, &out] {
            const std::string id = std::to_string(t);
            Sh("for i in 1 2 3; do echo run" + id + "; sleep 0.05; done", out[t]);
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < 4; ++t) {
        const std::string line = "run" + std::to_string(t) + "\n";
        // Exactly three lines of its own marker: no output from another run leaks in.
        EXPECT_EQ(Str(out[t]), line + line + line);
    }
}
