/*
 * Runs zyt-server with the real extension and compiler against a temporary site, and checks what a
 * visitor gets from pages that fail to build, fail to link or throw. It also checks what reaches
 * the error log and the log files, and how zyt-precompile builds a site ahead of time. The fixture
 * holds one site, its settings and one server process. A test changes settings (for instance
 * through CountCompilerRuns) and writes its pages before calling Start, because Start writes the
 * config and launches the server. CountCompilerRuns replaces the compiler with a shell wrapper
 * that appends a line per run, so CountLines on that file counts builds.
 */
#include "ZYTTestServerProcess.h"

#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTTestHttpClient.h"
#include "ZYTTestSite.h"

// What a page author and a visitor see of pages that do not build or that
// throw, through zyt-server with the real extension and the real compiler;
// and a site built ahead with zyt-precompile.

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which
// CountLines relies on for a count of zero.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The number of lines in a file ("" when it does not exist).
std::size_t CountLines(const std::string& path) {
    const std::string text = ReadFile(path);
    std::size_t n = 0;
    // Counts newline characters only, so a last line without one is not counted; the wrapper's
    // echo always ends its line, so each compiler run adds exactly one.
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

class ZYTPageErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // canonical resolves the document root to an absolute path without symlinks, so
        // expectations can match the paths printed in error texts; it requires the directory to
        // exist.
        root = fs::canonical(site.DocumentRoot()).string() + "/";
        // Tests may change these settings before Start, which is where they are written out.
        settings = site.DefaultSettings();
    }
    void TearDown() override {
        // Only a server that was started (a positive pid) is stopped; a SIGTERM shutdown must then
        // exit with status 0 within 30 seconds.
        if (server.Pid() > 0 && server.Signal(SIGTERM)) {
            EXPECT_EQ(server.Wait(30), 0) << server.Output();
        }
    }

    void Start(std::vector<std::string> extra = {}) {
        // The config is written here, so changes to settings made before Start reach the server
        // and later ones do not.
        site.WriteConfig(settings);
        std::vector<std::string> args = {"--root", site.DocumentRoot(), "--extension",
                                         site.EngineDir() + "ZYT.so", "--access-log", "off"};
        // Extra arguments such as --production go after the fixed ones.
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.Start(args)) << server.Output();
    }

    // Makes the compiler a wrapper that counts its runs, one line each, in
    // the returned file. With a gate, each run then waits until the gate
    // file exists (giving up after a few minutes).
    std::string CountCompilerRuns(const std::string& gate = std::string()) {
        const std::string count = site.Dir() + "compiler-runs";
        // The wrapper appends its line before running anything else, so a run is counted even when
        // the build then fails.
        std::string script = "#!/bin/sh\necho run >> '" + count + "'\n";
        if (!gate.empty()) {
            // Polls every 10 ms at most 20000 times, roughly 200 seconds, and then lets the build
            // go on regardless.
            script += "i=0\nwhile [ ! -e '" + gate +
                      "' ] && [ $i -lt 20000 ]; do sleep 0.01; i=$((i + 1)); done\n";
        }
        // exec hands every argument to g++ unchanged, so builds behave as before and the wrapper's
        // exit status is the compiler's own.
        const std::string wrapper = site.WriteFile("count-g++", script + "exec g++ \"$@\"\n");
        // Makes the written script executable by its owner.
        fs::permissions(wrapper, fs::perms::owner_all);
        for (auto& setting : settings) {
            if (setting.first == "CompilerCmdLine") {
                // The setting must begin with "g++ "; substr(3) keeps the space and the rest, so
                // "g++ -O2 x.cpp" becomes the wrapper path followed by " -O2 x.cpp".
                EXPECT_EQ(setting.second.compare(0, 4, "g++ "), 0) << setting.second;
                setting.second = wrapper + setting.second.substr(3);
            }
        }
        return count;
    }

    // Whether the server's output shows text within a few seconds: its error
    // log reaches the test through a pipe, a little after the answer.
    bool OutputShows(const std::string& text) {
        // 200 tries 50 ms apart, about ten seconds in all.
        for (int i = 0; i < 200; ++i) {
            if (server.Output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    ZYTTestHttpResponse Get(const std::string& target) {
        ZYTTestHttpResponse response;
        // A fresh client per call lets several threads call Get at the same time.
        ZYTTestHttpClient client(120);
        // A failed connect or request is recorded as a failure, but the empty response is still
        // returned, so the caller's checks still run and report on it.
        EXPECT_TRUE(client.Connect(server.Port()) && client.Request("GET", target, response, {}))
            << target;
        return response;
    }

    ZYTTestSite site;
    ZYTTestSite::Settings settings;
    std::string root;
    ZYTTestServerProcess server{ZYT_SERVER_PROGRAM};
};

}  // namespace

TEST_F(ZYTPageErrorsTest, BuildErrorsNameThePageLine) {
    struct Row {
        const char* name;
        const char* page;
        const char* expected;  // what the summary says of the page
        const char* marked;    // the marked page line
    };
    // One row per kind of block: plain code, an expression, a global block, an onload block, and
    // an unclosed brace whose message text varies by compiler, so for that row only the file and
    // line prefix is checked.
    const Row rows[] = {
        {"code.zyt", "<html>\n<body>\n<%\n    int shown = 1;\n    Response.Write(undeclaredVariable);\n%>\n</body>\n",
         "code.zyt:5:20: error: 'undeclaredVariable' was not declared in this scope",
         ">     5 |     Response.Write(undeclaredVariable);\r\n        |                    ^"},
        {"expression.zyt", "<p>one</p>\n<p>two <%= missingValue + 1 %></p>\n",
         "expression.zyt:2:12: error: 'missingValue' was not declared in this scope",
         ">     2 | <p>two <%= missingValue + 1 %></p>"},
        {"global.zyt", "<%!global:\nstatic int Twice(int n) {\n    return n * factor;\n}\n%>\n<%= Twice(2) %>\n",
         "global.zyt:3:16: error: 'factor' was not declared in this scope",
         ">     3 |     return n * factor;"},
        {"onload.zyt", "<p>x</p>\n<%!onload:\n    (void)Application;\n    startUp();\n%>\n",
         "onload.zyt:4:5: error: 'startUp' was not declared in this scope",
         ">     4 |     startUp();"},
        {"brace.zyt", "<%\nfor (int i = 0; i < 3; ++i) {\n    Response.Write(i);\n%>\n<p>after</p>\n",
         "brace.zyt:3:", ">     3 |     Response.Write(i);"},
    };
    // Every page is written before Start, so each first request builds from the final text.
    for (const Row& row : rows) {
        site.WriteFile(std::string("root/") + row.name, row.page);
    }
    Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ZYTTestHttpResponse response = Get(std::string("/") + row.name);
        EXPECT_EQ(response.status, 500u);
        const std::string& body = response.body;
        // The answer opens with the summary; the expected line carries the canonical root, so the
        // reported location is the page itself, not the generated .cpp.
        EXPECT_EQ(body.compare(0, 10, "Errors in "), 0) << body;
        EXPECT_NE(body.find(root + row.expected), std::string::npos) << body;
        EXPECT_NE(body.find(row.marked), std::string::npos) << body;
        // The compiler's log follows the summary unchanged: its heading, the
        // compiler's own text naming the generated file, the listing.
        const std::size_t log = body.find("\r\n\r\nCompiler error:\r\n\r\n");
        ASSERT_NE(log, std::string::npos) << body;
        EXPECT_NE(body.find(".cpp:", log), std::string::npos);
        // The listing of the generated source comes after the compiler log, numbered from 1 and
        // starting with the engine's header include.
        EXPECT_NE(body.find("\r\n\r\nSource code:\r\n\r\n1: #include <ZYTmod.h>\r\n2: ", log),
                  std::string::npos);
        // The log file holds what the answer holds.
        EXPECT_EQ(ReadFile(site.EngineDir() + "CompilerError.log"), body);
    }
}

