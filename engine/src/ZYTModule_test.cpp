/*
 * Builds two small shared modules with g++ once per suite, one with OnFree and one without, and
 * drives ZYTModule over copies of them in each test's own site. The first test checks that each
 * LoadModule adds a use while OnLoad runs once. It also checks that the last UnloadModule runs
 * OnFree and drops the handle. The second test checks that a module lacking OnFree, with static
 * data of the wrong size, or missing from disk is refused, and that nothing is loaded or counted.
 */
#include "ZYTModule.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "ZYTApplication.h"
#include "ZYTApplicationBroker.h"
#include "ZYTEngineErrors.h"
#include "ZYTTestSite.h"

namespace {

// A hand-made module: every entry point but the ones left out, reporting
// pooling time 0 and three bytes of static data. OnLoad and OnFree count
// their calls in the application value "calls".
const char kModuleSource[] = R"(
#include "ZYTModuleInterface.h"
#include "ZYTApplication.h"
#define EXPORT __attribute__((visibility("default")))
EXPORT ZYTERROR ExecScript(ZYTMODULEDATA*) { return 0; }
EXPORT void GetModuleInfo(ZYTMODULEINFO* p) {
    p->bSession = false; p->nTimeOut = 0; p->bStaticPage = false;
    p->pszStaticPageFile = nullptr; p->nStaticDataSize = 3;
}
EXPORT bool OnLoad(ZYTONLOADMODULEDATA* p) {
    p->pApplication->SetValue("calls", p->pApplication->GetValue("calls").GetInt() + 1);
    return true;
}
#ifndef NO_ONFREE
EXPORT bool OnFree(ZYTONFREEMODULEDATA* p) {
    p->pApplication->SetValue("calls", p->pApplication->GetValue("calls").GetInt() + 10);
    return true;
}
#endif
)";

// Each test gets a fresh site, broker and application "app". The application is registered with
// the broker in the constructor body, after both members have been constructed.
class ZYTModuleTest : public ::testing::Test {
protected:
    ZYTModuleTest() : application(broker, "app") { broker.InitApplication("app"); }

