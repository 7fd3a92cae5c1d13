/*
 * Tests ZYTMap as a sorted array of keys with pointers to heap values. It covers capacity growth,
 * byte-order sorting, and the index binary search gives for present and absent keys. It also
 * covers which values Add, Replace, Remove, RemoveAll and RemoveIf delete, how ReAllocMem cuts the
 * tail, deep copies, and rollback when copying a value throws. Counted values keep a live count in
 * s_nLive, so a test can prove exactly which objects were deleted; each test that uses them opens
 * a CountedScope first.
 */
#include "ZYTMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ZYTException.h"
#include "ZYTString.h"
#include "ZYTTestObjects.h"

namespace {

using StringMap = ZYTMap<ZYTString, ZYTString>;
using CountedMap = ZYTMap<ZYTString, Counted>;

// Returns the keys in index order, which the tests compare with sorted orders.
std::vector<std::string> Keys(const StringMap& map) {
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < map.GetCount(); ++i) {
        keys.push_back(map.GetKey(i).GetPtr());
    }
    return keys;
}

}  // namespace

TEST(ZYTMap, GrowsToTenThenDoubles) {
    struct Row {
        std::uint32_t adds;
        std::uint32_t capacity;
    } rows[] = {{0, 0}, {1, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 40}, {41, 80}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.adds);
        StringMap map;
        for (std::uint32_t i = 0; i < row.adds; ++i) {
            ASSERT_TRUE(map.Add(ZYTString(std::to_string(i)), ZYTString("v")));
        }
        EXPECT_EQ(map.GetCount(), row.adds);
        EXPECT_EQ(map.GetCapacity(), row.capacity);
    }
    // A capacity set below 5 still grows to 10.
    StringMap small;
    // The fourth Add finds the capacity of 3 full, and the result is 10, not the doubled 6.
    small.ReAllocMem(3);
    for (int i = 0; i < 4; ++i) {
        small.Add(ZYTString(std::to_string(i)), ZYTString("v"));
    }
    EXPECT_EQ(small.GetCapacity(), 10u);
}

