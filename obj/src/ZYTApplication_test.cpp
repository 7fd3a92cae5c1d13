#include "ZYTApplication.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "ZYTException.h"
#include "ZYTTestPlugin.h"
#include "ZYTTestThread.h"

namespace {

// Two pages of one application and one page of another, all on one broker
// keeping its values in memory.
class ZYTApplicationTest : public ::testing::Test {
protected:
    ZYTApplicationTest() : pageA(broker, "shop"), pageB(broker, "shop"), other(broker, "blog") {
        broker.InitApplication("shop");
        broker.InitApplication("blog");
    }

    ZYTApplicationBroker broker;
    ZYTApplication pageA;
    ZYTApplication pageB;
    ZYTApplication other;
};

// A thread that takes holds and keeps them until told to give them back.
class Holder {
public:
    Holder(ZYTApplication& app, int levels)
        : m_Thread([this, &app, levels] {
              for (int i = 0; i < levels; ++i) {
                  app.Lock();
              }
              std::unique_lock<std::mutex> lock(m_Mutex);
              m_bHolding = true;
              m_Changed.notify_all();
              m_Changed.wait(lock, [this] { return m_bRelease; });
              lock.unlock();
              for (int i = 0; i < levels; ++i) {
                  app.Unlock();
              }
          }) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_bHolding; });
    }
    ~Holder() { Release(); }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bRelease = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bHolding = false;
    bool m_bRelease = false;
    ZYTTestThread m_Thread;
};

}  // namespace

TEST_F(ZYTApplicationTest, PagesOfOneApplicationShareValues) {
    EXPECT_TRUE(pageA.SetValue("n", 5));
    EXPECT_EQ(pageB.GetValue("n").GetInt(), 5);
    EXPECT_EQ(pageB("n").GetType(), ZYTVariant::TYPE_INT);
    EXPECT_TRUE(other("n").IsEmpty());
    // A name never set reads empty and throws nothing; names are case-sensitive.
    EXPECT_TRUE(pageB("never").IsEmpty());
    EXPECT_TRUE(pageB("N").IsEmpty());
    // The value is a copy: changing what a page read changes nothing stored.
    ZYTVariant read = pageB("n");
    read = 99;
    EXPECT_EQ(pageA("n").GetInt(), 5);
    EXPECT_EQ(pageA.GetAppID(), "shop");
}

TEST_F(ZYTApplicationTest, HeldLockMakesOtherPagesWait) {
    ASSERT_TRUE(pageA.Lock());
    ASSERT_TRUE(pageA.Lock());
    // The holder itself goes on reading and writing.
    EXPECT_TRUE(pageA.SetValue("n", 1));
    EXPECT_EQ(pageA("n").GetInt(), 1);

    ZYTTestThread setter([this] { pageB.SetValue("n", 2); });
    ZYTTestThread locker([this] {
        pageB.Lock();
        pageB.SetValue("m", 3);
        pageB.Unlock();
    });
    // Another application goes on.
    EXPECT_TRUE(other.SetValue("n", 7));
    EXPECT_FALSE(setter.Settle());
    EXPECT_FALSE(locker.Settle());
    // One level given back is not enough.
    EXPECT_TRUE(pageA.Unlock());
    EXPECT_FALSE(setter.Settle());
    EXPECT_EQ(pageA("n").GetInt(), 1);
    EXPECT_TRUE(pageA.Unlock());
    EXPECT_TRUE(setter.Finish());
    EXPECT_TRUE(locker.Finish());
    EXPECT_EQ(pageA("n").GetInt(), 2);
    EXPECT_EQ(pageA("m").GetInt(), 3);
}

TEST_F(ZYTApplicationTest, FullUnlockGivesBackTheCallersLevelsOnly) {
    // A page that locked three times and never unlocked: the engine's full
    // unlock at its end frees the application.
    pageA.Lock();
    pageA.Lock();
    pageA.Lock();
    EXPECT_TRUE(broker.FullUnlock("shop"));
    ZYTTestThread afterFullUnlock([this] { pageB.SetValue("n", 1); });
    EXPECT_TRUE(afterFullUnlock.Finish());
    // Nothing held: still true.
    EXPECT_TRUE(broker.FullUnlock("shop"));

    // Another thread's levels stay taken: a full unlock of this thread must
    // neither wait for them nor release them.
    Holder holder(pageB, 2);
    ZYTTestThread fullUnlock([this] { EXPECT_TRUE(broker.FullUnlock("shop")); });
    bool bFullUnlockReturned = fullUnlock.Settle();
    EXPECT_TRUE(bFullUnlockReturned);
    ZYTTestThread setter([this] { pageA.SetValue("n", 2); });
    EXPECT_FALSE(setter.Settle());
    holder.Release();
    EXPECT_TRUE(setter.Finish());
    EXPECT_TRUE(fullUnlock.Finish());
    EXPECT_EQ(pageA("n").GetInt(), 2);
}

TEST(ZYTApplication, ApplicationWithoutAStoreFails) {
    ZYTApplicationBroker broker;
    ZYTApplication app(broker, "unknown");
    // Nothing stored is no failure.
    EXPECT_TRUE(app("x").IsEmpty());
    struct Row {
        const char* what;
        std::function<bool()> call;
        const char* message;
    } rows[] = {
        {"SetValue", [&] { return app.SetValue("x", 1); },
         "Application Manager failed to save data."},
        {"Lock", [&] { return app.Lock(); }, "Application Manager failed to lock data."},
        {"Unlock", [&] { return app.Unlock(); }, "Application Manager failed to unlock data."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app.m_bThrowExceptions = true;
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const ZYTException& e) {
            EXPECT_EQ(e.GetMsg(), row.message);
            EXPECT_EQ(e.GetCode(), 0u);
        }
        app.m_bThrowExceptions = false;
        EXPECT_FALSE(row.call());
    }
}

TEST(ZYTApplication, PluginFailuresBecomeTheFixedMessages) {
    ZYTTestPlugin plugin("ZYTTestAppManager");
    ZYTApplicationBroker broker;
    ASSERT_TRUE(broker.Load(plugin.Path().c_str()));
    ZYTApplication app(broker, "shop");
    struct Row {
        const char* setting;
        std::uint32_t value;
        std::function<bool()> call;
        const char* message;
    } rows[] = {
        {"result:GetValue", 7, [&] { return !app("x").IsEmpty(); },
         "Application Manager failed to retrieve data."},
        {"result:SetValue", 5, [&] { return app.SetValue("x", 1); },
         "Application Manager failed to save data."},
        {"result:Lock", 0, [&] { return app.Lock(); }, "Application Manager failed to lock data."},
        {"result:Unlock", 0, [&] { return app.Unlock(); },
         "Application Manager failed to unlock data."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        plugin.Set(row.setting, row.value);
        app.m_bThrowExceptions = true;
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const ZYTException& e) {
            EXPECT_EQ(e.GetMsg(), row.message);
            EXPECT_EQ(e.GetCode(), 0u);
        }
        // With the flag clear: an empty value or false.
        app.m_bThrowExceptions = false;
        EXPECT_FALSE(row.call());
    }
    // Not stored (0xFFFFFFFF) is no failure.
    plugin.Set("result:GetValue", 0xFFFFFFFFu);
    app.m_bThrowExceptions = true;
    EXPECT_TRUE(app("x").IsEmpty());
}
