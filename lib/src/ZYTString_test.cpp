/*
 * Exercises ZYTString through gtest, grouped as storage and growth, access and editing,
 * comparison, text forms of numbers, URL and HTML encodings, and wide-text conversion. The storage
 * tests trace one rule: a string starts with 64 bytes of inline room, and when an operation needs
 * more, it reserves twice the bytes needed. Tests that switch the process locale derive from the
 * ZYTStringLocale fixture, which records the locale name first and restores it afterwards, so the
 * next test starts from the same locale. Expected bytes are read through Bytes, so zero bytes
 * inside the length are compared too.
 */
#include "ZYTString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ZYTException.h"
#include "ZYTLocale.h"
#include "ZYTWString.h"

namespace {

// Runs a test under a given process locale and restores the previous one.
class ZYTStringLocale : public ::testing::Test {
protected:
    // SetUp runs before the test body, so m_saved holds the locale that was active before any
    // SetLocale call in the test; TearDown expects restoring it to succeed.
    void SetUp() override { m_saved = ZYTLocale::Name(); }
    void TearDown() override { EXPECT_TRUE(ZYTLocale::Set(m_saved.c_str())); }

    // Kept as a std::string copy of the name so it stays valid while the test switches locales.
    std::string m_saved;
};

// Builds the std::string from pointer and Length rather than from the terminator, so embedded zero
// bytes are part of the comparison and gtest prints readable diffs.
std::string Bytes(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

}  // namespace

// --- storage and growth ---------------------------------------------------------

TEST(ZYTString, DefaultIsEmptyInline) {
    // A fresh string already owns inline room and a terminator, so GetPtr is usable without any
    // allocation.
    ZYTString s;
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.GetCapacity(), 64u);
    ASSERT_NE(s.GetPtr(), nullptr);
    EXPECT_STREQ(s.GetPtr(), "");
}

// Worked growth: a 64-byte text fits the inline room exactly; one more byte needs 65, so the room
// becomes 2 x 65 = 130.
TEST(ZYTString, GrowthRuleAndStartingSizes) {
    const std::string s64(64, 'x');
    const std::string s100(100, 'y');

    ZYTString a(s64.c_str());
    EXPECT_EQ(a.GetCapacity(), 64u);  // 64 bytes stay inline
    a += 'z';
    EXPECT_EQ(a.Length(), 65u);
    EXPECT_EQ(a.GetCapacity(), 130u);  // 2 x (64 + 1)

    // 100 bytes exceed 64, so the constructor reserves 2 x 100 = 200; the copy below doubles the
    // source's room instead of its length, giving 400, and the sum shows the same 400.
    ZYTString b(s100);
    EXPECT_EQ(b.GetCapacity(), 200u);  // a longer text reserves 2 x n
    ZYTString copy(b);
    EXPECT_EQ(copy.GetCapacity(), 400u);  // a copy: 2 x the source's capacity
    EXPECT_EQ(Bytes(copy), s100);
    ZYTString sum = b + "!";
    EXPECT_EQ(sum.GetCapacity(), 400u);
    EXPECT_EQ(Bytes(sum), s100 + "!");

    // Appending within the capacity writes in place; beyond it, 2 x needed.
    ZYTString c;
    // The 64 bytes and the empty append fit the inline room; appending 100 more needs 164, so the
    // room becomes 2 x 164 = 328.
    c += s64.c_str();
    c += "";
    EXPECT_EQ(c.GetCapacity(), 64u);
    c += s100;
    EXPECT_EQ(c.GetCapacity(), 328u);

    // Assignment reserves 2 x n only when the room is short.
    ZYTString d;
    // The first assignment needs 100 > 64 and reserves 200; the second needs only 64, which fits
    // in 200, so the heap room is kept.
    d = s100;
    EXPECT_EQ(d.GetCapacity(), 200u);
    d = s64;
    EXPECT_EQ(d.GetCapacity(), 200u);
    EXPECT_EQ(Bytes(d), s64);
}

// Clear only resets the length and keeps the 200-byte room, while assigning an empty text,
// assigning an empty ZYTString, or Empty all return to the 64 inline bytes.
TEST(ZYTString, EmptyFreesClearKeeps) {
    ZYTString s(std::string(100, 'a'));
    s.Clear();
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.GetCapacity(), 200u);
    EXPECT_STREQ(s.GetPtr(), "");
    s = std::string(100, 'a');
    s = "";
    EXPECT_EQ(s.GetCapacity(), 64u);
    s = std::string(100, 'a');
    s = ZYTString();
    EXPECT_EQ(s.GetCapacity(), 64u);
    s = std::string(100, 'a');
    s.Empty();
    EXPECT_EQ(s.GetCapacity(), 64u);
    EXPECT_EQ(s.Length(), 0u);
}

