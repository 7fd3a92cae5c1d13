/*
 * Checks how ZYTTxContext and ZYTTxObject end work over enlisted resources. The checks use
 * ScriptedResource, which appends "name:step " to one shared log on every call and fails whichever
 * step is named in m_failing. Each test enlists resources on a context's coordinator and ends the
 * work with Commit or Abort. It then compares the order of calls in the log and the exception text
 * that Message catches.
 */
#include "ZYTTxContext.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTException.h"
#include "ZYTTxObject.h"

namespace {

// A resource whose steps succeed or fail as scripted; it writes what was
// asked of it into a shared log.
class ScriptedResource : public ZYTTxResource {
public:
    // The log is held by reference, so it must outlive the resource; sharing one log between
    // resources records the order of calls across all of them.
    ScriptedResource(const char* name, std::string& log, bool canPrepare)
        : m_name(name), m_log(log), m_bCanPrepare(canPrepare) {}
    ZYTString GetTxName() const override { return m_name.c_str(); }
    bool CanPrepare() override { return m_bCanPrepare; }
    bool Prepare(const ZYTString&) override { return Step("prepare"); }
    bool CommitPrepared(const ZYTString&) override { return Step("commit-prepared"); }
    bool RollbackPrepared(const ZYTString&) override { return Step("rollback-prepared"); }
    bool CommitWork() override { return Step("commit"); }
    bool RollbackWork() override { return Step("rollback"); }
    ZYTString GetTxError() const override { return "broken"; }

    std::string m_failing;

private:
    bool Step(const char* step) {
        m_log += m_name + ":" + step + " ";
        // The call is logged before its result is decided, so a failing step still shows in the
        // log.
        return m_failing != step;
    }
    std::string m_name;
    std::string& m_log;
    bool m_bCanPrepare;
};

// Returns the thrown message, or "" when the call ends without throwing.
std::string Message(ZYTTxContext& tx, bool commit) {
    try {
        commit ? tx.Commit() : tx.Abort();
    } catch (ZYTException& e) {
        return e.GetMsg().GetPtr();
    }
    return "";
}

}  // namespace

TEST(ZYTTxContext, TwoPhasesWhenEveryResourceCanPrepare) {
    std::string log;
    ScriptedResource a("a", log, true), b("b", log, true);
    ZYTTxContext tx;
    tx.GetCoordinator()->Enlist(&a);
    tx.GetCoordinator()->Enlist(&b);
    tx.GetCoordinator()->Enlist(&a);  // once only
    EXPECT_TRUE(tx.Commit());
    EXPECT_EQ(log, "a:prepare b:prepare a:commit-prepared b:commit-prepared ");

    log.clear();
    // a was prepared, so it gets rollback-prepared; b failed its own prepare and gets a plain
    // rollback.
    b.m_failing = "prepare";
    EXPECT_EQ(Message(tx, true), "ZYTTxContext: Failed to commit. Nothing was committed: b failed to prepare: broken");
    EXPECT_EQ(log, "a:prepare b:prepare a:rollback-prepared b:rollback ");

    log.clear();
    b.m_failing = "commit-prepared";
    // The prepare id holds the process id and the time, so only the message up to the id's fixed
    // prefix is compared.
    EXPECT_EQ(Message(tx, true).rfind("ZYTTxContext: Failed to commit. Committed: a. b is left prepared as 'zyt_", 0),
              0u);
}

TEST(ZYTTxContext, OneByOneOtherwiseNamingWhatCommitted) {
    std::string log;
    ScriptedResource a("a", log, true), b("b", log, false), c("c", log, true);
    ZYTTxContext tx;
    for (ScriptedResource* r : {&a, &b, &c}) {
        tx.GetCoordinator()->Enlist(r);
    }
    // b cannot prepare, so all three commit one by one: a commits, b fails, c is rolled back, and
    // b is left as it is.
    b.m_failing = "commit";
    EXPECT_EQ(Message(tx, true), "ZYTTxContext: Failed to commit. Committed: a. Not committed: b, c. b: broken");
    EXPECT_EQ(log, "a:commit b:commit c:rollback ");
    log.clear();
    // With b delisted, Abort reaches only a and c.
    tx.GetCoordinator()->Delist(&b);
    EXPECT_TRUE(tx.Abort());
    EXPECT_EQ(log, "a:rollback c:rollback ");
    a.m_failing = "rollback";
    EXPECT_EQ(Message(tx, false), "ZYTTxContext: Failed to abort.");
}

TEST(ZYTTxObject, WithoutATransactionNothingEnds) {
    ZYTTxObject object;
    EXPECT_EQ(object.GetTransaction(), nullptr);
    try {
        object.Commit();
        ADD_FAILURE() << "no exception";
    } catch (ZYTException& e) {
        EXPECT_EQ(e.GetMsg(), "ZYTTxObject: Failed to commit.");
        EXPECT_EQ(e.GetCode(), 0u);
    }
    object.m_bThrowExceptions = false;
    EXPECT_FALSE(object.Abort());
    void* created = &object;
    EXPECT_FALSE(object.CreateInstance(ZYTGUID{}, ZYTGUID{}, &created));
    EXPECT_EQ(created, nullptr);
}

TEST(ZYTTxObject, CopiesShareTheContextsTransaction) {
    std::string log;
    ScriptedResource a("a", log, false);
    ZYTTxContext tx;
    ZYTTxObject object(tx);
    {
        // Destroying the copy at the closing brace leaves the resource it enlisted for the
        // original object to commit.
        ZYTTxObject copy(object);
        EXPECT_EQ(copy.GetTransaction(), tx.GetCoordinator());
        static_cast<ZYTTxCoordinator*>(copy.GetTransaction())->Enlist(&a);
    }
    EXPECT_TRUE(object.Commit());
    EXPECT_EQ(log, "a:commit ");
    // A copied context shares its coordinator rather than getting a new one.
    ZYTTxContext shared(tx);
    EXPECT_EQ(shared.GetCoordinator(), tx.GetCoordinator());
}
