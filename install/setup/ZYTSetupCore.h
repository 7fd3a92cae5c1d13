// ZYTSetupCore.h - the installation procedure of zyt-setup: copies the
// product tree from the release folder into <base>/Feldravine/ZYT/, secures
// it, writes zyt.conf, records the installation, wires the web servers and
// adds the menu entries, stopping and starting the servers around it.
//
//     ZYTSetupCore::Options options;
//     options.strSourceDir = "/tmp/zyt-0.1.0/";
//     options.strBaseDir = "/opt";
//     options.bZytServer = true;
//     ZYTSetupCore core(options, observer);
//     bool ok = core.Run();
//     puts(core.FinishText().c_str());
//
// The observer sees every message box the procedure shows and every move of
// the progress bar. Run is called once.
#ifndef ZYT_SETUP_CORE_H
#define ZYT_SETUP_CORE_H

#include <cstdint>
#include <string>
#include <vector>

class ZYTSetupCore {
public:
    // The optional steps, in the order of the finish page's lines.
    enum Outcome {
        kIIS,
        kApache2,
        kZytServer,
        kShortcuts,
        kComPlus,
        kUninstallList,
        kRegistration,
        kOutcomeCount,
    };

    struct Options {
        std::string strSourceDir;  // the release folder: the product tree is its subdirectories
        std::string strBaseDir;    // the product goes to <base>/Feldravine/ZYT/
        bool bApache2 = false;     // wire Debian's Apache 2.4
        bool bZytServer = false;   // install the zyt-server service
        std::string strServerUser = "www-data";  // owns Engine/ and Engine/modules/
        std::string strAddress = "127.0.0.1";    // where the zyt-server service listens
        unsigned uPort = 8080;
        std::string strDocumentRoot;  // the service's site; empty: <product>Site/
        // The free space the base directory's file system must offer beyond.
        std::uint64_t uMinFreeBytes = 49999999;
    };

    class Observer {
    public:
        virtual ~Observer() = default;
        // A message box: its text and caption; bError for an error icon.
        virtual void OnMessage(const std::string& text, const std::string& caption,
                               bool bError) = 0;
        // The progress bar moved: position out of range.
        virtual void OnProgress(std::uint32_t position, std::uint32_t range) = 0;
    };

    ZYTSetupCore(Options options, Observer& observer);

    // Runs the procedure: true when the product is installed (possibly with
    // omissions), false when it failed and was rolled back.
    bool Run();

    bool Failed() const { return m_bFailed; }
    bool Succeeded(Outcome outcome) const { return m_bOutcome[outcome]; }
    // The finish page's text: the failure, the omissions or the success.
    std::string FinishText() const;

    // "<base>/Feldravine/ZYT/" and "<base>/Feldravine/" for a base directory.
    static std::string ProductDirFor(const std::string& baseDir);
    static std::string RootDirFor(const std::string& baseDir);

    const std::string& ProductDir() const { return m_strProductDir; }
    const std::string& EngineDir() const { return m_strEngineDir; }

private:
    bool Fatal(const std::string& text, const std::string& caption = "Fatal error");
    void Step(std::int32_t amount);
    bool ScanSources();
    bool PreChecks();
    void StopServers();
    void EmptyModules();
    bool CopyTree();
    void RollBack();
    bool WriteEngineSettings();
    bool WriteServerSettings();
    bool WriteRegistry();
    void RemoveRegistry();
    void OptionalSteps();
    bool WriteShortcuts();
    bool InstallServerService();
    void RestartServers();
    std::string LinkerLibraries() const;

    Options m_Options;
    Observer& m_Observer;
    bool m_bOutcome[kOutcomeCount];
    bool m_bFailed = false;
    std::string m_strRootDir;     // ends in "/"
    std::string m_strProductDir;  // ends in "/"
    std::string m_strEngineDir;   // ends in "/"
    std::string m_strUninstallList;
    std::vector<std::string> m_SourceDirs;  // relative, each ending in "/"
    std::vector<std::string> m_CreatedDirs;
    std::vector<std::string> m_CopiedFiles;
    std::vector<std::string> m_WrittenFiles;  // settings files, removed by a roll-back too
    std::uint32_t m_uRange = 0;
    std::uint32_t m_uPosition = 0;
    bool m_bRestartApache = false;
    unsigned m_uUid = 0;
    unsigned m_uGid = 0;
};

#endif  // ZYT_SETUP_CORE_H
