// ZYTWString.h - the wide-character twin of ZYTString.
//
// Holds wchar_t characters (32 bits on this platform: one character is one
// Unicode code point). Storage, growth, the operation set and the overload
// families are those of ZYTString, counted in characters: texts of up to 64
// characters live in an inline buffer, longer ones in a heap block that grows
// by doubling.
//
//     ZYTWString w = L"Summe: ";
//     w += 2.5;                 // L"Summe: 2.5" (L"Summe: 2,5" in de_DE)
//     w += ZYTString(" EUR");   // narrow text is converted in the locale
//     ZYTString back(w);        // and back again
//
// Narrow operands (const char*, ZYTString, std::string) are converted by the
// multibyte-to-wide conversion of the current locale (ZYTString::SetLocale);
// a byte sequence that is not valid there makes the whole conversion fail and
// the target keeps its value. Numbers and booleans use the text forms of
// ZYTString as wide text.
//
// Invariants: GetPtr() is never null and the character at Length() is always
// 0. Out of memory and out of range throw ZYTSystemException (codes 1 and 2);
// the string is then unchanged. No lock: one instance must not be modified by
// two threads at once.
#ifndef ZYT_WSTRING_H
#define ZYT_WSTRING_H

#include <cstdint>
#include <string>

#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTDate;
class ZYTTime;
class ZYTDateTime;
class ZYTVariant;

class ZYT_API ZYTWString : public ZYTObject {
public:
    // Room inside the object: 64 characters and the terminator.
    static constexpr std::uint32_t INLINE_CAPACITY = 64;
    // The largest capacity SetSize accepts, in characters: a heap block of
    // (capacity + 1) characters stays below 4 GiB.
    static constexpr std::uint32_t MAX_CAPACITY = 1073741822u;

    // --- construction ------------------------------------------------------
    // A null const wchar_t* builds an empty string; so do a null or empty
    // narrow text and a narrow text that is not valid in the current locale.
    ZYTWString() noexcept;
    ZYTWString(const ZYTWString& wstr);
    ZYTWString(ZYTWString&& wstr) noexcept;
    ZYTWString(const wchar_t* pwsz);
    ZYTWString(const std::wstring& wstr);
    ZYTWString(const char* psz);
    ZYTWString(const ZYTString& str);
    ZYTWString(const std::string& str);
    ZYTWString(bool b);
    ZYTWString(int n);
    ZYTWString(unsigned int n);
    ZYTWString(long n);
    ZYTWString(unsigned long n);
    ZYTWString(long long n);
    ZYTWString(unsigned long long n);
    ZYTWString(float f);
    ZYTWString(double d);
    ZYTWString(long double d);
    ZYTWString(const ZYTDate& date);
    ZYTWString(const ZYTTime& time);
    ZYTWString(const ZYTDateTime& dateTime);
    ZYTWString(const ZYTVariant& var);
    ~ZYTWString() override;

    // --- assignment ----------------------------------------------------------
    // Assigning an empty text frees a heap block. A null const wchar_t* leaves
    // the string unchanged; a null const char* empties it; a narrow text that
    // cannot be converted leaves the previous text.
    ZYTWString& operator=(const ZYTWString& wstr);
    ZYTWString& operator=(ZYTWString&& wstr) noexcept;
    ZYTWString& operator=(const wchar_t* pwsz);
    ZYTWString& operator=(const std::wstring& wstr);
    ZYTWString& operator=(const char* psz);
    ZYTWString& operator=(const ZYTString& str);
    ZYTWString& operator=(const std::string& str);
    ZYTWString& operator=(bool b);
    ZYTWString& operator=(int n);
    ZYTWString& operator=(unsigned int n);
    ZYTWString& operator=(long n);
    ZYTWString& operator=(unsigned long n);
    ZYTWString& operator=(long long n);
    ZYTWString& operator=(unsigned long long n);
    ZYTWString& operator=(float f);
    ZYTWString& operator=(double d);
    ZYTWString& operator=(long double d);
    ZYTWString& operator=(const ZYTDate& date);
    ZYTWString& operator=(const ZYTTime& time);
    ZYTWString& operator=(const ZYTDateTime& dateTime);
    ZYTWString& operator=(const ZYTVariant& var);

    // --- appending -----------------------------------------------------------
    // A null pointer, an empty text or an unconvertible narrow text appends
    // nothing. Appending a string to itself doubles it.
    ZYTWString& operator+=(wchar_t c);
    ZYTWString& operator+=(const ZYTWString& wstr);
    ZYTWString& operator+=(const wchar_t* pwsz);
    ZYTWString& operator+=(const std::wstring& wstr);
    ZYTWString& operator+=(const char* psz);
    ZYTWString& operator+=(const ZYTString& str);
    ZYTWString& operator+=(const std::string& str);
    ZYTWString& operator+=(bool b);
    ZYTWString& operator+=(int n);
    ZYTWString& operator+=(unsigned int n);
    ZYTWString& operator+=(long n);
    ZYTWString& operator+=(unsigned long n);
    ZYTWString& operator+=(long long n);
    ZYTWString& operator+=(unsigned long long n);
    ZYTWString& operator+=(float f);
    ZYTWString& operator+=(double d);
    ZYTWString& operator+=(long double d);
    ZYTWString& operator+=(const ZYTDate& date);
    ZYTWString& operator+=(const ZYTTime& time);
    ZYTWString& operator+=(const ZYTDateTime& dateTime);
    ZYTWString& operator+=(const ZYTVariant& var);

