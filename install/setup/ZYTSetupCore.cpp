/*
 * Installs the product from a release folder into <base>/Feldravine/ZYT/, reporting progress and
 * messages to an observer. Run fixes the order: check the base directory, scan the sources to size
 * the progress range, run the pre-checks, stop the servers, empty the modules directory, copy the
 * tree, write the engine and server settings, write the registry file, then run the optional steps
 * and restart the servers. Once copying has begun, a failure rolls back the files and directories
 * recorded in m_CopiedFiles, m_WrittenFiles and m_CreatedDirs. A failed optional step only clears
 * its entry in m_bOutcome, which FinishText turns into omission lines. m_strUninstallList collects
 * each fully copied or written path, each followed by "\r\n".
 */
#include "ZYTSetupCore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "ZYTConfig.h"
#include "ZYTInstallPlatform.h"
#include "ZYTInstallServices.h"
#include "ZYTUninstallList.h"

using namespace zyt_install;

namespace {

// Texts given to Fatal, which shows them through the observer and marks the whole run as failed.
const char kCannotFind[] = "Cannot find installation files.\nSetup cannot continue.";
const char kCannotCopy[] = "Cannot copy all the required files.\nSetup cannot continue.";
const char kCannotCreateDir[] = "Cannot create installation directory.\nSetup cannot continue.";

// Creates the directory with mode 0755; one that exists already is accepted.
// created tells whether it is new.
bool MakeDirectory(const std::string& path, bool& created) {
    // mkdir's mode is reduced by the umask, so chmod then sets exactly 0755. On failure the path
    // is accepted only when errno is EEXIST and it is a directory; a plain file there fails.
    created = false;
    if (::mkdir(path.c_str(), 0755) == 0) {
        created = true;
        return ::chmod(path.c_str(), 0755) == 0;
    }
    return errno == EEXIST && IsDirectory(path);
}

// Copies the file's bytes over dest, which takes the source's mode without
// any write bit for group and others. destOpened tells whether dest was
// created or truncated (and is then the copy's to remove on a roll-back).
bool CopyFile(const std::string& source, const std::string& dest, bool& sourceMissing,
              bool& destOpened) {
    sourceMissing = false;
    destOpened = false;
    // Any failure to open the source counts as missing, so the caller reports kCannotFind rather
    // than kCannotCopy.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        sourceMissing = true;
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return false;
    }
    // Created as 0600, so the partial copy is readable by nobody else until fchmod gives it the
    // final mode.
    int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // From here on, dest was created or truncated, so the caller records it for roll-back even
    // when the copy fails.
    destOpened = true;
    bool ok = true;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0) {
            break;
        }
        // A read interrupted by a signal is retried; any other read error ends the loop with ok
        // false.
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        // write may take fewer bytes than asked, so this loops until all n are written; a write
        // returning 0 or -1 stops with failure and is not retried.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    // Keeps the source's execute bits, drops write for group and others, and makes the file
    // readable by all and writable by its owner. For example 0775 gives 0755, 0600 gives 0644 and
    // 0666 gives 0644.
    const mode_t mode = (st.st_mode & 0755) | 0644;
    // fchmod and close are attempted even after a failed copy; their failures are combined with
    // the copy's.
    ok = ::fchmod(out, mode) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// One argument of a desktop entry's Exec line: double-quoted, with the
// characters the quoting gives a meaning escaped, then escaped once more as
// the entry's string value; "%" doubled for the field codes.
std::string DesktopExecQuote(const std::string& text) {
    // Each '"', '`' or '$' gets two backslashes, each backslash becomes four, and '%' becomes
    // "%%". For example /opt/a b$ becomes "/opt/a b\\$", with the quotes included.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        } else if (c == '\\') {
            quoted += "\\\\\\";
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A desktop entry's string value: backslashes doubled, line breaks escaped.
std::string DesktopValue(const std::string& text) {
    // Used for the Path= key, whose value is not quoted as a command argument.
    std::string value;
    for (char c : text) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else {
            value += c;
        }
    }
    return value;
}

std::string FileUrl(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

}  // namespace

