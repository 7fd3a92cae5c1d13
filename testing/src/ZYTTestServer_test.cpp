/*
 * Tests ZYTTestServer, which runs a handler callback against an EXTENSION_CONTROL_BLOCK built from
 * a ZYTTestRequest and returns what the handler did as a ZYTTestResponse. The fixture uses
 * /srv/www as document root and maps an application at /shop to /srv/shop/. The cases cover server
 * variables, the body arriving in a first chunk and then in read pieces, simulated client loss
 * during reads and writes, header sending rules, URL-to-path mapping, and use of one server from
 * several threads at once. AskVariable and Write wrap the raw callbacks in the way an extension
 * calls them.
 */
#include "ZYTTestServer.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Asks for a server variable the way the extension does: a first call with a
// small buffer, a second with the size the server reported.
bool AskVariable(EXTENSION_CONTROL_BLOCK* ecb, const char* name, std::string& value) {
    // A 4-byte buffer is too small for most values, so the ERROR_INSUFFICIENT_BUFFER retry path
    // gets exercised. The code expects the reported size to count the terminating NUL, hence
    // dwSize - 1 below. For example, "POST" reports 5, and the second call fills 4 characters plus
    // the NUL; "t" fits the first call with a size of 2.
    std::vector<char> buffer(4);
    DWORD dwSize = static_cast<DWORD>(buffer.size());
    if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &dwSize)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return false;
        }
        buffer.resize(dwSize);
        if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &dwSize)) {
            return false;
        }
    }
    value.assign(buffer.data(), dwSize - 1);
    return true;
}

// The HSE_IO_SYNC flag passed here is what the response records in writeFlags.
bool Write(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) {
    DWORD dwBytes = static_cast<DWORD>(text.size());
    return ecb->WriteClient(ecb->ConnID, const_cast<char*>(text.data()), &dwBytes, HSE_IO_SYNC);
}

class ZYTTestServerTest : public ::testing::Test {
protected:
    ZYTTestServerTest() : server("/srv/www") { server.AddApplication("/shop", "/srv/shop/"); }
    ZYTTestServer server;
};

}  // namespace

// REMOTE_ADDR must fail with ERROR_INVALID_INDEX because refusedVariables lists it, just like an
// unknown name. The lower-case http_user_agent checks that variable names are matched
// case-insensitively. SERVER_PORT comes from request.variables, and CONTENT_LENGTH 5 is the size
// of "hello". Because /shop is an application, PATH_TRANSLATED maps under /srv/shop/, and ALL_HTTP
// lists only the Cookie and User-Agent headers, without Content-Type.
TEST_F(ZYTTestServerTest, ServerVariablesFollowTheRequest) {
    ZYTTestRequest request;
    request.method = "POST";
    request.url = "/shop/cart.zyt/extra?item=7";
    request.headers = {{"Cookie", "a=1"}, {"User-Agent", "t"}, {"Content-Type", "text/plain"}};
    request.body = "hello";
    request.variables["SERVER_PORT"] = "8080";
    request.refusedVariables = {"REMOTE_ADDR"};
    struct Row {
        const char* name;
        const char* value;  // null: the call fails
    } rows[] = {
        {"REQUEST_METHOD", "POST"},
        {"QUERY_STRING", "item=7"},
        {"SCRIPT_NAME", "/shop/cart.zyt"},
        {"PATH_INFO", "/shop/cart.zyt/extra"},
        {"PATH_TRANSLATED", "/srv/shop/cart.zyt/extra"},
        {"APPL_MD_PATH", "/LM/W3SVC/1/ROOT/shop"},
        {"APPL_PHYSICAL_PATH", "/srv/shop/"},
        {"CONTENT_TYPE", "text/plain"},
        {"CONTENT_LENGTH", "5"},
        {"HTTP_COOKIE", "a=1"},
        {"http_user_agent", "t"},
        {"ALL_HTTP", "HTTP_COOKIE:a=1\nHTTP_USER_AGENT:t\n"},
        {"SERVER_PORT", "8080"},
        {"REMOTE_ADDR", nullptr},
        {"NO_SUCH_VARIABLE", nullptr},
    };
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        EXPECT_STREQ(ecb->lpszMethod, "POST");
        EXPECT_STREQ(ecb->lpszQueryString, "item=7");
        EXPECT_STREQ(ecb->lpszPathInfo, "/shop/cart.zyt/extra");
        EXPECT_STREQ(ecb->lpszPathTranslated, "/srv/shop/cart.zyt/extra");
        EXPECT_STREQ(ecb->lpszContentType, "text/plain");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::string value;
            bool bFound = AskVariable(ecb, row.name, value);
            EXPECT_EQ(bFound, row.value != nullptr);
            if (row.value != nullptr) {
                EXPECT_EQ(value, row.value);
            } else {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
            }
        }
        return HSE_STATUS_SUCCESS;
    });
}

