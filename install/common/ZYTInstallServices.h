// ZYTInstallServices.h - the web servers around an installation: their
// services (stopped before the files are copied, started again afterwards),
// the zyt-server service that setup installs, and the Apache step.
//
//     ZYTServiceControl services;           // systemctl, or service without systemd
//     if (services.Status("apache2") == ZYTServiceControl::kRunning) services.Stop("apache2");
//
// Every operation reports success or failure only; the installers turn
// failures into their omission lines.
#ifndef ZYT_INSTALL_SERVICES_H
#define ZYT_INSTALL_SERVICES_H

#include <string>

namespace zyt_install {

class ZYTServiceControl {
public:
    // A service's state as the status command reports it.
    enum State { kRunning = 0, kStopped = 3, kUnknownService = 4, kUnknown = -1 };

    // systemd's command when systemd runs (or $ZYT_SYSTEMCTL is set), else
    // the init scripts' "service" command.
    ZYTServiceControl();

    bool UsesSystemd() const { return m_bSystemd; }
    State Status(const std::string& name) const;
    // Stops without waiting; nothing when it is stopped already.
    bool Stop(const std::string& name) const;
    // Starts the service and, with bWait, polls every 500 ms, up to 100
    // times, until it reports running.
    bool Start(const std::string& name, bool bWait) const;
    // systemd only (false otherwise): enable or disable the unit, and make
    // systemd read its unit files again.
    bool Enable(const std::string& name) const;
    bool Disable(const std::string& name) const;
    bool Reload() const;

private:
    int Run(const std::string& verb, const std::string& name) const;

    bool m_bSystemd;
    std::string m_strCommand;
};

// The zyt-server service: a unit running the product's zyt-server as user
// with the settings file conf (both paths absolute), restarted on failure.
// Paths are quoted for systemd's command-line rules.
std::string ZYTServerUnitText(const std::string& engineDir, const std::string& confFile,
                              const std::string& user);
// The unit's file name and the service's name.
constexpr const char* kZytServerService = "zyt-server.service";

// The Apache httpd 2.4 step, over ZYTApacheConfig (the marked block in
// Debian's conf-available, enabled in conf-enabled) in the configuration
// root $ZYT_APACHE_CONF_ROOT or /etc/apache2/.
class ZYTApacheWiring {
public:
    static constexpr const char* kService = "apache2";

    // Apache 2.4 is installed: its server program is executable and the
    // configuration root holds apache2.conf.
    static bool IsPresent();
    // Takes an old block out and writes the one of productDir: true when the
    // configuration holds the new block, and only it.
    static bool AddBlock(const std::string& productDir);
    // Takes the block out; true also when there was none.
    static bool RemoveBlock();
};

}  // namespace zyt_install

#endif  // ZYT_INSTALL_SERVICES_H
