/*
 * Checks that each ZYTString and ZYTWString operator taking a ZYTVariant acts as if given the
 * variant's GetString() or GetWString() text. A fixture pins the process locale to "C" before each
 * test and restores the saved name afterwards, because number and date texts depend on it. Table
 * loops run every operator form over one variant of each kind. A last test switches to a German
 * UTF-8 locale to show that decimal separators and code-page conversion follow the locale.
 */
#include "ZYTString.h"

#include <gtest/gtest.h>

#include <string>

#include "ZYTLocale.h"
#include "ZYTVariant.h"
#include "ZYTWString.h"

namespace {

class ZYTVariantStringLocale : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = ZYTLocale::Name();
        // ASSERT stops the test when "C" cannot be set, since every expected text below assumes
        // it; the name saved first lets TearDown put back whatever the process had.
        ASSERT_TRUE(ZYTLocale::Set("C"));
    }
    void TearDown() override { EXPECT_TRUE(ZYTLocale::Set(m_saved.c_str())); }

    std::string m_saved;
};

ZYTVariant Null() {
    ZYTVariant v;
    v.SetNull();
    return v;
}

// Builds a binary-data variant whose bytes come from assigning a ZYTString to the buffer; the wide
// test expects such a variant to read as empty text.
ZYTVariant Binary(const char* bytes) {
    ZYTBuffer buffer;
    buffer = ZYTString(bytes);
    ZYTVariant v;
    v.SetBinaryData(buffer);
    return v;
}

}  // namespace

// A variant operand stands for its GetString() in every ZYTString operation.
TEST_F(ZYTVariantStringLocale, NarrowOperands) {
    struct Row {
        const char* name;
        ZYTVariant v;
        const char* text;
    };
    const Row rows[] = {
        {"int", ZYTVariant(-12), "-12"},
        {"char", ZYTVariant('A'), "65"},
        {"double", ZYTVariant(0.05), "5.e-002"},
        {"bool", ZYTVariant(false), "false"},
        {"text", ZYTVariant("abc"), "abc"},
        {"wide text", ZYTVariant(L"wide"), "wide"},
        {"date", ZYTVariant(ZYTDate(1, 2, 2003)), "02/01/03"},
        {"empty", ZYTVariant(), ""},
        {"null", Null(), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = row.text;
        EXPECT_EQ(ZYTString(row.v), row.text);
        // Starts from a non-empty string so the assignment must replace the content, not append to
        // it.
        ZYTString s = "previous";
        s = row.v;
        EXPECT_EQ(s, row.text);
        s = "<";
        s += row.v;
        EXPECT_EQ(s, ("<" + text).c_str());
        const ZYTString prefix = "[";
        EXPECT_EQ(prefix + row.v, ("[" + text).c_str());
        // operator+ must return a new string and leave its const left operand unchanged.
        EXPECT_EQ(prefix, "[");
        EXPECT_EQ(row.v + ZYTString("]"), (text + "]").c_str());
        EXPECT_TRUE(ZYTString(row.text) == row.v);
        EXPECT_FALSE(ZYTString(row.text) != row.v);
        EXPECT_FALSE(ZYTString("x") == row.v);
        EXPECT_TRUE(ZYTString("x") != row.v);
    }
    // Texts are compared, not values: "7.0" is not the double 7's text "7".
    EXPECT_TRUE(ZYTString("7") == ZYTVariant(7.0));
    // The double 7.0 writes as "7", so "7.0" differs although both texts mean the same number.
    EXPECT_FALSE(ZYTString("7.0") == ZYTVariant(7.0));
    EXPECT_FALSE(ZYTString("ABC") == ZYTVariant("abc"));
    // Zero bytes inside a text count.
    ZYTString withZero;
    // Add with an explicit length of 3 keeps the zero byte, so the comparison must use the length
    // rather than stop at the zero; "a" alone is then unequal.
    withZero.Add("a\0b", 3);
    EXPECT_TRUE(withZero == ZYTVariant(withZero));
    EXPECT_FALSE(ZYTString("a") == ZYTVariant(withZero));
}

// A variant operand stands for its GetWString() in every ZYTWString operation.
TEST_F(ZYTVariantStringLocale, WideOperands) {
    struct Row {
        const char* name;
        ZYTVariant v;
        const wchar_t* text;
    };
    const Row rows[] = {
        {"unsigned long long", ZYTVariant(18446744073709551615ULL), L"18446744073709551615"},
        {"float", ZYTVariant(0.1f), L"0.1"},
        {"bool", ZYTVariant(true), L"true"},
        {"text", ZYTVariant("abc"), L"abc"},
        {"wide text", ZYTVariant(L"wide"), L"wide"},
        {"time", ZYTVariant(ZYTTime(5, 4, 3, 0)), L"03:04:05"},
        {"binary", Binary("bytes"), L""},
        {"null", Null(), L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring text = row.text;
        EXPECT_TRUE(ZYTWString(row.v) == row.text);
        ZYTWString w = L"previous";
        w = row.v;
        EXPECT_TRUE(w == row.text);
        w = L"<";
        w += row.v;
        EXPECT_TRUE(w == (L"<" + text).c_str());
        const ZYTWString prefix = L"[";
        EXPECT_TRUE(prefix + row.v == (L"[" + text).c_str());
        EXPECT_TRUE(prefix == L"[");
        EXPECT_TRUE(row.v + ZYTWString(L"]") == (text + L"]").c_str());
        EXPECT_TRUE(ZYTWString(row.text) == row.v);
        EXPECT_FALSE(ZYTWString(row.text) != row.v);
        EXPECT_FALSE(ZYTWString(L"x") == row.v);
        EXPECT_TRUE(ZYTWString(L"x") != row.v);
    }
}

// Needs the de_DE.UTF-8 locale installed. 0.5 then writes with a comma, and narrow and wide texts
// convert in both directions through the locale's code page.
TEST_F(ZYTVariantStringLocale, OperandsFollowTheLocale) {
    ASSERT_TRUE(ZYTLocale::Set("de_DE.UTF-8"));
    const ZYTVariant half(0.5);
    EXPECT_EQ(ZYTString(half), "0,5");
    EXPECT_TRUE(ZYTWString(half) == L"0,5");
    EXPECT_TRUE(ZYTString("0,5") == half);
    EXPECT_TRUE(ZYTWString(ZYTVariant("\xc3\xa4")) == L"\u00e4");
    EXPECT_EQ(ZYTString(ZYTVariant(L"\u00e4")), "\xc3\xa4");
}
