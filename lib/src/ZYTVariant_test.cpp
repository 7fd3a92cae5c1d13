/*
 * Exercises ZYTVariant as a tagged value. It covers how each constructor, assignment and setter
 * records a type code and byte size, and how every getter and conversion operator reads each kind
 * of stored value. It also covers equality, copying, moving and binary extraction. Small helpers
 * build null, binary and array variants and turn buffers and strings back into std::string for
 * byte-exact comparison. Tests that format or parse numbers run under a fixture that records the
 * locale name and restores it afterwards; each such test sets its own locale first. Most tests are
 * tables walked by one loop, with SCOPED_TRACE naming the failing row.
 */
#include "ZYTVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "ZYTLocale.h"
#include "ZYTTimeTestSupport.h"

namespace {

// Runs a test under a given process locale and restores the previous one.
class ZYTVariantLocale : public ::testing::Test {
protected:
    // Only saves the name; each test picks its locale itself, and TearDown restores the saved one
    // even after a failed assertion.
    void SetUp() override { m_saved = ZYTLocale::Name(); }
    void TearDown() override { EXPECT_TRUE(ZYTLocale::Set(m_saved.c_str())); }

    std::string m_saved;
};

ZYTVariant Null() {
    ZYTVariant v;
    v.SetNull();
    return v;
}

// Copies the bytes with their exact length, so embedded zero bytes survive; the size is narrowed
// to 32 bits, which holds for the short inputs used here.
ZYTBuffer Buffer(const std::string& bytes) {
    ZYTBuffer buffer;
    buffer.Copy(reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

ZYTVariant Binary(const std::string& bytes) {
    ZYTVariant v;
    v.SetBinaryData(Buffer(bytes));
    return v;
}

// Rebuilds a std::string from pointer and size rather than a terminator, so zero bytes in buffers
// and strings are compared too.
std::string Bytes(const ZYTBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetPtr()), buffer.GetSize());
}

std::string Bytes(const ZYTString& str) {
    return std::string(str.GetPtr(), str.Length());
}

// Copies the listed variants into a new ZYTVarArray in their given order.
ZYTVarArray Array(std::initializer_list<ZYTVariant> values) {
    ZYTVarArray array;
    array.Copy(values.begin(), static_cast<std::uint32_t>(values.size()));
    return array;
}

// In the C locale kTime and kDate write as "08:49:37" and "11/06/94". So the time arguments run
// seconds, minutes, hours, and the date arguments run day, month, year.
const ZYTTime kTime(37, 49, 8, ZYTTime::HOUR_24);
const ZYTDate kDate(6, 11, 1994);
// The third argument is the daylight-saving flag; EqualityRules shows that it takes no part in
// comparing date-times.
const ZYTDateTime kDateTime(kDate, kTime, 0);

}  // namespace

// A default variant is empty rather than null: type 0, size 0, text "" and number 0. It starts
// with the exception flag set.
TEST(ZYTVariant, NewVariantIsEmpty) {
    ZYTVariant v;
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_FALSE(v.IsNull());
    EXPECT_EQ(v.GetType(), 0u);
    EXPECT_EQ(v.GetBinaryDataSize(), 0u);
    EXPECT_EQ(v.GetString(), "");
    EXPECT_EQ(v.GetInt(), 0);
    EXPECT_TRUE(v.m_bThrowExceptions);
}

