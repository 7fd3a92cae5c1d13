// zyt-server serving HTTPS: certificates the tests make, a real TLS client
// (OpenSSL's, and curl) over loopback, the server built with
// AddressSanitizer, under its supervisor with one or two workers.
#include "ZYTTestServerProcess.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "ZYTCleanStop.h"
#include "ZYTTestCertificate.h"
#include "ZYTTestHttpClient.h"

namespace fs = std::filesystem;

namespace {

// Binary mode, so big.bin and the file curl fetched compare byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 'a'..'z' repeated, as the fake extension's stream.zyt sends them.
std::string Letters(std::size_t size) {
    std::string text(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        // Letters(28) is "abcdefghijklmnopqrstuvwxyzab": position i holds the letter i mod 26.
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

class ZYTServerTlsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zyt-tls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::canonical(pattern).string();
        std::string error;
        // Two self-signed certificates with different subjects, so a test can tell from the peer
        // subject which one the server holds.
        ASSERT_TRUE(ZYTTestMakeCertificate(dir, "a", "zyt-a", error)) << error;
        ASSERT_TRUE(ZYTTestMakeCertificate(dir, "b", "zyt-b", error)) << error;
        // The server reads "live": the tests change what it holds.
        fs::copy_file(dir + "/a.pem", dir + "/live.pem");
        fs::copy_file(dir + "/a.key", dir + "/live.key");
        ::chmod((dir + "/live.key").c_str(), 0600);
        fs::create_directories(dir + "/root");
        std::ofstream(dir + "/root/index.html") << "home";
        // Past the size sent in one piece with its head.
        big = Letters(3 * 1024 * 1024 + 7);
        std::ofstream(dir + "/root/big.bin", std::ios::binary) << big;
    }
    void TearDown() override {
        // The server is checked and dropped before the directory goes, since it holds the
        // certificate and logs in it; a test that never started one skips this.
        if (server) {
            ZYTExpectCleanStop(*server);
            server.reset();
        }
        fs::remove_all(dir);
    }

    int Workers() const { return GetParam(); }

    // Extra options are appended after the shared ones; the ASan build of the server is the one
    // run.
    void Start(std::vector<std::string> args = {}) {
        std::vector<std::string> all = {"--root",       dir + "/root",
                                        "--extension",  ZYT_FAKE_EXTENSION,
                                        "--tls-cert",   dir + "/live.pem",
                                        "--tls-key",    dir + "/live.key",
                                        "--error-log",  dir + "/error.log",
                                        "--access-log", "off",
                                        "--workers",    std::to_string(Workers())};
        all.insert(all.end(), args.begin(), args.end());
        server = std::make_unique<ZYTTestServerProcess>(ZYT_SERVER_ASAN_PROGRAM);
        ASSERT_TRUE(server->Start(all)) << server->Output();
        // The server prints the HTTPS address with its actual port, which shows TLS was set up.
        EXPECT_NE(server->Output().find("https://127.0.0.1:" + std::to_string(server->Port())),
                  std::string::npos)
            << server->Output();
    }

    // Options that trust certificate a (or b) and nothing else.
    ZYTTestTlsOptions Trusting(const char* base = "a") const {
        ZYTTestTlsOptions options;
        // Only this file is trusted, so a connection succeeds only while the server presents that
        // certificate.
        options.caFile = dir + "/" + base + ".pem";
        return options;
    }

    // Waits up to 5 s for the error log to hold text.
    bool ErrorLogHas(const std::string& text) const {
        // 100 tries 50 ms apart make the 5 s; the whole file is read again each time.
        for (int i = 0; i < 100; ++i) {
            if (ReadFile(dir + "/error.log").find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits up to 5 s for the server to have written text.
    bool OutputHas(const std::string& text) const {
        for (int i = 0; i < 100; ++i) {
            if (server->Output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A page and a static file answer on a new TLS connection.
    void ExpectServing(const char* trusted = "a") {
        ZYTTestHttpClient client;
        // A new connection on each call, checking a static file and a page of the fake extension
        // both still answer.
        ASSERT_TRUE(client.ConnectTls(server->Port(), Trusting(trusted))) << client.error();
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Request("GET", "/index.html", response)) << client.error();
        EXPECT_EQ(response.body, "home");
        ASSERT_TRUE(client.Request("GET", "/page.zyt", response)) << client.error();
        EXPECT_EQ(response.body, "fake extension: /page.zyt");
    }

    std::string dir;
    std::string big;
    std::unique_ptr<ZYTTestServerProcess> server;
};

// Every test under the supervisor with one worker; those where workers
// matter with two as well.
class ZYTServerTlsWorkersTest : public ZYTServerTlsTest {};

}  // namespace

TEST_P(ZYTServerTlsWorkersTest, PagesSeeHttpsAndTheTlsVariables) {
    Start();
    const std::string names =
        "HTTPS,SERVER_PORT_SECURE,SERVER_PORT,HTTPS_KEYSIZE,HTTPS_SECRETKEYSIZE,"
        "HTTPS_SERVER_SUBJECT,HTTPS_SERVER_ISSUER,CERT_SERVER_SUBJECT,CERT_SUBJECT,CERT_FLAGS";
    const std::string port = std::to_string(server->Port());
    // Several connections, so that with two workers both answer; two
    // requests on each, the second read from what the first left.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("connection " + std::to_string(i));
        ZYTTestHttpClient client;
        ASSERT_TRUE(client.ConnectTls(server->Port(), Trusting())) << client.error();
        EXPECT_EQ(client.PeerSubject(), "CN=zyt-a");
        // Both peers can use TLS 1.3, so that is what they agree on.
        EXPECT_EQ(client.Protocol(), "TLSv1.3");
        for (int request = 0; request < 2; ++request) {
            ZYTTestHttpResponse response;
            ASSERT_TRUE(client.Request("GET", "/vars.zyt?names=" + names, response))
                << client.error();
            EXPECT_EQ(response.status, 200u);
            EXPECT_TRUE(response.keepAlive);
            // TLS 1.3 chooses AES-256-GCM or ChaCha20 (256-bit keys) or
            // AES-128-GCM.
            std::string keySize =
                response.body.find("HTTPS_KEYSIZE=128\n") != std::string::npos ? "128" : "256";
            // The slice starts at the HTTPS line, the +1 dropping the newline before it, and must
            // hold exactly these lines in this order; CERT_SUBJECT and CERT_FLAGS are empty as
            // Trusting gives the client no certificate of its own.
            EXPECT_EQ(response.body.substr(response.body.find("\nHTTPS=") + 1),
                      "HTTPS=on\nSERVER_PORT_SECURE=1\nSERVER_PORT=" + port +
                          "\nHTTPS_KEYSIZE=" + keySize +
                          "\nHTTPS_SECRETKEYSIZE=256\nHTTPS_SERVER_SUBJECT=CN=zyt-a\n"
                          "HTTPS_SERVER_ISSUER=CN=zyt-a\nCERT_SERVER_SUBJECT=CN=zyt-a\n"
                          "CERT_SUBJECT=\nCERT_FLAGS=\n");
        }
    }
}

TEST_P(ZYTServerTlsWorkersTest, SighupServesTheNewCertificateToNewConnections) {
    Start();
    ZYTTestHttpClient before;
    ASSERT_TRUE(before.ConnectTls(server->Port(), Trusting("a"))) << before.error();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(before.Request("GET", "/index.html", response)) << before.error();

    // The files are replaced before the signal, since the server reads them at SIGHUP.
    fs::copy_file(dir + "/b.pem", dir + "/live.pem", fs::copy_options::overwrite_existing);
    fs::copy_file(dir + "/b.key", dir + "/live.key", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(server->Signal(SIGHUP));
    // The workers are replaced one by one: within a few seconds every new
    // connection gets the new certificate (ten in a row do).
    int inARow = 0;
    // At most 200 tries; any connection still given a resets the count, and a miss waits 100 ms
    // before the next try.
    for (int i = 0; i < 200 && inARow < 10; ++i) {
        ZYTTestHttpClient client;
        // Default options rather than Trusting, so the loop can read the subject of whichever
        // certificate answers.
        ASSERT_TRUE(client.ConnectTls(server->Port())) << client.error();
        inARow = client.PeerSubject() == "CN=zyt-b" ? inARow + 1 : 0;
        if (inARow == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_EQ(inARow, 10) << server->Output();
    for (int i = 0; i < 4; ++i) {
        ExpectServing("b");
    }
    // The connection made before still gets its answer (and then closes:
    // its worker is draining).
    ASSERT_TRUE(before.Request("GET", "/index.html", response)) << before.error();
    EXPECT_EQ(response.body, "home");

    // A certificate that cannot be used is not taken: the server says why
    // and serves on with the one it has.
    std::ofstream(dir + "/live.pem", std::ios::trunc) << "-----BEGIN CERTIFICATE-----\nAAAA\n";
    ASSERT_TRUE(server->Signal(SIGHUP));
    const std::string reason = "the TLS certificate " + dir + "/live.pem cannot be used";
    // The error log and the server's output word the same refusal differently, and both must carry
    // the file's path.
    EXPECT_TRUE(ErrorLogHas("SIGHUP: the settings and the certificate are kept: " + reason))
        << ReadFile(dir + "/error.log");
    EXPECT_TRUE(OutputHas("SIGHUP: the settings are kept: " + reason)) << server->Output();
    // The workers are replaced all the same, and the new ones serve b.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int i = 0; i < 4; ++i) {
        ExpectServing("b");
    }
}

// Names the runs "1Worker" and "2Workers".
INSTANTIATE_TEST_SUITE_P(Workers, ZYTServerTlsWorkersTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Worker" +
                                    (info.param == 1 ? "" : "s");
                         });
// The tests where the number of workers does not matter run once, with one worker.
INSTANTIATE_TEST_SUITE_P(Supervised, ZYTServerTlsTest, ::testing::Values(1),
                         [](const ::testing::TestParamInfo<int>&) { return "OneWorker"; });

TEST_P(ZYTServerTlsTest, BodiesAndLongOutputGoThroughTls) {
    // A 64k response buffer and a 16k preread, far below the 300000-byte body and 5000000-byte
    // output below.
    Start({"--response-buffer", "64k", "--preread", "16k"});
    ZYTTestHttpClient client(30);
    ASSERT_TRUE(client.ConnectTls(server->Port(), Trusting())) << client.error();
    // A body larger than the part handed over with the request, after
    // "100 Continue".
    std::string body = Letters(300 * 1000);
    ASSERT_TRUE(
        client.Send("POST /body.zyt?piece=10000 HTTP/1.1\r\nHost: x\r\n"
                    "Expect: 100-continue\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n"));
    ASSERT_TRUE(client.Send(body));
    ZYTTestHttpResponse response;
    ASSERT_TRUE(client.Read(response)) << client.error();
    EXPECT_EQ(response.status, 200u);
    // EXPECT_TRUE on == so a failure prints only the size, not hundreds of kilobytes.
    EXPECT_TRUE(response.body == body) << response.body.size();
    // Output far past the response buffer: streamed from the page's thread
    // while it runs.
    ASSERT_TRUE(client.Request("GET", "/stream.zyt?size=5000000&piece=70000", response))
        << client.error();
    EXPECT_TRUE(response.chunked);
    EXPECT_TRUE(response.body == Letters(5000000)) << response.body.size();
    ASSERT_TRUE(client.Request("GET", "/index.html", response)) << client.error();
    EXPECT_EQ(response.body, "home");
}

TEST_P(ZYTServerTlsTest, StaticFilesGoThroughTls) {
    Start();
    ZYTTestHttpClient client(30);
    ASSERT_TRUE(client.ConnectTls(server->Port(), Trusting())) << client.error();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(client.Request("GET", "/big.bin", response)) << client.error();
    EXPECT_EQ(response.status, 200u);
    // The 3145735-byte file over TLS, then HEAD for its length and ETag, which If-None-Match turns
    // into 304.
    EXPECT_TRUE(response.body == big) << response.body.size();
    ASSERT_TRUE(client.Request("HEAD", "/big.bin", response)) << client.error();
    EXPECT_EQ(response.Get("Content-Length"), std::to_string(big.size()));
    const std::string etag = response.Get("ETag");
    ASSERT_TRUE(client.Request("GET", "/big.bin", response, {{"If-None-Match", etag}}))
        << client.error();
    EXPECT_EQ(response.status, 304u);
    ASSERT_TRUE(client.Request("GET", "/index.html", response)) << client.error();
    EXPECT_EQ(response.body, "home");

    // curl, checking the certificate against a, fetches the same bytes.
    std::string output;
    const std::string url = "https://127.0.0.1:" + std::to_string(server->Port());
    // A second TLS client; with --fail and --output the bytes land in a file compared with the
    // original.
    ASSERT_EQ(
        ZYTTestServerProcess::Run("/usr/bin/curl",
                                  {"--silent", "--show-error", "--fail", "--cacert", dir + "/a.pem",
                                   "--output", dir + "/fetched.bin", url + "/big.bin"},
                                  output),
        0)
        << output;
    EXPECT_TRUE(ReadFile(dir + "/fetched.bin") == big);
}

TEST_P(ZYTServerTlsTest, ProtocolsBeforeTls12AreRefused) {
    Start();
    struct Row {
        int version;
        bool bServed;
        const char* name;
    } rows[] = {
        {TLS1_VERSION, false, "TLSv1"},
        {TLS1_1_VERSION, false, "TLSv1.1"},
        {TLS1_2_VERSION, true, "TLSv1.2"},
        {TLS1_3_VERSION, true, "TLSv1.3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestTlsOptions options = Trusting();
        // Min and max pinned to one version, so each row offers exactly one protocol.
        options.minVersion = row.version;
        options.maxVersion = row.version;
        ZYTTestHttpClient client;
        EXPECT_EQ(client.ConnectTls(server->Port(), options), row.bServed) << client.error();
        if (row.bServed) {
            EXPECT_EQ(client.Protocol(), row.name);
            ZYTTestHttpResponse response;
            ASSERT_TRUE(client.Request("GET", "/index.html", response)) << client.error();
            EXPECT_EQ(response.body, "home");
        }
    }
    // The refusals of TLS 1.0 and 1.1 are logged with this reason; a last ExpectServing shows they
    // leave the server serving.
    EXPECT_TRUE(ErrorLogHas(" refused: TLS handshake failed: unsupported protocol"))
        << ReadFile(dir + "/error.log");
    ExpectServing();
}

TEST_P(ZYTServerTlsTest, PlainHttpAndGarbageOnTheTlsPortAreTurnedAway) {
    Start();
    ZYTTestHttpClient plain;
    ZYTTestHttpResponse response;
    // The server answers plain HTTP on the TLS port with a plain 400, not keep-alive, and then
    // closes.
    ASSERT_TRUE(plain.Exchange(server->Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n", response))
        << plain.error();
    EXPECT_EQ(response.status, 400u);
    EXPECT_EQ(response.body, "400 Bad Request: this port speaks HTTPS only\n");
    EXPECT_FALSE(response.keepAlive);
    EXPECT_TRUE(plain.WaitForClose());
    EXPECT_TRUE(ErrorLogHas(" refused 400: plain HTTP sent to the HTTPS port"));

    // A record header that announces a handshake, then nonsense.
    ZYTTestHttpClient garbage;
    ASSERT_TRUE(garbage.Connect(server->Port()));
    std::string bytes = std::string("\x16\x03\x01\x00\x40", 5) + std::string(64, '\x7f');
    // This ends in a failed handshake, which is logged, and the connection is closed; the server
    // then still serves.
    ASSERT_TRUE(garbage.Send(bytes));
    EXPECT_TRUE(garbage.WaitForClose());
    EXPECT_TRUE(ErrorLogHas(" refused: TLS handshake failed: "));
    ExpectServing();
}

TEST_P(ZYTServerTlsTest, AStalledHandshakeEndsAtTheHeaderTimeOut) {
    // A header timeout of 1 must end both stalled connections: the limit of 4 s from the start
    // leaves room over that.
    Start({"--header-timeout", "1"});
    auto start = std::chrono::steady_clock::now();
    // One says nothing; one starts a handshake and stops half-way.
    ZYTTestHttpClient silent(5);
    ASSERT_TRUE(silent.Connect(server->Port()));
    ZYTTestHttpClient halfway(5);
    ASSERT_TRUE(halfway.Connect(server->Port()));
    // Half a handshake, after which the client sends nothing more.
    ASSERT_TRUE(halfway.Send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01", 8)));
    EXPECT_TRUE(silent.WaitForClose());
    EXPECT_TRUE(halfway.WaitForClose());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4);
    ExpectServing();
}

// Without the fixture: each row is a start that must fail before serving, so no server is left to
// stop.
TEST(ZYTServerTlsStart, ACertificateOrKeyThatCannotBeUsedStopsTheStart) {
    char pattern[] = "/tmp/zyt-tls-start-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    ASSERT_TRUE(ZYTTestMakeCertificate(dir, "a", "zyt-a", error)) << error;
    ASSERT_TRUE(ZYTTestMakeCertificate(dir, "b", "zyt-b", error)) << error;
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } rows[] = {
        {{"--tls-cert", dir + "/missing.pem", "--tls-key", dir + "/a.key"},
         1,
         "zyt-server: cannot read the TLS certificate " + dir +
             "/missing.pem: No such file or directory\n"},
        {{"--tls-cert", dir + "/a.pem", "--tls-key", dir + "/b.key"},
         1,
         "zyt-server: the TLS key " + dir + "/b.key does not belong to the certificate " + dir +
             "/a.pem\n"},
        {{"--tls-cert", dir + "/a.pem"}, 2, "zyt-server: --tls-cert and --tls-key go together\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // --no-extension and port 0, so only the TLS options decide whether the start fails.
        std::vector<std::string> args = {"--root", dir, "--no-extension", "--port", "0"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::string output;
        EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_SERVER_PROGRAM, args, output), row.exitCode);
        // rfind at position 0 checks the output begins with the whole message.
        EXPECT_EQ(output.rfind(row.message, 0), 0u) << output;
    }
    // Removed only after all rows, since each row reads the certificates made above.
    fs::remove_all(dir);
}
