/*
 * Tests for ZYTServerOptions: the command line, the worker settings, refused arguments, a
 * configuration file applied where it is named, and the --help text. A local Parse helper puts a
 * program name in front so that each test lists only its options. Most tests start from a
 * default-built options object. WorkersAndPageTimeOut parses twice into the same object, so the
 * second parse overwrites the first.
 */
#include "ZYTServerOptions.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Takes args by value, so inserting "zyt-server" as argv[0] leaves the caller's list untouched.
// args.data() stays valid for the call because the vector outlives it.
ZYTServerOptions::ParseResult Parse(std::vector<const char*> args, ZYTServerOptions& options,
                                    std::string& error) {
    args.insert(args.begin(), "zyt-server");
    return ZYTServerOptions::Parse(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

TEST(ZYTServerOptions, ReadsTheCommandLine) {
    ZYTServerOptions o;
    std::string error;
    ASSERT_EQ(
        Parse({"-p", "9000", "--address=0.0.0.0", "--root", "site", "-a", "/shop/=/srv/shop",
               "--app", "/blog=b", "--max-body-size", "2m", "--max-header-size=8k",
               "--idle-timeout", "0.5", "--threads", "3", "--page-threads", "9", "--no-extension",
               "--access-log", "off", "--production"},
              o, error),
        ZYTServerOptions::RUN)
        << error;
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.address, "0.0.0.0");
    EXPECT_EQ(o.root, "site");
    ASSERT_EQ(o.applications.size(), 2u);
    // The trailing "/" of "/shop/" is dropped from the prefix.
    EXPECT_EQ(o.applications[0].prefix, "/shop");
    EXPECT_EQ(o.applications[0].directory, "/srv/shop");
    EXPECT_EQ(o.applications[1].directory, "b");
    // Size suffixes are binary: "2m" is 2 * 1024 * 1024 = 2097152 and "8k" is 8192.
    EXPECT_EQ(o.maxBodySize, 2u * 1024 * 1024);
    EXPECT_EQ(o.maxHeaderSize, 8u * 1024);
    EXPECT_DOUBLE_EQ(o.idleTimeout, 0.5);
    EXPECT_EQ(o.threads, 3u);
    EXPECT_EQ(o.pageThreads, 9u);
    EXPECT_TRUE(o.noExtension);
    EXPECT_EQ(o.accessLog, "off");
    EXPECT_TRUE(o.production);
}

TEST(ZYTServerOptions, WorkersAndPageTimeOut) {
    ZYTServerOptions o;
    std::string error;
    EXPECT_EQ(o.workers, 1u);
    EXPECT_DOUBLE_EQ(o.pageTimeout, 60);
    ASSERT_EQ(Parse({"-w", "3", "--page-timeout", "0"}, o, error), ZYTServerOptions::RUN) << error;
    EXPECT_EQ(o.workers, 3u);
    EXPECT_DOUBLE_EQ(o.pageTimeout, 0);
    // Parses into the same o again, so "auto" replaces the 3 set above and 2.5 replaces 0.
    ASSERT_EQ(Parse({"--workers", "auto", "--page-timeout", "2.5"}, o, error),
              ZYTServerOptions::RUN)
        << error;
    EXPECT_EQ(o.workers, ZYTServerOptions::AutoWorkers());
    EXPECT_GE(o.workers, 1u);
    EXPECT_DOUBLE_EQ(o.pageTimeout, 2.5);
}

// Each row gets fresh options, and its reason only has to appear somewhere in the error text.
// After the rows, HELP wins even after a valid "--port 1".
TEST(ZYTServerOptions, RefusesBadArguments) {
    struct Row {
        std::vector<const char*> args;
        const char* reason;  // part of the error text
    } rows[] = {
        {{"--port", "70000"}, "--port"},
        {{"--port"}, "needs a value"},
        {{"--max-body-size", "5g"}, "--max-body-size"},
        {{"--max-body-size", "-1"}, "--max-body-size"},
        {{"--idle-timeout", "0"}, "--idle-timeout"},
        {{"--idle-timeout", "soon"}, "--idle-timeout"},
        {{"--threads", "0"}, "--threads"},
        {{"--workers", "0"}, "--workers"},
        {{"--workers", "257"}, "--workers"},
        {{"--workers", "many"}, "--workers"},
        {{"--page-timeout", "-1"}, "--page-timeout"},
        {{"--app", "shop=/srv"}, "--app"},
        {{"--app", "/=/srv"}, "--app"},
        {{"--app", "/shop"}, "--app"},
        {{"--no-extension=yes"}, "takes no value"},
        {{"--bogus"}, "unknown option"},
        {{"-z"}, "unknown option"},
        {{"stray"}, "unexpected argument"},
        {{"--config", "/nonexistent/zyt-server.conf"}, "cannot read"},
        {{"--tls-cert", "site.pem"}, "--tls-cert and --tls-key go together"},
        {{"--tls-key", "site.key"}, "--tls-cert and --tls-key go together"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        ZYTServerOptions o;
        std::string error;
        EXPECT_EQ(Parse(row.args, o, error), ZYTServerOptions::FAILED);
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    ZYTServerOptions o;
    std::string error;
    EXPECT_EQ(Parse({"--port", "1", "--help"}, o, error), ZYTServerOptions::HELP);
    EXPECT_EQ(Parse({"--version"}, o, error), ZYTServerOptions::VERSION);
}

TEST(ZYTServerOptions, ConfigFileAppliesWhereItIsNamed) {
    // mkdtemp fills in the X's in place, giving a directory of its own for the file.
    char pattern[] = "/tmp/zyt-options-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string file = dir + "/server.conf";
    // The file has a "#" line, spaces around a setting, a flag with no value and a blank line, all
    // of which must be accepted.
    std::ofstream(file) << "# the sample site\n"
                           "port = 9100\n"
                           "root = site\n"
                           "  app = /shop=/srv/shop  \n"
                           "app = /blog=blog\n"
                           "no-extension\n"
                           "access-log = logs/access.log\n"
                           "tls-cert = certs/site.pem\n"
                           "tls-key = /etc/zyt/site.key\n"
                           "\n";
    ZYTServerOptions o;
    std::string error;
    // The port goes 1, then 9100 from the file, then 9200, showing that options apply in order.
    ASSERT_EQ(Parse({"--port", "1", "-c", file.c_str(), "--port", "9200"}, o, error),
              ZYTServerOptions::RUN)
        << error;
    EXPECT_EQ(o.port, 9200);  // the command line after the file wins
    // Relative directories in the file are joined to the file's directory ("site" becomes dir +
    // "/site"). Absolute ones such as "/srv/shop" and the key path are kept as written.
    EXPECT_EQ(o.root, dir + "/site");
    ASSERT_EQ(o.applications.size(), 2u);
    EXPECT_EQ(o.applications[0].directory, "/srv/shop");
    EXPECT_EQ(o.applications[1].directory, dir + "/blog");
    EXPECT_TRUE(o.noExtension);
    EXPECT_EQ(o.accessLog, dir + "/logs/access.log");
    EXPECT_EQ(o.tlsCert, dir + "/certs/site.pem");
    EXPECT_EQ(o.tlsKey, "/etc/zyt/site.key");

    // Errors name the file and the 1-based line number, as in "server.conf:2".
    struct Row {
        const char* text;
        const char* reason;
    } bad[] = {
        {"port = 9100\nlisten = 1\n", "server.conf:2: unknown setting \"listen\""},
        {"port\n", "server.conf:1: expected"},
        {"port = x\n", "server.conf:1: invalid value"},
        {"no-extension = maybe\n", "is a flag"},
    };
    for (const Row& row : bad) {
        SCOPED_TRACE(row.text);
        // Each row overwrites the same file and calls ReadFile directly into a fresh object.
        std::ofstream(file) << row.text;
        ZYTServerOptions other;
        EXPECT_FALSE(ZYTServerOptions::ReadFile(file, other, error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    // The file is removed first, because rmdir only succeeds on an empty directory.
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
}

TEST(ZYTServerOptions, HelpExplainsEveryOption) {
    std::string help = ZYTServerOptions::Usage("zyt-server");
    for (const char* name :
         {"--address",         "--port",          "--root",       "--app",
          "--extension",       "--no-extension",  "--threads",    "--max-connections",
          "--max-header-size", "--max-body-size", "--preread",    "--response-buffer",
          "--header-timeout",  "--idle-timeout",  "--io-timeout", "--stop-timeout",
          "--access-log",      "--temp-dir",      "--config",     "--help",
          "--version",         "--workers",       "--page-timeout", "--production",
          "--page-threads"}) {
        SCOPED_TRACE(name);
        // The name must be followed by a space or a newline, so a name that merely starts the same
        // way as a longer one does not count.
        std::size_t at = help.find(std::string(name) + " ");
        if (at == std::string::npos) {
            at = help.find(std::string(name) + "\n");
        }
        ASSERT_NE(at, std::string::npos);
        // The option's line is followed by an indented explanation.
        std::size_t next = help.find('\n', at);
        // The line after the option's line must start with eight spaces, which is its explanation.
        EXPECT_EQ(help.compare(next + 1, 8, "        "), 0);
    }
    // Every line must be at most 79 characters. Help text that does not end in "\n" makes find
    // return npos on the last line, so end - start becomes huge and the check fails.
    for (std::size_t start = 0; start < help.size();) {
        std::size_t end = help.find('\n', start);
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}
