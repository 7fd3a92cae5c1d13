/*
 * Tests ZYTVarArray's sizes, copying and appending, deep copies, moves, ownership transfer,
 * equality and failures. Make builds an array from a list of variants, and Show prints each
 * element as its numeric type code followed by its text. SystemFailure runs a call, checks the
 * code and type of the ZYTSystemException it throws, and returns that exception's message.
 */
#include "ZYTVarArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "ZYTException.h"

namespace {

ZYTVarArray Make(std::initializer_list<ZYTVariant> values) {
    ZYTVarArray array;
    // The list is read through Copy, so each value is copied into the array's own block.
    array.Copy(values.begin(), static_cast<std::uint32_t>(values.size()));
    return array;
}

// The elements as "type:text" items, so a test sees types and values at once.
std::string Show(const ZYTVarArray& array) {
    std::string out;
    for (std::uint32_t i = 0; i < array.GetSize(); ++i) {
        if (i != 0) {
            out += ' ';
        }
        // An empty element prints as its type code with nothing after the colon.
        out += std::to_string(array[i].GetType()) + ":" + array[i].GetString().GetPtr();
    }
    return out;
}

// Runs f and returns the message of the ZYTSystemException it throws, with
// its code and type checked; "" when nothing is thrown.
std::string SystemFailure(const std::function<void()>& f, std::uint32_t code) {
    try {
        // Only ZYTSystemException is caught; any other exception escapes and fails the calling
        // test.
        f();
    } catch (const ZYTSystemException& e) {
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(e.GetType(), "System");
        return e.GetMsg().GetPtr();
    }
    return "";
}

}  // namespace

TEST(ZYTVarArray, NewArrays) {
    ZYTVarArray none;
    EXPECT_EQ(none.GetSize(), 0u);
    EXPECT_EQ(none.GetPtr(), nullptr);
    const ZYTVarArray three(3);
    ASSERT_EQ(three.GetSize(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(three[i].IsEmpty());
    }
    // A zero-size array allocates no block.
    EXPECT_EQ(ZYTVarArray(0).GetPtr(), nullptr);
}

TEST(ZYTVarArray, EditsChangeTheSizeExactly) {
    ZYTVarArray a(2);
    EXPECT_TRUE(a.Set(0, 1));
    a[1] = "two";
    EXPECT_EQ(Show(a), "3:1 19:two");
    EXPECT_EQ(a.Get(1).GetString(), "two");

    // Grow(2) appends two empty elements, Shrink(3) drops three from the end, and Resize keeps the
    // leading elements while setting the size, so the size goes 2, 4, 1, 3, 1.
    EXPECT_TRUE(a.Grow(2));
    EXPECT_EQ(Show(a), "3:1 19:two 0: 0:");
    EXPECT_TRUE(a.Shrink(3));
    EXPECT_EQ(Show(a), "3:1");
    EXPECT_TRUE(a.Resize(3));
    EXPECT_EQ(Show(a), "3:1 0: 0:");
    EXPECT_TRUE(a.Resize(1));
    EXPECT_EQ(Show(a), "3:1");
    // SetSize starts over with empty elements, even at the same size.
    EXPECT_TRUE(a.SetSize(1));
    EXPECT_EQ(Show(a), "0:");
    // Shrinking to zero elements frees the block.
    EXPECT_TRUE(a.Shrink(1));
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.GetPtr(), nullptr);

    a = Make({1, 2});
    a.Empty();
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.GetPtr(), nullptr);
    // On an empty array, zero-size Resize and SetSize succeed without allocating.
    EXPECT_TRUE(a.Resize(0));
    EXPECT_TRUE(a.SetSize(0));
    EXPECT_EQ(a.GetPtr(), nullptr);
}

