/*
 * Exercises ZYT.so end to end. Each test builds a site with ZYTTestSite (a document root, an
 * engine directory and zyt.conf), loads the library into ZYTTestServer and sends requests through
 * it. Start and StartWith write the settings before loading, so a test must call one of them or
 * write its own configuration before it serves. The tests cover refusal to start with incomplete
 * settings, real unloading and restart, 404 and 500 pages, exceptions raised below the entry
 * point, concurrent requests over several applications, and plug-ins that refuse an application or
 * cannot be used.
 */
#include "ZYTExtension.h"

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTException.h"
#include "ZYTTestPlugin.h"
#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

// These tests run a private copy of ZYT.so through the in-memory web server,
// exactly as a host runs it.

namespace {

const char kPrefix[] = "ZYT Engine Error:\r\n\r\n";

class ZYTExtensionTest : public ::testing::Test {
protected:
    // site is declared before server, so it is constructed first and its DocumentRoot is ready for
    // the server's constructor.
    ZYTExtensionTest() : server(site.DocumentRoot()) {}

    void Start() {
        site.WriteConfig(site.DefaultSettings());
        ASSERT_TRUE(server.Load(site.EngineDir())) << server.GetLoadError();
    }

    // Starts with the default settings, one of them replaced.
    void StartWith(const std::string& key, const std::string& value) {
        // Only a key already among the defaults is replaced. A key that matches none leaves the
        // settings unchanged rather than adding it.
        ZYTTestSite::Settings settings = site.DefaultSettings();
        for (auto& setting : settings) {
            if (setting.first == key) {
                setting.second = value;
            }
        }
        site.WriteConfig(settings);
        ASSERT_TRUE(server.Load(site.EngineDir())) << server.GetLoadError();
    }

    ZYTTestResponse Get(const std::string& url) const {
        ZYTTestRequest request;
        request.url = url;
        return server.Execute(request);
    }

    ZYTTestSite site;
    ZYTTestServer server;
};

}  // namespace

TEST_F(ZYTExtensionTest, StartsWithCompleteSettingsAndNamesItself) {
    Start();
    EXPECT_EQ(server.GetVersionInfo().dwExtensionVersion, 0x00020000u);
    EXPECT_STREQ(server.GetVersionInfo().lpszExtensionDesc, "ZYT");
}

TEST_F(ZYTExtensionTest, RefusesToStartWithoutItsSettings) {
    const ZYTTestSite::Settings defaults = site.DefaultSettings();
    // One row is made per removed setting below, so each of the 11 defaults is shown to be
    // required on its own.
    ASSERT_EQ(defaults.size(), 11u);
    struct Row {
        std::string what;
        ZYTTestSite::Settings settings;  // empty: no zyt.conf at all
        bool starts;
    };
    std::vector<Row> rows;
    rows.push_back({"no zyt.conf", {}, false});
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        ZYTTestSite::Settings settings = defaults;
        settings.erase(settings.begin() + i);
        rows.push_back({"without " + defaults[i].first, settings, false});
    }
    // LIB may hold an empty value, but its key is matched case-sensitively: "Lib" counts as LIB
    // missing.
    ZYTTestSite::Settings emptyLib = defaults;
    ZYTTestSite::Settings lowerLib = defaults;
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        if (defaults[i].first == "LIB") {
            emptyLib[i].second = "";
            lowerLib[i].first = "Lib";
        }
    }
    rows.push_back({"with an empty LIB", emptyLib, true});
    rows.push_back({"with Lib in place of LIB", lowerLib, false});
    rows.push_back({"with everything", defaults, true});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.settings.empty()) {
            site.RemoveConfig();
        } else {
            site.WriteConfig(row.settings);
        }
        EXPECT_EQ(server.Load(site.EngineDir()), row.starts) << server.GetLoadError();
        // Unloading after each row makes the next Load read its zyt.conf afresh.
        server.Unload();
    }
}

TEST_F(ZYTExtensionTest, TheBuildsOwnSettingsAreComplete) {
    EXPECT_TRUE(server.Load(ZYTTestServer::BuildExtensionDirectory())) << server.GetLoadError();
}

