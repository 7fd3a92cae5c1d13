// zyt-server against clients that send what no well-behaved client sends.
// These tests run the program built with AddressSanitizer and
// UndefinedBehaviorSanitizer, so a memory fault on any of these paths fails
// the test even where the answer looks right. Every test ends by checking that
// the server still answers an ordinary request on a new connection.
#include "ZYTTestServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTCleanStop.h"
#include "ZYTTestCertificate.h"
#include "ZYTTestHttpClient.h"

namespace fs = std::filesystem;

namespace {

const char kRequest[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

// An ordinary GET for "/". ExpectServing and several tests send it, and the answer is index.html's
// body, "home".
class ZYTHostileClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal. canonical then gives the server an absolute path with links
        // resolved.
        char pattern[] = "/tmp/zyt-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::canonical(pattern).string();
        fs::create_directories(dir + "/root/.git");
        std::ofstream(dir + "/root/index.html") << "home";
        std::ofstream(dir + "/root/.env") << "SECRET=1";
        std::ofstream(dir + "/root/.git/config") << "[core]";
        fs::create_directories(dir + "/root/.well-known");
        std::ofstream(dir + "/root/.well-known/token") << "token";
    }
    void TearDown() override {
        // server is null only when the test never called Start. Resetting destroys the process
        // object before the directory it served from is removed.
        if (server) {
            ZYTExpectCleanStop(*server);
            server.reset();
        }
        fs::remove_all(dir);
    }

    // Arguments go in a fixed order: root, extension and access log off, then the TLS files when
    // UseTls ran, then the caller's arguments. Starting again replaces server, so tests that
    // restart send SIGTERM and Wait on the old process first.
    void Start(std::vector<std::string> args = {},
               const std::string& program = ZYT_SERVER_ASAN_PROGRAM) {
        std::vector<std::string> all = {"--root", dir + "/root", "--extension",
                                        ZYT_FAKE_EXTENSION, "--access-log", "off"};
        if (tls) {
            // These paths are the files UseTls asked ZYTTestMakeCertificate to write into dir
            // under the name "tls".
            all.insert(all.end(), {"--tls-cert", dir + "/tls.pem", "--tls-key", dir + "/tls.key"});
        }
        all.insert(all.end(), args.begin(), args.end());
        server = std::make_unique<ZYTTestServerProcess>(program);
        // An ASSERT in a helper returns only from the helper, not from the test; the server's
        // output is streamed to explain a failed start.
        ASSERT_TRUE(server->Start(all)) << server->Output();
    }

    // Makes a certificate: the next Start serves HTTPS with it, and Answer
    // and ExpectServing speak HTTPS.
    void UseTls() {
        std::string error;
        ASSERT_TRUE(ZYTTestMakeCertificate(dir, "tls", "zyt-hostile", error)) << error;
        // tls is set only after the certificate was made, so a failed UseTls leaves later Starts
        // on plain HTTP.
        tls = true;
    }

    bool Connect(ZYTTestHttpClient& client) {
        // Choosing the transport here lets one test body run over HTTP and HTTPS unchanged.
        return tls ? client.ConnectTls(server->Port()) : client.Connect(server->Port());
    }

    // Sends bytes on a new connection (as far as the server takes them) and
    // reads one answer; status 0 when the server closed without one.
    ZYTTestHttpResponse Answer(const std::string& bytes, bool* pClosedAfter = nullptr) {
        ZYTTestHttpClient client;
        ZYTTestHttpResponse response;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. A new client for each call keeps one refused request from affecting the
        // next.
        EXPECT_TRUE(Connect(client)) << client.error();
        client.Send(bytes);  // a server that refuses early may stop reading
        // Any failed read, whether a close, a timeout or unparsable bytes, is reported as status
        // 0.
        if (!client.Read(response)) {
            response.status = 0;
        }
        if (pClosedAfter != nullptr) {
            // The 5-second limit bounds WaitForClose, so a server that keeps the connection open
            // cannot hang the test.
            client.SetTimeout(5);
            *pClosedAfter = client.WaitForClose();
        }
        return response;
    }

