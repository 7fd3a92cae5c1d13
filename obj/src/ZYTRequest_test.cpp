/*
 * Checks the request over the in-memory server: server variables read as text or as a
 * zero-terminated buffer, and body reads that mix the delivered bytes with ReadClient. It also
 * covers the form consuming the body, URL-to-path mapping with its fallbacks, and a request
 * without a control block.
 */
#include "ZYTRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ZYTObjTestSupport.h"

namespace {

// The first n bytes as a string, zero bytes included, so binary bodies compare exactly.
std::string BufferText(const ZYTBuffer& buffer, std::uint32_t n) {
    return std::string(reinterpret_cast<const char*>(buffer.GetPtr()), n);
}

}  // namespace

TEST(ZYTRequest, ServerVariables) {
    ZYTTestRequest request;
    request.variables["EMPTY_ONE"] = "";
    // At 5000 bytes, the value's size must come from the first, size-only call.
    request.variables["HTTP_X_BIG"] = std::string(5000, 'x');
    request.refusedVariables.insert("SERVER_PORT");
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        EXPECT_EQ(req.GetServerVariable("REMOTE_ADDR"), "127.0.0.1");
        EXPECT_EQ(req.GetServerVariable("HTTP_X_BIG"), std::string(5000, 'x').c_str());

        ZYTBuffer value;
        req.GetServerVariable("REQUEST_METHOD", value);
        ASSERT_EQ(value.GetSize(), 4u);
        EXPECT_EQ(std::memcmp(value.GetPtr(), "GET", 4), 0);  // with its terminator

        // A present but empty variable is one zero byte; as text it is "".
        req.GetServerVariable("EMPTY_ONE", value);
        ASSERT_EQ(value.GetSize(), 1u);
        EXPECT_EQ(value[0], 0);
        EXPECT_EQ(req.GetServerVariable("EMPTY_ONE"), "");

        // Absent or refused: "" and the caller's buffer as it was.
        for (const char* name : {"NO_SUCH_VARIABLE", "SERVER_PORT"}) {
            SCOPED_TRACE(name);
            ZYTBuffer kept;
            // Assigning the string leaves four bytes with no terminator, as the check below reads
            // them.
            kept = ZYTString("keep");
            req.GetServerVariable(name, kept);
            EXPECT_EQ(BufferText(kept, kept.GetSize()), "keep");
            EXPECT_EQ(req.GetServerVariable(name), "");
        }
    });
}

// The server reports a size, then fails to deliver the value.
TEST(ZYTRequest, ServerVariableThatFailsOnTheSecondCallIsAbsent) {
    RunRequest(ZYTTestRequest(), [](EXTENSION_CONTROL_BLOCK* pECB) {
        // A copy of the block, so only this request sees the replaced callback.
        EXTENSION_CONTROL_BLOCK flaky = *pECB;
        // The first call, made with a size of 0, gets back 6; the second fails, so the variable
        // counts as absent and the buffer keeps its contents.
        flaky.GetServerVariable = [](HCONN, LPSTR, LPVOID, LPDWORD lpdwSize) -> BOOL {
            if (*lpdwSize == 0) {
                *lpdwSize = 6;
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
            } else {
                SetLastError(ERROR_INVALID_INDEX);
            }
            return FALSE;
        };
        ZYTRequest req(&flaky);
        ZYTBuffer kept;
        kept = ZYTString("keep");
        req.GetServerVariable("HTTP_COOKIE", kept);
        EXPECT_EQ(BufferText(kept, kept.GetSize()), "keep");
        EXPECT_EQ(req.GetServerVariable("HTTP_COOKIE"), "");
    });
}

