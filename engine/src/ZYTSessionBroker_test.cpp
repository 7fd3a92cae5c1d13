/*
 * Tests the session broker in memory mode (copies, replacement, per-application tables, not-found
 * cases and Flush at its boundaries) and with session-manager plug-ins built for testing. Each
 * plug-in exposes counters such as calls:GetSession and settings such as refuse:<app> and
 * result:<entry>, which the tests set before a call and read afterwards. The tests check which
 * operations reach the plug-in, which codes come back and what happens to the in-memory sessions
 * around Load and Unload.
 */
#include "ZYTSessionBroker.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestPlugin.h"

namespace {

constexpr std::uint32_t kNotFound = ZYTSessionBroker::NOT_FOUND;

// A session with a value, a timeout in minutes and its last use at time.
ZYTSession MakeSession(std::uint32_t dwTimeout, std::uint32_t dwTime) {
    ZYTSession session;
    session.SetValue("v", 1);
    session.Timeout = dwTimeout;
    session.RefreshTime(dwTime);
    return session;
}

bool IsStored(const ZYTSessionBroker& broker, const ZYTSession& session, const char* pszApp) {
    ZYTSession found;
    // Any result but 0 counts as not stored, so NOT_FOUND and error codes are treated alike.
    return broker.GetSession(session.GetSessionID(), found, pszApp) == 0;
}

}  // namespace

TEST(ZYTSessionBroker, KeepsCopiesOfSessionsPerApplicationInMemory) {
    ZYTSessionBroker broker;
    EXPECT_FALSE(broker.IsPluginLoaded());
    ASSERT_TRUE(broker.InitApplication("shop"));
    ASSERT_TRUE(broker.InitApplication("blog"));

    ZYTSession stored;
    stored.SetValue("user", "ann");
    ASSERT_EQ(broker.SetSession(stored, "shop"), 0u);
    // Changing the session after storing it shows that the broker kept a copy.
    stored.SetValue("user", "changed after storing");

    ZYTSession found;
    ASSERT_EQ(broker.GetSession(stored.GetSessionID(), found, "shop"), 0u);
    EXPECT_EQ(found.GetSessionID(), stored.GetSessionID());
    EXPECT_EQ(found("user").GetString(), "ann");
    // Storing again replaces.
    ASSERT_EQ(broker.SetSession(stored, "shop"), 0u);
    ASSERT_EQ(broker.GetSession(stored.GetSessionID(), found, "shop"), 0u);
    EXPECT_EQ(found("user").GetString(), "changed after storing");

    // Unknown session, other application, unregistered application.
    ZYTSession untouched;
    const ZYTString id = untouched.GetSessionID();
    EXPECT_EQ(broker.GetSession("AAAAAAAAAAAAAAAAAAAAAAAA", untouched, "shop"), kNotFound);
    EXPECT_EQ(broker.GetSession(stored.GetSessionID(), untouched, "blog"), kNotFound);
    EXPECT_EQ(broker.GetSession(stored.GetSessionID(), untouched, "none"), kNotFound);
    // None of the NOT_FOUND lookups above overwrote the caller's session.
    EXPECT_EQ(untouched.GetSessionID(), id);
    EXPECT_EQ(broker.SetSession(stored, "none"), kNotFound);

    // Registering again empties the application; cleaning up drops it.
    ASSERT_TRUE(broker.InitApplication("shop"));
    EXPECT_FALSE(IsStored(broker, stored, "shop"));
    ASSERT_EQ(broker.SetSession(stored, "blog"), 0u);
    EXPECT_TRUE(broker.CleanupApplication("blog"));
    EXPECT_FALSE(IsStored(broker, stored, "blog"));
    EXPECT_EQ(broker.SetSession(stored, "blog"), kNotFound);
}