// Every outcome starts true, so a step that never runs (Apache not selected) reports no omission.
ZYTSetupCore::ZYTSetupCore(Options options, Observer& observer)
    : m_Options(std::move(options)), m_Observer(observer) {
    for (bool& outcome : m_bOutcome) {
        outcome = true;
    }
}

// For a base of "/srv/" the root is "/srv/Feldravine/" and the product directory is
// "/srv/Feldravine/ZYT/".
std::string ZYTSetupCore::RootDirFor(const std::string& baseDir) {
    return WithSlash(baseDir) + "Feldravine/";
}

std::string ZYTSetupCore::ProductDirFor(const std::string& baseDir) {
    return RootDirFor(baseDir) + "ZYT/";
}

// Always returns false, so that callers can write return Fatal(...).
bool ZYTSetupCore::Fatal(const std::string& text, const std::string& caption) {
    m_Observer.OnMessage(text, caption, true);
    m_bFailed = true;
    return false;
}

// The sum is computed in 64 bits and clamped to 0..m_uRange, so roll-back steps cannot wrap below
// zero. For example, position 3 with amount -5 gives 0, and position 49 with amount +2 in a range
// of 50 gives 50. The observer hears of every call, Step(0) included.
void ZYTSetupCore::Step(std::int32_t amount) {
    std::int64_t position = static_cast<std::int64_t>(m_uPosition) + amount;
    if (position < 0) {
        position = 0;
    }
    if (position > m_uRange) {
        position = m_uRange;
    }
    m_uPosition = static_cast<std::uint32_t>(position);
    m_Observer.OnProgress(m_uPosition, m_uRange);
}

// Resetting the outcomes lets a second run start with no omissions left from the first.
bool ZYTSetupCore::Run() {
    for (bool& outcome : m_bOutcome) {
        outcome = true;
    }
    if (!IsDirectory(m_Options.strBaseDir)) {
        return Fatal(
            "The path you provided is invalid or does not exist.\n Please, select another "
            "path.",
            "Invalid path");
    }
    m_strRootDir = RootDirFor(m_Options.strBaseDir);
    m_strProductDir = ProductDirFor(m_Options.strBaseDir);
    m_strEngineDir = m_strProductDir + "Engine/";
    // Defaulted only after the product directory is known, since the default lies inside it.
    if (m_Options.strDocumentRoot.empty()) {
        m_Options.strDocumentRoot = m_strProductDir + "Site/";
    }
    if (!ScanSources() || !PreChecks()) {
        return false;
    }
    // The servers are stopped before modules are deleted and installed files are overwritten.
    StopServers();
    EmptyModules();
    if (!CopyTree()) {
        RollBack();
        return false;
    }
    // Neither settings writer calls Fatal, so no message is shown and the failure mark is set
    // here.
    if (!WriteEngineSettings() || !WriteServerSettings()) {
        RollBack();
        m_bFailed = true;
        return false;
    }
    // WriteRegistry may fail after creating the settings directory, so RemoveRegistry deletes the
    // file and tries to remove that directory.
    if (!WriteRegistry()) {
        RollBack();
        RemoveRegistry();
        return false;
    }
    OptionalSteps();
    RestartServers();
    return true;
}

// Depth-first walk on a stack. Subdirectories are pushed in reverse so they pop in listing order:
// with "Engine" and "Site" at the top, "Engine/" and all of its subdirectories are recorded before
// "Site/". Parents therefore precede children in m_SourceDirs, which CopyTree needs to create
// directories in order. The release folder itself ("") is never recorded.
bool ZYTSetupCore::ScanSources() {
    const std::string source = WithSlash(m_Options.strSourceDir);
    // Each directory is listed before its own subdirectories are.
    std::uint32_t files = 0;
    std::vector<std::string> pending = {""};
    bool ok = true;
    while (ok && !pending.empty()) {
        std::string relative = pending.back();
        pending.pop_back();
        std::vector<std::string> names;
        if (!ListDirectory(source + relative, names)) {
            ok = Fatal(kCannotFind);
            // A listing failure shows kCannotFind through Fatal, and then the file system error
            // below as a second message.
            break;
        }
        std::vector<std::string> subdirs;
        for (const std::string& name : names) {
            const std::string path = source + relative + name;
            if (IsDirectory(path)) {
                subdirs.push_back(relative + name + "/");
            } else if (!relative.empty()) {
                // Files lying directly in the release folder (the setup
                // program, the licence) are not part of the product.
                ++files;
            }
        }
        for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) {
            pending.push_back(*it);
        }
        if (!relative.empty()) {
            m_SourceDirs.push_back(relative);
        }
    }
    if (!ok) {
        m_Observer.OnMessage("File system error reading.\nCannot continue with installation.",
                             "File system error", true);
        return false;
    }
    // The 41 covers every fixed Step outside CopyTree: 5 in PreChecks, 4 in StopServers, 2 in
    // EmptyModules, 2 + 2 for the settings, 4 for the registry, 20 in OptionalSteps and 2 in
    // RestartServers. CopyTree steps once per directory and once per file, so 5 directories with
    // 30 files give a range of 76.
    m_uRange = static_cast<std::uint32_t>(m_SourceDirs.size()) + files + 41;
    m_uPosition = 0;
    Step(0);
    return true;
}

