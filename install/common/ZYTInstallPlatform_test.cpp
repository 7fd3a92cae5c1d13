/*
 * Tests the platform helpers against real programs. ShellQuote is checked by running printf
 * through /bin/sh and reading the file back. RunCommand is checked by exit codes, a missing
 * program and a timeout, and ZYTServerUnitText by the quoting in its ExecStart line.
 */
#include "ZYTInstallPlatform.h"

#include <gtest/gtest.h>

#include "ZYTInstallServices.h"

namespace {

// The quoted path, given to a real shell, comes back unchanged: blanks,
// quotes, "$", globs and backslashes mean nothing.
TEST(ZYTInstallPlatformTest, ShellQuoteKeepsEveryCharacter) {
    // mkdtemp rewrites the XXXXXX in place, so dir must be a writable array.
    char dir[] = "/tmp/zyt-quote-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out";
    for (const std::string& text :
         {std::string("plain"), std::string("a b"), std::string("it's"),
          std::string("$HOME `id` $(id)"), std::string("*?[a]"), std::string("back\\slash\"q\"")}) {
        SCOPED_TRACE(text);
        // printf %s prints its argument with no escape processing and no trailing newline, so the
        // file must equal text byte for byte.
        const std::string script =
            "printf %s " + zyt_install::ShellQuote(text) + " > " + zyt_install::ShellQuote(out);
        ASSERT_EQ(zyt_install::RunCommand({"/bin/sh", "-c", script}), 0);
        std::string written;
        ASSERT_TRUE(zyt_install::ReadWholeFile(out, written));
        EXPECT_EQ(written, text);
    }
    ::unlink(out.c_str());
    ::rmdir(dir);
}

TEST(ZYTInstallPlatformTest, PathHelpers) {
    EXPECT_EQ(zyt_install::WithSlash("/opt"), "/opt/");
    EXPECT_EQ(zyt_install::WithSlash("/opt/"), "/opt/");
    EXPECT_EQ(zyt_install::WithoutSlash("/opt//"), "/opt");
    EXPECT_EQ(zyt_install::WithoutSlash("/"), "/");
    EXPECT_EQ(zyt_install::ParentDir("/etc/Feldravine/ZYT.conf"), "/etc/Feldravine");
    // The trailing slash is dropped before the search, so the parent of "/etc/" is the root.
    EXPECT_EQ(zyt_install::ParentDir("/etc/"), "/");
}

TEST(ZYTInstallPlatformTest, RunCommandReportsExitCodesAndStopsLongRuns) {
    EXPECT_EQ(zyt_install::RunCommand({"/bin/sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(zyt_install::RunCommand({"/nonexistent/program"}), -1);
    // 0.2 seconds allows four 50 ms polls, long before sleep's five seconds are up, so the child
    // is killed and -1 comes back.
    EXPECT_EQ(zyt_install::RunCommand({"/bin/sleep", "5"}, 0.2), -1);
}

// The unit's command line quotes each path for systemd: a blank keeps the
// path whole, "%" and "$" are doubled, "\" and the quote escaped.
TEST(ZYTInstallPlatformTest, ServerUnitQuotesPaths) {
    const std::string unit = zyt_install::ZYTServerUnitText(
        "/opt/a b/Engine/", "/opt/a b/Engine/zyt-server.conf", "www-data");
    EXPECT_NE(unit.find("ExecStart=\"/opt/a b/Engine/zyt-server\" --config "
                        "\"/opt/a b/Engine/zyt-server.conf\"\n"),
              std::string::npos);
    EXPECT_NE(unit.find("User=www-data\n"), std::string::npos);
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
    const std::string odd = zyt_install::ZYTServerUnitText("/o%d$x\\\"/", "/c", "u");
    // In the unit text the backslash appears doubled and the quote is preceded by a backslash; the
    // C++ literal escapes each of those backslashes once more.
    EXPECT_NE(odd.find("ExecStart=\"/o%%d$$x\\\\\\\"/zyt-server\""), std::string::npos);
}

}  // namespace
