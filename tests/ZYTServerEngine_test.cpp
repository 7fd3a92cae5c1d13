/*
 * Starts zyt-server as a child process with the real ZYT.so from a ZYTTestSite, whose zyt.conf is
 * written before the start, and talks HTTP or HTTPS to it. Each test then checks the status,
 * headers and body a page gives. A served test ends with SIGTERM and expects the server to exit
 * with 0 within the wait, printing its output if not. The last test removes the configuration and
 * expects the start itself to fail.
 */
#include "ZYTTestServerProcess.h"

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestCertificate.h"
#include "ZYTTestHttpClient.h"
#include "ZYTTestSite.h"

// zyt-server with the real extension: a private copy of ZYT.so with its own
// zyt.conf (ZYTTestSite), loaded by its entry points.

TEST(ZYTServerEngine, AnswersThroughTheExtensionBesideItsSettings) {
    ZYTTestSite site;
    // The settings must exist before Start: the last test shows that without them the extension
    // refuses and the server exits with 1.
    site.WriteConfig(site.DefaultSettings());
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(server.Start({"--root", site.DocumentRoot(), "--extension",
                              site.EngineDir() + "ZYT.so", "--access-log", "off"}))
        << server.Output();
    ZYTTestHttpResponse response;
    // No file was written for this path, so the answer is the engine's own not-found page rather
    // than the server's plain 404.
    ASSERT_TRUE(ZYTTestHttpClient::Fetch(server.Port(), "GET", "/missing.zyt", response));
    EXPECT_EQ(response.status, 404u);
    EXPECT_EQ(response.reason, "File Not Found");
    EXPECT_EQ(response.Get("Content-type"), "text/plain");
    EXPECT_EQ(response.body, "ZYT Engine Error:\r\n\r\nThe script file was not found.");
    // A keep-alive answer shows the server framed the engine's error body itself rather than
    // closing the connection to end it.
    EXPECT_TRUE(response.keepAlive);  // framed by the server, so the connection stays
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(60), 0) << server.Output();
}

// A page over real HTTP: built on its first request with the real compiler,
// then served from its loaded module, with the visitor's session kept through
// the "ZYTSessionID" cookie.
TEST(ZYTServerEngine, BuildsAndServesAPageWithItsSession) {
    ZYTTestSite site;
    site.WriteConfig(site.DefaultSettings());
    // The page adds one to the session value "n" and prints it; the expected "visit 1" on the
    // first request shows an unset value reads as 0.
    site.WriteFile("root/visit.zyt",
                   "<% Session.SetValue(\"n\", Session(\"n\").GetInt() + 1); %>"
                   "Hello <%= Request.QueryString(\"name\") %>, visit "
                   "<%= ZYTString(Session(\"n\").GetInt()) %>");
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(server.Start({"--root", site.DocumentRoot(), "--extension",
                              site.EngineDir() + "ZYT.so", "--access-log", "off"}))
        << server.Output();
    ZYTTestHttpClient client(120);
    // One Connect for both requests, so the second reaches the server with the cookie from the
    // first and finds the same session.
    ASSERT_TRUE(client.Connect(server.Port()));
    ZYTTestHttpResponse first;
    ASSERT_TRUE(client.Request("GET", "/visit.zyt?name=ann", first)) << client.error();
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, "Hello ann, visit 1");
    const std::string cookie = first.Get("Set-Cookie");
    // rfind with position 0 only matches at the start, so this checks the header begins with the
    // session cookie's name.
    ASSERT_EQ(cookie.rfind("ZYTSessionID=", 0), 0u) << cookie;

    ZYTTestHttpResponse second;
    // Only the name=value part goes back: for "ZYTSessionID=abc; path=/" the Cookie header is
    // "ZYTSessionID=abc", everything from the first ';' cut off.
    ASSERT_TRUE(client.Request("GET", "/visit.zyt?name=ann", second,
                               {{"Cookie", cookie.substr(0, cookie.find(';'))}}))
        << client.error();
    EXPECT_EQ(second.body, "Hello ann, visit 2");
    // A known session gets no new cookie, so a second Set-Cookie would mean the session was not
    // found.
    EXPECT_FALSE(second.Has("Set-Cookie"));
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(60), 0) << server.Output();
}

// A page over HTTPS, fetched by curl: the page's Request sees the TLS
// connection.
TEST(ZYTServerEngine, APageOverHttpsSeesTheTlsConnection) {
    ZYTTestSite site;
    site.WriteConfig(site.DefaultSettings());
    site.WriteFile("root/secure.zyt",
                   "<%= Request.GetServerVariable(\"HTTPS\") %> "
                   "<%= Request.GetServerVariable(\"SERVER_PORT_SECURE\") %> "
                   "<%= Request.GetServerVariable(\"HTTPS_SERVER_SUBJECT\") %>");
    std::string error;
    // Makes server.pem and server.key in the site directory for CN zyt-page; curl below trusts
    // exactly this certificate through --cacert.
    ASSERT_TRUE(ZYTTestMakeCertificate(site.Dir(), "server", "zyt-page", error)) << error;
    ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
    ASSERT_TRUE(server.Start({"--root", site.DocumentRoot(), "--extension",
                              site.EngineDir() + "ZYT.so", "--access-log", "off", "--tls-cert",
                              site.Dir() + "/server.pem", "--tls-key", site.Dir() + "/server.key"}))
        << server.Output();
    std::string output;
    // --fail makes curl exit non-zero on an error status, so exit 0 means a 2xx answer and output
    // holds just the page body.
    ASSERT_EQ(ZYTTestServerProcess::Run(
                  "/usr/bin/curl",
                  {"--silent", "--show-error", "--fail", "--max-time", "120", "--cacert",
                   site.Dir() + "/server.pem",
                   "https://127.0.0.1:" + std::to_string(server.Port()) + "/secure.zyt"},
                  output, 150),
              0)
        << output;
    // The three variables joined by the page's spaces: HTTPS is "on", SERVER_PORT_SECURE is 1 and
    // the subject is the certificate's CN.
    EXPECT_EQ(output, "on 1 CN=zyt-page");
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.Wait(60), 0) << server.Output();
}

TEST(ZYTServerEngine, DoesNotStartWhenTheExtensionRefuses) {
    ZYTTestSite site;
    site.RemoveConfig();
    std::string output;
    // Run rather than Start, since the server is expected to exit on its own; port 0 keeps it from
    // needing a fixed free port.
    EXPECT_EQ(ZYTTestServerProcess::Run(ZYT_SERVER_PROGRAM,
                                        {"--root", site.DocumentRoot(), "--extension",
                                         site.EngineDir() + "ZYT.so", "--port", "0"},
                                        output),
              1);
    EXPECT_NE(output.find("refused to start"), std::string::npos) << output;
}
