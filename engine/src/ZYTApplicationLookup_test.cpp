/*
 * Tests GetAppID's mapping from an application path to an identifier and GetApplicationEngine's
 * sharing of engines, each over a control block from the in-memory test server. WithApplication
 * makes one request per path and runs the checks inside the server's Execute callback, the only
 * place the control block is valid. The fixture empties the process-wide EngineMap under its lock
 * before and after each engine test, so pointers and counts compare only engines made by that
 * test.
 */
#include "ZYTApplicationLookup.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTEngineErrors.h"
#include "ZYTTestServer.h"
#include "ZYTThreadLock.h"

namespace {

// Runs fn with a control block whose "APPL_MD_PATH" is mdPath.
template <class Fn>
void WithApplication(const std::string& mdPath, Fn fn) {
    ZYTTestServer server("/srv/www");
    ZYTTestRequest request;
    request.variables["APPL_MD_PATH"] = mdPath;
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        fn(ecb);
        // fn returns nothing, so the wrapper gives Execute the status it expects from an
        // extension.
        return HSE_STATUS_SUCCESS;
    });
}

// Engines live in the process-wide map of this test program; each test
// starts and ends with it empty.
class ZYTApplicationLookupTest : public ::testing::Test {
protected:
    void SetUp() override { ClearEngines(); }
    void TearDown() override { ClearEngines(); }
    static void ClearEngines() {
        // Taken under the map's own lock, as every access to EngineMap is.
        ZYTThreadLockHandler hold(EngineMap);
        hold.Lock();
        EngineMap.RemoveAll(true);
    }
};

}  // namespace

TEST(ZYTApplicationLookup, IdentifierFromTheApplicationPath) {
    // After the four-character prefix this path leaves 613 characters, more than the 256-byte
    // stack buffer, so this row takes GetAppID's heap branch; the 'A's also check that lowering
    // happens there.
    const std::string longPath = "/LM/W3SVC/1/ROOT/" + std::string(600, 'A');
    struct Row {
        std::string path;
        std::string id;
    } rows[] = {
        {"/LM/W3SVC/1/ROOT", "w3svc_1_root"},
        {"/LM/W3SVC/1/ROOT/Shop", "w3svc_1_root_shop"},
        {"/LM/W3SVC/1/Root", "w3svc_1_root"},
        {"/LM/W3SVC/2/ROOT/a/B/c", "w3svc_2_root_a_b_c"},
        {"/LM/", ""},
        {"/LM", ""},
        {longPath, "w3svc_1_root_" + std::string(600, 'a')},
    };
    for (const Row& row : rows) {
        // Only the first 40 characters, so the long row does not flood the failure message.
        SCOPED_TRACE(row.path.substr(0, 40));
        WithApplication(row.path, [&](EXTENSION_CONTROL_BLOCK* ecb) {
            // Starting from "unset" shows GetAppID empties strId before adding; the "/LM/" and
            // "/LM" rows are not longer than the prefix, so dwLength stays 0 and the identifier is
            // empty.
            ZYTString strId = "unset";
            EXPECT_EQ(GetAppID(ecb, strId), 0u);
            EXPECT_EQ(strId, row.id);
        });
    }
}

TEST(ZYTApplicationLookup, RefusedApplicationPathIsAServerError) {
    ZYTTestServer server("/srv/www");
    ZYTTestRequest request;
    request.refusedVariables = {"APPL_MD_PATH"};
    server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        ZYTString strId = "unchanged";
        // With the variable refused, GetAppID returns before touching strId, and
        // GetApplicationEngine passes the same code on before taking the lock or writing
        // *ppEngine.
        EXPECT_EQ(GetAppID(ecb, strId), static_cast<std::uint32_t>(ZYT_ERROR_SERVER_CALL));
        EXPECT_EQ(strId, "unchanged");
        ZYTEngine* pEngine = nullptr;
        EXPECT_EQ(GetApplicationEngine(ecb, &pEngine),
                  static_cast<std::uint32_t>(ZYT_ERROR_SERVER_CALL));
        EXPECT_EQ(pEngine, nullptr);
        return HSE_STATUS_SUCCESS;
    });
}

TEST_F(ZYTApplicationLookupTest, PathsDifferingInCaseShareOneEngine) {
    ZYTEngine* pUpper = nullptr;
    ZYTEngine* pMixed = nullptr;
    ZYTEngine* pShop = nullptr;
    WithApplication("/LM/W3SVC/1/ROOT", [&](EXTENSION_CONTROL_BLOCK* ecb) {
        EXPECT_EQ(GetApplicationEngine(ecb, &pUpper), 0u);
    });
    WithApplication("/LM/W3SVC/1/Root", [&](EXTENSION_CONTROL_BLOCK* ecb) {
        EXPECT_EQ(GetApplicationEngine(ecb, &pMixed), 0u);
    });
    WithApplication("/LM/W3SVC/1/ROOT/Shop", [&](EXTENSION_CONTROL_BLOCK* ecb) {
        EXPECT_EQ(GetApplicationEngine(ecb, &pShop), 0u);
    });
    ASSERT_NE(pUpper, nullptr);
    // "ROOT" and "Root" both lower to "w3svc_1_root", so the second request finds the first engine
    // in the map; a count of 2 shows no third engine was made.
    EXPECT_EQ(pUpper, pMixed);
    EXPECT_NE(pUpper, pShop);
    EXPECT_EQ(pUpper->GetAppID(), "w3svc_1_root");
    EXPECT_EQ(pShop->GetAppID(), "w3svc_1_root_shop");
    EXPECT_EQ(EngineMap.GetCount(), 2u);
}
