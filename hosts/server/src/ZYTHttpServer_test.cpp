/*
 * Tests the server end to end through real sockets. Each test builds a site in a temporary
 * directory with the fake extension and short timeouts, starts an in-process ZYTHttpServer on a
 * kernel-chosen port, and speaks HTTP or HTTPS to it with the test client. The checks cover
 * statuses, headers, bodies and the access log, across static files, extension pages, uploads,
 * keep-alive, limits, timeouts, path escapes, concurrency, stopping and TLS. TearDown destroys the
 * server before unloading the extension, so no page is still running when the extension goes.
 */
#include "ZYTHttpServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTTestCertificate.h"
#include "ZYTTestHttpClient.h"
#include "ZYTTlsContext.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes, used to compare served files and to poll the access log.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The same seed always gives the same bytes, so expected bodies can be rebuilt. Each byte is the
// low eight bits of one mt19937 output.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(random() & 0xff);
    }
    return data;
}

// A site on disk served by an in-process server with the fake extension:
//   root/index.html, root/style.css, root/data.bin, root/sub/index.zyt,
//   root/empty/, root/escape -> outside/, root/leak.txt -> outside/secret.txt
//   shop/ as the application /shop; outside/secret.txt beside them.
class ZYTHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // dir is made canonical so the expected paths built from it contain no link or relative
        // part.
        char pattern[] = "/tmp/zyt-server-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::canonical(pattern).string();
        fs::create_directories(dir + "/root/sub");
        fs::create_directories(dir + "/root/empty");
        fs::create_directories(dir + "/shop");
        fs::create_directories(dir + "/outside");
        std::ofstream(dir + "/root/index.html") << "<h1>home</h1>";
        std::ofstream(dir + "/root/style.css") << "body{}";
        std::ofstream(dir + "/root/data.bin") << RandomBytes(200000, 1);
        std::ofstream(dir + "/root/sub/index.zyt") << "page";
        std::ofstream(dir + "/shop/index.html") << "shop";
        std::ofstream(dir + "/outside/secret.txt") << "secret";
        // escape links to a directory outside the root and leak.txt to a file outside it;
        // NothingOutsideTheRootIsServed must refuse both.
        fs::create_symlink(dir + "/outside", dir + "/root/escape");
        fs::create_symlink(dir + "/outside/secret.txt", dir + "/root/leak.txt");
        std::string error;
        // The empty name makes root the site's top application; shop is mounted at /shop.
        ASSERT_TRUE(site.AddApplication("", dir + "/root", error)) << error;
        ASSERT_TRUE(site.AddApplication("/shop", dir + "/shop", error)) << error;
        ASSERT_TRUE(log.Open(dir + "/access.log", error)) << error;
        ASSERT_TRUE(extension.Load(ZYT_FAKE_EXTENSION, error)) << error;
        // Port 0 lets the kernel pick a free port, which Start reads back through Port().
        options.port = 0;
        options.threads = 4;
        // With 0.3 s timeouts the slow-client tests finish quickly, and the server's sweeper ticks
        // every 75 ms.
        options.headerTimeout = 0.3;
        options.idleTimeout = 0.3;
        options.ioTimeout = 0.3;
        options.stopTimeout = 5;
        // Page output larger than 64 KiB is expected to arrive chunked. The 4096-byte header limit
        // sits below the 5000-byte header in LimitsAnswerAndClose, and the 4 MiB body limit sits
        // below its 5,000,000-byte and 0x500000-byte bodies.
        options.responseBuffer = 64 * 1024;
        options.maxBodySize = 4 * 1024 * 1024;
        options.maxHeaderSize = 4096;
    }
    void TearDown() override {
        // The server goes first: its destructor stops it and waits for running pages before the
        // extension is unloaded.
        server.reset();
        extension.Unload();
        fs::remove_all(dir);
    }

    void Start(bool bExtension = true) {
        // Passing false serves without any extension, for the test of unavailable pages.
        server.reset(new ZYTHttpServer(options, site, bExtension ? &extension : nullptr, log));
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        port = server->Port();
    }
    // The access log as soon as it holds all the texts: a line is written
    // once its response has been sent, which may be a moment after the
    // client read it.
    std::string LogWith(const std::vector<std::string>& texts) {
        // Polls up to 500 times at 10 ms, about 5 s in all. It returns the last text read even
        // when a piece is missing, so the caller's EXPECT prints the log.
        std::string log;
        for (int i = 0; i < 500; ++i) {
            log = ReadFile(dir + "/access.log");
            bool bAll = true;
            for (const std::string& text : texts) {
                bAll = bAll && log.find(text) != std::string::npos;
            }
            if (bAll) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return log;
    }
    // One request on a fresh connection.
    bool Get(const std::string& target, ZYTTestHttpResponse& response,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        return ZYTTestHttpClient::Fetch(port, "GET", target, response, headers);
    }

    std::string dir;
    ZYTSiteMap site;
    ZYTAccessLog log;
    ZYTExtension extension;
    ZYTServerOptions options;
    std::unique_ptr<ZYTHttpServer> server;
    std::uint16_t port = 0;
};

}  // namespace

