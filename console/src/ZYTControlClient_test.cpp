#include "ZYTControlClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

extern char** environ;

namespace {

// A stand-in engine: listens on the control socket of a site's engine
// directory and records what its one client sends.
class FakeEngine {
public:
    explicit FakeEngine(const std::string& strPath) {
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, strPath.c_str());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(m_fd, 1), 0);
    }
    ~FakeEngine() {
        if (m_Server.joinable()) {
            m_Server.join();
        }
        ::close(m_fd);
    }
    // Serves one client: reads until it closes its side, then closes too
    // unless bAnswer is false (then the connection stays open until the
    // client gives up).
    void ServeOne(bool bAnswer) {
        m_Server = std::thread([this, bAnswer] {
            int client = ::accept(m_fd, nullptr, nullptr);
            char buffer[64];
            ssize_t n;
            while ((n = ::read(client, buffer, sizeof(buffer))) > 0) {
                m_strReceived.append(buffer, static_cast<std::size_t>(n));
            }
            if (!bAnswer) {
                // Holds the connection until the client has closed it
                // entirely (a hang-up), not just its sending side.
                pollfd pfd = {client, 0, 0};
                ::poll(&pfd, 1, 20000);
            }
            ::close(client);
        });
    }
    std::string Received() {
        if (m_Server.joinable()) {
            m_Server.join();
        }
        return m_strReceived;
    }

private:
    int m_fd = -1;
    std::thread m_Server;
    std::string m_strReceived;
};

// Runs the zyt-control command with args and returns its exit status (-1
// when it did not exit normally); its output goes to /dev/null.
int RunCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string strCommand = ZYT_CONTROL_COMMAND;
    argv.push_back(&strCommand[0]);
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ZYTControlClientTest, SendsTheCommandAsFourLittleEndianBytes) {
    ZYTTestSite site;
    struct Row {
        std::string strDir;
        std::uint32_t dwCommand;
    } rows[] = {
        {site.EngineDir(), ZYT_CONTROL_RELOAD},
        {site.EngineDir().substr(0, site.EngineDir().size() - 1), 0x04030201},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.strDir);
        EXPECT_EQ(ZYTControlSocketPath(row.strDir), site.ControlPath());
        FakeEngine engine(site.ControlPath());
        engine.ServeOne(true);
        std::string strError;
        EXPECT_TRUE(ZYTSendControlCommand(row.strDir, row.dwCommand, 20000, strError)) << strError;
        EXPECT_EQ(engine.Received(), ZYTTestSite::ControlCommand(row.dwCommand));
        ::unlink(site.ControlPath().c_str());
    }
    EXPECT_EQ(ZYTControlSocketPath(""), "_ZYTControlPipe");
}

// Each process on one engine directory listens on the socket's name or on
// the name + "." + its process id; a socket no process listens on any more
// is passed over.
TEST(ZYTControlClientTest, ReachesEveryProcessOfTheEngineDirectory) {
    ZYTTestSite site;
    const std::string strLeft = site.ControlPath() + ".222";
    {
        // Bound but never listening: what an engine that was killed leaves.
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, strLeft.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    for (bool bMain : {true, false}) {
        SCOPED_TRACE(bMain);
        std::unique_ptr<FakeEngine> main;
        if (bMain) {
            main.reset(new FakeEngine(site.ControlPath()));
            main->ServeOne(true);
        }
        FakeEngine other(site.ControlPath() + ".111");
        other.ServeOne(true);
        std::string strError;
        EXPECT_TRUE(ZYTSendControlCommand(site.EngineDir(), ZYT_CONTROL_RELOAD, 20000, strError))
            << strError;
        if (main) {
            EXPECT_EQ(main->Received(), ZYTTestSite::ControlCommand(ZYT_CONTROL_RELOAD));
        }
        EXPECT_EQ(other.Received(), ZYTTestSite::ControlCommand(ZYT_CONTROL_RELOAD));
        ::unlink(site.ControlPath().c_str());
        ::unlink((site.ControlPath() + ".111").c_str());
    }
}

TEST(ZYTControlClientTest, ReportsAnEngineThatIsNotThereOrDoesNotAnswer) {
    ZYTTestSite site;
    std::string strError;
    EXPECT_FALSE(ZYTSendControlCommand(site.EngineDir(), 1, 20000, strError));
    EXPECT_EQ(strError.find("no engine listens at " + site.ControlPath()), 0u) << strError;

    EXPECT_FALSE(ZYTSendControlCommand(std::string(200, 'd'), 1, 20000, strError));
    EXPECT_EQ(strError.find("the engine directory is too long"), 0u) << strError;

    FakeEngine engine(site.ControlPath());
    engine.ServeOne(false);
    EXPECT_FALSE(ZYTSendControlCommand(site.EngineDir(), 1, 50, strError));
    EXPECT_EQ(strError, "the engine at " + site.ControlPath() + " did not answer in time");
}

TEST(ZYTControlClientTest, TheCommandReloadsARunningExtension) {
    ZYTTestSite site;
    site.WriteConfig(site.DefaultSettings());
    ZYTTestServer server(site.DocumentRoot());
    ASSERT_TRUE(server.Load(site.EngineDir())) << server.GetLoadError();
    // The extension opens its socket on its own thread: wait for it.
    ASSERT_TRUE(site.SendControl(""));

    EXPECT_EQ(RunCommand({"reload", site.EngineDir()}), 0);
    server.Unload();
    EXPECT_EQ(RunCommand({"reload", site.EngineDir()}), 1);
    EXPECT_EQ(RunCommand({}), 2);
    EXPECT_EQ(RunCommand({"restart", site.EngineDir()}), 2);
    EXPECT_EQ(RunCommand({"reload", site.EngineDir(), "extra"}), 2);
}

// An engine that is not running is told apart from one that cannot be told.
TEST(ZYTControlClientTest, TellsNoEngineApartFromAFailure) {
    ZYTTestSite site;
    std::string strError;
    EXPECT_EQ(ZYTSendControlCommandEx(site.EngineDir(), 1, 20000, strError),
              ZYTControlResult::NO_ENGINE);
    {
        // A socket left behind by an engine that is gone.
        FakeEngine stale(site.ControlPath());
    }
    EXPECT_EQ(ZYTSendControlCommandEx(site.EngineDir(), 1, 20000, strError),
              ZYTControlResult::NO_ENGINE);
    ::unlink(site.ControlPath().c_str());

    EXPECT_EQ(ZYTSendControlCommandEx(std::string(200, 'd'), 1, 20000, strError),
              ZYTControlResult::FAILED);
    FakeEngine engine(site.ControlPath());
    engine.ServeOne(false);
    EXPECT_EQ(ZYTSendControlCommandEx(site.EngineDir(), 1, 50, strError), ZYTControlResult::FAILED);
    EXPECT_EQ(engine.Received(), ZYTTestSite::ControlCommand(1));
    engine.ServeOne(true);
    EXPECT_EQ(ZYTSendControlCommandEx(site.EngineDir(), 1, 20000, strError),
              ZYTControlResult::HANDLED);
}
