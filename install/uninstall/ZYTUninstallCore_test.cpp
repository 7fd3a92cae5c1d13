/*
 * Tests ZYTUninstallCore against installations that ZYTSetupCore makes inside a private
 * ZYTInstallTestMachine, and runs the clean-up script under /bin/sh. The fixture builds a small
 * release folder, installs it with the zyt-server service, and keeps the parsed Uninstall.lst so
 * tests can check each listed path and the progress range. The cases are a full removal that keeps
 * user files, an entry already missing, a second uninstall that finds nothing, the Apache block
 * across two setups, and the script on a path full of shell characters.
 */
#include "ZYTUninstallCore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ZYTInstallTestSupport.h"
#include "ZYTSetupCore.h"
#include "ZYTUninstallList.h"

using zyt_install::WriteWholeFile;

namespace {

// Discards every message and progress report from setup.
class QuietSetup : public ZYTSetupCore::Observer {
public:
    void OnMessage(const std::string&, const std::string&, bool) override {}
    void OnProgress(std::uint32_t, std::uint32_t) override {}
};

class RecordingObserver : public ZYTUninstallCore::Observer {
public:
    // Keeps only the latest report, so after Run it holds the final position and range.
    void OnProgress(std::uint32_t position, std::uint32_t range) override {
        last = position;
        this->range = range;
    }
    std::uint32_t last = 0, range = 0;
};

// An installation made by the setup core from a release folder in
// miniature, on a private machine.
class ZYTUninstallCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string source = machine.Dir() + "release/";
        // The empty name comes first so the release folder itself exists before its subfolders.
        for (const char* dir : {"", "Engine", "Engine/Lib", "Engine/modules", "Site"}) {
            ::mkdir((source + dir).c_str(), 0755);
        }
        for (const char* file : {"Engine/ZYT.so", "Engine/zyt-uninstall", "Engine/Lib/libZYTLib.so",
                                 "Site/index.zyt"}) {
            // Each file's contents are its own relative name, so none is empty.
            WriteWholeFile(source + file, file, 0644);
        }
        ZYTSetupCore::Options options;
        options.strSourceDir = source;
        options.strBaseDir = machine.Dir() + "base";
        options.strServerUser = ZYTInstallTestMachine::UserName();
        options.bZytServer = true;
        QuietSetup quiet;
        ZYTSetupCore setup(options, quiet);
        ASSERT_TRUE(setup.Run());
        ASSERT_EQ(setup.FinishText(), "ZYT setup was completed succesfully!");
        root = machine.Dir() + "base/Feldravine/";
        product = root + "ZYT/";
        engine = product + "Engine/";
        // The paths setup recorded, the ones Run must delete one by one.
        listed = zyt_install::ParseUninstallList(ReadText(engine + "Uninstall.lst"));
        ASSERT_FALSE(listed.empty());
    }

    ZYTInstallTestMachine machine;
    std::string root, product, engine;
    std::vector<std::string> listed;
    RecordingObserver observer;
};

