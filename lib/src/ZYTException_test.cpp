/*
 * Checks that a generic exception keeps the message and code it was given, while a system
 * exception derives its message from its code alone. Also covers ZYTObject's throwing helpers and
 * the copying of its throw flag.
 */
#include "ZYTException.h"

#include <gtest/gtest.h>

TEST(ZYTException, SystemExceptionMessagesFollowTheCode) {
    struct Row {
        std::uint32_t code;
        const char* msg;
    } rows[] = {{1, "Out of memory"}, {2, "Out of range"}, {7, "Unknown"}, {0, "Unknown"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        ZYTSystemException e(row.code);
        EXPECT_EQ(e.GetType(), "System");
        EXPECT_EQ(e.GetMsg(), row.msg);
        EXPECT_EQ(e.GetCode(), row.code);
    }
}

TEST(ZYTException, SetMsgDoesNotChangeWhatASystemExceptionReports) {
    ZYTSystemException e(2);
    // SetMsg changes only m_strMsg, which ZYTSystemException::GetMsg ignores.
    e.SetMsg("something else");
    EXPECT_EQ(e.GetMsg(), "Out of range");
    e.SetCode(1);
    EXPECT_EQ(e.GetMsg(), "Out of memory");
}

TEST(ZYTException, GenericExceptionKeepsMessageAndCode) {
    ZYTException e("Cannot open file", 0);
    EXPECT_EQ(e.GetType(), "Generic");
    EXPECT_EQ(e.GetMsg(), "Cannot open file");
    EXPECT_EQ(e.GetCode(), 0u);
    e.SetMsg("other");
    e.SetCode(9);
    EXPECT_EQ(e.GetMsg(), "other");
    EXPECT_EQ(e.GetCode(), 9u);
    EXPECT_EQ(&e.GetType(), &ZYTException::m_strGenericType);
}

TEST(ZYTException, BaseHandlerCatchesTheInternalConditions) {
    ZYTObject obj;
    try {
        // The system exception is caught through a base reference, yet GetType still reports
        // "System".
        obj.ThrowOutOfRange();
        FAIL() << "did not throw";
    } catch (ZYTException& e) {
        EXPECT_EQ(e.GetType(), "System");
        EXPECT_EQ(&e.GetType(), &ZYTSystemException::m_strSystemType);
        EXPECT_EQ(e.GetCode(), 2u);
    }
    EXPECT_THROW(obj.ThrowOutOfMemory(), ZYTSystemException);
}

TEST(ZYTObject, ThrowFlagIsSetByDefaultAndCopied) {
    ZYTObject a;
    EXPECT_TRUE(a.m_bThrowExceptions);
    a.m_bThrowExceptions = false;
    // Copying keeps the cleared flag.
    ZYTObject b(a);
    EXPECT_FALSE(b.m_bThrowExceptions);
}
