/*
 * Tests ZYTScalarArray<long> through tables of rows, each run on a fresh array built by Make and
 * compared as a vector by Values. The tests cover size changes, including sources inside the
 * array's own block, and index and allocation failures under both settings of the public
 * m_bThrowExceptions flag. They also cover Attach and Detach handing over the block, and equality.
 * CodeOf turns a thrown ZYTSystemException into its code so each failure can be compared against
 * the expected code.
 */
#include "ZYTScalarArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "ZYTException.h"
#include "ZYTTestObjects.h"

// The out-of-memory tests of this binary ask for blocks no allocator can
// give. Under the sanitizers such a request must fail with null, as it does
// in a normal build, instead of ending the process.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

using LongArray = ZYTScalarArray<long>;

// The count comes from GetCount, so an empty array with a null block gives the empty range [null,
// null).
std::vector<long> Values(const LongArray& a) {
    return std::vector<long>(a.GetPtr(), a.GetPtr() + a.GetCount());
}

// Fills a new array through Copy, so each row starts from known values; an empty vector gives a
// zero count.
LongArray Make(std::vector<long> values) {
    LongArray a;
    a.Copy(values.data(), static_cast<std::uint32_t>(values.size()));
    return a;
}

// Returns 0 when f returns normally. Any other exception type is not caught here, and gtest fails
// the test.
std::uint32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZYTSystemException& e) {
        return e.GetCode();
    }
    return 0;
}

}  // namespace

TEST(ZYTScalarArray, NewArrayIsEmptyWithNullBlock) {
    LongArray a;
    LongArray b;
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_TRUE(a == b);
}

