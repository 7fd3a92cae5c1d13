#include "ZYTMaintenanceThread.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ZYTApplicationBroker.h"
#include "ZYTApplicationLookup.h"
#include "ZYTEngine.h"
#include "ZYTEngineInfo.h"
#include "ZYTExtension.h"
#include "ZYTSessionBroker.h"
#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

namespace {

// Polls cond until it holds, for at most about 20 seconds.
template <class F>
bool Eventually(F cond) {
    for (int i = 0; i < 4000; ++i) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

bool IsSocket(const std::string& path, mode_t* pMode = nullptr) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return false;
    }
    if (pMode != nullptr) {
        *pMode = st.st_mode & 0777;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The system call a thread of this process is blocked in (its number), or
// -1 when that cannot be read; pArgument receives its nth argument.
long BlockedIn(std::uint32_t tid, int nArgument = 0, unsigned long* pArgument = nullptr) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long n = -1;
    in >> n;
    if (!in) {
        return -1;
    }
    std::string arg;
    for (int i = 0; i < nArgument && in >> arg; ++i) {
        if (pArgument != nullptr) {
            *pArgument = std::stoul(arg, nullptr, 16);
        }
    }
    return n;
}

int CountThreads() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// A client socket connected to the control socket, or -1.
int ConnectTo(const std::string& path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

std::string CompilerCmdLine() {
    ZYTThreadLockHandler hold(GlobalEngineInfo.Lock);
    hold.Lock();
    return GlobalEngineInfo.CompilerCmdLine.GetPtr();
}

// A maintenance thread of this test process, with a site's settings file
// and control socket.
class ZYTMaintenanceThreadTest : public ::testing::Test {
protected:
    ZYTMaintenanceThreadTest() {
        settings = site.DefaultSettings();
        WriteCompilerCmdLine("g++ -c first %opt %out %src");
        EXPECT_TRUE(LoadConfiguration(GlobalEngineInfo, ConfigPath().c_str()));
        thread.SetControlPath(site.ControlPath().c_str());
        thread.SetConfigurationPath(ConfigPath().c_str());
    }

    std::string ConfigPath() const { return site.EngineDir() + "zyt.conf"; }
    void WriteCompilerCmdLine(const std::string& value) {
        for (auto& setting : settings) {
            if (setting.first == "CompilerCmdLine") {
                setting.second = value;
            }
        }
        site.WriteConfig(settings);
    }

    ZYTTestSite site;
    ZYTTestSite::Settings settings;
    ZYTMaintenanceThread thread;
};

}  // namespace

TEST_F(ZYTMaintenanceThreadTest, CommandOneReloadsTheSettingsAndNothingElseDoes) {
    ASSERT_TRUE(thread.Start(nullptr));
    WriteCompilerCmdLine("g++ -c second %opt %out %src");
    struct Row {
        const char* what;
        std::string bytes;
    } ignored[] = {
        {"command 2", ZYTTestSite::ControlCommand(2)},
        {"command 0", ZYTTestSite::ControlCommand(0)},
        {"1 in big-endian order", ZYTTestSite::ControlCommand(0x01000000)},
        {"two bytes", std::string("\x01\x00", 2)},
        {"three bytes", std::string("\x01\x00\x00", 3)},
        {"nothing", ""},
    };
    for (const Row& row : ignored) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(site.SendControl(row.bytes));
        EXPECT_EQ(thread.GetReloadCount(), 0u);
        EXPECT_EQ(CompilerCmdLine(), "g++ -c first %opt %out %src");
    }
    // Served after all of them, and at once: when the connection closes.
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1)));
    EXPECT_EQ(thread.GetReloadCount(), 1u);
    EXPECT_EQ(CompilerCmdLine(), "g++ -c second %opt %out %src");

    // Bytes after the command are not looked at.
    WriteCompilerCmdLine("g++ -c third %opt %out %src");
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1) + "\x07\x07"));
    EXPECT_EQ(CompilerCmdLine(), "g++ -c third %opt %out %src");

    // A settings file that cannot be used keeps the settings as they are.
    site.RemoveConfig();
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1)));
    EXPECT_EQ(thread.GetReloadCount(), 3u);
    EXPECT_EQ(CompilerCmdLine(), "g++ -c third %opt %out %src");
}

TEST_F(ZYTMaintenanceThreadTest, TheSocketIsPrivateAndGoneWhenTheThreadStops) {
    ASSERT_TRUE(thread.Start(nullptr));
    ASSERT_TRUE(site.SendControl(""));  // it is there once this is served
    mode_t mode = 0;
    ASSERT_TRUE(IsSocket(site.ControlPath(), &mode));
    EXPECT_EQ(mode, 0600u);
    EXPECT_TRUE(thread.Kill(0));
    EXPECT_FALSE(Exists(site.ControlPath()));

    // Restarted, the thread serves again; the destructor's stop removes the
    // socket as well.
    ASSERT_TRUE(thread.Start(nullptr));
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1)));
    thread.SafeDestruction();
    EXPECT_FALSE(Exists(site.ControlPath()));
}

