/*
 * Unit tests for ZYTWString covering inline and heap storage growth, null handling, search and
 * editing, text forms of numbers and booleans, HTML encoding, and narrow-to-wide conversion under
 * named locales. Tests that switch the locale use a fixture that saves its name before each test
 * and restores it afterwards, so later tests see the original locale. Chars copies exactly Length
 * characters, so embedded zero characters take part in every comparison.
 */
#include "ZYTWString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <limits>
#include <string>

#include "ZYTException.h"
#include "ZYTLocale.h"

namespace {

class ZYTWStringLocale : public ::testing::Test {
protected:
    void SetUp() override { m_saved = ZYTLocale::Name(); }
    // The restore is checked with EXPECT_TRUE, so a failed restore shows up as a failure of the
    // test that changed the locale.
    void TearDown() override { EXPECT_TRUE(ZYTLocale::Set(m_saved.c_str())); }

    std::string m_saved;
};

std::wstring Chars(const ZYTWString& s) {
    return std::wstring(s.GetPtr(), s.Length());
}

}  // namespace

TEST(ZYTWString, StorageAndGrowth) {
    ZYTWString s;
    EXPECT_EQ(s.Length(), 0u);
    // An empty string starts with 64 characters of inline room and a non-null, terminated pointer.
    EXPECT_EQ(s.GetCapacity(), 64u);
    ASSERT_NE(s.GetPtr(), nullptr);
    EXPECT_EQ(s.GetPtr()[0], L'\0');

    s = std::wstring(64, L'x').c_str();
    // Exactly 64 characters still fit inline; the 65th moves the text to the heap with a capacity
    // of 130.
    EXPECT_EQ(s.GetCapacity(), 64u);
    s += L'y';
    EXPECT_EQ(s.Length(), 65u);
    EXPECT_EQ(s.GetCapacity(), 130u);
    ZYTWString copy(s);
    // The copy's capacity is 260, not the 130 of its source.
    EXPECT_EQ(copy.GetCapacity(), 260u);
    EXPECT_EQ(Chars(copy), Chars(s));
    // Appending a string to itself must read its own characters correctly while it grows.
    s += s;
    EXPECT_EQ(Chars(s), std::wstring(64, L'x') + L'y' + std::wstring(64, L'x') + L'y');

    EXPECT_EQ(s.GetCapacity(), 130u);  // 130 characters fit exactly
    s.Clear();
    // Clear keeps the heap buffer, while assigning empty text goes back to the inline 64.
    EXPECT_EQ(s.GetCapacity(), 130u);
    s = L"";
    EXPECT_EQ(s.GetCapacity(), 64u);

    ZYTWString heap(std::wstring(100, L'h'));
    EXPECT_EQ(heap.GetCapacity(), 200u);
    // Shrinking a heap string to 10 characters truncates it and moves it back to inline storage.
    heap.SetSize(10);
    EXPECT_EQ(Chars(heap), std::wstring(10, L'h'));
    EXPECT_EQ(heap.GetCapacity(), 64u);
    ZYTWString inl(std::wstring(50, L'i'));
    // On an inline string, a size below the length leaves all 50 characters in place.
    inl.SetSize(10);
    EXPECT_EQ(inl.Length(), 50u);

    heap = L"keep";
    // Sizes above MAX_CAPACITY, up to the largest 32-bit value, throw ZYTSystemException with code
    // 1 and leave the text untouched.
    for (std::uint32_t n : {ZYTWString::MAX_CAPACITY + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        try {
            heap.SetSize(n);
            FAIL() << "no exception";
        } catch (const ZYTSystemException& e) {
            EXPECT_EQ(e.GetCode(), 1u);
        }
        EXPECT_EQ(Chars(heap), L"keep");
    }
    // Adding MAX_CAPACITY characters to a non-empty string exceeds the limit and throws.
    EXPECT_THROW(heap.Add(L"x", ZYTWString::MAX_CAPACITY), ZYTSystemException);
    // Add with an explicit count copies the embedded zero character too.
    heap.Add(L"a\0b", 3);
    EXPECT_EQ(Chars(heap), std::wstring(L"keepa\0b", 7));
}

TEST(ZYTWString, NullRules) {
    const wchar_t* wnone = nullptr;
    const char* none = nullptr;
    ZYTWString s(L"text");
    // A null wide text leaves the string unchanged, while a null narrow one empties it.
    s = wnone;
    EXPECT_EQ(Chars(s), L"text");
    s += wnone;
    s += none;
    EXPECT_EQ(Chars(s), L"text");
    // A null text is never equal to a string, and any string compares greater than null.
    EXPECT_FALSE(s == wnone);
    EXPECT_FALSE(ZYTWString() == none);
    EXPECT_TRUE(ZYTWString() != none);
    EXPECT_EQ(ZYTWString(wnone).Length(), 0u);
    EXPECT_EQ(ZYTWString(none).Length(), 0u);
    s = none;  // a null narrow text empties, as a null wide one does for ZYTString
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(ZYTWString(L"x").Find(wnone, 0), ZYT_NPOS);
    EXPECT_TRUE(ZYTWString(L"x") > wnone);
}

TEST(ZYTWString, AccessSearchAndEditing) {
    const ZYTWString abc(L"abc");
    EXPECT_EQ(abc.Find(L"c", 0), 2u);
    // An empty pattern is found at the start, and a search that starts at the length finds
    // nothing.
    EXPECT_EQ(abc.Find(L"", 0), 0u);
    EXPECT_EQ(abc.Find(L"c", 3), ZYT_NPOS);
    EXPECT_EQ(abc.Find(ZYTWString(L"bc"), 1), 1u);
    // GetChar at the length returns the terminator, and one position further throws. SetChar
    // already throws at the length.
    EXPECT_EQ(abc.GetChar(3), L'\0');
    EXPECT_THROW(abc.GetChar(4), ZYTSystemException);
    ZYTWString edit(abc);
    EXPECT_THROW(edit.SetChar(3, L'x'), ZYTSystemException);
    edit.SetChar(0, L'\u00C4');
    EXPECT_EQ(Chars(edit), L"\u00C4bc");

    // A count of 0 is accepted at any start, even past the end; a nonzero count that reaches past
    // the end throws.
    EXPECT_EQ(Chars(abc.Mid(5, 0)), L"");
    EXPECT_EQ(Chars(abc.Mid(1, 2)), L"bc");
    EXPECT_THROW(abc.Mid(3, 1), ZYTSystemException);
    EXPECT_THROW(abc.Mid(1, 3), ZYTSystemException);

    struct Row {
        const wchar_t* what;
        const wchar_t* with;
        std::uint32_t count;
        const wchar_t* result;
        std::uint32_t replaced;
    } rows[] = {
        {L"a", L"aa", 0, L"aaaaaa", 3},
        {L"a", L"aa", 2, L"aaaaa", 2},
        {L"", L"x", 0, L"aaa", 0},
        {L"aa", L"", 0, L"a", 1},
    };
    // Matches do not overlap, and a count of 0 replaces all of them: "a" becomes "aa" three times,
    // giving six characters. A count of 2 stops after two replacements, an empty pattern replaces
    // nothing, and "aa" matches only once in "aaa".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        ZYTWString s(L"aaa");
        EXPECT_EQ(s.Replace(row.what, row.with, row.count), row.replaced);
        EXPECT_EQ(Chars(s), row.result);
    }

    struct Order {
        const wchar_t* text;
        bool ge;
    } orders[] = {{L"abd", true}, {L"abc", true}, {L"abb", false}, {L"\u00E4", true}};
    for (const Order& row : orders) {
        SCOPED_TRACE(row.text);
        ZYTWString s(row.text);
        EXPECT_EQ(s >= L"abc", row.ge);
        EXPECT_EQ(s >= abc, row.ge);
        EXPECT_EQ(s < L"abc", !row.ge);
        EXPECT_EQ(s < abc, !row.ge);
    }
    EXPECT_TRUE(abc <= L"abc");
    EXPECT_TRUE(abc > ZYTWString(L"ab"));
}

