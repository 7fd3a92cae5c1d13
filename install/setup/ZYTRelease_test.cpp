// The product as a user meets it: scripts/release.sh makes the release
// folder, the real zyt-setup installs from it into a temporary base
// directory, the installed zyt-server serves a page of the installed site,
// and the installed zyt-uninstall takes everything out again. The wizards
// run in a real terminal (tmux with a private socket, 80 x 24).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ZYTReleaseTestFixture.h"
#include "ZYTTestHttpClient.h"
#include "ZYTTestServerProcess.h"
#include "ZYTUninstallList.h"

using zyt_install::IsFile;
using zyt_install::WriteWholeFile;

namespace {

class ZYTReleaseSetupTest : public ZYTReleaseTest {
protected:
    int Setup(const std::vector<std::string>& extra, std::string& output) {
        std::vector<std::string> args = {"--yes",         "--accept-license",
                                         "--base-dir",    base,
                                         "--server-user", ZYTInstallTestMachine::UserName()};
        args.insert(args.end(), extra.begin(), extra.end());
        return ZYTTestServerProcess::Run(release + "zyt-setup", args, output, 120);
    }
};

TEST_F(ZYTReleaseTest, ReleaseFolderHoldsTheProductAndItsArchive) {
    for (const char* file :
         {"zyt-setup", "license.txt", "Engine/ZYT.so", "Engine/zyt-server", "Engine/zyt-console",
          "Engine/zyt-uninstall", "Engine/Lib/libZYTLib.so", "Engine/Include/ZYTmod.h",
          "Engine/Include/ZYTString.h", "Engine/Docs/default.html", "Site/index.zyt"}) {
        EXPECT_TRUE(IsFile(release + file)) << file;
    }
    EXPECT_TRUE(zyt_install::IsDirectory(release + "Engine/modules"));
    EXPECT_TRUE(IsFile(machine.Dir() + "out/zyt-" ZYT_VERSION ".tar.gz"));
    std::string output;
    EXPECT_EQ(ZYTTestServerProcess::Run(
                  "/bin/tar", {"-tzf", machine.Dir() + "out/zyt-" ZYT_VERSION ".tar.gz"}, output),
              0);
    EXPECT_NE(output.find("zyt-" ZYT_VERSION "/Engine/modules/\n"), std::string::npos) << output;
    EXPECT_NE(output.find("zyt-" ZYT_VERSION "/zyt-setup\n"), std::string::npos);
}

TEST_F(ZYTReleaseSetupTest, InstalledServerServesAPageAndUninstallRemovesEverything) {
    std::string output;
    ASSERT_EQ(Setup({"--select", "zyt-server"}, output), 0) << output;
    EXPECT_NE(output.find("Installation progress: 100%\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ZYT setup was completed succesfully!\n"), std::string::npos) << output;
    const std::string list = ReadText(engine + "Uninstall.lst");
    const std::vector<std::string> listed = zyt_install::ParseUninstallList(list);
    ASSERT_GT(listed.size(), 20u);
    for (const std::string& path : listed) {
        EXPECT_EQ(path.compare(0, product.size(), product), 0) << path;
    }

    // The server as its unit starts it: the product's program with the
    // settings setup wrote (on a free port here).
    const std::string unit = ReadText(machine.Dir() + "systemd/zyt-server.service");
    ASSERT_NE(unit.find("ExecStart=\"" + engine + "zyt-server\" --config \"" + engine +
                        "zyt-server.conf\""),
              std::string::npos)
        << unit;
    WriteWholeFile(product + "Site/mine.txt", "a file of the user");
    {
        ZYTTestServerProcess server(engine + "zyt-server");
        ASSERT_TRUE(server.Start({"--config", engine + "zyt-server.conf"})) << server.Output();
        // The first request compiles the page: time for a slow machine.
        ZYTTestHttpClient client(120);
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(client.Request("GET", "/index.zyt?name=Tester", response)) << client.error();
        EXPECT_EQ(response.status, 200u) << response.body;
        EXPECT_NE(response.body.find("Hello, Tester! This page was compiled and run by ZYT."),
                  std::string::npos)
            << response.body;
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(20), 0);
    }
    std::vector<std::string> modules;
    ASSERT_TRUE(zyt_install::ListDirectory(engine + "modules", modules));
    EXPECT_FALSE(modules.empty());

    // The installed uninstaller, and the clean-up script it leaves behind.
    const std::string temp = machine.Dir() + "temp";
    ::mkdir(temp.c_str(), 0755);
    ASSERT_EQ(ZYTTestServerProcess::Run(engine + "zyt-uninstall", {"--yes", "--temp-dir", temp},
                                        output, 120),
              0)
        << output;
    EXPECT_NE(output.find("Uninstall progress: 100%\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ZYT was removed succesfully!\n"), std::string::npos) << output;
    // The script waits a second, then deletes itself and its folder, and
    // what is left of the engine directory.
    std::vector<std::string> left;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(zyt_install::ListDirectory(temp, left));
        if (left.empty() && !Exists(engine)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(Exists(engine));
    for (const std::string& path : listed) {
        EXPECT_FALSE(Exists(path)) << path;
    }
    EXPECT_EQ(ReadText(product + "Site/mine.txt"), "a file of the user");
    EXPECT_FALSE(Exists(machine.SettingsFile()));
    EXPECT_FALSE(Exists(machine.Dir() + "systemd/zyt-server.service"));
    EXPECT_FALSE(Exists(machine.Dir() + "apps/Quillet"));
}

TEST_F(ZYTReleaseSetupTest, SetupRefusesWithoutTheAgreementOrAValidPath) {
    std::string output;
    EXPECT_EQ(
        ZYTTestServerProcess::Run(release + "zyt-setup", {"--yes", "--base-dir", base}, output), 1);
    EXPECT_NE(output.find("I agree"), std::string::npos) << output;
    EXPECT_EQ(Setup({"--base-dir", base + "/missing"}, output), 1);
    EXPECT_NE(output.find("Invalid path: The path you provided is invalid or does not exist.\n"
                          "Please, select another path."),
              std::string::npos)
        << output;
    EXPECT_EQ(Setup({"--select", ""}, output), 1);
    EXPECT_NE(output.find("Invalid selection: Please, select at least one webserver"),
              std::string::npos)
        << output;
    EXPECT_FALSE(Exists(base + "/Feldravine"));
}

}  // namespace
