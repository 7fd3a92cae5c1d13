/*
 * Drives system services through either systemctl or the init scripts' service command, chosen
 * once in the constructor, and builds the zyt-server unit text. Status maps the status command's
 * exit code onto State. Stop and Start check Status first, so a service already in the wanted
 * state is left alone. Each ZYTApacheWiring call builds a fresh ZYTApacheConfig over
 * ApacheConfRoot and discards its error text.
 */
#include "ZYTInstallServices.h"

#include <time.h>
#include <unistd.h>

#include "ZYTApacheConfig.h"
#include "ZYTInstallPlatform.h"

namespace zyt_install {

ZYTServiceControl::ZYTServiceControl() {
    // A set ZYT_SYSTEMCTL forces systemd mode without looking at the running system, which lets
    // the tests substitute a script.
    const std::string systemctl = EnvOr("ZYT_SYSTEMCTL", "");
    if (!systemctl.empty()) {
        m_bSystemd = true;
        m_strCommand = systemctl;
    } else {
        // systemd's own test of whether it is the running service manager.
        m_bSystemd = IsDirectory("/run/systemd/system");
        // Under systemd the bare "systemctl" is found on PATH by RunCommand's posix_spawnp.
        m_strCommand = m_bSystemd ? "systemctl" : EnvOr("ZYT_SERVICE_COMMAND", "/usr/sbin/service");
    }
}

// systemctl takes the verb first ("systemctl stop name"), while service takes the name first
// ("service name stop"). An empty name drops the argument for verbs such as daemon-reload.
int ZYTServiceControl::Run(const std::string& verb, const std::string& name) const {
    if (m_bSystemd) {
        if (name.empty()) {
            return RunCommand({m_strCommand, verb});
        }
        return RunCommand({m_strCommand, verb, name});
    }
    return RunCommand({m_strCommand, name, verb});
}

ZYTServiceControl::State ZYTServiceControl::Status(const std::string& name) const {
    // "systemctl status" and the init scripts' "status" share the exit
    // codes: 0 running, 3 stopped, 4 no such service.
    switch (Run("status", name)) {
        case 0:
            return kRunning;
        case 3:
            return kStopped;
        case 4:
            return kUnknownService;
        default:
            // This also covers the -1 from RunCommand when the command could not run or timed out.
            return kUnknown;
    }
}

bool ZYTServiceControl::Stop(const std::string& name) const {
    // Only a confirmed stop is skipped; kUnknown and kUnknownService still issue stop, and its
    // exit code decides the result.
    if (Status(name) == kStopped) {
        return true;
    }
    return Run("stop", name) == 0;
}

bool ZYTServiceControl::Start(const std::string& name, bool bWait) const {
    if (Status(name) == kRunning) {
        return true;
    }
    if (Run("start", name) != 0) {
        return false;
    }
    if (!bWait) {
        return true;
    }
    // 100 polls 500 ms apart allow about 50 seconds, plus each status call's own time, before
    // giving up.
    for (int i = 0; i < 100; ++i) {
        if (Status(name) == kRunning) {
            return true;
        }
        struct timespec pause = {0, 500 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

bool ZYTServiceControl::Enable(const std::string& name) const {
    // Without systemd these return false without running anything.
    return m_bSystemd && Run("enable", name) == 0;
}

bool ZYTServiceControl::Disable(const std::string& name) const {
    return m_bSystemd && Run("disable", name) == 0;
}

bool ZYTServiceControl::Reload() const {
    return m_bSystemd && Run("daemon-reload", "") == 0;
}

namespace {

// One argument of a unit's command line: double-quoted, with the characters
// systemd gives a meaning escaped ("\" and the quote by "\", "%" and "$" by
// doubling).
std::string UnitQuote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // A backslash or quote gets a backslash before it, and "%" or "$" gets a second copy; the
        // character itself is then appended in every case.
        if (c == '\\' || c == '"') {
            quoted += '\\';
        } else if (c == '%' || c == '$') {
            quoted += c;
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string ZYTServerUnitText(const std::string& engineDir, const std::string& confFile,
                              const std::string& user) {
    // WithSlash lets engineDir come with or without a trailing slash; both forms give
    // ".../Engine/zyt-server" below.
    const std::string engine = WithSlash(engineDir);
    std::string text;
    text += "[Unit]\n";
    text += "Description=ZYT page server\n";
    text += "After=network.target\n\n";
    text += "[Service]\n";
    text += "Type=simple\n";
    // The user name goes in unquoted.
    text += "User=" + user + "\n";
    // The slash is removed again for WorkingDirectory, so "/opt/a b/Engine/" is written as
    // "\"/opt/a b/Engine\"".
    text += "WorkingDirectory=" + UnitQuote(WithoutSlash(engine)) + "\n";
    text +=
        "ExecStart=" + UnitQuote(engine + "zyt-server") + " --config " + UnitQuote(confFile) + "\n";
    text += "Restart=on-failure\n";
    text += "RestartSec=2\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

bool ZYTApacheWiring::IsPresent() {
    return ZYTApacheConfig(ApacheConfRoot()).IsPresent();
}

bool ZYTApacheWiring::AddBlock(const std::string& productDir) {
    std::string error;
    return ZYTApacheConfig(ApacheConfRoot()).AddBlock(productDir, error);
}

bool ZYTApacheWiring::RemoveBlock() {
    std::string error;
    return ZYTApacheConfig(ApacheConfRoot()).RemoveBlock(error);
}

}  // namespace zyt_install
