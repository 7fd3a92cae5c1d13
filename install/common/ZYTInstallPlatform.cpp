/*
 * Locates the installation's state on this system and wraps the few system calls the installers
 * make. Every location comes from EnvOr, which prefers a non-empty environment variable over a
 * fixed default. Directory results pass through WithSlash, and RegistrationFile is derived from
 * the settings file's parent directory. RunCommand spawns programs without a shell, sends their
 * output to /dev/null and enforces a polled deadline. WriteWholeFile replaces a file through a
 * temporary sibling and a rename, and leaves the old file in place on any failure.
 */
#include "ZYTInstallPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zyt_install {

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so a variable set to "" still yields the default.
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string SettingsFile() {
    return EnvOr("ZYT_SETTINGS_FILE", "/etc/Feldravine/ZYT.conf");
}

std::string RegistrationFile() {
    // With the default settings file, ParentDir gives "/etc/Feldravine", so the registration is
    // "/etc/Feldravine/Uninstall-Quillet.conf".
    return WithSlash(ParentDir(SettingsFile())) + "Uninstall-Quillet.conf";
}

std::string DesktopDir() {
    return WithSlash(EnvOr("ZYT_DESKTOP_DIR", "/usr/share/applications"));
}

std::string SystemdDir() {
    return WithSlash(EnvOr("ZYT_SYSTEMD_DIR", "/etc/systemd/system"));
}

std::string ApacheConfRoot() {
    return WithSlash(EnvOr("ZYT_APACHE_CONF_ROOT", "/etc/apache2"));
}

std::string WithSlash(const std::string& path) {
    // An empty path becomes "/", the root.
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

std::string WithoutSlash(const std::string& path) {
    std::string result = path;
    // The size() > 1 test stops at a lone "/", so the root never becomes an empty string; "//"
    // becomes "/".
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

std::string ParentDir(const std::string& path) {
    std::string trimmed = WithoutSlash(path);
    std::string::size_type slash = trimmed.rfind('/');
    // A bare name such as "ZYT.conf" has no slash, so its parent is the current directory.
    if (slash == std::string::npos) {
        return ".";
    }
    // A slash at index 0 means the parent is the root: "/etc/" trims to "/etc", rfind gives 0, and
    // the result is "/".
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
        return false;
    }
    // readdir returns entries in no particular order, so the sort below is what makes the result
    // repeatable.
    while (struct dirent* entry = ::readdir(handle)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(handle);
    std::sort(names.begin(), names.end());
    return true;
}

int RunCommand(const std::vector<std::string>& args, double seconds) {
    if (args.empty()) {
        return -1;
    }
    // posix_spawnp needs mutable char pointers, so the arguments are copied into local strings
    // whose buffers outlive the spawn call; argv is closed by the nullptr that exec requires.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin, stdout and stderr all go to /dev/null, so it cannot wait for input or
    // write over the installer's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The "p" variant searches PATH when argv[0] has no slash, which is what lets a bare
    // "systemctl" run.
    int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        return -1;
    }
    // Polled rather than blocked on, so a hanging service command cannot
    // hold the installation for ever.
    int status = 0;
    // There are 20 polls per second at 50 ms each: the default 120 seconds gives 2400 steps, and
    // 0.2 seconds gives 4.
    const long steps = static_cast<long>(seconds * 20);
    for (long i = 0;; ++i) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        // On a waitpid error or at the deadline, the child is killed and then reaped so no zombie
        // remains, and the result is -1, the same as a failed spawn.
        if (done < 0 || i >= steps) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        struct timespec pause = {0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    // A child ended by a signal has no exit code and also reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteWholeFile(const std::string& path, const std::string& text, unsigned mode) {
    // The temporary name sits beside the target, so the rename stays within one directory.
    std::string temp = path + ".zyt-new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    // fchmod sets the mode exactly, because open's mode is reduced by the umask and is ignored
    // when the temporary file already exists.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    // write may write fewer bytes than asked, so the loop resumes from done until all the text is
    // out; a failed write ends it.
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // close runs even after a failure, so the descriptor is never leaked, and its result is
    // checked because write errors can surface there.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream out;
    out << file.rdbuf();
    text = out.str();
    // Only badbit counts as a failure; an empty file yields empty text and true.
    return !file.bad();
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Each quote closes the quoted run, adds an escaped quote and reopens the run: it's
            // becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// flags and lines must each hold count entries. Nothing is inserted between the chosen lines, so
// any separator has to be part of each line.
std::string OmissionLines(const bool* flags, const char* const* lines, int count) {
    std::string omissions;
    for (int i = 0; i < count; ++i) {
        if (!flags[i]) {
            omissions += lines[i];
        }
    }
    return omissions;
}

}  // namespace zyt_install
