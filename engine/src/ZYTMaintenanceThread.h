// ZYTMaintenanceThread.h - the engine's background thread: flushes every
// application engine every 20 seconds and serves the control socket through
// which the console asks for a settings reload.
//
// STAND-IN: this class does not do its job yet. It starts no thread, flushes
// nothing and opens no control socket; Start and Kill only report success so
// that the extension starts and stops in its real order. It becomes a
// ZYTThread subclass when the thread class exists.
#ifndef ZYT_MAINTENANCE_THREAD_H
#define ZYT_MAINTENANCE_THREAD_H

#include <cstdint>

class ZYTMaintenanceThread {
public:
    ZYTMaintenanceThread() = default;
    // Asks the thread to stop and waits for it.
    virtual ~ZYTMaintenanceThread();
    ZYTMaintenanceThread(const ZYTMaintenanceThread&) = delete;
    ZYTMaintenanceThread& operator=(const ZYTMaintenanceThread&) = delete;

    // Starts the thread with a user parameter. Stand-in: true, no thread.
    bool Start(void* pUserParam);
    // Ends the thread at once with an exit code. Stand-in: true.
    bool Kill(std::uint32_t dwExitCode);
};

// The maintenance thread of the process, built when the extension is loaded.
extern ZYTMaintenanceThread m_MaintenanceThread;

#endif  // ZYT_MAINTENANCE_THREAD_H
