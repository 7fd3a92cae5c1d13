// ZYTTextForm.h - the text forms of numbers shared by ZYTString and
// ZYTWString (private to the library).
//
// Integers: plain base 10, "-" for negative values, no group separators.
// Floating values: the general form with a given number of significant
// digits (7 for float, 15 for double):
//   - exponent form when the decimal exponent E (after rounding) is below -1
//     or above digits - 1: one digit, the decimal separator, the remaining
//     digits without trailing zeros, "e", the sign and at least three exponent
//     digits: 0.05 -> "5.e-002", 1e20 -> "1.e+020", 1.5e-7 -> "1.5e-007";
//   - fixed form otherwise, trailing fraction zeros removed and a separator
//     left at the very end removed: 100 -> "100", 0.5 -> "0.5".
// The decimal separator is that of ZYTLocale::Current(). Zero (also negative
// zero) is "0"; infinities are "inf" and "-inf", not-a-number values "nan".
//
// Every function writes into a caller's buffer of at least BUFFER characters,
// terminates the text and returns its length; nothing is allocated.
#ifndef ZYT_TEXTFORM_H
#define ZYT_TEXTFORM_H

#include <cstddef>
#include <cstdint>

class ZYTTextForm {
public:
    ZYTTextForm() = delete;

    static constexpr std::size_t BUFFER = 64;
    static constexpr int FLOAT_DIGITS = 7;
    static constexpr int DOUBLE_DIGITS = 15;

    static std::uint32_t Signed(long long n, char* out);
    static std::uint32_t Signed(long long n, wchar_t* out);
    static std::uint32_t Unsigned(unsigned long long n, char* out);
    static std::uint32_t Unsigned(unsigned long long n, wchar_t* out);
    // digits: 1 to 17 significant digits.
    static std::uint32_t Floating(double d, int digits, char* out);
    static std::uint32_t Floating(double d, int digits, wchar_t* out);
};

#endif  // ZYT_TEXTFORM_H
