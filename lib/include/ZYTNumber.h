// ZYTNumber.h - a fixed-point decimal of up to 32 digits, kept digit by digit.
//
// The precision (1-32) is the number of digits the value may use; the scale
// (1 to the precision) puts scale - 1 of them after the decimal point. Digit
// index 0 is the least significant. The sign is a flag: set means negative.
//
//     ZYTNumber n;
//     n.SetPrecision(10);
//     n.SetScale(3);        // two digits after the point
//     n = 12.5;             // digits 1 2 5 0, text "12.50"
//     double d = n.GetDouble();   // 12.5
//
// Setting a machine number keeps the precision and scale: the value is
// rounded half away from zero to scale - 1 decimals (a float or double is
// taken as its shortest decimal form, so 2.675 rounds to 2.68). A value with
// more integer digits than the precision leaves room for widens the precision
// as far as it needs (so "ZYTNumber n; n = 42;" holds 42 with precision 2);
// one that needs more than MAX_PRECISION digits is out of range.
// The getters truncate the fraction towards zero; a value the target type
// cannot hold is out of range. Out of range always throws ZYTSystemException
// (code 2), whatever m_bThrowExceptions says, and leaves the number
// unchanged.
#ifndef ZYT_NUMBER_H
#define ZYT_NUMBER_H

#include <cstdint>

#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTWString;

class ZYT_API ZYTNumber : public ZYTObject {
public:
    static constexpr unsigned short MAX_PRECISION = 32;

    // All digits 0, sign clear, precision 1, scale 1: the value 0.
    ZYTNumber() noexcept;
    ZYTNumber(const ZYTNumber& number) = default;
    ZYTNumber& operator=(const ZYTNumber& number) = default;
    ~ZYTNumber() override;

    // Set means negative. Always returns true.
    bool SetSign(bool bSign) noexcept;
    bool GetSign() const noexcept { return m_bSign; }

    // p must be 1-32, else out of range. Clears every digit and lowers a
    // larger scale to p. Returns true.
    bool SetPrecision(unsigned short p);
    unsigned short GetPrecision() const noexcept { return m_wPrecision; }

    // s must be 1 to the precision, else out of range. The digits stay; only
    // the decimal point moves. Returns true.
    bool SetScale(unsigned short s);
    unsigned short GetScale() const noexcept { return m_wScale; }

    // index must be below the precision and digit at most 9, else out of
    // range. Returns true.
    bool SetDigit(unsigned short index, unsigned char digit);
    // index must be below the precision, else out of range.
    unsigned char GetDigit(unsigned short index) const;

    // The digits from the most significant non-zero one (or the units digit)
    // down, with "." before the scale - 1 fraction digits and "-" in front of
    // a negative non-zero value: "0", "1.25", "-42", "0.05".
    ZYTString GetString() const;
    operator ZYTString() const { return GetString(); }
    ZYTWString GetWString() const;

    // Setters: the value rounded to the scale, the precision widened as the
    // value needs (see above). Return true.
    bool SetInt(int n);
    bool SetUInt(unsigned int n);
    bool SetLong(long n);
    bool SetULong(unsigned long n);
    bool SetShort(short n);
    bool SetUShort(unsigned short n);
    bool SetChar(char n);
    bool SetUChar(unsigned char n);
    // Infinities and not-a-number are out of range.
    bool SetFloat(float f);
    bool SetDouble(double d);
    bool SetLongDouble(long double d);

    ZYTNumber& operator=(int n);
    ZYTNumber& operator=(unsigned int n);
    ZYTNumber& operator=(long n);
    ZYTNumber& operator=(unsigned long n);
    ZYTNumber& operator=(short n);
    ZYTNumber& operator=(unsigned short n);
    ZYTNumber& operator=(char n);
    ZYTNumber& operator=(unsigned char n);
    ZYTNumber& operator=(float f);
    ZYTNumber& operator=(double d);
    ZYTNumber& operator=(long double d);

    // Integer getters: the integer part; out of range when the type cannot
    // hold it (a negative value for the unsigned types).
    int GetInt() const;
    unsigned int GetUInt() const;
    long GetLong() const;
    unsigned long GetULong() const;
    short GetShort() const;
    unsigned short GetUShort() const;
    char GetChar() const;
    unsigned char GetUChar() const;
    // The nearest value of the type.
    float GetFloat() const;
    double GetDouble() const;
    long double GetLongDouble() const;

private:
    template <typename T>
    bool SetInteger(T n);
    template <typename T>
    bool SetFloating(T value);
    template <typename T>
    T GetInteger() const;
    template <typename T>
    T GetFloating() const;
    // The value in plain decimal, "-" included when negative: "-12.50".
    void PlainText(char* pszOut) const;
    bool IsZero() const noexcept;

    unsigned char m_byDigits[MAX_PRECISION];
    bool m_bSign;
    std::uint16_t m_wScale;
    std::uint16_t m_wPrecision;
};

#endif  // ZYT_NUMBER_H