// Counts the space available to unprivileged users; the free space must exceed uMinFreeBytes, and
// an equal amount fails.
bool ZYTSetupCore::PreChecks() {
    struct statvfs fs;
    if (::statvfs(m_Options.strBaseDir.c_str(), &fs) != 0) {
        return Fatal("Cannot retrieve disk free space information.\nSetup cannot continue.");
    }
    const std::uint64_t freeBytes =
        static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
    if (freeBytes <= m_Options.uMinFreeBytes) {
        return Fatal("Insufficient disk free space.\nSetup cannot continue.");
    }
    Step(1);

    // The security of this platform: the product belongs to the installing
    // user and is readable by everyone; the engine directory and its modules
    // directory, where the engine writes, belong to the server's user.
    struct passwd* user = ::getpwnam(m_Options.strServerUser.c_str());
    // An unknown server user fails here, before anything is created; its uid and gid are used by
    // CopyTree.
    if (user == nullptr) {
        return Fatal("Cannot initialize File Security information (1).\nSetup cannot continue.");
    }
    m_uUid = user->pw_uid;
    m_uGid = user->pw_gid;
    Step(2);

    bool created = false;
    // These two directories are not put in m_CreatedDirs. RollBack removes them separately, and
    // only when they are empty.
    if (!MakeDirectory(WithoutSlash(m_strRootDir), created)) {
        return Fatal(kCannotCreateDir);
    }
    if (!MakeDirectory(WithoutSlash(m_strProductDir), created)) {
        return Fatal(kCannotCreateDir);
    }
    // created now reflects only the product directory. An existing one that holds Engine/ZYT.so
    // brings a warning, and the run continues.
    if (!created && IsFile(m_strEngineDir + "ZYT.so")) {
        m_Observer.OnMessage(
            "Another installation of ZYT is found in the directory you have "
            "specified.\nPlease make sure to turn off your web server before you "
            "continue with the installation.",
            "Warning", false);
    }
    Step(2);
    return true;
}

// If the Apache service cannot be reached, bApache2 is cleared, so OptionalSteps skips the Apache
// wiring. Only a running Apache is flagged for restart. zyt-server is stopped without a flag, and
// RestartServers starts it again when its service was installed.
void ZYTSetupCore::StopServers() {
    ZYTServiceControl services;
    if (m_Options.bApache2) {
        ZYTServiceControl::State state = services.Status(ZYTApacheWiring::kService);
        if (state == ZYTServiceControl::kUnknownService || state == ZYTServiceControl::kUnknown) {
            // A server whose service cannot be reached is left alone.
            m_Options.bApache2 = false;
        } else if (state == ZYTServiceControl::kRunning) {
            services.Stop(ZYTApacheWiring::kService);
            m_bRestartApache = true;
        }
    }
    Step(2);
    if (m_Options.bZytServer && services.Status(kZytServerService) == ZYTServiceControl::kRunning) {
        services.Stop(kZytServerService);
    }
    Step(2);
}