    // The two modules are built once for all tests: "good.so" and
    // "no-onfree.so".
    static void SetUpTestSuite() {
        s_pSite = new ZYTTestSite;
        // The same source is built twice. NO_ONFREE leaves OnFree out of the second build.
        for (const char* name : {"good", "no-onfree"}) {
            const std::string source =
                s_pSite->WriteFile(name + std::string(".cpp"), kModuleSource);
            // ZYT_PAGEKIT_DIR and ZYT_SOURCE_DIR give the include directories for the module's
            // headers. The output lands in the suite site as the row's name plus ".so".
            const std::string command = std::string("g++ -shared -fPIC -O0 -std=c++17 ") +
                                        (name == std::string("good") ? "" : "-DNO_ONFREE ") + "-I" +
                                        ZYT_PAGEKIT_DIR + " -I" + ZYT_SOURCE_DIR +
                                        "/lib/include -I" + ZYT_SOURCE_DIR + "/obj/include -I" +
                                        ZYT_SOURCE_DIR + "/isapi/include " + source + " -o " +
                                        s_pSite->Dir() + name + ".so";
            // A failed build stops the suite setup and prints the command that failed.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    static void TearDownTestSuite() {
        delete s_pSite;
        s_pSite = nullptr;
    }

    // A copy of a built module under its own name (a module file is loaded
    // once per process), with a static-data file of three bytes.
    ZYTModuleInfo Copy(const std::string& built, const std::string& name) {
        // Reads the built module from the suite site and writes it under the given name into this
        // test's site.
        std::ifstream in(s_pSite->Dir() + built + ".so", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ZYTModuleInfo info;
        info.m_strModuleFile = site.WriteFile(name + ".so", bytes).c_str();
        // Three bytes, the size that GetModuleInfo reports in nStaticDataSize.
        info.m_strDataFile = site.WriteFile(name + ".data", "abc").c_str();
        return info;
    }
    std::uint32_t Load(ZYTModule& module) {
        // The first field is null, followed by the application, the broker and the application's
        // name. The result is LoadModule's code, which is 0 on success.
        ZYTModule::MODULE_LOAD_DATA data{nullptr, &application, &broker, "app"};
        return module.LoadModule(&data);
    }
    // OnLoad adds 1 and OnFree adds 10, so 1 means one OnLoad, and 11 means one OnLoad and one
    // OnFree.
    int Calls() { return application("calls").GetInt(); }

    ZYTTestSite site;
    ZYTApplicationBroker broker;
    ZYTApplication application;
    // Shared by every unload and free call in a test.
    ZYTModule::MODULE_FREE_DATA freeData{&application, &broker, "app"};
    static ZYTTestSite* s_pSite;
};

ZYTTestSite* ZYTModuleTest::s_pSite = nullptr;

}  // namespace

TEST_F(ZYTModuleTest, UsesAreCountedAndTheLastOneFreesAModuleWithPoolingTimeZero) {
    ZYTModule module(Copy("good", "good"), false);
    EXPECT_EQ(module.GetModuleHandleA(), nullptr);
    // Two loads give a use count of 2, but OnLoad runs only once.
    ASSERT_EQ(Load(module), 0u);
    ASSERT_EQ(Load(module), 0u);
    EXPECT_NE(module.GetModuleHandleA(), nullptr);
    EXPECT_EQ(module.GetModuleCount(), 2u);
    EXPECT_EQ(module.GetModuleTimeOut(), 0);
    EXPECT_EQ(Calls(), 1);
    // While uses remain, the module is not freed.
    EXPECT_FALSE(module.TryFreeModule(&freeData));

    // The first unload only drops a use, so the handle stays.
    module.UnloadModule(&freeData);
    EXPECT_NE(module.GetModuleHandleA(), nullptr);
    module.UnloadModule(&freeData);
    EXPECT_EQ(module.GetModuleHandleA(), nullptr);
    EXPECT_EQ(Calls(), 11);
    // Not loaded: nothing to free, and no second OnFree.
    EXPECT_TRUE(module.TryFreeModule(&freeData));
    EXPECT_EQ(Calls(), 11);
}

TEST_F(ZYTModuleTest, ModulesThatCannotServeAreRefused) {
    struct Row {
        const char* name;
        const char* built;
        const char* data;  // replaces the static data; null keeps it
        bool removeModule;
        std::uint32_t code;
    } rows[] = {
        {"no OnFree", "no-onfree", nullptr, false, ZYT_ERROR_MODULE_NO_EXECSCRIPT},
        {"static data too long", "good", "abcd", false, ZYT_ERROR_MODULE_NO_EXECSCRIPT},
        {"static data too short", "good", "ab", false, ZYT_ERROR_MODULE_NO_EXECSCRIPT},
        {"no module file", "good", nullptr, true, ZYT_ERROR_MODULE_LOAD},
    };
    // The counter gives every row a module name of its own, m0 to m3.
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTModuleInfo info = Copy(row.built, "m" + std::to_string(i++));
        if (row.data != nullptr) {
            // Rewrites the data file so that its size no longer matches the three bytes the module
            // reports.
            std::ofstream(info.m_strDataFile.GetPtr(), std::ios::trunc) << row.data;
        }
        if (row.removeModule) {
            ::unlink(info.m_strModuleFile.GetPtr());
        }
        ZYTModule module(info, false);
        // A refused module keeps no handle and no use, and leaves no OnLoad count behind.
        EXPECT_EQ(Load(module), row.code);
        EXPECT_EQ(module.GetModuleHandleA(), nullptr);
        EXPECT_EQ(module.GetModuleCount(), 0u);
        EXPECT_EQ(Calls(), 0);
    }
}
