// ZYTNumber: a fixed-point decimal kept digit by digit, and its conversions
// from and to the machine number types.
#include "ZYTNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "ZYTWString.h"

// The default value is the integer 0: precision 1, scale 1 and all digits zero, which GetString
// shows as "0".
ZYTNumber::ZYTNumber() noexcept : m_byDigits(), m_bSign(false), m_wScale(1), m_wPrecision(1) {}

ZYTNumber::~ZYTNumber() = default;

// Only the flag changes; while every digit is zero GetString and PlainText print no '-', so a sign
// set on zero stays invisible.
bool ZYTNumber::SetSign(bool bSign) noexcept {
    m_bSign = bSign;
    return true;
}

// All 32 digits are cleared, not only those at or above p, so the previous value is lost. The
// scale is lowered when needed so that it never exceeds the precision: from precision 5 and scale
// 5, SetPrecision(3) leaves scale 3, and raising the precision again keeps scale 3.
bool ZYTNumber::SetPrecision(unsigned short p) {
    if (p < 1 || p > MAX_PRECISION) {
        ThrowOutOfRange();
    }
    m_wPrecision = p;
    std::memset(m_byDigits, 0, sizeof m_byDigits);
    if (m_wScale > p) {
        m_wScale = p;
    }
    return true;
}

// The digits are kept, so a new scale moves the point over the same digits: 1, 2, 5 read 1.25 at
// scale 3 and 12.5 at scale 2. Scale 1 means no fraction digits.
bool ZYTNumber::SetScale(unsigned short s) {
    if (s == 0 || s > m_wPrecision) {
        ThrowOutOfRange();
    }
    m_wScale = s;
    return true;
}

// Index 0 is the least significant digit, and only indices below the current precision are
// accepted.
bool ZYTNumber::SetDigit(unsigned short index, unsigned char digit) {
    if (index >= m_wPrecision || digit > 9) {
        ThrowOutOfRange();
    }
    m_byDigits[index] = digit;
    return true;
}

unsigned char ZYTNumber::GetDigit(unsigned short index) const {
    if (index >= m_wPrecision) {
        ThrowOutOfRange();
    }
    return m_byDigits[index];
}

// Scans all 32 digits, not only those below the precision.
bool ZYTNumber::IsZero() const noexcept {
    for (unsigned char digit : m_byDigits) {
        if (digit != 0) {
            return false;
        }
    }
    return true;
}

// Prints from the highest nonzero digit, or from the units digit if that is higher, down to index
// 0, so there are always exactly scale - 1 fraction digits. For example, precision 5, scale 3 and
// digits 00125 give "1.25".
ZYTString ZYTNumber::GetString() const {
    // "-", 32 digits, "." and the terminator.
    char text[MAX_PRECISION + 3];
    char* out = text;
    if (m_bSign && !IsZero()) {
        *out++ = '-';
    }
    // Leading zeros are skipped down to the units digit (index scale - 1).
    const int units = m_wScale - 1;
    int index = MAX_PRECISION - 1;
    while (index > units && m_byDigits[index] == 0) {
        --index;
    }
    for (; index >= 0; --index) {
        *out++ = static_cast<char>('0' + m_byDigits[index]);
        // With scale 1 the units digit is index 0, and no point is printed.
        if (index == units && index != 0) {
            *out++ = '.';
        }
    }
    *out = '\0';
    return text;
}

ZYTWString ZYTNumber::GetWString() const {
    // The text is plain ASCII: widened character by character, whatever the
    // locale's code page.
    const ZYTString text = GetString();
    return ZYTWString(std::wstring(text.GetPtr(), text.GetPtr() + text.Length()));
}

// --- from machine numbers ---------------------------------------------------------

template <typename T>
bool ZYTNumber::SetInteger(T n) {
    using U = std::make_unsigned_t<T>;
    // Integer digits fill upward from the units index; every fraction digit ends as zero.
    const bool negative = n < 0;
    // The magnitude, computed unsigned so that the most negative value fits.
    U magnitude = negative ? static_cast<U>(U(0) - static_cast<U>(n)) : static_cast<U>(n);
    // Digits are collected locally, and the object's digits, sign and precision are only written
    // after the loop has placed every digit.
    unsigned char digits[MAX_PRECISION] = {};
    int index = m_wScale - 1;  // the units digit
    int precision = m_wPrecision;
    while (magnitude != 0) {
        if (index >= MAX_PRECISION) {
            ThrowOutOfRange();
        }
        // The precision only grows: 100 at precision 3 and scale 2 uses indices 1 to 3, so the
        // precision becomes 4 and the text "100.0".
        if (index >= precision) {
            precision = index + 1;
        }
        digits[index++] = static_cast<unsigned char>(magnitude % 10);
        magnitude /= 10;
    }
    // Copying the whole zeroed array also wipes earlier digits, fraction digits included.
    std::memcpy(m_byDigits, digits, sizeof m_byDigits);
    m_bSign = negative;
    m_wPrecision = static_cast<std::uint16_t>(precision);
    return true;
}

