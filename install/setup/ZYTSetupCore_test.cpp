/*
 * Drives ZYTSetupCore end to end against a miniature release folder inside the scratch directory
 * of ZYTInstallTestMachine, recording every message box and progress move through
 * RecordingObserver. SetUp builds the release tree and the options, and Install runs one core with
 * a fresh observer and keeps its finish text. Each test then checks what the run left behind:
 * copied files and their modes, the uninstall list, zyt.conf, the installation record, the service
 * unit, the systemctl log and the menu entries. The cases cover a clean install, installing over
 * an installation, a roll-back after a failed copy, failing pre-checks, and late failures that
 * become omissions.
 */
#include "ZYTSetupCore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "ZYTConfig.h"
#include "ZYTInstallTestSupport.h"
#include "ZYTUninstallList.h"

using zyt_install::WriteWholeFile;

namespace {

class RecordingObserver : public ZYTSetupCore::Observer {
public:
    // The caption is put before the text so a test compares one string per box; errors counts only
    // the boxes shown with the error icon.
    void OnMessage(const std::string& text, const std::string& caption, bool bError) override {
        messages.push_back(caption + ": " + text);
        errors += bError ? 1 : 0;
    }
    // last is compared with range to see that the bar reached its end, and with highest to see
    // that it moved back during a roll-back.
    void OnProgress(std::uint32_t position, std::uint32_t range) override {
        last = position;
        this->range = range;
        highest = std::max(highest, position);
    }
    std::vector<std::string> messages;
    int errors = 0;
    std::uint32_t last = 0, range = 0, highest = 0;
};

// A release folder in miniature: the product tree the copy step walks.
class ZYTSetupCoreTest : public ::testing::Test {
protected:
    // The tree's top holds zyt-setup and license.txt beside the subdirectories; the success test
    // expects neither of them in the product directory.
    void SetUp() override {
        source = machine.Dir() + "release/";
        for (const char* dir : {"", "Engine", "Engine/Lib", "Engine/Include", "Engine/modules",
                                "Engine/Docs", "Site"}) {
            ::mkdir((source + dir).c_str(), 0755);
        }
        // Seven of these files sit in subdirectories and so belong to the product; the success
        // test counts them in the uninstall list.
        for (const char* file :
             {"zyt-setup", "license.txt", "Engine/ZYT.so", "Engine/zyt-server",
              "Engine/Lib/libZYTLib.so", "Engine/Lib/libZYTObj.so", "Engine/Include/ZYTmod.h",
              "Engine/Docs/default.html", "Site/index.zyt"}) {
            WriteWholeFile(source + file, std::string("contents of ") + file, 0644);
        }
        ::chmod((source + "Engine/zyt-server").c_str(), 0755);
        // The server user is the machine's own user, so the ownership lookup succeeds; an unknown
        // name makes the pre-check fail, as a row of the pre-check table shows.
        options.strSourceDir = source;
        options.strBaseDir = machine.Dir() + "base";
        options.strServerUser = ZYTInstallTestMachine::UserName();
        options.bZytServer = true;
        // The same path ProductDirFor gives for this base directory.
        product = machine.Dir() + "base/Feldravine/ZYT/";
        engine = product + "Engine/";
    }

    bool Install() {
        // A fresh observer each time, so a second Install in one test sees only its own messages.
        observer = RecordingObserver();
        ZYTSetupCore core(options, observer);
        bool ok = core.Run();
        finish = core.FinishText();
        return ok;
    }