TEST_F(ZYTMaintenanceThreadTest, ASocketFileLeftBehindIsReplaced) {
    // What an engine that died leaves: a socket file nobody listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, site.ControlPath().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(IsSocket(site.ControlPath()));

    ASSERT_TRUE(thread.Start(nullptr));
    WriteCompilerCmdLine("g++ -c second %opt %out %src");
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1)));
    EXPECT_EQ(CompilerCmdLine(), "g++ -c second %opt %out %src");
}

TEST_F(ZYTMaintenanceThreadTest, ARunningEngineKeepsItsSocket) {
    ASSERT_TRUE(thread.Start(nullptr));
    ASSERT_TRUE(site.SendControl(""));
    ZYTMaintenanceThread second;
    second.SetControlPath(site.ControlPath().c_str());
    second.SetConfigurationPath(ConfigPath().c_str());
    ASSERT_TRUE(second.Start(nullptr));
    EXPECT_TRUE(second.Kill(0));
    // The second one found the socket served and left it alone.
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1)));
    EXPECT_EQ(thread.GetReloadCount(), 1u);
    EXPECT_EQ(second.GetReloadCount(), 0u);
}

TEST_F(ZYTMaintenanceThreadTest, ASilentClientIsDroppedAfterItsTimeLimit) {
    thread.SetClientTimeLimit(50);
    ASSERT_TRUE(thread.Start(nullptr));
    ASSERT_TRUE(site.SendControl(""));
    // Connects and says nothing, keeping the connection open.
    int silent = ConnectTo(site.ControlPath());
    ASSERT_GE(silent, 0);

    WriteCompilerCmdLine("g++ -c second %opt %out %src");
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1)));
    EXPECT_EQ(CompilerCmdLine(), "g++ -c second %opt %out %src");
    char c;
    EXPECT_EQ(::read(silent, &c, 1), 0);  // it was closed
    ::close(silent);
}

TEST_F(ZYTMaintenanceThreadTest, AStopIsNotHeldUpByASilentClient) {
    // A limit no test run reaches: only the stop can end the wait.
    const unsigned long kLimit = 600000;
    thread.SetClientTimeLimit(kLimit);
    ASSERT_TRUE(thread.Start(nullptr));
    ASSERT_TRUE(site.SendControl(""));
    if (!Eventually([&] { return BlockedIn(thread.GetID()) >= 0; })) {
        GTEST_SKIP() << "the system does not show where a thread waits";
    }
    int silent = ConnectTo(site.ControlPath());
    ASSERT_GE(silent, 0);
    // Once the thread waits for the silent client (a poll with the client's
    // time limit, far above the flush interval), Kill wakes it.
    ASSERT_TRUE(Eventually([&] {
        unsigned long timeout = 0;
        return BlockedIn(thread.GetID(), 3, &timeout) == SYS_poll &&
               timeout > ZYTMaintenanceThread::FLUSH_INTERVAL;
    }));
    EXPECT_TRUE(thread.Kill(0));
    char c;
    EXPECT_EQ(::read(silent, &c, 1), 0);
    ::close(silent);
}

TEST_F(ZYTMaintenanceThreadTest, EveryIntervalTheEnginesAreFlushedUnderTheEngineMapLock) {
    // An engine of this process with an idle session and a fresh one.
    const ZYTString strId = "w3svc_1_root_maintenance";
    {
        ZYTThreadLockHandler hold(EngineMap);
        hold.Lock();
        if (EngineMap(strId) == nullptr) {
            EngineMap.Add(strId, new ZYTEngine(GlobalEngineInfo, strId, GlobalAppBroker,
                                               GlobalSessionBroker));
        }
    }
    ZYTSession idle, fresh;
    idle.Timeout = 1;
    idle.RefreshTime(static_cast<std::uint32_t>(std::time(nullptr)) - 3600);
    ASSERT_EQ(GlobalSessionBroker.SetSession(idle, strId), 0u);
    ASSERT_EQ(GlobalSessionBroker.SetSession(fresh, strId), 0u);
    ZYTSession found;

    thread.SetFlushInterval(5);
    ASSERT_TRUE(thread.Start(nullptr));
    ASSERT_TRUE(Eventually([&] { return thread.GetFlushCount() >= 3; }));
    EXPECT_EQ(GlobalSessionBroker.GetSession(idle.GetSessionID(), found, strId),
              ZYTSessionBroker::NOT_FOUND);
    EXPECT_EQ(GlobalSessionBroker.GetSession(fresh.GetSessionID(), found, strId), 0u);

    if (!Eventually([&] { return BlockedIn(thread.GetID()) >= 0; })) {
        GTEST_SKIP() << "the system does not show where a thread waits";
    }
    std::uint32_t dwBefore;
    {
        ZYTThreadLockHandler hold(EngineMap);
        hold.Lock();
        // The next flush waits for the lock (a futex wait), not in poll.
        ASSERT_TRUE(Eventually([&] { return BlockedIn(thread.GetID()) == SYS_futex; }));
        dwBefore = thread.GetFlushCount();
        ASSERT_EQ(GlobalSessionBroker.SetSession(idle, strId), 0u);
    }
    EXPECT_TRUE(Eventually([&] { return thread.GetFlushCount() > dwBefore; }));
    EXPECT_EQ(GlobalSessionBroker.GetSession(idle.GetSessionID(), found, strId),
              ZYTSessionBroker::NOT_FOUND);
    // Between flushes the control socket is served as before.
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(2)));
}