// SetSize below the length truncates only heap strings; an inline string ignores it. Growing sets
// the room to exactly the requested size, without doubling.
TEST(ZYTString, SetSize) {
    ZYTString inl(std::string(50, 'a'));
    inl.SetSize(10);  // inline: nothing is cut
    EXPECT_EQ(inl.Length(), 50u);
    EXPECT_EQ(inl.GetCapacity(), 64u);

    ZYTString heap(std::string(100, 'b'));
    heap.SetSize(10);  // heap: cut to 10 and back inline
    EXPECT_EQ(Bytes(heap), std::string(10, 'b'));
    EXPECT_EQ(heap.GetCapacity(), 64u);

    ZYTString grow("abc");
    grow.SetSize(1000);
    EXPECT_EQ(grow.GetCapacity(), 1000u);
    EXPECT_EQ(Bytes(grow), "abc");
    grow.SetSize(500);
    EXPECT_EQ(grow.GetCapacity(), 500u);
    EXPECT_EQ(Bytes(grow), "abc");

    // 300 bytes reserve 600; SetSize(100) cuts the text to 100 bytes, and since 100 > 64 the room
    // is exactly 100 rather than inline.
    ZYTString big(std::string(300, 'c'));
    big.SetSize(100);
    EXPECT_EQ(Bytes(big), std::string(100, 'c'));
    EXPECT_EQ(big.GetCapacity(), 100u);
}

// Sizes past MAX_CAPACITY throw ZYTSystemException with code 1, and both the text and its inline
// room are left as they were.
TEST(ZYTString, OutOfMemoryLeavesTheStringUnchanged) {
    ZYTString s("keep");
    // The second value is the largest std::uint32_t, so size arithmetic at the top of the range
    // must also end in the exception.
    for (std::uint32_t n : {ZYTString::MAX_CAPACITY + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        try {
            s.SetSize(n);
            FAIL() << "no exception";
        } catch (const ZYTSystemException& e) {
            EXPECT_EQ(e.GetCode(), 1u);
        }
        EXPECT_EQ(Bytes(s), "keep");
        EXPECT_EQ(s.GetCapacity(), 64u);
    }
    // Appending a byte count whose doubled room passes the limit.
    ZYTString t("x");
    // One existing byte plus MAX_CAPACITY gives a doubled room of 2 x (1 + MAX_CAPACITY), past the
    // limit, so the append throws and "x" is kept.
    EXPECT_THROW(t.Add("y", ZYTString::MAX_CAPACITY), ZYTSystemException);
    EXPECT_EQ(Bytes(t), "x");
}

// A null narrow pointer is ignored by construction, assignment and append, and compares unequal
// even to an empty string. A null wide pointer differs on assignment, where it empties the string
// and returns it to inline room.
TEST(ZYTString, NullRules) {
    const char* none = nullptr;
    const wchar_t* wnone = nullptr;
    ZYTString a(none);
    EXPECT_EQ(a.Length(), 0u);
    ZYTString b("text");
    b = none;
    EXPECT_EQ(Bytes(b), "text");
    b += none;
    EXPECT_EQ(Bytes(b), "text");
    EXPECT_FALSE(b == none);
    EXPECT_TRUE(b != none);
    EXPECT_FALSE(ZYTString() == none);

    ZYTString w(wnone);
    EXPECT_EQ(w.Length(), 0u);
    ZYTString c(std::string(100, 'q'));
    c += wnone;
    EXPECT_EQ(c.Length(), 100u);
    c = wnone;  // a null wide text empties and frees
    EXPECT_EQ(c.Length(), 0u);
    EXPECT_EQ(c.GetCapacity(), 64u);
    c = "x";
    c = L"";
    EXPECT_EQ(c.Length(), 0u);
    EXPECT_FALSE(ZYTString() == wnone);
    EXPECT_TRUE(ZYTString() != wnone);

    // Texts the search and ordering functions would otherwise dereference.
    EXPECT_EQ(b.Find(none, 0), ZYT_NPOS);
    EXPECT_TRUE(b > none);
    EXPECT_GT(b.CompareNoCase(none), 0);
}

// Appending the string to itself takes it from 40 to 80 bytes, past the inline 64, so the source
// bytes must stay readable while the storage moves.
TEST(ZYTString, AppendingOwnText) {
    ZYTString s(std::string(40, 'a'));
    s += s;  // doubles; the storage moves while growing
    EXPECT_EQ(Bytes(s), std::string(80, 'a'));
    ZYTString t("0123456789");
    // The pointer at offset 5 reads "56789", so the result is "0123456789" followed by "56789".
    t += t.GetPtr() + 5;  // a pointer into our own text
    EXPECT_EQ(Bytes(t), "012345678956789");
    ZYTString u(std::string(60, 'b') + "cd");
    // Adds the last two bytes of its own text, "cd", taking the length from 62 to 64.
    u.Add(u.GetPtr() + 60, 2);  // grows to the heap while reading itself
    EXPECT_EQ(Bytes(u), std::string(60, 'b') + "cdcd");
    t = t.GetPtr();  // assigning our own storage does nothing
    EXPECT_EQ(Bytes(t), "012345678956789");
    // A pointer 10 bytes into "012345678956789" reads "56789", which becomes the whole text.
    t = t.GetPtr() + 10;
    EXPECT_EQ(Bytes(t), "56789");
}

// A char, a counted Add and a std::string each carry zero bytes into the text, giving 8 bytes.
// Equality uses the full length, while Find and UpperCase stop at the first zero, so only "ab"
// changes case.
TEST(ZYTString, ZeroBytesInsideTheLength) {
    ZYTString s("ab");
    s += '\0';
    s.Add("cd", 2);
    s += std::string("e\0f", 3);
    EXPECT_EQ(s.Length(), 8u);
    EXPECT_EQ(Bytes(s), std::string("ab\0cde\0f", 8));
    EXPECT_TRUE(s == std::string("ab\0cde\0f", 8));
    EXPECT_FALSE(s == "ab");               // lengths differ
    EXPECT_EQ(s.Find("cd", 0), ZYT_NPOS);  // searches stop at the first zero
    s.UpperCase();
    EXPECT_EQ(Bytes(s), std::string("AB\0cde\0f", 8));
    ZYTString copy(s);
    EXPECT_EQ(Bytes(copy), Bytes(s));
}

// --- access, search, editing ---------------------------------------------------

TEST(ZYTString, GetCharSetCharBounds) {
    // Index equal to the length reads the terminator; one past it throws. SetChar is stricter:
    // writing at the terminator throws code 2 and leaves the text.
    ZYTString s("abc");
    EXPECT_EQ(s.GetChar(0), 'a');
    EXPECT_EQ(s.GetChar(3), '\0');
    EXPECT_THROW(s.GetChar(4), ZYTSystemException);
    s.SetChar(2, 'x');
    EXPECT_EQ(Bytes(s), "abx");
    try {
        s.SetChar(3, 'y');
        FAIL() << "no exception";
    } catch (const ZYTSystemException& e) {
        EXPECT_EQ(e.GetCode(), 2u);
    }
    EXPECT_EQ(Bytes(s), "abx");
}

// Mid returns empty for a zero count even when start is past the end. Any other start or count
// that reaches past the end throws, including the largest std::uint32_t values.
TEST(ZYTString, Mid) {
    const ZYTString s("abc");
    struct Row {
        std::uint32_t start, count;
        const char* result;  // null: out of range
    } rows[] = {
        {5, 0, ""},
        {1, 2, "bc"},
        {0, 3, "abc"},
        {2, 1, "c"},
        {3, 1, nullptr},
        {1, 3, nullptr},
        {0, 0xFFFFFFFFu, nullptr},
        {0xFFFFFFFFu, 1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.start) + "," + std::to_string(row.count));
        if (row.result == nullptr) {
            EXPECT_THROW(s.Mid(row.start, row.count), ZYTSystemException);
        } else {
            EXPECT_EQ(Bytes(s.Mid(row.start, row.count)), row.result);
        }
    }
    // Mid of 80 bytes reserves 2 x 80 = 160, the same rule as a constructor.
    ZYTString longText(std::string(100, 'm'));
    EXPECT_EQ(longText.Mid(10, 80).GetCapacity(), 160u);
}