// Only regular files are deleted: subdirectories stay, and a missing directory (a first
// installation) is passed over.
void ZYTSetupCore::EmptyModules() {
    const std::string modules = m_strEngineDir + "modules/";
    std::vector<std::string> names;
    if (ListDirectory(modules, names)) {
        for (const std::string& name : names) {
            if (IsFile(modules + name)) {
                ::unlink((modules + name).c_str());
            }
        }
    }
    Step(2);
}

// Directories are made in m_SourceDirs order, and only the new ones are kept for roll-back.
// Directories never enter the uninstall list; a file enters it only after a complete copy.
bool ZYTSetupCore::CopyTree() {
    const std::string source = WithSlash(m_Options.strSourceDir);
    for (const std::string& relative : m_SourceDirs) {
        const std::string dest = m_strProductDir + relative;
        bool created = false;
        if (!MakeDirectory(WithoutSlash(dest), created)) {
            return Fatal(kCannotCreateDir);
        }
        if (created) {
            m_CreatedDirs.push_back(dest);
        }
        if (relative == "Engine/" || relative == "Engine/modules/") {
            // Only the server's user may write where the engine writes.
            struct stat st;
            // chown is called only when the owner or group differs; chmod runs either way.
            if (::stat(dest.c_str(), &st) != 0 ||
                ((st.st_uid != m_uUid || st.st_gid != m_uGid) &&
                 ::chown(dest.c_str(), m_uUid, m_uGid) != 0) ||
                ::chmod(dest.c_str(), 0755) != 0) {
                return Fatal("Cannot set File Security information.\nSetup cannot continue.");
            }
        }
        Step(1);
        std::vector<std::string> names;
        if (!ListDirectory(source + relative, names)) {
            return Fatal(kCannotFind);
        }
        for (const std::string& name : names) {
            const std::string from = source + relative + name;
            if (IsDirectory(from)) {
                continue;
            }
            const std::string to = dest + name;
            bool sourceMissing = false;
            bool destOpened = false;
            bool ok = CopyFile(from, to, sourceMissing, destOpened);
            if (destOpened) {
                m_CopiedFiles.push_back(to);
            }
            if (!ok) {
                return Fatal(sourceMissing ? kCannotFind : kCannotCopy);
            }
            m_strUninstallList += to + "\r\n";
            Step(1);
        }
    }
    return true;
}

// Copied files are unlinked with a step back each, then written settings files, then created
// directories. The directories go in reverse, so children go before parents; rmdir leaves any that
// are not empty. The lists are cleared so that a second call does nothing more.
void ZYTSetupCore::RollBack() {
    for (const std::string& file : m_CopiedFiles) {
        ::unlink(file.c_str());
        Step(-1);
    }
    for (const std::string& file : m_WrittenFiles) {
        ::unlink(file.c_str());
    }
    for (auto it = m_CreatedDirs.rbegin(); it != m_CreatedDirs.rend(); ++it) {
        ::rmdir(it->c_str());
        Step(-1);
    }
    // Directories that are not empty (an earlier installation, files of the
    // user) stay.
    ::rmdir(WithoutSlash(m_strProductDir).c_str());
    ::rmdir(WithoutSlash(m_strRootDir).c_str());
    m_CopiedFiles.clear();
    m_WrittenFiles.clear();
    m_CreatedDirs.clear();
}

// Looks in the release folder's Engine/Lib. With only libZYTLib.so and libZYTTools.so present, it
// gives " -lZYTLib -lZYTTools", each entry with a leading space.
std::string ZYTSetupCore::LinkerLibraries() const {
    std::string libraries;
    const std::string lib = WithSlash(m_Options.strSourceDir) + "Engine/Lib/";
    for (const char* name : {"ZYTLib", "ZYTObj", "ZYTTools", "ZYTODBC"}) {
        if (IsFile(lib + "lib" + name + ".so")) {
            libraries += std::string(" -l") + name;
        }
    }
    return libraries;
}

