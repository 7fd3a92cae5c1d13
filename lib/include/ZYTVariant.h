// ZYTVariant.h - one value of any basic type, converted on demand.
//
// Session values, application values and database fields travel as
// variants: a page stores a value of one type and reads it back as another.
//
//     ZYTVariant v = 42;                // type 3 (int), size 4
//     ZYTString s = v.GetString();      // "42"
//     v = " 7 apples";                  // type 19 (string), size 10
//     int n = v;                        // 7: text is parsed
//     bool b = ZYTVariant("false");     // true: a text is true when not empty
//     v.SetNull();                      // type 1; a null equals nothing
//
// A variant is empty (type 0, as when new or cleared), null (type 1) or holds
// one value. Type codes and sizes (the size is the stored type's size):
//
//   0 empty 0                  8 unsigned short 2      16 ZYTTime 0
//   1 null 0                   9 short 2               17 ZYTDate 0
//   2 unsigned int 4          10 char 1                18 ZYTDateTime 0
//   3 int 4                   11 unsigned char 1       19 ZYTString: length + 1
//   4 unsigned long long 8    12 double 8              20 ZYTWString:
//   5 long long 8             13 long double 16           (length + 1) x sizeof(wchar_t)
//   6 unsigned long 8         14 float 4               21 ZYTVarArray 0
//   7 long 8                  15 bool 1                22 ZYTBuffer: its size
//
// Types 16-22 own a copy of their object, deleted when the variant is
// cleared, overwritten or destroyed; copies of a variant are deep.
//
// Conversions (the getters and the conversion operators of the same name):
//   - empty, null, time, date, date-time, array and binary values read as 0,
//     false and empty text (GetString of a time, date or date-time is its
//     locale text);
//   - integers (char is signed) convert as C++ integers do: a narrower target
//     keeps the low-order bits, a wider one is sign- or zero-extended by the
//     source's signedness; floating targets get the value, rounded;
//   - floating values are truncated toward zero through a signed 64-bit
//     integer (an unsigned 64-bit one for non-negative values read as a
//     64-bit unsigned type), beyond which they saturate (not-a-number reads
//     as 0), and then narrowed as integers are: GetUInt() of 3e9 is
//     3000000000, of -1.0 it is 4294967295;
//   - GetBool of a number is true when it is not 0 (not-a-number is true);
//   - bool is 0 or 1, "true" or "false";
//   - text is parsed by the string's numeric getters: GetIntVal (then
//     narrowed) for targets of up to 32 bits, GetInt64Val for the 64-bit
//     ones (long, unsigned long, long long, unsigned long long), GetDoubleVal
//     (the locale's decimal separator) for floating targets; GetBool is true
//     for any text that is not empty, so "false" and "0" are true.
// Number texts are those of ZYTString and ZYTWString (ZYTString(2.5) is
// "2.5", "2,5" in de_DE). No getter parses text into a date or time, and no
// getter fails except by running out of memory.
//
// Equality: the type codes must be equal, and then two empty variants are
// equal, numbers and booleans are equal by value (a not-a-number value equals
// nothing) and the objects of types 16-20 by their own operator==. Null,
// array and binary values never compare equal, not even to themselves. No
// conversion is made: the int 1 and the long 1 differ.
//
// Out of memory throws ZYTSystemException (code 1); the variant keeps its
// previous value then. No other failure exists, so m_bThrowExceptions has no
// effect. Not synchronised: a shared variant is guarded by the lock of the
// container that holds it.
#ifndef ZYT_VARIANT_H
#define ZYT_VARIANT_H

#include <cstdint>

#include "ZYTBuffer.h"
#include "ZYTDate.h"
#include "ZYTDateTime.h"
#include "ZYTObject.h"
#include "ZYTString.h"
#include "ZYTTime.h"
#include "ZYTWString.h"

class ZYTVarArray;

class ZYT_API ZYTVariant : public ZYTObject {
public:
    // --- type codes (GetType) -------------------------------------------------
    static constexpr std::uint32_t TYPE_EMPTY = 0;
    static constexpr std::uint32_t TYPE_NULL = 1;
    static constexpr std::uint32_t TYPE_UINT = 2;
    static constexpr std::uint32_t TYPE_INT = 3;
    static constexpr std::uint32_t TYPE_UINT64 = 4;
    static constexpr std::uint32_t TYPE_INT64 = 5;
    static constexpr std::uint32_t TYPE_ULONG = 6;
    static constexpr std::uint32_t TYPE_LONG = 7;
    static constexpr std::uint32_t TYPE_USHORT = 8;
    static constexpr std::uint32_t TYPE_SHORT = 9;
    static constexpr std::uint32_t TYPE_CHAR = 10;
    static constexpr std::uint32_t TYPE_UCHAR = 11;
    static constexpr std::uint32_t TYPE_DOUBLE = 12;
    static constexpr std::uint32_t TYPE_LONGDOUBLE = 13;
    static constexpr std::uint32_t TYPE_FLOAT = 14;
    static constexpr std::uint32_t TYPE_BOOL = 15;
    static constexpr std::uint32_t TYPE_TIME = 16;
    static constexpr std::uint32_t TYPE_DATE = 17;
    static constexpr std::uint32_t TYPE_DATETIME = 18;
    static constexpr std::uint32_t TYPE_STRING = 19;
    static constexpr std::uint32_t TYPE_WSTRING = 20;
    static constexpr std::uint32_t TYPE_VARARRAY = 21;
    static constexpr std::uint32_t TYPE_BINARY = 22;

