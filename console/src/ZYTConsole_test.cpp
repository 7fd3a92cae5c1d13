/*
 * Runs the zyt-console program as a separate process against a test site's engine directory and
 * checks its exit status, its standard error and output, and the bytes of zyt.conf afterwards. The
 * fixture writes the settings itself, with a remark line and bare "\n" line ends. A save by the
 * console writes "key = value" lines ending in "\r\n", so every save shows in the file. The
 * statuses seen here are 0 for success, 1 for a rejected value, 2 for a failed save, 3 for a save
 * whose notification failed, 4 for an unreadable help page and 64 for a wrong command line.
 */
#include "ZYTConsole.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

#include "ZYTConsoleTestSupport.h"

namespace {

using zyt_console_test::MarkPage;
using zyt_console_test::ProcessResult;
using zyt_console_test::ReadFile;
using zyt_console_test::RunProcess;

// The exact standard error expected when the settings were saved but the running engine could not
// be told; the test that expects status 3 compares against it.
const char kNotNotified[] =
    "Warning: The settings are saved into the registry,\nbut the ZYT Engine could not be notified "
    "of the changes.\n";

// zyt-console run by scripts, on a private site whose zyt.conf the test writes.
class ZYTConsoleCommandTest : public ::testing::Test {
protected:
    // Creates the "a" subdirectory of the site, so that site.Dir() + "a" is an existing directory
    // that path checks accept, unlike "missing".
    ZYTConsoleCommandTest() { std::filesystem::create_directories(site.Dir() + "a"); }

    // An empty strEngineDir selects the site's own engine directory; the arguments always follow
    // "--engine-dir <dir>", so each test controls only the command and its operands.
    ProcessResult Run(const std::vector<std::string>& args, const std::string& strEngineDir = "") {
        std::vector<std::string> all = {ZYT_CONSOLE_COMMAND, "--engine-dir",
                                        strEngineDir.empty() ? site.EngineDir() : strEngineDir};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(all, site.Dir());
    }
    // Reads zyt.conf raw, so comparisons see the remark line and the line ends, not just the
    // values.
    std::string Config() const { return ReadFile(site.EngineDir() + "zyt.conf"); }
    // The default settings with some values replaced, written with a remark
    // and bare "\n" line ends, so that any save shows in the file's bytes.
    void WriteSettings(const ZYTTestSite::Settings& changes) const {
        std::string strText = "# written by the test\n";
        // Iterates over copies of the default pairs, so the defaults keep their order and values.
        // A change whose key is not among the defaults is never written; for a key changed twice,
        // the last change wins.
        for (auto setting : site.DefaultSettings()) {
            for (const auto& change : changes) {
                if (change.first == setting.first) {
                    setting.second = change.second;
                }
            }
            strText += setting.first + "=" + setting.second + "\n";
        }
        site.WriteConfigText(strText);
    }
    // Returns the default value for strKey, or an empty string when the defaults have no such key.
    std::string Default(const std::string& strKey) const {
        for (const auto& setting : site.DefaultSettings()) {
            if (setting.first == strKey) {
                return setting.second;
            }
        }
        return std::string();
    }

    ZYTTestSite site;
};

}  // namespace

TEST_F(ZYTConsoleCommandTest, ShowPrintsTheFieldsAsTheConsoleLoadsThem) {
    // "yes" is not the check box's on value and "5 minutes" is loaded as its leading number, which
    // the expected output of False and 5 shows.
    WriteSettings({{"CheckSourceCode", "yes"}, {"ModulePoolingTime", "5 minutes"}});
    ProcessResult result = Run({"show"});
    EXPECT_EQ(result.nStatus, 0) << result.strErr;
    EXPECT_NE(result.strOut.find("EnginePath = " + site.EngineDir() + "\n"), std::string::npos);
    EXPECT_NE(result.strOut.find("ModulePoolingTime = 5\nCheckSourceCode = False\n"),
              std::string::npos);

    // One key missing: nothing is loaded, without a message.
    ZYTTestSite::Settings settings = site.DefaultSettings();
    // Drops the fourth default setting, so the file lacks one key; the console then prints every
    // field empty, 0 or False with status 0 and nothing on standard error.
    settings.erase(settings.begin() + 3);
    site.WriteConfig(settings);
    result = Run({"show"});
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(result.strErr, "");
    EXPECT_EQ(result.strOut,
              "EnginePath = \nModulesPath = \nINCLUDE = \nLIB = \nPATH = \nSessionManagerPath = \n"
              "AppManagerPath = \nCompilerCmdLine = \nLinkerCmdLine = \nModulePoolingTime = 0\n"
              "CheckSourceCode = False\n");
}

