// ZYTTestSite.h - a private installation of the ZYT extension for one test.
//
// The site is a fresh temporary directory holding
//     engine/    a copy of the built ZYT.so, and the zyt.conf the test writes
//     modules/   the modules directory of DefaultSettings()
//     root/      the document root
// and is removed with everything in it when the object is destroyed. Because
// the extension finds zyt.conf in its own directory, each site runs the
// extension with its own settings, and a test can rewrite them and restart
// the extension (ZYTTestServer::Restart).
//
//     ZYTTestSite site;
//     ZYTTestSite::Settings settings = site.DefaultSettings();
//     settings.erase(settings.begin());        // drop "EnginePath"
//     site.WriteConfig(settings);
//     ZYTTestServer server(site.DocumentRoot());
//     EXPECT_FALSE(server.Load(site.EngineDir()));
#ifndef ZYT_TEST_SITE_H
#define ZYT_TEST_SITE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ZYTTestSite {
public:
    // Settings in file order: name and value.
    typedef std::vector<std::pair<std::string, std::string>> Settings;

    // Creates the directories and copies ZYT.so from extensionDirectory.
    // Throws std::runtime_error when that fails.
    explicit ZYTTestSite(const std::string& extensionDirectory);
    // The same with the build's own extension folder.
    ZYTTestSite();
    // Removes the whole tree.
    ~ZYTTestSite();
    ZYTTestSite(const ZYTTestSite&) = delete;
    ZYTTestSite& operator=(const ZYTTestSite&) = delete;

    // The site's top directory; ends with "/". The other directories too.
    const std::string& Dir() const { return m_strDir; }
    std::string EngineDir() const { return m_strDir + "engine/"; }
    std::string ModulesDir() const { return m_strDir + "modules/"; }
    std::string DocumentRoot() const { return m_strDir + "root/"; }

    // The build's development zyt.conf with "EnginePath" and "ModulesPath"
    // pointing into this site: all eleven keys, in the order of that file.
    Settings DefaultSettings() const;
    // Writes zyt.conf next to the site's ZYT.so, one "name = value" line per
    // setting, each ending with "\r\n".
    void WriteConfig(const Settings& settings) const;
    // Writes zyt.conf with exactly this text.
    void WriteConfigText(const std::string& text) const;
    // Deletes zyt.conf.
    void RemoveConfig() const;

    // The extension's control socket: EngineDir() + "_ZYTControlPipe".
    std::string ControlPath() const { return EngineDir() + "_ZYTControlPipe"; }
    // Acts as the control console: connects to ControlPath() (waiting up to
    // 20 s for the extension to open it), writes bytes, closes its sending
    // side and waits up to 20 s for the extension to close the connection,
    // which it does once it has handled the message. False when it could not
    // connect or the extension did not close in time.
    bool SendControl(const std::string& bytes) const;
    // The 4-byte little-endian form of a control command.
    static std::string ControlCommand(std::uint32_t dwCommand);

    // Writes a file at a path relative to Dir(), creating missing
    // directories; returns its full path. Throws std::runtime_error on failure.
    std::string WriteFile(const std::string& relativePath, const std::string& content) const;

    // Reads "name = value" lines (split at the first "=", blanks trimmed);
    // lines without "=" are skipped. An unreadable file gives no settings.
    static Settings ReadSettings(const std::string& file);

private:
    std::string m_strDir;
};

#endif  // ZYT_TEST_SITE_H