// Both overloads must agree on every row. An empty search text is found at the start position
// itself, for example 4 on "abcabc".
TEST(ZYTString, Find) {
    const ZYTString s("abcabc");
    struct Row {
        const char* what;
        std::uint32_t start;
        std::uint32_t found;
    } rows[] = {
        {"", 0, 0},         {"", 4, 4},    {"c", 0, 2},          {"c", 3, 5},
        {"c", 6, ZYT_NPOS}, {"abc", 1, 3}, {"abd", 0, ZYT_NPOS}, {"a", 0xFFFFFFFFu, ZYT_NPOS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + "@" + std::to_string(row.start));
        EXPECT_EQ(s.Find(row.what, row.start), row.found);
        EXPECT_EQ(s.Find(ZYTString(row.what), row.start), row.found);
    }
    // Starting at the length finds nothing, and on an empty string even an empty search text
    // reports ZYT_NPOS.
    EXPECT_EQ(ZYTString("abc").Find("c", 3), ZYT_NPOS);
    EXPECT_EQ(ZYTString().Find("", 0), ZYT_NPOS);
}

// Count 0 replaces every match, and a positive count stops after that many. The search resumes
// after each inserted text, so "aaa" with "aa" gives "ba" and "abcabc" is not rescanned. The
// return value is the number of replacements.
TEST(ZYTString, Replace) {
    struct Row {
        const char* text;
        const char* what;
        const char* with;
        std::uint32_t count;
        const char* result;
        std::uint32_t replaced;
    } rows[] = {
        {"aaa", "a", "aa", 0, "aaaaaa", 3},
        {"aaa", "a", "aa", 2, "aaaaa", 2},
        {"aaa", "", "x", 0, "aaa", 0},
        {"aaa", "aa", "b", 0, "ba", 1},
        {"a.b.c", ".", "", 0, "abc", 2},
        {"a.b.c", ".", "", 1, "ab.c", 1},
        {"x<y<z", "<", "&lt;", 0, "x&lt;y&lt;z", 2},
        {"abab", "ab", "cd", 0, "cdcd", 2},
        {"abc", "x", "yy", 0, "abc", 0},
        {"abcabc", "abc", "abcabc", 0, "abcabcabcabc", 2},
        {"tail", "tail", "", 0, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + row.what + "->" + row.with);
        ZYTString s(row.text);
        EXPECT_EQ(s.Replace(row.what, row.with, row.count), row.replaced);
        EXPECT_EQ(Bytes(s), row.result);
        EXPECT_EQ(s.Length(), std::strlen(row.result));
    }
}