TEST_F(ZYTPageErrorsTest, LinkErrorsNameThePage) {
    // The function is declared but never defined, so compiling succeeds and only the link fails.
    site.WriteFile("root/link.zyt",
                   "<%!global:\nint NeverDefined();\n%>\n<p><%= NeverDefined() %></p>\n");
    Start();
    const ZYTTestHttpResponse response = Get("/link.zyt");
    EXPECT_EQ(response.status, 500u);
    EXPECT_NE(response.body.find("Errors in " + root + "link.zyt:\r\n\r\n" + root +
                                 "link.zyt: error: undefined reference to"),
              std::string::npos)
        << response.body;
    EXPECT_NE(response.body.find("(in the page's code)"), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("\r\nLinker error:\r\n\r\n"), std::string::npos);
    // As with compile errors, the linker's log file matches the answer byte for byte.
    EXPECT_EQ(ReadFile(site.EngineDir() + "LinkerError.log"), response.body);
}

TEST_F(ZYTPageErrorsTest, BrokenPageIsCompiledOnceUntilItChanges) {
    // Set up before Start, because Start writes the settings that point at the wrapper.
    const std::string runs = CountCompilerRuns();
    const std::string page = site.WriteFile("root/broken.zyt", "<% Response.Write(nothing); %>");
    Start();
    std::string first;
    // Five requests get the same failure text while only one build is counted, so the failure is
    // remembered rather than rebuilt.
    for (int i = 0; i < 5; ++i) {
        const ZYTTestHttpResponse response = Get("/broken.zyt");
        EXPECT_EQ(response.status, 500u);
        if (i == 0) {
            first = response.body;
        } else {
            EXPECT_EQ(response.body, first);
        }
    }
    EXPECT_EQ(CountLines(runs), 1u);
    EXPECT_NE(first.find("broken.zyt:1:19: error:"), std::string::npos) << first;

    // Changing the page on disk makes the next request build it again: a second run, and a 200
    // with the new output.
    site.WriteFile("root/broken.zyt", "<% Response.Write(\"mended\"); %>");
    ZYTTestHttpResponse response = Get("/broken.zyt");
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.body, "mended");
    EXPECT_EQ(CountLines(runs), 2u);
    (void)page;
}

