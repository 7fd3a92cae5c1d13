/*
 * Tests for ZYTExtensionRequest. The fixture builds a site with two applications in a temporary
 * directory and a POST request to "/shop/cart.zyt/extra". Each test builds a call over the
 * fixture's info, body spool, recording channel and response buffers, then drives the control
 * block's callbacks the way an extension would. The checks cover Finish, Head, Body, StatusCode,
 * BodyBytes and the bytes the channel received. The static text helpers are tested on their own at
 * the end.
 */
#include "ZYTExtensionRequest.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records what an extension call sends while it runs; can play a client
// that has gone away.
class RecordingChannel : public ZYTClientChannel {
public:
    // Every call is counted, including failing ones, so a test can check calls == 0 to show that
    // nothing went out while the extension ran. When gone is set it refuses without recording
    // anything, as a client that has closed the connection would.
    bool SendAll(const iovec* parts, int count) override {
        ++calls;
        if (gone) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            sent.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
        }
        return true;
    }
    std::string sent;
    int calls = 0;
    bool gone = false;
};

class ZYTExtensionRequestTest : public ::testing::Test {
protected:
    // The spool keeps 1024 bytes in memory and puts the rest in a file under /tmp;
    // BodyComesInPartThenThroughReadClient relies on that limit.
    ZYTExtensionRequestTest() : body(1024, "/tmp") {
        char pattern[] = "/tmp/zyt-extreq-XXXXXX";
        dir = mkdtemp(pattern);
        std::filesystem::create_directories(dir + "/root");
        std::filesystem::create_directories(dir + "/shop");
        std::string error;
        // Two applications, the root and "/shop". site.Find(info.url) picks "/shop", which
        // APPL_MD_PATH and the URL mapping tests then expect.
        site.AddApplication("", dir + "/root", error);
        site.AddApplication("/shop", dir + "/shop", error);
        // The expected paths below (PATH_TRANSLATED, APPL_PHYSICAL_PATH, mapped paths) are built
        // from this canonical form of dir.
        dir = std::filesystem::canonical(dir).string();
        info.method = "POST";
        info.url = "/shop/cart.zyt/extra";
        info.scriptName = "/shop/cart.zyt";
        info.query = "item=7";
        info.rawUrl = "/shop/cart.zyt/extra?item=7";
        info.pathTranslated = dir + "/shop/cart.zyt/extra";
        info.contentType = "text/plain";
        info.site = &site;
        info.application = site.Find(info.url);
        // Cookie appears twice so HTTP_COOKIE can be checked as the joined "a=1; b=2".
        // Content-Type is listed so the test can show it is absent from HTTP_CONTENT_TYPE and
        // ALL_HTTP. The views point at string literals, so they outlive every call.
        info.headers = {
            {"Host", "example.com:8080"},   {"Cookie", "a=1"}, {"User-Agent", "t"},
            {"Content-Type", "text/plain"}, {"Cookie", "b=2"}, {"X-Long-Header-Name", "v"}};
        info.serverName = "example.com";
        info.localAddress = "127.0.0.1";
        info.localPort = 8080;
        info.remoteAddress = "127.0.0.2";
        info.remotePort = 5000;
    }
    // Removes the whole temporary tree, both application directories included.
    ~ZYTExtensionRequestTest() override { std::filesystem::remove_all(dir); }

