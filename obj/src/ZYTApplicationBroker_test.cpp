/*
 * Tests the broker in both modes: without a plug-in it keeps one table of values per application
 * id in memory, and after a successful Load every operation and result code goes to the plug-in.
 * The tests pin which misses are NOT_FOUND and which are save failures (32), that locks are
 * recursive, that a refused plug-in leaves the memory store and its values in place, and that a
 * new Load or destruction unloads the previous plug-in. ZYTTestPlugin counters record the calls
 * each module received.
 */
#include "ZYTApplicationBroker.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestPlugin.h"

namespace {

constexpr std::uint32_t kNotFound = ZYTApplicationBroker::NOT_FOUND;

}  // namespace

TEST(ZYTApplicationBroker, KeepsValuesPerApplicationInMemory) {
    ZYTApplicationBroker broker;
    EXPECT_FALSE(broker.IsPluginLoaded());
    ASSERT_TRUE(broker.InitApplication("shop"));
    ASSERT_TRUE(broker.InitApplication("blog"));

    EXPECT_EQ(broker.SetValue("n", 5, "shop"), 0u);
    EXPECT_EQ(broker.SetValue("n", "five", "shop"), 0u);  // overwrites
    ZYTVariant value;
    EXPECT_EQ(broker.GetValue("n", value, "shop"), 0u);
    EXPECT_EQ(value.GetString(), "five");

    ZYTVariant untouched = 42;
    EXPECT_EQ(broker.GetValue("n", untouched, "blog"), kNotFound);
    EXPECT_EQ(broker.GetValue("missing", untouched, "shop"), kNotFound);
    // GetValue leaves the caller's variant as it was when nothing is found, so the preset 42
    // survives both misses.
    EXPECT_EQ(untouched.GetInt(), 42);

    // Without a store: nothing found, nothing saved, nothing to lock.
    EXPECT_EQ(broker.GetValue("n", untouched, "none"), kNotFound);
    // 32 is the memory store's save-failure code, returned because no table exists for "none";
    // GetValue on the same id gives NOT_FOUND instead.
    EXPECT_EQ(broker.SetValue("n", 1, "none"), 32u);
    EXPECT_FALSE(broker.Lock("none"));
    EXPECT_FALSE(broker.Unlock("none"));
    EXPECT_FALSE(broker.FullUnlock("none"));
    // With no plug-in there is nothing to flush, so Flush reports success.
    EXPECT_TRUE(broker.Flush());

    // Starting an application again replaces its store; cleaning it up
    // discards it.
    ASSERT_TRUE(broker.InitApplication("shop"));
    EXPECT_EQ(broker.GetValue("n", value, "shop"), kNotFound);
    EXPECT_EQ(broker.SetValue("n", 1, "blog"), 0u);
    EXPECT_TRUE(broker.CleanupApplication("blog"));
    EXPECT_EQ(broker.GetValue("n", value, "blog"), kNotFound);
    EXPECT_EQ(broker.SetValue("n", 1, "blog"), 32u);
    // Cleaning up an id that has no table still returns true.
    EXPECT_TRUE(broker.CleanupApplication("blog"));
}

TEST(ZYTApplicationBroker, LockIsRecursivePerApplication) {
    ZYTApplicationBroker broker;
    broker.InitApplication("shop");
    EXPECT_TRUE(broker.Lock("shop"));
    EXPECT_TRUE(broker.Lock("shop"));
    EXPECT_EQ(broker.SetValue("n", 1, "shop"), 0u);
    EXPECT_TRUE(broker.Unlock("shop"));
    EXPECT_TRUE(broker.Unlock("shop"));
    // Unlocking a free lock changes nothing.
    EXPECT_TRUE(broker.Unlock("shop"));
}

TEST(ZYTApplicationBroker, RefusesPluginsItCannotUse) {
    // The rows hit, in order, Load's empty-path check, a failing dlopen on a missing file and on a
    // file that is not a library, and a library lacking one required entry.
    ZYTTestPlugin lacking("ZYTTestAppManagerNoFullUnlock");
    struct Row {
        std::string what;
        std::string path;
    } rows[] = {
        {"no path", ""},
        {"no such file", lacking.Path() + ".missing"},
        {"not a shared object", __FILE__},
        {"without _ZYTAPPMNG_FullUnlock", lacking.Path()},
    };
    ZYTApplicationBroker broker;
    broker.InitApplication("shop");
    broker.SetValue("n", 5, "shop");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(broker.Load(row.path.c_str()));
        EXPECT_FALSE(broker.IsPluginLoaded());
        // The in-memory store stays in use, with its values.
        ZYTVariant value;
        EXPECT_EQ(broker.GetValue("n", value, "shop"), 0u);
        EXPECT_EQ(value.GetInt(), 5);
    }
    // The refused plug-in was told it is unloaded, and never that it loaded.
    EXPECT_EQ(lacking.Get("calls:OnUnload"), 1u);
    EXPECT_EQ(lacking.Get("calls:OnLoad"), 0u);
    EXPECT_EQ(lacking.Get("calls:GetValue"), 0u);
}

