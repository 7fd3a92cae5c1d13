/*
 * Tests ZYTArray through tables of rows, each run against a fresh array filled with {1, 2, 3}, so
 * one row's edit never leaks into the next. Counted::s_nLive is checked after each operation and
 * after each array is destroyed, so an element that is dropped but not destroyed, or a copy left
 * behind, shows up as a wrong count. Other tests make element copies throw part-way and check that
 * the array keeps its old contents and leaks nothing. Further tests check that the exception flag
 * picks between throwing and returning false, and that Attach and Detach hand blocks between
 * arrays and the caller.
 */
#include "ZYTArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ZYTException.h"
#include "ZYTString.h"
#include "ZYTTestObjects.h"

namespace {

// Reads each element's Value() into a vector, so gtest can compare and print a whole array in one
// expectation.
template <class T>
std::vector<int> Values(const ZYTArray<T>& a) {
    std::vector<int> v;
    for (std::uint32_t i = 0; i < a.GetCount(); ++i) {
        v.push_back(a[i].Value());
    }
    return v;
}

// SetSize replaces whatever the array held, then each slot is assigned a T built from the int, so
// the array ends with exactly these values.
template <class T>
void Fill(ZYTArray<T>& a, std::vector<int> values) {
    a.SetSize(static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        a[i] = T(values[i]);
    }
}

// Returns the code of a ZYTSystemException thrown by f, and 0 when f returns normally; any other
// exception passes through.
std::uint32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZYTSystemException& e) {
        return e.GetCode();
    }
    return 0;
}

}  // namespace