    // --- concatenation: a new string, this text followed by the operand ------
    ZYTWString operator+(const ZYTWString& wstr) const;
    ZYTWString operator+(const wchar_t* pwsz) const;
    ZYTWString operator+(const std::wstring& wstr) const;
    ZYTWString operator+(const char* psz) const;
    ZYTWString operator+(const ZYTString& str) const;
    ZYTWString operator+(const std::string& str) const;
    ZYTWString operator+(bool b) const;
    ZYTWString operator+(int n) const;
    ZYTWString operator+(unsigned int n) const;
    ZYTWString operator+(long n) const;
    ZYTWString operator+(unsigned long n) const;
    ZYTWString operator+(long long n) const;
    ZYTWString operator+(unsigned long long n) const;
    ZYTWString operator+(float f) const;
    ZYTWString operator+(double d) const;
    ZYTWString operator+(long double d) const;
    ZYTWString operator+(const ZYTDate& date) const;
    ZYTWString operator+(const ZYTTime& time) const;
    ZYTWString operator+(const ZYTDateTime& dateTime) const;
    ZYTWString operator+(const ZYTVariant& var) const;

    // --- equality ------------------------------------------------------------
    // Texts are equal when their lengths and characters are equal (case
    // matters); a narrow operand is converted first. A number is compared
    // through its text form ("007" != 7, "7.0" != 7.0); a bool
    // case-insensitively with "true" or "false". A null pointer, or a narrow
    // text that cannot be converted, is never equal.
    bool operator==(const wchar_t* pwsz) const;
    bool operator==(const ZYTWString& wstr) const;
    bool operator==(const std::wstring& wstr) const;
    bool operator==(const char* psz) const;
    bool operator==(const ZYTString& str) const;
    bool operator==(const std::string& str) const;
    bool operator==(const ZYTVariant& var) const;
    bool operator==(bool b) const;
    bool operator==(int n) const;
    bool operator==(unsigned int n) const;
    bool operator==(long n) const;
    bool operator==(unsigned long n) const;
    bool operator==(long long n) const;
    bool operator==(unsigned long long n) const;
    bool operator==(float f) const;
    bool operator==(double d) const;
    bool operator==(long double d) const;

    bool operator!=(const wchar_t* pwsz) const { return !(*this == pwsz); }
    bool operator!=(const ZYTWString& wstr) const { return !(*this == wstr); }
    bool operator!=(const std::wstring& wstr) const { return !(*this == wstr); }
    bool operator!=(const char* psz) const { return !(*this == psz); }
    bool operator!=(const ZYTString& str) const { return !(*this == str); }
    bool operator!=(const std::string& str) const { return !(*this == str); }
    bool operator!=(const ZYTVariant& var) const { return !(*this == var); }
    bool operator!=(bool b) const { return !(*this == b); }
    bool operator!=(int n) const { return !(*this == n); }
    bool operator!=(unsigned int n) const { return !(*this == n); }
    bool operator!=(long n) const { return !(*this == n); }
    bool operator!=(unsigned long n) const { return !(*this == n); }
    bool operator!=(long long n) const { return !(*this == n); }
    bool operator!=(unsigned long long n) const { return !(*this == n); }
    bool operator!=(float f) const { return !(*this == f); }
    bool operator!=(double d) const { return !(*this == d); }
    bool operator!=(long double d) const { return !(*this == d); }

    // --- ordering: code point order of the zero-terminated texts (wcscmp) ---
    // A null const wchar_t* orders as the empty text.
    bool operator<(const ZYTWString& wstr) const;
    bool operator<(const wchar_t* pwsz) const;
    bool operator>(const ZYTWString& wstr) const;
    bool operator>(const wchar_t* pwsz) const;
    bool operator<=(const ZYTWString& wstr) const;
    bool operator<=(const wchar_t* pwsz) const;
    bool operator>=(const ZYTWString& wstr) const;
    bool operator>=(const wchar_t* pwsz) const;

    // Collation order of the current locale with case ignored: negative, zero
    // (equal) or positive. A null text counts as empty.
    int CompareNoCase(const ZYTWString& wstr) const;
    int CompareNoCase(const wchar_t* pwsz) const;