TEST_F(ZYTUninstallCoreTest, RemovesWhatSetupInstalledAndLeavesUserFiles) {
    // A compiled page module is not in the list, yet Run must still delete it.
    WriteWholeFile(engine + "modules/ZYT_3_w3svc_1_root.so", "a compiled page");
    // A user file inside the product tree, which must survive.
    WriteWholeFile(product + "Site/mine.zyt", "a page of the user");
    ZYTUninstallCore core(observer);
    ASSERT_TRUE(core.Run());
    EXPECT_EQ(core.FinishText(), "ZYT was removed succesfully!");
    // RestartServers steps to the end, so the final position equals the range.
    EXPECT_EQ(observer.last, observer.range);
    // One progress step per list line plus the 13 fixed steps.
    EXPECT_EQ(observer.range, listed.size() + 13);

    // Every listed file, the running uninstaller too (what is left of the
    // engine directory goes with the clean-up script).
    for (const std::string& path : listed) {
        EXPECT_FALSE(Exists(path)) << path;
    }
    EXPECT_FALSE(Exists(engine + "Uninstall.lst"));
    EXPECT_FALSE(Exists(engine + "modules/ZYT_3_w3svc_1_root.so"));
    // The modules and Lib folders are emptied and then removed bottom up.
    EXPECT_FALSE(Exists(engine + "modules"));
    EXPECT_FALSE(Exists(engine + "Lib"));
    // Site still holds a user file, so it, the product folder and the root stay.
    EXPECT_TRUE(Exists(product + "Site/mine.zyt"));

    // The wiring and the records.
    EXPECT_FALSE(Exists(machine.SettingsFile()));
    // The settings directory goes once its only file is deleted.
    EXPECT_FALSE(Exists(machine.Dir() + "etc/Feldravine"));
    EXPECT_FALSE(Exists(machine.Dir() + "systemd/zyt-server.service"));
    EXPECT_FALSE(Exists(machine.Dir() + "apps/Quillet"));
    const std::string log = machine.SystemctlLog();
    // The service commands are checked through the machine's systemctl log.
    EXPECT_NE(log.find("stop zyt-server.service\n"), std::string::npos) << log;
    EXPECT_NE(log.find("disable zyt-server.service\n"), std::string::npos) << log;
}

TEST_F(ZYTUninstallCoreTest, AFileAlreadyGoneIsAnOmissionButNotTheUninstaller) {
    ::unlink((engine + "zyt-uninstall").c_str());
    {
        ZYTUninstallCore core(observer);
        // A missing uninstaller is not counted as an omission.
        ASSERT_TRUE(core.Run());
        EXPECT_EQ(core.FinishText(), "ZYT was removed succesfully!");
    }
    // Installs again on the same machine, so the second run starts from a fresh installation.
    SetUp();
    ::unlink((engine + "ZYT.so").c_str());
    ZYTUninstallCore core(observer);
    ASSERT_TRUE(core.Run());
    // A missing ordinary listed file is reported as an omission in the files.
    EXPECT_EQ(core.FinishText(),
              "ZYT was removed with the following omissions:\n\n"
              "- Could not remove all the files\n");
}

TEST_F(ZYTUninstallCoreTest, ASecondUninstallFindsNothingAndRemovesNothing) {
    {
        ZYTUninstallCore core(observer);
        ASSERT_TRUE(core.Run());
    }
    // Something in the old place that the second run must not touch.
    ::mkdir(root.c_str(), 0755);
    // A user file in the old root that the second run must not touch.
    WriteWholeFile(root + "kept", "");
    const std::string logBefore = machine.SystemctlLog();
    ZYTUninstallCore core(observer);
    // The settings file went with the first run, so ReadInstallation fails and nothing else runs.
    EXPECT_FALSE(core.Run());
    EXPECT_FALSE(core.Found());
    EXPECT_FALSE(core.Succeeded());
    EXPECT_EQ(core.FinishText(), "ZYT does not appear to be installed on this system.");
    EXPECT_TRUE(Exists(root + "kept"));
    // An unchanged systemctl log shows no service was stopped or disabled.
    EXPECT_EQ(machine.SystemctlLog(), logBefore);
}

