/*
 * Runs an uninstall in a fixed order from Run. ReadInstallation reads the root and engine
 * directories from the settings file; only when that works are the servers stopped, the listed
 * files and compiled modules deleted, the emptied directories removed, and the Apache block,
 * settings, registration and zyt-server unit taken out. The menu entries go next, and Apache is
 * started again if it had been running. A failing step clears its flag in m_bOutcome instead of
 * stopping the run, and FinishText turns those flags into the finish message. Step feeds progress
 * to the observer over a range of the list's line count plus 13, and CleanUpScript and
 * StartCleanUp deal with what is left once the program has ended.
 */
#include "ZYTUninstallCore.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ZYTConfig.h"
#include "ZYTInstallPlatform.h"
#include "ZYTInstallServices.h"
#include "ZYTUninstallList.h"

using namespace zyt_install;

// Passed to posix_spawn so the clean-up script inherits this program's environment.
extern char** environ;

namespace {

// The uninstaller cannot delete itself while it runs; the clean-up script
// does.
const char kUninstallerName[] = "/zyt-uninstall";

// Every subdirectory of dir, each after its own subdirectories. False when
// dir cannot be listed.
bool CollectDirectories(const std::string& dir, std::vector<std::string>& dirs) {
    // dir must end in "/", since each entry name is appended to it directly.
    std::vector<std::string> names;
    if (!ListDirectory(dir, names)) {
        return false;
    }
    for (const std::string& name : names) {
        const std::string path = dir + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link to a directory is neither descended into
        // nor listed; a subdirectory that cannot be listed is skipped silently.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Children are pushed before their parent, so removing in list order empties the tree
            // bottom up: "Site/a" comes before "Site".
            CollectDirectories(path + "/", dirs);
            dirs.push_back(path);
        }
    }
    return true;
}

}  // namespace

void ZYTUninstallCore::Step(std::uint32_t amount) {
    // Clamped so position never exceeds the range, which lets RestartServers jump to the end with
    // Step(m_uRange).
    m_uPosition = std::min(m_uRange, m_uPosition + amount);
    m_Observer.OnProgress(m_uPosition, m_uRange);
}

bool ZYTUninstallCore::Run() {
    // Without an installation nothing is stopped or removed, and m_bFound stays false for
    // FinishText.
    if (!ReadInstallation()) {
        return false;
    }
    StopServers();
    RemoveFiles();
    RemoveDirectories();
    RemoveWiring();
    RemoveShortcuts();
    // Set once every removal step has run, whatever the outcome flags say; FinishText also needs
    // those flags clear to report full success.
    m_bSucceeded = true;
    RestartServers();
    return true;
}

bool ZYTUninstallCore::ReadInstallation() {
    ZYTConfig config;
    config.m_bThrowExceptions = false;
    // Both keys must be present and, below, non-empty; only their first values are used.
    if (!config.BuildFromFile(SettingsFile().c_str()) || config.GetSettingCount("RootDir") == 0 ||
        config.GetSettingCount("EngineDir") == 0) {
        return false;
    }
    const std::string root = config.GetSetting("RootDir", 0).GetPtr();
    const std::string engine = config.GetSetting("EngineDir", 0).GetPtr();
    if (root.empty() || engine.empty()) {
        return false;
    }
    // Stored with a trailing "/" so the other steps can append names directly.
    m_strRootDir = WithSlash(root);
    m_strEngineDir = WithSlash(engine);
    m_bFound = true;
    return true;
}

void ZYTUninstallCore::StopServers() {
    ZYTServiceControl services;
    // Apache is started again only if it was running and the stop reported success.
    if (services.Status(ZYTApacheWiring::kService) == ZYTServiceControl::kRunning) {
        m_bRestartApache = services.Stop(ZYTApacheWiring::kService);
    }
    // zyt-server goes with the product; it is not started again.
    if (services.Status(kZytServerService) == ZYTServiceControl::kRunning) {
        services.Stop(kZytServerService);
    }
}

