/*
 * Tests ZYTNumber end to end: the default value, the range checks on precision, scale and digits,
 * text built from hand-set digits, rounding of doubles to the scale, integer round trips,
 * truncating getters with their range checks, precision widening by setters, and locale
 * independence. Each table-driven test builds a fresh number per row with Make, applies one setter
 * or digit pattern, and compares GetString with a getter read back. Expected failures are checked
 * through ExpectOutOfRange.
 */
#include "ZYTNumber.h"

#include <gtest/gtest.h>

#include <functional>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ZYTTimeTestSupport.h"
#include "ZYTWString.h"

namespace {

// Precision has to be set before scale: a new number has precision 1, so SetScale(3) alone would
// be refused. SetPrecision also clears the digits, so calling it second would not matter for
// values but would lower the scale again.
ZYTNumber Make(unsigned short precision, unsigned short scale) {
    ZYTNumber number;
    number.SetPrecision(precision);
    number.SetScale(scale);
    return number;
}

}  // namespace

TEST(ZYTNumber, NewNumberIsZero) {
    ZYTNumber number;
    EXPECT_EQ(number.GetString(), "0");
    EXPECT_EQ(number.GetPrecision(), 1);
    EXPECT_EQ(number.GetScale(), 1);
    EXPECT_FALSE(number.GetSign());
    EXPECT_EQ(number.GetDigit(0), 0);
    EXPECT_EQ(number.GetInt(), 0);
}

TEST(ZYTNumber, PrecisionScaleAndDigitLimits) {
    ZYTNumber number;
    // The checks throw whatever the object's failure mode says.
    number.m_bThrowExceptions = false;
    ExpectOutOfRange([&] { number.SetPrecision(33); });
    ExpectOutOfRange([&] { number.SetPrecision(0); });
    // The range check comes before any assignment, so a refused SetPrecision leaves precision 1.
    EXPECT_EQ(number.GetPrecision(), 1);

    EXPECT_TRUE(number.SetPrecision(5));
    EXPECT_TRUE(number.SetScale(5));
    EXPECT_TRUE(number.SetDigit(4, 7));
    // Scale 6 exceeds precision 5, and scale 0 is below the lowest scale, 1.
    ExpectOutOfRange([&] { number.SetScale(6); });
    ExpectOutOfRange([&] { number.SetScale(0); });
    EXPECT_EQ(number.GetScale(), 5);
    ExpectOutOfRange([&] { number.SetDigit(0, 10); });
    // Index 5 equals the precision, one past the highest digit index 4.
    ExpectOutOfRange([&] { number.SetDigit(5, 1); });
    ExpectOutOfRange([&] { number.GetDigit(5); });
    EXPECT_EQ(number.GetDigit(4), 7);
    EXPECT_EQ(number.GetDigit(0), 0);

    // A new precision clears the digits and lowers the scale.
    EXPECT_TRUE(number.SetPrecision(3));
    EXPECT_EQ(number.GetScale(), 3);
    EXPECT_EQ(number.GetString(), "0.00");
    // The scale is only ever lowered to fit, so raising the precision back to 32 keeps scale 3,
    // and digit 31 becomes settable.
    EXPECT_TRUE(number.SetPrecision(32));
    EXPECT_EQ(number.GetScale(), 3);
    EXPECT_TRUE(number.SetDigit(31, 9));
}