TEST_F(ZYTPageErrorsTest, ExceptionTextsAreEscapedAndOthersLogged) {
    site.WriteFile("root/throw.zyt",
                   "<p>before</p><% ZYTString id = Request.QueryString(\"id\");\n"
                   "throw ZYTException(ZYTString(\"bad id: \") + id, 0); %>");
    site.WriteFile("root/std.zyt", "<%!global:\n#include <stdexcept>\n%>"
                   "<% throw std::runtime_error(\"out of stock\"); %>");
    Start();
    // The id carries an encoded script tag; the ZYTException is shown after the page's earlier
    // output with status 200, and its message is HTML-escaped.
    ZYTTestHttpResponse response = Get("/throw.zyt?id=%3Cscript%3Ealert(1)%3C/script%3E");
    EXPECT_EQ(response.status, 200u);
    EXPECT_NE(response.body.find("<p>before</p>ZYT Exception | Type: "), std::string::npos)
        << response.body;
    EXPECT_NE(response.body.find(" | Message: bad id: &lt;script&gt;alert(1)&lt;/script&gt;"),
              std::string::npos)
        << response.body;
    EXPECT_EQ(response.body.find("<script>"), std::string::npos);

    // A std exception is not shown: the visitor gets a fixed 500 text, while the type and message
    // go to the error log with the page path.
    response = Get("/std.zyt");
    EXPECT_EQ(response.status, 500u);
    EXPECT_EQ(response.body,
              "ZYT Engine Error:\r\n\r\nAn exception occured during the execution of the module.");
    EXPECT_TRUE(OutputShows("zyt: exception in page " + root +
                            "std.zyt: std::runtime_error: out of stock"))
        << server.Output();
}