void ZYTUninstallCore::RemoveFiles() {
    const std::string listPath = m_strEngineDir + kUninstallListName;
    std::string text;
    if (!ReadWholeFile(listPath, text)) {
        m_bOutcome[kFiles] = false;
    } else {
        // 13 counts the fixed steps: 2 more in RemoveFiles, 2 in RemoveDirectories, 7 in
        // RemoveWiring and 2 in RemoveShortcuts. A 10-line list gives a range of 23; when the list
        // cannot be read, the range stays at 13.
        m_uRange = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')) + 13;
        // Reports the new range before any deletion.
        Step(0);
        for (const std::string& path : ParseUninstallList(text)) {
            // Any failed unlink, including a file that is already gone, is an omission, except for
            // a path containing "/zyt-uninstall".
            if (::unlink(path.c_str()) != 0 && path.find(kUninstallerName) == std::string::npos) {
                m_bOutcome[kFiles] = false;
            }
            Step(1);
        }
        ::unlink(listPath.c_str());
    }
    Step(1);
    // Compiled pages are not in the list.
    const std::string modules = m_strEngineDir + "modules/";
    std::vector<std::string> names;
    // A modules folder that cannot be listed counts against the files; names is then empty.
    if (!ListDirectory(modules, names)) {
        m_bOutcome[kFiles] = false;
    }
    for (const std::string& name : names) {
        // Only entries IsFile accepts are deleted, and their failures are not counted.
        if (IsFile(modules + name)) {
            ::unlink((modules + name).c_str());
        }
    }
    Step(1);
}

void ZYTUninstallCore::RemoveDirectories() {
    // The whole product tree, not only the engine's: the product has folders
    // beside Engine (the site). Directories that still hold something stay.
    const std::string product = m_strRootDir + "ZYT/";
    std::vector<std::string> dirs;
    // When the product tree cannot be listed, no directory is removed, not even the root, but the
    // progress step still counts.
    if (CollectDirectories(product, dirs)) {
        dirs.push_back(WithoutSlash(product));
        dirs.push_back(WithoutSlash(m_strRootDir));
        for (const std::string& dir : dirs) {
            ::rmdir(dir.c_str());
        }
    }
    Step(2);
}

void ZYTUninstallCore::RemoveWiring() {
    // IIS does not exist here.
    Step(4);
    if (ZYTApacheWiring::IsPresent()) {
        // Failures (no block, no configuration) change nothing to report.
        ZYTApacheWiring::RemoveBlock();
    }
    Step(1);

    // The settings file, then its directory when nothing else is in it.
    const std::string settings = SettingsFile();
    ::unlink(settings.c_str());
    Step(1);
    const std::string registration = RegistrationFile();
    // A registration file that is already missing is not a failure.
    if (::unlink(registration.c_str()) != 0 && errno != ENOENT) {
        m_bOutcome[kRegistration] = false;
    }
    ::rmdir(ParentDir(settings).c_str());
    Step(1);

    ZYTServiceControl services;
    const std::string unit = SystemdDir() + kZytServerService;
    // Only when the unit file exists: Disable runs before the file is deleted and Reload after it.
    if (IsFile(unit)) {
        services.Disable(kZytServerService);
        if (::unlink(unit.c_str()) != 0) {
            m_bOutcome[kZytServer] = false;
        }
        services.Reload();
    }
}

void ZYTUninstallCore::RemoveShortcuts() {
    const std::string dir = DesktopDir() + "Quillet/";
    for (const char* name :
         {"ZYT Control Console.desktop", "ZYT Online Help.desktop", "Uninstall ZYT.desktop"}) {
        // A missing entry also counts as a failure.
        if (::unlink((dir + name).c_str()) != 0) {
            m_bOutcome[kShortcuts] = false;
        }
    }
    // Fails when the folder still holds other entries or does not exist.
    if (::rmdir(WithoutSlash(dir).c_str()) != 0) {
        m_bOutcome[kShortcuts] = false;
    }
    Step(1);
    // The transactional components are part of the libraries: nothing to
    // remove.
    Step(1);
}

