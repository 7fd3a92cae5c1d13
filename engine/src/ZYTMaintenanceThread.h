// ZYTMaintenanceThread.h - the engine's one background thread.
//
// Every 20 seconds it flushes every application engine of EngineMap
// (expired sessions, idle modules, retired module files), holding the
// EngineMap lock for the whole flush; each engine only tries its own table
// locks. Between flushes it serves the control socket (ZYTControlSocket) at
// the engine directory + "_ZYTControlPipe": command 1 reloads "zyt.conf" at
// once; every other command, and a message shorter than 4 bytes, is ignored,
// and the next client is served.
//
// The process-wide m_MaintenanceThread is started by GetExtensionVersion and
// killed by TerminateExtension. Both Kill and the destructor (the extension
// unloaded without TerminateExtension) wake the thread from its wait; it
// closes the socket, removes the socket file and ends.
//
// A client has CLIENT_TIME_LIMIT to send its command, so one that connects
// and stays silent holds up neither the flushes nor the stop for long.
//
// The flush interval, the client time limit, the socket path and the
// settings file can be set for tests before Start; the extension uses the
// defaults.
#ifndef ZYT_MAINTENANCE_THREAD_H
#define ZYT_MAINTENANCE_THREAD_H

#include <atomic>
#include <cstdint>

#include "ZYTString.h"
#include "ZYTThread.h"
#include "ZYTThreadLock.h"

class ZYTMaintenanceThread : public ZYTThread {
public:
    // Milliseconds between two flushes.
    static constexpr std::uint32_t FLUSH_INTERVAL = 20000;
    // Milliseconds a control client may take to send its command.
    static constexpr std::uint32_t CLIENT_TIME_LIMIT = 2000;

    // Flushes every FLUSH_INTERVAL; the socket and the settings file in the
    // engine directory.
    ZYTMaintenanceThread();
    // Stops the thread (SafeDestruction) before the members go.
    ~ZYTMaintenanceThread() override;

    // For tests, before Start: the flush interval and the client time limit
    // in milliseconds (at least 1), the socket path and the settings file to
    // reload ("" for the defaults).
    void SetFlushInterval(std::uint32_t dwMilliseconds);
    void SetClientTimeLimit(std::uint32_t dwMilliseconds);
    void SetControlPath(const ZYTString& strPath);
    void SetConfigurationPath(const ZYTString& strPath);
    // The flushes made since the object was built.
    std::uint32_t GetFlushCount() const noexcept {
        return m_dwFlushes.load(std::memory_order_acquire);
    }
    // The reloads made on command since the object was built.
    std::uint32_t GetReloadCount() const noexcept {
        return m_dwReloads.load(std::memory_order_acquire);
    }

    // The thread body: flushes and serves the control socket until the
    // thread is asked to stop.
    std::uint32_t Run() override;

    // Flush of every application engine in key order under the EngineMap
    // lock. Never throws.
    static void FlushEngines();

private:
    // Reloads the settings file (the default one or the one set).
    void Reload(const ZYTString& strConfigPath);

    // Guards the four settings.
    mutable ZYTThreadLock m_SettingsLock;
    std::uint32_t m_dwInterval;
    std::uint32_t m_dwClientTimeLimit;
    ZYTString m_strControlPath;
    ZYTString m_strConfigPath;
    std::atomic<std::uint32_t> m_dwFlushes;
    std::atomic<std::uint32_t> m_dwReloads;
};

// The maintenance thread of the process, built when the extension is loaded.
extern ZYTMaintenanceThread m_MaintenanceThread;

#endif  // ZYT_MAINTENANCE_THREAD_H