// Every operand sets the same type code and size through its constructor,
// operator= and its named setter, replacing whatever the variant held.
TEST(ZYTVariant, SettersConstructorsAndAssignmentAgree) {
    ZYTString hello = "hello";
    ZYTWString wideHello = L"hello";
    ZYTVarArray array = Array({1, "two"});
    int checked = 0;
    // Builds the value three ways: by constructor, by assigning over a text variant, and by the
    // setter over a date-time variant, so the last two prove that the old content is replaced. All
    // three must agree on type code, byte size and text.
    auto check = [&](const char* name, const auto& value, auto setter, std::uint32_t type,
                     std::uint32_t size) {
        SCOPED_TRACE(name);
        ZYTVariant constructed(value);
        ZYTVariant assigned("previous text");
        assigned = value;
        ZYTVariant set(kDateTime);
        setter(set, value);
        for (const ZYTVariant* v : {&constructed, &assigned, &set}) {
            EXPECT_EQ(v->GetType(), type);
            EXPECT_EQ(v->GetBinaryDataSize(), size);
            EXPECT_EQ(v->GetString(), constructed.GetString());
        }
        // Arrays are skipped because array variants never compare equal, not even to themselves.
        if (type != ZYTVariant::TYPE_VARARRAY) {
            EXPECT_TRUE(constructed == assigned);
            EXPECT_TRUE(constructed == set);
        }
        // Counting the calls guards against a dropped row; the final check expects exactly 23.
        ++checked;
    };
    check(
        "bool", true, [](ZYTVariant& v, bool x) { v.SetBool(x); }, 15, 1);
    check(
        "char", 'x', [](ZYTVariant& v, char x) { v.SetChar(x); }, 10, 1);
    check(
        "unsigned char", static_cast<unsigned char>(200),
        [](ZYTVariant& v, unsigned char x) { v.SetUChar(x); }, 11, 1);
    check(
        "short", static_cast<short>(-3), [](ZYTVariant& v, short x) { v.SetShort(x); }, 9, 2);
    check(
        "unsigned short", static_cast<unsigned short>(3),
        [](ZYTVariant& v, unsigned short x) { v.SetUShort(x); }, 8, 2);
    check(
        "int", -4, [](ZYTVariant& v, int x) { v.SetInt(x); }, 3, 4);
    check(
        "unsigned int", 4u, [](ZYTVariant& v, unsigned int x) { v.SetUInt(x); }, 2, 4);
    check(
        "long", -5L, [](ZYTVariant& v, long x) { v.SetLong(x); }, 7, 8);
    check(
        "unsigned long", 5UL, [](ZYTVariant& v, unsigned long x) { v.SetULong(x); }, 6, 8);
    check(
        "long long", -6LL, [](ZYTVariant& v, long long x) { v.SetInt64(x); }, 5, 8);
    check(
        "unsigned long long", 6ULL, [](ZYTVariant& v, unsigned long long x) { v.SetUInt64(x); }, 4,
        8);
    check(
        "float", 0.5f, [](ZYTVariant& v, float x) { v.SetFloat(x); }, 14, 4);
    check(
        "double", 0.25, [](ZYTVariant& v, double x) { v.SetDouble(x); }, 12, 8);
    check(
        "long double", 0.125L, [](ZYTVariant& v, long double x) { v.SetLongDouble(x); }, 13,
        sizeof(long double));
    check(
        "time", kTime, [](ZYTVariant& v, const ZYTTime& x) { v.SetTime(x); }, 16, 0);
    check(
        "date", kDate, [](ZYTVariant& v, const ZYTDate& x) { v.SetDate(x); }, 17, 0);
    check(
        "date-time", kDateTime, [](ZYTVariant& v, const ZYTDateTime& x) { v.SetDateTime(x); }, 18,
        0);
    // Text sizes include a terminator: "hello" gives 6 bytes, and the wide forms give 6 wide
    // characters.
    check(
        "string", hello, [](ZYTVariant& v, const ZYTString& x) { v.SetString(x); }, 19, 6);
    check(
        "const char*", "hello", [](ZYTVariant& v, const char* x) { v.SetString(x); }, 19, 6);
    check(
        "wide string", wideHello, [](ZYTVariant& v, const ZYTWString& x) { v.SetWString(x); }, 20,
        6 * sizeof(wchar_t));
    check(
        "const wchar_t*", L"hello", [](ZYTVariant& v, const wchar_t* x) { v.SetWString(x); }, 20,
        6 * sizeof(wchar_t));
    check(
        "array", array, [](ZYTVariant& v, const ZYTVarArray& x) { v.SetVarArray(x); }, 21, 0);
    // A variant argument copies the held value, so the result has the string's type and size, not
    // a nested variant.
    check(
        "variant", ZYTVariant(hello), [](ZYTVariant& v, const ZYTVariant& x) { v.SetVariant(x); },
        19, 6);
    EXPECT_EQ(checked, 23);

    // Binary data has a setter only.
    ZYTVariant binary("text");
    binary.SetBinaryData(Buffer(std::string("a\0b\0", 4)));
    EXPECT_EQ(binary.GetType(), 22u);
    EXPECT_EQ(binary.GetBinaryDataSize(), 4u);
    binary.SetBinaryData(ZYTBuffer());
    EXPECT_EQ(binary.GetType(), 22u);
    EXPECT_EQ(binary.GetBinaryDataSize(), 0u);
}

// A null pointer stores an empty text of the matching type whose size is just the terminator: 1
// byte for narrow text, one wchar_t for wide.
TEST(ZYTVariant, NullPointersGiveEmptyTexts) {
    ZYTVariant narrow(static_cast<const char*>(nullptr));
    EXPECT_EQ(narrow.GetType(), 19u);
    EXPECT_EQ(narrow.GetBinaryDataSize(), 1u);
    EXPECT_EQ(narrow.GetString(), "");
    ZYTVariant wide = 5;
    wide = static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(wide.GetType(), 20u);
    EXPECT_EQ(wide.GetBinaryDataSize(), sizeof(wchar_t));
    EXPECT_EQ(wide.GetWString(), L"");
}

// SetNull drops the held text and differs from empty: IsNull is true, IsEmpty false, type 1. Clear
// returns any held value, here binary data, to the empty state of type 0.
TEST(ZYTVariant, NullAndClear) {
    ZYTVariant v = "owned text";
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    EXPECT_FALSE(v.IsEmpty());
    EXPECT_EQ(v.GetType(), 1u);
    EXPECT_EQ(v.GetBinaryDataSize(), 0u);
    v.SetBinaryData(Buffer("bytes"));
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetType(), 0u);
    EXPECT_EQ(v.GetBinaryDataSize(), 0u);
}

