// ZYTString.h - the narrow (8-bit) string of the whole system.
//
// A mutable value type holding bytes in the code page of the process locale.
// Texts of up to 64 bytes live in an inline buffer; longer ones in a heap
// block that grows by doubling. Text can be built with =, += and + from any
// basic type, from wide text, from std::string and from the system's date,
// time and variant values:
//
//     ZYTString s = "Total: ";
//     s += 42;              // "Total: 42"
//     s += ", ratio ";
//     s += 0.5;             // "Total: 42, ratio 0.5"
//     ZYTString t = 7 + s;  // "7Total: ..."
//
// Numbers use fixed text forms: integers in plain decimal; float with 7 and
// double (and long double, through double) with 15 significant digits, in
// fixed form ("0.5", "123.45", "100") or, for exponents below -1 or beyond the
// digits, in exponent form with at least three exponent digits ("5.e-002",
// "1.e+020"); trailing zeros and a final decimal separator are removed. Zero
// is "0", infinities "inf" and "-inf", not-a-number "nan". Booleans are
// "true" and "false". The decimal separator follows the locale chosen with
// SetLocale ("2,5" in de_DE); digits are never grouped.
//
// Wide operands (const wchar_t*, ZYTWString, std::wstring) are converted by
// the wide-to-multibyte conversion of the current locale, up to their first
// zero character, with room for sizeof(wchar_t) bytes per character (longer
// output would be cut there). A character the code page cannot represent
// makes the whole conversion fail: the target keeps its previous value.
//
// Invariants: GetPtr() is never null and the byte at Length() is always 0.
// A string may hold zero bytes inside its length (Add, += char); operations on
// zero-terminated text (ordering, Find, Replace, case) see it only up to the
// first zero byte. Out of memory and out of range throw ZYTSystemException
// (codes 1 and 2); the string is then unchanged.
//
// A string has no lock: one instance must not be modified by two threads at
// once.
#ifndef ZYT_STRING_H
#define ZYT_STRING_H

#include <cstdint>
#include <string>

#include "ZYTObject.h"

class ZYTWString;
class ZYTDate;
class ZYTTime;
class ZYTDateTime;
class ZYTVariant;

class ZYT_API ZYTString : public ZYTObject {
public:
    // Room inside the object: 64 characters and the terminator.
    static constexpr std::uint32_t INLINE_CAPACITY = 64;
    // The largest capacity SetSize accepts.
    static constexpr std::uint32_t MAX_CAPACITY = 4294967293u;

    // --- construction ------------------------------------------------------
    // A null const char* builds an empty string; so do a null or empty wide
    // text and a wide text that cannot be converted in the current locale.
    ZYTString() noexcept;
    ZYTString(const ZYTString& str);
    ZYTString(ZYTString&& str) noexcept;
    ZYTString(const char* psz);
    ZYTString(const std::string& str);
    ZYTString(const wchar_t* pwsz);
    ZYTString(const ZYTWString& wstr);
    ZYTString(const std::wstring& wstr);
    ZYTString(bool b);
    ZYTString(int n);
    ZYTString(unsigned int n);
    ZYTString(long n);
    ZYTString(unsigned long n);
    ZYTString(long long n);
    ZYTString(unsigned long long n);
    ZYTString(float f);
    ZYTString(double d);
    ZYTString(long double d);
    ZYTString(const ZYTDate& date);
    ZYTString(const ZYTTime& time);
    ZYTString(const ZYTDateTime& dateTime);
    ZYTString(const ZYTVariant& var);
    ~ZYTString() override;

