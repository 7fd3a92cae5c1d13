// ZYTInstallPlatform.h - where the installers keep the installation's state
// on this system, and the few system calls they make.
//
// The installation is recorded in small settings files ("name = value"
// lines): the installation's values in one file at a fixed system path, the
// uninstall registration in a file beside it. Desktop entries stand for the
// menu shortcuts, and system services are run through the service manager's
// command. Every location can be moved through an environment variable, so
// tests and packagers can point the installers at private places:
//
//   ZYT_SETTINGS_FILE    the installation's values   (/etc/Feldravine/ZYT.conf)
//   ZYT_DESKTOP_DIR      the menu's desktop entries  (/usr/share/applications/)
//   ZYT_SYSTEMD_DIR      the service unit files      (/etc/systemd/system/)
//   ZYT_SYSTEMCTL        systemd's command           (/usr/bin/systemctl)
//   ZYT_SERVICE_COMMAND  the init scripts' command   (/usr/sbin/service)
//   ZYT_APACHE_CONF_ROOT Apache's configuration root (/etc/apache2/)
#ifndef ZYT_INSTALL_PLATFORM_H
#define ZYT_INSTALL_PLATFORM_H

#include <string>
#include <vector>

namespace zyt_install {

// The value of the environment variable, or fallback when it is unset or
// empty.
std::string EnvOr(const char* name, const std::string& fallback);

std::string SettingsFile();
// The uninstall registration: "Uninstall-Quillet.conf" beside the settings file.
std::string RegistrationFile();
// Directories, each ending in "/".
std::string DesktopDir();
std::string SystemdDir();
std::string ApacheConfRoot();

// Appends "/" when the path does not end in one.
std::string WithSlash(const std::string& path);
// The path without trailing slashes ("/" stays "/").
std::string WithoutSlash(const std::string& path);
// The part before the last "/" of the path (trailing slashes ignored).
std::string ParentDir(const std::string& path);

bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);

// The entries of the directory ("." and ".." left out), sorted by name.
// False when it cannot be listed.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names);

// Runs the program with args (no shell), its output to /dev/null, for at
// most seconds: its exit code, or -1 when it could not run, was killed or
// ran too long.
int RunCommand(const std::vector<std::string>& args, double seconds = 120);

// Writes the text to the file, replacing it (written beside it, then
// renamed), with the mode given. False on any failure, the old file kept.
bool WriteWholeFile(const std::string& path, const std::string& text, unsigned mode = 0644);
bool ReadWholeFile(const std::string& path, std::string& text);

// The text as one word of a POSIX shell: single-quoted, each "'" written as
// '\'', so blanks, quotes, "$" and "*" in it mean nothing to the shell.
std::string ShellQuote(const std::string& text);

// The finish page's list of omissions: the line of every step whose flag is
// false, in order ("" when none failed).
std::string OmissionLines(const bool* flags, const char* const* lines, int count);

}  // namespace zyt_install

#endif  // ZYT_INSTALL_PLATFORM_H