    ZYTInstallTestMachine machine;
    std::string source, product, engine, finish;
    ZYTSetupCore::Options options;
    RecordingObserver observer;
};

TEST_F(ZYTSetupCoreTest, ProductDirectoryOfABaseDirectory) {
    EXPECT_EQ(ZYTSetupCore::ProductDirFor("/srv/apps"), "/srv/apps/Feldravine/ZYT/");
    // A trailing slash on the base directory does not double, and the root "/" gives
    // "/Feldravine/".
    EXPECT_EQ(ZYTSetupCore::ProductDirFor("/srv/apps/"), "/srv/apps/Feldravine/ZYT/");
    EXPECT_EQ(ZYTSetupCore::RootDirFor("/"), "/Feldravine/");
}

TEST_F(ZYTSetupCoreTest, InstallsTheTreeSettingsAndWiring) {
    ASSERT_TRUE(Install()) << ::testing::PrintToString(observer.messages);
    EXPECT_EQ(finish, "ZYT setup was completed succesfully!");
    EXPECT_TRUE(observer.messages.empty());
    // A finished run leaves the bar at its full range.
    EXPECT_EQ(observer.last, observer.range);

    // Every product file, and only those, copied and listed.
    EXPECT_EQ(ReadText(engine + "Lib/libZYTLib.so"), "contents of Engine/Lib/libZYTLib.so");
    // Files at the top of the release folder are not product files and are not copied.
    EXPECT_FALSE(Exists(product + "zyt-setup"));
    EXPECT_FALSE(Exists(product + "license.txt"));
    struct stat st;
    ASSERT_EQ(::stat((engine + "zyt-server").c_str(), &st), 0);
    // The executable's 0755 mode survives the copy, and modules/ is created 0755 as well.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((engine + "modules").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    const std::string list = ReadText(engine + "Uninstall.lst");
    const std::vector<std::string> listed = zyt_install::ParseUninstallList(list);
    // Nine entries: the seven product files plus zyt.conf and zyt-server.conf, each followed by
    // CRLF as the search below expects.
    EXPECT_EQ(listed.size(), 9u);
    for (const char* file : {"Engine/ZYT.so", "Engine/Lib/libZYTObj.so", "Site/index.zyt",
                             "Engine/zyt.conf", "Engine/zyt-server.conf"}) {
        EXPECT_NE(list.find(product + file + "\r\n"), std::string::npos) << file;
    }

    // zyt.conf: the product's folders and this platform's tool chain; only
    // the libraries the release holds are linked.
    ZYTConfig conf;
    ASSERT_TRUE(conf.BuildFromFile((engine + "zyt.conf").c_str()));
    // e is the engine directory without its slash, so each expected value shows where the slash
    // belongs.
    const std::string e = engine.substr(0, engine.size() - 1);
    // The linker line names -lZYTLib and -lZYTObj because exactly those two libraries are in the
    // release's Engine/Lib.
    const std::pair<const char*, std::string> expected[] = {
        {"EnginePath", e + "/"},
        {"ModulesPath", e + "/modules/"},
        {"INCLUDE", e + "/Include/:"},
        {"LIB", e + "/Lib/"},
        {"PATH", e + "/:/usr/local/bin:/usr/bin:/bin:"},
        {"CompilerCmdLine", "g++ -c -O2 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src"},
        {"LinkerCmdLine",
         "g++ -shared -pthread \"-Wl,-rpath," + e + "/Lib\" %opt %out %src -lZYTLib -lZYTObj"},
        {"ModulePoolingTime", "5"},
        {"SessionManagerPath", ""},
        {"CheckSourceCode", "True"},
        {"RootPath", machine.Dir() + "base/Feldravine/"},
    };
    for (const auto& setting : expected) {
        SCOPED_TRACE(setting.first);
        EXPECT_EQ(std::string(conf.GetSetting(setting.first, 0).GetPtr()), setting.second);
    }

    // The installation's values and the uninstall registration.
    ZYTConfig values;
    // The installation record holds the engine directory and the version string.
    ASSERT_TRUE(values.BuildFromFile(machine.SettingsFile().c_str()));
    EXPECT_EQ(std::string(values.GetSetting("EngineDir", 0).GetPtr()), engine);
    EXPECT_EQ(std::string(values.GetSetting("Version", 0).GetPtr()), "1.6.4");
    const std::string registration =
        ReadText(machine.Dir() + "etc/Feldravine/Uninstall-Quillet.conf");
    EXPECT_NE(registration.find("UninstallString = " + engine + "zyt-uninstall"),
              std::string::npos);

    // The service: its unit, enabled and started; the menu entries.
    const std::string unit = ReadText(machine.Dir() + "systemd/zyt-server.service");
    // The unit hands the service its settings file by a quoted path.
    EXPECT_NE(unit.find("--config \"" + engine + "zyt-server.conf\""), std::string::npos);
    // strDocumentRoot is empty, so the service's root falls back to the product's Site/.
    EXPECT_NE(ReadText(engine + "zyt-server.conf").find("root = " + product + "Site/"),
              std::string::npos);
    const std::string log = machine.SystemctlLog();
    // The log must show daemon-reload immediately followed by the enable of the unit.
    EXPECT_NE(log.find("daemon-reload\nenable zyt-server.service\n"), std::string::npos) << log;
    EXPECT_NE(log.find("start zyt-server.service\n"), std::string::npos) << log;
    EXPECT_TRUE(Exists(machine.Dir() + "apps/Quillet/ZYT Control Console.desktop"));
    EXPECT_NE(ReadText(machine.Dir() + "apps/Quillet/Uninstall ZYT.desktop")
                  .find("Exec=\"" + engine + "zyt-uninstall\"\n"),
              std::string::npos);
}

// The second run must show a single warning, with no error icon, remove the old module and
// overwrite the hand-changed library.
TEST_F(ZYTSetupCoreTest, InstallingOverAnInstallationWarnsAndEmptiesTheModules) {
    ASSERT_TRUE(Install());
    WriteWholeFile(engine + "modules/ZYT_1_w3svc_1_root.so", "old module");
    WriteWholeFile(engine + "Lib/libZYTLib.so", "changed by hand");
    ASSERT_TRUE(Install());
    ASSERT_EQ(observer.messages.size(), 1u);
    EXPECT_EQ(observer.messages[0],
              "Warning: Another installation of ZYT is found in the directory you have "
              "specified.\nPlease make sure to turn off your web server before you continue "
              "with the installation.");
    EXPECT_EQ(observer.errors, 0);
    EXPECT_FALSE(Exists(engine + "modules/ZYT_1_w3svc_1_root.so"));
    EXPECT_EQ(ReadText(engine + "Lib/libZYTLib.so"), "contents of Engine/Lib/libZYTLib.so");
    EXPECT_EQ(finish, "ZYT setup was completed succesfully!");
}

// A file that cannot be written (a directory stands in its place) ends the
// copy: every file copied and every directory made is taken away again.
TEST_F(ZYTSetupCoreTest, CopyFailureRollsBackEverything) {
    // These directories exist before the run, and libZYTObj.so is made a directory so its copy
    // fails; the roll-back removes only what the run created, leaving Lib and that directory.
    for (const std::string& dir : {machine.Dir() + "base/Feldravine", product, engine,
                                   engine + "Lib", engine + "Lib/libZYTObj.so"}) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0) << dir;
    }
    EXPECT_FALSE(Install());
    EXPECT_EQ(finish, "ZYT Setup failed.");
    ASSERT_EQ(observer.messages.size(), 1u);
    EXPECT_EQ(observer.messages[0],
              "Fatal error: Cannot copy all the required files.\nSetup cannot continue.");
    // The bar moved back one step per file deleted and directory removed.
    EXPECT_LT(observer.last, observer.highest);
    // names is filled anew by each listing.
    std::vector<std::string> names;
    ASSERT_TRUE(zyt_install::ListDirectory(engine, names));
    EXPECT_EQ(names, std::vector<std::string>{"Lib"});
    ASSERT_TRUE(zyt_install::ListDirectory(engine + "Lib", names));
    EXPECT_EQ(names, std::vector<std::string>{"libZYTObj.so"});
    // The failure comes before any settings are recorded or the service is wired.
    EXPECT_FALSE(Exists(machine.SettingsFile()));
    EXPECT_FALSE(Exists(machine.Dir() + "systemd/zyt-server.service"));
}

