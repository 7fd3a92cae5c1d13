/*
 * Tests ZYTBuffer by checking its bytes after each edit, mostly through tables of rows that each
 * start from a fresh buffer made from "abcde". Text reads back exactly GetSize() bytes, so
 * embedded zeros and missing terminators are visible. The tests also check that strings and wide
 * texts give their bytes with no terminator, and that range failures throw even with the buffer's
 * flag clear. Other tests check that blocks pass between buffers and the caller through Detach,
 * Attach and moves, and that copies are deep.
 */
#include "ZYTBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ZYTException.h"
#include "ZYTString.h"
#include "ZYTWString.h"

namespace {

// Built from the pointer and the size, not up to a terminator, so a zero byte inside the buffer is
// kept.
std::string Text(const ZYTBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetPtr()), buffer.GetSize());
}

// Filled by assigning a ZYTString, so the buffer holds the characters without a terminator.
ZYTBuffer Make(const char* text) {
    ZYTBuffer buffer;
    buffer = ZYTString(text);
    return buffer;
}

// Gives the code of a ZYTSystemException thrown by f, or 0 when nothing was thrown.
std::uint32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZYTSystemException& e) {
        return e.GetCode();
    }
    return 0;
}

}  // namespace

TEST(ZYTBuffer, NewBuffersAreEmptyAndEqual) {
    ZYTBuffer a;
    ZYTBuffer b;
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    ZYTBuffer sized(7);
    EXPECT_EQ(sized.GetSize(), 7u);
    EXPECT_NE(sized.GetPtr(), nullptr);
    // Buffers of different sizes compare unequal: here 0 bytes against 7.
    EXPECT_TRUE(a != sized);
}