TEST(ZYTString, ReplaceGrowthAndAliasing) {
    // Growth follows the rule step by step: 60 + 3 > 64 gives 2 x 63 = 126,
    // which then holds the rest.
    ZYTString s(std::string(54, '-') + "ababab");
    // Each of the three "b" gains one byte, taking 60 bytes to 63, which still fits the 64 inline
    // bytes.
    EXPECT_EQ(s.Replace("b", "bb", 0), 3u);
    EXPECT_EQ(s.Length(), 63u);
    EXPECT_EQ(s.GetCapacity(), 64u);
    // Lengths 64, 65 and 66 follow; only the step to 65 passes the inline room.
    EXPECT_EQ(s.Replace("a", "aa", 0), 3u);
    EXPECT_EQ(s.Length(), 66u);
    EXPECT_EQ(s.GetCapacity(), 130u);  // 2 x 65 at the second insertion

    ZYTString self("abc");
    // The search text is the string itself, and the replacement is built from it first, so "abc"
    // becomes "x<abc>".
    EXPECT_EQ(self.Replace(self, "x<" + self + ">", 0), 1u);
    EXPECT_EQ(Bytes(self), "x<abc>");
    // The replacement is the string being edited. Its value before the edit, "x<abc>", replaces
    // "<" in "x<abc>", giving "x" + "x<abc>" + "abc>".
    EXPECT_EQ(self.Replace("<", self, 0), 1u);
    EXPECT_EQ(Bytes(self), "xx<abc>abc>");

    // A search text that starts with a zero byte is empty.
    ZYTString zero("abc");
    // Replace reads only up to the first zero byte here, so the search text is empty and, as with
    // "" above, nothing is replaced.
    EXPECT_EQ(zero.Replace(ZYTString(std::string("\0b", 2)), "x", 0), 0u);
    EXPECT_EQ(Bytes(zero), "abc");
}

// --- comparison ----------------------------------------------------------------

TEST(ZYTString, EqualityWithNumbersAndBool) {
    // Only the words true and false match a bool, in any letter case, and "1" matches neither. For
    // numbers, the rows match comparing the text with the number's own text form: "07" differs
    // from 7, and "2.0" differs from 2.0, whose form is "2".
    EXPECT_TRUE(ZYTString("True") == true);
    EXPECT_TRUE(ZYTString("TRUE") == true);
    EXPECT_TRUE(ZYTString("false") == false);
    EXPECT_FALSE(ZYTString("1") == true);
    EXPECT_FALSE(ZYTString("1") == false);
    EXPECT_FALSE(ZYTString("truex") == true);
    EXPECT_TRUE(ZYTString("tru") != true);
    EXPECT_TRUE(ZYTString("7") == 7);
    EXPECT_FALSE(ZYTString("07") == 7);
    EXPECT_TRUE(ZYTString("07") != 7);
    EXPECT_TRUE(ZYTString("2") == 2.0);
    EXPECT_FALSE(ZYTString("2.0") == 2.0);
    EXPECT_TRUE(ZYTString("7") == 7.0L);
    EXPECT_TRUE(ZYTString("0.1") == 0.1f);
    EXPECT_TRUE(ZYTString("-5") == -5L);
    EXPECT_TRUE(ZYTString("18446744073709551615") ==
                std::numeric_limits<unsigned long long>::max());
    EXPECT_TRUE(ZYTString("4294967295") == 4294967295u);
    EXPECT_TRUE(ZYTString("4294967295") == 4294967295ul);
    EXPECT_TRUE(ZYTString("-9") == -9ll);
    // Equality between texts is case-sensitive and works with std::string and with a C string on
    // the left.
    EXPECT_FALSE(ZYTString("abc") == ZYTString("ABC"));
    EXPECT_TRUE(ZYTString("abc") == std::string("abc"));
    EXPECT_TRUE("abc" == ZYTString("abc"));
    EXPECT_TRUE("abd" != ZYTString("abc"));
}

// Ordering is byte by byte: a proper prefix sorts first, uppercase letters sort below lowercase,
// and a byte above 0x7F sorts above ASCII letters, so bytes compare as unsigned.
TEST(ZYTString, Ordering) {
    struct Row {
        const char* text;
        bool ge;  // text >= "abc"
    } rows[] = {{"abd", true}, {"abc", true},  {"abb", false}, {"ab", false},
                {"b", true},   {"ABC", false}, {"\xE9", true}};
    const ZYTString abc("abc");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ZYTString s(row.text);
        EXPECT_EQ(s >= "abc", row.ge);
        EXPECT_EQ(s >= abc, row.ge);
        EXPECT_EQ(s < "abc", !row.ge);
        EXPECT_EQ(s < abc, !row.ge);
        // The strict and non-strict operators differ only for the row equal to "abc".
        bool same = std::strcmp(row.text, "abc") == 0;
        EXPECT_EQ(s > "abc", row.ge && !same);
        EXPECT_EQ(s > abc, row.ge && !same);
        EXPECT_EQ(s <= "abc", !row.ge || same);
        EXPECT_EQ(s <= abc, !row.ge || same);
    }
}

