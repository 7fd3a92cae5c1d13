// The page author's guide (docs/pages.md) shows only code that runs: every
// page block of the guide stands in a page of docs/examples/, and every one
// of those pages is built and requested here through zyt-server.
#include "ZYTTestServerProcess.h"

#include <signal.h>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTTestHttpClient.h"
#include "ZYTTestSite.h"

namespace fs = std::filesystem;

namespace {

// Request headers as name and value pairs, sent in this order.
typedef std::vector<std::pair<std::string, std::string>> Headers;

// Whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every header of the name, in order.
std::vector<std::string> All(const ZYTTestHttpResponse& response, const char* name) {
    std::vector<std::string> values;
    for (const auto& header : response.headers) {
        // Header names are compared without regard to case, so "set-cookie" matches "Set-Cookie".
        if (strcasecmp(header.first.c_str(), name) == 0) {
            values.push_back(header.second);
        }
    }
    return values;
}

// The value the response sets for a cookie and the rest of its line.
std::string SetCookie(const ZYTTestHttpResponse& response, const std::string& name) {
    for (const std::string& line : All(response, "Set-Cookie")) {
        // Matches the name followed by '=', so a cookie named "themes" is not taken for "theme";
        // the whole header line is returned, or an empty string when none matches.
        if (line.compare(0, name.size() + 1, name + "=") == 0) {
            return line;
        }
    }
    return std::string();
}

class ZYTPageGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh copy of the examples tree as its document root, and its own
        // server, so session and application values start anew.
        fs::copy(std::string(ZYT_DOCS_DIR) + "/examples", site.DocumentRoot(),
                 fs::copy_options::recursive);
        site.WriteConfig(site.DefaultSettings());
        ASSERT_TRUE(server.Start({"--root", site.DocumentRoot(), "--extension",
                                  site.EngineDir() + "ZYT.so", "--access-log", "off"}))
            << server.Output();
    }
    void TearDown() override {
        // Only a started server is stopped, and it must exit with status 0 within 30 seconds of
        // SIGTERM.
        if (server.Pid() > 0 && server.Signal(SIGTERM)) {
            EXPECT_EQ(server.Wait(30), 0) << server.Output();
        }
    }

    ZYTTestHttpResponse Fetch(const std::string& method, const std::string& target,
                              const Headers& headers = {}, const std::string& body = "") {
        ZYTTestHttpResponse response;
        // The first request of a page waits for its build.
        ZYTTestHttpClient client(120);
        // A failure is recorded, but the response is still returned so the caller's checks report
        // on it.
        EXPECT_TRUE(client.Connect(server.Port()) &&
                    client.Request(method, target, response, headers, body))
            << target << ": " << client.error();
        return response;
    }

    ZYTTestSite site;
    ZYTTestServerProcess server{ZYT_SERVER_PROGRAM};
};

}  // namespace