    // Reads a variable as the page objects do: size 0 first, then exactly
    // the reported size.
    static bool Ask(EXTENSION_CONTROL_BLOCK* ecb, const char* name, std::string& value) {
        // The first call with size 0 must fail with ERROR_INSUFFICIENT_BUFFER and set dwSize to
        // the size needed, counting the terminating zero. For SCRIPT_NAME "/shop/cart.zyt" that is
        // 14 + 1 = 15.
        char scratch[1];
        DWORD dwSize = 0;
        if (ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), scratch, &dwSize) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return false;
        }
        std::vector<char> buffer(dwSize);
        if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &dwSize)) {
            return false;
        }
        // dwSize still counts the terminating zero, so one byte less is the text.
        value.assign(buffer.data(), dwSize - 1);
        return true;
    }
    static BOOL Write(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text, DWORD flags = 0) {
        DWORD dwBytes = static_cast<DWORD>(text.size());
        // WriteClient takes the byte count by pointer and a non-const buffer, hence the copy into
        // dwBytes and the const_cast.
        return ecb->WriteClient(ecb->ConnID, const_cast<char*>(text.data()), &dwBytes, flags);
    }
    static BOOL Header(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* headers) {
        // For HSE_REQ_SEND_RESPONSE_HEADER the status goes in lpvBuffer and the header text
        // travels in the lpdwDataType slot, cast to LPDWORD.
        return ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                          const_cast<char*>(status), nullptr,
                                          reinterpret_cast<LPDWORD>(const_cast<char*>(headers)));
    }

    std::string dir;
    ZYTSiteMap site;
    ZYTRequestInfo info;
    ZYTBodySpool body;
    RecordingChannel channel;
    std::string head;  // the response buffers the server lends a call
    // Body buffer for the response; a call's Body() refers to this string.
    std::string out;
};

}  // namespace