// Each getter and its conversion operator for each kind of stored value.
TEST_F(ZYTVariantLocale, ConversionMatrix) {
    // The number texts below assume "." as the decimal separator.
    ASSERT_TRUE(ZYTLocale::Set("C"));
    struct Row {
        const char* name;
        ZYTVariant v;
        bool b;
        char c;
        unsigned char uc;
        short s;
        unsigned short us;
        int n;
        unsigned int un;
        long l;
        unsigned long ul;
        long long ll;
        unsigned long long ull;
        float f;
        double d;
        long double ld;
        const char* text;
    };
    // Integer targets keep the low bits in two's complement. int -2 gives 254 as unsigned char and
    // 4294967294 as unsigned int. 2^32 + 300 = 4294967596 keeps 300 in 16 and 32 bits and 300 mod
    // 256 = 44 in 8 bits. -5000000000 leaves 3589934592 in its low 32 bits, which as int is
    // -705032704. Floating values are cut toward zero first, so -2.7 gives -2 and 3e9 gives int
    // -1294967296. Bool is true for any non-zero number and any non-empty text, even "false" or
    // "0".
    const Row rows[] = {
        {"empty", ZYTVariant(), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"null", Null(), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"unsigned int max", ZYTVariant(4294967295u), true, -1, 255, -1, 65535, -1, 4294967295u,
         4294967295L, 4294967295UL, 4294967295LL, 4294967295ULL, 4294967295.0f, 4294967295.0,
         4294967295.0L, "4294967295"},
        {"int -2", ZYTVariant(-2), true, -2, 254, -2, 65534, -2, 4294967294u, -2L,
         18446744073709551614UL, -2LL, 18446744073709551614ULL, -2.0f, -2.0, -2.0L, "-2"},
        {"unsigned long long 2^32 + 300", ZYTVariant(4294967596ULL), true, 44, 44, 300, 300, 300,
         300u, 4294967596L, 4294967596UL, 4294967596LL, 4294967596ULL, 4294967596.0f, 4294967596.0,
         4294967596.0L, "4294967596"},
        {"unsigned long long max", ZYTVariant(18446744073709551615ULL), true, -1, 255, -1, 65535,
         -1, 4294967295u, -1L, 18446744073709551615UL, -1LL, 18446744073709551615ULL,
         18446744073709551615.0f, 18446744073709551615.0, 18446744073709551615.0L,
         "18446744073709551615"},
        {"long long -5000000000", ZYTVariant(-5000000000LL), true, 0, 0, 3584, 3584, -705032704,
         3589934592u, -5000000000L, 18446744068709551616UL, -5000000000LL, 18446744068709551616ULL,
         -5e9f, -5e9, -5e9L, "-5000000000"},
        {"unsigned long 10000000001", ZYTVariant(10000000001UL), true, 1, 1, -7167, 58369,
         1410065409, 1410065409u, 10000000001L, 10000000001UL, 10000000001LL, 10000000001ULL,
         10000000001.0f, 10000000001.0, 10000000001.0L, "10000000001"},
        {"long -1", ZYTVariant(-1L), true, -1, 255, -1, 65535, -1, 4294967295u, -1L,
         18446744073709551615UL, -1LL, 18446744073709551615ULL, -1.0f, -1.0, -1.0L, "-1"},
        {"unsigned short 65535", ZYTVariant(static_cast<unsigned short>(65535)), true, -1, 255, -1,
         65535, 65535, 65535u, 65535L, 65535UL, 65535LL, 65535ULL, 65535.0f, 65535.0, 65535.0L,
         "65535"},
        {"short -300", ZYTVariant(static_cast<short>(-300)), true, -44, 212, -300, 65236, -300,
         4294966996u, -300L, 18446744073709551316UL, -300LL, 18446744073709551316ULL, -300.0f,
         -300.0, -300.0L, "-300"},
        {"char A", ZYTVariant('A'), true, 65, 65, 65, 65, 65, 65u, 65L, 65UL, 65LL, 65ULL, 65.0f,
         65.0, 65.0L, "65"},
        {"char -56", ZYTVariant(static_cast<char>(-56)), true, -56, 200, -56, 65480, -56,
         4294967240u, -56L, 18446744073709551560UL, -56LL, 18446744073709551560ULL, -56.0f, -56.0,
         -56.0L, "-56"},
        {"unsigned char 200", ZYTVariant(static_cast<unsigned char>(200)), true, -56, 200, 200, 200,
         200, 200u, 200L, 200UL, 200LL, 200ULL, 200.0f, 200.0, 200.0L, "200"},
        {"double -2.7", ZYTVariant(-2.7), true, -2, 254, -2, 65534, -2, 4294967294u, -2L,
         18446744073709551614UL, -2LL, 18446744073709551614ULL, -2.7f, -2.7,
         static_cast<long double>(-2.7), "-2.7"},
        {"double 3e9", ZYTVariant(3e9), true, 0, 0, 24064, 24064, -1294967296, 3000000000u,
         3000000000L, 3000000000UL, 3000000000LL, 3000000000ULL, 3e9f, 3e9, 3e9L, "3000000000"},
        {"long double 1.5", ZYTVariant(1.5L), true, 1, 1, 1, 1, 1, 1u, 1L, 1UL, 1LL, 1ULL, 1.5f,
         1.5, 1.5L, "1.5"},
        {"float 0.1", ZYTVariant(0.1f), true, 0, 0, 0, 0, 0, 0u, 0L, 0UL, 0LL, 0ULL, 0.1f,
         static_cast<double>(0.1f), static_cast<long double>(0.1f), "0.1"},
        {"bool true", ZYTVariant(true), true, 1, 1, 1, 1, 1, 1u, 1L, 1UL, 1LL, 1ULL, 1.0f, 1.0,
         1.0L, "true"},
        {"bool false", ZYTVariant(false), false, 0, 0, 0, 0, 0, 0u, 0L, 0UL, 0LL, 0ULL, 0.0f, 0.0,
         0.0L, "false"},
        {"time", ZYTVariant(kTime), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "08:49:37"},
        {"date", ZYTVariant(kDate), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "11/06/94"},
        {"date-time", ZYTVariant(kDateTime), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         "Sun Nov  6 08:49:37 1994"},
        {"text ' 42abc'", ZYTVariant(" 42abc"), true, 42, 42, 42, 42, 42, 42u, 42L, 42UL, 42LL,
         42ULL, 42.0f, 42.0, 42.0L, " 42abc"},
        // Up to 32 bits the text is read as an int (saturated), then narrowed;
        // the 64-bit targets read it whole.
        {"text 5000000000", ZYTVariant("5000000000"), true, -1, 255, -1, 65535, 2147483647,
         2147483647u, 5000000000L, 5000000000UL, 5000000000LL, 5000000000ULL, 5e9f, 5e9, 5e9L,
         "5000000000"},
        {"text 70000", ZYTVariant("70000"), true, 112, 112, 4464, 4464, 70000, 70000u, 70000L,
         70000UL, 70000LL, 70000ULL, 70000.0f, 70000.0, 70000.0L, "70000"},
        {"text -1.5e3", ZYTVariant("-1.5e3"), true, -1, 255, -1, 65535, -1, 4294967295u, -1L,
         18446744073709551615UL, -1LL, 18446744073709551615ULL, -1500.0f, -1500.0, -1500.0L,
         "-1.5e3"},
        {"text false", ZYTVariant("false"), true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "false"},
        {"text 0", ZYTVariant("0"), true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "0"},
        {"empty text", ZYTVariant(""), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"wide text -7.5", ZYTVariant(L"-7.5"), true, -7, 249, -7, 65529, -7, 4294967289u, -7L,
         18446744073709551609UL, -7LL, 18446744073709551609ULL, -7.5f, -7.5, -7.5L, "-7.5"},
        {"wide text 5000000000", ZYTVariant(L"5000000000"), true, -1, 255, -1, 65535, 2147483647,
         2147483647u, 5000000000L, 5000000000UL, 5000000000LL, 5000000000ULL, 5e9f, 5e9, 5e9L,
         "5000000000"},
        {"empty wide text", ZYTVariant(L""), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"array", ZYTVariant(Array({7, "8"})), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"binary", Binary("9"), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
    };
    // Text reads skip leading spaces and stop at the first character that is not part of the
    // number. So " 42abc" gives 42, and "-1.5e3" gives -1 for integer targets but -1500 for
    // floating ones. Time, date, date-time, array and binary values read as 0 and false.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ZYTVariant& v = row.v;
        EXPECT_EQ(v.GetBool(), row.b);
        EXPECT_EQ(v.GetChar(), row.c);
        EXPECT_EQ(v.GetUChar(), row.uc);
        EXPECT_EQ(v.GetShort(), row.s);
        EXPECT_EQ(v.GetUShort(), row.us);
        EXPECT_EQ(v.GetInt(), row.n);
        EXPECT_EQ(v.GetUInt(), row.un);
        EXPECT_EQ(v.GetLong(), row.l);
        EXPECT_EQ(v.GetULong(), row.ul);
        EXPECT_EQ(v.GetInt64(), row.ll);
        EXPECT_EQ(v.GetUInt64(), row.ull);
        EXPECT_EQ(v.GetFloat(), row.f);
        EXPECT_EQ(v.GetDouble(), row.d);
        EXPECT_EQ(v.GetLongDouble(), row.ld);
        // GetString is compared through its length, and the wide text must equal the row's narrow
        // text widened.
        EXPECT_EQ(Bytes(v.GetString()), row.text);
        EXPECT_TRUE(v.GetWString() == ZYTWString(row.text));

        // Each conversion operator must give the same result as its named getter for every row.
        EXPECT_EQ(static_cast<bool>(v), row.b);
        EXPECT_EQ(static_cast<char>(v), row.c);
        EXPECT_EQ(static_cast<unsigned char>(v), row.uc);
        EXPECT_EQ(static_cast<short>(v), row.s);
        EXPECT_EQ(static_cast<unsigned short>(v), row.us);
        EXPECT_EQ(static_cast<int>(v), row.n);
        EXPECT_EQ(static_cast<unsigned int>(v), row.un);
        EXPECT_EQ(static_cast<long>(v), row.l);
        EXPECT_EQ(static_cast<unsigned long>(v), row.ul);
        EXPECT_EQ(static_cast<long long>(v), row.ll);
        EXPECT_EQ(static_cast<unsigned long long>(v), row.ull);
        EXPECT_EQ(static_cast<float>(v), row.f);
        EXPECT_EQ(static_cast<double>(v), row.d);
        EXPECT_EQ(static_cast<long double>(v), row.ld);
    }
}

