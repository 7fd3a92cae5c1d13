// ZYTTestPlugin.h - the small session-manager and application-manager
// plug-ins built for tests (testing/plugins/), and the handle through which
// a test steers them.
//
//     ZYTTestPlugin plugin("ZYTTestAppManager");   // loads it, clears its table
//     plugin.Set("result:GetValue", 7);             // GetValue answers 7 from now on
//     broker.Load(plugin.Path().c_str());           // the same loaded copy
//     ...
//     EXPECT_EQ(plugin.Get("calls:GetValue"), 1u);
//
// The handle keeps the plug-in loaded, so what it counted stays readable
// after the code under test has unloaded it; a plug-in keeps its table while
// it stays loaded, which is why the constructor clears it.
//
// The plug-ins: "ZYTTestAppManager" (every entry), "ZYTTestAppManagerNoFullUnlock"
// (lacks a required entry), "ZYTTestAppManagerLoadFails" (OnLoad answers
// false); "ZYTTestSessionManager" (every entry), "ZYTTestSessionManagerGetOnly"
// (only _ZYTSESMNG_GetSession and OnUnload), "ZYTTestSessionManagerRequired"
// (only the two required entries and OnUnload), "ZYTTestSessionManagerLoadFails"
// (OnLoad answers false).
#ifndef ZYT_TEST_PLUGIN_H
#define ZYT_TEST_PLUGIN_H

#include <cstdint>
#include <string>

class ZYTTestPlugin {
public:
    // Loads the plug-in of that name and clears its table. Throws
    // std::runtime_error when it cannot be loaded.
    explicit ZYTTestPlugin(const std::string& name);
    // Lets the plug-in go (it stays loaded while the code under test holds it).
    ~ZYTTestPlugin();
    ZYTTestPlugin(const ZYTTestPlugin&) = delete;
    ZYTTestPlugin& operator=(const ZYTTestPlugin&) = delete;

    // The plug-in's file.
    const std::string& Path() const { return m_strPath; }
    // Sets a number of its table ("result:<entry>", "refuse:<application>").
    void Set(const std::string& key, std::uint32_t value) const;
    // A number of its table: a setting, or "calls:<entry>" (0 when unset).
    std::uint32_t Get(const std::string& key) const;

    // The file of the plug-in of that name.
    static std::string PathOf(const std::string& name);

private:
    std::string m_strPath;
    void* m_pLibrary;
    void (*m_pfnSet)(const char*, std::uint32_t);
    std::uint32_t (*m_pfnGet)(const char*);
};

#endif  // ZYT_TEST_PLUGIN_H