    // The server still serves an ordinary request on a new connection.
    void ExpectServing() {
        ZYTTestHttpResponse response;
        ZYTTestHttpClient client;
        // The && chain stops at the first failing step, so Send and Read run only on a connected
        // client.
        ASSERT_TRUE(Connect(client) && client.Send(kRequest) && client.Read(response))
            << client.error();
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.body, "home");
    }

    std::string dir;
    bool tls = false;
    std::unique_ptr<ZYTTestServerProcess> server;
};

// A POST whose body is one 5-byte chunk "hello" and the last chunk, followed by the trailer and
// the blank line that ends the message. For example, the trailer "X-T: 1\r\n" ends the bytes with
// "0\r\nX-T: 1\r\n\r\n", and an empty trailer ends them with "0\r\n\r\n".
std::string Chunked(const std::string& target, const std::string& trailer) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\nhello\r\n0\r\n" +
           trailer + "\r\n";
}

// A client that asks for target with a small receive buffer and then does
// not read. Returns the socket.
int StalledReader(std::uint16_t port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The buffer is set before connect so the small window is in place from the handshake. The
    // server then fills it quickly and its writes block.
    int size = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Failures are recorded with EXPECT so the helper can still return the descriptor.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    return fd;
}

// Reads fd to its end; the bytes read, or -1 when it stays open past
// seconds.
long long ReadToEnd(int fd, double seconds) {
    long long total = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[65536];
    // poll wakes at least every 100 ms, so the deadline is checked even when nothing arrives.
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // recv returns 0 when the peer closed and negative on an error such as a reset; both end
        // the read with the count so far. For example, a server that sends 1 MiB and then closes
        // gives 1048576, and one that keeps the connection open for the whole 5 seconds gives -1.
        if (n <= 0) {
            return total;
        }
        total += n;
    }
    return -1;
}

// A file that does not exist yet reads as an empty string; the access-log polling loop relies on
// this.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// VmHWM in /proc/<pid>/status is the process's peak resident set size in kB. stoull skips the
// leading spaces and stops at " kB". Without such a line the result is 0.
std::uint64_t PeakMemoryKiB(pid_t pid) {
    std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

}  // namespace

