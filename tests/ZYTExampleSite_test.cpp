/*
 * Runs a copy of the example site under a real host and checks it over HTTP on loopback. The
 * fixture copies the site, adds its data source and writes the configuration in SetUp. Start then
 * launches zyt-server with small limits, or Apache when the host is "apache", and records the
 * port. Fetch and Get open a fresh client connection for each request. Tests that must hold for
 * every host are parameterised per host, while the TEST_F tests always run on zyt-server, because
 * only it has the small limits, the environment variables and the SIGTERM exit check in TearDown.
 */
#include "ZYTTestServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTPageHash.h"
#include "ZYTTestDatabase.h"
#include "ZYTTestHttpClient.h"
#include "ZYTTestSmtpServer.h"
#include "ZYTTestSite.h"
#ifdef ZYT_APACHE_MODULE
#include "ZYTApacheSite.h"
#endif

// The real extension serving a copy of examples/site, talked to over HTTP on
// loopback as a browser would: through zyt-server, and the tests that hold
// for any host also through Apache httpd with mod_zyt.

namespace fs = std::filesystem;

namespace {

typedef std::vector<std::pair<std::string, std::string>> Headers;

// Reads the whole file as binary bytes, so a page written with CR LF or NUL bytes compares
// exactly; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The value a response sets for a cookie ("" when it sets none).
std::string SetCookieValue(const ZYTTestHttpResponse& response, const std::string& name) {
    // The header name is matched without regard to case, but the value must start with exactly
    // name followed by "=", so asking for "visits" never matches a cookie such as "visitsTotal=".
    // The first matching header wins, and its value ends at the first ';': "visits=2; Path=/"
    // gives "2".
    for (const auto& header : response.headers) {
        if (strcasecmp(header.first.c_str(), "Set-Cookie") != 0 ||
            header.second.compare(0, name.size() + 1, name + "=") != 0) {
            continue;
        }
        std::string value = header.second.substr(name.size() + 1);
        return value.substr(0, value.find(';'));
    }
    return std::string();
}

// The text of the element with this id: what stands between
// id="ID"> and the next "<".
std::string ElementText(const std::string& body, const std::string& id) {
    // Only the first element with this id is read. The text ends at the next "<", or at the end of
    // the body if none follows; for example `<b id="name">next</b>` gives "next". A missing id
    // returns a marker text that no expected value equals, so the comparison fails and shows which
    // element was missing.
    std::string marker = "id=\"" + id + "\">";
    std::string::size_type start = body.find(marker);
    if (start == std::string::npos) {
        return "(no element " + id + ")";
    }
    start += marker.size();
    return body.substr(start, body.find('<', start) - start);
}

// Builds a two-part form body: a text field "note" holding "bytes & more", and a file part
// "all.bin" whose bytes go in unescaped. Each part is framed by CR LF and "--boundary", and the
// body closes with "--boundary--".
std::string Multipart(const std::string& boundary, const std::string& fileBytes) {
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nbytes & more\r\n--" +
           boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"all.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           fileBytes + "\r\n--" + boundary + "--\r\n";
}

class ZYTExampleSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy, so that pages which write files (static.zyt) and pages a
        // test changes leave the source tree alone.
        fs::copy(ZYT_EXAMPLE_SITE, site.DocumentRoot(), fs::copy_options::recursive);
        // The data source is set up in SetUp, and every test calls Start afterwards, so the host
        // process always starts with it defined.
        sources.AddSQLite("zyt-guestbook");
        site.WriteConfig(site.DefaultSettings());
    }

    // Starts the host over the copy: zyt-server with small limits, so that
    // the tests can reach them quickly (env: more variables of its
    // environment), or Apache with mod_zyt.
    void Start(const std::map<std::string, std::string>& env = {}) {
#ifdef ZYT_APACHE_MODULE
        // The Apache branch ignores env and the small limits below; this is why the limit and mail
        // tests are TEST_F and run only on zyt-server.
        if (host == "apache") {
            std::string error;
            ASSERT_TRUE(StartApacheSite(apache, site, "", error)) << error;
            port = apache.Port();
            return;
        }
#endif
        // The limits are what LimitsAnswerAndSlowClientsAreClosed reaches. A 2000000-byte
        // Content-Length exceeds the 1m body limit (413), a 9000-byte header line exceeds 8k
        // (431), a half-sent header line outlasts the 0.5 header timeout (408), and an idle
        // connection is closed after 1.
        ASSERT_TRUE(
            server.Start({"--root", site.DocumentRoot(), "--extension", site.EngineDir() + "ZYT.so",
                          "--access-log", "off", "--max-body-size", "1m", "--max-header-size", "8k",
                          "--header-timeout", "0.5", "--idle-timeout", "1"},
                         env))
            << server.Output();
        port = server.Port();
    }
    void TearDown() override {
        // The test waits for an exit only when the signal was delivered; an exit code other than 0
        // fails the test even when every request succeeded.
        if (server.Pid() > 0 && server.Signal(SIGTERM)) {
            EXPECT_EQ(server.Wait(30), 0) << server.Output();
        }
#ifdef ZYT_APACHE_MODULE
        if (apache.Pid() > 0) {
            // Every child ended by itself, terminating its engine.
            EXPECT_TRUE(apache.Stop());
            // A child that died from a signal leaves "exit signal" in the error log, so its
            // absence shows that each child shut down its engine and ended normally.
            EXPECT_EQ(apache.ErrorLog().find("exit signal"), std::string::npos)
                << apache.ErrorLog();
        }
#endif
    }

    // One request on a fresh connection. The first request of a page waits
    // for its build, which a busy machine can make slow.
    bool Fetch(const std::string& method, const std::string& target, ZYTTestHttpResponse& response,
               const Headers& headers = {}, const std::string& body = std::string()) {
        // kPageWait is given to every client that may hit a page not yet built; the short default
        // is kept only where pages are already warm.
        ZYTTestHttpClient client(kPageWait);
        return client.Connect(port) && client.Request(method, target, response, headers, body);
    }
    bool Get(const std::string& target, ZYTTestHttpResponse& response,
             const Headers& headers = {}) {
        return Fetch("GET", target, response, headers);
    }

    static constexpr double kPageWait = 60;

    // The site's data source, defined before the server starts so that it
    // inherits the environment that names it.
    ZYTTestDataSources sources;
    // "server" (zyt-server) or "apache".
    std::string host = "server";
    ZYTTestSite site;
    ZYTTestServerProcess server{ZYT_SERVER_PROGRAM};
