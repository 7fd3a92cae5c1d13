// ServiceHelper.h - stops and starts a system service (the web server) around
// an installation, through the platform's service command:
//
//     <command> <name> status|start|stop
//
// ("service" by default, which reaches systemd and init scripts alike).
// The status command's exit code gives the state as init scripts report it:
// 0 running, 3 stopped, 4 no such service.
//
//     ServiceHelper service;
//     if (service.Open("apache2") && service.GetState() == ServiceHelper::kRunning) {
//         service.Stop(false);
//         ...
//         service.Start(true);
//     }
#ifndef ZYT_SERVICE_HELPER_H
#define ZYT_SERVICE_HELPER_H

#include <string>
#include <vector>

class ServiceHelper {
public:
    // Service states, with the values of the service manager of every
    // platform; 0 when the state cannot be told.
    enum State {
        kUnknown = 0,
        kStopped = 1,
        kStartPending = 2,
        kStopPending = 3,
        kRunning = 4,
    };

    // command: the service command (an absolute path); the default is
    // $ZYT_SERVICE_COMMAND when set, else "/usr/sbin/service".
    explicit ServiceHelper(std::string command = DefaultCommand());
    virtual ~ServiceHelper() = default;

    static std::string DefaultCommand();

    // Forgets a service opened before and opens name: true when the service
    // exists (its status can be asked for).
    bool Open(const std::string& name);
    // The opened service's state; kUnknown when none is open or the command
    // fails.
    State GetState() const;
    // Nothing when the service is stopped or stopping; else stops it. With
    // bWait, polls the state every 500 ms up to 100 times while it reads
    // stop-pending (here: anything but stopped, which is all a status
    // command can tell apart). True when the stop command succeeded (with bWait: when
    // the service reached kStopped).
    bool Stop(bool bWait);
    // Nothing when the service is starting or running; else starts it, and
    // with bWait polls as Stop does for kRunning.
    bool Start(bool bWait);

private:
    // Runs the command with the service name and verb, at most 120 s: its
    // exit code, or -1 when it could not run or was stopped.
    int Run(const char* verb) const;
    // Polls every 500 ms, up to 100 times, until the state is wanted.
    bool WaitFor(State wanted) const;

    std::string m_strCommand;
    std::string m_strName;
};

#endif  // ZYT_SERVICE_HELPER_H