TEST_F(ZYTPageErrorsTest, ProductionHidesBuildDetailsFromVisitors) {
    site.WriteFile("root/broken.zyt", "<%\n    Response.Write(undeclaredVariable);\n%>\n");
    site.WriteFile("root/link.zyt", "<%!global:\nint NeverDefined();\n%>\n<%= NeverDefined() %>");
    // --production is passed after the fixed arguments of Start.
    Start({"--production"});
    struct Row {
        const char* target;
        const char* body;
    } const rows[] = {
        {"/broken.zyt", "ZYT Engine Error:\r\n\r\nThe compiler returned an error."},
        {"/link.zyt", "ZYT Engine Error:\r\n\r\nThe linker returned an error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        // Twice: the remembered failure is answered the same way.
        for (int i = 0; i < 2; ++i) {
            const ZYTTestHttpResponse response = Get(row.target);
            EXPECT_EQ(response.status, 500u);
            EXPECT_EQ(response.body, row.body);
            // No site path, no source listing heading, no failing identifier and no .cpp name may
            // appear in either answer.
            for (const std::string& hidden :
                 {site.Dir(), root, site.EngineDir(), site.ModulesDir(), std::string("Source code"),
                  std::string("undeclaredVariable"), std::string(".cpp")}) {
                EXPECT_EQ(response.body.find(hidden), std::string::npos) << hidden;
            }
        }
    }
    // The details went to the error log and the log files.
    EXPECT_TRUE(OutputShows(root + "broken.zyt:2:20: error: 'undeclaredVariable'"))
        << server.Output();
    // The log file still gets the full text, including the source listing.
    EXPECT_NE(ReadFile(site.EngineDir() + "CompilerError.log").find("Source code:"),
              std::string::npos);
}

TEST_F(ZYTPageErrorsTest, PrecompiledSiteIsServedWithoutCompiling) {
    // Copies the example site; the checks below expect exactly one page, broken.zyt, to fail and
    // every other page to build.
    fs::copy(ZYT_EXAMPLE_SITE, site.DocumentRoot(), fs::copy_options::recursive);
    std::vector<std::string> pages;
    // Only .zyt files directly in the root are counted, because directory_iterator does not
    // descend into subdirectories.
    for (const auto& entry : fs::directory_iterator(site.DocumentRoot())) {
        if (entry.path().extension() == ".zyt") {
            pages.push_back(entry.path().filename().string());
        }
    }
    ASSERT_GT(pages.size(), 2u);
    const std::size_t n = pages.size();
    // Done before WriteConfig, so zyt-precompile reads settings that use the wrapper.
    const std::string runs = CountCompilerRuns();
    site.WriteConfig(settings);
    const std::vector<std::string> args = {"--engine-dir", site.EngineDir(), site.DocumentRoot()};

    std::string output;
    // Status 1 because one page failed; each page runs the compiler once, so the number of runs
    // equals the number of pages.
    EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_PRECOMPILE_PROGRAM, args, output, 600), 1) << output;
    EXPECT_EQ(CountLines(runs), n);
    EXPECT_NE(output.find(std::to_string(n) + " pages: " + std::to_string(n - 1) +
                          " built, 0 current, 1 failed"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("] FAILED  /broken.zyt\n"), std::string::npos) << output;
    // The failed page's summary is printed with the page path and line, but the generated source
    // listing is left out.
    EXPECT_NE(output.find("Failed pages:\n\nErrors in " + root + "broken.zyt:\r\n\r\n" + root +
                          "broken.zyt:8:20: error: 'undeclaredVariable' was not declared"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(">     8 |     Response.Write(undeclaredVariable);"), std::string::npos);
    EXPECT_EQ(output.find("Source code:"), std::string::npos);

    // Again: the built pages are current; only the broken one is tried.
    EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_PRECOMPILE_PROGRAM, args, output, 600), 1) << output;
    // The second run finds every built page current and tries only the broken one again, which
    // adds a single compiler run.
    EXPECT_NE(output.find(std::to_string(n) + " pages: 0 built, " + std::to_string(n - 1) +
                          " current, 1 failed"),
              std::string::npos)
        << output;
    EXPECT_EQ(CountLines(runs), n + 1);

    // A server with the same settings answers every page without a build.
    Start();
    // Every page except the broken one answers 200 while the run count stays at n + 1, so the
    // server served the precompiled builds.
    for (const std::string& page : pages) {
        if (page != "broken.zyt") {
            SCOPED_TRACE(page);
            EXPECT_EQ(Get("/" + page).status, 200u);
        }
    }
    EXPECT_EQ(CountLines(runs), n + 1);
}

