/*
 * Tests ZYTStaticPageConv inside ZYTTestServer's Execute callback, which receives the server's
 * control block for a request described by ZYTTestRequest. Each test builds a converter on that
 * block, drives the substitute block the way a page would, and checks what the server reports
 * back: status, log text and the confirmation body. Further tests cover the path rule alone, the
 * port and scheme cases, failures that must keep the output, and a converter with no block at all.
 */
#include "ZYTStaticPageConv.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ZYTEngineErrors.h"
#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

namespace {

// The file is read in binary mode so embedded zero bytes survive the comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rebuilds byte for byte the body that WriteContentToClient writes, so any change to that markup
// must be made here too.
std::string Confirmation(const std::string& page, const std::string& file) {
    return "OK\r\n\r\n<BR><BR><BR><HTML><BODY><FONT face=\"Verdana\" size=2><B>The script file: "
           "<BR><BR> &nbsp;&nbsp;&nbsp;&nbsp; <I><FONT color=#900000>" +
           page +
           "</FONT></I><BR><BR> is successfully converted to the static HTML file:<BR><BR> "
           "&nbsp;&nbsp;&nbsp;&nbsp; <I><A href=\"" +
           file + "\">" + file + "</A></I></B></FONT></BODY></HTML>";
}

}  // namespace

// Rows: "/site/readme" has no dot after its last '/' and gets "html" appended directly. "" becomes
// "html". result starts as "old" to show that it is replaced.
TEST(ZYTStaticPageConv, StaticPathReplacesTheLastEnding) {
    struct Row {
        const char* path;
        const char* expected;
    } rows[] = {
        {"/site/shop/page.zyt", "/site/shop/page.html"},
        {"http://host/news/news.zyt", "http://host/news/news.html"},
        {"/site/page.", "/site/page.html"},
        {"/site/readme", "/site/readmehtml"},
        {"/site.v2/page", "/site.v2/pagehtml"},
        {"/site/", "/site/html"},
        {"page.tar.zyt", "page.tar.html"},
        {"", "html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ZYTString result = "old";
        ZYTStaticPageConv::GetStaticPath(row.path, result);
        EXPECT_EQ(std::string(result.GetPtr()), row.expected);
    }
}

TEST(ZYTStaticPageConv, CapturesThePageAndWritesItBesideTheSource) {
    ZYTTestSite site;
    ZYTTestServer server(site.DocumentRoot());
    site.WriteFile("root/dir/conv.zyt", "");
    ZYTTestRequest request;
    request.method = "POST";
    request.url = "/dir/conv.zyt";
    request.body = "body!";
    request.firstChunk = 0;
    std::uint32_t code = 99;
    ZYTString captured;
    ZYTTestResponse response = server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTStaticPageConv conv(pECB);
        EXTENSION_CONTROL_BLOCK* pFake = conv.GetFakeECB();
        // The real request's fields, the converter's connection.
        EXPECT_STREQ(pFake->lpszMethod, "POST");
        // 5 is the length of "body!".
        EXPECT_EQ(pFake->cbTotalBytes, 5u);
        // The substitute block carries the converter's own handle, not the server's.
        EXPECT_NE(pFake->ConnID, pECB->ConnID);

        // Headers, variables and the body go to and come from the server...
        char status[] = "200 OK";
        char headers[] = "Content-type: text/html\r\n\r\n";
        // The header text travels in the lpdwDataType argument, as HSE_REQ_SEND_RESPONSE_HEADER
        // takes it.
        EXPECT_TRUE(pFake->ServerSupportFunction(pFake->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                                 status, nullptr,
                                                 reinterpret_cast<LPDWORD>(headers)));
        char name[] = "SERVER_NAME";
        char value[32];
        DWORD size = sizeof(value);
        EXPECT_TRUE(pFake->GetServerVariable(pFake->ConnID, name, value, &size));
        EXPECT_STREQ(value, "localhost");
        char body[16];
        DWORD read = sizeof(body);
        EXPECT_TRUE(pFake->ReadClient(pFake->ConnID, body, &read));
        EXPECT_EQ(std::string(body, read), "body!");

        // ...what the page writes stays with the converter.
        char bytes[] = {'<', 'p', '\0', '>'};
        DWORD length = sizeof(bytes);
        EXPECT_TRUE(pFake->WriteClient(pFake->ConnID, bytes, &length, 0));
        captured = conv.GetContent();
        // These are set after capture but before Flush, which copies them to the server's block;
        // the response then reports 203 and "converted".
        pFake->dwHttpStatusCode = 203;
        std::strcpy(pFake->lpszLogData, "converted");
        code = conv.Flush();
        return static_cast<DWORD>(HSE_STATUS_SUCCESS);
    });
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(std::string(captured.GetPtr(), captured.Length()), std::string("<p\0>", 4));
    // conv.zyt under dir/ gives conv.html beside it.
    EXPECT_EQ(ReadAll(site.DocumentRoot() + "dir/conv.html"), std::string("<p\0>", 4));
    // The status line comes from the header sent through the forwarded ServerSupportFunction.
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_EQ(response.statusCode, 203u);
    EXPECT_EQ(response.logData, "converted");
    EXPECT_EQ(response.body,
              Confirmation("http://localhost/dir/conv.zyt", "http://localhost/dir/conv.html"));
}