TEST(ZYTWString, TextFormsAndEquality) {
    // Whole doubles print without a decimal part. Very small and very large values use an exponent
    // form with three exponent digits.
    EXPECT_EQ(Chars(ZYTWString(2.0)), L"2");
    EXPECT_EQ(Chars(ZYTWString(true)), L"true");
    EXPECT_EQ(Chars(ZYTWString(-42)), L"-42");
    EXPECT_EQ(Chars(ZYTWString(4294967295u)), L"4294967295");
    EXPECT_EQ(Chars(ZYTWString(std::numeric_limits<long long>::min())), L"-9223372036854775808");
    EXPECT_EQ(Chars(ZYTWString(1.0 / 3)), L"0.333333333333333");
    EXPECT_EQ(Chars(ZYTWString(1.0f / 3)), L"0.3333333");
    EXPECT_EQ(Chars(ZYTWString(0.05)), L"5.e-002");
    EXPECT_EQ(Chars(ZYTWString(1e20L)), L"1.e+020");
    ZYTWString s(L"n=");
    s += 7ul;
    s += L';';
    s += 2.5f;
    s += false;
    EXPECT_EQ(Chars(s), L"n=7;2.5false");
    EXPECT_EQ(Chars(s + 1ll), L"n=7;2.5false1");
    EXPECT_EQ(Chars(3u + ZYTWString(L"x")), L"3x");
    EXPECT_EQ(Chars(0.5 + ZYTWString(L"x")), L"0.5x");
    EXPECT_EQ(Chars(std::string("ab") + ZYTWString(L"c")), L"abc");
    EXPECT_EQ(Chars("ab" + ZYTWString(L"c")), L"abc");
    EXPECT_EQ(Chars(L"ab" + ZYTWString(L"c")), L"abc");

    // Bool equality ignores case; numeric equality compares the exact text form.
    EXPECT_TRUE(ZYTWString(L"TRUE") == true);
    EXPECT_TRUE(ZYTWString(L"False") == false);
    EXPECT_FALSE(ZYTWString(L"1") == true);
    EXPECT_TRUE(ZYTWString(L"7") == 7);
    EXPECT_FALSE(ZYTWString(L"07") == 7);
    EXPECT_TRUE(ZYTWString(L"2") == 2.0);
    EXPECT_FALSE(ZYTWString(L"2.0") == 2.0);
    EXPECT_TRUE(ZYTWString(L"abc") == std::wstring(L"abc"));
    EXPECT_TRUE(L"abc" == ZYTWString(L"abc"));
    EXPECT_TRUE(ZYTWString(L"abc") == "abc");
    EXPECT_TRUE(ZYTWString(L"abc") == ZYTString("abc"));
    EXPECT_TRUE(ZYTWString(L"abc") != std::string("abd"));

    struct Getter {
        const wchar_t* text;
        int i;
        long long i64;
        double d;
    } getters[] = {{L" 12abc", 12, 12, 12},
                   {L"abc", 0, 0, 0},
                   {L"1.5e3", 1, 1, 1500},
                   {L"-9999999999", -2147483648, -9999999999ll, -9999999999.0}};
    // GetIntVal saturates an out-of-range value instead of wrapping it, while GetInt64Val and
    // GetDoubleVal keep the full value.
    for (const Getter& row : getters) {
        SCOPED_TRACE(row.text);
        ZYTWString g(row.text);
        EXPECT_EQ(g.GetIntVal(), row.i);
        EXPECT_EQ(g.GetInt64Val(), row.i64);
        EXPECT_DOUBLE_EQ(g.GetDoubleVal(), row.d);
    }
}