TEST_F(ZYTStringLocale, CompareNoCaseAndCase) {
    ASSERT_TRUE(ZYTString::SetLocale("C"));
    // In the C locale, CompareNoCase folds ASCII letters; bytes above 0x7F still take part in the
    // comparison, compared as they are.
    EXPECT_EQ(ZYTString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(ZYTString("a").CompareNoCase("B"), 0);
    EXPECT_GT(ZYTString("b").CompareNoCase(ZYTString("A")), 0);
    // Bytes that are not text in the C locale still compare.
    EXPECT_EQ(ZYTString("X\xE9").CompareNoCase("x\xE9"), 0);
    EXPECT_NE(ZYTString("x\xE9").CompareNoCase("x\xEA"), 0);
    ZYTString mixed("MiXeD 123 \xC3\x84");
    // In the C locale, the case functions change only ASCII letters; the two-byte sequence at the
    // end is untouched.
    mixed.UpperCase();
    EXPECT_EQ(Bytes(mixed), "MIXED 123 \xC3\x84");
    mixed.LowerCase();
    EXPECT_EQ(Bytes(mixed), "mixed 123 \xC3\x84");

    ASSERT_TRUE(ZYTString::SetLocale("de_DE.UTF-8"));
    // Letters beyond ASCII fold in a multibyte code page: "Ä" and "ä".
    EXPECT_EQ(ZYTString("\xC3\x84rger").CompareNoCase("\xC3\xA4RGER"), 0);
    // German collation puts "ä" between "a" and "b", not after "z".
    EXPECT_LT(ZYTString("\xC3\xA4").CompareNoCase("B"), 0);
    EXPECT_GT(ZYTString("\xC3\xA4").CompareNoCase("A"), 0);
    // Single-byte case mapping leaves the bytes of multibyte characters.
    ZYTString umlaut("\xC3\xA4x");
    umlaut.UpperCase();
    EXPECT_EQ(Bytes(umlaut), "\xC3\xA4X");
}

// --- text forms ------------------------------------------------------------------

TEST(ZYTString, IntegerTextForms) {
    // Minimum values keep their full digits, including the sign, and bools become the words true
    // and false.
    EXPECT_EQ(Bytes(ZYTString(-42)), "-42");
    EXPECT_EQ(Bytes(ZYTString(0)), "0");
    EXPECT_EQ(Bytes(ZYTString(4294967295u)), "4294967295");
    EXPECT_EQ(Bytes(ZYTString(std::numeric_limits<int>::min())), "-2147483648");
    EXPECT_EQ(Bytes(ZYTString(std::numeric_limits<long>::min())), "-9223372036854775808");
    EXPECT_EQ(Bytes(ZYTString(std::numeric_limits<unsigned long>::max())), "18446744073709551615");
    EXPECT_EQ(Bytes(ZYTString(std::numeric_limits<long long>::max())), "9223372036854775807");
    EXPECT_EQ(Bytes(ZYTString(std::numeric_limits<unsigned long long>::max())),
              "18446744073709551615");
    EXPECT_EQ(Bytes(ZYTString(true)), "true");
    EXPECT_EQ(Bytes(ZYTString(false)), "false");
}

// Doubles print up to 15 significant digits, and floats up to 7. Whole values drop the point.
// Values whose decimal exponent is below -1 or above 14 use a point after one digit and a
// three-digit exponent, so 0.05 gives "5.e-002". Rounding to 15 digits can carry into that range,
// as with 999999999999999.9.
TEST(ZYTString, FloatingTextForms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double value;
        bool isFloat;
        const char* text;
    } rows[] = {
        {2.0, false, "2"},
        {2.5, true, "2.5"},
        {1.0 / 3, false, "0.333333333333333"},
        {1.0f / 3, true, "0.3333333"},
        {100, false, "100"},
        {0.5, false, "0.5"},
        {123.45, false, "123.45"},
        {0.05, false, "5.e-002"},
        {1e20, false, "1.e+020"},
        {0, false, "0"},
        {-0.0, false, "0"},
        {0.1f, true, "0.1"},
        {-2.75, false, "-2.75"},
        {0.0123, false, "1.23e-002"},
        {1e-5, false, "1.e-005"},
        {-1.5e-7, false, "-1.5e-007"},
        {1e15, false, "1.e+015"},
        {123456789012345.0, false, "123456789012345"},
        {1234567890123456.0, false, "1.23456789012346e+015"},
        {0.099999999999999999, false, "0.1"},
        {999999999999999.9, false, "1.e+015"},
        {1e300, false, "1.e+300"},
        {-1.7976931348623157e308, false, "-1.79769313486232e+308"},
        {4.9406564584124654e-324, false, "4.94065645841247e-324"},
        {1234567.0f, true, "1234567"},
        {12345678.0f, true, "1.234568e+007"},
        {0.001f, true, "1.e-003"},
        {inf, false, "inf"},
        {-inf, false, "-inf"},
        {std::nan(""), false, "nan"},
    };
    // Every row also checks the reverse direction through operator==. Float rows cast first, so
    // 1.0f / 3 prints 7 digits, and long double matches the double text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.isFloat) {
            float f = static_cast<float>(row.value);
            EXPECT_EQ(Bytes(ZYTString(f)), row.text);
            EXPECT_TRUE(ZYTString(row.text) == f);
        } else {
            EXPECT_EQ(Bytes(ZYTString(row.value)), row.text);
            EXPECT_TRUE(ZYTString(row.text) == row.value);
            EXPECT_EQ(Bytes(ZYTString(static_cast<long double>(row.value))), row.text);
        }
    }
}

// Numeric operands append their text forms, while ',' is a char and appends one byte. The free
// operator+ accepts a number, bool or C string on the left.
TEST(ZYTString, NumberOperandFamilies) {
    ZYTString s("x=");
    s += 1.5;
    s += ',';
    s += -3;
    s += 7u;
    s += false;
    EXPECT_EQ(Bytes(s), "x=1.5,-37false");
    EXPECT_EQ(Bytes(s + 2.0f), "x=1.5,-37false2");
    EXPECT_EQ(Bytes(ZYTString("n") + 10ull), "n10");
    EXPECT_EQ(Bytes(7 + ZYTString("s")), "7s");
    EXPECT_EQ(Bytes(0.25 + ZYTString("s")), "0.25s");
    EXPECT_EQ(Bytes(true + ZYTString("!")), "true!");
    EXPECT_EQ(Bytes(-1L + ZYTString("")), "-1");
    EXPECT_EQ(Bytes("a" + ZYTString("b")), "ab");
    ZYTString t(std::string(100, 'h'));
    // Unlike assigning "", a numeric assignment keeps the 200-byte room from the 100-byte text.
    t = 12.5;  // assignment keeps the larger storage
    EXPECT_EQ(Bytes(t), "12.5");
    EXPECT_EQ(t.GetCapacity(), 200u);
    t = true;
    EXPECT_EQ(Bytes(t), "true");
    t = 1e20L;
    EXPECT_EQ(Bytes(t), "1.e+020");
}