    // --- access --------------------------------------------------------------
    std::uint32_t Length() const noexcept { return m_dwLength; }
    // Room for text in characters, not counting the terminator; never below
    // 64.
    std::uint32_t GetCapacity() const noexcept { return m_dwCapacity; }
    // The text; never null, valid until the string is next modified.
    const wchar_t* GetPtr() const noexcept { return m_pwszData; }
    operator wchar_t const*() const noexcept { return m_pwszData; }
    bool IsEmpty() const noexcept { return m_dwLength == 0; }

    // The character at i; i == Length() yields the terminating 0. Larger i:
    // out of range.
    wchar_t GetChar(std::uint32_t i) const;
    // Replaces the character at i; i must be below Length(), else out of
    // range.
    void SetChar(std::uint32_t i, wchar_t c);

    // --- editing -------------------------------------------------------------
    // Empty: length 0 and back to the inline buffer (a heap block is freed).
    void Empty() noexcept;
    // Clear: length 0, storage and capacity kept.
    void Clear() noexcept;
    // Reserves room for n characters; n of 64 or less returns to the inline
    // buffer (cutting a longer text to n). More than MAX_CAPACITY: out of
    // memory.
    void SetSize(std::uint32_t n);
    // Appends count characters (zero characters included).
    void Add(const wchar_t* pChars, std::uint32_t dwCount);

    // Character index of the first occurrence of the text at or after start,
    // or ZYT_NPOS. An empty text is found at start; a start not below the
    // length, or a null text, finds nothing.
    std::uint32_t Find(const wchar_t* pwsz, std::uint32_t dwStart = 0) const;
    std::uint32_t Find(const ZYTWString& wstr, std::uint32_t dwStart = 0) const;

    // The count characters from start. A count of 0 gives an empty string
    // whatever start is; otherwise start must be below the length and count
    // must fit: out of range.
    ZYTWString Mid(std::uint32_t dwStart, std::uint32_t dwCount) const;

    // Replaces occurrences of what by with, left to right, at most count of
    // them (0: no limit). Inserted text is not searched again. Returns the
    // number of replacements; an empty what replaces nothing.
    std::uint32_t Replace(const ZYTWString& wstrWhat, const ZYTWString& wstrWith,
                          std::uint32_t dwCount = 0);

    // Case conversion in place by the current locale's wide case mapping, up
    // to the first zero character.
    void UpperCase();
    void LowerCase();

    // --- conversions ---------------------------------------------------------
    // The leading decimal integer (int: saturated to its range) or floating
    // number (locale decimal separator) of the text after leading blanks; 0
    // when the text does not start with a number.
    int GetIntVal() const;
    long long GetInt64Val() const;
    double GetDoubleVal() const;

    // HTML encoding of & < > " and the reverse (also &nbsp; to a space), as
    // ZYTString does it.
    void HTMLEncode();
    void HTMLDecode();

    // ZYTString::SetLocale with a wide name (names are ASCII; any other
    // character makes the name unacceptable: false).
    static bool SetLocale(const ZYTWString& wstrName);

private:
    friend class ZYTString;

    bool IsInline() const noexcept { return m_pwszData == m_wszInline; }
    // n as a length; a text longer than a string can hold is out of memory.
    std::uint32_t CheckedLength(std::size_t n) const {
        if (n > MAX_CAPACITY) {
            ThrowOutOfMemory();
        }
        return static_cast<std::uint32_t>(n);
    }
    // Makes room for dwNeeded characters by the growth rule (2 x needed).
    void Reserve(std::uint32_t dwNeeded);
    void AssignChars(const wchar_t* p, std::uint32_t n);
    void AppendChars(const wchar_t* p, std::uint32_t n);
    // Narrow-to-wide conversion of n bytes (up to the first zero) in the
    // current locale. False when the bytes are not valid text there: the
    // string keeps its value.
    bool AssignNarrow(const char* p, std::uint32_t n);
    bool AppendNarrow(const char* p, std::uint32_t n);
    // Equality with a narrow text; a null or unconvertible text is never
    // equal.
    bool EqualsNarrow(const char* p, std::uint32_t n) const;

    wchar_t* m_pwszData;
    std::uint32_t m_dwLength;
    std::uint32_t m_dwCapacity;
    wchar_t m_wszInline[INLINE_CAPACITY + 1];
};

// --- free concatenation: the operand's text followed by the string ----------
ZYT_API ZYTWString operator+(const char* psz, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(const wchar_t* pwsz, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(const std::string& str, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(bool b, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(int n, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(unsigned int n, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(long n, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(unsigned long n, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(long long n, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(unsigned long long n, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(float f, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(double d, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(long double d, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(const ZYTDate& date, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(const ZYTTime& time, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(const ZYTDateTime& dateTime, const ZYTWString& wstr);
ZYT_API ZYTWString operator+(const ZYTVariant& var, const ZYTWString& wstr);

// A literal on the left compares the text, not the pointers.
inline bool operator==(const wchar_t* pwsz, const ZYTWString& wstr) {
    return wstr == pwsz;
}
inline bool operator!=(const wchar_t* pwsz, const ZYTWString& wstr) {
    return wstr != pwsz;
}

#endif  // ZYT_WSTRING_H