TEST_F(ZYTExtensionRequestTest, ServerVariablesFollowTheRequest) {
    // Five body bytes make CONTENT_LENGTH "5", while the preread of 4 sets how much travels with
    // the control block.
    body.Append("hello", 5);
    ZYTExtensionRequest call(info, body, 4, 1024, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    EXPECT_STREQ(ecb->lpszMethod, "POST");
    EXPECT_STREQ(ecb->lpszQueryString, "item=7");
    EXPECT_STREQ(ecb->lpszPathInfo, "/shop/cart.zyt/extra");
    EXPECT_EQ(std::string(ecb->lpszPathTranslated), dir + "/shop/cart.zyt/extra");
    EXPECT_STREQ(ecb->lpszContentType, "text/plain");
    // Lookups accept a lower-case name such as "http_user_agent". HTTP_COOKIE joins repeated
    // fields with "; ", while ALL_HTTP lists each field on its own line in arrival order and
    // leaves out Content-Type. APPL_PHYSICAL_PATH ends with a slash.
    struct Row {
        const char* name;
        std::string value;
        bool bPresent;
    } rows[] = {
        {"REQUEST_METHOD", "POST", true},
        {"QUERY_STRING", "item=7", true},
        {"SCRIPT_NAME", "/shop/cart.zyt", true},
        {"PATH_INFO", "/shop/cart.zyt/extra", true},
        {"URL", "/shop/cart.zyt/extra", true},
        {"UNENCODED_URL", "/shop/cart.zyt/extra?item=7", true},
        {"PATH_TRANSLATED", dir + "/shop/cart.zyt/extra", true},
        {"APPL_MD_PATH", "/LM/W3SVC/1/ROOT/shop", true},
        {"APPL_PHYSICAL_PATH", dir + "/shop/", true},
        {"CONTENT_TYPE", "text/plain", true},
        {"CONTENT_LENGTH", "5", true},
        {"SERVER_NAME", "example.com", true},
        {"SERVER_PORT", "8080", true},
        {"SERVER_PROTOCOL", "HTTP/1.1", true},
        {"HTTPS", "off", true},
        {"REMOTE_ADDR", "127.0.0.2", true},
        {"REMOTE_PORT", "5000", true},
        {"HTTP_COOKIE", "a=1; b=2", true},
        {"http_user_agent", "t", true},
        {"HTTP_X_LONG_HEADER_NAME", "v", true},
        {"ALL_HTTP",
         "HTTP_HOST:example.com:8080\nHTTP_COOKIE:a=1\nHTTP_USER_AGENT:t\nHTTP_COOKIE:b=2\n"
         "HTTP_X_LONG_HEADER_NAME:v\n",
         true},
        {"HTTP_CONTENT_TYPE", "", false},
        {"HTTP_ACCEPT", "", false},
        {"NO_SUCH_VARIABLE", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string value;
        bool bFound = Ask(ecb, row.name, value);
        EXPECT_EQ(bFound, row.bPresent);
        if (bFound) {
            EXPECT_EQ(value, row.value);
        } else {
            // A name the server does not know fails with ERROR_INVALID_INDEX and not with a size
            // error.
            EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
        }
    }
    // A buffer one byte short fails and reports the size again.
    char buffer[14];
    // 14 bytes hold "/shop/cart.zyt" but not its terminating zero, so the call fails and reports
    // 15.
    DWORD dwSize = sizeof(buffer);
    EXPECT_FALSE(
        ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("SCRIPT_NAME"), buffer, &dwSize));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(dwSize, 15u);
}

// The TLS variables: filled over TLS; over plain HTTP (and for a client
// certificate, which is never asked for) present but empty.
TEST_F(ZYTExtensionRequestTest, TlsVariablesDescribeTheConnection) {
    // Sample TLS details; the rows expect them under both the HTTPS_ names and the CERT_ server
    // names.
    ZYTTlsVariables tls;
    tls.keySize = 256;
    tls.secretKeySize = 2048;
    tls.serverSubject = "C=DE, CN=www.example.com";
    tls.serverIssuer = "C=DE, O=Example CA";
    struct Row {
        const char* name;
        const char* plain;
        const char* secure;
    } rows[] = {
        {"HTTPS", "off", "on"},
        {"SERVER_PORT_SECURE", "0", "1"},
        {"HTTPS_KEYSIZE", "", "256"},
        {"HTTPS_SECRETKEYSIZE", "", "2048"},
        {"HTTPS_SERVER_SUBJECT", "", "C=DE, CN=www.example.com"},
        {"HTTPS_SERVER_ISSUER", "", "C=DE, O=Example CA"},
        {"CERT_KEYSIZE", "", "256"},
        {"CERT_SECRETKEYSIZE", "", "2048"},
        {"CERT_SERVER_SUBJECT", "", "C=DE, CN=www.example.com"},
        {"CERT_SERVER_ISSUER", "", "C=DE, O=Example CA"},
        {"CERT_SUBJECT", "", ""},
        {"CERT_ISSUER", "", ""},
        {"CERT_SERIALNUMBER", "", ""},
        {"CERT_COOKIE", "", ""},
        {"CERT_FLAGS", "", ""},
    };
    // The same rows run over plain HTTP and over TLS. The client certificate rows stay empty in
    // both passes, and each pass builds a new call over the changed info.
    for (bool bSecure : {false, true}) {
        info.https = bSecure;
        info.tls = bSecure ? &tls : nullptr;
        ZYTExtensionRequest call(info, body, 4, 1024, channel, head, out);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (bSecure ? " over TLS" : " over HTTP"));
            std::string value = "unset";
            EXPECT_TRUE(Ask(call.ControlBlock(), row.name, value));
            EXPECT_EQ(value, bSecure ? row.secure : row.plain);
        }
        std::string value;
        // A prefix alone is not enough: HTTPS_ or CERT_ names outside the known set are not found,
        // unlike the empty variables above.
        EXPECT_FALSE(Ask(call.ControlBlock(), "HTTPS_NO_SUCH", value));
        EXPECT_FALSE(Ask(call.ControlBlock(), "CERT_NO_SUCH", value));
    }
    // A trusted proxy that reports plain HTTP for a TLS connection wins: no
    // TLS details are claimed.
    info.https = false;
    // tls is set but https is false; the https flag decides, so HTTPS_KEYSIZE comes back empty.
    info.tls = &tls;
    ZYTExtensionRequest call(info, body, 4, 1024, channel, head, out);
    std::string value;
    EXPECT_TRUE(Ask(call.ControlBlock(), "HTTPS_KEYSIZE", value));
    EXPECT_EQ(value, "");
}