// A URL outside /shop falls to the root application, whose metabase path has no suffix, and the
// URL translates under the document root. With nothing after the script, SCRIPT_NAME equals
// PATH_INFO.
TEST_F(ZYTTestServerTest, RootApplicationAndScriptWithoutExtraPath) {
    ZYTTestRequest request;
    request.url = "/dir/Page.ZYT";
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        std::string script, mdPath;
        EXPECT_TRUE(AskVariable(ecb, "SCRIPT_NAME", script));
        EXPECT_TRUE(AskVariable(ecb, "APPL_MD_PATH", mdPath));
        EXPECT_EQ(script, ecb->lpszPathInfo);
        EXPECT_EQ(mdPath, "/LM/W3SVC/1/ROOT");
        EXPECT_STREQ(ecb->lpszPathTranslated, "/srv/www/dir/Page.ZYT");
        return HSE_STATUS_SUCCESS;
    });
}

// Of the 20 body bytes, 6 arrive in lpbData; the remaining 14 come back in pieces of at most
// readPiece, even though the buffer holds 100, giving 4, 4, 4, 2. A successful read with a size of
// 0 marks the end. bytesRead counts all 20 bytes, first chunk included.
TEST_F(ZYTTestServerTest, BodyArrivesInAFirstChunkAndThenInPieces) {
    ZYTTestRequest request;
    request.body = "0123456789abcdefghij";
    request.firstChunk = 6;
    request.readPiece = 4;
    ZYTTestResponse response = server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        EXPECT_EQ(ecb->cbTotalBytes, 20u);
        EXPECT_EQ(ecb->cbAvailable, 6u);
        std::string body(reinterpret_cast<char*>(ecb->lpbData), ecb->cbAvailable);
        std::vector<DWORD> pieces;
        for (;;) {
            char buffer[100];
            DWORD dwSize = sizeof(buffer);
            EXPECT_TRUE(ecb->ReadClient(ecb->ConnID, buffer, &dwSize));
            if (dwSize == 0) {
                break;
            }
            pieces.push_back(dwSize);
            body.append(buffer, dwSize);
        }
        EXPECT_EQ(body, request.body);
        EXPECT_EQ(pieces, (std::vector<DWORD>{4, 4, 4, 2}));
        return HSE_STATUS_SUCCESS;
    });
    EXPECT_EQ(response.bytesRead, 20u);
}

// failReadAfter includes the first chunk: 2 bytes arrive up front, the first read gives 3 more to
// reach 5, and the next read fails as if the client had gone.
TEST_F(ZYTTestServerTest, ClientGoneWhileReading) {
    ZYTTestRequest request;
    request.body = std::string(10, 'x');
    request.firstChunk = 2;
    request.failReadAfter = 5;
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        char buffer[100];
        DWORD dwSize = sizeof(buffer);
        EXPECT_TRUE(ecb->ReadClient(ecb->ConnID, buffer, &dwSize));
        EXPECT_EQ(dwSize, 3u);
        dwSize = sizeof(buffer);
        EXPECT_FALSE(ecb->ReadClient(ecb->ConnID, buffer, &dwSize));
        EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
        return HSE_STATUS_SUCCESS;
    });
}