// Each row changes one option and must fail before base/Feldravine is created.
TEST_F(ZYTSetupCoreTest, PreCheckFailuresChangeNothing) {
    struct Row {
        const char* name;
        void (*change)(ZYTSetupCore::Options&);
        const char* message;
    };
    const Row rows[] = {
        {"missing base directory", [](ZYTSetupCore::Options& o) { o.strBaseDir += "/missing"; },
         "Invalid path: The path you provided is invalid or does not exist.\n Please, select "
         "another path."},
        {"too little free space", [](ZYTSetupCore::Options& o) { o.uMinFreeBytes = ~0ull; },
         "Fatal error: Insufficient disk free space.\nSetup cannot continue."},
        {"unknown server user",
         [](ZYTSetupCore::Options& o) { o.strServerUser = "no-such-user-zyt"; },
         "Fatal error: Cannot initialize File Security information (1).\nSetup cannot "
         "continue."},
        {"missing release folder", [](ZYTSetupCore::Options& o) { o.strSourceDir += "missing/"; },
         "Fatal error: Cannot find installation files.\nSetup cannot continue."},
    };
    // The options are restored before each row, so only one change is in effect at a time.
    const ZYTSetupCore::Options saved = options;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        options = saved;
        row.change(options);
        EXPECT_FALSE(Install());
        // Checked first, so messages[0] exists.
        ASSERT_FALSE(observer.messages.empty());
        EXPECT_EQ(observer.messages[0], row.message);
        EXPECT_EQ(finish, "ZYT Setup failed.");
        EXPECT_FALSE(Exists(machine.Dir() + "base/Feldravine"));
    }
}

// Failures after the settings are recorded leave the installation in place
// and become the finish page's omissions.
TEST_F(ZYTSetupCoreTest, LateFailuresAreOmissions) {
    // Together with the expected finish text, systemctl here makes the zyt-server step fail.
    machine.WriteSystemctl(1);
    ::rmdir((machine.Dir() + "apps").c_str());
    // A plain file where the menu folder goes makes creating the shortcuts fail.
    WriteWholeFile(machine.Dir() + "apps", "a file where the menu's folder goes");
    ASSERT_TRUE(Install());
    EXPECT_EQ(finish,
              "ZYT was installed with the following omissions:\n\n"
              "- Could not configure zyt-server\n"
              "- Could not create shortcuts in the Start Menu\n");
    EXPECT_TRUE(Exists(engine + "zyt.conf"));
    EXPECT_TRUE(Exists(machine.SettingsFile()));
    // The failed service step means the service is never started.
    EXPECT_EQ(machine.SystemctlLog().find("start zyt-server"), std::string::npos);
}

}  // namespace
