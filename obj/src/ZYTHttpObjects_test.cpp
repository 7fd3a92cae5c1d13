/*
 * Checks that the bundle hands back each pointer it was built with. It also checks that page code
 * reaching the request and response through the bundle reads parameters and cookies and writes
 * body text and a cookie.
 */
#include "ZYTHttpObjects.h"

#include <gtest/gtest.h>

#include "ZYTObjTestSupport.h"
#include "ZYTPage.h"
#include "ZYTRequest.h"
#include "ZYTResponse.h"

// The constructor takes the session before the application; the bundle keeps
// each where the page kit looks for it.
TEST(ZYTHttpObjects, BundlesTheObjectsOfARequest) {
    RunRequest(ZYTTestRequest(), [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest request(pECB);
        ZYTResponse response(pECB);
        ZYTPage page(pECB);
        int session = 0;
        int application = 0;
        ZYTSession* pSession = reinterpret_cast<ZYTSession*>(&session);
        ZYTApplication* pApplication = reinterpret_cast<ZYTApplication*>(&application);
        // Only addresses are compared below, so nothing is called through the session or
        // application pointers.
        ZYTHttpObjects objects(&request, &response, pSession, pApplication, &page);
        EXPECT_EQ(objects.pRequest, &request);
        EXPECT_EQ(objects.pResponse, &response);
        EXPECT_EQ(objects.pSession, pSession);
        EXPECT_EQ(objects.pApplication, pApplication);
        EXPECT_EQ(objects.pPage, &page);
    });
}

// Page code as the kit declares it: the objects taken from the bundle, and
// request values written through the response.
TEST(ZYTHttpObjects, PageCodeReadsTheRequestAndWritesTheResponse) {
    ZYTTestRequest request;
    request.url = "/page.zyt?name=J%C3%BCrgen&n=2";
    request.headers = {{"Cookie", "theme=dark"}};
    ZYTTestResponse got = RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest request(pECB);
        ZYTResponse response(pECB);
        ZYTPage page(pECB);
        // No session or application is given, and this page code touches neither.
        ZYTHttpObjects objects(&request, &response, nullptr, nullptr, &page);

        const ZYTRequest& Request = *objects.pRequest;
        ZYTResponse& Response = *objects.pResponse;
        ZYTString name = Request.QueryString("name");
        Response.Write("Hello ");
        Response.Write(name);
        Response.Write(", ");
        // Writes the number of values of "n", which is 1, not the value itself.
        Response.Write(Request.QueryString("n").GetCount());
        Response.Write(Request.Cookies("theme"));
        // A missing parameter writes nothing, so "dark" follows "1" directly in the expected body.
        Response.Write(Request.QueryString("missing"));
        // The cookie takes the parameter's first value and shows up as the Set-Cookie header
        // checked below.
        Response.Cookies("seen") = Request.QueryString("n");
        Response.Flush();
    });
    // The percent escapes of the query arrive in the body as raw bytes, unchanged.
    EXPECT_EQ(got.body, "Hello J\xC3\xBCrgen, 1dark");
    EXPECT_EQ(got.GetHeader("Set-Cookie"), "seen=2");
}