// A failed AddSetting or save returns false without a message; Run then rolls back and marks the
// failure.
bool ZYTSetupCore::WriteEngineSettings() {
    const std::string engine = WithoutSlash(m_strEngineDir);
    ZYTConfig config;
    config.m_bThrowExceptions = false;
    // The product's libraries are found through a run path, so pages load
    // without any change to the system's library search; the path is quoted
    // as one argument of the command template.
    const std::string settings[][2] = {
        {"EnginePath", engine + "/"},
        {"ModulesPath", engine + "/modules/"},
        {"INCLUDE", engine + "/Include/:"},
        {"LIB", engine + "/Lib/"},
        {"PATH", engine + "/:/usr/local/bin:/usr/bin:/bin:"},
        {"CompilerCmdLine", "g++ -c -O2 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src"},
        {"LinkerCmdLine", "g++ -shared -pthread \"-Wl,-rpath," + engine + "/Lib\" %opt %out %src" +
                              LinkerLibraries()},
        {"ModulePoolingTime", "5"},
        {"SessionManagerPath", ""},
        {"AppManagerPath", ""},
        {"CheckSourceCode", "True"},
        {"RootPath", m_strRootDir},
    };
    for (const auto& setting : settings) {
        if (!config.AddSetting(setting[0].c_str(), setting[1].c_str())) {
            return false;
        }
    }
    const std::string path = m_strEngineDir + "zyt.conf";
    // The path is recorded before saving, so a partly written file is also removed by RollBack.
    m_WrittenFiles.push_back(path);
    if (!config.SaveToFile(path.c_str()) || ::chmod(path.c_str(), 0644) != 0) {
        return false;
    }
    m_strUninstallList += path + "\r\n";
    Step(2);
    return true;
}

// Plain "key = value" lines; the extension points at the installed ZYT.so.
bool ZYTSetupCore::WriteServerSettings() {
    // zyt-server's own settings, which its service runs with; an
    // administrator edits them like any of its option files.
    std::string text;
    text += "address = " + m_Options.strAddress + "\n";
    text += "port = " + std::to_string(m_Options.uPort) + "\n";
    text += "root = " + m_Options.strDocumentRoot + "\n";
    text += "extension = " + m_strEngineDir + "ZYT.so\n";
    text += "access-log = off\n";
    const std::string path = m_strEngineDir + "zyt-server.conf";
    m_WrittenFiles.push_back(path);
    if (!WriteWholeFile(path, text, 0644)) {
        return false;
    }
    m_strUninstallList += path + "\r\n";
    Step(2);
    return true;
}

// On failure the settings directory may already exist; Run's call to RemoveRegistry removes it.
bool ZYTSetupCore::WriteRegistry() {
    const std::string file = SettingsFile();
    const std::string dir = ParentDir(file);
    bool created = false;
    if (!MakeDirectory(dir, created)) {
        return Fatal("Cannot create registry key.\nSetup cannot continue.");
    }
    Step(2);
    ZYTConfig config;
    config.m_bThrowExceptions = false;
    const std::string values[][2] = {
        {"VersionNumber", "0x01060300"}, {"Version", "1.6.4"},          {"RootDir", m_strRootDir},
        {"ProductDir", m_strProductDir}, {"EngineDir", m_strEngineDir},
    };
    for (const auto& value : values) {
        if (!config.AddSetting(value[0].c_str(), value[1].c_str())) {
            return Fatal("Cannot set registry values.\nSetup cannot continue.");
        }
    }
    if (!config.SaveToFile(file.c_str()) || ::chmod(file.c_str(), 0644) != 0) {
        return Fatal("Cannot set registry values.\nSetup cannot continue.");
    }
    Step(2);
    return true;
}

void ZYTSetupCore::RemoveRegistry() {
    const std::string file = SettingsFile();
    ::unlink(file.c_str());
    ::rmdir(ParentDir(file).c_str());
}

// Each optional result goes only into m_bOutcome, and the run still succeeds. The two Step(4)
// calls with no work keep the progress total at the 41 counted in ScanSources.
void ZYTSetupCore::OptionalSteps() {
    ZYTConfig registration;
    registration.m_bThrowExceptions = false;
    m_bOutcome[kRegistration] =
        registration.AddSetting("DisplayName", "Quillet") &&
        registration.AddSetting("UninstallString", (m_strEngineDir + "zyt-uninstall").c_str()) &&
        registration.SaveToFile(RegistrationFile().c_str());
    Step(2);

    // Written only now, after every copied and written path has been added to the list.
    m_bOutcome[kUninstallList] =
        WriteWholeFile(m_strEngineDir + kUninstallListName, m_strUninstallList, 0644);
    Step(2);

    // The transactional components live in the libraries: there is no
    // package to install.
    Step(4);
    // IIS does not exist on this platform and is never selected.
    Step(4);

    if (m_Options.bApache2) {
        m_bOutcome[kApache2] = ZYTApacheWiring::AddBlock(m_strProductDir);
    }
    Step(2);
    if (m_Options.bZytServer) {
        m_bOutcome[kZytServer] = InstallServerService();
    }
    Step(2);

    m_bOutcome[kShortcuts] = WriteShortcuts();
    Step(4);
}