TEST_F(ZYTConsoleCommandTest, FollowsTheRulesOfOkAndApply) {
    const std::string strA = site.Dir() + "a";
    const std::string strMissing = site.Dir() + "missing";
    struct Row {
        ZYTTestSite::Settings file;  // changes to the default settings
        std::vector<std::string> args;
        int nStatus;
        std::string strErr;
        // Substrings that must appear in the rewritten file; an empty list means the file must
        // stay byte for byte as the test wrote it.
        std::vector<std::string> written;  // lines of the saved file; none: the file stays
    } rows[] = {
        {{}, {"set", "LIB", strMissing}, 1, "Error: The Lib Path is invalid\n", {}},
        // The first field in the order of the checks is reported.
        {{},
         {"set", "PATH", strMissing, "EnginePath", strMissing},
         1,
         "Error: The Engine Path is invalid\n",
         {}},
        {{},
         {"apply", "ModulesPath", strMissing, "INCLUDE", strMissing},
         1,
         "Error: The Modules Path is invalid\n",
         {}},
        {{},
         {"set", "INCLUDE", strA + "::" + strMissing},
         1,
         "Error: The Include Path is invalid\n",
         {}},
        {{}, {"set", "PATH", strA + ":" + strMissing}, 1, "Error: The Path is invalid\n", {}},
        {{},
         {"set", "ModulePoolingTime", "ten"},
         1,
         "Error: The Module timeout must be an unsigned integer\n",
         {}},
        // The empty piece is skipped; the plug-ins are not checked.
        {{},
         {"set", "INCLUDE", strA + "::" + strA, "SessionManagerPath", strMissing},
         0,
         "",
         {"INCLUDE = " + strA + "::" + strA + "\r\n",
          "SessionManagerPath = " + strMissing + "\r\n"}},
        // OK without a change writes nothing; Apply writes even then.
        {{}, {"ok"}, 0, "", {}},
        {{}, {"apply"}, 0, "", {"AppManagerPath = \r\nCheckSourceCode = True\r\n"}},
        // Adding to an empty list, and to a list without a final ":".
        {{{"LIB", ""}}, {"add", "LIB", strA}, 0, "", {"LIB = " + strA + ":\r\n"}},
        {{{"INCLUDE", site.Dir() + "root"}},
         {"add", "INCLUDE", strA, "PATH", strA},
         0,
         "",
         {"INCLUDE = " + site.Dir() + "root:" + strA + ":\r\n",
          "PATH = /usr/local/bin:/usr/bin:/bin:" + strA + ":\r\n"}},
        // The check box: only TRUE shows as on, so yes is saved as False.
        {{{"CheckSourceCode", "yes"}},
         {"set", "ModulePoolingTime", "07"},
         0,
         "",
         {"CheckSourceCode = False\r\n", "ModulePoolingTime = 7\r\n"}},
        {{{"CheckSourceCode", "false"}},
         {"set", "CheckSourceCode", "TRUE"},
         0,
         "",
         {"CheckSourceCode = True\r\n"}},
        // Wrong command lines change nothing.
        {{}, {"set"}, 64, "", {}},
        {{}, {"set", "LIB"}, 64, "", {}},
        {{}, {"set", "Lib", strA}, 64, "", {}},
        {{}, {"add", "EnginePath", strA}, 64, "", {}},
        {{}, {"set", "CheckSourceCode", "on"}, 64, "", {}},
        {{}, {"show", "LIB"}, 64, "", {}},
        {{}, {"store"}, 64, "", {}},
        {{}, {"--verbose", "show"}, 64, "", {}},
    };
    // Each row starts from freshly written settings, so rows are independent of each other's
    // saves.
    for (const Row& row : rows) {
        std::string strTrace;
        for (const std::string& arg : row.args) {
            strTrace += arg + " ";
        }
        // Labels failures with the arguments joined by spaces, e.g. "set LIB <dir>/missing ".
        SCOPED_TRACE(strTrace);
        WriteSettings(row.file);
        const std::string strBefore = Config();
        ProcessResult result = Run(row.args);
        EXPECT_EQ(result.nStatus, row.nStatus);
        // For usage errors only the presence of the usage text is checked, not the whole message.
        if (row.nStatus == 64) {
            EXPECT_NE(result.strErr.find("usage: zyt-console"), std::string::npos);
        } else {
            EXPECT_EQ(result.strErr, row.strErr);
        }
        if (row.written.empty()) {
            EXPECT_EQ(Config(), strBefore);
            continue;
        }
        const std::string strAfter = Config();
        // The test's remark is absent once the console has rewritten the whole file.
        EXPECT_EQ(strAfter.find("# written"), std::string::npos);
        for (const std::string& strLine : row.written) {
            EXPECT_NE(strAfter.find(strLine), std::string::npos) << strLine << " in\n" << strAfter;
        }
    }
}