// Each fenced page block of the guide is the text of one example page, or a
// piece of one, letter for letter.
TEST(ZYTPageGuide, EveryPageBlockOfTheGuideIsAnExamplePage) {
    const std::string guide = ReadFile(std::string(ZYT_DOCS_DIR) + "/pages.md");
    ASSERT_FALSE(guide.empty());
    std::vector<std::string> pages;
    for (const auto& entry : fs::directory_iterator(std::string(ZYT_DOCS_DIR) + "/examples")) {
        pages.push_back(ReadFile(entry.path()));
    }
    int blocks = 0;
    std::string::size_type pos = 0;
    const std::string open = "```zyt\n";
    // A block starts after its opening fence line and ends at the next fence; its text, including
    // the final newline, must occur in some example page.
    while ((pos = guide.find(open, pos)) != std::string::npos) {
        pos += open.size();
        const std::string::size_type end = guide.find("```", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string block = guide.substr(pos, end - pos);
        bool found = false;
        for (const std::string& page : pages) {
            // Once a page matches, the || skips the remaining searches.
            found = found || page.find(block) != std::string::npos;
        }
        EXPECT_TRUE(found) << "a block of docs/pages.md is in no page of docs/examples:\n" << block;
        ++blocks;
        // Moves past the closing fence so the next search cannot take it for an opening one.
        pos = end + 3;
    }
    // At least 8 blocks must be found, so a change to the fence marker cannot leave the check with
    // nothing to compare.
    EXPECT_GE(blocks, 8);
}

TEST_F(ZYTPageGuideTest, SyntaxParametersAndValues) {
    // An encoded <b> tag in the name must come back escaped, and a page without a session sets no
    // cookie.
    ZYTTestHttpResponse hello = Fetch("GET", "/hello.zyt?name=%3Cb%3EAnn%3C/b%3E");
    EXPECT_EQ(hello.status, 200u) << hello.body;
    EXPECT_NE(hello.body.find("<h1>Hello, &lt;b&gt;Ann&lt;/b&gt;!</h1>"), std::string::npos) << hello.body;
    EXPECT_NE(hello.body.find("<li>line 3</li>"), std::string::npos);
    EXPECT_TRUE(All(hello, "Set-Cookie").empty());

    // tag appears twice, the first with an encoded ampersand; rows comes only from the POST body.
    ZYTTestHttpResponse params =
        Fetch("POST", "/params.zyt?go=1&ratio=0.5&tag=x%26y&tag=z",
              {{"Content-Type", "application/x-www-form-urlencoded"}}, "rows=25");
    EXPECT_NE(params.body.find("go yes, rows 25, ratio 0.5, posted yes"), std::string::npos)
        << params.body;
    EXPECT_NE(params.body.find("2 tags: [x&amp;y] [z]"), std::string::npos) << params.body;
    EXPECT_NE(params.body.find("<p id=\"first\">x&amp;y</p>"), std::string::npos);
    EXPECT_NE(params.body.find("href=\"params.zyt?tag=a%26b+c\""), std::string::npos);
    // With no parameters at all, the page shows zeros and "no".
    ZYTTestHttpResponse none = Fetch("GET", "/params.zyt");
    EXPECT_NE(none.body.find("go no, rows 0, ratio 0, posted no"), std::string::npos) << none.body;

    ZYTTestHttpResponse values = Fetch("GET", "/values.zyt");
    EXPECT_NE(values.body.find("<p id=\"text\">Total: 42, ratio 0.5</p>"), std::string::npos)
        << values.body;
    EXPECT_NE(values.body.find("<p id=\"number\">24</p>"), std::string::npos);
    EXPECT_NE(values.body.find("<p id=\"variant\">7 and 3.5</p>"), std::string::npos);
    EXPECT_NE(values.body.find("Sun, 06-Nov-1994 08:49:37 GMT"), std::string::npos);

    const std::string boundary = "b0undary";
    // A multipart body with one text field and one file part, closed by the boundary followed by
    // "--".
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nmy <docs>\r\n--" +
                             boundary +
                             "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"a.txt\"\r\n"
                             "Content-Type: text/plain\r\n\r\nhello\r\n--" +
                             boundary + "--\r\n";
    ZYTTestHttpResponse upload =
        Fetch("POST", "/upload.zyt", {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, body);
    EXPECT_NE(upload.body.find("<p id=\"title\">my &lt;docs&gt;</p>"), std::string::npos) << upload.body;
    // The file part's 5 bytes are "hello"; the CRLF before the boundary is not part of it.
    EXPECT_NE(upload.body.find("a.txt, text/plain, 5 bytes"), std::string::npos) << upload.body;
}

TEST_F(ZYTPageGuideTest, CookiesSessionsAndApplicationValues) {
    ZYTTestHttpResponse set = Fetch("GET", "/cookies.zyt?theme=dark");
    const std::string theme = SetCookie(set, "theme");
    EXPECT_EQ(theme.rfind("theme=dark; expires=", 0), 0u) << theme;
    EXPECT_NE(theme.find("; path=/; HttpOnly; SameSite=Lax"), std::string::npos) << theme;
    ZYTTestHttpResponse back = Fetch("GET", "/cookies.zyt", {{"Cookie", "theme=dark"}});
    EXPECT_NE(back.body.find("<p id=\"theme\">dark</p>"), std::string::npos) << back.body;

    ZYTTestHttpResponse first = Fetch("GET", "/state.zyt");
    const std::string session = SetCookie(first, "ZYTSessionID");
    ASSERT_FALSE(session.empty());
    EXPECT_NE(session.find("; path=/; HttpOnly; SameSite=Lax"), std::string::npos) << session;
    EXPECT_NE(first.body.find("<b id=\"visits\">1</b>"), std::string::npos) << first.body;
    // Sends back only name=value, the part of the Set-Cookie line before the first ';'.
    const Headers cookie = {{"Cookie", session.substr(0, session.find(';'))}};
    ZYTTestHttpResponse second = Fetch("GET", "/state.zyt", cookie);
    EXPECT_NE(second.body.find("<b id=\"visits\">2</b>"), std::string::npos) << second.body;
    EXPECT_NE(second.body.find("<b id=\"total\">2</b>"), std::string::npos);
    // A request without the cookie starts a new session at 1 visit, while the application-wide
    // total goes on to 3.
    ZYTTestHttpResponse other = Fetch("GET", "/state.zyt");
    EXPECT_NE(other.body.find("<b id=\"visits\">1</b>"), std::string::npos);
    EXPECT_NE(other.body.find("<b id=\"total\">3</b>"), std::string::npos) << other.body;

    const Headers form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The POST is answered with a redirect back to the page, which then lists the message with its
    // markup escaped.
    ZYTTestHttpResponse posted = Fetch("POST", "/guestbook.zyt", form, "name=Ann&text=%3Chi%3E");
    EXPECT_EQ(posted.status, 302u);
    EXPECT_EQ(posted.Get("Location"), "guestbook.zyt");
    ZYTTestHttpResponse book = Fetch("GET", "/guestbook.zyt");
    EXPECT_NE(book.body.find("<p id=\"count\">1 messages</p>"), std::string::npos) << book.body;
    EXPECT_NE(book.body.find("<b>Ann</b>: &lt;hi&gt;"), std::string::npos) << book.body;
}

TEST_F(ZYTPageGuideTest, EarlyAnswersBinaryOutputAndErrors) {
    ZYTTestHttpResponse moved = Fetch("GET", "/redirect.zyt?to=hello");
    EXPECT_EQ(moved.status, 302u);
    EXPECT_EQ(moved.Get("Location"), "hello.zyt");
    // Without a parameter, the page ends its answer early with 400 and a plain-text body.
    ZYTTestHttpResponse bad = Fetch("GET", "/redirect.zyt");
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(bad.body, "an id is needed\n");
    EXPECT_EQ(bad.Get("Content-Type"), "text/plain");
    ZYTTestHttpResponse item = Fetch("GET", "/redirect.zyt?id=5");
    EXPECT_NE(item.body.find("<p id=\"item\">item 5</p>"), std::string::npos) << item.body;

    // The page writes binary image data; type, cache header, length and signature are checked.
    ZYTTestHttpResponse gif = Fetch("GET", "/binary.zyt");
    EXPECT_EQ(gif.Get("Content-Type"), "image/gif");
    EXPECT_EQ(gif.Get("Cache-Control"), "max-age=86400");
    EXPECT_EQ(gif.body.size(), 43u);
    EXPECT_EQ(gif.body.compare(0, 6, "GIF89a"), 0);

    // A non-numeric id makes the page throw, and the exception text is shown in the answer.
    ZYTTestHttpResponse fails = Fetch("GET", "/fails.zyt?id=x");
    EXPECT_NE(fails.body.find("ZYT Exception | Type: "), std::string::npos) << fails.body;
    EXPECT_NE(fails.body.find("bad id: x"), std::string::npos) << fails.body;
    ZYTTestHttpResponse fine = Fetch("GET", "/fails.zyt?id=3");
    EXPECT_NE(fine.body.find("item 3"), std::string::npos) << fine.body;
}