TEST(ZYTNumber, TextFromDigits) {
    const struct {
        unsigned short precision, scale;
        const char* digits;  // most significant first, ending at index 0
        bool sign;
        const char* text;
    } rows[] = {
        {10, 1, "42", false, "42"},
        {3, 3, "125", false, "1.25"},
        {3, 3, "005", false, "0.05"},
        {5, 3, "00125", false, "1.25"},
        {5, 1, "00000", false, "0"},
        {5, 2, "00000", false, "0.0"},
        {5, 5, "10000", false, "1.0000"},
        {32, 1, "12345678901234567890123456789012", false, "12345678901234567890123456789012"},
        {32, 32, "12345678901234567890123456789012", false, "1.2345678901234567890123456789012"},
        {32, 17, "10000000000000000000000000000000", false, "1000000000000000.0000000000000000"},
        {3, 3, "125", true, "-1.25"},
        {4, 1, "0000", true, "0"},  // no sign on zero
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ZYTNumber number = Make(row.precision, row.scale);
        const std::string digits = row.digits;
        // The last character of the digit string lands at index 0, so "125" fills index 2 with 1,
        // index 1 with 2 and index 0 with 5.
        for (std::size_t i = 0; i < digits.size(); ++i) {
            number.SetDigit(static_cast<unsigned short>(digits.size() - 1 - i),
                            static_cast<unsigned char>(digits[i] - '0'));
        }
        number.SetSign(row.sign);
        // With precision 32 and scale 17 the units digit is index 16, which gives sixteen digits
        // before the point and sixteen after; with "00000" at scale 2 the text is "0.0", because
        // fraction digits are never trimmed.
        EXPECT_EQ(number.GetString(), row.text);
        // The conversion to ZYTString must give the same text as GetString.
        EXPECT_EQ(static_cast<ZYTString>(number), row.text);
        EXPECT_EQ(number.GetWString(), ZYTWString(row.text));
    }
}

