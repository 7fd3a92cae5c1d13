/*
 * Checks lookups by name and by index and the shared null parameter. It also checks reading a
 * parameter as its first value, parsing a byte range that may hold a zero byte, and the cap on how
 * many pairs one set takes.
 */
#include "ZYTParam.h"

#include <gtest/gtest.h>

#include <string>

#include "ZYTObjTestSupport.h"
#include "ZYTRequest.h"

TEST(ZYTParamSet, LookupsAndTheNullParameter) {
    ZYTTestRequest request;
    request.url = "/page.zyt?a=1&b=2&a=3";
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        // The first use already sees the parsed parameters.
        EXPECT_EQ(req.QueryString.GetCount(), 2u);
        // Lookup by name; "a" holds "1" and "3" in query order.
        const ZYTParam& a = req.QueryString("a");
        EXPECT_EQ(a.GetName(), "a");
        EXPECT_EQ(static_cast<const ZYTString&>(a), "1");
        EXPECT_EQ(a[1], "3");
        // An index past the last value gives the empty string, not a fault.
        EXPECT_EQ(a.GetValue(2), "");
        EXPECT_EQ(req.QueryString[1].GetName(), "b");

        // An unknown name, a name differing only in case and an index past the end all give the
        // null parameter, with no name and no values.
        for (const ZYTParam* missing :
             {&req.QueryString("zzz"), &req.QueryString("A"), &req.QueryString.GetParam(5)}) {
            EXPECT_EQ(missing->GetCount(), 0u);
            EXPECT_EQ(missing->GetName(), "");
            EXPECT_EQ(static_cast<const ZYTString&>(*missing), "");
        }

        // Parsed once: a later change of the source has no effect.
        req.RawQueryString = "z=9";
        // RawQueryString was replaced after GetCount had parsed the set, so "z" is not found.
        EXPECT_EQ(req.QueryString("z").GetCount(), 0u);
    });
}

// What a page author writes without a cast: comparisons, numbers and copies
// of the first value.
TEST(ZYTParam, ReadsLikeItsFirstValue) {
    ZYTTestRequest request;
    request.url = "/page.zyt?go=1&rows=25&ratio=0.5&rows=7&empty=";
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        EXPECT_TRUE(req.QueryString("go") == "1");
        EXPECT_FALSE(req.QueryString("go") != "1");
        EXPECT_TRUE(req.QueryString("go") != ZYTString("2"));
        // A null pointer compares unequal even to a present value.
        EXPECT_FALSE(req.QueryString("go") == static_cast<const char*>(nullptr));
        // "rows" has the values 25 and 7; the numbers come from the first.
        EXPECT_EQ(req.QueryString("rows").GetIntVal(), 25);
        EXPECT_EQ(req.QueryString("rows").GetInt64Val(), 25);
        EXPECT_DOUBLE_EQ(req.QueryString("ratio").GetDoubleVal(), 0.5);
        EXPECT_EQ(req.QueryString("missing").GetIntVal(), 0);
        EXPECT_TRUE(req.QueryString("missing").IsEmpty());
        // "empty=" is present with one empty value and still counts as empty.
        EXPECT_TRUE(req.QueryString("empty").IsEmpty());
        EXPECT_FALSE(req.QueryString("go").IsEmpty());
        ZYTString copy = req.QueryString("rows");
        EXPECT_EQ(copy, "25");
        EXPECT_EQ(req.QueryString("rows").GetString(), "25");
    });
}

TEST(ZYTParamSet, MakeListsTakesTheGivenBytesUpToAZeroByte) {
    // The zero byte sits after "b=2", so "&c=3" is never reached, whatever length is passed.
    static const char text[] = "a=1&b=2\0&c=3";
    // With 5 bytes the text is "a=1&b", and a piece without "=" becomes a name with one empty
    // value. TEXT_LENGTH has the text measured up to its zero byte.
    struct Row {
        const char* name;
        const char* text;
        std::uint32_t length;
        const char* expected;
    } rows[] = {
        {"whole text", text, sizeof(text) - 1, "a=[\"1\"];b=[\"2\"]"},
        {"own length", text, ZYTParamSet::TEXT_LENGTH, "a=[\"1\"];b=[\"2\"]"},
        {"first bytes", text, 3, "a=[\"1\"]"},
        {"cut in a name", text, 5, "a=[\"1\"];b=[\"\"]"},
        {"null text", nullptr, 5, ""},
        {"zero length", text, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunRequest(ZYTTestRequest(), [&](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTRequest req(pECB);
            req.QueryString.MakeLists(row.text, row.length);
            EXPECT_EQ(RenderParams(req.QueryString), row.expected);
        });
    }
}

// A client cannot make one set hold more than MAX_PAIRS values, and names in
// descending order (every insertion at the front) still parse.
TEST(ZYTParamSet, TakesAtMostMaxPairs) {
    // The loop counts down from total, so the first pair parsed carries the highest number.
    const std::uint32_t total = ZYTParamSet::MAX_PAIRS + 500;
    std::string query;
    for (std::uint32_t i = total; i > 0; --i) {
        query += (query.empty() ? "k" : "&k") + std::to_string(100000 + i) + "=v";
    }
    ZYTTestRequest request;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The body holds the same pairs with "extra=1" after them, so the form hits the cap too.
    request.body = query + "&extra=1";
    request.url = "/page.zyt?" + query;
    RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        for (const ZYTParamSet* set : {static_cast<const ZYTParamSet*>(&req.QueryString),
                                       static_cast<const ZYTParamSet*>(&req.Form)}) {
            EXPECT_EQ(set->GetCount(), ZYTParamSet::MAX_PAIRS);
            // The first pair is kept with its one value, while "extra", past the cap, is dropped.
            EXPECT_EQ(set->GetParam(("k" + std::to_string(100000 + total)).c_str()).GetCount(), 1u);
            EXPECT_EQ(set->GetParam("extra").GetCount(), 0u);
        }
    });
}