void ZYTUninstallCore::RestartServers() {
    if (m_bRestartApache) {
        ZYTServiceControl().Start(ZYTApacheWiring::kService, true);
    }
    // Thanks to the clamp in Step, this lands exactly on the range, so the last report always
    // shows completion.
    Step(m_uRange);
}

std::string ZYTUninstallCore::FinishText() const {
    if (!m_bFound) {
        return "ZYT does not appear to be installed on this system.";
    }
    // Indexed by Outcome, so the order must stay the enum's order.
    static const char* const lines[kOutcomeCount] = {
        "- Could not remove all the files\n",
        "- Could not remove all the registry keys.\n",
        "- Could not remove shortcuts from the Start Menu\n",
        "- Could not remove COM+ transactional components\n",
        "- Could not unregister uninstall procedure\n",
        "- Could not remove the zyt-server service\n",
    };
    const std::string omissions = OmissionLines(m_bOutcome, lines, kOutcomeCount);
    if (omissions.empty() && m_bSucceeded) {
        return "ZYT was removed succesfully!";
    }
    return "ZYT was removed with the following omissions:\n\n" + omissions;
}

std::string ZYTUninstallCore::CleanUpScript(const std::string& rootDir) {
    // "/opt/X/" gives "/opt/X", "/opt/X/ZYT" and "/opt/X/ZYT/Engine"; a root without the slash
    // gives the same.
    const std::string root = WithoutSlash(rootDir);
    const std::string product = root + "/ZYT";
    const std::string engine = product + "/Engine";
    std::string script;
    script += "#!/bin/sh\n";
    // Waits so the uninstaller has ended before its file is deleted.
    script += "sleep 1\n";
    // The script's own directory is private to it: it goes with the script.
    script += "rm -f -- \"$0\"\n";
    script += "rmdir -- \"$(dirname -- \"$0\")\" 2>/dev/null\n";
    // ShellQuote makes blanks, quotes and "$" in the paths plain characters to the shell.
    script += "rm -f -- " + ShellQuote(engine + kUninstallerName) + "\n";
    // The glob sits outside the quotes, so it expands only inside the engine directory; a pattern
    // that matches nothing is left as is, and rm -f ignores it.
    script += "rm -f -- " + ShellQuote(engine) + "/*.log\n";
    script += "rm -f -- " + ShellQuote(engine) + "/*.pch\n";
    // Innermost first, so each directory is removed only if the one inside it went; errors are
    // hidden.
    for (const std::string& dir : {engine, product, root}) {
        script += "rmdir -- " + ShellQuote(dir) + " 2>/dev/null\n";
    }
    // Exits with 0 whatever the earlier commands did.
    script += "exit 0\n";
    return script;
}

bool ZYTUninstallCore::StartCleanUp(const std::string& tempDir, std::string* scriptPath) const {
    std::string pattern = WithSlash(tempDir) + "zyt-uninstall-XXXXXX";
    // mkdtemp writes the generated name into pattern in place, hence the writable buffer, and
    // creates the directory accessible only to its owner.
    if (::mkdtemp(&pattern[0]) == nullptr) {
        return false;
    }
    const std::string script = pattern + "/Del.sh";
    // On a failed write, the new directory is removed so nothing is left behind.
    if (!WriteWholeFile(script, CleanUpScript(m_strRootDir), 0700)) {
        ::rmdir(pattern.c_str());
        return false;
    }
    if (scriptPath != nullptr) {
        *scriptPath = script;
    }
    // Detached in a session of its own, so it outlives this program and a
    // terminal that closes.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child gets a new session of its own.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0 to 2 go to /dev/null: read-only for input, write-only for output and errors.
    for (int fd = 0; fd < 3; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    std::string shell = "/bin/sh";
    std::string path = script;
    // posix_spawn wants non-const strings, so argv points into local copies.
    char* argv[] = {&shell[0], &path[0], nullptr};
    pid_t pid = -1;
    // The child is not waited for; it keeps running after this program exits.
    int r = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself instead of setting errno.
    if (r != 0) {
        ::unlink(script.c_str());
        ::rmdir(pattern.c_str());
        return false;
    }
    return true;
}
