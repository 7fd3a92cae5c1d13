/*
 * Checks that query strings and URL-encoded request bodies become parameter sets, and that the
 * form parses only the part of the body still unread. Each case builds a request for the in-memory
 * server, runs the check as its extension through RunRequest, and compares the set as RenderParams
 * text.
 */
#include "ZYTForm.h"

#include <gtest/gtest.h>

#include <string>

#include "ZYTObjTestSupport.h"
#include "ZYTRequest.h"

// Expected texts list names in byte order, as the rows show: the empty name before "a", and "Name"
// before "name". An empty piece from "&&" or a trailing "&" counts as a pair with an empty name,
// and only the first "=" splits a name from its value.
TEST(ZYTQueryString, ParsesPairs) {
    struct Row {
        const char* query;
        const char* expected;
    } rows[] = {
        {"a=1&b=2&a=3", "a=[\"1\",\"3\"];b=[\"2\"]"},
        {"flag", "flag=[\"\"]"},
        {"x=&y", "x=[\"\"];y=[\"\"]"},
        {"a=1&&b=2", "=[\"\"];a=[\"1\"];b=[\"2\"]"},
        {"a=1&", "=[\"\"];a=[\"1\"]"},
        {"&", "=[\"\",\"\"]"},
        {"=v", "=[\"v\"]"},
        {"n=a%3Db=c", "n=[\"a=b=c\"]"},
        {"n=a=b", "n=[\"a=b\"]"},
        {"Name=1&name=2", "Name=[\"1\"];name=[\"2\"]"},
        {"q=hello+world%21", "q=[\"hello world!\"]"},
        {"%41%42=%4a", "AB=[\"J\"]"},
        // A "%" without two characters after it stays as it is.
        {"a=%&b=%4", "a=[\"%\"];b=[\"%4\"]"},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        ZYTTestRequest request;
        request.url = std::string("/page.zyt?") + row.query;
        RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTRequest req(pECB);
            EXPECT_EQ(RenderParams(req.QueryString), row.expected);
        });
    }
}

// Only the exact lower-case type is parsed, with or without parameters after it. A first chunk of
// 2 bytes followed by 3-byte reads still yields the whole body.
TEST(ZYTForm, ParsesUrlEncodedBodiesOnly) {
    struct Row {
        const char* contentType;
        std::uint32_t firstChunk;
        const char* expected;
    } rows[] = {
        {"application/x-www-form-urlencoded", ZYTTestRequest::UNLIMITED, "a=[\"1\"];b=[\"x y\"]"},
        {"application/x-www-form-urlencoded; charset=UTF-8", 2, "a=[\"1\"];b=[\"x y\"]"},
        {"text/plain", ZYTTestRequest::UNLIMITED, ""},
        {"Application/X-WWW-Form-Urlencoded", ZYTTestRequest::UNLIMITED, ""},
        {"", ZYTTestRequest::UNLIMITED, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.contentType);
        ZYTTestRequest request;
        request.method = "POST";
        request.headers = {{"Content-Type", row.contentType}};
        request.body = "a=1&b=x+y";
        request.firstChunk = row.firstChunk;
        request.readPiece = 3;
        RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTRequest req(pECB);
            EXPECT_EQ(RenderParams(req.Form), row.expected);
            EXPECT_EQ(req.Form.Files.GetCount(), 0u);
        });
    }
}

// Reading 7 bytes first consumes "skip=1&", so the form parses only "a=2".
TEST(ZYTForm, GetsOnlyTheBodyTheResponseLeft) {
    ZYTTestRequest request;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "skip=1&a=2";
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        ZYTBuffer first;
        ASSERT_EQ(req.BinaryRead(first, 7), 7u);
        EXPECT_EQ(RenderParams(req.Form), "a=[\"2\"]");
    });
}