TEST_F(ZYTHostileClientTest, AFieldTooLargeForTheParserIsRefusedNotFatal) {
    Start();
    // 70000 bytes is above 64 KiB (65536). The field is sent as a trailer, so it is only met once
    // the body is read.
    std::string big(70000, 'v');
    // A static file takes no body: it is answered before the body is read.
    struct Row {
        const char* target;
        unsigned status;
    } rows[] = {{"/vars.zyt", 431}, {"/", 405}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(Answer(Chunked(row.target, "X-Big: " + big + "\r\n")).status, row.status);
    }
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, AFieldOver64KiBUnderALargeHeaderLimitIsRefused) {
    // With a header limit of 1 MiB, a 70000-byte field is under the limit, so any refusal here
    // comes from the size of the single field.
    Start({"--max-header-size", "1m"});
    std::string big(70000, 'n');
    EXPECT_EQ(Answer("GET /index.html HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n").status,
              431u);
    // The same size in a field name instead of a value.
    EXPECT_EQ(Answer("GET /index.html HTTP/1.1\r\nHost: x\r\n" + big + ": 1\r\n\r\n").status,
              431u);
    // A large field the parser can hold is still accepted.
    EXPECT_EQ(Answer("GET /index.html HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(60000, 'n') +
                     "\r\n\r\n")
                  .status,
              200u);
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, TrailersCountAgainstTheHeaderLimit) {
    Start();
    std::string many;
    // 100000 lines of 8 bytes make 800000 bytes of trailer.
    for (int i = 0; i < 100000; ++i) {
        many += "X-T: 1\r\n";
    }
    bool bClosed = false;
    EXPECT_EQ(Answer(Chunked("/body.zyt", many), &bClosed).status, 431u);
    // After the 431 the server must close, rather than try to read the rest of the trailer as a
    // next request.
    EXPECT_TRUE(bClosed);
    // A small trailer is fine.
    ZYTTestHttpResponse response = Answer(Chunked("/body.zyt", "X-T: 1\r\n"));
    EXPECT_EQ(response.status, 200u);
    // The body is the chunk data alone: a small trailer neither adds to it nor refuses it.
    EXPECT_EQ(response.body, "hello");
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, TransferEncodingOtherThanChunkedIsRefusedAndCloses) {
    Start();
    // What follows the head would be read as a second request if the
    // server ignored the coding.
    const std::string smuggled = "GET /.env HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Row {
        const char* version;
        const char* coding;
        unsigned status;
    } rows[] = {
        {"1.1", "xchunked", 501},        {"1.1", "gzip", 400},
        {"1.1", "chunked, identity", 400}, {"1.1", "gzip, chunked", 501},
        {"1.1", "chunked, chunked", 400}, {"1.0", "chunked", 400},
        {"1.0", "gzip", 400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " " + row.coding);
        bool bClosed = false;
        ZYTTestHttpResponse response =
            Answer(std::string("POST /vars.zyt HTTP/") + row.version +
                       "\r\nHost: x\r\nTransfer-Encoding: " + row.coding + "\r\n\r\n" + smuggled,
                   &bClosed);
        EXPECT_EQ(response.status, row.status);
        // Each refusal must end the connection, so the smuggled request for /.env is never parsed
        // or answered.
        EXPECT_FALSE(response.keepAlive);
        EXPECT_TRUE(bClosed);
    }
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, TwoHostFieldsAreRefused) {
    Start();
    EXPECT_EQ(Answer("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n").status, 400u);
    // Both values are the same here, so a repeated Host is refused even when the values agree.
    EXPECT_EQ(Answer("GET /vars.zyt HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n").status, 400u);
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, EmptyLinesBeforeTheRequestAreSkippedAndOptionsStarAnswered) {
    Start();
    // CRLF, two CRLFs and a bare LF before the request line are all skipped. Bare LF line ends
    // inside a request are refused, as the malformed-request table shows.
    for (const char* prefix : {"\r\n", "\r\n\r\n", "\n"}) {
        ZYTTestHttpResponse response = Answer(prefix + std::string(kRequest));
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.body, "home");
    }
    ZYTTestHttpResponse response = Answer("OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(response.status, 200u);
    EXPECT_NE(response.Get("Allow").find("GET"), std::string::npos);
    EXPECT_EQ(response.Get("Content-Length"), "0");
    // "*" means the server only for OPTIONS.
    EXPECT_EQ(Answer("GET * HTTP/1.1\r\nHost: x\r\n\r\n").status, 400u);
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, HiddenFilesAreNotServedUnlessAllowed) {
    Start();
    // /%2eenv decodes to /.env, so the hidden-file check has to apply after percent-decoding.
    // /.hidden.zyt extends the check to extension pages. The answer is 404, the same as for a file
    // that does not exist.
    for (const char* target : {"/.env", "/.git/config", "/%2eenv", "/.hidden.zyt"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Answer(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n").status,
                  404u);
    }
    // The directory the web reserves for well-known resources stays served.
    EXPECT_EQ(Answer("GET /.well-known/token HTTP/1.1\r\nHost: x\r\n\r\n").body, "token");
    ExpectServing();
    // Start replaces server, so the running server is stopped and its exit awaited first.
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(30), 0);
    Start({"--allow-dot-files"});
    EXPECT_EQ(Answer("GET /.env HTTP/1.1\r\nHost: x\r\n\r\n").body, "SECRET=1");
}