TEST_F(ZYTPageErrorsTest, StaticFilesAndLoadedPagesAnswerWhileBuildsRun) {
    // This file opens and closes the gate: while it exists, builds may proceed.
    const std::string gate = site.Dir() + "builds-may-go";
    const std::string runs = CountCompilerRuns(gate);
    site.WriteFile("root/style.css", "body { color: black; }\n");
    site.WriteFile("root/loaded.zyt", "loaded");
    // More first requests than the server has connection threads by default
    // (twice the processors, at least 4), one page asked for twice.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // For example, 4 processors give max(4, 8) + 2 = 10 pages, two more than the 8 default
    // connection threads.
    const unsigned pageCount = std::max(4u, 2 * processors) + 2;
    std::vector<std::string> burst;
    for (unsigned i = 0; i < pageCount; ++i) {
        const std::string name = "page" + std::to_string(i);
        site.WriteFile("root/" + name + ".zyt", name);
        burst.push_back("/" + name + ".zyt");
    }
    // The first page is requested twice, to show that a page asked for during its build is not
    // built a second time.
    burst.push_back(burst.front());
    Start();
    // Opens the gate so that loaded.zyt builds, and closes it right after; that build is the "1"
    // in 1 + building below.
    site.WriteFile("builds-may-go", "");
    ASSERT_EQ(Get("/loaded.zyt").body, "loaded");
    // With the gate closed, every build started from now on is held.
    fs::remove(gate);

    std::vector<ZYTTestHttpResponse> answers(burst.size());
    std::vector<std::thread> requests;
    for (std::size_t i = 0; i < burst.size(); ++i) {
        // Each thread writes only its own slot, and i is captured by value.
        requests.emplace_back([&, i] { answers[i] = Get(burst[i]); });
    }
    // Builds expected at once: 2 with two or more processors, otherwise 1; the loop waits up to 60
    // seconds (12000 × 5 ms) for their runs to be counted.
    const std::size_t building = processors >= 2 ? 2 : 1;
    for (int i = 0; i < 12000 && CountLines(runs) < 1 + building; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(CountLines(runs), 1 + building);
    // Give the rest of the burst time to reach the server and wait there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A bound for an answer at all, not a measure of speed: a request that
    // needs a thread the builds hold would wait for them (the gate holds
    // them for minutes).
    double slowest = 0;
    // Five rounds of a static file and of the already loaded page, each over a new connection.
    for (int round = 0; round < 5; ++round) {
        for (const char* target : {"/style.css", "/loaded.zyt"}) {
            const auto start = std::chrono::steady_clock::now();
            const ZYTTestHttpResponse response = Get(target);
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
            EXPECT_EQ(response.status, 200u) << target;
            slowest = std::max(slowest, ms);
        }
    }
    EXPECT_LT(slowest, 5000.0);
    // No further build started while the requests above were answered.
    EXPECT_EQ(CountLines(runs), 1 + building);

    // Reopens the gate so that the held builds, and the queued ones after them, can finish.
    site.WriteFile("builds-may-go", "");
    for (std::thread& request : requests) {
        request.join();
    }
    for (std::size_t i = 0; i < burst.size(); ++i) {
        SCOPED_TRACE(burst[i]);
        EXPECT_EQ(answers[i].status, 200u);
        // substr(1, size - 5) drops the slash and ".zyt", so "/page3.zyt" gives "page3", the text
        // that page writes.
        EXPECT_EQ(answers[i].body, burst[i].substr(1, burst[i].size() - 5));
    }
    // Each page of the burst was built once.
    EXPECT_EQ(CountLines(runs), 1 + pageCount);
}

TEST_F(ZYTPageErrorsTest, PrecompileDrawsAProgressBarOnATerminal) {
    site.WriteFile("root/one.zyt", "one");
    site.WriteFile("root/sub/two.zyt", "<% Response.Write(\"two\"); %>");
    site.WriteConfig(settings);
    // The pid in the socket name gives each run of the test its own tmux server.
    const std::string socket = "zyt-precompile-test-" + std::to_string(::getpid());
    // Prepends the socket option to each tmux call and returns its output; the exit status is
    // ignored.
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket});
        std::string output;
        ZYTTestServerProcess::Run("/usr/bin/tmux", args, output, 30);
        return output;
    };
    // A detached 150×20 session gives zyt-precompile a terminal; the echo shows its exit status,
    // and the sleep keeps the pane open until it is captured.
    tmux({"new-session", "-d", "-x", "150", "-y", "20",
          std::string(ZYT_PRECOMPILE_PROGRAM) + " --engine-dir " + site.EngineDir() + " " +
              site.DocumentRoot() + "; echo status=$?; sleep 60"});
    std::string screen;
    // Captures the pane every 100 ms, for up to a minute, until the status line appears.
    for (int i = 0; i < 600 && screen.find("status=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = tmux({"capture-pane", "-p"});
    }
    // Stops the tmux server on this socket, which ends the sleeping session.
    tmux({"kill-server"});
    // The bar was redrawn in place: one line of it is left, complete.
    EXPECT_NE(screen.find("[##############################] 2/2 pages, 0 failed, 0:00 left\n"
                          "zyt-precompile: 2 pages: 2 built, 0 current, 0 failed\n"
                          "status=0"),
              std::string::npos)
        << screen;
    // No partial bar is left on screen, because each redraw overwrote the same line.
    EXPECT_EQ(screen.find("1/2 pages"), std::string::npos) << screen;
}