    // --- assignment ----------------------------------------------------------
    // Assigning an empty text frees a heap block. A null const char* leaves the
    // string unchanged; a null const wchar_t* empties it; a wide text that
    // cannot be converted leaves the previous text.
    ZYTString& operator=(const ZYTString& str);
    ZYTString& operator=(ZYTString&& str) noexcept;
    ZYTString& operator=(const char* psz);
    ZYTString& operator=(const std::string& str);
    ZYTString& operator=(const wchar_t* pwsz);
    ZYTString& operator=(const ZYTWString& wstr);
    ZYTString& operator=(const std::wstring& wstr);
    ZYTString& operator=(bool b);
    ZYTString& operator=(int n);
    ZYTString& operator=(unsigned int n);
    ZYTString& operator=(long n);
    ZYTString& operator=(unsigned long n);
    ZYTString& operator=(long long n);
    ZYTString& operator=(unsigned long long n);
    ZYTString& operator=(float f);
    ZYTString& operator=(double d);
    ZYTString& operator=(long double d);
    ZYTString& operator=(const ZYTDate& date);
    ZYTString& operator=(const ZYTTime& time);
    ZYTString& operator=(const ZYTDateTime& dateTime);
    ZYTString& operator=(const ZYTVariant& var);

    // --- appending -----------------------------------------------------------
    // A null pointer, an empty text or an unconvertible wide text appends
    // nothing. Appending a string to itself doubles it.
    ZYTString& operator+=(char c);
    ZYTString& operator+=(const ZYTString& str);
    ZYTString& operator+=(const char* psz);
    ZYTString& operator+=(const std::string& str);
    ZYTString& operator+=(const wchar_t* pwsz);
    ZYTString& operator+=(const ZYTWString& wstr);
    ZYTString& operator+=(const std::wstring& wstr);
    ZYTString& operator+=(bool b);
    ZYTString& operator+=(int n);
    ZYTString& operator+=(unsigned int n);
    ZYTString& operator+=(long n);
    ZYTString& operator+=(unsigned long n);
    ZYTString& operator+=(long long n);
    ZYTString& operator+=(unsigned long long n);
    ZYTString& operator+=(float f);
    ZYTString& operator+=(double d);
    ZYTString& operator+=(long double d);
    ZYTString& operator+=(const ZYTDate& date);
    ZYTString& operator+=(const ZYTTime& time);
    ZYTString& operator+=(const ZYTDateTime& dateTime);
    ZYTString& operator+=(const ZYTVariant& var);

    // --- concatenation: a new string, this text followed by the operand ------
    ZYTString operator+(const ZYTString& str) const;
    ZYTString operator+(const char* psz) const;
    ZYTString operator+(const std::string& str) const;
    ZYTString operator+(const wchar_t* pwsz) const;
    ZYTString operator+(const ZYTWString& wstr) const;
    ZYTString operator+(const std::wstring& wstr) const;
    ZYTString operator+(bool b) const;
    ZYTString operator+(int n) const;
    ZYTString operator+(unsigned int n) const;
    ZYTString operator+(long n) const;
    ZYTString operator+(unsigned long n) const;
    ZYTString operator+(long long n) const;
    ZYTString operator+(unsigned long long n) const;
    ZYTString operator+(float f) const;
    ZYTString operator+(double d) const;
    ZYTString operator+(long double d) const;
    ZYTString operator+(const ZYTDate& date) const;
    ZYTString operator+(const ZYTTime& time) const;
    ZYTString operator+(const ZYTDateTime& dateTime) const;
    ZYTString operator+(const ZYTVariant& var) const;

    // --- equality ------------------------------------------------------------
    // Texts are equal when their lengths and bytes are equal (case matters).
    // A number is compared through its text form: "007" != 7 and "7.0" != 7.0.
    // A bool is compared case-insensitively with "true" or "false".
    // A null const char* or const wchar_t*, or a wide text that cannot be
    // converted in the current locale, is never equal.
    bool operator==(const char* psz) const;
    bool operator==(const ZYTString& str) const;
    bool operator==(const std::string& str) const;
    bool operator==(const wchar_t* pwsz) const;
    bool operator==(const ZYTWString& wstr) const;
    bool operator==(const std::wstring& wstr) const;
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

    bool operator!=(const char* psz) const { return !(*this == psz); }
    bool operator!=(const ZYTString& str) const { return !(*this == str); }
    bool operator!=(const std::string& str) const { return !(*this == str); }
    bool operator!=(const wchar_t* pwsz) const { return !(*this == pwsz); }
    bool operator!=(const ZYTWString& wstr) const { return !(*this == wstr); }
    bool operator!=(const std::wstring& wstr) const { return !(*this == wstr); }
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