    // --- construction: the same as the setter of the operand's type ----------
    // Empty (type 0).
    ZYTVariant() noexcept;
    // A deep copy; the copy's m_bThrowExceptions starts set.
    ZYTVariant(const ZYTVariant& var);
    // Takes the other variant's value over; the other variant is left empty.
    ZYTVariant(ZYTVariant&& var) noexcept;
    ZYTVariant(bool b);
    ZYTVariant(char c);
    ZYTVariant(unsigned char c);
    ZYTVariant(short n);
    ZYTVariant(unsigned short n);
    ZYTVariant(int n);
    ZYTVariant(unsigned int n);
    ZYTVariant(long n);
    ZYTVariant(unsigned long n);
    ZYTVariant(long long n);
    ZYTVariant(unsigned long long n);
    ZYTVariant(float f);
    ZYTVariant(double d);
    ZYTVariant(long double d);
    ZYTVariant(const ZYTTime& time);
    ZYTVariant(const ZYTDate& date);
    ZYTVariant(const ZYTDateTime& dateTime);
    ZYTVariant(const ZYTString& str);
    ZYTVariant(const char* psz);
    ZYTVariant(const ZYTWString& wstr);
    ZYTVariant(const wchar_t* pwsz);
    ZYTVariant(const ZYTVarArray& array);
    // Deletes an owned object.
    ~ZYTVariant() override;

    // --- assignment: the same as the setter of the operand's type -------------
    // Each returns the variant; m_bThrowExceptions is kept.
    ZYTVariant& operator=(const ZYTVariant& var);
    ZYTVariant& operator=(ZYTVariant&& var) noexcept;
    ZYTVariant& operator=(bool b);
    ZYTVariant& operator=(char c);
    ZYTVariant& operator=(unsigned char c);
    ZYTVariant& operator=(short n);
    ZYTVariant& operator=(unsigned short n);
    ZYTVariant& operator=(int n);
    ZYTVariant& operator=(unsigned int n);
    ZYTVariant& operator=(long n);
    ZYTVariant& operator=(unsigned long n);
    ZYTVariant& operator=(long long n);
    ZYTVariant& operator=(unsigned long long n);
    ZYTVariant& operator=(float f);
    ZYTVariant& operator=(double d);
    ZYTVariant& operator=(long double d);
    ZYTVariant& operator=(const ZYTTime& time);
    ZYTVariant& operator=(const ZYTDate& date);
    ZYTVariant& operator=(const ZYTDateTime& dateTime);
    ZYTVariant& operator=(const ZYTString& str);
    ZYTVariant& operator=(const char* psz);
    ZYTVariant& operator=(const ZYTWString& wstr);
    ZYTVariant& operator=(const wchar_t* pwsz);
    ZYTVariant& operator=(const ZYTVarArray& array);

    // --- setters: each replaces the previous value (an owned object is
    // deleted) and sets the type code and size of the operand ------------------
    void SetBool(bool b) noexcept;                  // 15
    void SetChar(char c) noexcept;                  // 10
    void SetUChar(unsigned char c) noexcept;        // 11
    void SetShort(short n) noexcept;                // 9
    void SetUShort(unsigned short n) noexcept;      // 8
    void SetInt(int n) noexcept;                    // 3
    void SetUInt(unsigned int n) noexcept;          // 2
    void SetLong(long n) noexcept;                  // 7
    void SetULong(unsigned long n) noexcept;        // 6
    void SetInt64(long long n) noexcept;            // 5
    void SetUInt64(unsigned long long n) noexcept;  // 4
    void SetFloat(float f) noexcept;                // 14
    void SetDouble(double d) noexcept;              // 12
    void SetLongDouble(long double d) noexcept;     // 13
    // The object setters store a copy (out of memory: the variant keeps its
    // previous value).
    void SetTime(const ZYTTime& time);              // 16
    void SetDate(const ZYTDate& date);              // 17
    void SetDateTime(const ZYTDateTime& dateTime);  // 18
    void SetString(const ZYTString& str);           // 19
    // A null pointer gives an empty string.
    void SetString(const char* psz);          // 19
    void SetWString(const ZYTWString& wstr);  // 20
    // A null pointer gives an empty wide string.
    void SetWString(const wchar_t* pwsz);        // 20
    void SetVarArray(const ZYTVarArray& array);  // 21
    // Binary data (zero bytes included); size = the buffer's size. There is
    // no constructor or operator= for it.
    void SetBinaryData(const ZYTBuffer& buffer);  // 22
    // The other variant's type with a deep copy of its value; setting a
    // variant to itself changes nothing.
    void SetVariant(const ZYTVariant& var);
    // Deletes an owned object; type 1 (null), size 0.
    void SetNull() noexcept;
    // Deletes an owned object; type 0 (empty), size 0.
    void Clear() noexcept;