// Each row uses a fresh connection. "/" resolves to index.html, "/sub/" to the extension page
// index.zyt, and "/empty/" has no index, so it gets 404. POST to a static file gets 405.
TEST_F(ZYTHttpServerTest, ServesStaticFilesAndIndexPages) {
    Start();
    struct Row {
        const char* method;
        const char* target;
        unsigned status;
        const char* type;  // Content-Type, or null to skip
        std::string body;
    } rows[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", "<h1>home</h1>"},
        {"GET", "/index.html", 200, "text/html; charset=utf-8", "<h1>home</h1>"},
        {"GET", "/style.css", 200, "text/css; charset=utf-8", "body{}"},
        {"GET", "/data.bin", 200, "application/octet-stream", ReadFile(dir + "/root/data.bin")},
        {"HEAD", "/style.css", 200, "text/css; charset=utf-8", ""},
        {"GET", "/sub/", 200, "text/plain", "fake extension: /sub/index.zyt"},
        {"GET", "/shop/", 200, "text/html; charset=utf-8", "shop"},
        {"GET", "/missing.txt", 404, nullptr, "404 Not Found\n"},
        {"GET", "/empty/", 404, nullptr, "404 Not Found\n"},
        {"POST", "/style.css", 405, nullptr, "405 Method Not Allowed\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        ZYTTestHttpClient client;
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Request(row.method, row.target, response)) << client.error();
        EXPECT_EQ(response.status, row.status);
        if (row.type) {
            EXPECT_EQ(response.Get("Content-Type"), row.type);
        }
        EXPECT_EQ(response.body, row.body);
    }
    ZYTTestHttpResponse response;
    // HEAD reports the full 200000-byte length without sending a body.
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(port, "HEAD", "/data.bin", response));
    EXPECT_EQ(response.Get("Content-Length"), "200000");
    // A directory named without its slash is redirected with 301, keeping the query.
    ASSERT_TRUE(Get("/sub?x=1", response));
    EXPECT_EQ(response.status, 301u);
    EXPECT_EQ(response.Get("Location"), "/sub/?x=1");
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(port, "POST", "/style.css", response));
    EXPECT_EQ(response.Get("Allow"), "GET, HEAD");
}

// Checks 304 for an exact ETag, for a list holding the weak form of the ETag, for "*" and for an
// equal date. Checks 200 for another tag, an older date and an unreadable date. A 304 carries no
// body.
TEST_F(ZYTHttpServerTest, AnswersConditionalRequests) {
    Start();
    ZYTTestHttpResponse first;
    ASSERT_TRUE(Get("/style.css", first));
    std::string etag = first.Get("ETag");
    std::string modified = first.Get("Last-Modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());
    struct Row {
        const char* name;
        std::string value;
        unsigned status;
    } rows[] = {
        {"If-None-Match", etag, 304},
        {"If-None-Match", "\"other\", W/" + etag, 304},
        {"If-None-Match", "*", 304},
        {"If-None-Match", "\"other\"", 200},
        {"If-Modified-Since", modified, 304},
        {"If-Modified-Since", "Thu, 01 Jan 1970 00:00:01 GMT", 200},
        {"If-Modified-Since", "not a date", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + (": " + row.value));
        ZYTTestHttpResponse response;
        ASSERT_TRUE(Get("/style.css", response, {{row.name, row.value}}));
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(response.body, row.status == 200 ? "body{}" : "");
    }
    // A changed file no longer matches.
    std::ofstream(dir + "/root/style.css") << "body{color:red}";
    ZYTTestHttpResponse response;
    ASSERT_TRUE(Get("/style.css", response, {{"If-None-Match", etag}}));
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.body, "body{color:red}");
}

