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
        ZYTHttpObjects objects(&request, &response, pSession, pApplication, &page);
        EXPECT_EQ(objects.pRequest, &request);
        EXPECT_EQ(objects.pResponse, &response);
        EXPECT_EQ(objects.pSession, pSession);
        EXPECT_EQ(objects.pApplication, pApplication);
        EXPECT_EQ(objects.pPage, &page);
    });
}