TEST(ZYTWString, HTMLEncodeDecode) {
    ZYTWString s(L"a<b");
    s.HTMLEncode();
    EXPECT_EQ(Chars(s), L"a&lt;b");
    ZYTWString t(L"<b>&amp; \"\u00E9\"");
    t.HTMLEncode();
    // Encoding escapes the & of an existing entity, and decoding then gives back the original
    // text.
    EXPECT_EQ(Chars(t), L"&lt;b&gt;&amp;amp; &quot;\u00E9&quot;");
    t.HTMLDecode();
    EXPECT_EQ(Chars(t), L"<b>&amp; \"\u00E9\"");
    ZYTWString nbsp(L"a&nbsp;b&amp;lt;");
    nbsp.HTMLDecode();
    // &nbsp; becomes a space, and "&amp;lt;" is decoded only one level.
    EXPECT_EQ(Chars(nbsp), L"a b&lt;");
}

TEST_F(ZYTWStringLocale, NarrowToWideConversion) {
    ASSERT_TRUE(ZYTWString::SetLocale(L"en_US.UTF-8"));
    ZYTWString s;
    s = "abc";
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(Chars(s), L"abc");
    // A two-byte and a three-byte UTF-8 sequence each become one wide character.
    s = ZYTString("\xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(Chars(s), L"\u00E4\u20AC");
    s += std::string("\xC3\x9F");
    s += "!";
    EXPECT_EQ(Chars(s), L"\u00E4\u20AC\u00DF!");
    EXPECT_TRUE(s == "\xC3\xA4\xE2\x82\xAC\xC3\x9F!");
    EXPECT_EQ(Chars(s + ZYTString("?")), L"\u00E4\u20AC\u00DF!?");

    // A byte that is not valid UTF-8 makes the whole conversion fail.
    s = "previous";
    // An invalid byte keeps the previous text on assignment and on append. It leaves a newly
    // constructed string empty and makes equality false.
    s = "a\xFF";
    EXPECT_EQ(Chars(s), L"previous");
    s += ZYTString("b\xFF");
    EXPECT_EQ(Chars(s), L"previous");
    EXPECT_EQ(ZYTWString("a\xFF").Length(), 0u);
    EXPECT_FALSE(ZYTWString() == "\xFF");

    // Long texts convert straight into the storage; failures keep the text.
    std::string longNarrow;
    // The 100 bytes exceed the inline room, so the text converts straight into heap storage. It
    // yields 50 characters, with the capacity reserved at one character per byte.
    for (int i = 0; i < 50; ++i) {
        longNarrow += "\xC3\xA4";
    }
    ZYTWString longWide(longNarrow);
    EXPECT_EQ(longWide.Length(), 50u);
    EXPECT_EQ(longWide.GetCapacity(), 200u);  // 2 x 100 bytes of room
    // On the direct path, the measuring pass keeps the text on a failed assignment, and the
    // restored terminator keeps it on a failed append.
    longWide = longNarrow + "\xFF";
    EXPECT_EQ(longWide.Length(), 50u);
    longWide += longNarrow + "\xFF";
    EXPECT_EQ(longWide.Length(), 50u);
    EXPECT_EQ(ZYTWString(longNarrow + "\xFF").Length(), 0u);
    longWide += longNarrow;
    EXPECT_EQ(Chars(longWide), std::wstring(100, L'\u00E4'));
    // Converting back to narrow text gives the original bytes.
    EXPECT_EQ(ZYTString(longWide), ZYTString(longNarrow + longNarrow));
}

TEST_F(ZYTWStringLocale, LocaleDependentWork) {
    ASSERT_TRUE(ZYTWString::SetLocale(L"de_DE.UTF-8"));
    // Under de_DE.UTF-8 the comma is the decimal separator both in text forms and in parsing.
    EXPECT_EQ(Chars(ZYTWString(2.5)), L"2,5");
    EXPECT_EQ(Chars(ZYTWString(2.0)), L"2");
    EXPECT_EQ(Chars(ZYTWString(L"x") + 0.05), L"x5,e-002");
    EXPECT_TRUE(ZYTWString(L"2,5") == 2.5);
    EXPECT_DOUBLE_EQ(ZYTWString(L"2,5").GetDoubleVal(), 2.5);
    ZYTWString word(L"\u00E4rger \u00DF");
    word.UpperCase();
    EXPECT_EQ(Chars(word), L"\u00C4RGER \u00DF");
    word.LowerCase();
    EXPECT_EQ(Chars(word), L"\u00E4rger \u00DF");
    EXPECT_EQ(ZYTWString(L"\u00C4rger").CompareNoCase(L"\u00E4RGER"), 0);
    EXPECT_LT(ZYTWString(L"\u00E4").CompareNoCase(ZYTWString(L"B")), 0);
    EXPECT_GT(ZYTWString(L"\u00E4").CompareNoCase(L"a"), 0);

    ASSERT_TRUE(ZYTWString::SetLocale(L"C"));
    EXPECT_EQ(Chars(ZYTWString(2.5)), L"2.5");
    ZYTWString kept(L"kept");
    kept = "caf\xC3\xA9";  // not valid in the C locale's code page
    EXPECT_EQ(Chars(kept), L"kept");
    // In the C locale, CompareNoCase still folds ASCII letters.
    EXPECT_EQ(ZYTWString(L"abc").CompareNoCase(L"ABC"), 0);
}