    // --- queries -----------------------------------------------------------------
    std::uint32_t GetType() const noexcept { return m_dwType; }
    bool IsEmpty() const noexcept { return m_dwType == TYPE_EMPTY; }
    bool IsNull() const noexcept { return m_dwType == TYPE_NULL; }
    // The size field (table above).
    std::uint32_t GetBinaryDataSize() const noexcept { return m_dwSize; }

    // --- getters: the value converted (see the top of this file) ---------------
    bool GetBool() const noexcept;
    char GetChar() const noexcept;
    unsigned char GetUChar() const noexcept;
    short GetShort() const noexcept;
    unsigned short GetUShort() const noexcept;
    int GetInt() const noexcept;
    unsigned int GetUInt() const noexcept;
    long GetLong() const noexcept;
    unsigned long GetULong() const noexcept;
    long long GetInt64() const noexcept;
    unsigned long long GetUInt64() const noexcept;
    float GetFloat() const noexcept;
    double GetDouble() const noexcept;
    long double GetLongDouble() const noexcept;
    // A held time, or the time part of a held date-time; otherwise 00:00:00.
    ZYTTime GetTime() const;
    // A held date, or the date part of a held date-time; otherwise null.
    ZYTDate GetDate() const;
    // A held date-time; a held date at 00:00:00 (built with the daylight-saving
    // flag -1, which the date-time works out); otherwise a new date-time.
    ZYTDateTime GetDateTime() const;
    // A copy of a held array; otherwise an empty array.
    ZYTVarArray GetVarArray() const;
    // The value as text; wide text converted in the current locale (text it
    // cannot represent gives an empty string).
    ZYTString GetString() const;
    // The value as wide text; narrow text converted in the current locale
    // (bytes that are not valid there give an empty string).
    ZYTWString GetWString() const;
    // Replaces the contents of out with the value's raw bytes: for a number or
    // bool its size-field bytes in the machine's byte order (for long double
    // the padding bytes beyond its 80 bits are 0), for a string its Length()
    // bytes without terminator, for a wide string Length() x sizeof(wchar_t)
    // bytes, for binary data a copy of the buffer. For an empty, null, time,
    // date, date-time or array value out is left unchanged.
    void GetBinaryData(ZYTBuffer& out) const;

    // --- conversion operators: the getters of the same type --------------------
    operator bool() const noexcept { return GetBool(); }
    operator char() const noexcept { return GetChar(); }
    operator unsigned char() const noexcept { return GetUChar(); }
    operator short() const noexcept { return GetShort(); }
    operator unsigned short() const noexcept { return GetUShort(); }
    operator int() const noexcept { return GetInt(); }
    operator unsigned int() const noexcept { return GetUInt(); }
    operator long() const noexcept { return GetLong(); }
    operator unsigned long() const noexcept { return GetULong(); }
    operator long long() const noexcept { return GetInt64(); }
    operator unsigned long long() const noexcept { return GetUInt64(); }
    operator float() const noexcept { return GetFloat(); }
    operator double() const noexcept { return GetDouble(); }
    operator long double() const noexcept { return GetLongDouble(); }
    operator ZYTTime() const;
    operator ZYTDate() const;
    operator ZYTDateTime() const;
    operator ZYTVarArray() const;

    // --- comparison (rules at the top of this file) -----------------------------
    bool operator==(const ZYTVariant& var) const;
    bool operator!=(const ZYTVariant& var) const { return !(*this == var); }

private:
    // The value: a number or bool in place, or the owned object of types
    // 16-22. 16 bytes (long double is the widest member).
    union Value {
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
        ZYTTime* pTime;
        ZYTDate* pDate;
        ZYTDateTime* pDateTime;
        ZYTString* pStr;
        ZYTWString* pWStr;
        ZYTVarArray* pArray;
        ZYTBuffer* pBuffer;
    };

    // Deletes an owned object and zeroes the value; the type and size are left
    // for the caller to set.
    void Release() noexcept;
    // Release, then take over value (numbers, or an object the caller has
    // just made) with its type code and size.
    void Install(std::uint32_t dwType, std::uint32_t dwSize, const Value& value) noexcept;
    template <class T>
    T GetNumber() const noexcept;
    template <class S>
    S GetText() const;

    std::uint32_t m_dwType;
    std::uint32_t m_dwSize;
    Value m_Value;
};

// The array type a variant can hold comes with the variant.
#include "ZYTVarArray.h"

#endif  // ZYT_VARIANT_H