// The extension itself, loaded by the in-memory web server.
class ZYTControlSocketExtensionTest : public ::testing::Test {
protected:
    ZYTControlSocketExtensionTest() : server(site.DocumentRoot()) {
        site.WriteConfig(site.DefaultSettings());
    }

    // No setting of the extension shows in its answers yet, so the test
    // watches the extension open its settings file: zyt.conf becomes a FIFO,
    // whose writing side opens (without blocking) only while a reader holds
    // the other side.
    void MakeConfigAFifo() {
        site.RemoveConfig();
        ASSERT_EQ(::mkfifo(ConfigPath().c_str(), 0600), 0);
    }
    // True when the extension has zyt.conf open for reading right now.
    bool ConfigIsBeingRead() {
        int fd = ::open(ConfigPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        ::close(fd);  // the reader sees an empty file: that reload fails
        return true;
    }
    std::string ConfigPath() const { return site.EngineDir() + "zyt.conf"; }

    ZYTTestSite site;
    ZYTTestServer server;
};

TEST_F(ZYTControlSocketExtensionTest, CommandOneMakesTheExtensionRereadItsSettingsAtOnce) {
    ASSERT_TRUE(server.Load(site.EngineDir())) << server.GetLoadError();
    mode_t mode = 0;
    ASSERT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(2)));
    ASSERT_TRUE(IsSocket(site.ControlPath(), &mode));
    EXPECT_EQ(mode, 0600u);

    MakeConfigAFifo();
    for (const std::string& bytes :
         {ZYTTestSite::ControlCommand(2), std::string("\x01\x00", 2), std::string()}) {
        EXPECT_TRUE(site.SendControl(bytes));
        EXPECT_FALSE(ConfigIsBeingRead());
    }
    // The reload happens before the extension closes the connection, so the
    // client waits on its own thread while the file is opened.
    bool bServed = false;
    std::thread client([&] { bServed = site.SendControl(ZYTTestSite::ControlCommand(1)); });
    EXPECT_TRUE(Eventually([&] { return ConfigIsBeingRead(); }));
    client.join();
    EXPECT_TRUE(bServed);

    // The failed reload kept the settings; the extension serves on.
    ::unlink(ConfigPath().c_str());
    site.WriteConfig(site.DefaultSettings());
    ZYTTestRequest request;
    request.url = "/missing.zyt";
    EXPECT_EQ(server.Execute(request).statusCode, 404u);
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(1)));

    server.Unload();
    EXPECT_FALSE(Exists(site.ControlPath()));
}

TEST_F(ZYTControlSocketExtensionTest, UnloadingWithoutTerminateStopsTheThreadCleanly) {
    // A sanitizer may start a helper thread with the first new thread.
    std::thread([] {}).join();
    const int nThreads = CountThreads();
    const std::string file = site.EngineDir() + "ZYT.so";
    void* pLibrary = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pLibrary, nullptr) << dlerror();
    auto pfnGetExtensionVersion =
        reinterpret_cast<PFN_GETEXTENSIONVERSION>(dlsym(pLibrary, "GetExtensionVersion"));
    ASSERT_NE(pfnGetExtensionVersion, nullptr);
    HSE_VERSION_INFO version{};
    ASSERT_TRUE(pfnGetExtensionVersion(&version));
    EXPECT_TRUE(site.SendControl(ZYTTestSite::ControlCommand(2)));
    EXPECT_EQ(CountThreads(), nThreads + 1);

    EXPECT_EQ(dlclose(pLibrary), 0);
    EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_FALSE(Exists(site.ControlPath()));
    EXPECT_TRUE(Eventually([&] { return CountThreads() == nThreads; }));
}
