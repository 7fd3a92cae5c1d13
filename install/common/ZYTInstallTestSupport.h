// ZYTInstallTestSupport.h - what the installers' tests share: a private
// machine in a temporary directory. Every place the installers write to
// outside the product (the settings file, desktop entries, unit files,
// Apache's configuration) is moved into it through the installers'
// environment variables, and systemd's command is a small script that
// records each call and keeps the services' states in files.
#ifndef ZYT_INSTALL_TEST_SUPPORT_H
#define ZYT_INSTALL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ZYTInstallPlatform.h"

class ZYTInstallTestMachine {
public:
    ZYTInstallTestMachine() {
        char dir[] = "/tmp/zyt-install-test-XXXXXX";
        if (::mkdtemp(dir) != nullptr) {
            m_strDir = std::string(dir) + "/";
        }
        for (const char* sub : {"etc", "apps", "systemd", "apache", "services", "base"}) {
            ::mkdir((m_strDir + sub).c_str(), 0755);
        }
        WriteSystemctl(0);
        ::setenv("ZYT_SETTINGS_FILE", SettingsFile().c_str(), 1);
        ::setenv("ZYT_DESKTOP_DIR", (m_strDir + "apps").c_str(), 1);
        ::setenv("ZYT_SYSTEMD_DIR", (m_strDir + "systemd").c_str(), 1);
        ::setenv("ZYT_SYSTEMCTL", (m_strDir + "systemctl").c_str(), 1);
        ::setenv("ZYT_APACHE_CONF_ROOT", (m_strDir + "apache").c_str(), 1);
    }
    ~ZYTInstallTestMachine() {
        if (!m_strDir.empty() && !::testing::Test::HasFailure()) {
            zyt_install::RunCommand({"rm", "-rf", m_strDir});
        }
    }

    const std::string& Dir() const { return m_strDir; }
    std::string SettingsFile() const { return m_strDir + "etc/Feldravine/ZYT.conf"; }
    std::string SystemctlLog() const {
        std::string text;
        zyt_install::ReadWholeFile(m_strDir + "systemctl.log", text);
        return text;
    }
    // systemd's command answers enable with this exit code.
    void WriteSystemctl(int enableStatus) {
        const std::string q = zyt_install::ShellQuote(m_strDir);
        const std::string script =
            "#!/bin/sh\n"
            "echo \"$*\" >> " +
            q +
            "systemctl.log\n"
            "case \"$1\" in\n"
            "  status) [ -e " +
            q +
            "services/\"$2\" ] && exit 0; exit 3 ;;\n"
            "  start) touch " +
            q +
            "services/\"$2\" ;;\n"
            "  stop) rm -f " +
            q +
            "services/\"$2\" ;;\n"
            "  enable) exit " +
            std::to_string(enableStatus) +
            " ;;\n"
            "esac\n"
            "exit 0\n";
        zyt_install::WriteWholeFile(m_strDir + "systemctl", script, 0755);
    }

    // The name of the user running the test: the server's user in tests.
    static std::string UserName() {
        struct passwd* user = ::getpwuid(::getuid());
        return user != nullptr ? user->pw_name : "root";
    }

private:
    std::string m_strDir;
};

inline std::string ReadText(const std::string& path) {
    std::string text;
    zyt_install::ReadWholeFile(path, text);
    return text;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

#endif  // ZYT_INSTALL_TEST_SUPPORT_H
