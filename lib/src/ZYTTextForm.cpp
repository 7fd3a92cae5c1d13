// ZYTTextForm: integer and floating text forms into fixed buffers.
#include "ZYTTextForm.h"

#include <charconv>
#include <cmath>

#include "ZYTLocale.h"

namespace {

// Copies n narrow characters into out and writes a terminator after them, so out needs room for n
// + 1 characters; returns n. The digit and sign characters written here convert one to one into
// wchar_t.
template <class C>
std::uint32_t Widen(const char* text, std::uint32_t n, C* out) {
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = static_cast<C>(text[i]);
    }
    out[n] = C(0);
    return n;
}

template <class C, class Int>
std::uint32_t Integer(Int n, C* out) {
    // 24 characters hold the longest 64-bit value: 20 digits for the unsigned maximum, or a sign
    // and 19 digits.
    char text[24];
    // std::to_chars never uses the locale and never groups digits.
    std::to_chars_result r = std::to_chars(text, text + sizeof text, n);
    return Widen(text, static_cast<std::uint32_t>(r.ptr - text), out);
}

// Does not terminate out: the caller writes the terminator once the whole text is built.
template <class C>
std::uint32_t Copy(const C* from, C* out) {
    std::uint32_t n = 0;
    while (from[n] != C(0)) {
        out[n] = from[n];
        ++n;
    }
    return n;
}

// The pointer argument only picks the overload that matches the output character type; its value
// is never read.
const char* Separator(char*) {
    return ZYTLocale::DecimalSeparator();
}
const wchar_t* Separator(wchar_t*) {
    return ZYTLocale::WideDecimalSeparator();
}

template <class C>
std::uint32_t Floating(double d, int digits, C* out) {
    // NaN and infinity are handled before to_chars, so the parse below always sees digits and an
    // exponent.
    if (std::isnan(d)) {
        return Widen("nan", 3, out);
    }
    if (std::isinf(d)) {
        return d < 0 ? Widen("-inf", 4, out) : Widen("inf", 3, out);
    }
    // Also true for negative zero, which therefore prints as "0" without a sign.
    if (d == 0) {
        return Widen("0", 1, out);
    }
    // The correctly rounded digits and the exponent after rounding, from the
    // locale-free scientific form "-d.ddde+XX".
    char sci[48];
    // A precision of digits - 1 gives digits significant digits in total. Rounding happens here,
    // so the exponent is the one after rounding: 9.9999999 with 7 digits becomes "1.000000e+01",
    // exponent 1, and prints as "10".
    std::to_chars_result r =
        std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific, digits - 1);
    *r.ptr = '\0';
    const char* p = sci;
    bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    char mant[20];
    int nMant = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            mant[nMant++] = *p;
        }
    }
    ++p;  // 'e'
    bool negExp = *p == '-';
    ++p;
    int exponent = 0;
    for (; *p != '\0'; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    if (negExp) {
        exponent = -exponent;
    }
    // Significant digits without their trailing zeros.
    while (nMant > 1 && mant[nMant - 1] == '0') {
        --nMant;
    }

    const C* sep = Separator(out);
    std::uint32_t n = 0;
    if (negative) {
        out[n++] = C('-');
    }
    // Example with 15 digits: 1.5e-7 gives the mantissa "15" and exponent -7, which prints as
    // "1.5e-007". The separator is written even with a single digit, so 0.05 prints as "5.e-002".
    if (exponent < -1 || exponent > digits - 1) {
        out[n++] = static_cast<C>(mant[0]);
        n += Copy(sep, out + n);
        for (int i = 1; i < nMant; ++i) {
            out[n++] = static_cast<C>(mant[i]);
        }
        out[n++] = C('e');
        out[n++] = negExp ? C('-') : C('+');
        int magnitude = negExp ? -exponent : exponent;
        char expText[8];
        int nExp = 0;
        // Produces the exponent digits least significant first; they are written back in reverse
        // order further down.
        do {
            expText[nExp++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // Pads the exponent to three digits, so 7 becomes "007".
        for (int i = nExp; i < 3; ++i) {
            out[n++] = C('0');
        }
        while (nExp > 0) {
            out[n++] = static_cast<C>(expText[--nExp]);
        }
    } else if (exponent < 0) {
        // exponent == -1: "0", the separator, then the digits.
        out[n++] = C('0');
        n += Copy(sep, out + n);
        for (int i = 0; i < nMant; ++i) {
            out[n++] = static_cast<C>(mant[i]);
        }
    } else {
        // Writes exponent + 1 integer digits and fills them with zeros once the mantissa runs out:
        // 100 gives the mantissa "1" and exponent 2, so the output is "100".
        for (int i = 0; i <= exponent; ++i) {
            out[n++] = i < nMant ? static_cast<C>(mant[i]) : C('0');
        }
        // The separator is written only before fraction digits: a text never
        // ends with it.
        if (nMant > exponent + 1) {
            n += Copy(sep, out + n);
            for (int i = exponent + 1; i < nMant; ++i) {
                out[n++] = static_cast<C>(mant[i]);
            }
        }
    }
    out[n] = C(0);
    return n;
}

}  // namespace

std::uint32_t ZYTTextForm::Signed(long long n, char* out) {
    return Integer(n, out);
}
std::uint32_t ZYTTextForm::Signed(long long n, wchar_t* out) {
    return Integer(n, out);
}
std::uint32_t ZYTTextForm::Unsigned(unsigned long long n, char* out) {
    return Integer(n, out);
}
std::uint32_t ZYTTextForm::Unsigned(unsigned long long n, wchar_t* out) {
    return Integer(n, out);
}

std::uint32_t ZYTTextForm::Floating(double d, int digits, char* out) {
    // The leading :: names the file-local template; an unqualified call inside this member would
    // find the member itself.
    return ::Floating(d, digits, out);
}

std::uint32_t ZYTTextForm::Floating(double d, int digits, wchar_t* out) {
    return ::Floating(d, digits, out);
}