TEST_F(ZYTHttpServerTest, GivesTheExtensionItsRequest) {
    Start();
    ZYTTestHttpResponse response;
    // The fake extension prints each server variable named in the query. The percent-encoded space
    // arrives decoded in PATH_INFO, and the unknown name NOPE is expected with the fake's failure
    // line for it.
    ASSERT_TRUE(
        Get("/shop/vars.zyt/extra%20info?names=SCRIPT_NAME,PATH_INFO,PATH_TRANSLATED,"
            "URL,APPL_MD_PATH,APPL_PHYSICAL_PATH,QUERY_STRING,REQUEST_METHOD,"
            "SERVER_NAME,SERVER_PORT,SERVER_PROTOCOL,HTTPS,REMOTE_ADDR,HTTP_COOKIE,"
            "HTTP_X_TEST,CONTENT_LENGTH,NOPE",
            response, {{"Cookie", "a=1"}, {"X-Test", "yes"}}));
    EXPECT_EQ(response.status, 200u);
    const std::string& b = response.body;
    EXPECT_EQ(b.find("PROTOCOL ERROR"), std::string::npos) << b;
    for (std::string line :
         {"ecb.method=GET", "ecb.pathInfo=/shop/vars.zyt/extra info", "SCRIPT_NAME=/shop/vars.zyt",
          "PATH_INFO=/shop/vars.zyt/extra info", "URL=/shop/vars.zyt/extra info",
          "APPL_MD_PATH=/LM/W3SVC/1/ROOT/shop", "REQUEST_METHOD=GET", "SERVER_NAME=127.0.0.1",
          "SERVER_PROTOCOL=HTTP/1.1", "HTTPS=off", "REMOTE_ADDR=127.0.0.1", "HTTP_COOKIE=a=1",
          "HTTP_X_TEST=yes", "CONTENT_LENGTH=0", "NOPE!1413"}) {
        EXPECT_NE(b.find(line + "\n"), std::string::npos) << line << "\n" << b;
    }
    EXPECT_NE(b.find("PATH_TRANSLATED=" + dir + "/shop/vars.zyt/extra info\n"), std::string::npos);
    EXPECT_NE(b.find("APPL_PHYSICAL_PATH=" + dir + "/shop/\n"), std::string::npos);
    EXPECT_NE(b.find("SERVER_PORT=" + std::to_string(port) + "\n"), std::string::npos);
    EXPECT_NE(b.find("QUERY_STRING=names=SCRIPT_NAME,"), std::string::npos);

    // map.zyt maps a URL to a file path by two routes. For a URL leaving the root through "..",
    // both routes are expected to report failure instead of a path.
    ASSERT_TRUE(Get("/map.zyt?url=/shop/a/b.gif", response));
    EXPECT_NE(response.body.find("ex=" + dir + "/shop/a/b.gif url=5 path="), std::string::npos)
        << response.body;
    EXPECT_NE(response.body.find("plain=" + dir + "/shop/a/b.gif"), std::string::npos);
    ASSERT_TRUE(Get("/map.zyt?url=/../outside/secret.txt", response));
    EXPECT_EQ(response.body, "ex!87\nplain!87\n");
}