TEST(ZYTSessionBroker, FlushRemovesSessionsIdleBeyondTheirTimeout) {
    const std::uint32_t t0 = 1700000000;
    // Rows check the strict comparison in Flush. Twenty minutes is 1200 seconds, kept at exactly
    // 1200 and removed at 1201. The largest timeout times 60, in 64 bits, far exceeds any idle
    // time. 71582789 x 60 = 4294967340, which is 44 above 2^32: in 32 bits it would wrap to 44
    // seconds, below the idle time of 1000.
    struct Row {
        const char* what;
        std::uint32_t timeout;  // minutes
        std::uint32_t time;     // last use
        std::uint32_t now;      // of the flush
        bool kept;
    } rows[] = {
        {"20 minutes exactly", 20, t0, t0 + 1200, true},
        {"20 minutes and 1 second", 20, t0, t0 + 1201, false},
        {"long past", 20, t0, t0 + 86400, false},
        {"timeout 0, same second", 0, t0, t0, true},
        {"timeout 0, a second later", 0, t0, t0 + 1, false},
        {"used after the flush read the clock", 20, t0 + 5, t0, true},
        {"largest timeout", 0xFFFFFFFFu, 0, 0xFFFFFFFFu, true},
        {"timeout whose seconds pass 32 bits", 71582789, t0, t0 + 1000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new broker for each row keeps the rows from affecting one another.
        ZYTSessionBroker broker;
        broker.InitApplication("shop");
        ZYTSession session = MakeSession(row.timeout, row.time);
        ASSERT_EQ(broker.SetSession(session, "shop"), 0u);
        EXPECT_TRUE(broker.Flush(row.now));
        EXPECT_EQ(IsStored(broker, session, "shop"), row.kept);
    }
}

TEST(ZYTSessionBroker, OneFlushRemovesEveryExpiredSessionOfEveryApplication) {
    const std::uint32_t t0 = 1700000000;
    ZYTSessionBroker broker;
    broker.InitApplication("shop");
    broker.InitApplication("blog");
    // At t0+1201 the expired sessions are idle 1201 > 1200, 701 > 600 and 1201 > 60 seconds. The
    // fresh ones are idle 1200 <= 1200, 1201 <= 1800 and 1141 <= 1200.
    ZYTSession expired[] = {MakeSession(20, t0), MakeSession(10, t0 + 500), MakeSession(1, t0),
                            MakeSession(20, t0)};
    ZYTSession fresh[] = {MakeSession(20, t0 + 1), MakeSession(30, t0), MakeSession(20, t0 + 60)};
    for (int i = 0; i < 4; ++i) {
        // Even indexes go to shop and odd ones to blog, so one Flush must cover both applications.
        broker.SetSession(expired[i], i % 2 == 0 ? "shop" : "blog");
    }
    for (int i = 0; i < 3; ++i) {
        broker.SetSession(fresh[i], i % 2 == 0 ? "shop" : "blog");
    }
    EXPECT_TRUE(broker.Flush(t0 + 1201));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(IsStored(broker, expired[i], i % 2 == 0 ? "shop" : "blog")) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsStored(broker, fresh[i], i % 2 == 0 ? "shop" : "blog")) << i;
    }
    // The clock form keeps a session used just now.
    ZYTSession now;
    broker.SetSession(now, "shop");
    EXPECT_TRUE(broker.Flush());
    EXPECT_TRUE(IsStored(broker, now, "shop"));
}

