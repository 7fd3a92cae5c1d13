/*
 * Tests ZYTList, a list that stores each element separately and hands out pointers to them through
 * operator[]. The tests cover capacity growth, ownership of added pointers, index checks,
 * clearing, reallocation and deep copies. Counted's s_nLive tally shows how many elements are
 * alive, which checks that the list deletes exactly what it owns.
 */
#include "ZYTList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZYTException.h"
#include "ZYTString.h"
#include "ZYTTestObjects.h"

namespace {

// Collects the element values in index order through the pointers operator[] returns.
std::vector<int> Values(const ZYTList<Counted>& list) {
    std::vector<int> v;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        v.push_back(list[i]->Value());
    }
    return v;
}

}  // namespace

// Capacity grows only when the list is full, to twice the old capacity plus two: 0 to 2, then 6,
// 14, 30 and 62. So 2 adds leave it at 2, and the third add grows it to 6.
TEST(ZYTList, GrowsToTwiceTheCapacityPlusTwo) {
    struct Row {
        std::uint32_t adds;
        std::uint32_t capacity;
    } rows[] = {{0, 0}, {1, 2}, {2, 2}, {3, 6}, {6, 6}, {7, 14}, {14, 14}, {15, 30}, {31, 62}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.adds);
        ZYTList<ZYTString> list;
        for (std::uint32_t i = 0; i < row.adds; ++i) {
            ASSERT_TRUE(list.Add(ZYTString(std::to_string(i))));
        }
        EXPECT_EQ(list.GetCount(), row.adds);
        EXPECT_EQ(list.GetCapacity(), row.capacity);
    }
    // The reserving constructor sets the capacity exactly, with no elements.
    ZYTList<ZYTString> reserved(5);
    EXPECT_EQ(reserved.GetCapacity(), 5u);
    EXPECT_EQ(reserved.GetCount(), 0u);
}

TEST(ZYTList, ElementsKeepTheirAddressesWhileTheListGrows) {
    ZYTList<ZYTString> list;
    list.Add("first");
    // The list holds pointers to separately stored elements, so growing moves only pointers and
    // pFirst stays valid.
    ZYTString* pFirst = list[0];
    for (int i = 0; i < 100; ++i) {
        list.Add(ZYTString(std::to_string(i)));
    }
    EXPECT_EQ(list[0], pFirst);
    EXPECT_EQ(*pFirst, "first");
    EXPECT_EQ(*list[100], "99");
}

TEST(ZYTList, AddByPointerTakesOwnershipOnce) {
    CountedScope scope;
    {
        ZYTList<Counted> list;
        Counted* p = new Counted(1);
        EXPECT_TRUE(list.Add(p));
        EXPECT_TRUE(list.Add(p));  // already there: not added again
        // A null pointer is refused.
        EXPECT_FALSE(list.Add(static_cast<Counted*>(nullptr)));
        EXPECT_TRUE(list.Add(Counted(2)));  // a copy
        EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
        EXPECT_EQ(list[0], p);
        EXPECT_EQ(Counted::s_nLive, 2);
    }
    EXPECT_EQ(Counted::s_nLive, 0);  // the destructor deleted both
}

TEST(ZYTList, IndexPastTheCountIsOutOfRange) {
    ZYTList<ZYTString> list;
    list.m_bThrowExceptions = false;
    list.Add("a");
    try {
        (void)list[1];
        FAIL() << "no exception";
    } catch (const ZYTSystemException& e) {
        EXPECT_EQ(e.GetCode(), ZYTSystemException::CODE_OUT_OF_RANGE);
    }
    EXPECT_THROW((void)list[ZYT_NPOS], ZYTSystemException);
}

TEST(ZYTList, RemoveAllDeletesOrForgets) {
    CountedScope scope;
    ZYTList<Counted> list;
    list.Add(new Counted(1));
    list.Add(new Counted(2));
    Counted* pFirst = list[0];
    Counted* pSecond = list[1];
    // Passing false forgets the elements without deleting them and frees the capacity, so the
    // caller must delete them.
    list.RemoveAll(false);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCapacity(), 0u);
    EXPECT_EQ(Counted::s_nLive, 2);  // forgotten, still alive and usable
    EXPECT_EQ(pFirst->Value() + pSecond->Value(), 3);
    delete pFirst;
    delete pSecond;

    list.Add(new Counted(3));
    list.Add(new Counted(4));
    // Passing true deletes the elements; the list stays usable afterwards.
    list.RemoveAll(true);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(Counted::s_nLive, 0);
    EXPECT_TRUE(list.Add(Counted(5)));  // usable again
    EXPECT_EQ(Values(list), std::vector<int>{5});
}

TEST(ZYTList, ReAllocMemSetsTheCapacityAndDropsTheTail) {
    struct Row {
        std::uint32_t n;
        std::vector<int> kept;
        std::uint32_t capacity;
    } rows[] = {
        {10, {1, 2, 3, 4}, 10},
        {4, {1, 2, 3, 4}, 4},
        {2, {1, 2}, 2},
        {0, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        CountedScope scope;
        {
            ZYTList<Counted> list;
            for (int i = 1; i <= 4; ++i) {
                list.Add(new Counted(i));
            }
            EXPECT_TRUE(list.ReAllocMem(row.n));
            EXPECT_EQ(Values(list), row.kept);
            EXPECT_EQ(list.GetCapacity(), row.capacity);
            EXPECT_EQ(Counted::s_nLive, static_cast<int>(row.kept.size()));
        }
        EXPECT_EQ(Counted::s_nLive, 0);
    }
}

TEST(ZYTList, CopiesAreDeepAndAFailedCopyLeaksNothing) {
    CountedScope scope;
    {
        ZYTList<Counted> list;
        for (int i = 1; i <= 3; ++i) {
            list.Add(new Counted(i));
        }
        {
            // A copy makes new elements with the same values and the same capacity.
            ZYTList<Counted> copy(list);
            EXPECT_EQ(Values(copy), Values(list));
            EXPECT_EQ(copy.GetCapacity(), list.GetCapacity());
            EXPECT_NE(copy[0], list[0]);
            EXPECT_EQ(Counted::s_nLive, 6);
        }
        EXPECT_EQ(Counted::s_nLive, 3);

        Counted::FailAfter(2);
        // With a Counted copy made to fail partway, construction throws, and the copies already
        // made are deleted: 3 stay alive.
        EXPECT_THROW(ZYTList<Counted> copy(list), CopyFailure);
        Counted::NeverFail();
        EXPECT_EQ(Counted::s_nLive, 3);

        ZYTList<Counted> target;
        target.Add(Counted(9));
        Counted::FailAfter(1);
        // A failed assignment leaves the target as it was; a successful one replaces its contents,
        // and assigning a list to itself keeps them.
        EXPECT_THROW(target = list, CopyFailure);
        Counted::NeverFail();
        EXPECT_EQ(Values(target), (std::vector<int>{9}));  // unchanged
        target = list;
        EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3}));
        target = target;
        EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}