// Floating values beyond an integer target go through a 64-bit integer and
// saturate there; not-a-number reads as 0 and true.
TEST_F(ZYTVariantLocale, FloatingValuesBeyondTheTarget) {
    // The expected texts below use a three-digit exponent, as in "1.e+030", under the C locale.
    ASSERT_TRUE(ZYTLocale::Set("C"));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const long long llMax = std::numeric_limits<long long>::max();
    const long long llMin = std::numeric_limits<long long>::min();
    const unsigned long long ullMax = std::numeric_limits<unsigned long long>::max();
    struct Row {
        const char* name;
        ZYTVariant v;
        int n;
        unsigned int un;
        long long ll;
        unsigned long long ull;
        unsigned long ul;
        const char* text;
    };
    // 1e30 saturates the 64-bit value at the long long maximum, whose low 32 bits read as int -1
    // and unsigned 4294967295. -1e30 saturates at the minimum, whose low 32 bits are 0 and whose
    // unsigned reading is 2^63 = 9223372036854775808. 1e19 exceeds long long but fits 64 unsigned
    // bits, so only the signed targets saturate. -1.0 becomes the unsigned maximum through the
    // signed value -1.
    const Row rows[] = {
        {"1e30", ZYTVariant(1e30), -1, 4294967295u, llMax, ullMax, ullMax, "1.e+030"},
        {"-1e30", ZYTVariant(-1e30), 0, 0u, llMin, 9223372036854775808ULL, 9223372036854775808UL,
         "-1.e+030"},
        {"1e19 fits an unsigned 64-bit integer", ZYTVariant(1e19), -1, 4294967295u, llMax,
         10000000000000000000ULL, 10000000000000000000UL, "1.e+019"},
        {"-1.0 to unsigned", ZYTVariant(-1.0), -1, 4294967295u, -1, ullMax, ullMax, "-1"},
        {"infinity", ZYTVariant(inf), -1, 4294967295u, llMax, ullMax, ullMax, "inf"},
        {"float -infinity", ZYTVariant(-std::numeric_limits<float>::infinity()), 0, 0u, llMin,
         9223372036854775808ULL, 9223372036854775808UL, "-inf"},
        {"not a number", ZYTVariant(nan), 0, 0u, 0, 0, 0, "nan"},
        {"long double not a number", ZYTVariant(std::numeric_limits<long double>::quiet_NaN()), 0,
         0u, 0, 0, 0, "nan"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.v.GetInt(), row.n);
        EXPECT_EQ(row.v.GetUInt(), row.un);
        EXPECT_EQ(row.v.GetInt64(), row.ll);
        EXPECT_EQ(row.v.GetUInt64(), row.ull);
        EXPECT_EQ(row.v.GetULong(), row.ul);
        // GetBool is true in every row, not-a-number included, because only a zero reads as false;
        // -0.0 below counts as zero.
        EXPECT_TRUE(row.v.GetBool());
        EXPECT_EQ(row.v.GetString(), row.text);
    }
    // Floating getters pass not-a-number through instead of turning it into 0.
    EXPECT_TRUE(std::isnan(ZYTVariant(nan).GetFloat()));
    EXPECT_TRUE(std::isnan(ZYTVariant(nan).GetLongDouble()));
    // Narrowing a floating value rounds it; beyond the target it is infinite.
    EXPECT_EQ(ZYTVariant(1e300).GetFloat(), std::numeric_limits<float>::infinity());
    // 1e4000L exceeds double but fits long double. Narrowing it gives an infinity of the same
    // sign, while the 64-bit integer saturates.
    EXPECT_EQ(ZYTVariant(-1e4000L).GetDouble(), -inf);
    EXPECT_EQ(ZYTVariant(1e4000L).GetFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(ZYTVariant(1e4000L).GetInt64(), llMax);
    EXPECT_EQ(ZYTVariant(0.1).GetFloat(), 0.1f);
    EXPECT_EQ(ZYTVariant(-0.0).GetBool(), false);
}

// Numbers are written and read with the locale's decimal separator; wide and
// narrow text are converted in the locale's code page.
TEST_F(ZYTVariantLocale, TextFollowsTheLocale) {
    // Requires the de_DE.UTF-8 locale. The comma then separates decimals both when writing and
    // when parsing, so "2.5" parses only up to the dot and gives 2.0; switching back to "C"
    // reverses both.
    ASSERT_TRUE(ZYTLocale::Set("de_DE.UTF-8"));
    EXPECT_EQ(ZYTVariant(2.5).GetString(), "2,5");
    EXPECT_TRUE(ZYTVariant(2.5f).GetWString() == L"2,5");
    EXPECT_EQ(ZYTVariant(2.0).GetString(), "2");
    EXPECT_EQ(ZYTVariant("2,5").GetDouble(), 2.5);
    EXPECT_EQ(ZYTVariant(L"2,5").GetFloat(), 2.5f);
    EXPECT_EQ(ZYTVariant("2.5").GetDouble(), 2.0);
    EXPECT_EQ(ZYTVariant(L"\u00e9t\u00e9").GetString(), "\xc3\xa9t\xc3\xa9");
    EXPECT_TRUE(ZYTVariant("\xc3\xa9t\xc3\xa9").GetWString() == L"\u00e9t\u00e9");
    // Bytes that are no UTF-8 cannot become wide text.
    EXPECT_TRUE(ZYTVariant("\xff").GetWString() == L"");
    // Dates follow the locale as well and here write the day first, with dots and a four-digit
    // year.
    EXPECT_EQ(ZYTVariant(kDate).GetString(), "06.11.1994");

    ASSERT_TRUE(ZYTLocale::Set("C"));
    EXPECT_EQ(ZYTVariant(2.5).GetString(), "2.5");
    EXPECT_EQ(ZYTVariant("2,5").GetDouble(), 2.0);
}

TEST(ZYTVariant, ObjectGetters) {
    // Puts the process in a time zone with summer daylight saving, so the July date below resolves
    // to a DST flag of 1.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const ZYTDate summer(1, 7, 2020);
    const ZYTTime midnight;
    struct Row {
        const char* name;
        ZYTVariant v;
        ZYTTime time;
        ZYTDate date;
        ZYTDateTime dateTime;
    };
    // A time has no date, so GetDate and GetDateTime give defaults, and a date reads as midnight.
    // A variant holding a default ZYTDate reads like an empty one. Texts and numbers are never
    // parsed into times or dates.
    const Row rows[] = {
        {"time", ZYTVariant(kTime), kTime, ZYTDate(), ZYTDateTime()},
        {"date", ZYTVariant(kDate), midnight, kDate, ZYTDateTime(kDate, midnight, 0)},
        {"date-time", ZYTVariant(kDateTime), kTime, kDate, kDateTime},
        {"null date", ZYTVariant(ZYTDate()), midnight, ZYTDate(), ZYTDateTime()},
        // No getter parses text.
        {"text", ZYTVariant("1994-11-06 08:49:37"), midnight, ZYTDate(), ZYTDateTime()},
        {"number", ZYTVariant(730484), midnight, ZYTDate(), ZYTDateTime()},
        {"empty", ZYTVariant(), midnight, ZYTDate(), ZYTDateTime()},
        {"null", Null(), midnight, ZYTDate(), ZYTDateTime()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.v.GetTime() == row.time);
        EXPECT_TRUE(row.v.GetDate() == row.date);
        EXPECT_EQ(row.v.GetDate().IsNull(), row.date.IsNull());
        EXPECT_TRUE(row.v.GetDateTime() == row.dateTime);
        EXPECT_EQ(row.v.GetDateTime().GetDate().IsNull(), row.dateTime.GetDate().IsNull());
        ZYTTime time = row.v;
        ZYTDate date = row.v;
        ZYTDateTime dateTime = row.v;
        EXPECT_TRUE(time == row.time);
        EXPECT_TRUE(date == row.date);
        EXPECT_TRUE(dateTime == row.dateTime);
        // GetVarArray gives an empty array for every kind that is not an array.
        EXPECT_EQ(row.v.GetVarArray().GetSize(), 0u);
    }

    // A date becomes a date-time at midnight whose daylight-saving flag is
    // worked out; a held date-time keeps its own flag.
    const ZYTDateTime fromDate = ZYTVariant(summer).GetDateTime();
    EXPECT_TRUE(fromDate.GetDate() == summer);
    EXPECT_TRUE(fromDate.GetTime() == midnight);
    EXPECT_EQ(fromDate.GetDST(), 1);
    // A held date-time keeps its stored flag of 0 even though its date falls in summer.
    EXPECT_EQ(ZYTVariant(ZYTDateTime(summer, midnight, 0)).GetDateTime().GetDST(), 0);

    const ZYTVarArray array = Array({1, "x", Null()});
    const ZYTVariant holder(array);
    // The conversion copies the array: setting copy[0] to 2 leaves the held element at 1.
    ZYTVarArray copy = holder;
    ASSERT_EQ(copy.GetSize(), 3u);
    EXPECT_EQ(copy[0].GetType(), ZYTVariant::TYPE_INT);
    EXPECT_EQ(copy[1].GetString(), "x");
    EXPECT_TRUE(copy[2].IsNull());
    copy[0] = 2;
    EXPECT_EQ(holder.GetVarArray()[0].GetInt(), 1);
}

// Each row lists the exact bytes GetBinaryData must write. The buffer's previous content is
// replaced, and its size must equal GetBinaryDataSize.
TEST(ZYTVariant, BinaryDataOfNumbers) {
    struct Row {
        const char* name;
        ZYTVariant v;
        std::string bytes;
    };
    const Row rows[] = {
        {"int 1", ZYTVariant(1), std::string("\x01\x00\x00\x00", 4)},
        {"unsigned int", ZYTVariant(0x01020304u), "\x04\x03\x02\x01"},
        {"short -2", ZYTVariant(static_cast<short>(-2)), "\xfe\xff"},
        {"unsigned short", ZYTVariant(static_cast<unsigned short>(0x0102)), "\x02\x01"},
        {"long -1", ZYTVariant(-1L), std::string(8, '\xff')},
        {"unsigned long", ZYTVariant(0x0102030405060708UL), "\x08\x07\x06\x05\x04\x03\x02\x01"},
        {"long long", ZYTVariant(0x0102030405060708LL), "\x08\x07\x06\x05\x04\x03\x02\x01"},
        {"unsigned long long", ZYTVariant(0x8000000000000001ULL),
         std::string("\x01\x00\x00\x00\x00\x00\x00\x80", 8)},
        {"char A", ZYTVariant('A'), "A"},
        {"unsigned char 0", ZYTVariant(static_cast<unsigned char>(0)), std::string(1, '\0')},
        {"bool true", ZYTVariant(true), "\x01"},
        {"float 1", ZYTVariant(1.0f), std::string("\x00\x00\x80\x3f", 4)},
        {"double 1", ZYTVariant(1.0), std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8)},
        {"long double 1", ZYTVariant(1.0L),
         std::string("\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f\x00\x00\x00\x00\x00\x00", 16)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTBuffer out = Buffer("previous");
        row.v.GetBinaryData(out);
        EXPECT_EQ(Bytes(out), row.bytes);
        EXPECT_EQ(out.GetSize(), row.v.GetBinaryDataSize());
    }
}

TEST(ZYTVariant, BinaryDataOfTextAndBuffers) {
    // The string holds "a", a zero byte and "b". Its data size of 4 counts the terminator, but
    // only the 3 characters are extracted.
    ZYTString withZero;
    withZero.Add("a\0b", 3);
    const ZYTVariant text(withZero);
    EXPECT_EQ(text.GetBinaryDataSize(), 4u);
    ZYTBuffer out;
    text.GetBinaryData(out);
    EXPECT_EQ(Bytes(out), std::string("a\0b", 3));
    // A string keeps its zero bytes through copies of the variant.
    EXPECT_EQ(Bytes(ZYTVariant(text).GetString()), std::string("a\0b", 3));

    // Wide text is extracted without a terminator: two wide characters for L"ab".
    const ZYTVariant wide(L"ab");
    wide.GetBinaryData(out);
    ASSERT_EQ(out.GetSize(), 2 * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(out.GetPtr()), 2), L"ab");

    // Binary bytes come out unchanged, zeros included, while text, bool and number reads of binary
    // data give "", false and 0.
    const std::string raw("\0\x01\0\xff\0", 5);
    const ZYTVariant binary = Binary(raw);
    EXPECT_EQ(binary.GetBinaryDataSize(), 5u);
    binary.GetBinaryData(out);
    EXPECT_EQ(Bytes(out), raw);
    // Binary data is no number and no text.
    EXPECT_EQ(binary.GetString(), "");
    EXPECT_FALSE(binary.GetBool());
    EXPECT_EQ(binary.GetUInt64(), 0u);

    // An empty buffer is still binary data, and copies as such.
    const ZYTVariant none = Binary("");
    ZYTBuffer filled = Buffer("xyz");
    none.GetBinaryData(filled);
    EXPECT_EQ(filled.GetSize(), 0u);

    // Values without raw bytes leave the buffer as it was.
    const ZYTVariant untouched[] = {ZYTVariant(),          Null(),
                                    ZYTVariant(kTime),     ZYTVariant(kDate),
                                    ZYTVariant(kDateTime), ZYTVariant(Array({1}))};
    // Empty, null, time, date, date-time and array variants have no raw bytes, so GetBinaryData
    // leaves "keep" as it was.
    for (const ZYTVariant& v : untouched) {
        SCOPED_TRACE(v.GetType());
        ZYTBuffer kept = Buffer("keep");
        v.GetBinaryData(kept);
        EXPECT_EQ(Bytes(kept), "keep");
    }
}