// Needs systemd. The chain stops at the first failure: writing the unit, reloading, then enabling
// the service.
bool ZYTSetupCore::InstallServerService() {
    ZYTServiceControl services;
    const std::string unit = SystemdDir() + kZytServerService;
    return services.UsesSystemd() &&
           WriteWholeFile(unit,
                          ZYTServerUnitText(m_strEngineDir, m_strEngineDir + "zyt-server.conf",
                                            m_Options.strServerUser)) &&
           services.Reload() && services.Enable(kZytServerService);
}

// Both the desktop directory and its Quillet subfolder are made; whether they are new is ignored.
// The three entries are written in order, stopping at the first failure.
bool ZYTSetupCore::WriteShortcuts() {
    const std::string dir = DesktopDir() + "Quillet/";
    bool created = false;
    if (!MakeDirectory(WithoutSlash(DesktopDir()), created) ||
        !MakeDirectory(WithoutSlash(dir), created)) {
        return false;
    }
    const std::string engine = WithoutSlash(m_strEngineDir);
    const std::string console =
        "[Desktop Entry]\nType=Application\nName=ZYT Control Console\n"
        "Comment=Launches ZYT Control Console\nExec=" +
        DesktopExecQuote(engine + "/zyt-console") + "\nPath=" + DesktopValue(engine) +
        "\nTerminal=true\n";
    const std::string help =
        "[Desktop Entry]\nType=Link\nName=ZYT Online Help\nComment=ZYT Online Help\nURL=" +
        FileUrl(engine + "/Docs/default.html") + "\n";
    const std::string uninstall =
        "[Desktop Entry]\nType=Application\nName=Uninstall ZYT\nComment=Uninstall ZYT\nExec=" +
        DesktopExecQuote(engine + "/zyt-uninstall") + "\nPath=" + DesktopValue(engine) +
        "\nTerminal=true\n";
    return WriteWholeFile(dir + "ZYT Control Console.desktop", console) &&
           WriteWholeFile(dir + "ZYT Online Help.desktop", help) &&
           WriteWholeFile(dir + "Uninstall ZYT.desktop", uninstall);
}

// Apache is started only if it was running before setup, and the result of that start is ignored.
// zyt-server is started only when its service was installed, and a failed start records an
// omission.
void ZYTSetupCore::RestartServers() {
    ZYTServiceControl services;
    if (m_bRestartApache) {
        services.Start(ZYTApacheWiring::kService, true);
    }
    if (m_Options.bZytServer && m_bOutcome[kZytServer] &&
        !services.Start(kZytServerService, true)) {
        m_bOutcome[kZytServer] = false;
    }
    Step(2);
}

// A fatal failure wins over any omissions. lines[i] is the text for outcome i, so this array must
// keep the order of the m_bOutcome indices. The shown code never clears the IIS and COM+ outcomes.
std::string ZYTSetupCore::FinishText() const {
    if (m_bFailed) {
        return "ZYT Setup failed.";
    }
    static const char* const lines[kOutcomeCount] = {
        "- Could not configure IIS\n",
        "- Could not configure Apache 2\n",
        "- Could not configure zyt-server\n",
        "- Could not create shortcuts in the Start Menu\n",
        "- Could not install COM+ transactional components\n",
        "- Could not save uninstall information\n",
        "- Could not register uninstall procedure\n",
    };
    const std::string omissions = OmissionLines(m_bOutcome, lines, kOutcomeCount);
    if (omissions.empty()) {
        return "ZYT setup was completed succesfully!";
    }
    return "ZYT was installed with the following omissions:\n\n" + omissions;
}