TEST_F(ZYTExtensionRequestTest, BodyComesInPartThenThroughReadClient) {
    // 3000 bytes: 1024 in memory, the rest in the spool's file.
    std::string data;
    // Byte values cycle through all of char's range, so a misplaced or dropped byte shows up in
    // the final compare.
    for (int i = 0; i < 3000; ++i) {
        data += static_cast<char>(i * 7);
    }
    // Two appends of 1000 and 2000 bytes; the spool's 1024-byte memory limit falls inside the
    // second one.
    ASSERT_TRUE(body.Append(data.data(), 1000));
    ASSERT_TRUE(body.Append(data.data() + 1000, 2000));
    // Preread 600: cbAvailable is 600 and lpbData holds bytes 0 to 599, so ReadClient must deliver
    // the remaining 2400 starting at byte 600.
    ZYTExtensionRequest call(info, body, 600, 1024, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    EXPECT_EQ(ecb->cbTotalBytes, 3000u);
    ASSERT_EQ(ecb->cbAvailable, 600u);
    std::string got(reinterpret_cast<char*>(ecb->lpbData), ecb->cbAvailable);
    char buffer[700];
    // Reads at most 700 bytes at a time until ReadClient succeeds with 0 bytes, which marks the
    // end of the body.
    for (;;) {
        DWORD dwSize = sizeof(buffer);
        ASSERT_TRUE(ecb->ReadClient(ecb->ConnID, buffer, &dwSize));
        if (dwSize == 0) {
            break;
        }
        got.append(buffer, dwSize);
    }
    EXPECT_EQ(got, data);
}

TEST_F(ZYTExtensionRequestTest, ShortResponseIsFramedWithItsLength) {
    // A 1024-byte response buffer holds the whole 11-byte body, so the head is built only by
    // Finish.
    ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    // Before any body byte a further block adds its lines and its status.
    ASSERT_TRUE(Header(ecb, "200 OK", "X-Early: 1\r\n\r\n"));
    // The lines of the second block follow those of the first, and its status replaces "200 OK".
    // Its Content-Length and Connection lines are dropped by SplitHeaderText.
    ASSERT_TRUE(Header(ecb, "404 Not Found",
                       "Content-type: text/html\r\nContent-Length: 99\r\nConnection: "
                       "close\r\nX-Powered-By: x\r\n\r\n"));
    ASSERT_TRUE(Write(ecb, "hello "));
    EXPECT_FALSE(Header(ecb, "200 OK", "\r\n\r\n"));  // after body bytes the head is fixed
    ASSERT_TRUE(Write(ecb, "world"));
    // True: HTTP/1.1, the client allows keep-alive, and the response can be framed with its
    // length.
    EXPECT_TRUE(call.Finish(HSE_STATUS_SUCCESS));
    EXPECT_EQ(channel.calls, 0);  // nothing sent while the extension ran
    const std::string& head = call.Head();
    // 24 is the length of "HTTP/1.1 404 Not Found\r\n".
    EXPECT_EQ(head.compare(0, 24, "HTTP/1.1 404 Not Found\r\n"), 0) << head;
    // The server's Content-Length of 11 ("hello " plus "world") comes right after the extension's
    // kept lines.
    EXPECT_NE(head.find("X-Early: 1\r\nContent-type: text/html\r\nX-Powered-By: x\r\nContent-Length: "
                        "11\r\n"),
              std::string::npos)
        << head;
    // The extension's own framing and connection lines are replaced.
    EXPECT_EQ(head.find("99"), std::string::npos);
    // A connection that stays open on HTTP/1.1 gets no Connection line at all.
    EXPECT_EQ(head.find("Connection"), std::string::npos);
    EXPECT_NE(head.find("\r\nDate: "), std::string::npos);
    EXPECT_EQ(call.Body(), "hello world");
    EXPECT_EQ(call.StatusCode(), 404u);
    EXPECT_EQ(call.BodyBytes(), 11u);
}

TEST_F(ZYTExtensionRequestTest, LongResponseIsStreamedChunked) {
    // A response buffer of only 10 bytes forces streaming once the body grows past it.
    ZYTExtensionRequest call(info, body, 0, 10, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    // cchStatus 6 and cchHeader 28 are the lengths of the two texts. fKeepConn is FALSE, yet
    // Finish still returns true because the server frames the response itself.
    HSE_SEND_HEADER_EX_INFO header{"200 OK", "Content-type: text/plain\r\n\r\n", 6, 28, FALSE};
    ASSERT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &header,
                                           nullptr, nullptr));
    ASSERT_TRUE(Write(ecb, "12345"));
    EXPECT_EQ(channel.calls, 0);
    // 5 + 10 = 15 bytes exceed the 10-byte buffer. The head and all 15 held bytes go out together,
    // as one chunk of size f (hex 15).
    ASSERT_TRUE(Write(ecb, "6789abcdef"));  // past 10 bytes: streaming starts
    ASSERT_TRUE(Write(ecb, "XYZ"));
    // Finish leaves only the closing "0\r\n\r\n" in Body, so the test joins channel, head and body
    // without depending on where the split falls.
    EXPECT_TRUE(call.Finish(HSE_STATUS_SUCCESS));
    std::string all = channel.sent + call.Head() + call.Body();
    std::size_t end = all.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(all.substr(0, end).find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_EQ(all.substr(end + 4), "f\r\n123456789abcdef\r\n3\r\nXYZ\r\n0\r\n\r\n");
    // 18 = 5 + 10 + 3 body bytes, with the chunk framing not counted.
    EXPECT_EQ(call.BodyBytes(), 18u);
}

TEST_F(ZYTExtensionRequestTest, LongResponseToHttp10RunsToTheClose) {
    info.version = 10;
    // HTTP/1.0 with a 4-byte buffer: the 6-byte body streams without chunked encoding, so only
    // closing the connection can end it.
    ZYTExtensionRequest call(info, body, 0, 4, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    ASSERT_TRUE(Header(ecb, "200 OK", "\r\n\r\n"));
    ASSERT_TRUE(Write(ecb, "123456"));
    // False because the unframed body can end only when the connection closes; Head is then empty,
    // as everything has already been sent.
    EXPECT_FALSE(call.Finish(HSE_STATUS_SUCCESS));
    EXPECT_NE(channel.sent.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(channel.sent.substr(channel.sent.find("\r\n\r\n") + 4), "123456");
    EXPECT_TRUE(call.Head().empty());
}

TEST_F(ZYTExtensionRequestTest, ConnectionStaysOnlyWhenItCan) {
    struct Row {
        const char* name;
        bool bClientKeepAlive;
        DWORD result;
        DWORD writeFlags;
        bool bExpected;
    } rows[] = {
        {"plain", true, HSE_STATUS_SUCCESS, HSE_IO_SYNC, true},
        {"keep-conn result", true, HSE_STATUS_SUCCESS_AND_KEEP_CONN, HSE_IO_SYNC, true},
        {"client says close", false, HSE_STATUS_SUCCESS, HSE_IO_SYNC, false},
        {"extension failed", true, HSE_STATUS_ERROR, HSE_IO_SYNC, false},
        {"disconnect after send", true, HSE_STATUS_SUCCESS,
         HSE_IO_SYNC | HSE_IO_DISCONNECT_AFTER_SEND, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        info.keepAlive = row.bClientKeepAlive;
        ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
        ASSERT_TRUE(Write(call.ControlBlock(), "x", row.writeFlags));
        EXPECT_EQ(call.Finish(row.result), row.bExpected);
        // The one-byte body stays buffered, so Finish writes the head, and it carries "Connection:
        // close" exactly when Finish returns false.
        EXPECT_EQ(call.Head().find("Connection: close") != std::string::npos, !row.bExpected);
    }
}

TEST_F(ZYTExtensionRequestTest, ResponsesWithoutAHeaderOrWithoutAnything) {
    {
        // Body without a header: "200 OK" with no header of its own.
        ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
        ASSERT_TRUE(Write(call.ControlBlock(), "raw"));
        call.Finish(HSE_STATUS_SUCCESS);
        // 17 is the length of "HTTP/1.1 200 OK\r\n".
        EXPECT_EQ(call.Head().compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0);
        EXPECT_EQ(call.Body(), "raw");
    }
    {
        // Nothing at all: the server answers 500 itself.
        ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
        // The server's own 500 response is still framed, so the connection may stay open.
        EXPECT_TRUE(call.Finish(HSE_STATUS_SUCCESS));
        EXPECT_EQ(call.StatusCode(), 500u);
        EXPECT_NE(call.Body().find("sent no response"), std::string::npos);
    }
    {
        // Bytes after the header's blank line start the body.
        ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
        // "first," follows the header's blank line and becomes the start of the body, before the
        // bytes of the later write.
        ASSERT_TRUE(Header(call.ControlBlock(), "200 OK", "A: 1\r\n\r\nfirst,"));
        ASSERT_TRUE(Write(call.ControlBlock(), "second"));
        call.Finish(HSE_STATUS_SUCCESS);
        EXPECT_EQ(call.Body(), "first,second");
    }
}

TEST_F(ZYTExtensionRequestTest, HeadAndNoContentSendNoBody) {
    info.head = true;
    {
        // HEAD with a 4-byte buffer: the 10 written bytes pass the buffer, yet nothing is streamed
        // because a HEAD body is only counted.
        ZYTExtensionRequest call(info, body, 0, 4, channel, head, out);
        ASSERT_TRUE(Header(call.ControlBlock(), "200 OK", "\r\n\r\n"));
        ASSERT_TRUE(Write(call.ControlBlock(), "0123456789"));  // past the buffer, yet not sent
        EXPECT_TRUE(call.Finish(HSE_STATUS_SUCCESS));
        EXPECT_EQ(channel.calls, 0);
        // The head still announces the length a GET would have received.
        EXPECT_NE(call.Head().find("Content-Length: 10\r\n"), std::string::npos);
        EXPECT_TRUE(call.Body().empty());
    }
    info.head = false;
    {
        ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
        // A 304 answer gets neither a Content-Length nor a body, even after a write.
        ASSERT_TRUE(Header(call.ControlBlock(), "304 Not Modified", "\r\n\r\n"));
        ASSERT_TRUE(Write(call.ControlBlock(), "ignored"));
        EXPECT_TRUE(call.Finish(HSE_STATUS_SUCCESS));
        EXPECT_EQ(call.Head().find("Content-Length"), std::string::npos);
        EXPECT_TRUE(call.Body().empty());
    }
}

TEST_F(ZYTExtensionRequestTest, ClientGoneFailsTheWrites) {
    channel.gone = true;
    // Buffer 4: "1234" fits, so no send is tried yet. The fifth byte starts streaming, which meets
    // the gone client.
    ZYTExtensionRequest call(info, body, 0, 4, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    ASSERT_TRUE(Header(ecb, "200 OK", "\r\n\r\n"));
    ASSERT_TRUE(Write(ecb, "1234"));
    EXPECT_FALSE(Write(ecb, "5"));
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
    // Once the client is gone every later write fails the same way, with no further send needed.
    EXPECT_FALSE(Write(ecb, "6"));
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
    EXPECT_FALSE(call.Finish(HSE_STATUS_SUCCESS));
    // Nothing is left to send, and the connection cannot be reused.
    EXPECT_TRUE(call.Head().empty());
}

TEST_F(ZYTExtensionRequestTest, RefusesWhatItCannotDo) {
    ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    struct Row {
        const char* name;
        BOOL (*run)(EXTENSION_CONTROL_BLOCK*);
    } rows[] = {
        {"bad status", [](EXTENSION_CONTROL_BLOCK* e) { return Header(e, "OK", "\r\n\r\n"); }},
        {"status with a line break",
         [](EXTENSION_CONTROL_BLOCK* e) { return Header(e, "200 OK\r\nX: 1", "\r\n\r\n"); }},
        {"asynchronous write",
         [](EXTENSION_CONTROL_BLOCK* e) { return Write(e, "x", HSE_IO_ASYNC); }},
        {"unknown request",
         [](EXTENSION_CONTROL_BLOCK* e) {
             // 9999 is not a request code the server handles.
             return e->ServerSupportFunction(e->ConnID, 9999, nullptr, nullptr, nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing the last error first means the check sees an error set by this call and not one
        // left over.
        SetLastError(0);
        EXPECT_FALSE(row.run(ecb));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(ZYTExtensionRequestTest, MapRequestsStayInsideTheApplications) {
    ZYTExtensionRequest call(info, body, 0, 1024, channel, head, out);
    EXTENSION_CONTROL_BLOCK* ecb = call.ControlBlock();
    HSE_URL_MAPEX_INFO mapped;
    char url[] = "/shop/images/a.gif";
    ASSERT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH_EX, url, nullptr,
                                           reinterpret_cast<LPDWORD>(&mapped)));
    EXPECT_EQ(std::string(mapped.lpszPath), dir + "/shop/images/a.gif");
    // 5 is the length of "/shop", the URL prefix of the matching application, and cchMatchingPath
    // is the length of that application's directory.
    EXPECT_EQ(mapped.cchMatchingURL, 5u);
    EXPECT_EQ(mapped.cchMatchingPath, (dir + "/shop").size());

    // In place, growing the buffer after ERROR_INSUFFICIENT_BUFFER.
    std::vector<char> buffer(url, url + sizeof(url));
    // The buffer holds only the 19 bytes of the URL and its zero, too few for the mapped path.
    DWORD dwSize = static_cast<DWORD>(buffer.size());
    ASSERT_FALSE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer.data(),
                                            &dwSize, nullptr));
    ASSERT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // 19 is the 18 characters of "/shop/images/a.gif" plus the terminating zero, added after the
    // directory.
    ASSERT_EQ(dwSize, dir.size() + 19);
    buffer.resize(dwSize);
    ASSERT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer.data(),
                                           &dwSize, nullptr));
    EXPECT_EQ(std::string(buffer.data()), dir + "/shop/images/a.gif");

    // Each of these URLs climbs above the root through "..". The 4096-byte buffer rules out a size
    // failure, so both the plain and the EX request must refuse on the path alone.
    for (const char* outside : {"/../etc/passwd", "/shop/../../x", "/a/../../b"}) {
        SCOPED_TRACE(outside);
        std::vector<char> b(outside, outside + std::strlen(outside) + 1);
        b.resize(4096);
        DWORD dw = 4096;
        EXPECT_FALSE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, b.data(), &dw,
                                                nullptr));
        EXPECT_FALSE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH_EX, b.data(),
                                                nullptr, reinterpret_cast<LPDWORD>(&mapped)));
    }
}