TEST_F(ZYTExtensionTest, UnloadingReallyUnloadsAndRestartReadsTheSettingsAgain) {
    Start();
    const std::string file = site.EngineDir() + "ZYT.so";
    server.Unload();
    // With RTLD_NOLOAD, dlopen returns null only when the library is no longer mapped into the
    // process.
    EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    ASSERT_TRUE(server.Load(site.EngineDir()));
    // Restart reads zyt.conf again. Without the file it fails; once the file is rewritten it
    // succeeds, and the engine serves a 404 for a missing page.
    site.RemoveConfig();
    EXPECT_FALSE(server.Restart());
    site.WriteConfig(site.DefaultSettings());
    EXPECT_TRUE(server.Restart());
    EXPECT_EQ(Get("/missing.zyt").statusCode, 404u);
}

TEST_F(ZYTExtensionTest, MissingPageIsNotFound) {
    Start();
    site.WriteFile("root/present.zyt", "<html></html>");
    // folder.zyt exists but is a directory, so it must still count as a missing script.
    site.WriteFile("root/folder.zyt/inner", "");
    for (const char* url :
         {"/missing.zyt", "/missing.zyt/extra/path", "/folder.zyt", "/dir/missing.zyt?a=1"}) {
        SCOPED_TRACE(url);
        ZYTTestResponse response = Get(url);
        EXPECT_EQ(response.result, HSE_STATUS_SUCCESS);
        EXPECT_EQ(response.status, "404 File Not Found");
        EXPECT_EQ(response.statusCode, 404u);
        EXPECT_EQ(response.headers, "Content-type: text/plain\r\n\r\n");
        EXPECT_EQ(response.body, std::string(kPrefix) + "The script file was not found.");
    }
}

TEST_F(ZYTExtensionTest, PresentPageIsBuiltAndServed) {
    // With or without extra path information the page maps to one module.
    Start();
    site.WriteFile("root/present.zyt", "<html><%= 6 * 7 %></html>");
    // Extra path after the script name maps to the same module, and the expression is evaluated,
    // so 6 * 7 is written as 42.
    for (const char* url : {"/present.zyt", "/present.zyt/extra"}) {
        SCOPED_TRACE(url);
        ZYTTestResponse response = Get(url);
        EXPECT_EQ(response.statusCode, 200u);
        EXPECT_EQ(response.body, "<html>42</html>");
    }
}

TEST_F(ZYTExtensionTest, RefusedServerCallsBecomeErrorPages) {
    Start();
    struct Row {
        const char* variable;
        DWORD status;
        const char* text;
    } rows[] = {
        {"APPL_MD_PATH", 500, "A call to the server returned an error."},
        {"SCRIPT_NAME", 404, "The script file was not found."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variable);
        ZYTTestRequest request;
        request.url = "/page.zyt";
        // A refused APPL_MD_PATH ends in code 26's text with status 500, and a refused SCRIPT_NAME
        // in code 2's text with status 404.
        request.refusedVariables = {row.variable};
        ZYTTestResponse response = server.Execute(request);
        EXPECT_EQ(response.result, HSE_STATUS_SUCCESS);
        EXPECT_EQ(response.statusCode, row.status);
        EXPECT_EQ(response.body, std::string(kPrefix) + row.text);
    }
}