    // --- ordering: byte order of the zero-terminated texts (strcmp) ----------
    // A null const char* orders as the empty text.
    bool operator<(const ZYTString& str) const;
    bool operator<(const char* psz) const;
    bool operator>(const ZYTString& str) const;
    bool operator>(const char* psz) const;
    bool operator<=(const ZYTString& str) const;
    bool operator<=(const char* psz) const;
    bool operator>=(const ZYTString& str) const;
    bool operator>=(const char* psz) const;

    // Collation order of the current locale with case ignored: negative, zero
    // (equal) or positive. Characters are folded as characters of the locale's
    // code page ("\xC3\x84" equals "\xC3\xA4" in a UTF-8 locale); text that
    // is not valid there is folded byte by byte. A null text counts as empty.
    int CompareNoCase(const ZYTString& str) const;
    int CompareNoCase(const char* psz) const;

    // --- access --------------------------------------------------------------
    std::uint32_t Length() const noexcept { return m_dwLength; }
    // Room for text in bytes, not counting the terminator; never below 64.
    std::uint32_t GetCapacity() const noexcept { return m_dwCapacity; }
    // The text; never null, valid until the string is next modified.
    const char* GetPtr() const noexcept { return m_pszData; }
    operator char const*() const noexcept { return m_pszData; }
    bool IsEmpty() const noexcept { return m_dwLength == 0; }

    // The byte at i; i == Length() yields the terminating 0. Larger i: out of
    // range.
    char GetChar(std::uint32_t i) const;
    // Replaces the byte at i; i must be below Length(), else out of range.
    void SetChar(std::uint32_t i, char c);

    // --- editing -------------------------------------------------------------
    // Empty: length 0 and back to the inline buffer (a heap block is freed).
    void Empty() noexcept;
    // Clear: length 0, storage and capacity kept.
    void Clear() noexcept;
    // Reserves room for n bytes; n of 64 or less returns to the inline buffer
    // (cutting a longer text to n). More than MAX_CAPACITY: out of memory.
    void SetSize(std::uint32_t n);
    // Appends count raw bytes (zero bytes included).
    void Add(const void* pBytes, std::uint32_t dwCount);

    // Index of the first occurrence of the text at or after start, or
    // ZYT_NPOS. An empty text is found at start; a start not below the length,
    // or a null text, finds nothing.
    std::uint32_t Find(const char* psz, std::uint32_t dwStart = 0) const;
    std::uint32_t Find(const ZYTString& str, std::uint32_t dwStart = 0) const;

    // The count bytes from start. A count of 0 gives an empty string whatever
    // start is; otherwise start must be below the length and count must fit:
    // out of range.
    ZYTString Mid(std::uint32_t dwStart, std::uint32_t dwCount) const;

    // Replaces occurrences of what by with, left to right, at most count of
    // them (0: no limit). Inserted text is not searched again. Returns the
    // number of replacements; an empty what replaces nothing.
    std::uint32_t Replace(const ZYTString& strWhat, const ZYTString& strWith,
                          std::uint32_t dwCount = 0);

    // Case conversion in place by the current locale's single-byte mapping, up
    // to the first zero byte.
    void UpperCase();
    void LowerCase();

    // --- conversions ---------------------------------------------------------
    // The leading decimal integer or floating number of the text (leading
    // blanks skipped, an optional sign; the floating number with the locale's
    // decimal separator and an optional exponent); 0 when the text does not
    // start with a number. Values beyond the result type saturate.
    int GetIntVal() const;
    long long GetInt64Val() const;
    double GetDoubleVal() const;

    // URL encoding, up to the first zero byte: space to "+", ASCII letters and
    // digits kept, every other byte to "%" and two lower-case hexadecimal
    // digits. The capacity becomes max(3 x length, 64).
    // Decoding, in place: "+" to a space and "%" with the next two characters
    // to the value of their leading hexadecimal digits (none: a zero byte,
    // kept inside the length). A "%" with fewer than two characters after it
    // is kept as it stands: decoding never reads past the text.
    void URLEncode();
    void URLDecode();
    // HTML encoding of & < > " and the reverse (also &nbsp; to a space).
    void HTMLEncode();
    void HTMLDecode();