// With preread 1000 the extension receives the first 1000 bytes with the request and reads the
// rest in 7000-byte pieces. For the 3,145,745-byte body that is ceil(3,144,745 / 7000) = 450
// reads, computed with + 6999.
TEST_F(ZYTHttpServerTest, UploadsArriveByteForByte) {
    options.preread = 1000;
    Start();
    std::string data = RandomBytes(3 * 1024 * 1024 + 17, 2);
    struct Row {
        const char* name;
        std::string extraHeaders;
        std::string body;  // on the wire
    } rows[] = {
        {"content length", "Content-Length: " + std::to_string(data.size()) + "\r\n", data},
        {"expect continue",
         "Expect: 100-continue\r\nContent-Length: " + std::to_string(data.size()) + "\r\n", data},
        {"chunked", "Transfer-Encoding: chunked\r\n", ""},
    };
    // The chunked form in uneven pieces.
    std::string& chunked = rows[2].body;
    // Chunk sizes grow as 1, 4, 13, 40, 121, and so on (piece × 3 + 1), so boundaries fall at many
    // offsets. The last chunk is cut to what remains.
    for (std::size_t pos = 0, piece = 1; pos < data.size(); pos += piece, piece = piece * 3 + 1) {
        std::size_t n = std::min(piece, data.size() - pos);
        char size[32];
        std::snprintf(size, sizeof(size), "%zx\r\n", n);
        chunked += size + data.substr(pos, n) + "\r\n";
    }
    // A zero-size chunk and an empty trailer end the chunked body.
    chunked += "0\r\n\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestHttpClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(
            client.Send("POST /body.zyt?piece=7000 HTTP/1.1\r\nHost: x\r\nContent-Type: "
                        "application/octet-stream\r\n" +
                        row.extraHeaders + "\r\n" + row.body));
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Read(response)) << client.error();
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.Get("X-Body"),
                  "available=1000 read=" + std::to_string((data.size() - 1000 + 6999) / 7000) +
                      " total=" + std::to_string(data.size()) + " end=clean");
        EXPECT_TRUE(response.body == data) << "the echoed body differs";
        // The 3 MiB echo exceeds the 64 KiB response buffer, so it is expected to be sent chunked.
        EXPECT_TRUE(response.chunked);  // larger than the response buffer
    }
}

// The rows mix success, 404, 500, a streamed page, a HEAD, a POST and a redirect. All must keep
// the connection alive, and both REMOTE_PORT reads must match.
TEST_F(ZYTHttpServerTest, KeepAliveServesManyRequestsOnOneConnection) {
    Start();
    ZYTTestHttpClient client;
    ASSERT_TRUE(client.Connect(port));
    std::string remotePort;
    struct Row {
        const char* method;
        const char* target;
        unsigned status;
    } rows[] = {
        {"GET", "/vars.zyt?names=REMOTE_PORT", 200},
        {"GET", "/style.css", 200},
        {"GET", "/missing", 404},
        {"GET", "/stream.zyt?size=200000", 200},
        {"HEAD", "/stream.zyt?size=200000", 200},
        {"GET", "/silent.zyt", 500},
        {"POST", "/body.zyt", 200},
        {"GET", "/sub", 301},
        {"GET", "/vars.zyt?names=REMOTE_PORT", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Request(row.method, row.target, response)) << client.error();
        EXPECT_EQ(response.status, row.status);
        EXPECT_TRUE(response.keepAlive);
        if (std::string(row.target).find("REMOTE_PORT") != std::string::npos) {
            std::string value = response.body.substr(response.body.find("REMOTE_PORT="));
            // The same client port each time: one connection served them all.
            if (remotePort.empty()) {
                remotePort = value;
            }
            EXPECT_EQ(value, remotePort);
        }
    }
    // Two requests in one write are answered in order.
    ASSERT_TRUE(
        client.Send("GET /style.css HTTP/1.1\r\nHost: x\r\n\r\nGET /sub/ HTTP/1.1\r\nHost: "
                    "x\r\n\r\n"));
    ZYTTestHttpResponse first, second;
    ASSERT_TRUE(client.Read(first));
    ASSERT_TRUE(client.Read(second));
    EXPECT_EQ(first.body, "body{}");
    EXPECT_EQ(second.body, "fake extension: /sub/index.zyt");

    // A long pipeline is answered completely and in order.
    std::string pipeline;
    // 300 requests in one write. Each response is matched to its request by the n it echoes back.
    const int kPipelined = 300;
    for (int i = 0; i < kPipelined; ++i) {
        pipeline += "GET /vars.zyt?names=QUERY_STRING&n=" + std::to_string(i) +
                    " HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    ASSERT_TRUE(client.Send(pipeline));
    for (int i = 0; i < kPipelined; ++i) {
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Read(response)) << i << ": " << client.error();
        ASSERT_NE(response.body.find("&n=" + std::to_string(i) + "\n"), std::string::npos) << i;
    }
}