TEST(ZYTRequest, BinaryReadTakesTheDeliveredBytesThenReadsTheRest) {
    // firstChunk is how many body bytes come with the request, readPiece the most one ReadClient
    // call returns, and failReadAfter the number of body bytes after which reading fails.
    struct Row {
        const char* name;
        std::uint32_t bodySize;
        std::uint32_t firstChunk;
        std::uint32_t readPiece;
        std::uint32_t failReadAfter;
        std::uint32_t bufferSize;                // of the buffer passed in
        std::vector<std::uint32_t> counts;       // BinaryRead's count, call by call
        std::vector<std::uint32_t> results;      // what each call returns
        std::vector<std::uint32_t> bufferSizes;  // the buffer's size after each call
    };
    // "nothing delivered, small pieces" starts the buffer at 65536 bytes, then grows it to 131072
    // and then to the 200000 wanted. With 1 MiB declared and the client gone after 10 bytes, the
    // buffer stops at 65536 before shrinking to 10.
    const std::uint32_t U = ZYTTestRequest::UNLIMITED;
    // In "client gone mid-body" the first call grows the buffer to 1000, copies the 100 delivered
    // bytes, reads 64-byte pieces until failure at 300, and shrinks to 300. The second call grows
    // it to 700, reads nothing and shrinks it to 0.
    const Row rows[] = {
        {"600 delivered, 400 read", 1000, 600, U, U, 0, {0, 0}, {1000, 0}, {1000, 1000}},
        {"nothing delivered, small pieces", 200000, 0, 777, U, 0, {0}, {200000}, {200000}},
        {"all delivered", 50, U, U, U, 0, {0}, {50}, {50}},
        {"10 then the rest", 15, U, U, U, 0, {10, 10, 10}, {10, 5, 0}, {10, 10, 10}},
        {"a larger buffer keeps its size", 15, 4, 3, U, 20, {10, 0}, {10, 5}, {20, 20}},
        {"count past the end reads the rest", 15, 0, U, U, 0, {100}, {15}, {15}},
        {"across the delivered part", 30, 12, 5, U, 0, {8, 8, 0}, {8, 8, 14}, {8, 8, 14}},
        {"client gone mid-body", 1000, 100, 64, 300, 0, {0, 0}, {300, 0}, {300, 0}},
        {"client gone, large declared body", 1u << 20, 0, U, 10, 0, {0}, {10}, {10}},
        {"no body", 0, U, U, U, 0, {0}, {0}, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestRequest request;
        request.method = "POST";
        request.body = BinaryBytes(row.bodySize);
        request.firstChunk = row.firstChunk;
        request.readPiece = row.readPiece;
        request.failReadAfter = row.failReadAfter;
        std::string got;
        RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTRequest req(pECB);
            ZYTBuffer buffer(row.bufferSize);
            for (std::size_t i = 0; i < row.counts.size(); ++i) {
                SCOPED_TRACE("call " + std::to_string(i));
                const std::uint32_t n = req.BinaryRead(buffer, row.counts[i]);
                EXPECT_EQ(n, row.results[i]);
                EXPECT_EQ(buffer.GetSize(), row.bufferSizes[i]);
                got += BufferText(buffer, n);
            }
            EXPECT_EQ(req.GetTotalBytes(), row.bodySize);
            // The available count drops by exactly the bytes returned.
            EXPECT_EQ(req.GetAvailableBytes(), row.bodySize - got.size());
        });
        // Every byte read must equal the body at the same offset.
        EXPECT_TRUE(got == request.body.substr(0, got.size())) << "the bytes differ";
    }
}

// Counting the form's parameters reads the whole 7-byte body, so nothing is left for BinaryRead,
// while the total stays as declared.
TEST(ZYTRequest, TheFormConsumesTheBody) {
    ZYTTestRequest request;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "a=1&b=2";
    request.firstChunk = 3;
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        EXPECT_EQ(req.Form.GetCount(), 2u);
        ZYTBuffer buffer;
        EXPECT_EQ(req.BinaryRead(buffer, 0), 0u);
        EXPECT_EQ(req.GetAvailableBytes(), 0u);
        EXPECT_EQ(req.GetTotalBytes(), 7u);
    });
}

TEST(ZYTRequest, MapPath) {
    const std::string root = TestDocumentRoot();
    const std::string longName(300, 'n');
    // A path without a leading "/" gets one, so "" maps to the root's "/". A refused extended
    // request falls back to the request in place, and the result is empty when both are refused or
    // the server will not map the URL.
    struct Row {
        const char* name;
        std::string path;
        std::set<DWORD> refused;
        std::string expected;
    } rows[] = {
        {"relative", "images/a.gif", {}, root + "/images/a.gif"},
        {"absolute", "/images/a.gif", {}, root + "/images/a.gif"},
        {"empty", "", {}, root + "/"},
        {"extended request refused",
         "images/a.gif",
         {HSE_REQ_MAP_URL_TO_PATH_EX},
         root + "/images/a.gif"},
        {"both refused", "images/a.gif", {HSE_REQ_MAP_URL_TO_PATH_EX, HSE_REQ_MAP_URL_TO_PATH}, ""},
        {"not mappable", "/a/../../etc", {}, ""},
        // Longer than the mapping record holds: the request in place gets
        // the room the server asks for.
        {"long path", longName, {}, root + "/" + longName},
        {"long path, in place only", longName, {HSE_REQ_MAP_URL_TO_PATH_EX}, root + "/" + longName},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestRequest request;
        request.refusedRequests = row.refused;
        RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTRequest req(pECB);
            EXPECT_EQ(std::string(req.MapPath(row.path.c_str()).GetPtr()), row.expected);
        });
    }
}

TEST(ZYTRequest, CopiesTheQueryAndContentTypeAtConstruction) {
    ZYTTestRequest request;
    request.url = "/page.zyt?x=1&y";
    request.headers = {{"Content-Type", "text/plain; charset=UTF-8"}};
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        EXPECT_EQ(req.RawQueryString, "x=1&y");
        EXPECT_EQ(req.ContentType, "text/plain; charset=UTF-8");
    });

    // Without a control block each call checked here gives 0 or the empty string.
    ZYTRequest none(nullptr);
    ZYTBuffer buffer;
    EXPECT_EQ(none.BinaryRead(buffer, 0), 0u);
    EXPECT_EQ(none.GetServerVariable("REMOTE_ADDR"), "");
    EXPECT_EQ(none.MapPath("x"), "");
    EXPECT_EQ(none.QueryString.GetCount(), 0u);
    EXPECT_EQ(none.Cookies.GetCount(), 0u);
}