TEST_F(ZYTHostileClientTest, AChunkedResponseHasADate) {
    // A 1 KiB response buffer and a 5000-byte page make the answer go out chunked. The test checks
    // that the Date field is present on that path as well.
    Start({"--response-buffer", "1k"});
    ZYTTestHttpResponse response = Answer("GET /stream.zyt?size=5000 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(response.status, 200u);
    EXPECT_TRUE(response.chunked);
    EXPECT_EQ(response.body.size(), 5000u);
    EXPECT_TRUE(response.Has("Date"));
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, SlowReadersHoldNoThreadAndAreClosedAtTheIoTimeout) {
    // As many clients as threads ask for a long page and never read. The
    // timing is the point, so the program runs without the sanitizers.
    Start({"--threads", "4", "--io-timeout", "2"}, ZYT_SERVER_PROGRAM);
    // 8 MiB each, so 32 MiB over the four clients.
    const long long kSize = 8 * 1024 * 1024;
    std::vector<int> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(
            StalledReader(server->Port(), "/stream.zyt?size=" + std::to_string(kSize)));
    }
    // Gives the server time to take all four requests before the probes start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const char* target : {"/", "/vars.zyt?names=URL", "/"}) {
        SCOPED_TRACE(target);
        auto start = std::chrono::steady_clock::now();
        ZYTTestHttpClient client(5);
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Exchange(server->Port(),
                                    std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n",
                                    response))
            << client.error();
        EXPECT_EQ(response.status, 200u);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  1.0);
    }
    // The output waits in files, not in memory: less than the 32 MiB the
    // four pages wrote.
    EXPECT_LT(PeakMemoryKiB(server->Pid()), 24u * 1024u);
    // Past the time-out the server has closed them: what the client reads
    // then ends well before the whole page.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    for (int fd : stalled) {
        long long got = ReadToEnd(fd, 5);
        // A result of -1 means the connection was still open after 5 seconds; 0 or more means the
        // server closed it.
        EXPECT_GE(got, 0) << "still open";
        EXPECT_LT(got, kSize);
        ::close(fd);
    }
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, APageWritingToAStalledClientStopsAtTheIoTimeout) {
    // Without a limit the page would queue its whole gigabyte on disk.
    const long long kSize = 1000 * 1000 * 1000;
    std::string log = dir + "/access.log";
    Start({"--io-timeout", "0.3", "--access-log", log, "--temp-dir", dir}, ZYT_SERVER_PROGRAM);
    int fd = StalledReader(server->Port(), "/stream.zyt?size=" + std::to_string(kSize) +
                                               "&piece=4096");
    std::string text;
    // Polls the log for up to 600 × 100 ms = 60 s until a line names the page.
    for (int i = 0; i < 600 && text.find("/stream.zyt") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = ReadText(log);
    }
    // The access log counts the bytes the page wrote.
    std::size_t at = text.find("/stream.zyt");
    ASSERT_NE(at, std::string::npos) << text;
    // The quote followed by a space ends the request line; +2 skips both, leaving the status and
    // then the byte count.
    std::istringstream line(text.substr(text.find("\" ", at) + 2));
    unsigned status = 0;
    long long bytes = 0;
    line >> status >> bytes;
    EXPECT_EQ(status, 200u);
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, kSize);
    ::close(fd);
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, OneAddressCannotTakeEveryConnection) {
    std::string log = dir + "/error.log";
    Start({"--max-connections-per-ip", "2", "--error-log", log});
    ZYTTestHttpClient first;
    ZYTTestHttpClient second;
    ASSERT_TRUE(first.Connect(server->Port()));
    ASSERT_TRUE(second.Connect(server->Port()));
    ZYTTestHttpResponse response = Answer(kRequest);
    EXPECT_EQ(response.status, 503u);
    first.Close();
    second.Close();
    // Gives the server time to notice the two closes before a new connection must be accepted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ExpectServing();
    std::string text = ReadText(log);
    EXPECT_NE(text.find("] 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("refused 503: connection limit per address reached"), std::string::npos)
        << text;
}

TEST_F(ZYTHostileClientTest, TheErrorLogNamesEachCauseAtMostOnceASecond) {
    std::string log = dir + "/error.log";
    Start({"--error-log", log});
    for (int i = 0; i < 5; ++i) {
        // Five identical causes in quick succession.
        EXPECT_EQ(Answer("BAD\r\n\r\n").status, 400u);
    }
    // A different cause, so it is logged even inside the same second.
    EXPECT_EQ(Answer("GET /.env HTTP/1.1\r\nHost: x\r\n\r\n").status, 404u);
    std::string text = ReadText(log);
    int lines = 0;
    // at is advanced past each match so the next find starts after it; lines ends as the number of
    // matches.
    for (std::size_t at = 0; (at = text.find("refused 400: bad method", at)) != std::string::npos;
         ++at) {
        ++lines;
    }
    // One line, or two when the requests straddled a second.
    EXPECT_GE(lines, 1) << text;
    EXPECT_LE(lines, 2) << text;
    EXPECT_NE(text.find("refused 404: hidden file"), std::string::npos) << text;
    ExpectServing();
}

TEST_F(ZYTHostileClientTest, ForwardedFieldsAreBelievedFromTheTrustedProxyOnly) {
    const std::string request =
        "GET /vars.zyt?names=REMOTE_ADDR,HTTPS,SERVER_PORT_SECURE HTTP/1.1\r\nHost: x\r\n"
        "X-Forwarded-For: 198.51.100.1, 203.0.113.7\r\nX-Forwarded-Proto: https\r\n\r\n";
    struct Row {
        const char* proxy;
        const char* expected;
    } rows[] = {
        {"127.0.0.1", "REMOTE_ADDR=203.0.113.7\nHTTPS=on\nSERVER_PORT_SECURE=1\n"},
        {"127.0.0.2", "REMOTE_ADDR=127.0.0.1\nHTTPS=off\nSERVER_PORT_SECURE=0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.proxy);
        Start({"--trusted-proxy", row.proxy});
        std::string body = Answer(request).body;
        EXPECT_NE(body.find(row.expected), std::string::npos) << body;
        ExpectServing();
        server->Signal(SIGTERM);
        // Stopped before the next row's Start replaces it.
        EXPECT_EQ(server->Wait(30), 0) << server->Output();
    }
}

TEST_F(ZYTHostileClientTest, MalformedRequestsGetTheirAnswerAndTheServerLives) {
    // A small header limit makes its edges cheap to reach. Status 0: the
    // connection is closed without an answer.
    const unsigned kLimit = 1024;
    // A GET whose header is exactly size bytes long.
    auto sized = [](std::size_t size) {
        std::string head = "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ";
        // The head is 32 bytes, and 4 bytes of CRLFs end the message, so the padding is size - 36.
        // For example, sized(1024) pads 988 bytes for a total of 1024.
        return head + std::string(size - head.size() - 4, 'p') + "\r\n\r\n";
    };
    const std::string post = "POST /body.zyt HTTP/1.1\r\nHost: x\r\n";
    struct Row {
        const char* name;
        std::string bytes;
        unsigned status;
    } rows[] = {
        {"not a request line", "HELLO\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"version 2.0", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 400},
        {"version 0.9", "GET / HTTP/0.9\r\nHost: x\r\n\r\n", 400},
        {"garbage version", "GET / HTTQ/1.1\r\nHost: x\r\n\r\n", 400},
        {"extra word", "GET / HTTP/1.1 x\r\nHost: x\r\n\r\n", 400},
        {"no Host in 1.1", "GET / HTTP/1.1\r\n\r\n", 400},
        {"colon-less field", "GET / HTTP/1.1\r\nHost: x\r\nNoColon\r\n\r\n", 400},
        {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        // A folded line is joined with a space, as HTTP/1.1 allows.
        {"obs-fold", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n", 200},
        {"bare LF lines", "GET / HTTP/1.1\nHost: x\n\n", 400},
        {"NUL in value", std::string("GET / HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n", 34), 400},
        {"control byte in value", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\x01z\r\n\r\n", 400},
        {"NUL in target", std::string("GET /a\0b HTTP/1.1\r\nHost: x\r\n\r\n", 31), 400},
        {"space in target", "GET /a b HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"header at the limit", sized(kLimit), 200},
        {"header one over the limit", sized(kLimit + 1), 431},
        {"request line over the limit", "GET /" + std::string(kLimit, 'a') + " HTTP/1.1\r\n\r\n",
         431},
        {"field name over the limit",
         "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(kLimit, 'n') + ": 1\r\n\r\n", 431},
        {"two lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"length list", post + "Content-Length: 1, 2\r\n\r\nab", 400},
        {"negative length", post + "Content-Length: -1\r\n\r\n", 400},
        {"overflowing length", post + "Content-Length: 99999999999999999999999\r\n\r\n", 400},
        {"length over the body limit", post + "Content-Length: 4097\r\n\r\n", 413},
        {"length and chunked",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"bad chunk size", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
         400},
        {"overflowing chunk size",
         post + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffffffff\r\nhello\r\n0\r\n\r\n",
         400},
        {"chunk over the body limit",
         post + "Transfer-Encoding: chunked\r\n\r\n1001\r\nhello\r\n0\r\n\r\n", 413},
        {"chunk longer than its size",
         post + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n", 400},
        // A chunk-size line is refused once more than the limit of it waits
        // for its end.
        {"chunk line over the limit",
         post + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(2 * kLimit, 'e'), 431},
        {"trailer over the limit",
         post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: " + std::string(kLimit, 't') +
             "\r\n\r\n",
         431},
        {"xchunked", post + "Transfer-Encoding: xchunked\r\n\r\n", 501},
        {"gzip", post + "Transfer-Encoding: gzip\r\n\r\n", 400},
        {"chunked, identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n", 400},
        {"gzip, chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"chunked in 1.0",
         "POST /body.zyt HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"bad percent escape", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"encoded NUL", "GET /a%00b HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"dot segments out", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"only line breaks", std::string(kLimit + 10, '\n'), 431},
    };
    // Over HTTPS the same answers: the limits do not depend on the transport.
    for (bool bTls : {false, true}) {
        SCOPED_TRACE(bTls ? "HTTPS" : "HTTP");
        if (bTls) {
            // Sets tls, so the second pass's Start adds the certificate and Answer connects over
            // HTTPS.
            UseTls();
        }
        Start({"--max-header-size", std::to_string(kLimit), "--max-body-size", "4096"});
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ZYTTestHttpResponse response = Answer(row.bytes);
            EXPECT_EQ(response.status, row.status);
        }
        ExpectServing();
        // Stopped here because the next pass's Start replaces the server.
        server->Signal(SIGTERM);
        EXPECT_EQ(server->Wait(30), 0) << server->Output();
    }
}

TEST_F(ZYTHostileClientTest, OverTlsOneAddressCannotTakeEveryConnection) {
    UseTls();
    std::string log = dir + "/error.log";
    Start({"--max-connections-per-ip", "2", "--error-log", log});
    ZYTTestHttpClient first;
    ZYTTestHttpClient second;
    ASSERT_TRUE(first.ConnectTls(server->Port())) << first.error();
    ASSERT_TRUE(second.ConnectTls(server->Port())) << second.error();
    // The third is closed before its handshake: a TLS client could not read
    // a plain 503.
    ZYTTestHttpClient third;
    // The handshake must fail: the server closes the third connection, since a TLS client could
    // not read a plain 503.
    EXPECT_FALSE(third.ConnectTls(server->Port()));
    first.Close();
    second.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ExpectServing();
    std::string text = ReadText(log);
    EXPECT_NE(text.find("refused 503: connection limit per address reached"), std::string::npos)
        << text;
}

TEST_F(ZYTHostileClientTest, OverTlsAStalledReaderHoldsNoThreadAndIsClosedAtTheIoTimeout) {
    // The timing is the point, so the program runs without the sanitizers.
    UseTls();
    Start({"--threads", "4", "--io-timeout", "2"}, ZYT_SERVER_PROGRAM);
    // 16 MiB each, far more than the socket buffers hold, so each write blocks once the buffers
    // fill.
    const std::size_t kSize = 16 * 1024 * 1024;
    // Kept alive in the vector so the four connections stay open and unread until the end of the
    // test.
    std::vector<std::unique_ptr<ZYTTestHttpClient>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(std::make_unique<ZYTTestHttpClient>(5));
        ASSERT_TRUE(stalled.back()->ConnectTls(server->Port())) << stalled.back()->error();
        ASSERT_TRUE(stalled.back()->Send("GET /stream.zyt?size=" + std::to_string(kSize) +
                                         " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const char* target : {"/", "/vars.zyt?names=HTTPS", "/"}) {
        SCOPED_TRACE(target);
        auto start = std::chrono::steady_clock::now();
        ZYTTestHttpClient client(5);
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.ConnectTls(server->Port())) << client.error();
        ASSERT_TRUE(client.Request("GET", target, response)) << client.error();
        EXPECT_EQ(response.status, 200u);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  1.0);
    }
    // Past the time-out the server has closed them: the page never arrives
    // whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    for (auto& client : stalled) {
        ZYTTestHttpResponse response;
        EXPECT_FALSE(client->Read(response));
        // A read that fails with this exact message shows the server closed the connection partway
        // through the page.
        EXPECT_EQ(client->error(), "connection closed before the response ended");
    }
    ExpectServing();
}
