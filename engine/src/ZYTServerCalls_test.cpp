/*
 * Checks the two buffer-growing server calls against the test server rooted at /srv/www: a name
 * too long for a short buffer comes back whole from both calls. It also checks that refused
 * variables, unknown variables and refused mapping requests return false and leave the result
 * string as it was.
 */
#include "ZYTServerCalls.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestServer.h"

TEST(ZYTServerCalls, LongValuesAreFetchedWithALargerBuffer) {
    ZYTTestServer server("/srv/www");
    // The name is 1 + 700 + 4 = 705 characters, so both SCRIPT_NAME and the mapped path are long;
    // the test's name says such values are fetched with the larger buffer.
    const std::string longName = "/" + std::string(700, 'n') + ".zyt";
    ZYTTestRequest request;
    request.url = longName;
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        ZYTString strValue;
        EXPECT_TRUE(ReadServerVariable(ecb, "SCRIPT_NAME", strValue));
        EXPECT_EQ(strValue, longName);
        ZYTString strPath;
        EXPECT_TRUE(MapUrlToPath(ecb, strValue, strPath));
        EXPECT_EQ(strPath, "/srv/www" + longName);
        // Reusing strPath shows that a second mapping replaces the earlier result rather than
        // appending to it.
        EXPECT_TRUE(MapUrlToPath(ecb, "/a.zyt", strPath));
        EXPECT_EQ(strPath, "/srv/www/a.zyt");
        return HSE_STATUS_SUCCESS;
    });
}

TEST(ZYTServerCalls, RefusalsLeaveTheResultUnchanged) {
    ZYTTestServer server("/srv/www");
    ZYTTestRequest request;
    request.refusedVariables = {"SCRIPT_NAME"};
    request.refusedRequests = {HSE_REQ_MAP_URL_TO_PATH};
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        ZYTString strValue = "before";
        EXPECT_FALSE(ReadServerVariable(ecb, "SCRIPT_NAME", strValue));
        // A variable the server does not know fails the same way as a refused one.
        EXPECT_FALSE(ReadServerVariable(ecb, "NO_SUCH_VARIABLE", strValue));
        EXPECT_FALSE(MapUrlToPath(ecb, "/a.zyt", strValue));
        EXPECT_EQ(strValue, "before");
        return HSE_STATUS_SUCCESS;
    });
}
