/*
 * Tests LoadConfiguration on files written by a test site: the defaults before any load, the
 * reading of every key, the CheckSourceCode and ModulePoolingTime parsing, the trailing separator
 * of both directories, and that a failed reload keeps the previous settings and tool environment.
 * Fixture tests load into their own GLOBAL_ENGINE_INFO, never GlobalEngineInfo, and most start
 * from the site's default settings with one key changed through Set.
 */
#include "ZYTEngineInfo.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ZYTTestSite.h"

namespace {

typedef ZYTTestSite::Settings Settings;

// Replaces the value of key, or leaves the key out when pszValue is null.
void Set(Settings& settings, const std::string& key, const char* pszValue) {
    // Changes the first entry with the key only; a key that is not present is not added.
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it->first == key) {
            if (pszValue == nullptr) {
                // erase invalidates it, so the return right after is required.
                settings.erase(it);
            } else {
                it->second = pszValue;
            }
            return;
        }
    }
}

class ZYTEngineInfoTest : public ::testing::Test {
protected:
    // Writes the site's default settings with one value replaced (or, with a
    // null value, the key left out) and loads them into info.
    bool LoadWith(const std::string& key, const char* pszValue) {
        Settings settings = site.DefaultSettings();
        Set(settings, key, pszValue);
        site.WriteConfig(settings);
        return LoadConfiguration(info, ConfigFile());
    }
    // Read straight from the site's engine directory, not through GetConfigurationPath, which
    // would look beside the loaded engine.
    ZYTString ConfigFile() const { return (site.EngineDir() + "zyt.conf").c_str(); }

    ZYTTestSite site;
    GLOBAL_ENGINE_INFO info;
};

}  // namespace

// The member initializers alone: nothing is read before a load.
TEST_F(ZYTEngineInfoTest, DefaultsBeforeLoading) {
    EXPECT_TRUE(info.EnginePath.IsEmpty());
    EXPECT_TRUE(info.LinkerCmdLine.IsEmpty());
    EXPECT_EQ(info.ModulePoolingTime, 1u);
    EXPECT_TRUE(info.CheckSourceCode);
    EXPECT_TRUE(info.ToolEnvironment.empty());
}