TEST(ZYTMap, KeysSortByteOrderWhateverTheOrderOfAdding) {
    // b, B and a in every order end at 2, 0 and 1: upper case sorts first.
    std::vector<std::string> order = {"B", "a", "b"};
    // next_permutation needs a sorted start to visit all six orders; "B" sorts before "a" and "b"
    // in byte order.
    std::sort(order.begin(), order.end());
    do {
        SCOPED_TRACE(order[0] + order[1] + order[2]);
        StringMap map;
        for (const std::string& key : order) {
            map.Add(key, ZYTString(("value of " + key).c_str()));
        }
        struct Row {
            const char* key;
            std::uint32_t index;
        } rows[] = {{"b", 2}, {"B", 0}, {"a", 1}};
        for (const Row& row : rows) {
            // Starts at ZYT_NPOS so that an index GetIndex failed to write would show.
            std::uint32_t index = ZYT_NPOS;
            EXPECT_TRUE(map.GetIndex(row.key, index));
            EXPECT_EQ(index, row.index);
            EXPECT_EQ(*map[row.index], ZYTString("value of ") + row.key);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ZYTMap, MissingKeysGiveTheirInsertionIndex) {
    StringMap map;
    // 99 shows that GetIndex writes the index even on a miss: 0 in an empty map.
    std::uint32_t index = 99;
    EXPECT_FALSE(map.GetIndex("x", index));
    EXPECT_EQ(index, 0u);
    for (const char* key : {"b", "d", "f"}) {
        map.Add(key, ZYTString(key));
    }
    // A missing key gives the index it would be inserted at: "c" goes at 1 between "b" and "d",
    // and "g" goes at 3 after all keys. "D" and "" go at 0 before lower case, and "bb" goes at 1
    // just after "b".
    struct Row {
        const char* key;
        bool found;
        std::uint32_t index;
    } rows[] = {{"a", false, 0}, {"b", true, 0},  {"c", false, 1}, {"d", true, 1},
                {"e", false, 2}, {"f", true, 2},  {"g", false, 3}, {"D", false, 0},
                {"", false, 0},  {"bb", false, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(map.GetIndex(row.key, index), row.found);
        EXPECT_EQ(index, row.index);
        EXPECT_EQ(map(row.key) != nullptr, row.found);
    }
}

TEST(ZYTMap, BinarySearchAgreesWithASortedSet) {
    // The fixed seed makes every run alike. With keys drawn from 5000 values, re-adding existing
    // keys and removing absent ones both happen often.
    std::mt19937 random(12345);
    std::set<std::string> reference;
    StringMap map;
    for (int i = 0; i < 2000; ++i) {
        std::string key = std::to_string(random() % 5000);
        if (random() % 4 == 0 && !reference.empty()) {
            // Remove must return true exactly when the key was present, as set::erase counting one
            // element does.
            EXPECT_EQ(map.Remove(key.c_str()), reference.erase(key) == 1);
        } else {
            reference.insert(key);
            ASSERT_TRUE(map.Add(key.c_str(), ZYTString(key.c_str())));
        }
    }
    // std::set orders std::string keys by bytes, which is the same order the map keeps.
    EXPECT_EQ(Keys(map), std::vector<std::string>(reference.begin(), reference.end()));
    for (std::uint32_t i = 0; i < map.GetCount(); ++i) {
        EXPECT_EQ(*map[i], map.GetKey(i));
    }
}

TEST(ZYTMap, AddDeletesTheOldValueAndReplaceDoesNot) {
    CountedScope scope;
    CountedMap map;
    Counted* pFirst = new Counted(1);
    EXPECT_TRUE(map.Add("k", pFirst));
    // Adding the pointer the map already stores must not delete it.
    EXPECT_TRUE(map.Add("k", pFirst));  // the stored object again: kept
    EXPECT_EQ(map("k"), pFirst);
    EXPECT_EQ(Counted::s_nLive, 1);

    // The live count stays 1: the new object is counted and the old one is deleted.
    EXPECT_TRUE(map.Add("k", new Counted(2)));  // deletes the first
    EXPECT_EQ(Counted::s_nLive, 1);
    EXPECT_EQ(map("k")->Value(), 2);

    Counted* pSecond = map("k");
    Counted* pThird = new Counted(3);
    EXPECT_TRUE(map.Replace("k", pThird));  // the second stays with the caller
    EXPECT_EQ(map("k"), pThird);
    // Two objects are live: the map's third and the caller's second.
    EXPECT_EQ(Counted::s_nLive, 2);
    EXPECT_EQ(pSecond->Value(), 2);
    delete pSecond;

    // Adding an object rather than a pointer stores a copy of it, which the map then owns.
    EXPECT_TRUE(map.Add("copy", Counted(4)));
    EXPECT_EQ(map("copy")->Value(), 4);
    EXPECT_EQ(map.GetCount(), 2u);
    // RemoveAll(true) deletes every value the map still holds.
    map.RemoveAll(true);
    EXPECT_EQ(Counted::s_nLive, 0);
}

TEST(ZYTMap, NullValuesAndAbsentKeys) {
    CountedScope scope;
    CountedMap map;
    // Add refuses a null value and adds nothing. Replace accepts null and stores a key with no
    // value, which GetIndex still finds while operator() gives null.
    EXPECT_FALSE(map.Add("k", static_cast<Counted*>(nullptr)));
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_TRUE(map.Replace("k", nullptr));
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map("k"), nullptr);
    std::uint32_t index;
    EXPECT_TRUE(map.GetIndex("k", index));

    EXPECT_FALSE(map.Remove("absent"));
    // The index equal to the count and ZYT_NPOS are both rejected with false, not a throw.
    EXPECT_FALSE(map.RemoveByIndex(map.GetCount()));
    EXPECT_FALSE(map.RemoveByIndex(ZYT_NPOS));
    EXPECT_TRUE(map.Remove("k"));
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.GetCapacity(), 10u);  // removing keeps the capacity
}

TEST(ZYTMap, KeysAreCaseSensitive) {
    StringMap map;
    map.Add("Key", ZYTString("upper"));
    map.Add("key", ZYTString("lower"));
    EXPECT_EQ(map.GetCount(), 2u);
    EXPECT_EQ(*map("Key"), "upper");
    EXPECT_EQ(*map("key"), "lower");
    EXPECT_EQ(map("KEY"), nullptr);
}

TEST(ZYTMap, IndexPastTheCountIsOutOfRange) {
    StringMap map;
    // Even with the flag clear, an index past the count throws CODE_OUT_OF_RANGE from operator[],
    // and GetKey throws as well.
    map.m_bThrowExceptions = false;
    map.Add("a", ZYTString("1"));
    for (std::uint32_t i : {1u, ZYT_NPOS}) {
        SCOPED_TRACE(i);
        try {
            (void)map[i];
            ADD_FAILURE() << "operator[] did not throw";
        } catch (const ZYTSystemException& e) {
            EXPECT_EQ(e.GetCode(), ZYTSystemException::CODE_OUT_OF_RANGE);
        }
        EXPECT_THROW((void)map.GetKey(i), ZYTSystemException);
    }
}

TEST(ZYTMap, RemovingAndAddingMovesPointersNotRecords) {
    StringMap map;
    map.Add("m", ZYTString("middle"));
    // The 100 Adds grow the capacity from 10 to 160 and the removals shift the array. The value's
    // address staying the same shows that only pointers move.
    ZYTString* pMiddle = map("m");
    for (int i = 0; i < 50; ++i) {
        map.Add(ZYTString("a") + ZYTString(std::to_string(i)), ZYTString("before"));
        map.Add(ZYTString("z") + ZYTString(std::to_string(i)), ZYTString("after"));
    }
    map.Remove("a7");
    // Removes "a0", the lowest key in byte order.
    map.RemoveByIndex(0);
    EXPECT_EQ(map("m"), pMiddle);
    EXPECT_EQ(*pMiddle, "middle");
}

TEST(ZYTMap, RemoveAllFalseLeavesTheValuesAlive) {
    CountedScope scope;
    CountedMap map;
    std::vector<Counted*> values;
    for (int i = 0; i < 3; ++i) {
        values.push_back(new Counted(i));
        map.Add(ZYTString(std::to_string(i)), values.back());
    }
    // RemoveAll(false) frees the array, leaving capacity 0, and leaves every value to the caller.
    map.RemoveAll(false);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.GetCapacity(), 0u);
    EXPECT_EQ(Counted::s_nLive, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(values[i]->Value(), i);
        delete values[i];
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}

TEST(ZYTMap, RemoveIfDeletesInOnePassAndKeepsTheOrder) {
    CountedScope scope;
    CountedMap map;
    for (int i = 0; i < 10; ++i) {
        map.Add(ZYTString(std::to_string(i)), new Counted(i));
    }
    Counted* pKept = map("3");
    // The predicate is true for 1, 2, 4, 5, 7 and 8, so six values are deleted in one pass and the
    // survivors keep their order 0, 3, 6, 9.
    EXPECT_EQ(map.RemoveIf([](const ZYTString&, const Counted* p) { return p->Value() % 3 != 0; }),
              6u);
    EXPECT_EQ(map.GetCount(), 4u);
    EXPECT_EQ(Counted::s_nLive, 4);
    EXPECT_EQ(map("3"), pKept);
    std::vector<int> left;
    for (std::uint32_t i = 0; i < map.GetCount(); ++i) {
        left.push_back(map[i]->Value());
    }
    EXPECT_EQ(left, (std::vector<int>{0, 3, 6, 9}));

    // A throwing predicate leaves every record it did not delete in place.
    int calls = 0;
    // The first call deletes 0 and the second keeps 3. The third call throws, so three records and
    // three live objects remain, with 3 now first.
    EXPECT_THROW(map.RemoveIf([&](const ZYTString&, const Counted* p) {
                     if (++calls == 3) {
                         throw 1;
                     }
                     return p->Value() == 0;
                 }),
                 int);
    EXPECT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(Counted::s_nLive, 3);
    EXPECT_EQ(map[0]->Value(), 3);
    // A predicate that is never true removes nothing and returns 0.
    EXPECT_EQ(map.RemoveIf([](const ZYTString&, const Counted*) { return false; }), 0u);
}

TEST(ZYTMap, ReAllocMemSetsTheCapacityAndDropsTheTail) {
    struct Row {
        std::uint32_t n;
        std::uint32_t count;
        std::uint32_t capacity;
    } rows[] = {{30, 4, 30}, {4, 4, 4}, {2, 2, 2}, {0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        CountedScope scope;
        {
            CountedMap map;
            for (int i = 0; i < 4; ++i) {
                map.Add(ZYTString(std::to_string(i)), new Counted(i));
            }
            EXPECT_TRUE(map.ReAllocMem(row.n));
            EXPECT_EQ(map.GetCount(), row.count);
            EXPECT_EQ(map.GetCapacity(), row.capacity);
            // The live count equals the records kept, so the dropped values were deleted and not
            // just forgotten.
            EXPECT_EQ(Counted::s_nLive, static_cast<int>(row.count));
            for (std::uint32_t i = 0; i < row.count; ++i) {
                EXPECT_EQ(map[i]->Value(), static_cast<int>(i));  // the lowest keys stay
            }
        }
        EXPECT_EQ(Counted::s_nLive, 0);
    }
}

TEST(ZYTMap, CopiesAreDeepAndIndependent) {
    CountedScope scope;
    auto* pSource = new CountedMap;
    for (int i = 0; i < 3; ++i) {
        pSource->Add(ZYTString(std::to_string(i)), new Counted(i * 10));
    }
    // A key with a null value, which the copy must carry as null.
    pSource->Replace("null", nullptr);
    // The copy duplicates the three non-null values, bringing the live count to 6, and takes the
    // source's capacity.
    CountedMap copy(*pSource);
    EXPECT_EQ(copy.GetCount(), 4u);
    EXPECT_EQ(copy.GetCapacity(), pSource->GetCapacity());
    EXPECT_EQ(Counted::s_nLive, 6);
    EXPECT_NE(copy("1"), (*pSource)("1"));
    // Deleting the source deletes only its own three values.
    delete pSource;
    EXPECT_EQ(Counted::s_nLive, 3);
    EXPECT_EQ(copy("0")->Value(), 0);
    EXPECT_EQ(copy("2")->Value(), 20);
    EXPECT_EQ(copy("null"), nullptr);

    CountedMap assigned;
    assigned.Add("x", Counted(1));
    // Assignment deletes the target's own "x" value first, so the live count ends at 6, not 7.
    assigned = copy;
    EXPECT_EQ(assigned.GetCount(), 4u);
    EXPECT_EQ(assigned("x"), nullptr);
    EXPECT_EQ(Counted::s_nLive, 6);
}

TEST(ZYTMap, ThrowingCopiesLeaveEverythingAsItWas) {
    CountedScope scope;
    {
        CountedMap map;
        for (int i = 0; i < 3; ++i) {
            map.Add(ZYTString(std::to_string(i)), new Counted(i));
        }
        // With copying set to fail, the copy constructor throws CopyFailure. The live count
        // staying at 3 shows nothing made during the failed copy survives.
        Counted::FailAfter(1);
        EXPECT_THROW(CountedMap copy(map), CopyFailure);
        EXPECT_EQ(Counted::s_nLive, 3);

        Counted::FailAfter(0);
        // The copy of Counted(9) that Add makes fails; the map must keep its three records and
        // gain no "new" key.
        EXPECT_THROW(map.Add("new", Counted(9)), CopyFailure);
        // Copying works again, so the checks below and the map's destruction run normally.
        Counted::NeverFail();
        EXPECT_EQ(map.GetCount(), 3u);
        EXPECT_EQ(map("new"), nullptr);
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}