// HTTP/1.0 closes unless it asks for keep-alive. Connection: close, a failing page and a page that
// disconnects also end the connection. HTTP/1.0 has no chunked coding, so the streamed page is
// expected to end with the close even though keep-alive was asked for.
TEST_F(ZYTHttpServerTest, ConnectionEndsWhenEitherSideSaysSo) {
    Start();
    struct Row {
        const char* name;
        std::string request;
        bool bKeptAlive;
    } rows[] = {
        {"HTTP/1.0", "GET /style.css HTTP/1.0\r\n\r\n", false},
        {"HTTP/1.0 keep-alive", "GET /style.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"close", "GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
        {"extension failed", "GET /error.zyt HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"disconnect after send", "GET /disconnect.zyt HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"HTTP/1.0 stream",
         "GET /stream.zyt?size=100000 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestHttpClient client;
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Exchange(port, row.request, response)) << client.error();
        EXPECT_EQ(response.keepAlive, row.bKeptAlive);
        if (!row.bKeptAlive) {
            EXPECT_TRUE(client.WaitForClose());
        } else {
            // A connection kept alive must answer the same request a second time.
            ASSERT_TRUE(client.Send(row.request));
            ASSERT_TRUE(client.Read(response));
            EXPECT_EQ(response.status, 200u);
        }
    }
    // The same pages are fetched again on fresh connections to check their bodies and statuses.
    // status.zyt takes its status line and an extra header from the query, where "+" stands for a
    // space.
    ZYTTestHttpResponse response;
    ASSERT_TRUE(Get("/stream.zyt?size=100000", response));
    EXPECT_EQ(response.body.size(), 100000u);
    EXPECT_EQ(response.body.substr(0, 3), "abc");
    ASSERT_TRUE(Get("/error.zyt", response));
    EXPECT_EQ(response.status, 500u);
    ASSERT_TRUE(Get("/disconnect.zyt", response));
    EXPECT_EQ(response.body, "bye");
    ASSERT_TRUE(Get("/headerbody.zyt", response));
    EXPECT_EQ(response.body, "body in the header and after it");
    ASSERT_TRUE(Get("/nohead.zyt", response));
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.body, "no header");
    ASSERT_TRUE(Get("/status.zyt?status=404+Gone+Away&header=X-A:+1&ex=1", response));
    EXPECT_EQ(response.status, 404u);
    EXPECT_EQ(response.reason, "Gone Away");
    EXPECT_EQ(response.Get("X-A"), "1");
}