#ifdef ZYT_APACHE_MODULE
    ZYTTestApache apache;
#endif
    // Stays 0 until Start succeeds, and then holds the port of whichever host was started.
    std::uint16_t port = 0;
};

// The tests every host must pass, run once per host.
class ZYTExampleSiteHostTest : public ZYTExampleSiteTest,
                               public ::testing::WithParamInterface<std::string> {
protected:
    // host must be set before Start, which each test calls only after SetUp has run.
    void SetUp() override {
        host = GetParam();
        ZYTExampleSiteTest::SetUp();
    }
};

}  // namespace

// The name generator returns the parameter, so test names end in /server or /apache; the Apache
// instance exists only when the module was built.
INSTANTIATE_TEST_SUITE_P(Hosts, ZYTExampleSiteHostTest,
                         ::testing::Values("server"
#ifdef ZYT_APACHE_MODULE
                                           ,
                                           "apache"
#endif
                                           ),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

TEST_P(ZYTExampleSiteHostTest, PagesAnswerAsDesigned) {
    Start();
    // In the form row, "line one\r\nline two" is 8 + 2 + 8 = 18 characters, which is the count the
    // page must report.
    const Headers form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // contains and lacks are plain substring checks. The lacks entries prove that "<b>Ada" was
    // escaped rather than echoed, that an empty GET of form.zyt shows no result, and that
    // throw.zyt stopped at its exception.
    struct Row {
        const char* method;
        const char* target;
        Headers headers;
        std::string body;
        unsigned status;
        const char* contentType;
        std::vector<std::string> contains;
        std::vector<std::string> lacks;
    } rows[] = {
        {"GET",
         "/",
         {},
         "",
         200,
         "text/html",
         {"<a href=\"hello.zyt\">", "<a href=\"broken.zyt\">", "<code>index.zyt</code>",
          "<code>GET</code>"},
         {}},
        {"GET",
         "/hello.zyt",
         {},
         "",
         200,
         "text/html",
         {"<h1>Hello, World!</h1>", "1 + 2 + ... + 10 = 55", "Squares: 1 4 9 16 25 "},
         {}},
        {"GET",
         "/query.zyt?name=%3Cb%3EAda&color=green&color=blue",
         {},
         "",
         200,
         "text/html",
         {"<b id=\"name\">&lt;b&gt;Ada</b>", "<td>color</td><td>green; blue; </td>"},
         {"<b>Ada"}},
        {"GET", "/query.zyt", {}, "", 200, "text/html", {"<b id=\"name\">stranger</b>"}, {}},
        {"POST",
         "/form.zyt",
         form,
         "title=Notes+%26+more&text=line+one%0D%0Aline+two",
         200,
         "text/html",
         {"<b id=\"title\">Notes &amp; more</b>", "and 18 characters",
          "<pre id=\"text\">line one\r\nline two</pre>"},
         {}},
        {"GET", "/form.zyt", {}, "", 200, "text/html", {"<form method=\"post\""}, {"id=\"title\""}},
        {"GET",
         "/throw.zyt",
         {},
         "",
         200,
         "text/html",
         {"<h1>A page that throws</h1>",
          "ZYT Exception | Type: ", " | Message: Something went wrong on purpose."},
         {"Never reached"}},
        {"GET",
         "/broken.zyt",
         {},
         "",
         500,
         "text/plain",
         {"Compiler error:", "undeclaredVariable"},
         {}},
        {"GET", "/style.css", {}, "", 200, "text/css", {"font-family"}, {}},
    };
    // SCOPED_TRACE labels any failure with its row. An ASSERT on the connection ends the whole
    // test, because later rows would only repeat the same failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        ZYTTestHttpResponse response;
        ASSERT_TRUE(Fetch(row.method, row.target, response, row.headers, row.body));
        EXPECT_EQ(response.status, row.status) << response.body;
        // rfind with position 0 is a prefix test, so a charset suffix such as "; charset=utf-8"
        // after the media type still passes.
        EXPECT_EQ(response.Get("Content-Type").rfind(row.contentType, 0), 0u)
            << response.Get("Content-Type");
        for (const std::string& text : row.contains) {
            EXPECT_NE(response.body.find(text), std::string::npos) << text << "\n" << response.body;
        }
        for (const std::string& text : row.lacks) {
            EXPECT_EQ(response.body.find(text), std::string::npos) << text;
        }
    }
}