// Rejects infinities and NaN, keeps the decimal digits of the value that fall at or above index 0,
// rounds half away from zero on the first dropped digit, and only then writes the object.
template <typename T>
bool ZYTNumber::SetFloating(T value) {
    if (!std::isfinite(value)) {
        ThrowOutOfRange();
    }
    // The shortest decimal that reads back as the same value: "1.25e+01",
    // "-7e-03". Its digits are what the caller wrote, so rounding them gives
    // what the caller expects (2.675 to 2.68, not the 2.67 of the binary
    // value 2.67499999...).
    char text[64];
    std::to_chars_result res =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific);
    *res.ptr = '\0';
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    char mantissa[sizeof text];
    int count = 0;
    // Collects the digits without the point: "1.25e+01" gives 1, 2, 5 and a count of 3.
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            mantissa[count++] = *p;
        }
    }
    int exponent = 0;
    // from_chars takes no leading '+', so the '+' is skipped while a '-' is parsed: "e+01" gives 1
    // and "e-03" gives -3.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exponent);

    // Mantissa digit k stands for 10^(exponent - k); it goes to index
    // exponent - k + fraction digits. The digit just below index 0 decides
    // the rounding.
    const int fraction = m_wScale - 1;
    int digits[MAX_PRECISION + 1] = {};
    int precision = m_wPrecision;
    bool roundUp = false;
    // For 12.5 at scale 2 (fraction 1, exponent 1) the digits 1, 2, 5 go to indices 2, 1, 0.
    for (int k = 0; k < count; ++k) {
        const int digit = mantissa[k] - '0';
        const int index = exponent - k + fraction;
        // Lower digits cannot change the rounding, and the index only falls as k grows; for
        // example, 1e-40 at scale 32 starts at index -9.
        if (index < -1) {
            break;
        }
        // Only this one digit decides: 2.675 at scale 3 has 2, 6, 7 at indices 2 to 0 and a 5 at
        // index -1, so the result is 2.68.
        if (index == -1) {
            roundUp = digit >= 5;
            break;
        }
        // A nonzero digit above index 31 does not fit: 1e31 at scale 2 would put its 1 at index
        // 32.
        if (index >= MAX_PRECISION) {
            if (digit != 0) {
                ThrowOutOfRange();
            }
            continue;
        }
        if (index >= precision) {
            precision = index + 1;
        }
        digits[index] = digit;
    }
    // The carry turns trailing 9s into 0s: 99.95 at precision 3 and scale 2 gives 9, 9, 9 and a
    // dropped 5, the carry reaches index 3, the precision grows to 4 and the text becomes "100.0".
    if (roundUp) {
        int index = 0;
        while (index < precision && digits[index] == 9) {
            digits[index++] = 0;
        }
        if (index == precision) {
            // The carry needs one more digit.
            if (precision == MAX_PRECISION) {
                ThrowOutOfRange();
            }
            ++precision;
        }
        ++digits[index];
    }
    // All 32 digits are copied, so old digits above the new value are cleared.
    bool zero = true;
    for (int index = 0; index < MAX_PRECISION; ++index) {
        m_byDigits[index] = static_cast<unsigned char>(digits[index]);
        zero = zero && digits[index] == 0;
    }
    // A value that rounds to zero carries no sign.
    m_bSign = negative && !zero;
    m_wPrecision = static_cast<std::uint16_t>(precision);
    return true;
}

// Each setter calls the template with its argument's own type, so width and signedness follow that
// type; for char this is the platform's signedness.
bool ZYTNumber::SetInt(int n) {
    return SetInteger(n);
}
bool ZYTNumber::SetUInt(unsigned int n) {
    return SetInteger(n);
}
bool ZYTNumber::SetLong(long n) {
    return SetInteger(n);
}
bool ZYTNumber::SetULong(unsigned long n) {
    return SetInteger(n);
}
bool ZYTNumber::SetShort(short n) {
    return SetInteger(n);
}
bool ZYTNumber::SetUShort(unsigned short n) {
    return SetInteger(n);
}
bool ZYTNumber::SetChar(char n) {
    return SetInteger(n);
}
bool ZYTNumber::SetUChar(unsigned char n) {
    return SetInteger(n);
}
bool ZYTNumber::SetFloat(float f) {
    return SetFloating(f);
}
bool ZYTNumber::SetDouble(double d) {
    return SetFloating(d);
}
bool ZYTNumber::SetLongDouble(long double d) {
    return SetFloating(d);
}