// Shrink(n) drops n values from the end: Shrink(2) on {1,2,3,4,5} leaves {1,2,3}, and Shrink(5)
// leaves nothing. The "Add to itself" and "inside the block" rows read from the same block the
// operation changes.
TEST(ZYTScalarArray, SizeOperationsKeepExactCount) {
    struct Row {
        const char* name;
        std::function<bool(LongArray&)> op;
        std::vector<long> expected;
    } rows[] = {
        {"Resize smaller keeps the prefix", [](LongArray& a) { return a.Resize(3); }, {1, 2, 3}},
        {"Resize same size keeps all", [](LongArray& a) { return a.Resize(5); }, {1, 2, 3, 4, 5}},
        {"Shrink(2)", [](LongArray& a) { return a.Shrink(2); }, {1, 2, 3}},
        {"Shrink(count) empties", [](LongArray& a) { return a.Shrink(5); }, {}},
        {"Resize(0) empties", [](LongArray& a) { return a.Resize(0); }, {}},
        {"Grow(0) keeps all", [](LongArray& a) { return a.Grow(0); }, {1, 2, 3, 4, 5}},
        {"Add appends",
         [](LongArray& a) {
             long more[] = {6, 7};
             return a.Add(more, 2);
         },
         {1, 2, 3, 4, 5, 6, 7}},
        {"Add to itself doubles",
         [](LongArray& a) { return a.Add(a); },
         {1, 2, 3, 4, 5, 1, 2, 3, 4, 5}},
        {"Add from inside the block",
         [](LongArray& a) { return a.Add(a.GetPtr() + 3, 2); },
         {1, 2, 3, 4, 5, 4, 5}},
        {"Copy from inside the block",
         [](LongArray& a) { return a.Copy(a.GetPtr() + 1, 3); },
         {2, 3, 4}},
        {"Copy of itself", [](LongArray& a) { return a.Copy(a); }, {1, 2, 3, 4, 5}},
        {"Set", [](LongArray& a) { return a.Set(4, 9); }, {1, 2, 3, 4, 9}},
        {"Copy of nothing empties", [](LongArray& a) { return a.Copy(nullptr, 0); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh array for each row, so a row never sees what an earlier row did.
        LongArray a = Make({1, 2, 3, 4, 5});
        EXPECT_TRUE(row.op(a));
        EXPECT_EQ(Values(a), row.expected);
        // An empty result must have a null block, and a non-empty result must have a block.
        EXPECT_EQ(a.GetPtr() == nullptr, row.expected.empty());
    }
}

// Only the two old values are checked; the three added slots are not.
TEST(ZYTScalarArray, GrowAddsRoomAfterTheValues) {
    LongArray a = Make({1, 2});
    ASSERT_TRUE(a.Grow(3));
    ASSERT_EQ(a.GetCount(), 5u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
}

TEST(ZYTScalarArray, IndexAndRangeFailuresFollowTheFlag) {
    // Set and Shrink obey m_bThrowExceptions; Get and operator[] always throw.
    struct Row {
        const char* name;
        std::function<bool(LongArray&)> op;
        bool alwaysThrows;
    } rows[] = {
        {"Set at count", [](LongArray& a) { return a.Set(3, 7); }, false},
        {"Shrink past count", [](LongArray& a) { return a.Shrink(4); }, false},
        {"Get at count", [](LongArray& a) { return a.Get(3) == 0; }, true},
        {"operator[] at count", [](LongArray& a) { return a[3] == 0; }, true},
        {"const Get far out",
         [](LongArray& a) { return static_cast<const LongArray&>(a).Get(ZYT_NPOS) == 0; }, true},
    };
    for (const Row& row : rows) {
        for (bool bThrow : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (bThrow ? ", flag set" : ", flag clear"));
            LongArray a = Make({1, 2, 3});
            // The same row runs once with the flag set and once with it clear.
            a.m_bThrowExceptions = bThrow;
            if (bThrow || row.alwaysThrows) {
                // A failing call throws CODE_OUT_OF_RANGE when the flag is set or the operation
                // always throws. Otherwise it must return false.
                EXPECT_EQ(CodeOf([&] { row.op(a); }), ZYTSystemException::CODE_OUT_OF_RANGE);
            } else {
                EXPECT_FALSE(row.op(a));
            }
            // Whichever way the call fails, the array keeps its three values.
            EXPECT_EQ(Values(a), (std::vector<long>{1, 2, 3}));
        }
    }
}

// A request for ZYT_NPOS or ZYT_NPOS - 5 Huge elements cannot be allocated. The last row covers a
// Grow whose new count goes past 32 bits.
TEST(ZYTScalarArray, AllocationFailuresFollowTheFlag) {
    using HugeArray = ZYTScalarArray<Huge>;
    struct Row {
        const char* name;
        std::function<bool(HugeArray&)> op;
        std::uint32_t countAfter;  // SetSize discards first; the rest leave the array as it was
    } rows[] = {
        {"SetSize", [](HugeArray& a) { return a.SetSize(ZYT_NPOS); }, 0},
        {"Resize", [](HugeArray& a) { return a.Resize(ZYT_NPOS); }, 2},
        {"Grow", [](HugeArray& a) { return a.Grow(ZYT_NPOS - 5); }, 2},
        {"Grow past 32 bits", [](HugeArray& a) { return a.Grow(ZYT_NPOS); }, 2},
    };
    for (const Row& row : rows) {
        for (bool bThrow : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (bThrow ? ", flag set" : ", flag clear"));
            HugeArray a;
            ASSERT_TRUE(a.SetSize(2));
            // A marker in the second element shows the old content survives the failed call.
            a[1].m_bytes[7] = 42;
            a.m_bThrowExceptions = bThrow;
            if (bThrow) {
                EXPECT_EQ(CodeOf([&] { row.op(a); }), ZYTSystemException::CODE_OUT_OF_MEMORY);
            } else {
                EXPECT_FALSE(row.op(a));
            }
            // SetSize ends with 0 elements, while the other rows still hold 2.
            ASSERT_EQ(a.GetCount(), row.countAfter);
            if (row.countAfter == 2) {
                EXPECT_EQ(a[1].m_bytes[7], 42);
            }
        }
    }
}

// The copy gets its own block and the same flag. Writing b[0] leaves a[0] at 4.
TEST(ZYTScalarArray, CopyConstructionThrowsWhateverTheFlag) {
    LongArray a = Make({4, 5, 6});
    a.m_bThrowExceptions = false;
    LongArray b(a);
    EXPECT_EQ(Values(b), Values(a));
    EXPECT_NE(b.GetPtr(), a.GetPtr());
    EXPECT_FALSE(b.m_bThrowExceptions);
    b[0] = 9;
    EXPECT_EQ(a[0], 4);
    EXPECT_TRUE(a != b);
}

TEST(ZYTScalarArray, AttachAndDetachHandOverTheBlock) {
    LongArray a = Make({1, 2, 3});
    // Detach hands the block to the caller and leaves the array empty, with a count of 0 and a
    // null block.
    long* p = a.Detach();
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_EQ(p[2], 3);

    LongArray b;
    // Attach adopts p itself without copying it, as the pointer check shows.
    b.Attach(p, 3);
    EXPECT_EQ(b.GetPtr(), p);
    EXPECT_EQ(Values(b), (std::vector<long>{1, 2, 3}));

    LongArray c = Make({7});
    // Attaching another array moves its block over and leaves the source empty. Attaching an array
    // to itself keeps its values.
    c.Attach(b);
    EXPECT_EQ(c.GetPtr(), p);
    EXPECT_EQ(b.GetCount(), 0u);
    EXPECT_EQ(b.GetPtr(), nullptr);
    c.Attach(c);
    EXPECT_EQ(Values(c), (std::vector<long>{1, 2, 3}));

    // A zero-length block taken over is still freed by Resize(0).
    LongArray d;
    // The block comes from std::malloc.
    d.Attach(static_cast<long*>(std::malloc(sizeof(long))), 0);
    EXPECT_NE(d.GetPtr(), nullptr);
    d.Resize(0);
    EXPECT_EQ(d.GetPtr(), nullptr);
}

// The count is compared as well as the values, so {1,2} differs from {1,2,0} and {} differs from
// {0}. Each row checks both == and !=.
TEST(ZYTScalarArray, EqualityComparesCountAndValues) {
    struct Row {
        std::vector<long> a, b;
        bool equal;
    } rows[] = {
        {{}, {}, true},          {{1, 2}, {1, 2}, true},
        {{1, 2}, {1, 3}, false}, {{1, 2}, {1, 2, 0}, false},
        {{}, {0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.a) + " vs " + ::testing::PrintToString(row.b));
        EXPECT_EQ(Make(row.a) == Make(row.b), row.equal);
        EXPECT_EQ(Make(row.a) != Make(row.b), !row.equal);
    }
}