TEST(ZYTSessionBroker, RefusesPluginsWithoutBothRequiredEntries) {
    ZYTTestPlugin getOnly("ZYTTestSessionManagerGetOnly");
    ZYTSessionBroker broker;
    broker.InitApplication("shop");
    ZYTSession session;
    broker.SetSession(session, "shop");
    // An empty path, a file that does not exist and a library lacking a required entry are each
    // refused, and memory mode goes on serving.
    for (std::string path : {std::string(), getOnly.Path() + ".missing", getOnly.Path()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(broker.Load(path.c_str()));
        EXPECT_FALSE(broker.IsPluginLoaded());
        // Memory mode stays, with its sessions.
        EXPECT_TRUE(IsStored(broker, session, "shop"));
    }
    // Only the third path loads a module, and refusing it calls its OnUnload once.
    EXPECT_EQ(getOnly.Get("calls:OnUnload"), 1u);
    // GetSession never reaches the refused plug-in; IsStored is served from memory.
    EXPECT_EQ(getOnly.Get("calls:GetSession"), 0u);
}

TEST(ZYTSessionBroker, PassesEveryOperationToThePlugin) {
    ZYTTestPlugin plugin("ZYTTestSessionManager");
    ZYTSessionBroker broker;
    broker.InitApplication("shop");
    ZYTSession inMemory;
    broker.SetSession(inMemory, "shop");
    ASSERT_TRUE(broker.Load(plugin.Path().c_str()));
    EXPECT_TRUE(broker.IsPluginLoaded());
    EXPECT_EQ(plugin.Get("calls:OnLoad"), 1u);

    // The plug-in's OnInitApp answers false for "bad", which InitApplication passes on as a
    // refusal.
    plugin.Set("refuse:bad", 1);
    EXPECT_FALSE(broker.InitApplication("bad"));
    EXPECT_TRUE(broker.InitApplication("shop"));
    ZYTSession session;
    session.SetValue("n", 3);
    EXPECT_EQ(broker.SetSession(session, "shop"), 0u);
    ZYTSession found;
    EXPECT_EQ(broker.GetSession(session.GetSessionID(), found, "shop"), 0u);
    EXPECT_EQ(found.GetSessionID(), session.GetSessionID());
    EXPECT_EQ(found("n").GetInt(), 3);
    // The plug-in answers NOT_FOUND for an application it has no session for.
    EXPECT_EQ(broker.GetSession(session.GetSessionID(), found, "blog"), kNotFound);
    EXPECT_TRUE(broker.CleanupApplication("shop"));
    // The plug-in's expiry is its own: its Flush answers, memory is not
    // cleaned.
    plugin.Set("result:Flush", 0);
    // With dwNow at its largest, an in-memory Flush would have removed sessions; the false result
    // comes from the plug-in's Flush.
    EXPECT_FALSE(broker.Flush(0xFFFFFFFFu));
    // Codes other than 0 and not-found are passed on unchanged.
    plugin.Set("result:GetSession", 31);
    plugin.Set("result:SetSession", 77);
    EXPECT_EQ(broker.GetSession(session.GetSessionID(), found, "shop"), 31u);
    EXPECT_EQ(broker.SetSession(session, "shop"), 77u);

    EXPECT_EQ(plugin.Get("calls:OnInitApp:bad"), 1u);
    EXPECT_EQ(plugin.Get("calls:OnInitApp:shop"), 1u);
    EXPECT_EQ(plugin.Get("calls:OnCleanupApp:shop"), 1u);
    EXPECT_EQ(plugin.Get("calls:Flush"), 1u);

    // The plug-in took the place of the in-memory sessions.
    broker.Unload();
    EXPECT_EQ(plugin.Get("calls:OnUnload"), 1u);
    // Load dropped the in-memory sessions, so after Unload memory mode has none left.
    EXPECT_FALSE(IsStored(broker, inMemory, "shop"));
}

TEST(ZYTSessionBroker, PluginWithOnlyTheRequiredEntries) {
    ZYTTestPlugin plugin("ZYTTestSessionManagerRequired");
    ZYTSessionBroker broker;
    ASSERT_TRUE(broker.Load(plugin.Path().c_str()));
    // Without its own entries applications are accepted and Flush cleans the
    // (empty) in-memory store.
    EXPECT_TRUE(broker.InitApplication("shop"));
    EXPECT_TRUE(broker.CleanupApplication("shop"));
    // With no Flush entry, the empty in-memory store is cleaned and the result is true.
    EXPECT_TRUE(broker.Flush(0));
    ZYTSession session;
    // With a plug-in, SetSession does not check whether the application is registered, even after
    // cleanup.
    EXPECT_EQ(broker.SetSession(session, "shop"), 0u);
    EXPECT_EQ(plugin.Get("calls:SetSession"), 1u);
}

TEST(ZYTSessionBroker, PluginThatFailsToStartIsStillUsed) {
    ZYTTestPlugin plugin("ZYTTestSessionManagerLoadFails");
    ZYTTestPlugin previous("ZYTTestSessionManager");
    {
        ZYTSessionBroker broker;
        ASSERT_TRUE(broker.Load(previous.Path().c_str()));
        // Load first unloads the previous plug-in, calling its OnUnload, and then keeps the new
        // one although its OnLoad answered false.
        EXPECT_FALSE(broker.Load(plugin.Path().c_str()));
        EXPECT_EQ(previous.Get("calls:OnUnload"), 1u);
        EXPECT_TRUE(broker.IsPluginLoaded());
        ZYTSession session;
        EXPECT_EQ(broker.SetSession(session, "shop"), 0u);
        ZYTSession found;
        EXPECT_EQ(broker.GetSession(session.GetSessionID(), found, "shop"), 0u);
        EXPECT_EQ(plugin.Get("calls:SetSession"), 1u);
        EXPECT_EQ(plugin.Get("calls:GetSession"), 1u);
        // Once replaced, the previous plug-in receives no more calls.
        EXPECT_EQ(previous.Get("calls:SetSession"), 0u);
    }
    // Destroying the broker unloads its plug-in.
    EXPECT_EQ(plugin.Get("calls:OnUnload"), 1u);
}