TEST(ZYTNumber, FloatingValuesRoundToTheScale) {
    const struct {
        unsigned short precision, scale;
        double value;
        const char* text;
        double back;
    } rows[] = {
        {5, 2, 12.5, "12.5", 12.5},
        {10, 3, 12.5, "12.50", 12.5},
        {10, 3, 2.675, "2.68", 2.68},
        {10, 3, 2.665, "2.67", 2.67},
        {10, 1, 7.5, "8", 8},
        {10, 1, -7.5, "-8", -8},
        {10, 1, -7.4, "-7", -7},
        {10, 3, -0.004, "0.00", 0},
        {10, 3, -0.005, "-0.01", -0.01},
        {10, 3, 0.0, "0.00", 0},
        {10, 3, -0.0, "0.00", 0},
        {3, 2, 99.94, "99.9", 99.9},
        {5, 5, 0.1, "0.1000", 0.1},
        {32, 1, 1e20, "100000000000000000000", 1e20},
        {32, 32, 1e-40, "0.0000000000000000000000000000000", 0},
        {20, 10, 123456.789, "123456.789000000", 123456.789},
        {10, 5, 9.99995, "10.0000", 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ZYTNumber number = Make(row.precision, row.scale);
        // With scale 5 the fraction has four digits, so 9.99995 keeps 9,9,9,9,9 at indices 4 to 0,
        // and the dropped 5 carries through all of them to index 5, giving "10.0000" within
        // precision 10. The row 99.94 at precision 3 and scale 2 drops a 4, so 99.9 stays.
        EXPECT_TRUE(number.SetDouble(row.value));
        EXPECT_EQ(number.GetString(), row.text);
        // The back column is the double nearest to the rendered text, not the input, so 2.675
        // reads back as 2.68.
        EXPECT_EQ(number.GetDouble(), row.back);
        // The long double nearest to the text, read in the "C" locale.
        EXPECT_EQ(number.GetLongDouble(), std::strtold(row.text, nullptr));
    }
}

TEST(ZYTNumber, OtherFloatingTypes) {
    ZYTNumber number = Make(10, 2);
    // The float is written in its shortest float form, 1e-01, so the text is "0.1" and not the
    // longer decimal of the float's binary value.
    number = 0.1f;
    EXPECT_EQ(number.GetString(), "0.1");
    EXPECT_EQ(number.GetFloat(), 0.1f);
    // Rounding acts on the magnitude, so -3.25 at one fraction digit goes away from zero to -3.3.
    number.SetLongDouble(-3.25L);
    EXPECT_EQ(number.GetString(), "-3.3");
    EXPECT_EQ(number.GetLongDouble(), -3.3L);
    number = 2.5;
    EXPECT_EQ(number.GetFloat(), 2.5f);
}

TEST(ZYTNumber, IntegerValuesFillTheIntegerDigits) {
    const struct {
        unsigned short precision, scale;
        long long value;  // through the matching setter below
        const char* text;
    } rows[] = {
        {5, 1, 42, "42"},
        {5, 3, 42, "42.00"},
        {5, 3, -42, "-42.00"},
        {10, 1, INT_MIN, "-2147483648"},
        {10, 1, INT_MAX, "2147483647"},
        {19, 1, LONG_MIN, "-9223372036854775808"},
        {32, 12, LONG_MAX, "9223372036854775807.00000000000"},
        {3, 1, 0, "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ZYTNumber number = Make(row.precision, row.scale);
        // The int setter is used only where the value fits an int; the long rows cover LONG_MIN
        // and LONG_MAX, whose texts expect a 64-bit long.
        if (row.value >= INT_MIN && row.value <= INT_MAX) {
            number = static_cast<int>(row.value);
            EXPECT_EQ(number.GetString(), row.text);
            EXPECT_EQ(number.GetInt(), row.value);
        }
        // The stray 9 in the fraction digit must disappear, because the setter rebuilds all 32
        // digits and not just the integer part.
        number.SetDigit(0, 9);
        number = static_cast<long>(row.value);
        EXPECT_EQ(number.GetString(), row.text);
        EXPECT_EQ(number.GetLong(), row.value);
        EXPECT_EQ(number.GetSign(), row.value < 0);
    }
}

TEST(ZYTNumber, EveryMachineTypeConverts) {
    // Precision 20 at scale 1 exactly holds the 20 digits of the largest unsigned long.
    ZYTNumber number = Make(20, 1);
    number.SetUInt(4294967295u);
    EXPECT_EQ(number.GetString(), "4294967295");
    EXPECT_EQ(number.GetUInt(), 4294967295u);
    number.SetULong(18446744073709551615ul);
    EXPECT_EQ(number.GetString(), "18446744073709551615");
    EXPECT_EQ(number.GetULong(), 18446744073709551615ul);
    number.SetShort(-32768);
    EXPECT_EQ(number.GetString(), "-32768");
    EXPECT_EQ(number.GetShort(), -32768);
    number = static_cast<unsigned short>(65535);
    EXPECT_EQ(number.GetUShort(), 65535);
    number.SetChar(static_cast<char>(-128));
    EXPECT_EQ(number.GetString(), "-128");
    EXPECT_EQ(number.GetChar(), static_cast<char>(-128));
    number = static_cast<unsigned char>(255);
    EXPECT_EQ(number.GetString(), "255");
    EXPECT_EQ(number.GetUChar(), 255);
}

TEST(ZYTNumber, GettersTruncateTowardsZeroAndCheckTheRange) {
    ZYTNumber number = Make(32, 3);
    // Scale 3 keeps two fraction digits, so the number is -12.75, and the getters drop the .75
    // instead of rounding.
    number = -12.75;
    EXPECT_EQ(number.GetInt(), -12);
    EXPECT_EQ(number.GetLong(), -12);
    EXPECT_EQ(number.GetChar(), -12);
    // Unsigned targets accept no negative value with a nonzero integer part.
    ExpectOutOfRange([&] { number.GetUInt(); });
    ExpectOutOfRange([&] { number.GetUChar(); });
    ExpectOutOfRange([&] { number.GetULong(); });

    number = -0.75;  // integer part 0: no sign to refuse
    EXPECT_EQ(number.GetUInt(), 0u);

    number = 256;
    // 256 is above the largest unsigned char and the largest char alike, while a short still holds
    // it.
    ExpectOutOfRange([&] { number.GetUChar(); });
    ExpectOutOfRange([&] { number.GetChar(); });
    EXPECT_EQ(number.GetShort(), 256);
    number = 32768;
    // 32768 is one past the largest short.
    ExpectOutOfRange([&] { number.GetShort(); });
    number = 1e20;
    // 1e20 exceeds both the largest long and the largest unsigned long, yet the floating getters
    // read it exactly.
    ExpectOutOfRange([&] { number.GetLong(); });
    ExpectOutOfRange([&] { number.GetULong(); });
    EXPECT_EQ(number.GetDouble(), 1e20);
    EXPECT_EQ(number.GetFloat(), 1e20f);
    number.SetLong(LONG_MIN);
    EXPECT_EQ(number.GetLong(), LONG_MIN);
    // LONG_MIN fits a long exactly as its most negative value but is far outside an int.
    ExpectOutOfRange([&] { number.GetInt(); });
}

// A value with more integer digits than the precision has room for widens
// the precision; only one beyond the 32 digits a number holds is out of range.
TEST(ZYTNumber, SettersWidenThePrecisionUpToItsLimit) {
    // Precision starts at 1 and the two digits of 42 at scale 1 need indices 0 and 1, so the
    // setter widens the precision to 2.
    ZYTNumber fresh;  // precision 1
    fresh = 42;
    EXPECT_EQ(fresh.GetString(), "42");
    EXPECT_EQ(fresh.GetPrecision(), 2);

    struct Row {
        const char* name;
        std::function<void(ZYTNumber&)> set;
        const char* text;
        unsigned short precision;
    } rows[] = {
        {"fits", [](ZYTNumber& n) { n = 12.3; }, "12.3", 3},
        {"one more digit", [](ZYTNumber& n) { n = 100; }, "100.0", 4},
        {"rounding carries", [](ZYTNumber& n) { n = 99.95; }, "100.0", 4},
        {"negative", [](ZYTNumber& n) { n = -100.0; }, "-100.0", 4},
        {"long min", [](ZYTNumber& n) { n.SetLong(LONG_MIN); }, "-9223372036854775808.0", 20},
        {"large double", [](ZYTNumber& n) { n = 1e30; }, "1000000000000000000000000000000.0", 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Scale 2 puts the units digit at index 1, so a value with n integer digits needs
        // precision n + 1: three for 12.3, four for 100, twenty for the nineteen digits of
        // LONG_MIN and 32 for the 31 digits of 1e30.
        ZYTNumber number = Make(3, 2);  // 99.9 before widening
        row.set(number);
        EXPECT_EQ(number.GetString(), row.text);
        EXPECT_EQ(number.GetPrecision(), row.precision);
        EXPECT_EQ(number.GetScale(), 2);
    }

    ZYTNumber number = Make(3, 2);
    number = 12.3;
    number.m_bThrowExceptions = false;
    const double tooLarge[] = {1e31,  // 32 integer digits and one after the point
                               1e300,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (double value : tooLarge) {
        SCOPED_TRACE(value);
        // A refused value, whether too long or not finite, must leave the digits, precision and
        // sign as they were.
        ExpectOutOfRange([&] { number = value; });
        EXPECT_EQ(number.GetString(), "12.3");
        EXPECT_EQ(number.GetPrecision(), 3);
    }
    ExpectOutOfRange([&] { number.SetFloat(std::numeric_limits<float>::infinity()); });
    EXPECT_EQ(number.GetString(), "12.3");
    EXPECT_FALSE(number.GetSign());

    ZYTNumber whole;  // scale 1: all 32 digits before the point
    // At scale 1 the 32 digits of 1e31 fill indices 0 to 31, while 1e32 would need index 32.
    whole = 1e31;
    EXPECT_EQ(whole.GetPrecision(), 32);
    ExpectOutOfRange([&] { whole = 1e32; });
}

TEST(ZYTNumber, TextsIgnoreTheLocale) {
    // The German locale uses a comma as decimal separator; ASSERT_TRUE ends the test when that
    // locale cannot be set, so no check runs under the wrong locale.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok());
    ZYTNumber number = Make(6, 3);
    number = 1234.5;
    // The point and the parsed value must stay as in the "C" locale for GetString, GetWString and
    // GetDouble.
    EXPECT_EQ(number.GetString(), "1234.50");
    EXPECT_EQ(number.GetWString(), L"1234.50");
    EXPECT_EQ(number.GetDouble(), 1234.5);
}