// Every refusal must both answer and close. The 5,000,000-byte Content-Length and the 0x500000 =
// 5,242,880-byte chunk both exceed the 4,194,304-byte body limit, so 413 comes before the body is
// read.
TEST_F(ZYTHttpServerTest, LimitsAnswerAndClose) {
    Start();
    std::string bigHeader =
        "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n";
    struct Row {
        const char* name;
        std::string request;
        unsigned status;
    } rows[] = {
        {"garbage", "HELLO\r\n\r\n", 400},
        {"bad version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 400},
        {"no host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"bad escape", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"bad chunk",
         "POST /body.zyt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"two lengths",
         "POST /body.zyt HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         400},
        {"header too large", bigHeader, 431},
        {"body too large",
         "POST /body.zyt HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n" +
             std::string(100000, 'x'),
         413},
        {"chunked body too large",
         "POST /body.zyt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             std::string("500000\r\n") + std::string(5000, 'x'),
         413},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestHttpClient client;
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Exchange(port, row.request, response)) << client.error();
        EXPECT_EQ(response.status, row.status);
        EXPECT_FALSE(response.keepAlive);
        EXPECT_TRUE(client.WaitForClose());
    }
    // The oversized header leaves no request line, so the access log shows "-" for it.
    std::string log = LogWith({"\"-\" 431 "});
    EXPECT_NE(log.find("\"-\" 431 "), std::string::npos) << log;
}

// The 0.3 s header timeout ends each stalled client. A silent client is closed without an answer,
// a partial header or body gets 408, and an idle kept-alive connection is closed after the idle
// timeout.
TEST_F(ZYTHttpServerTest, SlowClientsAreClosed) {
    Start();
    struct Row {
        const char* name;
        std::string request;  // sent, then the client stalls
        unsigned status;      // 0: closed without an answer
    } rows[] = {
        {"nothing sent", "", 0},
        {"half a header", "GET / HTTP/1.1\r\nHost:", 408},
        {"half a body", "POST /body.zyt HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n12345",
         408},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestHttpClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Send(row.request));
        if (row.status != 0) {
            ZYTTestHttpResponse response;
            ASSERT_TRUE(client.Read(response)) << client.error();
            EXPECT_EQ(response.status, row.status);
        }
        EXPECT_TRUE(client.WaitForClose());
    }
    // A kept-alive connection that stays quiet is closed too.
    ZYTTestHttpClient client;
    ASSERT_TRUE(client.Connect(port));
    ZYTTestHttpResponse response;
    ASSERT_TRUE(client.Request("GET", "/style.css", response));
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(ZYTHttpServerTest, NothingOutsideTheRootIsServed) {
    Start();
    // Covers plain, encoded, mixed-case and encoded-slash "..", links leading outside, an
    // application-relative escape, an encoded NUL, the absolute form, backslashes and a double
    // slash. Each must give 400 or 404, never the secret and never a page run.
    const char* targets[] = {
        "/../outside/secret.txt",
        "/%2e%2e/outside/secret.txt",
        "/sub/..%2f..%2foutside/secret.txt",
        "/sub/%2e%2e/%2E%2E/outside/secret.txt",
        "/escape/secret.txt",
        "/escape/page.zyt",
        "/leak.txt",
        "/shop/../../outside/secret.txt",
        "/secret.txt%00.html",
        "/./././../outside/secret.txt",
        "http://x/../outside/secret.txt",
        "/..\\outside\\secret.txt",
        "//outside/secret.txt",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        ZYTTestHttpClient client;
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Exchange(
            port, std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n", response))
            << client.error();
        EXPECT_TRUE(response.status == 400 || response.status == 404) << response.status;
        EXPECT_EQ(response.body.find("secret"), std::string::npos);
        EXPECT_EQ(response.body.find("fake extension"), std::string::npos);
    }
}

// 24 clients with 5 requests each, alternating a 10 ms page and a static file, exceed the 4
// threads. All 120 responses must still be correct.
TEST_F(ZYTHttpServerTest, ConcurrentRequestsAllComplete) {
    Start();
    const int kClients = 24;
    const int kRequests = 5;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            ZYTTestHttpClient client;
            if (!client.Connect(port)) {
                return;
            }
            for (int r = 0; r < kRequests; ++r) {
                ZYTTestHttpResponse response;
                std::string target = (i + r) % 2 ? "/sleep.zyt?ms=10" : "/style.css";
                if (client.Request("GET", target, response) && response.status == 200 &&
                    response.body == ((i + r) % 2 ? "slept 10" : "body{}")) {
                    ++good;
                }
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    EXPECT_EQ(good.load(), kClients * kRequests);
}

TEST_F(ZYTHttpServerTest, StopLetsRunningRequestsFinish) {
    Start();
    ZYTTestHttpClient idle;
    ASSERT_TRUE(idle.Connect(port));
    ZYTTestHttpResponse response;
    ASSERT_TRUE(idle.Request("GET", "/style.css", response));

    ZYTTestHttpClient busy;
    ASSERT_TRUE(busy.Connect(port));
    ASSERT_TRUE(busy.Send("GET /sleep.zyt?ms=300 HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Let the request reach the extension before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server->Stop();
    // The running page finishes and closes the connection, while the idle kept-alive one is closed
    // at once. Wait must return within 5 s, and the port then refuses new connections.
    ASSERT_TRUE(busy.Read(response)) << busy.error();
    EXPECT_EQ(response.body, "slept 300");
    EXPECT_FALSE(response.keepAlive);
    EXPECT_TRUE(idle.WaitForClose());
    EXPECT_TRUE(server->Wait(5));
    ZYTTestHttpClient late;
    EXPECT_FALSE(late.Connect(port));
}

TEST_F(ZYTHttpServerTest, TooManyConnectionsAreTurnedAway) {
    // Long timeouts keep a and b open. c is refused at accept with 503 without sending anything.
    options.maxConnections = 2;
    options.idleTimeout = 5;
    options.headerTimeout = 5;
    Start();
    ZYTTestHttpClient a, b, c;
    ZYTTestHttpResponse response;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(a.Request("GET", "/style.css", response));
    ASSERT_TRUE(b.Connect(port));
    ASSERT_TRUE(b.Request("GET", "/style.css", response));
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.Read(response));
    EXPECT_EQ(response.status, 503u);
    a.Close();
    // Once a connection is gone there is room again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_TRUE(c.Connect(port));
        if (c.Request("GET", "/style.css", response) && response.status == 200) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(response.status, 200u);
}

// Without an extension a page gets 503 and never its source, while static files are still served.
// "200 6" is the 6 bytes of body{}.
TEST_F(ZYTHttpServerTest, WithoutAnExtensionPagesAreUnavailable) {
    Start(false);
    ZYTTestHttpResponse response;
    ASSERT_TRUE(Get("/sub/index.zyt", response));
    EXPECT_EQ(response.status, 503u);
    EXPECT_EQ(response.body.find("page"), std::string::npos);  // never the source
    ASSERT_TRUE(Get("/style.css", response));
    EXPECT_EQ(response.status, 200u);
    std::string log =
        LogWith({"\"GET /sub/index.zyt HTTP/1.1\" 503 ", "\"GET /style.css HTTP/1.1\" 200 6\n"});
    EXPECT_NE(log.find("\"GET /sub/index.zyt HTTP/1.1\" 503 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /style.css HTTP/1.1\" 200 6\n"), std::string::npos) << log;
}

// The temporary directory does not exist. The small body stays in memory, but the 1 MiB one needs
// a temporary file and gets 500.
TEST_F(ZYTHttpServerTest, BodyThatCannotBeKeptIsRefused) {
    options.tempDir = dir + "/no-such-directory";
    Start();
    ZYTTestHttpResponse response;
    // Small bodies stay in memory; a large one needs the temporary file.
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(port, "POST", "/body.zyt", response, {}, "small"));
    EXPECT_EQ(response.body, "small");
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(port, "POST", "/body.zyt", response, {},
                                         RandomBytes(1024 * 1024, 3)));
    EXPECT_EQ(response.status, 500u);
}

// In process the server loads the options' certificate itself, or serves the
// one it is given, into which another may be loaded while it runs.
TEST_F(ZYTHttpServerTest, ServesHttpsWithTheOptionsCertificateOrTheOneGiven) {
    // The first server loads certificate a from the options. The second uses context b given
    // through UseTls, and a is then loaded into that same context while it runs, so the next
    // connection must verify against a and report HTTPS=on.
    std::string error;
    ASSERT_TRUE(ZYTTestMakeCertificate(dir, "a", "zyt-a", error)) << error;
    ASSERT_TRUE(ZYTTestMakeCertificate(dir, "b", "zyt-b", error)) << error;
    options.tlsCert = dir + "/a.pem";
    options.tlsKey = dir + "/a.key";
    Start();
    ZYTTestHttpClient client;
    ZYTTestTlsOptions trustA;
    trustA.caFile = dir + "/a.pem";
    ASSERT_TRUE(client.ConnectTls(port, trustA)) << client.error();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(client.Request("GET", "/index.html", response)) << client.error();
    EXPECT_EQ(response.body, "<h1>home</h1>");
    client.Close();
    // The first server is stopped and destroyed before the second one starts.
    server.reset();

    auto tls = std::make_shared<ZYTTlsContext>();
    ASSERT_TRUE(tls->Load(dir + "/b.pem", dir + "/b.key", error)) << error;
    server.reset(new ZYTHttpServer(options, site, &extension, log));
    server->UseTls(tls);
    ASSERT_TRUE(server->Start(error)) << error;
    port = server->Port();
    ASSERT_TRUE(client.ConnectTls(port)) << client.error();
    EXPECT_EQ(client.PeerSubject(), "CN=zyt-b");
    ASSERT_TRUE(tls->Load(dir + "/a.pem", dir + "/a.key", error)) << error;
    ASSERT_TRUE(client.ConnectTls(port, trustA)) << client.error();
    ASSERT_TRUE(client.Request("GET", "/vars.zyt?names=HTTPS", response)) << client.error();
    EXPECT_NE(response.body.find("\nHTTPS=on\n"), std::string::npos) << response.body;
}

// The start fails with the reason in error. Since the server never started, its destructor's Stop
// and Wait return at once.
TEST_F(ZYTHttpServerTest, ACertificateThatCannotBeLoadedFailsTheStart) {
    options.tlsCert = dir + "/missing.pem";
    options.tlsKey = dir + "/missing.key";
    ZYTHttpServer failing(options, site, &extension, log);
    std::string error;
    EXPECT_FALSE(failing.Start(error));
    EXPECT_EQ(error,
              "cannot read the TLS certificate " + dir + "/missing.pem: No such file or directory");
}