TEST_F(ZYTConsoleCommandTest, ASaveIntoAPlaceThatCannotBeWrittenChangesNothing) {
    zyt_console_test::WriteFile(site.Dir() + "file", "x");
    // The engine directory lies beneath a regular file, so the save cannot succeed; status 2 is
    // expected and the file keeps its single "x".
    ProcessResult result = Run({"set", "LIB", ""}, site.Dir() + "file/engine");
    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(result.strErr,
              "Warning: The settings could not be save into the registry.\nNo changes applied.\n");
    EXPECT_EQ(ReadFile(site.Dir() + "file"), "x");
}

TEST_F(ZYTConsoleCommandTest, WithNoEngineRunningApplySavesWithoutAMessage) {
    WriteSettings({});
    // A socket left behind by an engine that is gone counts as none.
    sockaddr_un address;
    // Binds a socket file and closes it without listening: a path that exists but on which connect
    // is refused.
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, site.ControlPath().c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    // Neither apply nor reload reports the engine that is not running; each exits 0 with an empty
    // standard error.
    for (const char* pszCommand : {"apply", "reload"}) {
        ProcessResult result = Run({pszCommand});
        EXPECT_EQ(result.nStatus, 0) << pszCommand;
        EXPECT_EQ(result.strErr, "") << pszCommand;
    }
    // Position 0 means the saved file now begins with the AppManagerPath line, so the remark line
    // is gone and the file was rewritten.
    EXPECT_EQ(Config().find("AppManagerPath = \r\n"), 0u);
}

// An engine directory too long for a socket path: the engine there cannot be
// reached, which the console reports after saving.
TEST_F(ZYTConsoleCommandTest, ANotificationThatFailsIsReportedAfterTheSave) {
    // A hundred 'd' characters plus the site directory and the socket name exceed what
    // sockaddr_un's sun_path holds, so sending the command fails after the file has been written.
    const std::string strDir = site.Dir() + std::string(100, 'd') + "/";
    std::filesystem::create_directories(strDir);
    ProcessResult result = Run({"set", "LIB", ""}, strDir);
    EXPECT_EQ(result.nStatus, 3);
    EXPECT_EQ(result.strErr, kNotNotified);
    EXPECT_NE(ReadFile(strDir + "zyt.conf").find("LIB = \r\n"), std::string::npos);
}

TEST_F(ZYTConsoleCommandTest, ARunningEngineBuildsWithTheNewCommandLineAfterASave) {
    // Starts a server with the site's document root and a page whose rebuild output names the
    // compiler command line in use.
    ZYTTestServer server(site.DocumentRoot());
    MarkPage page(site, server);
    ASSERT_TRUE(page.StartEngine());

    // The console saves the new compiler command line and tells the running engine, which then
    // rebuilds the page with "mark 2".
    ProcessResult result = Run({"set", "CompilerCmdLine", page.CompilerCmdLine(2)});
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(result.strErr, "");
    EXPECT_NE(Config().find("CompilerCmdLine = " + page.CompilerCmdLine(2) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(page.Rebuild(), "mark 2");

    // Saved by hand: the reload command alone makes the engine take it.
    page.WriteSettings(3);
    // The file was changed without the console, so only the reload command makes the engine pick
    // up "mark 3".
    EXPECT_EQ(Run({"reload"}).nStatus, 0);
    EXPECT_EQ(page.Rebuild(), "mark 3");
}

TEST_F(ZYTConsoleCommandTest, HelpPrintsThePageFromTheDocsFolder) {
    ProcessResult result = Run({"help"});
    // Without Docs/console_default.html the command exits 4 and names the full path it tried.
    EXPECT_EQ(result.nStatus, 4);
    EXPECT_EQ(result.strErr, "zyt-console: the help page " + site.EngineDir() +
                                 "Docs/console_default.html cannot be read\n");
    std::filesystem::create_directories(site.EngineDir() + "Docs");
    std::filesystem::copy_file(ZYT_CONSOLE_HELP_PAGE,
                               site.EngineDir() + "Docs/console_default.html");
    result = Run({"help"});
    EXPECT_EQ(result.nStatus, 0);
    // The output starts with the page's h1 title underlined with '=' and contains no '<', so the
    // tags were turned into text.
    EXPECT_EQ(result.strOut.find("ZYT Control Console\n===================\n"), 0u)
        << result.strOut;
    EXPECT_EQ(result.strOut.find('<'), std::string::npos);
}