TEST(ZYTVariant, EqualityRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        ZYTVariant a;
        ZYTVariant b;
        bool equal;
    };
    // Equality needs the same type code and an equal value, so int 1 differs from long 1, text "1"
    // and bool true, and float 0.5 differs from double 0.5. Doubles compare numerically: 0.0
    // equals -0.0, and not-a-number equals nothing. Text compares case-sensitively, and narrow
    // text never equals wide text. Two nulls, arrays or binary values are never equal. Date-times
    // that differ only in the daylight-saving flag are equal.
    const Row rows[] = {
        {"two empty variants", ZYTVariant(), ZYTVariant(), true},
        {"two nulls", Null(), Null(), false},
        {"empty and null", ZYTVariant(), Null(), false},
        {"int 1 and int 1", ZYTVariant(1), ZYTVariant(1), true},
        {"int 1 and int 2", ZYTVariant(1), ZYTVariant(2), false},
        {"int 1 and long 1", ZYTVariant(1), ZYTVariant(1L), false},
        {"long 1 and long long 1", ZYTVariant(1L), ZYTVariant(1LL), false},
        {"unsigned long and unsigned long long", ZYTVariant(5UL), ZYTVariant(5ULL), false},
        {"int 1 and text 1", ZYTVariant(1), ZYTVariant("1"), false},
        {"bool true and int 1", ZYTVariant(true), ZYTVariant(1), false},
        {"char and unsigned char", ZYTVariant('A'), ZYTVariant(static_cast<unsigned char>('A')),
         false},
        {"equal chars", ZYTVariant('A'), ZYTVariant('A'), true},
        {"equal shorts", ZYTVariant(static_cast<short>(-3)), ZYTVariant(static_cast<short>(-3)),
         true},
        {"equal unsigned long longs", ZYTVariant(7ULL), ZYTVariant(7ULL), true},
        {"float and double", ZYTVariant(0.5f), ZYTVariant(0.5), false},
        {"equal doubles", ZYTVariant(0.5), ZYTVariant(0.5), true},
        {"0.0 and -0.0", ZYTVariant(0.0), ZYTVariant(-0.0), true},
        {"not a number", ZYTVariant(nan), ZYTVariant(nan), false},
        {"equal long doubles", ZYTVariant(1.25L), ZYTVariant(1.25L), true},
        {"equal bools", ZYTVariant(false), ZYTVariant(false), true},
        {"equal texts", ZYTVariant("abc"), ZYTVariant(ZYTString("abc")), true},
        {"texts differing in case", ZYTVariant("abc"), ZYTVariant("ABC"), false},
        {"text and wide text", ZYTVariant("abc"), ZYTVariant(L"abc"), false},
        {"equal wide texts", ZYTVariant(L"abc"), ZYTVariant(L"abc"), true},
        {"equal times", ZYTVariant(kTime), ZYTVariant(ZYTTime(37, 49, 8, 0)), true},
        {"different times", ZYTVariant(kTime), ZYTVariant(ZYTTime()), false},
        {"equal dates", ZYTVariant(kDate), ZYTVariant(ZYTDate(6, 11, 1994)), true},
        {"date and date-time", ZYTVariant(kDate), ZYTVariant(ZYTDateTime(kDate, ZYTTime(), 0)),
         false},
        {"date-times differing in the flag only", ZYTVariant(kDateTime),
         ZYTVariant(ZYTDateTime(kDate, kTime, 1)), true},
        {"equal arrays", ZYTVariant(Array({1})), ZYTVariant(Array({1})), false},
        {"equal binary data", Binary("x"), Binary("x"), false},
    };
    // Each row is checked in both orders and through !=, so == must be symmetric and != its exact
    // negation.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.b == row.a, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
    }
    // Null, array and binary values are not equal even to themselves.
    for (const ZYTVariant& v : {Null(), ZYTVariant(Array({})), Binary("")}) {
        SCOPED_TRACE(v.GetType());
        EXPECT_FALSE(v == v);
        EXPECT_TRUE(v != v);
    }
    const ZYTVariant text("same");
    EXPECT_TRUE(text == text);
}