TEST(ZYTExtensionRequestText, ParsesStatusAndHeaderText) {
    struct StatusRow {
        const char* text;
        unsigned code;
    } statuses[] = {
        {"200 OK", 200}, {"302 Object Moved", 302},
        {"404", 404},    {"599 x", 599},
        {"199 x", 0},    {"600 x", 0},
        {"20 x", 0},     {"2000 x", 0},
        {"abc", 0},      {"200 OK\n", 0},
    };
    for (const StatusRow& row : statuses) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ZYTExtensionRequest::ParseStatus(row.text), row.code);
    }
    struct HeaderRow {
        const char* text;
        const char* lines;
        const char* body;
    } headers[] = {
        {"\r\n\r\n", "", ""},
        {"\r\n\r\nbody", "", "body"},
        {"", "", ""},
        {"A: 1\r\nB: 2\r\n\r\n", "A: 1\r\nB: 2\r\n", ""},
        {"A: 1\nB: 2\n\nrest", "A: 1\r\nB: 2\r\n", "rest"},
        {"A: 1\r\n", "A: 1\r\n", ""},
        {"no colon\r\n: empty\r\nBad Name: x\r\nOK: y\r\n\r\n", "OK: y\r\n", ""},
        {"Content-Length: 5\r\ntransfer-encoding: chunked\r\nConnection: x\r\nKeep-Alive: "
         "1\r\n\r\n",
         "", ""},
    };
    for (const HeaderRow& row : headers) {
        SCOPED_TRACE(row.text);
        std::string lines;
        // The returned view points into row.text, which outlives the checks.
        std::string_view body = ZYTExtensionRequest::SplitHeaderText(row.text, lines);
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(body, row.body);
    }
}