TEST(ZYTArray, OperationsAssignObjectsAndDestroyWhatTheyDrop) {
    using Arr = ZYTArray<Counted>;
    // Examples: Shrink(3) on three elements removes all of them; "Add from inside" reads two
    // elements starting at index 1 of the array's own block, so it must read them before any
    // reallocation, giving {1, 2, 3, 2, 3}.
    struct Row {
        const char* name;
        std::function<bool(Arr&)> op;
        std::vector<int> expected;
    } rows[] = {
        {"SetSize default-constructs", [](Arr& a) { return a.SetSize(2); }, {0, 0}},
        {"Resize smaller keeps the prefix", [](Arr& a) { return a.Resize(2); }, {1, 2}},
        {"Resize larger adds defaults", [](Arr& a) { return a.Resize(5); }, {1, 2, 3, 0, 0}},
        {"Resize(0) destroys all", [](Arr& a) { return a.Resize(0); }, {}},
        {"Grow", [](Arr& a) { return a.Grow(1); }, {1, 2, 3, 0}},
        {"Shrink(count)", [](Arr& a) { return a.Shrink(3); }, {}},
        {"Add values",
         [](Arr& a) {
             Counted more[] = {7, 8};
             return a.Add(more, 2);
         },
         {1, 2, 3, 7, 8}},
        {"Add itself doubles", [](Arr& a) { return a.Add(a); }, {1, 2, 3, 1, 2, 3}},
        {"Add from inside", [](Arr& a) { return a.Add(a.GetPtr() + 1, 2); }, {1, 2, 3, 2, 3}},
        {"Copy values",
         [](Arr& a) {
             Counted other[] = {9};
             return a.Copy(other, 1);
         },
         {9}},
        {"Copy from inside", [](Arr& a) { return a.Copy(a.GetPtr() + 1, 2); }, {2, 3}},
        {"Copy itself", [](Arr& a) { return a.Copy(a); }, {1, 2, 3}},
        {"Set", [](Arr& a) { return a.Set(0, Counted(5)); }, {5, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CountedScope scope;
        {
            Arr a;
            Fill(a, {1, 2, 3});
            EXPECT_TRUE(row.op(a));
            EXPECT_EQ(Values(a), row.expected);
            // The live count must equal the expected size, e.g. 2 after Resize(2): the dropped
            // element was destroyed and no temporary from the operation survives.
            EXPECT_EQ(Counted::s_nLive, static_cast<int>(row.expected.size()));
        }
        // With the array gone the count is back to 0, so its destructor destroyed every element
        // the operation left.
        EXPECT_EQ(Counted::s_nLive, 0);
    }
}

// Grow(1) adds an empty string at index 2, and appending the array to itself takes the count from
// 3 to 6, with indices 3 to 5 repeating 0 to 2.
TEST(ZYTArray, StringElementsSurviveMovesBetweenBlocks) {
    ZYTArray<ZYTString> names;
    names.SetSize(2);
    names.Set(0, "first");
    names[1] = ZYTString(std::string(100, 'x').c_str());
    ASSERT_TRUE(names.Grow(1));
    ASSERT_TRUE(names.Add(names));
    ASSERT_EQ(names.GetCount(), 6u);
    EXPECT_EQ(names[0], "first");
    EXPECT_EQ(names[1].Length(), 100u);
    EXPECT_EQ(names[2], "");
    EXPECT_EQ(names[3], "first");
    EXPECT_EQ(names[4], names[1]);
    ZYTArray<ZYTString> copy(names);
    EXPECT_TRUE(copy == names);
    // Changing the copy leaves names[0] as it was, so the copy constructor gave the copy its own
    // strings.
    copy[0] = "changed";
    EXPECT_EQ(names[0], "first");
    EXPECT_TRUE(copy != names);
}

// The generic lambda runs the same rows for copy-only Counted and for MovableCounted, so both the
// copying path and the moving path are checked.
TEST(ZYTArray, ThrowingCopyLeavesTheArrayAsItWas) {
    // Copy-only elements are copied into a new block; movable ones are moved
    // and moved back. Either way a failure part-way changes nothing.
    auto check = [](auto sample) {
        using T = decltype(sample);
        CountedScope scope;
        {
            ZYTArray<T> a;
            Fill(a, {1, 2, 3});
            T more[] = {T(7), T(8)};
            // Taken after `more` exists, so its two values are counted; a failed operation must
            // leave exactly this many alive.
            int live = Counted::s_nLive;
            struct Row {
                const char* name;
                int copiesAllowed;
                std::function<bool()> op;
            } rows[] = {
                {"Add", 1, [&] { return a.Add(more, 2); }},
                {"Add itself", 1, [&] { return a.Add(a); }},
                {"Set", 0, [&] { return a.Set(1, more[0]); }},
            };
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                // copiesAllowed goes to Counted::FailAfter before each operation, and NeverFail()
                // follows, so later rows start with copying working again.
                Counted::FailAfter(row.copiesAllowed);
                EXPECT_THROW(row.op(), CopyFailure);
                Counted::NeverFail();
                // The array still reads {1, 2, 3} after every failure, so each row starts from the
                // same contents.
                EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
                EXPECT_EQ(Counted::s_nLive, live);
            }
        }
        EXPECT_EQ(Counted::s_nLive, 0);
    };
    {
        SCOPED_TRACE("copy-only elements");
        check(Counted());
    }
    {
        SCOPED_TRACE("movable elements");
        check(MovableCounted());
    }
}

TEST(ZYTArray, ThrowingCopiesLeakNothing) {
    CountedScope scope;
    {
        ZYTArray<Counted> a;
        Fill(a, {1, 2, 3});
        Counted::FailAfter(2);
        // b never comes to exist; the count of 3 at the end shows that the copies made before the
        // failure were destroyed.
        EXPECT_THROW(ZYTArray<Counted> b(a), CopyFailure);
        Counted::FailAfter(1);
        EXPECT_THROW(a.Resize(5), CopyFailure);  // copy-only elements are copied over
        Counted::NeverFail();
        EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(Counted::s_nLive, 3);

        ZYTArray<Counted> other;
        Fill(other, {7, 8});
        Counted::FailAfter(1);
        EXPECT_THROW(a.Copy(other), CopyFailure);
        Counted::NeverFail();
        EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
        // Five live objects: three in a and two in other, so the failed Copy released every
        // partial copy and kept a as it was.
        EXPECT_EQ(Counted::s_nLive, 5);
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}

// Each row runs with the flag set, where it must throw the row's code, and with it clear, where it
// must return false; rows marked alwaysThrows, such as Get, throw either way.
TEST(ZYTArray, FailuresFollowTheFlag) {
    struct Row {
        const char* name;
        std::function<bool(ZYTArray<Huge>&)> op;
        std::uint32_t code;
        bool alwaysThrows;
    } rows[] = {
        {"SetSize too large", [](ZYTArray<Huge>& a) { return a.SetSize(ZYT_NPOS); }, 1, false},
        {"Resize too large", [](ZYTArray<Huge>& a) { return a.Resize(ZYT_NPOS); }, 1, false},
        {"Add too large", [](ZYTArray<Huge>& a) { return a.Add(a.GetPtr(), ZYT_NPOS - 2); }, 1,
         false},
        {"Grow past 32 bits", [](ZYTArray<Huge>& a) { return a.Grow(ZYT_NPOS); }, 1, false},
        {"Set at count", [](ZYTArray<Huge>& a) { return a.Set(2, Huge()); }, 2, false},
        {"Shrink past count", [](ZYTArray<Huge>& a) { return a.Shrink(3); }, 2, false},
        {"Get at count", [](ZYTArray<Huge>& a) { return a.Get(2).m_bytes[0] == 0; }, 2, true},
    };
    for (const Row& row : rows) {
        for (bool bThrow : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (bThrow ? ", flag set" : ", flag clear"));
            ZYTArray<Huge> a;
            ASSERT_TRUE(a.SetSize(2));
            a.m_bThrowExceptions = bThrow;
            if (bThrow || row.alwaysThrows) {
                EXPECT_EQ(CodeOf([&] { row.op(a); }), row.code);
            } else {
                EXPECT_FALSE(row.op(a));
            }
            // A failed SetSize is expected to leave the array empty, while every other failure
            // keeps both elements.
            EXPECT_EQ(a.GetCount(), row.name == std::string("SetSize too large") ? 0u : 2u);
        }
    }
}

// Attach takes over a block from new[] and destroys the elements it replaces; Attach of an array
// leaves the source empty; Detach hands the block to the caller.
TEST(ZYTArray, AttachTakesOverArrayNewBlocks) {
    CountedScope scope;
    {
        ZYTArray<Counted> a;
        Fill(a, {1, 2});
        a.Attach(new Counted[3], 3);
        EXPECT_EQ(Counted::s_nLive, 3);  // the two old elements are gone

        ZYTArray<Counted> b;
        b.Attach(a);
        EXPECT_EQ(a.GetCount(), 0u);
        EXPECT_EQ(b.GetCount(), 3u);

        Counted* p = b.Detach();
        EXPECT_EQ(b.GetPtr(), nullptr);
        EXPECT_EQ(Counted::s_nLive, 3);
        // delete[] matches the new[] that built the block; the count reaching 0 shows that b did
        // not destroy the detached elements as well.
        delete[] p;
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}