TEST(ZYTVarArray, CopyAndAdd) {
    const ZYTVariant values[] = {ZYTVariant(1), ZYTVariant(L"w"), ZYTVariant(2.5)};
    ZYTVarArray a = Make({"old"});
    // Copy replaces the single "old" element with the first two values.
    EXPECT_TRUE(a.Copy(values, 2));
    EXPECT_EQ(Show(a), "3:1 20:w");
    EXPECT_TRUE(a.Add(values + 2, 1));
    EXPECT_EQ(Show(a), "3:1 20:w 12:2.5");

    // Sources inside the array itself are read where they are now.
    EXPECT_TRUE(a.Add(a.GetPtr() + 1, 2));
    EXPECT_EQ(Show(a), "3:1 20:w 12:2.5 20:w 12:2.5");
    EXPECT_TRUE(a.Copy(a.GetPtr() + 3, 2));
    EXPECT_EQ(Show(a), "20:w 12:2.5");
    // Adding an array to itself doubles it: 2 elements become 4, and Add(a) then makes 8.
    a += a;
    EXPECT_EQ(Show(a), "20:w 12:2.5 20:w 12:2.5");
    EXPECT_TRUE(a.Add(a));
    EXPECT_EQ(a.GetSize(), 8u);

    ZYTVarArray b;
    EXPECT_TRUE(b.Copy(Make({'A', true})));
    EXPECT_EQ(Show(b), "10:65 15:true");
    // Adding an empty array succeeds and changes nothing; b.Copy(b) keeps its elements; a count of
    // 0 empties the array.
    EXPECT_TRUE(b.Add(Make({})));
    EXPECT_TRUE(b.Copy(b));
    EXPECT_EQ(Show(b), "10:65 15:true");
    EXPECT_TRUE(b.Copy(values, 0));
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(ZYTVarArray, CopiesAreDeep) {
    ZYTVarArray inner = Make({"deep"});
    ZYTVarArray a = Make({"text", ZYTVariant(inner)});
    ZYTVarArray constructed(a);
    ZYTVarArray assigned = Make({1});
    assigned = a;
    ZYTVarArray copied;
    copied.Copy(a);
    ZYTVariant holder(a);

    // Changing a after the copies were made reaches none of them, nor the array held by holder;
    // a[1] = 0 replaces the nested array in a only.
    a[0] = "changed";
    a[1] = 0;
    for (const ZYTVarArray* copy : {&constructed, &assigned, &copied}) {
        EXPECT_EQ(Show(*copy), "19:text 21:");
        EXPECT_EQ(Show((*copy)[1].GetVarArray()), "19:deep");
    }
    EXPECT_EQ(Show(holder.GetVarArray()), "19:text 21:");

    // Moving hands the block over.
    ZYTVarArray moved(std::move(assigned));
    EXPECT_EQ(assigned.GetSize(), 0u);
    EXPECT_EQ(Show(moved), "19:text 21:");
    assigned = std::move(moved);
    EXPECT_EQ(moved.GetSize(), 0u);
    EXPECT_EQ(Show(assigned), "19:text 21:");
}

TEST(ZYTVarArray, OwnershipMovesWithAttachAndDetach) {
    ZYTVarArray a = Make({1, 2});
    ZYTVariant* block = new ZYTVariant[2];
    block[0] = "x";
    a.Attach(block, 2);  // the old elements are destroyed
    EXPECT_EQ(a.GetPtr(), block);
    EXPECT_EQ(Show(a), "19:x 0:");

    ZYTVarArray b = Make({3});
    // Attach moves a's block to b and leaves a empty; b.Attach(b) then keeps the block.
    b.Attach(a);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_EQ(b.GetPtr(), block);
    b.Attach(b);
    EXPECT_EQ(Show(b), "19:x 0:");

    // After Detach the test owns the block and must delete[] it.
    ZYTVariant* taken = b.Detach();
    EXPECT_EQ(taken, block);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetPtr(), nullptr);
    EXPECT_EQ(taken[0].GetString(), "x");
    delete[] taken;
}

TEST(ZYTVarArray, Equality) {
    ZYTVariant null;
    null.SetNull();
    struct Row {
        const char* name;
        ZYTVarArray a;
        ZYTVarArray b;
        bool equal;
    };
    const Row rows[] = {
        {"two empty arrays", ZYTVarArray(), ZYTVarArray(), true},
        {"equal elements", Make({1, "a", L"b"}), Make({1, "a", L"b"}), true},
        {"empty elements", ZYTVarArray(2), ZYTVarArray(2), true},
        {"different sizes", Make({1}), Make({1, 1}), false},
        {"different values", Make({1, "a"}), Make({1, "b"}), false},
        {"int and long elements", Make({1}), Make({1L}), false},
        {"null elements", Make({null}), Make({null}), false},
        {"nested arrays", Make({ZYTVariant(Make({}))}), Make({ZYTVariant(Make({}))}), false},
    };
    // int and long elements differ because types are compared before values; null and nested-array
    // elements never compare equal, so arrays holding them are unequal.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
    }
    const ZYTVarArray withNull = Make({1, null});
    // The same object is unequal to itself when it holds a null element.
    EXPECT_FALSE(withNull == withNull);
    EXPECT_TRUE(withNull != withNull);
}

// Index and size errors throw whatever the flag says, and change nothing.
TEST(ZYTVarArray, FailuresThrowEvenWithTheFlagClear) {
    // Each call runs with the exception flag both set and clear, and must throw either way.
    for (bool bThrow : {true, false}) {
        SCOPED_TRACE(bThrow);
        ZYTVarArray a = Make({1, 2});
        a.m_bThrowExceptions = bThrow;
        const ZYTVarArray& constant = a;
        EXPECT_EQ(SystemFailure([&] { a[2]; }, 2), "Out of range");
        EXPECT_EQ(SystemFailure([&] { constant[2]; }, 2), "Out of range");
        EXPECT_EQ(SystemFailure([&] { a.Get(2); }, 2), "Out of range");
        // 4294967295 is the largest uint32 index, still out of range for two elements.
        EXPECT_EQ(SystemFailure([&] { constant.Get(4294967295u); }, 2), "Out of range");
        EXPECT_EQ(SystemFailure([&] { a.Set(2, 3); }, 2), "Out of range");
        EXPECT_EQ(SystemFailure([&] { a.Shrink(3); }, 2), "Out of range");
        // Growing by the largest uint32 count cannot be allocated, so it reports out of memory
        // with code 1.
        EXPECT_EQ(SystemFailure([&] { a.Grow(4294967295u); }, 1), "Out of memory");
        EXPECT_EQ(SystemFailure([&] { a.Add(a.GetPtr(), 4294967295u); }, 1), "Out of memory");
        // None of the failed calls changed the two elements.
        EXPECT_EQ(Show(a), "3:1 3:2");
    }
    ZYTVarArray none;
    // Any index into an empty array is out of range, and the array has no element to shrink.
    EXPECT_EQ(SystemFailure([&] { none[0]; }, 2), "Out of range");
    EXPECT_EQ(SystemFailure([&] { none.Shrink(1); }, 2), "Out of range");
}