// The plain header call takes the status as the buffer and the header text through the last
// argument. The EX call's lengths are exact: "201 Created" is 11 characters, and the header block
// is 8 + 17 + 2 = 27. The response keeps the later status and headers. headerSends is 3, which
// means the refused attempt after the body is counted too. GetHeader finds "Set-Cookie" by its
// lower-case name.
TEST_F(ZYTTestServerTest, RecordsHeadersAndBodyAndRefusesAHeaderAfterTheBody) {
    ZYTTestResponse response = server.Execute({}, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        DWORD dwSize = 6;
        EXPECT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                               const_cast<char*>("200 OK"), &dwSize,
                                               reinterpret_cast<LPDWORD>(const_cast<char*>("\r\n\r\n"))));
        HSE_SEND_HEADER_EX_INFO info{"201 Created", "X-A: 1\r\nSet-Cookie: c=2\r\n\r\n", 11, 27,
                                     FALSE};
        EXPECT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info,
                                               nullptr, nullptr));
        EXPECT_TRUE(Write(ecb, "ab"));
        EXPECT_FALSE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                                const_cast<char*>("200 OK"), &dwSize, nullptr));
        EXPECT_TRUE(Write(ecb, "cd"));
        ecb->dwHttpStatusCode = 201;
        std::strcpy(ecb->lpszLogData, "logged");
        return HSE_STATUS_SUCCESS;
    });
    EXPECT_EQ(response.result, HSE_STATUS_SUCCESS);
    EXPECT_EQ(response.statusCode, 201u);
    EXPECT_EQ(response.status, "201 Created");
    EXPECT_EQ(response.statusSize, 11u);
    EXPECT_EQ(response.GetHeader("set-cookie"), "c=2");
    EXPECT_EQ(response.headers, "X-A: 1\r\nSet-Cookie: c=2\r\n\r\n");
    EXPECT_EQ(response.headerSends, 3);
    EXPECT_EQ(response.body, "abcd");
    EXPECT_EQ(response.writeFlags, (std::vector<DWORD>{HSE_IO_SYNC, HSE_IO_SYNC}));
    EXPECT_EQ(response.logData, "logged");
}

// With a limit of 5, "abc" goes through; "defg" records only "de" before failing, and after that
// even an empty write fails.
TEST_F(ZYTTestServerTest, ClientGoneWhileWriting) {
    ZYTTestRequest request;
    request.failWriteAfter = 5;
    ZYTTestResponse response = server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        EXPECT_TRUE(Write(ecb, "abc"));
        EXPECT_FALSE(Write(ecb, "defg"));
        EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
        EXPECT_FALSE(Write(ecb, ""));
        return HSE_STATUS_SUCCESS;
    });
    EXPECT_EQ(response.body, "abcde");
}

// The in-place mapping reads the URL from the buffer and writes the path back over it. With only 8
// bytes it fails and reports the size it needs, NUL included: 16 for "/srv/shop/a.zyt".
// "/shopping/b.zyt" does not fall under the /shop application, so it maps under the document root,
// and a URL with a ".." segment is refused.
TEST_F(ZYTTestServerTest, MapsUrlsInPlaceAndIntoTheRecord) {
    server.Execute({}, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        char buffer[HSE_MAX_PATH] = "/shop/a.zyt";
        DWORD dwSize = 8;
        EXPECT_FALSE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer,
                                                &dwSize, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(dwSize, sizeof("/srv/shop/a.zyt"));
        dwSize = sizeof(buffer);
        EXPECT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer,
                                               &dwSize, nullptr));
        EXPECT_STREQ(buffer, "/srv/shop/a.zyt");

        HSE_URL_MAPEX_INFO info;
        EXPECT_TRUE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH_EX,
                                               const_cast<char*>("/shopping/b.zyt"), nullptr,
                                               reinterpret_cast<LPDWORD>(&info)));
        EXPECT_STREQ(info.lpszPath, "/srv/www/shopping/b.zyt");
        EXPECT_FALSE(ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH_EX,
                                                const_cast<char*>("/shop/../etc/passwd"), nullptr,
                                                reinterpret_cast<LPDWORD>(&info)));
        return HSE_STATUS_SUCCESS;
    });
}

// Eight threads each send 50 requests with distinct URLs, and the handler echoes back the path and
// query. Each thread writes only its own slot of bodies, and only on the first mismatch, so no
// lock is needed. All slots empty means no handler saw another request's data.
TEST_F(ZYTTestServerTest, ManyThreadsGetTheirOwnRequests) {
    std::vector<std::thread> threads;
    std::vector<std::string> bodies(8);
    for (std::size_t t = 0; t < bodies.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                ZYTTestRequest request;
                request.url = "/p" + std::to_string(t) + ".zyt?i=" + std::to_string(i);
                ZYTTestResponse response =
                    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
                        std::string query;
                        AskVariable(ecb, "QUERY_STRING", query);
                        Write(ecb, std::string(ecb->lpszPathInfo) + "?" + query);
                        return HSE_STATUS_SUCCESS;
                    });
                if (response.body != request.url) {
                    bodies[t] = response.body;
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& body : bodies) {
        EXPECT_EQ(body, "");
    }
}