// Apache 2.4 present (a private configuration root): setup writes the block,
// installing again leaves exactly one, and uninstall takes it out.
TEST_F(ZYTUninstallCoreTest, ApacheBlockOnceAfterEachSetupAndGoneAfterUninstall) {
    // The presence check needs a real apache2 program, not a private one.
    ASSERT_TRUE(Exists("/usr/sbin/apache2")) << "apache2 is installed by scripts/bootstrap.sh";
    const std::string conf = machine.Dir() + "apache/";
    WriteWholeFile(conf + "apache2.conf", "# the server's own settings\n");
    ::mkdir((conf + "conf-available").c_str(), 0755);
    ::mkdir((conf + "conf-enabled").c_str(), 0755);
    ZYTSetupCore::Options options;
    options.strSourceDir = machine.Dir() + "release/";
    options.strBaseDir = machine.Dir() + "base";
    options.strServerUser = ZYTInstallTestMachine::UserName();
    options.bApache2 = true;
    // Setup runs twice; the second must replace the block rather than add one.
    for (int run = 0; run < 2; ++run) {
        QuietSetup quiet;
        ZYTSetupCore setup(options, quiet);
        ASSERT_TRUE(setup.Run());
        EXPECT_EQ(setup.FinishText(), "ZYT setup was completed succesfully!");
    }
    const std::string block = ReadText(conf + "conf-available/zyt-module.conf");
    const std::string start = "###ZYT_MODULE_DECLARE_START";
    ASSERT_NE(block.find(start), std::string::npos) << block;
    // A search from just past the first start marker finds none, so there is one block.
    EXPECT_EQ(block.find(start, block.find(start) + 1), std::string::npos) << block;
    // The module path is built from the installed engine directory.
    EXPECT_NE(block.find("LoadModule zyt_module \"" + engine + "ZYTapache2.so\""),
              std::string::npos)
        << block;
    EXPECT_TRUE(Exists(conf + "conf-enabled/zyt-module.conf"));

    ZYTUninstallCore core(observer);
    ASSERT_TRUE(core.Run());
    EXPECT_FALSE(Exists(conf + "conf-available/zyt-module.conf"));
    EXPECT_FALSE(Exists(conf + "conf-enabled/zyt-module.conf"));
    // Only the block's file and link are removed; the server's own settings stay.
    EXPECT_TRUE(Exists(conf + "apache2.conf"));
}

// The clean-up script deletes the uninstaller, the engine's logs and
// precompiled headers, the emptied directories and itself; blanks, quotes
// and "$" in the paths are only characters to it.
TEST(ZYTUninstallCleanUpTest, ScriptDeletesWhatIsLeftAndItself) {
    ZYTInstallTestMachine machine;
    // An apostrophe, "$HOME" and backticks in the path test the script's quoting.
    const std::string root = machine.Dir() + "it's a $HOME `x` dir/Feldravine/";
    const std::string engine = root + "ZYT/Engine/";
    ASSERT_EQ(zyt_install::RunCommand({"mkdir", "-p", engine}), 0);
    for (const char* file : {"zyt-uninstall", "CompilerError.log", "ZYTmod.pch"}) {
        WriteWholeFile(engine + file, "");
    }
    // Beside the root: a log the script's patterns must not reach.
    WriteWholeFile(machine.Dir() + "it's a $HOME `x` dir/other.log", "");

    const std::string script = machine.Dir() + "Del.sh";
    WriteWholeFile(script, ZYTUninstallCore::CleanUpScript(root), 0700);
    ASSERT_EQ(zyt_install::RunCommand({"/bin/sh", script}, 20), 0);
    EXPECT_FALSE(Exists(script));
    EXPECT_FALSE(Exists(root));
    // The log patterns stay inside the engine directory, so a log beside the root survives.
    EXPECT_TRUE(Exists(machine.Dir() + "it's a $HOME `x` dir/other.log"));

    // A directory that still holds a file of the user stays.
    ASSERT_EQ(zyt_install::RunCommand({"mkdir", "-p", engine}), 0);
    // A user file in the product folder keeps it and the root; only the emptied engine directory
    // goes.
    WriteWholeFile(root + "ZYT/notes.txt", "");
    WriteWholeFile(script, ZYTUninstallCore::CleanUpScript(root), 0700);
    ASSERT_EQ(zyt_install::RunCommand({"/bin/sh", script}, 20), 0);
    EXPECT_FALSE(Exists(engine));
    EXPECT_TRUE(Exists(root + "ZYT/notes.txt"));
}

}  // namespace
