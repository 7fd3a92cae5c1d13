// ZYTConsoleTestSupport.h - what the console's tests share: running a
// program and collecting its output, reading and touching files, and a page
// whose output shows which compiler command line built it.
#ifndef ZYT_CONSOLE_TEST_SUPPORT_H
#define ZYT_CONSOLE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

extern char** environ;

namespace zyt_console_test {

struct ProcessResult {
    int nStatus = -1;  // the exit status; -1 when it did not exit normally
    std::string strOut;
    std::string strErr;
};

inline std::string ReadFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& strPath, const std::string& strText) {
    std::ofstream(strPath, std::ios::binary) << strText;
}

// Runs the program (no shell) with its output in two files of strTempDir,
// and waits for it.
inline ProcessResult RunProcess(const std::vector<std::string>& args,
                                const std::string& strTempDir) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    const std::string strOut = strTempDir + "stdout.txt";
    const std::string strErr = strTempDir + "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    ProcessResult result;
    int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.strOut = ReadFile(strOut);
    result.strErr = ReadFile(strErr);
    ::unlink(strOut.c_str());
    ::unlink(strErr.c_str());
    return result;
}

// Moves the file's write time ten seconds ahead, so that the change shows
// also on a file system with coarse times.
inline bool Touch(const std::string& strPath) {
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0) {
        return false;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 10;
    return ::utimensat(AT_FDCWD, strPath.c_str(), times, 0) == 0;
}

// A page of the site that prints the number its build's compiler command
// line defines as ZYT_MARK, so a request shows which settings built it.
class MarkPage {
public:
    MarkPage(const ZYTTestSite& site, ZYTTestServer& server) : m_Site(site), m_Server(server) {
        m_Site.WriteFile("root/mark.zyt", "mark <%= ZYT_MARK %>");
    }
    // Writes the settings with mark 1, loads the extension, waits for its
    // control socket and builds the page once.
    ::testing::AssertionResult StartEngine() {
        WriteSettings(1);
        if (!m_Server.Load(m_Site.EngineDir())) {
            return ::testing::AssertionFailure() << m_Server.GetLoadError();
        }
        // The extension opens its socket on its own thread.
        if (!m_Site.SendControl("")) {
            return ::testing::AssertionFailure() << "no control socket";
        }
        const std::string strPage = Get();
        if (strPage != "mark 1") {
            return ::testing::AssertionFailure() << "the page says " << strPage;
        }
        return ::testing::AssertionSuccess();
    }
    // The compiler command line of the site's default settings with the mark.
    std::string CompilerCmdLine(int nMark) const {
        for (const auto& setting : m_Site.DefaultSettings()) {
            if (setting.first == "CompilerCmdLine") {
                return setting.second + " -DZYT_MARK=" + std::to_string(nMark);
            }
        }
        return std::string();
    }
    // Writes the default settings with the mark in zyt.conf.
    void WriteSettings(int nMark) const {
        ZYTTestSite::Settings settings = m_Site.DefaultSettings();
        for (auto& setting : settings) {
            if (setting.first == "CompilerCmdLine") {
                setting.second = CompilerCmdLine(nMark);
            }
        }
        m_Site.WriteConfig(settings);
    }
    // The page's output after it was changed, so it is built again.
    std::string Rebuild() {
        Touch(m_Site.DocumentRoot() + "mark.zyt");
        return Get();
    }
    std::string Get() {
        ZYTTestRequest request;
        request.url = "/mark.zyt";
        return m_Server.Execute(request).body;
    }

private:
    const ZYTTestSite& m_Site;
    ZYTTestServer& m_Server;
};

}  // namespace zyt_console_test

#endif  // ZYT_CONSOLE_TEST_SUPPORT_H