    // Switches the process locale (all categories) and with it case mapping,
    // collation, the multibyte code page and the decimal separator of number
    // texts. ".ACP" means the locale of the environment. Returns false when the
    // name is not accepted; nothing has changed then. Safe to call from
    // several threads; a request for the locale already in force does nothing.
    static bool SetLocale(const ZYTString& strName);

private:
    friend class ZYTWString;

    // Wide texts of up to this many characters are converted through a local
    // buffer, so that a short result never needs a heap block.
    static constexpr std::uint32_t SMALL_WIDE = 64;

    bool IsInline() const noexcept { return m_pszData == m_szInline; }
    // n as a length; a text longer than a string can hold is out of memory.
    std::uint32_t CheckedLength(std::size_t n) const {
        if (n > MAX_CAPACITY) {
            ThrowOutOfMemory();
        }
        return static_cast<std::uint32_t>(n);
    }
    // Makes room for dwNeeded bytes of text by the growth rule (2 x needed).
    void Reserve(std::uint32_t dwNeeded);
    void AssignBytes(const char* p, std::uint32_t n);
    void AppendBytes(const char* p, std::uint32_t n);
    // Wide-to-narrow conversion of n characters (up to the first zero) in the
    // current locale. False when a character cannot be represented: the
    // string keeps its value.
    bool AssignWide(const wchar_t* p, std::uint32_t n);
    bool AppendWide(const wchar_t* p, std::uint32_t n);
    // Equality with a wide text; a null or unconvertible text is never equal.
    bool EqualsWide(const wchar_t* p, std::uint32_t n) const;

    char* m_pszData;
    std::uint32_t m_dwLength;
    std::uint32_t m_dwCapacity;
    char m_szInline[INLINE_CAPACITY + 1];
};

// --- free concatenation: the operand's text followed by the string ----------
ZYT_API ZYTString operator+(const char* psz, const ZYTString& str);
ZYT_API ZYTString operator+(const wchar_t* pwsz, const ZYTString& str);
ZYT_API ZYTString operator+(bool b, const ZYTString& str);
ZYT_API ZYTString operator+(int n, const ZYTString& str);
ZYT_API ZYTString operator+(unsigned int n, const ZYTString& str);
ZYT_API ZYTString operator+(long n, const ZYTString& str);
ZYT_API ZYTString operator+(unsigned long n, const ZYTString& str);
ZYT_API ZYTString operator+(long long n, const ZYTString& str);
ZYT_API ZYTString operator+(unsigned long long n, const ZYTString& str);
ZYT_API ZYTString operator+(float f, const ZYTString& str);
ZYT_API ZYTString operator+(double d, const ZYTString& str);
ZYT_API ZYTString operator+(long double d, const ZYTString& str);
ZYT_API ZYTString operator+(const ZYTDate& date, const ZYTString& str);
ZYT_API ZYTString operator+(const ZYTTime& time, const ZYTString& str);
ZYT_API ZYTString operator+(const ZYTDateTime& dateTime, const ZYTString& str);
ZYT_API ZYTString operator+(const ZYTVariant& var, const ZYTString& str);

// A literal on the left compares the text, not the pointers.
inline bool operator==(const char* psz, const ZYTString& str) {
    return str == psz;
}
inline bool operator!=(const char* psz, const ZYTString& str) {
    return str != psz;
}

// --- encoded copies, for output ---------------------------------------------
// The text escaped for HTML element content and attribute values (quoted
// with " or '): & < > " and ' become character references. The text is left
// as it is; use it where the page writes outside input:
//
//     <p>Hello, <%= ZYTHTMLEncode(Request.QueryString("name")) %></p>
ZYT_API ZYTString ZYTHTMLEncode(const ZYTString& str);
// The text URL-encoded as ZYTString::URLEncode does it (space to "+", every
// byte but ASCII letters and digits to "%xx"), for a value in a query string.
ZYT_API ZYTString ZYTURLEncode(const ZYTString& str);

#endif  // ZYT_STRING_H