TEST(ZYTBuffer, EditsChangeTheSizeExactly) {
    // Worked cases: Shrink(1) removes one byte from the end, turning "abcde" into "abcd"; adding 3
    // bytes from offset 1 of the buffer's own block appends "bcd".
    struct Row {
        const char* name;
        std::function<bool(ZYTBuffer&)> op;
        const char* expected;
    } rows[] = {
        {"Resize(3) keeps the first 3 bytes", [](ZYTBuffer& b) { return b.Resize(3); }, "abc"},
        {"Resize(0) frees the block", [](ZYTBuffer& b) { return b.Resize(0); }, ""},
        {"Shrink(size) empties", [](ZYTBuffer& b) { return b.Shrink(5); }, ""},
        {"Shrink(1)", [](ZYTBuffer& b) { return b.Shrink(1); }, "abcd"},
        {"Empty",
         [](ZYTBuffer& b) {
             b.Empty();
             return true;
         },
         ""},
        {"assigning itself keeps the bytes",
         [](ZYTBuffer& b) {
             b = b;
             return true;
         },
         "abcde"},
        {"Copy of itself", [](ZYTBuffer& b) { return b.Copy(b); }, "abcde"},
        {"appending itself doubles",
         [](ZYTBuffer& b) {
             b += b;
             return true;
         },
         "abcdeabcde"},
        {"Add of bytes",
         [](ZYTBuffer& b) { return b.Add(reinterpret_cast<const unsigned char*>("xy"), 2); },
         "abcdexy"},
        {"Add from inside the block", [](ZYTBuffer& b) { return b.Add(b.GetPtr() + 1, 3); },
         "abcdebcd"},
        {"Copy from inside the block", [](ZYTBuffer& b) { return b.Copy(b.GetPtr() + 2, 3); },
         "cde"},
        {"Copy of a string", [](ZYTBuffer& b) { return b.Copy(ZYTString("xyz")); }, "xyz"},
        {"+= of a string",
         [](ZYTBuffer& b) {
             b += ZYTString("!");
             return true;
         },
         "abcde!"},
        {"Add of an empty string", [](ZYTBuffer& b) { return b.Add(ZYTString()); }, "abcde"},
        {"Set", [](ZYTBuffer& b) { return b.Set(0, 'A'); }, "Abcde"},
        {"operator[] writes",
         [](ZYTBuffer& b) {
             b[4] = 'E';
             return true;
         },
         "abcdE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTBuffer buffer = Make("abcde");
        EXPECT_TRUE(row.op(buffer));
        EXPECT_EQ(Text(buffer), row.expected);
        // The pointer is null exactly when no bytes remain: an edit that leaves the buffer empty
        // frees the block.
        EXPECT_EQ(buffer.GetPtr() == nullptr, *row.expected == '\0');
    }
}

TEST(ZYTBuffer, StringsGiveTheirBytesWithoutTerminator) {
    ZYTBuffer buffer;
    buffer = ZYTString("abc");
    EXPECT_EQ(buffer.GetSize(), 3u);
    EXPECT_EQ(Text(buffer), "abc");
    ZYTString withZero;
    // Add with an explicit length keeps the zero in the middle, and the buffer takes all 3 bytes.
    withZero.Add("a\0b", 3);
    buffer = withZero;
    EXPECT_EQ(buffer.GetSize(), 3u);
    EXPECT_EQ(buffer[1], 0);
    buffer = ZYTString();
    EXPECT_EQ(buffer.GetPtr(), nullptr);
}

TEST(ZYTBuffer, WideTextGivesItsCharactersAsTheyAreInMemory) {
    ZYTWString abc(L"abc");
    ZYTBuffer buffer;
    buffer = abc;
    // The size is three times the platform's wchar_t width, with no terminator.
    ASSERT_EQ(buffer.GetSize(), 3 * sizeof(wchar_t));  // no terminator
    EXPECT_EQ(std::memcmp(buffer.GetPtr(), abc.GetPtr(), buffer.GetSize()), 0);

    // The accented letter is appended as a single wchar_t in its in-memory form.
    buffer += ZYTWString(L"\u00e9");
    ASSERT_EQ(buffer.GetSize(), 4 * sizeof(wchar_t));
    wchar_t last;
    std::memcpy(&last, buffer.GetPtr() + 3 * sizeof(wchar_t), sizeof last);
    EXPECT_EQ(last, L'\u00e9');

    EXPECT_TRUE(buffer.Add(ZYTWString()));
    EXPECT_EQ(buffer.GetSize(), 4 * sizeof(wchar_t));
    EXPECT_TRUE(buffer.Copy(ZYTWString(L"x")));
    EXPECT_EQ(buffer.GetSize(), sizeof(wchar_t));
    EXPECT_TRUE(buffer.Copy(ZYTWString()));
    EXPECT_EQ(buffer.GetPtr(), nullptr);
}

// SetSize gives a block of exactly the asked size, Grow adds to it, and SetSize(0) frees it.
TEST(ZYTBuffer, SetSizeGivesAFreshBlockOfTheSize) {
    ZYTBuffer buffer = Make("abcde");
    ASSERT_TRUE(buffer.SetSize(5));
    EXPECT_EQ(buffer.GetSize(), 5u);
    ASSERT_TRUE(buffer.Grow(2));
    EXPECT_EQ(buffer.GetSize(), 7u);
    ASSERT_TRUE(buffer.SetSize(0));
    EXPECT_EQ(buffer.GetPtr(), nullptr);
}

TEST(ZYTBuffer, RangeFailuresThrowEvenWithTheFlagClear) {
    struct Row {
        const char* name;
        std::function<void(ZYTBuffer&)> op;
    } rows[] = {
        {"Shrink(size + 1)", [](ZYTBuffer& b) { b.Shrink(6); }},
        {"Get(size)", [](ZYTBuffer& b) { (void)b.Get(5); }},
        {"operator[](size)", [](ZYTBuffer& b) { (void)b[5]; }},
        {"const operator[] far out",
         [](ZYTBuffer& b) { (void)static_cast<const ZYTBuffer&>(b)[ZYT_NPOS]; }},
        {"Set(size)", [](ZYTBuffer& b) { b.Set(5, 'x'); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTBuffer buffer = Make("abcde");
        // The buffer's own flag is cleared, yet each row must still throw, and the bytes must stay
        // as they were.
        buffer.m_bThrowExceptions = false;
        EXPECT_EQ(CodeOf([&] { row.op(buffer); }), ZYTSystemException::CODE_OUT_OF_RANGE);
        EXPECT_EQ(Text(buffer), "abcde");
    }
    ZYTBuffer buffer = Make("abcde");
    buffer.m_bThrowExceptions = false;
    // Growing by ZYT_NPOS must fail as out of memory, again leaving the five bytes untouched.
    EXPECT_EQ(CodeOf([&] { buffer.Grow(ZYT_NPOS); }), ZYTSystemException::CODE_OUT_OF_MEMORY);
    EXPECT_EQ(Text(buffer), "abcde");
}

TEST(ZYTBuffer, OwnershipMovesWithDetachAndAttach) {
    ZYTBuffer buffer = Make("abc");
    unsigned char* p = buffer.Detach();
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetPtr(), nullptr);
    // The detached block is still readable and is later attached to taker, so it is freed with a
    // buffer.
    EXPECT_EQ(std::memcmp(p, "abc", 3), 0);  // still valid, now ours

    ZYTBuffer taker;
    taker.Attach(p, 3);
    EXPECT_EQ(taker.GetPtr(), p);
    EXPECT_EQ(Text(taker), "abc");

    ZYTBuffer other = Make("xy");
    // other's "xy" block is released and replaced by taker's block, which keeps its address.
    other.Attach(taker);
    EXPECT_EQ(other.GetPtr(), p);
    EXPECT_EQ(Text(other), "abc");
    EXPECT_EQ(taker.GetSize(), 0u);
    EXPECT_EQ(taker.GetPtr(), nullptr);

    ZYTBuffer moved(std::move(other));
    EXPECT_EQ(moved.GetPtr(), p);
    // The move constructor takes the block and leaves the source with a null pointer.
    EXPECT_EQ(other.GetPtr(), nullptr);
}

TEST(ZYTBuffer, CopiesAreDeepAndCompareByBytes) {
    ZYTBuffer a = Make("abc");
    ZYTBuffer b(a);
    // A copy has its own block at another address yet compares equal, because comparison is by
    // bytes.
    EXPECT_NE(a.GetPtr(), b.GetPtr());
    EXPECT_TRUE(a == b);
    b.Set(2, 'x');
    EXPECT_TRUE(a != b);
    // Buffers that differ only in length compare unequal.
    EXPECT_TRUE(Make("ab") != Make("abc"));
    ZYTBuffer c;
    c = a;
    EXPECT_TRUE(c == a);
}