// The confirmation links to the page where it was asked: a port other than
// the scheme's default is named.
TEST(ZYTStaticPageConv, ConfirmationLinksCarryThePortAndScheme) {
    ZYTTestSite site;
    ZYTTestServer server(site.DocumentRoot());
    struct Row {
        const char* port;
        const char* https;
        const char* base;
    } rows[] = {
        {"80", "off", "http://localhost"},
        {"8080", "off", "http://localhost:8080"},
        {"443", "off", "http://localhost:443"},
        {"443", "on", "https://localhost"},
        {"8443", "ON", "https://localhost:8443"},
        {"", "off", "http://localhost"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.port) + " " + row.https);
        ZYTTestRequest request;
        request.url = "/conv.zyt";
        request.variables = {{"SERVER_PORT", row.port}, {"HTTPS", row.https}};
        std::uint32_t code = 99;
        ZYTTestResponse response = server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTStaticPageConv conv(pECB);
            // Flush is called without any page output, so only the URLs in the confirmation are
            // checked.
            code = conv.Flush();
            return static_cast<DWORD>(HSE_STATUS_SUCCESS);
        });
        EXPECT_EQ(code, 0u);
        const std::string base = row.base;
        EXPECT_EQ(response.body, Confirmation(base + "/conv.zyt", base + "/conv.html"));
    }
}

// Rows: a missing directory makes the file creation fail (ZYT_ERROR_STATIC_PAGE_SAVE). A refused
// variable and a path longer than the 260-byte buffer both give ZYT_ERROR_SERVER_CALL.
TEST(ZYTStaticPageConv, FailuresKeepTheContentAndSendNoConfirmation) {
    ZYTTestSite site;
    ZYTTestServer server(site.DocumentRoot());
    struct Row {
        const char* name;
        const char* variable;
        std::string value;
        bool refuse;
        std::uint32_t code;
    } rows[] = {
        {"unwritable static file", "PATH_TRANSLATED", site.Dir() + "missing/page.zyt", false,
         ZYT_ERROR_STATIC_PAGE_SAVE},
        {"page path refused", "PATH_TRANSLATED", "", true, ZYT_ERROR_SERVER_CALL},
        {"page path too long for the buffer", "PATH_TRANSLATED",
         site.DocumentRoot() + std::string(260, 'p'), false, ZYT_ERROR_SERVER_CALL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestRequest request;
        request.url = "/page.zyt";
        if (row.refuse) {
            request.refusedVariables.insert(row.variable);
        } else {
            request.variables[row.variable] = row.value;
        }
        std::uint32_t code = 0;
        std::uint32_t kept = 0;
        ZYTTestResponse response = server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTStaticPageConv conv(pECB);
            EXTENSION_CONTROL_BLOCK* pFake = conv.GetFakeECB();
            char bytes[] = "text";
            // 4 counts the letters of "text" without its terminator.
            DWORD length = 4;
            pFake->WriteClient(pFake->ConnID, bytes, &length, 0);
            code = conv.Flush();
            kept = conv.GetContent().Length();
            return static_cast<DWORD>(HSE_STATUS_SUCCESS);
        });
        EXPECT_EQ(code, row.code);
        // The output is emptied only after a successful write, so all four bytes are still held.
        EXPECT_EQ(kept, 4u);
        // WriteContentToClient is never reached, so the client receives an empty body.
        EXPECT_EQ(response.body, "");
    }
}

TEST(ZYTStaticPageConv, VariablesAndAConverterWithoutABlock) {
    ZYTTestSite site;
    ZYTTestServer server(site.DocumentRoot());
    ZYTTestRequest request;
    // 259 characters plus the terminator fit the 260-byte buffer; 260 characters do not.
    request.variables["LONG_259"] = std::string(259, 'v');
    request.variables["LONG_260"] = std::string(260, 'v');
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTStaticPageConv conv(pECB);
        ZYTString value;
        EXPECT_EQ(conv.GetVariable("LONG_259", value), 0u);
        EXPECT_EQ(value.Length(), 259u);
        EXPECT_EQ(conv.GetVariable("LONG_260", value),
                  static_cast<std::uint32_t>(ZYT_ERROR_SERVER_CALL));
        EXPECT_EQ(conv.GetVariable(nullptr, value),
                  static_cast<std::uint32_t>(ZYT_ERROR_NULL_POINTER));
        return static_cast<DWORD>(HSE_STATUS_SUCCESS);
    });

    // Without a server block, GetVariable and WriteContentToClient return ZYT_ERROR_NULL_POINTER
    // and the forwarding callbacks return FALSE. WriteClient still collects, since it needs only
    // the converter.
    ZYTStaticPageConv conv(nullptr);
    ZYTString value;
    EXPECT_EQ(conv.GetVariable("SERVER_NAME", value),
              static_cast<std::uint32_t>(ZYT_ERROR_NULL_POINTER));
    EXPECT_EQ(conv.WriteContentToClient(), static_cast<std::uint32_t>(ZYT_ERROR_NULL_POINTER));
    EXTENSION_CONTROL_BLOCK* pFake = conv.GetFakeECB();
    char buffer[8];
    DWORD size = sizeof(buffer);
    char name[] = "SERVER_NAME";
    EXPECT_FALSE(pFake->GetServerVariable(pFake->ConnID, name, buffer, &size));
    EXPECT_FALSE(pFake->ReadClient(pFake->ConnID, buffer, &size));
    EXPECT_FALSE(pFake->ServerSupportFunction(pFake->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, nullptr,
                                              nullptr, nullptr));
    DWORD length = 3;
    EXPECT_TRUE(pFake->WriteClient(pFake->ConnID, buffer, &length, 0));
    EXPECT_EQ(conv.GetContent().Length(), 3u);
}