TEST_F(ZYTExtensionTest, AnExceptionBelowTheEntryStillGetsAPageAndServingGoesOn) {
    Start();
    struct Row {
        const char* what;
        std::function<void()> raise;
        std::string body;
    } rows[] = {
        {"ZYTException", [] { throw ZYTException("Disk on fire", 0); },
         std::string(kPrefix) + "Disk on fire"},
        {"system exception", [] { throw ZYTSystemException(1); },
         std::string(kPrefix) + "Out of memory"},
        {"std::runtime_error", [] { throw std::runtime_error("x"); },
         std::string(kPrefix) + "A call to the server returned an error."},
        {"int", [] { throw 7; }, std::string(kPrefix) + "A call to the server returned an error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZYTTestRequest request;
        request.url = "/page.zyt";
        // The throw happens on the first server-variable read. A ZYTException's message becomes
        // the body, and ZYTSystemException(1) gives "Out of memory". Anything else gets code 26's
        // text.
        request.onServerVariable = [&](const std::string&) { row.raise(); };
        ZYTTestResponse response = server.Execute(request);
        EXPECT_EQ(response.result, HSE_STATUS_SUCCESS);
        EXPECT_EQ(response.status, "500 Internal Server Error");
        EXPECT_EQ(response.body, row.body);
        // A plain request right after the exception still gets its 404, which shows the extension
        // keeps serving.
        EXPECT_EQ(Get("/page.zyt").statusCode, 404u);
    }
}

TEST_F(ZYTExtensionTest, ServesManyRequestsAtOnce) {
    Start();
    site.WriteFile("root/present.zyt", "");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                ZYTTestRequest request;
                // (i + t) % 2 alternates present and absent pages, and i % 3 spreads the requests
                // over three applications. All 8 threads therefore hit the same three applications
                // at once, 320 requests in all.
                bool bPresent = (i + t) % 2 == 0;
                request.url = bPresent ? "/present.zyt" : "/absent.zyt";
                // Each application builds the page once, while the others
                // wait for their own builds or serve.
                request.variables["APPL_MD_PATH"] = "/LM/W3SVC/1/ROOT/app" + std::to_string(i % 3);
                ZYTTestResponse response = server.Execute(request);
                // headerSends must be exactly 1, which catches a response whose header went out
                // twice or never.
                if (response.statusCode != (bPresent ? 200u : 404u) || response.headerSends != 1) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ZYTExtensionTest, ApplicationRefusedByAPluginGetsItsCodeAndNoEngine) {
    struct Row {
        const char* key;
        const char* plugin;
        const char* text;
    } rows[] = {
        {"SessionManagerPath", "ZYTTestSessionManager", "Session Manager could not be loaded"},
        {"AppManagerPath", "ZYTTestAppManager", "Application Manager could not be loaded"},
    };
    site.WriteFile("root/shop/.keep", "");
    // Two applications exist: the root, seen by the plug-in as w3svc_1_root, and /shop, seen as
    // w3svc_1_root_shop, whose folder holds no page.zyt.
    server.AddApplication("/shop", site.DocumentRoot() + "shop");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        ZYTTestPlugin plugin(row.plugin);
        StartWith(row.key, plugin.Path());
        EXPECT_EQ(plugin.Get("calls:OnLoad"), 1u);
        // The refusal is set after start and names only the root, so /shop still gets its engine
        // and answers 404.
        plugin.Set("refuse:w3svc_1_root", 1);
        for (int i = 0; i < 2; ++i) {
            ZYTTestResponse response = Get("/page.zyt");
            EXPECT_EQ(response.status, "500 Internal Server Error");
            EXPECT_EQ(response.body, std::string(kPrefix) + row.text);
            EXPECT_EQ(Get("/shop/page.zyt").statusCode, 404u);
        }
        // The refused application was tried, and ended, on every request; the
        // other one got its engine once and kept it.
        EXPECT_EQ(plugin.Get("calls:OnInitApp:w3svc_1_root"), 2u);
        // Two inits and two cleanups show that no engine is kept for the refused application, so
        // each request tries again.
        EXPECT_EQ(plugin.Get("calls:OnCleanupApp:w3svc_1_root"), 2u);
        EXPECT_EQ(plugin.Get("calls:OnInitApp:w3svc_1_root_shop"), 1u);
        EXPECT_EQ(plugin.Get("calls:OnCleanupApp:w3svc_1_root_shop"), 0u);
        server.Unload();
        // The kept engine of /shop is cleaned up only when the extension unloads, and the plug-in
        // itself is unloaded once.
        EXPECT_EQ(plugin.Get("calls:OnCleanupApp:w3svc_1_root_shop"), 1u);
        EXPECT_EQ(plugin.Get("calls:OnUnload"), 1u);
    }
}

TEST_F(ZYTExtensionTest, UnusablePluginsLeaveTheStoresInMemory) {
    // In every row the extension still starts and serves a 404, whether the plug-in file is
    // missing or the plug-in is one the broker cannot use.
    ZYTTestPlugin getOnly("ZYTTestSessionManagerGetOnly");
    ZYTTestPlugin lacking("ZYTTestAppManagerNoFullUnlock");
    struct Row {
        const char* key;
        std::string path;
    } rows[] = {
        {"SessionManagerPath", site.Dir() + "missing.so"},
        {"SessionManagerPath", getOnly.Path()},
        {"AppManagerPath", site.Dir() + "missing.so"},
        {"AppManagerPath", lacking.Path()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.path);
        StartWith(row.key, row.path);
        EXPECT_EQ(Get("/missing.zyt").statusCode, 404u);
        server.Unload();
    }
    // The unusable plug-ins are loaded and unloaded once but never called in between: no
    // GetSession and no OnInitApp.
    EXPECT_EQ(getOnly.Get("calls:OnUnload"), 1u);
    EXPECT_EQ(getOnly.Get("calls:GetSession"), 0u);
    EXPECT_EQ(lacking.Get("calls:OnUnload"), 1u);
    EXPECT_EQ(lacking.Get("calls:OnInitApp:w3svc_1_root"), 0u);
}