// Parsing skips leading whitespace, accepts a sign and stops at the first byte it cannot use, so
// "1.5e3" gives 1 as an integer and 1500 as a double. Out-of-range values clamp to the limits of
// int and long long.
TEST(ZYTString, NumericGetters) {
    struct Row {
        const char* text;
        int i;
        long long i64;
        double d;
    } rows[] = {
        {" 12abc", 12, 12, 12},
        {"abc", 0, 0, 0},
        {"1.5e3", 1, 1, 1500},
        {"-7", -7, -7, -7},
        {"\t+42", 42, 42, 42},
        {"", 0, 0, 0},
        {"9999999999", 2147483647, 9999999999ll, 9999999999.0},
        {"-9999999999", -2147483648, -9999999999ll, -9999999999.0},
        {"99999999999999999999", 2147483647, 9223372036854775807ll, 1e20},
        {"0.25", 0, 0, 0.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ZYTString s(row.text);
        EXPECT_EQ(s.GetIntVal(), row.i);
        EXPECT_EQ(s.GetInt64Val(), row.i64);
        EXPECT_DOUBLE_EQ(s.GetDoubleVal(), row.d);
    }
}

TEST_F(ZYTStringLocale, CommaSeparator) {
    // Under the German locale, output uses a comma, and parsing stops at '.', so "2.5" reads as 2.
    // Integers get no digit grouping, and returning to C brings back the point.
    ASSERT_TRUE(ZYTString::SetLocale("de_DE.UTF-8"));
    EXPECT_EQ(Bytes(ZYTString(2.5)), "2,5");
    EXPECT_EQ(Bytes(ZYTString(2.0)), "2");
    EXPECT_EQ(Bytes(ZYTString(0.05)), "5,e-002");
    EXPECT_EQ(Bytes(ZYTString(2.5f)), "2,5");
    EXPECT_EQ(Bytes(ZYTString("v") + 100.0), "v100");
    EXPECT_TRUE(ZYTString("2,5") == 2.5);
    EXPECT_FALSE(ZYTString("2.5") == 2.5);
    EXPECT_DOUBLE_EQ(ZYTString("2,5").GetDoubleVal(), 2.5);
    EXPECT_DOUBLE_EQ(ZYTString("2.5").GetDoubleVal(), 2.0);
    EXPECT_EQ(Bytes(ZYTString(1234567)), "1234567");  // never grouped
    ASSERT_TRUE(ZYTString::SetLocale("C"));
    EXPECT_EQ(Bytes(ZYTString(2.5)), "2.5");
}

TEST_F(ZYTStringLocale, SetLocale) {
    // A failed SetLocale returns false and keeps the previous locale; setting the same name twice
    // succeeds.
    ASSERT_TRUE(ZYTString::SetLocale("C"));
    EXPECT_FALSE(ZYTString::SetLocale("no_SUCH.locale"));
    EXPECT_EQ(ZYTLocale::Name(), "C");
    EXPECT_TRUE(ZYTString::SetLocale("de_DE.UTF-8"));
    EXPECT_TRUE(ZYTString::SetLocale("de_DE.UTF-8"));
    EXPECT_EQ(ZYTLocale::Name(), "de_DE.UTF-8");
    // ZYTWString::SetLocale changes the same process locale that ZYTLocale::Name reports, and a
    // wide name that cannot be used leaves "C" in place.
    EXPECT_TRUE(ZYTWString::SetLocale(L"C"));
    EXPECT_EQ(ZYTLocale::Name(), "C");
    EXPECT_FALSE(ZYTWString::SetLocale(L"de_DE.\u00DCTF-8"));
    EXPECT_EQ(ZYTLocale::Name(), "C");
}

// --- encodings -------------------------------------------------------------------

TEST(ZYTString, URLEncodeDecode) {
    struct Row {
        std::string text;
        std::string encoded;
    } rows[] = {
        {"a b&c=d/\xE9", "a+b%26c%3dd%2f%e9"},
        {"AZaz09", "AZaz09"},
        {"-_.*~", "%2d%5f%2e%2a%7e"},
        {"\x01\xFF", "%01%ff"},
        {"100%", "100%25"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoded);
        ZYTString s(row.text);
        s.URLEncode();
        EXPECT_EQ(Bytes(s), row.encoded);
        s.URLDecode();
        EXPECT_EQ(Bytes(s), row.text);
    }
    ZYTString empty;
    empty.URLEncode();
    EXPECT_EQ(empty.Length(), 0u);
    empty.URLDecode();
    EXPECT_EQ(empty.Length(), 0u);
}

TEST(ZYTString, URLEncodeCapacityIsThreeTimesTheLength) {
    // After encoding, the room is max(3 x length, 64). "abc" gives 9, so 64.
    ZYTString shortText("abc");
    shortText.URLEncode();
    EXPECT_EQ(shortText.GetCapacity(), 64u);
    ZYTString heapShort(std::string(100, 'a'));
    // SetSize(200) sets the room to exactly 200, and the 3-byte assignment keeps it, so the 64
    // after encoding shows the room being reset rather than kept.
    heapShort.SetSize(200);
    heapShort = "a b";
    heapShort.URLEncode();  // max(3 x 3, 64)
    EXPECT_EQ(Bytes(heapShort), "a+b");
    EXPECT_EQ(heapShort.GetCapacity(), 64u);
    // 30 slashes encode to 3 bytes each, so both length and room are 90.
    ZYTString longText(std::string(30, '/'));
    longText.URLEncode();
    EXPECT_EQ(longText.Length(), 90u);
    EXPECT_EQ(longText.GetCapacity(), 90u);
    // Encoding stops at the first zero byte.
    ZYTString zero(std::string("a\0b", 3));
    zero.URLEncode();
    EXPECT_EQ(Bytes(zero), "a");
}

// Hex digits decode in either case; a byte that is not a hex digit counts as zero, so "%4z" gives
// 0x04. An escape cut short by the end of the text is copied unchanged. Decoding never changes the
// room.
TEST(ZYTString, URLDecodeMalformedAndTrailingEscapes) {
    struct Row {
        const char* text;
        std::string decoded;
    } rows[] = {
        {"%41%42", "AB"},
        {"%4a", "J"},
        {"%4A", "J"},
        {"%zz", std::string(1, '\0')},
        {"x%zzy", std::string("x\0y", 3)},
        {"%4z!", "\x04!"},
        {"a+b+", "a b "},
        {"%", "%"},  // an escape cut by the end stays as it stands
        {"ab%", "ab%"},
        {"ab%4", "ab%4"},
        {"ab%41", "abA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ZYTString s(row.text);
        std::uint32_t capacity = s.GetCapacity();
        s.URLDecode();
        EXPECT_EQ(Bytes(s), row.decoded);
        EXPECT_EQ(s.GetCapacity(), capacity);
    }
}

// HTMLEncode rewrites '<', '>', '&' and '"' as named entities and leaves single quotes and high
// bytes. HTMLDecode also maps "&nbsp;" to a space and makes one pass, so "&amp;lt;" ends as
// "&lt;". It matches entity names case-sensitively and leaves numeric references.
TEST(ZYTString, HTMLEncodeDecode) {
    struct Row {
        const char* text;
        const char* encoded;
    } rows[] = {
        {"<b>&amp;", "&lt;b&gt;&amp;amp;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"a b 'c' \xE9", "a b 'c' \xE9"},
        {"", ""},
        {"a > b & c \"d\" <", "a &gt; b &amp; c &quot;d&quot; &lt;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ZYTString s(row.text);
        s.HTMLEncode();
        EXPECT_EQ(Bytes(s), row.encoded);
        s.HTMLDecode();
        EXPECT_EQ(Bytes(s), row.text);
    }
    struct DecodeRow {
        const char* text;
        const char* decoded;
    } decodes[] = {
        {"a&nbsp;b", "a b"},
        {"&amp;lt;", "&lt;"},
        {"&LT;&Amp;", "&LT;&Amp;"},
        {"&#60;", "&#60;"},
    };
    for (const DecodeRow& row : decodes) {
        SCOPED_TRACE(row.text);
        ZYTString s(row.text);
        s.HTMLDecode();
        EXPECT_EQ(Bytes(s), row.decoded);
    }
}

// The free functions return encoded copies and leave the source. The HTML copy additionally writes
// the single quote as "&#39;", which the member HTMLEncode leaves alone.
TEST(ZYTString, EncodedCopiesLeaveTheTextAsItIs) {
    struct Row {
        const char* text;
        const char* html;
        const char* url;
    } rows[] = {
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;",
         "%3cscript%3ealert%28%27x%27%29%3c%2fscript%3e"},
        {"a \"b\" & c", "a &quot;b&quot; &amp; c", "a+%22b%22+%26+c"},
        {"plain", "plain", "plain"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const ZYTString s(row.text);
        EXPECT_EQ(Bytes(ZYTHTMLEncode(s)), row.html);
        EXPECT_EQ(Bytes(ZYTURLEncode(s)), row.url);
        EXPECT_EQ(Bytes(s), row.text);
    }
}

// Each "<&" becomes "&lt;&amp;", 4 + 5 = 9 bytes, so 200000 pairs encode to 1,800,000 bytes and
// decode back to the input.
TEST(ZYTString, HTMLEncodeOfALargeTextIsLinear) {
    // Many replacements in a long text: each must not move the whole tail.
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "<&";
    }
    ZYTString s(text);
    s.HTMLEncode();
    EXPECT_EQ(s.Length(), 200000u * 9);
    s.HTMLDecode();
    EXPECT_EQ(Bytes(s), text);
}

// --- wide text --------------------------------------------------------------------

TEST_F(ZYTStringLocale, WideToNarrowConversion) {
    // Under a UTF-8 locale, wide text from a pointer, std::wstring or ZYTWString converts on
    // construction, append, operator+ and comparison.
    ASSERT_TRUE(ZYTString::SetLocale("en_US.UTF-8"));
    EXPECT_EQ(Bytes(ZYTString(L"\u00E4\u00F6\u00FC")), "\xC3\xA4\xC3\xB6\xC3\xBC");
    EXPECT_EQ(Bytes(ZYTString(std::wstring(L"abc"))), "abc");
    EXPECT_EQ(Bytes(ZYTString(ZYTWString(L"\u20AC1"))),
              "\xE2\x82\xAC"
              "1");
    ZYTString s("x");
    s += L"\u00E9";
    s += std::wstring(L"y");
    s += ZYTWString(L"z");
    EXPECT_EQ(Bytes(s), "x\xC3\xA9yz");
    EXPECT_EQ(Bytes(s + L"!"), "x\xC3\xA9yz!");
    EXPECT_EQ(Bytes(L"<" + s), "<x\xC3\xA9yz");
    EXPECT_TRUE(s == L"x\u00E9yz");
    EXPECT_TRUE(s == std::wstring(L"x\u00E9yz"));
    EXPECT_TRUE(s != ZYTWString(L"x\u00E9y"));

    // A surrogate code point has no UTF-8 form: the whole conversion fails.
    const wchar_t bad[] = {L'a', 0xD800, 0};
    ZYTString keep("previous");
    keep = bad;
    EXPECT_EQ(Bytes(keep), "previous");
    keep += bad;
    EXPECT_EQ(Bytes(keep), "previous");
    keep = std::wstring(bad);
    EXPECT_EQ(Bytes(keep), "previous");
    EXPECT_EQ(ZYTString(bad).Length(), 0u);
    EXPECT_FALSE(ZYTString() == bad);  // unconvertible is never equal
    EXPECT_TRUE(ZYTString() != bad);

    // Long texts convert in place; a failure there also leaves the text.
    std::wstring longWide(100, L'\u00E9');
    // 100 wide characters reserve room for their wide byte size, and each converts to 2 bytes,
    // giving length 200.
    ZYTString longNarrow(longWide);
    EXPECT_EQ(longNarrow.Length(), 200u);
    EXPECT_EQ(longNarrow.GetCapacity(), 800u);  // 2 x (100 x sizeof(wchar_t))
    std::wstring longBad = longWide + bad;
    // Failing long conversions leave all 200 bytes, and the last two are still the encoded
    // character; a valid append afterwards reaches 400.
    longNarrow = longBad;
    EXPECT_EQ(longNarrow.Length(), 200u);
    longNarrow += longBad;
    EXPECT_EQ(longNarrow.Length(), 200u);
    EXPECT_STREQ(longNarrow.GetPtr() + 198, "\xC3\xA9");
    EXPECT_EQ(ZYTString(longBad).Length(), 0u);
    longNarrow += longWide;
    EXPECT_EQ(longNarrow.Length(), 400u);

    // Construction from a long ZYTWString starts with room for its capacity.
    ZYTWString wide(longWide);
    // The starting room is the wide string's capacity counted in bytes, not its length.
    EXPECT_EQ(ZYTString(wide).GetCapacity(), wide.GetCapacity() * sizeof(wchar_t));
}

TEST_F(ZYTStringLocale, WideConversionFollowsTheLocale) {
    // The C locale cannot convert non-ASCII wide characters, so that assignment fails and keeps
    // "kept", while ASCII converts; after switching to a UTF-8 locale, the same text converts.
    ASSERT_TRUE(ZYTString::SetLocale("C"));
    ZYTString s("kept");
    s = L"caf\u00E9";  // not representable in the C locale
    EXPECT_EQ(Bytes(s), "kept");
    s = L"plain";
    EXPECT_EQ(Bytes(s), "plain");
    ASSERT_TRUE(ZYTString::SetLocale("de_DE.UTF-8"));
    s = L"caf\u00E9";
    EXPECT_EQ(Bytes(s), "caf\xC3\xA9");
}

// Formatting and converting on several threads while another one switches
// the locale: every result is one of the two locales' forms, and nothing
// crashes or races.
TEST_F(ZYTStringLocale, ConcurrentFormattingWhileTheLocaleSwitches) {
    // One thread alternates between two locales 400 times, then sets stop. Each worker runs at
    // least 200 rounds and continues until stop is set. A worker accepts either decimal separator,
    // expects the same UTF-8 bytes in both locales, and counts each mismatch in the shared atomic.
    ASSERT_TRUE(ZYTString::SetLocale("en_US.UTF-8"));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread switcher([&] {
        for (int i = 0; i < 400; ++i) {
            ZYTString::SetLocale(i % 2 == 0 ? "de_DE.UTF-8" : "en_US.UTF-8");
        }
        stop = true;
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            int rounds = 0;
            while (!stop || rounds < 200) {
                ++rounds;
                ZYTString d(1.0 / 4);
                if (!(d == "0.25" || d == "0,25")) {
                    ++bad;
                }
                ZYTString w(L"\u00E4\u00DF");
                if (!(w == "\xC3\xA4\xC3\x9F")) {
                    ++bad;
                }
                ZYTWString back(w);
                if (back != L"\u00E4\u00DF") {
                    ++bad;
                }
                double v = ZYTString("3").GetDoubleVal();
                if (v != 3.0) {
                    ++bad;
                }
            }
        });
    }
    // The switcher is joined first; workers finish only after it has set stop, so joining them
    // afterwards cannot wait forever.
    switcher.join();
    for (std::thread& w : workers) {
        w.join();
    }
    EXPECT_EQ(bad.load(), 0);
}
