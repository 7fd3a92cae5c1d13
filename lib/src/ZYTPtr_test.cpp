/*
 * Tests ZYTPtr's ownership of one object. The counts come from Counted::s_nLive: Attach of a new
 * object deletes the old one, Detach hands the object to the caller, and both scope exit and
 * exception unwinding leave no Counted alive.
 */
#include "ZYTPtr.h"

#include <gtest/gtest.h>

#include "ZYTTestObjects.h"

TEST(ZYTPtr, OwnsOneObjectUntilItIsDetached) {
    CountedScope scope;
    {
        ZYTPtr<Counted> empty;
        EXPECT_EQ(empty.GetPtr(), nullptr);

        ZYTPtr<Counted> guard(new Counted(1));
        EXPECT_EQ(guard->Value(), 1);
        guard.Attach(new Counted(2));  // the first is deleted
        EXPECT_EQ(Counted::s_nLive, 1);
        EXPECT_EQ((*guard).Value(), 2);
        guard.Attach(guard.GetPtr());  // the held object again: kept
        EXPECT_EQ(Counted::s_nLive, 1);
        EXPECT_EQ(guard->Value(), 2);

        Counted* p = guard.Detach();
        EXPECT_EQ(guard.GetPtr(), nullptr);
        EXPECT_EQ(Counted::s_nLive, 1);
        // After Detach the caller owns the object, so it must be deleted here or s_nLive would
        // still be 1 at the final check.
        delete p;

        ZYTPtr<Counted> scoped(new Counted(3));
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}

TEST(ZYTPtr, FreesTheObjectWhenAnExceptionLeavesTheScope) {
    CountedScope scope;
    try {
        ZYTPtr<Counted> guard(new Counted(1));
        throw CopyFailure();
    } catch (const CopyFailure&) {
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}
