#include "ZYTTestServerProcess.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ZYTTestHttpClient.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// zyt-server run as a program with the fake extension over a small site.
class ZYTServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zyt-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::canonical(pattern).string();
        fs::create_directories(dir + "/root");
        fs::create_directories(dir + "/shop");
        std::ofstream(dir + "/root/index.html") << "home";
        std::ofstream(dir + "/shop/index.html") << "shop";
        trace = dir + "/trace.txt";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
    std::string trace;
};

}  // namespace

TEST_F(ZYTServerProcessTest, ExplainsItselfAndRefusesBadStarts) {
    std::string output;
    EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_SERVER_PROGRAM, {"--help"}, output), 0);
    EXPECT_NE(output.find("Usage: zyt-server [OPTION]..."), std::string::npos);
    EXPECT_NE(output.find("--max-body-size BYTES"), std::string::npos);
    struct Row {
        std::vector<std::string> args;
        int code;
        const char* message;
    } rows[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--root", dir + "/missing"}, 1, "document root: no such directory"},
        {{"--root", dir + "/root", "--extension", dir + "/missing.so"}, 1, "missing.so"},
        {{"--root", dir + "/root", "--extension", ZYT_FAKE_EXTENSION, "--address", "nowhere",
          "--port", "0"},
         1,
         "invalid address nowhere"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_SERVER_PROGRAM, row.args, output), row.code);
        EXPECT_NE(output.find(row.message), std::string::npos) << output;
    }
}

TEST_F(ZYTServerProcessTest, StopsGracefullyOnSignals) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::remove(trace.c_str());
        ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
        ASSERT_TRUE(server.Start({"--root", dir + "/root", "--extension", ZYT_FAKE_EXTENSION},
                                 {{"ZYT_FAKE_EXTENSION_LOG", trace}}))
            << server.Output();
        EXPECT_EQ(ReadFile(trace), "GetExtensionVersion\n");
        ZYTTestHttpResponse response;
        ASSERT_TRUE(ZYTTestHttpClient::Fetch(server.Port(), "GET", "/", response));
        EXPECT_EQ(response.body, "home");

        // A request still running when the signal comes is answered.
        ZYTTestHttpClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(client.Send("GET /sleep.zyt?ms=400 HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE(server.Signal(signal));
        ASSERT_TRUE(client.Read(response)) << client.error();
        EXPECT_EQ(response.body, "slept 400");
        EXPECT_EQ(server.Wait(20), 0) << server.Output();
        EXPECT_EQ(ReadFile(trace), "GetExtensionVersion\nTerminateExtension\n");
        std::string output = server.Output();
        EXPECT_NE(output.find("\"GET /sleep.zyt?ms=400 HTTP/1.1\" 200 9\n"), std::string::npos)
            << output;
        EXPECT_NE(output.find("zyt-server: stopped"), std::string::npos);
    }
}

TEST_F(ZYTServerProcessTest, ReadsAConfigurationFile) {
    std::ofstream(dir + "/server.conf") << "root = root\n"
                                           "app = /shop=shop\n"
                                           "extension = " ZYT_FAKE_EXTENSION
                                           "\n"
                                           "access-log = access.log\n";
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(server.Start({"--config", dir + "/server.conf"})) << server.Output();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(server.Port(), "GET", "/shop/", response));
    EXPECT_EQ(response.body, "shop");
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(server.Port(), "GET", "/shop/vars.zyt?names=APPL_MD_PATH",
                                         response));
    EXPECT_NE(response.body.find("APPL_MD_PATH=/LM/W3SVC/1/ROOT/shop\n"), std::string::npos);
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(20), 0);
    EXPECT_NE(ReadFile(dir + "/access.log").find("\"GET /shop/ HTTP/1.1\" 200 4"),
              std::string::npos);
}
