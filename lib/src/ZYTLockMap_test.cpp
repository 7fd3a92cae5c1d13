/*
 * Tests ZYTLockMap as both a ZYTMap from ZYTString to ZYTString and a lock. A ZYTThreadLockHandler
 * holds it, and a copy gets its own free lock and its own values. Four threads share one table by
 * holding it around each change and each walk. The exception flag is shown to be the one in the
 * map base.
 */
#include "ZYTLockMap.h"

#include <gtest/gtest.h>

#include <thread>
#include <string>
#include <vector>

#include "ZYTString.h"

using SharedTable = ZYTLockMap<ZYTString, ZYTString>;

TEST(ZYTLockMap, IsAMapAndALock) {
    SharedTable table;
    ZYTThreadLockHandler handler(table);
    // Lock returns the hold count, 1 for the first hold.
    EXPECT_EQ(handler.Lock(), 1);
    EXPECT_TRUE(table.Add("b", ZYTString("2")));
    EXPECT_TRUE(table.Add("a", ZYTString("1")));
    // Index 0 is key "a" although "b" went in first, because the map keeps its keys sorted.
    EXPECT_EQ(*table[0], "1");
    EXPECT_EQ(*table("b"), "2");
    EXPECT_EQ(table.GetLockCount(), 1);
    EXPECT_EQ(handler.Unlock(), 0);
}

TEST(ZYTLockMap, ACopyHasItsOwnFreeLock) {
    SharedTable table;
    table.Add("k", ZYTString("v"));
    table.Lock();
    // The copy is made while this thread holds the source.
    SharedTable copy(table);
    bool copyFree = false;
    bool sourceFree = true;
    std::thread([&] {
        copyFree = copy.TryLock();
        if (copyFree) {
            copy.Unlock();
        }
        sourceFree = table.TryLock();
    }).join();
    table.Unlock();
    EXPECT_TRUE(copyFree);
    EXPECT_FALSE(sourceFree);
    EXPECT_EQ(copy.GetLockCount(), 0);
    ASSERT_NE(copy("k"), nullptr);
    // The pointers differ, so the copy holds values of its own.
    EXPECT_NE(copy("k"), table("k"));
    EXPECT_EQ(*copy("k"), "v");
}

TEST(ZYTLockMap, ThreadsShareTheTableUnderItsLock) {
    SharedTable table;
    const int kThreads = 4;
    const int kKeys = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeys; ++i) {
                // A new handler is made on each pass. GetLockCount being 0 after all threads end
                // shows each handler gives its hold back when it goes out of scope.
                ZYTThreadLockHandler handler(table);
                handler.Lock();
                ZYTString key = ZYTString(std::to_string(t)) + "-" + ZYTString(std::to_string(i));
                table.Add(key, key);
                // A walk over the whole table under the same hold.
                for (std::uint32_t j = 1; j < table.GetCount(); ++j) {
                    ASSERT_TRUE(table.GetKey(j) > table.GetKey(j - 1));
                }
                if (i % 3 == 0) {
                    table.Remove(key);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Each thread removes the keys where i % 3 == 0, which is 100 of its 300, so 4 * 200 = 800
    // remain. The keys never collide because each one carries its thread number.
    EXPECT_EQ(table.GetCount(), static_cast<std::uint32_t>(kThreads * (kKeys - kKeys / 3)));
    EXPECT_EQ(table.GetLockCount(), 0);
}

TEST(ZYTLockMap, TheExceptionFlagIsTheMapPart) {
    SharedTable table;
    EXPECT_TRUE(table.GetThrowExceptions());
    table.SetThrowExceptions(false);
    EXPECT_FALSE(table.GetThrowExceptions());
    using Map = ZYTMap<ZYTString, ZYTString>;
    // The cast reaches the ZYTMap base's field, which shows that SetThrowExceptions wrote that
    // same flag.
    EXPECT_FALSE(static_cast<Map&>(table).m_bThrowExceptions);
}