// Every Set path shown returns true, so the dropped result loses nothing; refused values go
// through ThrowOutOfRange.
ZYTNumber& ZYTNumber::operator=(int n) {
    SetInt(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(unsigned int n) {
    SetUInt(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(long n) {
    SetLong(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(unsigned long n) {
    SetULong(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(short n) {
    SetShort(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(unsigned short n) {
    SetUShort(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(char n) {
    SetChar(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(unsigned char n) {
    SetUChar(n);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(float f) {
    SetFloat(f);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(double d) {
    SetDouble(d);
    return *this;
}
ZYTNumber& ZYTNumber::operator=(long double d) {
    SetLongDouble(d);
    return *this;
}

// --- to machine numbers -----------------------------------------------------------

template <typename T>
T ZYTNumber::GetInteger() const {
    // 32 digits stay below 2^107, so the integer part fits 128 bits.
    unsigned __int128 magnitude = 0;
    // Reading from index 31 down to the units index drops the fraction digits, so the conversion
    // truncates towards zero: -12.75 gives magnitude 12.
    for (int index = MAX_PRECISION - 1; index >= m_wScale - 1; --index) {
        magnitude = magnitude * 10 + m_byDigits[index];
    }
    // A sign counts only when the integer part is nonzero, so -0.75 converts to 0, even for
    // unsigned types.
    const bool negative = m_bSign && magnitude != 0;
    if (negative) {
        // The most negative value of a signed type has the magnitude max + 1.
        unsigned __int128 limit =
            std::is_signed_v<T> ? static_cast<unsigned __int128>(std::numeric_limits<T>::max()) + 1
                                : 0;
        // For unsigned types the limit is 0, so any negative value with a nonzero integer part is
        // refused; for int the limit is 2147483648.
        if (magnitude > limit) {
            ThrowOutOfRange();
        }
        // Negating in __int128 lets a magnitude of max + 1 become the type's most negative value.
        return static_cast<T>(-static_cast<__int128>(magnitude));
    }
    if (magnitude > static_cast<unsigned __int128>(std::numeric_limits<T>::max())) {
        ThrowOutOfRange();
    }
    return static_cast<T>(magnitude);
}

// Unlike GetString, keeps every leading zero and writes all 32 digits with the point and an
// optional sign, so the caller's buffer needs MAX_PRECISION + 3 chars.
void ZYTNumber::PlainText(char* pszOut) const {
    if (m_bSign && !IsZero()) {
        *pszOut++ = '-';
    }
    const int units = m_wScale - 1;
    for (int index = MAX_PRECISION - 1; index >= 0; --index) {
        *pszOut++ = static_cast<char>('0' + m_byDigits[index]);
        if (index == units && index != 0) {
            *pszOut++ = '.';
        }
    }
    *pszOut = '\0';
}

template <typename T>
T ZYTNumber::GetFloating() const {
    // from_chars reads the plain decimal exactly and rounds once, whatever
    // the locale's decimal separator.
    char text[MAX_PRECISION + 3];
    // The leading zeros do not change the value from_chars reads.
    PlainText(text);
    T value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// The integer getters truncate towards zero and refuse values outside the target type; the
// floating getters parse the full digit text.
int ZYTNumber::GetInt() const {
    return GetInteger<int>();
}
unsigned int ZYTNumber::GetUInt() const {
    return GetInteger<unsigned int>();
}
long ZYTNumber::GetLong() const {
    return GetInteger<long>();
}
unsigned long ZYTNumber::GetULong() const {
    return GetInteger<unsigned long>();
}
short ZYTNumber::GetShort() const {
    return GetInteger<short>();
}
unsigned short ZYTNumber::GetUShort() const {
    return GetInteger<unsigned short>();
}
char ZYTNumber::GetChar() const {
    return GetInteger<char>();
}
unsigned char ZYTNumber::GetUChar() const {
    return GetInteger<unsigned char>();
}
float ZYTNumber::GetFloat() const {
    return GetFloating<float>();
}
double ZYTNumber::GetDouble() const {
    return GetFloating<double>();
}
long double ZYTNumber::GetLongDouble() const {
    return GetFloating<long double>();
}