TEST(ZYTVariant, CopiesAreDeep) {
    const ZYTVariant sources[] = {
        ZYTVariant("hello"), ZYTVariant(L"wide"),   ZYTVariant(kDate),
        ZYTVariant(kTime),   ZYTVariant(kDateTime), ZYTVariant(Array({1, "a"})),
        Binary("\0b"),       ZYTVariant(2.5L),      Null(),
        ZYTVariant()};
    for (const ZYTVariant& source : sources) {
        SCOPED_TRACE(source.GetType());
        // original is a copy of source that is later overwritten with "changed". Each copy must
        // still show source's type, size, text and bytes, so none may share storage with original.
        ZYTVariant original(source);
        ZYTVariant constructed(original);
        ZYTVariant assigned(7);
        assigned = original;
        ZYTVariant set("x");
        set.SetVariant(original);
        const ZYTString text = original.GetString();
        ZYTBuffer bytes;
        original.GetBinaryData(bytes);
        original = "changed";
        for (const ZYTVariant* copy : {&constructed, &assigned, &set}) {
            EXPECT_EQ(copy->GetType(), source.GetType());
            EXPECT_EQ(copy->GetBinaryDataSize(), source.GetBinaryDataSize());
            EXPECT_EQ(copy->GetString(), text);
            ZYTBuffer copyBytes;
            copy->GetBinaryData(copyBytes);
            EXPECT_TRUE(copyBytes == bytes);
        }
    }

    // Self-assignment and SetVariant with the variant itself must leave the value intact.
    ZYTVariant v = "self";
    v = v;
    v.SetVariant(v);
    EXPECT_EQ(v.GetString(), "self");

    // Moving hands the owned object over and leaves the source empty.
    ZYTVariant from = "moved text";
    ZYTVariant to(std::move(from));
    EXPECT_EQ(to.GetString(), "moved text");
    EXPECT_TRUE(from.IsEmpty());
    from = std::move(to);
    EXPECT_EQ(from.GetString(), "moved text");
    EXPECT_TRUE(to.IsEmpty());

    // A variant held in an array can take a copy of that array.
    ZYTVarArray array = Array({1, 2});
    // The right side is the whole array, including the element being replaced. That element ends
    // up holding a two-element copy of the array as it was before, with 1 and 2.
    array[0] = array;
    ASSERT_EQ(array[0].GetType(), ZYTVariant::TYPE_VARARRAY);
    ZYTVarArray inner = array[0];
    ASSERT_EQ(inner.GetSize(), 2u);
    EXPECT_EQ(inner[0].GetInt(), 1);
    EXPECT_EQ(inner[1].GetInt(), 2);
}

// The variant has no failure of its own to report: clearing the flag changes
// nothing, and conversions that do not apply give their neutral values.
TEST(ZYTVariant, ConversionsNeverFail) {
    // With the flag cleared, binary data still reads as 0, "" and a null date, just as with the
    // flag set.
    ZYTVariant v = Binary("bytes");
    v.m_bThrowExceptions = false;
    EXPECT_EQ(v.GetInt(), 0);
    EXPECT_EQ(v.GetString(), "");
    EXPECT_TRUE(v.GetDate().IsNull());
    // A copy starts with the flag set; an assignment keeps the target's flag.
    ZYTVariant copy(v);
    EXPECT_TRUE(copy.m_bThrowExceptions);
    copy.m_bThrowExceptions = false;
    v.m_bThrowExceptions = true;
    copy = v;
    EXPECT_FALSE(copy.m_bThrowExceptions);
}