TEST_P(ZYTExampleSiteHostTest, CookiesAndSessionsSurviveAcrossRequests) {
    Start();
    // The session follows its cookie; a visitor without it starts afresh.
    ZYTTestHttpResponse response;
    // With no cookie sent, the page starts a session at count 1 and issues the ID that the
    // following requests send back.
    ASSERT_TRUE(Get("/session.zyt", response));
    EXPECT_EQ(ElementText(response.body, "count"), "1");
    const std::string id = SetCookieValue(response, "ZYTSessionID");
    ASSERT_FALSE(id.empty()) << response.body;
    const Headers withSession = {{"Cookie", "ZYTSessionID=" + id}};
    for (const char* expected : {"2", "3"}) {
        ASSERT_TRUE(Get("/session.zyt", response, withSession));
        EXPECT_EQ(ElementText(response.body, "count"), expected);
        EXPECT_EQ(ElementText(response.body, "session"), id);
    }
    // Without the cookie the visitor counts as new again: the count is back to 1 under a different
    // ID, while the old session keeps its own count.
    ASSERT_TRUE(Get("/session.zyt", response));
    EXPECT_EQ(ElementText(response.body, "count"), "1");
    EXPECT_NE(SetCookieValue(response, "ZYTSessionID"), id);
    // reset clears the count of that same session to 0, and the next visit counts it up to 1
    // again.
    ASSERT_TRUE(Get("/session.zyt?reset=1", response, withSession));
    EXPECT_EQ(ElementText(response.body, "count"), "0");
    ASSERT_TRUE(Get("/session.zyt", response, withSession));
    EXPECT_EQ(ElementText(response.body, "count"), "1");

    // Cookies the page sets come back with the next request.
    ASSERT_TRUE(Get("/cookies.zyt?flavour=vanilla", response));
    EXPECT_EQ(ElementText(response.body, "visits"), "1");
    EXPECT_EQ(ElementText(response.body, "flavour"), "vanilla");
    EXPECT_EQ(SetCookieValue(response, "visits"), "1");
    EXPECT_EQ(SetCookieValue(response, "flavour"), "vanilla");
    // The page increments the visits value it receives in the cookie, so sending visits=1 must
    // give 2, both in the body and in the new cookie.
    ASSERT_TRUE(Get("/cookies.zyt", response, {{"Cookie", "visits=1; flavour=vanilla"}}));
    EXPECT_EQ(ElementText(response.body, "visits"), "2");
    EXPECT_EQ(ElementText(response.body, "flavour"), "vanilla");
    EXPECT_EQ(SetCookieValue(response, "visits"), "2");
}