TEST(ZYTApplicationBroker, PassesEveryOperationToThePlugin) {
    ZYTTestPlugin plugin("ZYTTestAppManager");
    ZYTApplicationBroker broker;
    broker.InitApplication("shop");
    broker.SetValue("memory", 1, "shop");
    ASSERT_TRUE(broker.Load(plugin.Path().c_str()));
    EXPECT_TRUE(broker.IsPluginLoaded());
    EXPECT_EQ(plugin.Get("calls:OnLoad"), 1u);

    plugin.Set("refuse:bad", 1);
    // The test plug-in is told to refuse "bad", and the broker passes OnInitApp's false straight
    // back.
    EXPECT_FALSE(broker.InitApplication("bad"));
    EXPECT_TRUE(broker.InitApplication("shop"));
    EXPECT_EQ(broker.SetValue("n", 5, "shop"), 0u);
    ZYTVariant value;
    EXPECT_EQ(broker.GetValue("n", value, "shop"), 0u);
    EXPECT_EQ(value.GetInt(), 5);
    EXPECT_EQ(broker.GetValue("n", value, "blog"), kNotFound);
    EXPECT_TRUE(broker.Lock("shop"));
    EXPECT_TRUE(broker.Unlock("shop"));
    EXPECT_TRUE(broker.FullUnlock("shop"));
    EXPECT_TRUE(broker.Flush());
    EXPECT_TRUE(broker.CleanupApplication("shop"));
    // Codes and results come back unchanged.
    plugin.Set("result:SetValue", 77);
    plugin.Set("result:FullUnlock", 0);
    plugin.Set("result:Flush", 0);
    EXPECT_EQ(broker.SetValue("n", 5, "shop"), 77u);
    EXPECT_FALSE(broker.FullUnlock("shop"));
    EXPECT_FALSE(broker.Flush());

    EXPECT_EQ(plugin.Get("calls:OnInitApp:bad"), 1u);
    EXPECT_EQ(plugin.Get("calls:OnInitApp:shop"), 1u);
    // The counts include the calls made after the results were changed, so SetValue, FullUnlock
    // and Flush each ran twice.
    EXPECT_EQ(plugin.Get("calls:SetValue"), 2u);
    // Both the "shop" and "blog" reads reach the plug-in; it is the plug-in, not the broker, that
    // answers NOT_FOUND for "blog".
    EXPECT_EQ(plugin.Get("calls:GetValue"), 2u);
    EXPECT_EQ(plugin.Get("calls:Lock:shop"), 1u);
    EXPECT_EQ(plugin.Get("calls:Unlock:shop"), 1u);
    EXPECT_EQ(plugin.Get("calls:FullUnlock:shop"), 2u);
    EXPECT_EQ(plugin.Get("calls:OnCleanupApp:shop"), 1u);
    EXPECT_EQ(plugin.Get("calls:Flush"), 2u);

    // Accepting the plug-in dropped the in-memory values.
    broker.Unload();
    EXPECT_FALSE(broker.IsPluginLoaded());
    EXPECT_EQ(plugin.Get("calls:OnUnload"), 1u);
    // After Unload the memory store is back in use but holds no table for "shop", since Load
    // cleared it, so reads miss and writes fail with 32.
    EXPECT_EQ(broker.GetValue("memory", value, "shop"), kNotFound);
    EXPECT_EQ(broker.SetValue("n", 1, "shop"), 32u);
}

TEST(ZYTApplicationBroker, PluginThatFailsToStartIsStillUsed) {
    ZYTTestPlugin plugin("ZYTTestAppManagerLoadFails");
    ZYTApplicationBroker broker;
    // Load returns false because OnLoad fails, yet the plug-in stays loaded and receives the
    // SetValue that follows.
    EXPECT_FALSE(broker.Load(plugin.Path().c_str()));
    EXPECT_TRUE(broker.IsPluginLoaded());
    EXPECT_EQ(broker.SetValue("n", 5, "shop"), 0u);
    EXPECT_EQ(plugin.Get("calls:SetValue"), 1u);
}

TEST(ZYTApplicationBroker, LoadingAgainOrEndingUnloadsThePreviousPlugin) {
    ZYTTestPlugin first("ZYTTestAppManager");
    ZYTTestPlugin second("ZYTTestAppManagerLoadFails");
    {
        ZYTApplicationBroker broker;
        ASSERT_TRUE(broker.Load(first.Path().c_str()));
        // Loading the second plug-in unloads the first; the second's failing OnLoad does not
        // unload it, so the destructor does that at the end of the block.
        broker.Load(second.Path().c_str());
        EXPECT_EQ(first.Get("calls:OnUnload"), 1u);
        EXPECT_EQ(second.Get("calls:OnUnload"), 0u);
        broker.SetValue("n", 1, "shop");
        EXPECT_EQ(first.Get("calls:SetValue"), 0u);
        EXPECT_EQ(second.Get("calls:SetValue"), 1u);
    }
    EXPECT_EQ(second.Get("calls:OnUnload"), 1u);
}