TEST_F(ZYTEngineInfoTest, LoadsEveryKeyAndBuildsTheToolEnvironment) {
    // Covers the edge cases of parsing: a repeated PATH keeps its first value (GetSetting index
    // 0), an empty AppManagerPath is allowed, "15 minutes" yields its leading 15, "yes" counts as
    // true, and the unknown key is ignored.
    site.WriteConfigText(
        "PATH = /opt/gcc/bin:/usr/bin\r\n"
        "PATH = /second/value/ignored\r\n"
        "INCLUDE = /inc/a:/inc/b\r\n"
        "LIB = /lib/a;/lib/b\r\n"
        "ModulesPath = /srv/modules\r\n"
        "EnginePath = /srv/engine/\r\n"
        "CompilerCmdLine = g++ -c %opt %out %src\r\n"
        "LinkerCmdLine = g++ -shared %opt %out %src\r\n"
        "SessionManagerPath = /srv/sessions.so\r\n"
        "AppManagerPath =\r\n"
        "ModulePoolingTime = 15 minutes\r\n"
        "CheckSourceCode = yes\r\n"
        "Unrelated = kept out\r\n");
    ASSERT_TRUE(LoadConfiguration(info, ConfigFile()));
    EXPECT_EQ(info.Path, "/opt/gcc/bin:/usr/bin");
    EXPECT_EQ(info.Include, "/inc/a:/inc/b");
    EXPECT_EQ(info.Lib, "/lib/a;/lib/b");
    EXPECT_EQ(info.ModulesPath, "/srv/modules/");
    EXPECT_EQ(info.EnginePath, "/srv/engine/");
    EXPECT_EQ(info.CompilerCmdLine, "g++ -c %opt %out %src");
    EXPECT_EQ(info.LinkerCmdLine, "g++ -shared %opt %out %src");
    EXPECT_EQ(info.SessionManagerPath, "/srv/sessions.so");
    EXPECT_EQ(info.AppManagerPath, "");
    EXPECT_EQ(info.ModulePoolingTime, 15u);
    EXPECT_TRUE(info.CheckSourceCode);

    // The order of SetVariables' push_back calls; TMPDIR is expected only when this process has a
    // non-empty one.
    std::vector<std::string> expected = {"PATH=/opt/gcc/bin:/usr/bin",
                                         "C_INCLUDE_PATH=/inc/a:/inc/b",
                                         "CPLUS_INCLUDE_PATH=/inc/a:/inc/b"};
    const char* pszTmpDir = std::getenv("TMPDIR");
    if (pszTmpDir != nullptr && *pszTmpDir != 0) {
        expected.push_back(std::string("TMPDIR=") + pszTmpDir);
    }
    std::vector<std::string> actual;
    for (const ZYTString& entry : info.ToolEnvironment) {
        actual.push_back(entry.GetPtr());
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(ZYTEngineInfoTest, OnlyTheWordFalseSwitchesSourceChecksOff) {
    struct Row {
        const char* value;
        bool check;
    } rows[] = {
        {"false", false}, {"FALSE", false}, {"fAlSe", false},  {"  False  ", false}, {"No", true},
        {"0", true},      {"", true},       {"falsely", true}, {"True", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Set to the opposite first, so a load that left the field alone would fail the check.
        info.CheckSourceCode = !row.check;
        ASSERT_TRUE(LoadWith("CheckSourceCode", row.value));
        EXPECT_EQ(info.CheckSourceCode, row.check);
    }
}

TEST_F(ZYTEngineInfoTest, DirectoriesEndWithOneSeparator) {
    struct Row {
        const char* value;
        const char* loaded;
    } rows[] = {
        {"/srv/mods", "/srv/mods/"},
        {"/srv/mods/", "/srv/mods/"},
        {"/", "/"},
        {"relative", "relative/"},
    };
    for (const char* key : {"ModulesPath", "EnginePath"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(key) + " = " + row.value);
            ASSERT_TRUE(LoadWith(key, row.value));
            EXPECT_EQ(std::string(key) == "ModulesPath" ? info.ModulesPath : info.EnginePath,
                      row.loaded);
        }
    }
}

TEST_F(ZYTEngineInfoTest, PoolingTimeIsTheLeadingNumber) {
    struct Row {
        const char* value;
        std::uint32_t minutes;
    } rows[] = {{"20", 20}, {" 7 ", 7}, {"abc", 0}, {"", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ASSERT_TRUE(LoadWith("ModulePoolingTime", row.value));
        EXPECT_EQ(info.ModulePoolingTime, row.minutes);
    }
}

TEST_F(ZYTEngineInfoTest, AFailedReloadKeepsThePreviousSettings) {
    // The first, successful load sets the values that every failed reload below must keep.
    ASSERT_TRUE(LoadWith("PATH", "/first"));
    struct Row {
        const char* what;
        const char* key;
        const char* value;  // null: the key is left out
    } rows[] = {
        {"a missing key", "LinkerCmdLine", nullptr},
        {"a key in other letter case", "LIB", nullptr},
        {"an empty modules directory", "ModulesPath", ""},
        {"an empty engine directory", "EnginePath", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Settings settings = site.DefaultSettings();
        Set(settings, "PATH", "/second");
        Set(settings, row.key, row.value);
        // Keys match in exact case: "Lib" does not stand in for the missing "LIB", so the load
        // fails.
        if (std::string(row.key) == "LIB") {
            settings.emplace_back("Lib", "");
        }
        site.WriteConfig(settings);
        EXPECT_FALSE(LoadConfiguration(info, ConfigFile()));
        EXPECT_EQ(info.Path, "/first");
        // The tool environment is checked too, since SetVariables is never reached on these
        // failures.
        ASSERT_FALSE(info.ToolEnvironment.empty());
        EXPECT_EQ(info.ToolEnvironment[0], "PATH=/first");
    }
    // A missing file fails the same way.
    site.RemoveConfig();
    EXPECT_FALSE(LoadConfiguration(info, ConfigFile()));
    EXPECT_EQ(info.Path, "/first");
}
