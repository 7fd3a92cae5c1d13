// ZYTUninstallCore.h - the removal procedure of zyt-uninstall: finds the
// installation through the settings file setup wrote, stops the web
// servers, deletes the files of "Uninstall.lst" and the compiled page
// modules, removes the empty directories, the web-server wiring, the
// zyt-server service, the settings and registration files and the menu
// entries, and starts the servers again. What it cannot delete while it runs
// (the uninstaller itself, the directories holding it) is left to a clean-up
// script that runs after the program has ended.
//
//     ZYTUninstallCore core(observer);
//     core.Run();
//     puts(core.FinishText().c_str());
//     if (core.Succeeded()) core.StartCleanUp(dir, &scriptPath);
#ifndef ZYT_UNINSTALL_CORE_H
#define ZYT_UNINSTALL_CORE_H

#include <cstdint>
#include <string>
#include <vector>

class ZYTUninstallCore {
public:
    // The steps that can fail, in the order of the finish page's lines.
    enum Outcome {
        kFiles,
        kRegistryKeys,
        kShortcuts,
        kComPlus,
        kRegistration,
        kZytServer,
        kOutcomeCount,
    };

    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void OnProgress(std::uint32_t position, std::uint32_t range) = 0;
    };

    explicit ZYTUninstallCore(Observer& observer) : m_Observer(observer) {}

    // Runs the procedure. False when no installation was found (nothing is
    // removed) or the removal did not run to its end.
    bool Run();

    bool Found() const { return m_bFound; }
    bool Succeeded() const { return m_bSucceeded; }
    bool OutcomeOk(Outcome outcome) const { return m_bOutcome[outcome]; }
    std::string FinishText() const;

    const std::string& RootDir() const { return m_strRootDir; }
    const std::string& EngineDir() const { return m_strEngineDir; }

    // The clean-up script for root directory R (with or without its trailing
    // "/"), product directory R/ZYT and engine directory R/ZYT/Engine, which
    // deletes itself, the uninstaller, the engine's logs and precompiled
    // headers, and then each of the three directories that is empty.
    static std::string CleanUpScript(const std::string& rootDir);
    // Writes the script into a new private directory under tempDir and
    // starts it, detached, to run after this program has ended (it waits a
    // second first). False when it could not be written or started.
    bool StartCleanUp(const std::string& tempDir, std::string* scriptPath = nullptr) const;

private:
    void Step(std::uint32_t amount);
    bool ReadInstallation();
    void StopServers();
    void RemoveFiles();
    void RemoveDirectories();
    void RemoveWiring();
    void RemoveShortcuts();
    void RestartServers();

    Observer& m_Observer;
    bool m_bOutcome[kOutcomeCount] = {true, true, true, true, true, true};
    bool m_bFound = false;
    bool m_bSucceeded = false;
    std::string m_strRootDir;    // ends in "/"
    std::string m_strEngineDir;  // ends in "/"
    std::uint32_t m_uRange = 13;
    std::uint32_t m_uPosition = 0;
    bool m_bRestartApache = false;
};

#endif  // ZYT_UNINSTALL_CORE_H
