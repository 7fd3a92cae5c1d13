/*
 * Checks the request cookie parser through a simulated request, the segment walk of a single
 * cookie, and the response cookie set. Parsed results are compared as rendered text, so each row
 * states the expected cookies in index order with null cookies marked.
 */
#include "ZYTCookie.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ZYTException.h"
#include "ZYTObjTestSupport.h"
#include "ZYTRequest.h"

namespace {

// Copies by length, so any text after an embedded zero byte is still compared.
std::string Text(const ZYTString& str) {
    return std::string(str.GetPtr(), str.Length());
}

// The set as text: name=value per cookie in index order, "!" after a null
// cookie, ";" between.
std::string Render(const ZYTGetCookieSet& cookies) {
    std::string text;
    for (std::uint32_t i = 0; i < cookies.GetCount(); ++i) {
        const ZYTGetCookie& cookie = cookies[i];
        text += (i == 0 ? "" : ";") + Text(cookie.Name) + "=" + Text(cookie.Value) +
                (cookie.IsNull() ? "!" : "");
    }
    return text;
}

// Passes only when the call throws a system exception with the out-of-range code; other exception
// types escape the test.
void ExpectOutOfRange(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const ZYTSystemException& e) {
        EXPECT_EQ(e.GetCode(), ZYTSystemException::CODE_OUT_OF_RANGE);
    }
}

}  // namespace

TEST(ZYTGetCookieSet, ParsesTheCookieHeader) {
    struct Row {
        const char* name;
        std::string header;
        const char* expected;
    } rows[] = {
        {"two cookies", "a=1; b=x%20y", "a=1;b=x y"},
        {"an empty segment is a null cookie", "a=1;;b=2", "=!;a=1;b=2"},
        {"only separators", ";", "=!"},
        {"the last one wins", "a=1; a=2", "a=2"},
        {"a name alone", "flag", "flag="},
        {"a name alone replaces", "a=1;a", "a="},
        {"no trimming before '='", "a =1", "a =1"},
        {"leading spaces only", "  a=1 ", "a=1 "},
        {"a trailing separator and space", "a=1; ", "=;a=1"},
        {"split at the first '='", "a=b=c", "a=b=c"},
        {"names decoded too", "%41+b=%42", "A b=B"},
        {"a lone '%' stays", "x=%", "x=%"},
        {"a zero byte ends the header", std::string("a=1\0;b=2", 8), "a=1"},
        {"empty", "", ""},
    };
    // Rows set the HTTP_COOKIE variable directly; the lookup test below sends a Cookie header
    // instead.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestRequest request;
        request.variables["HTTP_COOKIE"] = row.header;
        RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTRequest req(pECB);
            // Rendering calls GetCount first, which triggers the parse.
            EXPECT_EQ(Render(req.Cookies), row.expected);
        });
    }
}

TEST(ZYTGetCookieSet, LookupsAndTheNullCookie) {
    ZYTTestRequest request;
    request.headers = {{"Cookie", "a=1; b=x%20y"}};
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        // The first call already counts the parsed cookies.
        EXPECT_EQ(req.Cookies.GetCount(), 2u);
        EXPECT_FALSE(req.Cookies("b").IsNull());
        EXPECT_EQ(static_cast<const ZYTString&>(req.Cookies("b")), "x y");
        const ZYTGetCookie& none = req.Cookies("c");
        EXPECT_TRUE(none.IsNull());
        EXPECT_EQ(none.Value, "");
        EXPECT_EQ(none.Name, "");
        // Index 2 is one past the two parsed cookies.
        ExpectOutOfRange([&] { req.Cookies.GetCookie(2); });
    });

    // No cookie header at all.
    RunRequest(ZYTTestRequest(), [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        req.Cookies.m_bThrowExceptions = false;  // out of range throws anyway
        EXPECT_EQ(req.Cookies.GetCount(), 0u);
        EXPECT_TRUE(req.Cookies("a").IsNull());
        EXPECT_EQ(req.Cookies("a").Value, "");
        ExpectOutOfRange([&] { req.Cookies[0]; });
    });
}

TEST(ZYTGetCookie, InitCookieWalksSegments) {
    // The literal holds "a=1", an empty segment and " b", followed by the array's own terminator;
    // each returned pointer is one past the segment just read.
    char text[] = "a=1\0\0 b";
    ZYTGetCookie first;
    ZYTGetCookie second;
    ZYTGetCookie third;
    char* p = first.InitCookie(text);
    EXPECT_EQ(p, text + 4);
    p = second.InitCookie(p);
    EXPECT_EQ(p, text + 5);
    EXPECT_TRUE(second.IsNull());
    p = third.InitCookie(p);
    // The value 8 is one past the array's implicit final zero, where a further walk would begin.
    EXPECT_EQ(p, text + 8);
    EXPECT_EQ(first.Name, "a");
    EXPECT_EQ(first.Value, "1");
    EXPECT_EQ(third.Name, "b");
    EXPECT_FALSE(third.IsNull());
}

TEST(ZYTSetCookieSet, CreatesCookiesOnFirstUse) {
    ZYTSetCookieSet cookies;
    ZYTSetCookie& x = cookies("x");
    // GetCookie and the call operator reach the same stored cookie.
    EXPECT_EQ(&cookies.GetCookie("x"), &x);
    EXPECT_EQ(x.Value, "");
    EXPECT_EQ(x = "v", "v");
    EXPECT_EQ(cookies("x").Value, "v");
    x = ZYTString("w");
    EXPECT_EQ(static_cast<const ZYTString&>(x), "w");
    // A new cookie has a null expiry date and Secure set to false.
    EXPECT_TRUE(x.Expires.GetDate().IsNull());
    EXPECT_FALSE(x.Secure);

    cookies("b");
    cookies("a");
    ASSERT_EQ(cookies.GetCount(), 3u);
    // Cookies are indexed in name order, so "a", added last, is at index 0.
    EXPECT_EQ(cookies[0].Name, "a");
    EXPECT_EQ(cookies[2].Name, "x");
    // Adding cookies moves none: the first reference is still good.
    EXPECT_EQ(x.Value, "w");
    ExpectOutOfRange([&] { cookies[3]; });
}