TEST_P(ZYTExampleSiteHostTest, ApplicationCounterLosesNoCountUnderLoad) {
    Start();
    ZYTTestHttpResponse response;
    // This warm-up request builds the page and sets the counter to 1 before the concurrent load
    // starts.
    ASSERT_TRUE(Get("/application.zyt", response));
    ASSERT_EQ(ElementText(response.body, "hits"), "1") << response.body;
    const int kClients = 8;
    const int kRequests = 10;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // Each client keeps one connection for its 10 requests. A client that cannot connect
        // simply returns, and the answered total then falls short of 80.
        clients.emplace_back([&] {
            ZYTTestHttpClient client;
            if (!client.Connect(port)) {
                return;
            }
            for (int r = 0; r < kRequests; ++r) {
                ZYTTestHttpResponse got;
                if (client.Request("GET", "/application.zyt", got) && got.status == 200) {
                    ++answered;
                }
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    EXPECT_EQ(answered.load(), kClients * kRequests);
    ASSERT_TRUE(Get("/application.zyt", response));
    // 80 concurrent hits, plus the warm-up request, plus this request: 8 × 10 + 2 = 82. Any
    // increment lost to a race shows up as a smaller number.
    EXPECT_EQ(ElementText(response.body, "hits"), std::to_string(kClients * kRequests + 2));
}

TEST_P(ZYTExampleSiteHostTest, UploadArrivesByteForByte) {
    Start();
    // Every byte value, CR LF pairs and something that looks like a boundary.
    std::string bytes;
    // The pattern runs through all 256 byte values, including CR, LF and NUL, and its phase shifts
    // every 256 bytes.
    for (int i = 0; i < 300000; ++i) {
        bytes += static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    // The 18 inserted bytes hold a line that starts like the real boundary but is shorter, so a
    // parser that matched a prefix of the boundary would cut the file there; the file is 300018
    // bytes in all.
    bytes.insert(1000, "\r\n--zyt-boundary\r\n");
    const std::string boundary = "zyt-boundary-7d1f";
    const Headers headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    const std::string body = Multipart(boundary, bytes);

    ZYTTestHttpResponse response;
    // With echo=1 the page answers with the uploaded file alone, so the body must equal the bytes
    // exactly, and its size is compared first to give a readable failure.
    ASSERT_TRUE(Fetch("POST", "/upload.zyt?echo=1", response, headers, body));
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.Get("Content-Type"), "application/octet-stream");
    EXPECT_EQ(response.body.size(), bytes.size());
    EXPECT_TRUE(response.body == bytes);

    // The same with chunked transfer encoding, and the page's own summary.
    ZYTTestHttpClient client;
    ASSERT_TRUE(client.Connect(port));
    std::string request =
        "POST /upload.zyt HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "multipart/form-data; boundary=" +
        boundary + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is 65536 bytes, written as "10000" in hex, except a shorter last one; the
    // zero-size chunk and the empty line after it end the body.
    for (std::string::size_type at = 0; at < body.size(); at += 65536) {
        std::string chunk = body.substr(at, 65536);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        request += size + chunk + "\r\n";
    }
    ASSERT_TRUE(client.Send(request + "0\r\n\r\n"));
    ASSERT_TRUE(client.Read(response)) << client.error();
    EXPECT_EQ(response.status, 200u);
    EXPECT_NE(response.body.find("<b id=\"note\">bytes &amp; more</b>"), std::string::npos);
    EXPECT_NE(response.body.find("<td>all.bin</td><td>application/octet-stream</td>"),
              std::string::npos)
        << response.body;
    EXPECT_NE(response.body.find("<td class=\"size\">" + std::to_string(bytes.size()) + "</td>"),
              std::string::npos);
    EXPECT_NE(response.body.find("<td class=\"hash\">" + Fnv1a(bytes) + "</td>"),
              std::string::npos);
}

TEST_P(ZYTExampleSiteHostTest, StaticPageIsWrittenBesideItsSource) {
    Start();
    ZYTTestHttpResponse response;
    // static.zyt writes static.html into the document root, which is why SetUp works on a copy of
    // the site.
    ASSERT_TRUE(Get("/static.zyt", response));
    EXPECT_EQ(response.status, 200u);
    EXPECT_NE(response.body.find("is successfully converted to the static HTML file"),
              std::string::npos)
        << response.body;
    EXPECT_NE(response.body.find("static.html\">"), std::string::npos) << response.body;
    const std::string written = ReadFile(site.DocumentRoot() + "static.html");
    EXPECT_NE(written.find("<b id=\"total\">5050</b>"), std::string::npos) << written;
    // The written file must hold the page's output, not its source, so no "<%" tag may remain in
    // it.
    EXPECT_EQ(written.find("<%"), std::string::npos);

    // The server now sends that file as it is.
    ASSERT_TRUE(Get("/static.html", response));
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.Get("Content-Type").rfind("text/html", 0), 0u);
    // The generated file is now served as a plain file and must arrive byte for byte as it was
    // written to disk.
    EXPECT_EQ(response.body, written);
}

TEST_P(ZYTExampleSiteHostTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    Start();
    ZYTTestHttpClient client(kPageWait);
    ASSERT_TRUE(client.Connect(port));
    const char* targets[] = {"/hello.zyt", "/style.css", "/", "/hello.zyt", "/query.zyt?name=x"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        ZYTTestHttpResponse response;
        // Every request must keep the connection open; a response that closes it fails at the next
        // Request or at IsConnected.
        ASSERT_TRUE(client.Request("GET", target, response)) << client.error();
        EXPECT_EQ(response.status, 200u);
        EXPECT_TRUE(response.keepAlive);
        EXPECT_TRUE(client.IsConnected());
    }
    // Pipelined: both answers come back in order on the same connection.
    ASSERT_TRUE(
        client.Send("GET /hello.zyt HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /query.zyt?name=second HTTP/1.1\r\nHost: x\r\n\r\n"));
    ZYTTestHttpResponse first, second;
    ASSERT_TRUE(client.Read(first)) << client.error();
    ASSERT_TRUE(client.Read(second)) << client.error();
    EXPECT_NE(first.body.find("Hello, World!"), std::string::npos);
    EXPECT_EQ(ElementText(second.body, "name"), "second");
}

TEST_F(ZYTExampleSiteTest, LimitsAnswerAndSlowClientsAreClosed) {
    // Runs on zyt-server only, since these statuses come from the small limits that Start passes
    // to it.
    Start();
    struct Row {
        const char* name;
        std::string request;  // sent as it is; then the client waits
        unsigned status;      // 0: closed without an answer
    } rows[] = {
        {"malformed", "GET /hello.zyt HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"header too large",
         "GET /hello.zyt HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
         431},
        {"body too large",
         "POST /upload.zyt HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n" +
             std::string(10000, 'x'),
         413},
        {"slow header", "GET /hello.zyt HTTP/1.1\r\nHost:", 408},
        {"silent", "", 0},
    };
    // Every row ends with the server closing the connection. Rows with a status must first answer
    // without keep-alive; the "silent" row gets no answer and is closed by the idle timeout. The
    // oversized body sends only 10000 of its declared 2000000 bytes, so the 413 must come without
    // waiting for the rest.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestHttpClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Send(row.request));
        if (row.status != 0) {
            ZYTTestHttpResponse response;
            ASSERT_TRUE(client.Read(response)) << client.error();
            EXPECT_EQ(response.status, row.status);
            EXPECT_FALSE(response.keepAlive);
        }
        EXPECT_TRUE(client.WaitForClose());
    }
}

TEST_F(ZYTExampleSiteTest, TraversalNeverLeavesTheRoot) {
    // A file beside the root and a link inside it that leads there.
    site.WriteFile("secret.txt", "top secret");
    site.WriteFile("secret.zyt", "top <%= \"secret\" %>");
    // The link "out" inside the root leads to the site directory above it, so requests through it
    // aim at files beside the root and at the engine directory.
    ASSERT_EQ(symlink((site.Dir()).c_str(), (site.DocumentRoot() + "out").c_str()), 0);
    Start();
    const char* targets[] = {
        "/../secret.txt",       "/%2e%2e/secret.txt",
        "/%2E%2E%2Fsecret.txt", "/examples/..%2f..%2fsecret.txt",
        "/./../secret.zyt",     "/..%5csecret.txt",
        "/out/secret.txt",      "/out/secret.zyt",
        "/out/engine/zyt.conf", "/hello.zyt%00.txt",
        "/style.css%00",
    };
    // The targets cover plain, percent-encoded and backslash forms of "..", the link, and an
    // encoded NUL that must not cut the path down to an existing file such as hello.zyt.
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        ZYTTestHttpClient client;
        ZYTTestHttpResponse response;
        ASSERT_TRUE(client.Exchange(
            port, std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n", response))
            << client.error();
        // Either a refusal or a not-found is accepted, as long as nothing from outside the root
        // shows in the body.
        EXPECT_TRUE(response.status == 400 || response.status == 404) << response.status;
        EXPECT_EQ(response.body.find("secret"), std::string::npos) << response.body;
        EXPECT_EQ(response.body.find("EnginePath"), std::string::npos);
    }
}

TEST_P(ZYTExampleSiteHostTest, BurstWhileAPageIsRebuiltAllComplete) {
    const std::string page = site.DocumentRoot() + "version.zyt";
    auto writeVersion = [&](const char* version, int secondsAhead) {
        std::ofstream(page, std::ios::trunc)
            << "<% int n = 0; for (int i = 0; i < 100; ++i) { n += i; } %>version " << version
            << " <%= ZYTString(n) %>";
        // Beyond the file system's time resolution, so the change is seen.
        struct timespec times[2];
        // The timestamps are set explicitly and secondsAhead moves them into the future, so
        // version B always gets a later modification time than version A, even on a file system
        // with coarse time resolution.
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec += secondsAhead;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
    };
    // Both versions compute the sum of 0 to 99, which is 4950, so the text differs only in the
    // letter.
    writeVersion("A", 0);
    Start();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(Get("/version.zyt", response));
    ASSERT_EQ(response.body, "version A 4950");

    // B is written after A has been built and served, so the burst of 12 × 4 = 48 requests,
    // alternating the page and a static file, meets the rebuild.
    writeVersion("B", 5);
    const int kClients = 12;
    const int kRequests = 4;
    std::atomic<int> good{0};
    std::atomic<int> sawB{0};
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            ZYTTestHttpClient client(kPageWait);
            if (!client.Connect(port)) {
                // Each client writes only its own slot in failures, so the vector needs no lock;
                // it is read after every join.
                failures[i] = client.error();
                return;
            }
            for (int r = 0; r < kRequests; ++r) {
                ZYTTestHttpResponse got;
                const std::string target = r % 2 ? "/style.css" : "/version.zyt";
                if (!client.Request("GET", target, got) || got.status != 200) {
                    failures[i] = target + ": " + client.error() + " " +
                                  std::to_string(got.status) + " " + got.body;
                    return;
                }
                // A body that is neither complete version A nor complete version B fails this
                // client and ends its loop.
                if (r % 2 == 0) {
                    // The old build or the new one, never a mixture or an error.
                    if (got.body == "version B 4950") {
                        ++sawB;
                    } else if (got.body != "version A 4950") {
                        failures[i] = "unexpected body: " + got.body;
                        return;
                    }
                }
                ++good;
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(failures[i], "") << "client " << i;
    }
    EXPECT_EQ(good.load(), kClients * kRequests);
    // At least one request during the burst must already have seen the rebuilt page; the request
    // after the burst must always see it.
    EXPECT_GT(sawB.load(), 0);
    ASSERT_TRUE(Get("/version.zyt", response));
    EXPECT_EQ(response.body, "version B 4950");
}

TEST_F(ZYTExampleSiteTest, TemplatePageRendersItsRepeatedBlock) {
    Start();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(Get("/template.zyt?limit=12", response));
    ASSERT_EQ(response.status, 200u) << response.body;
    std::string rows;
    // The primes below the limit 12 are 2, 3, 5, 7 and 11. Each row numbers the prime from 1 and
    // shows its square, for example "<tr><td>5</td><td>11</td><td>121</td></tr>".
    const int primes[] = {2, 3, 5, 7, 11};
    for (int i = 0; i < 5; ++i) {
        rows += "<tr><td>" + std::to_string(i + 1) + "</td><td>" + std::to_string(primes[i]) +
                "</td><td>" + std::to_string(primes[i] * primes[i]) + "</td></tr>\n";
    }
    EXPECT_NE(response.body.find("<tr><th>n</th><th>prime</th><th>square</th></tr>\n" + rows +
                                 "</table>"),
              std::string::npos)
        << response.body;
    EXPECT_EQ(ElementText(response.body, "count"), "Found 5 primes below 12.");
}

TEST_F(ZYTExampleSiteTest, ContactFormSendsMailOrShowsWhyNot) {
    // Held through a unique_ptr so that the mail server can be destroyed partway through the test
    // and its port left closed.
    auto smtp = std::make_unique<ZYTTestSmtpServer>();
    ASSERT_TRUE(smtp->Start()) << smtp->Output();
    // The mail settings reach the page through zyt-server's environment, which is one reason this
    // test is not run on Apache.
    Start({{"ZYT_EXAMPLE_MAIL_SERVER", "127.0.0.1"},
           {"ZYT_EXAMPLE_MAIL_PORT", std::to_string(smtp->Port())},
           {"ZYT_EXAMPLE_MAIL_TO", "owner@example.org"}});
    const Headers form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    ZYTTestHttpResponse response;
    // The message holds a line consisting of a single "." which, sent unescaped, would end the
    // SMTP DATA section early; finding it intact shows the whole text arrived.
    ASSERT_TRUE(Fetch("POST", "/contact.zyt", response, form,
                      "email=visitor%40example.org&subject=Hello&message=one%0D%0A.%0D%0Athree"));
    EXPECT_EQ(ElementText(response.body, "result"), "Your message was sent.") << response.body;
    ASSERT_EQ(smtp->Count(), 1);
    EXPECT_EQ(smtp->Envelope(1).back(), "owner@example.org");
    std::string message = smtp->Message(1);
    EXPECT_NE(message.find("\r\nReply-To: <visitor@example.org>\r\nSubject: Contact: Hello\r\n"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("charset=\"utf-8\"\r\n\r\none\r\n.\r\nthree\r\n"), std::string::npos)
        << message;

    // A subject that tries to add a recipient is refused, and says so.
    ASSERT_TRUE(Fetch("POST", "/contact.zyt", response, form,
                      "email=v%40example.org&subject=Hi%0D%0ABcc%3A+x%40example.org&message=m"));
    EXPECT_EQ(ElementText(response.body, "result"),
              "The message was not sent: CR or LF in a header value.");
    EXPECT_EQ(smtp->Count(), 1);

    // Without a mail server the page shows the error rather than failing
    // silently.
    smtp.reset();
    ASSERT_TRUE(Fetch("POST", "/contact.zyt", response, form, "email=v%40example.org&message=m"));
    EXPECT_EQ(ElementText(response.body, "result"), "The message was not sent: Network error.");
}
namespace {

// The guestbook stores what visitors post (through the recordset, not SQL
// text) and shows it escaped, newest first.
TEST_F(ZYTExampleSiteTest, GuestbookKeepsEntriesAndEscapesThem) {
    Start();
    const Headers form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    ZYTTestHttpResponse response;
    // The first entry carries markup in its name and text; the second has an empty name and quotes
    // and SQL words in its text.
    ASSERT_TRUE(Fetch("POST", "/guestbook.zyt", response, form, "name=%3Cb%3Eann&text=it%27s+%26+%3Cscript%3E"));
    EXPECT_EQ(response.status, 200u) << response.body;
    ASSERT_TRUE(Fetch("POST", "/guestbook.zyt", response, form, "name=&text=%22second%22%27%29%3B+DROP+TABLE+entries"));
    ASSERT_TRUE(Get("/guestbook.zyt", response));
    // The second entry must be listed first, its empty name shown as "anonymous", and its text
    // stored unchanged; double quotes and "<" are escaped, while the apostrophe stays as it is.
    EXPECT_NE(response.body.find("<li><b>anonymous</b>: &quot;second&quot;'); DROP TABLE entries</li>\n\n"
                                 "<li><b>&lt;b&gt;ann</b>: it's &amp; &lt;script&gt;</li>"),
              std::string::npos)
        << response.body;
}

TEST_F(ZYTExampleSiteTest, TransactionCommitsOrAbortsBothUpdates) {
    Start();
    ZYTTestHttpResponse response;
    ASSERT_TRUE(Get("/transaction.zyt", response));
    // After the commit, account 1 must show 99 and account 2 101: both updates took effect
    // together.
    EXPECT_NE(response.body.find("Committed: one point moved."), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("account 1: <span class=\"points\">99</span></li>\n\n"
                                 "<li>account 2: <span class=\"points\">101</span>"),
              std::string::npos)
        << response.body;
    // fail=1 makes the page abort its transaction, so account 1 still shows 99 from the earlier
    // commit.
    ASSERT_TRUE(Get("/transaction.zyt?fail=1", response));
    EXPECT_NE(response.body.find("Aborted: nothing moved."), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("account 1: <span class=\"points\">99</span>"), std::string::npos)
        << response.body;
}

}  // namespace
