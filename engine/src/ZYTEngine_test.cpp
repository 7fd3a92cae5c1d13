#include "ZYTEngine.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ZYTEngineErrors.h"
#include "ZYTSessionBroker.h"
#include "ZYTTestPlugin.h"

TEST(ZYTEngine, RegistersItsApplicationWithBothBrokers) {
    ZYTApplicationBroker appBroker;
    ZYTSessionBroker sessionBroker;
    {
        ZYTEngine engine(GlobalEngineInfo, "shop", appBroker, sessionBroker);
        EXPECT_EQ(engine.GetConstructionError(), 0u);
        // Its application object works on the application broker's store.
        EXPECT_TRUE(engine.GetApplication().SetValue("n", 5));
        EXPECT_EQ(engine.GetApplication().GetAppID(), "shop");
        ZYTVariant value;
        EXPECT_EQ(appBroker.GetValue("n", value, "shop"), 0u);
        ZYTSession session;
        EXPECT_EQ(sessionBroker.SetSession(session, "shop"), 0u);
    }
    // Destroying the engine ended the application in both brokers.
    ZYTVariant value;
    EXPECT_EQ(appBroker.GetValue("n", value, "shop"), ZYTApplicationBroker::NOT_FOUND);
    ZYTSession session;
    EXPECT_EQ(sessionBroker.SetSession(session, "shop"), ZYTSessionBroker::NOT_FOUND);
}

TEST(ZYTEngine, RefusalOfABrokerIsTheConstructionError) {
    ZYTTestPlugin appPlugin("ZYTTestAppManager");
    ZYTTestPlugin sessionPlugin("ZYTTestSessionManager");
    ZYTApplicationBroker appBroker;
    ZYTSessionBroker sessionBroker;
    ASSERT_TRUE(appBroker.Load(appPlugin.Path().c_str()));
    ASSERT_TRUE(sessionBroker.Load(sessionPlugin.Path().c_str()));
    sessionPlugin.Set("refuse:s", 1);
    sessionPlugin.Set("refuse:both", 1);
    appPlugin.Set("refuse:a", 1);
    appPlugin.Set("refuse:both", 1);
    struct Row {
        const char* app;
        std::uint32_t error;
    } rows[] = {
        {"fine", 0},
        {"s", ZYT_ERROR_SESSION_MANAGER},
        {"a", ZYT_ERROR_APPLICATION_MANAGER},
        {"both", ZYT_ERROR_APPLICATION_MANAGER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.app);
        std::string app = row.app;
        {
            ZYTEngine engine(GlobalEngineInfo, row.app, appBroker, sessionBroker);
            EXPECT_EQ(engine.GetConstructionError(), row.error);
            // Both brokers were asked.
            EXPECT_EQ(sessionPlugin.Get("calls:OnInitApp:" + app), 1u);
            EXPECT_EQ(appPlugin.Get("calls:OnInitApp:" + app), 1u);
            EXPECT_EQ(appPlugin.Get("calls:OnCleanupApp:" + app), 0u);
        }
        EXPECT_EQ(appPlugin.Get("calls:OnCleanupApp:" + app), 1u);
        EXPECT_EQ(sessionPlugin.Get("calls:OnCleanupApp:" + app), 1u);
    }
}
