// ZYTWString: text forms of booleans and numbers, narrow text, numeric
// getters and the HTML encoding.
#include "ZYTWString.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "ZYTLocale.h"
#include "ZYTTextForm.h"

namespace {

// The wide text form of each operand type, written into a local buffer of
// ZYTTextForm::BUFFER characters; returns its length.
std::uint32_t TextOf(int n, wchar_t* buf) {
    // Each operand type has its own overload, so overload resolution picks the exact formatting
    // routine: signed types go through Signed and unsigned through Unsigned. A value such as
    // 4294967295u therefore never passes through a signed path.
    return ZYTTextForm::Signed(n, buf);
}
std::uint32_t TextOf(long n, wchar_t* buf) {
    return ZYTTextForm::Signed(n, buf);
}
std::uint32_t TextOf(long long n, wchar_t* buf) {
    return ZYTTextForm::Signed(n, buf);
}
std::uint32_t TextOf(unsigned int n, wchar_t* buf) {
    return ZYTTextForm::Unsigned(n, buf);
}
std::uint32_t TextOf(unsigned long n, wchar_t* buf) {
    return ZYTTextForm::Unsigned(n, buf);
}
std::uint32_t TextOf(unsigned long long n, wchar_t* buf) {
    return ZYTTextForm::Unsigned(n, buf);
}
std::uint32_t TextOf(float f, wchar_t* buf) {
    // Floats use FLOAT_DIGITS and doubles use DOUBLE_DIGITS, which is why 1.0f / 3 prints as
    // 0.3333333 and 1.0 / 3 prints as 0.333333333333333.
    return ZYTTextForm::Floating(f, ZYTTextForm::FLOAT_DIGITS, buf);
}
std::uint32_t TextOf(double d, wchar_t* buf) {
    return ZYTTextForm::Floating(d, ZYTTextForm::DOUBLE_DIGITS, buf);
}
std::uint32_t TextOf(long double d, wchar_t* buf) {
    // A long double is narrowed to double and uses the double digit count, so any precision beyond
    // a double does not appear in the text.
    return ZYTTextForm::Floating(static_cast<double>(d), ZYTTextForm::DOUBLE_DIGITS, buf);
}

// Case-insensitive comparison with "true" or "false" (ASCII letters only
// can fold to them).
bool EqualsNoCase(const wchar_t* text, const wchar_t* word) {
    // The loop runs over word, and only the letters A to Z are folded, so a non-ASCII letter never
    // matches. If text is shorter, its zero character meets a nonzero letter of word and the
    // comparison fails.
    for (; *word != L'\0'; ++text, ++word) {
        wchar_t c = *text;
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        if (c != *word) {
            return false;
        }
    }
    // The two are equal only if text ends exactly where word ends: "TRUE" matches "true", but
    // "truex" does not.
    return *text == L'\0';
}

// Converts the multibyte text (up to its first zero byte) in the current
// locale into at most room characters; dst null only measures. Returns the
// characters written or (size_t)-1 when the bytes are not valid text.
std::size_t NarrowToWide(wchar_t* dst, const char* src, std::size_t room) {
    // The scope object stays alive for the whole mbstowcs call. mbstowcs stops at the first zero
    // byte or after room characters; when it stops on room it writes no terminator.
    ZYTLocale::Scope scope;
    return std::mbstowcs(dst, src, room);
}

}  // namespace

// Each number operand has the same seven operations, all through its text
// form in a local buffer, so no intermediate text reaches the heap.
#define ZYT_WSTRING_NUMBER_OPERAND(T)                   \
    ZYTWString::ZYTWString(T n) : ZYTWString() {        \
        wchar_t buf[ZYTTextForm::BUFFER];               \
        AssignChars(buf, TextOf(n, buf));               \
    }                                                   \
    ZYTWString& ZYTWString::operator=(T n) {            \
        wchar_t buf[ZYTTextForm::BUFFER];               \
        AssignChars(buf, TextOf(n, buf));               \
        return *this;                                   \
    }                                                   \
    ZYTWString& ZYTWString::operator+=(T n) {           \
        wchar_t buf[ZYTTextForm::BUFFER];               \
        AppendChars(buf, TextOf(n, buf));               \
        return *this;                                   \
    }                                                   \
    ZYTWString ZYTWString::operator+(T n) const {       \
        ZYTWString result(*this);                       \
        result += n;                                    \
        return result;                                  \
    }                                                   \
    ZYTWString operator+(T n, const ZYTWString& wstr) { \
        ZYTWString result(n);                           \
        result += wstr;                                 \
        return result;                                  \
    }                                                   \
    bool ZYTWString::operator==(T n) const {            \
        wchar_t buf[ZYTTextForm::BUFFER];               \
        TextOf(n, buf);                                 \
        return std::wcscmp(m_pwszData, buf) == 0;       \
    }

// Each expansion defines the members for one type. Equality compares the exact text form, so L"07"
// == 7 is false, and L"2" == 2.0 is true because 2.0 prints as "2".
ZYT_WSTRING_NUMBER_OPERAND(int)
ZYT_WSTRING_NUMBER_OPERAND(unsigned int)
ZYT_WSTRING_NUMBER_OPERAND(long)
ZYT_WSTRING_NUMBER_OPERAND(unsigned long)
ZYT_WSTRING_NUMBER_OPERAND(long long)
ZYT_WSTRING_NUMBER_OPERAND(unsigned long long)
ZYT_WSTRING_NUMBER_OPERAND(float)
ZYT_WSTRING_NUMBER_OPERAND(double)
ZYT_WSTRING_NUMBER_OPERAND(long double)

#undef ZYT_WSTRING_NUMBER_OPERAND

// --- bool --------------------------------------------------------------------

ZYTWString::ZYTWString(bool b) : ZYTWString() {
    // The lengths 4 and 5 match the two literals, so AssignChars needs no length scan.
    AssignChars(b ? L"true" : L"false", b ? 4 : 5);
}

ZYTWString& ZYTWString::operator=(bool b) {
    AssignChars(b ? L"true" : L"false", b ? 4 : 5);
    return *this;
}

ZYTWString& ZYTWString::operator+=(bool b) {
    AppendChars(b ? L"true" : L"false", b ? 4 : 5);
    return *this;
}

ZYTWString ZYTWString::operator+(bool b) const {
    ZYTWString result(*this);
    result += b;
    return result;
}

ZYTWString operator+(bool b, const ZYTWString& wstr) {
    ZYTWString result(b);
    result += wstr;
    return result;
}

bool ZYTWString::operator==(bool b) const {
    // Unlike numeric equality, bool equality ignores ASCII case: "False" == false holds, while "1"
    // == true does not.
    return EqualsNoCase(m_pwszData, b ? L"true" : L"false");
}

// --- narrow text -------------------------------------------------------------

bool ZYTWString::AssignNarrow(const char* p, std::uint32_t n) {
    // A null text or a zero length empties the string and counts as success.
    if (p == nullptr || n == 0) {
        Empty();
        return true;
    }
    // A byte never yields more than one character: n characters of room.
    if (n <= INLINE_CAPACITY) {
        // got never exceeds n, and n never exceeds INLINE_CAPACITY; the extra slot holds the
        // terminator mbstowcs writes when the text ends early. Converting into a local buffer
        // first means a failure leaves the current text untouched.
        wchar_t buf[INLINE_CAPACITY + 1];
        std::size_t got = NarrowToWide(buf, p, n);
        if (got == static_cast<std::size_t>(-1)) {
            return false;
        }
        AssignChars(buf, static_cast<std::uint32_t>(got));
        return true;
    }
    // Converting straight into the storage overwrites the old text: make sure
    // first that the conversion will succeed.
    if (m_dwLength != 0 && NarrowToWide(nullptr, p, 0) == static_cast<std::size_t>(-1)) {
        return false;
    }
    Reserve(n);
    std::size_t got = NarrowToWide(m_pwszData, p, n);
    if (got == static_cast<std::size_t>(-1)) {
        Clear();  // we were empty
        return false;
    }
    // A text whose first byte is zero yields no characters, and the string is then made empty
    // through Empty.
    if (got == 0) {
        Empty();
        return true;
    }
    m_dwLength = static_cast<std::uint32_t>(got);
    // mbstowcs writes no terminator when it fills all n characters, so the terminator is always
    // written here.
    m_pwszData[m_dwLength] = L'\0';
    return true;
}

bool ZYTWString::AppendNarrow(const char* p, std::uint32_t n) {
    // A null text or a zero length leaves the text as it is and reports success.
    if (p == nullptr || n == 0) {
        return true;
    }
    // Short texts are converted into a local buffer and appended only on success, so an invalid
    // byte leaves the text unchanged.
    if (n <= INLINE_CAPACITY) {
        wchar_t buf[INLINE_CAPACITY + 1];
        std::size_t got = NarrowToWide(buf, p, n);
        if (got == static_cast<std::size_t>(-1)) {
            return false;
        }
        AppendChars(buf, static_cast<std::uint32_t>(got));
        return true;
    }
    // The sum is taken in 64 bits so it cannot wrap before the check. For example, 0xFFFFFFF0 +
    // 0x20 would wrap to 0x10 in 32 bits.
    const std::uint64_t needed = static_cast<std::uint64_t>(m_dwLength) + n;
    if (needed > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    Reserve(static_cast<std::uint32_t>(needed));
    // The conversion writes after the current end and leaves the old characters alone, so no
    // measuring pass is needed here.
    std::size_t got = NarrowToWide(m_pwszData + m_dwLength, p, n);
    if (got == static_cast<std::size_t>(-1)) {
        // A failed conversion may already have written characters after the old end. Putting the
        // terminator back at m_dwLength hides them and restores the old text.
        m_pwszData[m_dwLength] = L'\0';
        return false;
    }
    m_dwLength += static_cast<std::uint32_t>(got);
    m_pwszData[m_dwLength] = L'\0';
    return true;
}

bool ZYTWString::EqualsNarrow(const char* p, std::uint32_t n) const {
    // A null text never equals any string, not even an empty one.
    if (p == nullptr) {
        return false;
    }
    ZYTWString text;
    // Bytes that fail to convert make the result unequal instead of raising an error.
    return text.AssignNarrow(p, n) && text == *this;
}

static std::size_t NarrowLength(const char* p) {
    // A null pointer counts as length 0, which makes AssignNarrow empty the string.
    return p == nullptr ? 0 : std::strlen(p);
}

ZYTWString::ZYTWString(const char* psz) : ZYTWString() {
    // The result is dropped, so a null or unconvertible text leaves the new string empty.
    AssignNarrow(psz, CheckedLength(NarrowLength(psz)));
}

ZYTWString::ZYTWString(const ZYTString& str) : ZYTWString() {
    AssignNarrow(str.GetPtr(), str.Length());
}

ZYTWString::ZYTWString(const std::string& str) : ZYTWString() {
    AssignNarrow(str.c_str(), CheckedLength(str.size()));
}

ZYTWString& ZYTWString::operator=(const char* psz) {
    // The result is dropped: an invalid text keeps the previous contents, while a null pointer
    // empties the string.
    AssignNarrow(psz, CheckedLength(NarrowLength(psz)));
    return *this;
}

ZYTWString& ZYTWString::operator=(const ZYTString& str) {
    AssignNarrow(str.GetPtr(), str.Length());
    return *this;
}

ZYTWString& ZYTWString::operator=(const std::string& str) {
    AssignNarrow(str.c_str(), CheckedLength(str.size()));
    return *this;
}

ZYTWString& ZYTWString::operator+=(const char* psz) {
    // The result is dropped, so a failed conversion appends nothing.
    AppendNarrow(psz, CheckedLength(NarrowLength(psz)));
    return *this;
}

ZYTWString& ZYTWString::operator+=(const ZYTString& str) {
    AppendNarrow(str.GetPtr(), str.Length());
    return *this;
}

ZYTWString& ZYTWString::operator+=(const std::string& str) {
    AppendNarrow(str.c_str(), CheckedLength(str.size()));
    return *this;
}

ZYTWString ZYTWString::operator+(const char* psz) const {
    ZYTWString result(*this);
    result += psz;
    return result;
}

ZYTWString ZYTWString::operator+(const ZYTString& str) const {
    ZYTWString result(*this);
    result += str;
    return result;
}

ZYTWString ZYTWString::operator+(const std::string& str) const {
    ZYTWString result(*this);
    result += str;
    return result;
}

ZYTWString operator+(const char* psz, const ZYTWString& wstr) {
    // The narrow text is converted first; if that fails, the result holds only the characters of
    // wstr.
    ZYTWString result(psz);
    result += wstr;
    return result;
}

ZYTWString operator+(const std::string& str, const ZYTWString& wstr) {
    ZYTWString result(str);
    result += wstr;
    return result;
}

bool ZYTWString::operator==(const char* psz) const {
    return EqualsNarrow(psz, CheckedLength(NarrowLength(psz)));
}

bool ZYTWString::operator==(const ZYTString& str) const {
    return EqualsNarrow(str.GetPtr(), str.Length());
}

bool ZYTWString::operator==(const std::string& str) const {
    return EqualsNarrow(str.c_str(), CheckedLength(str.size()));
}

// --- numeric getters -----------------------------------------------------------

int ZYTWString::GetIntVal() const {
    // Out-of-range values saturate instead of wrapping.
    long long n = wcstoll_l(m_pwszData, nullptr, 10, ZYTLocale::Current());
    // wcstoll_l skips leading white space and stops at the first non-digit: " 12abc" gives 12,
    // "abc" gives 0 and "1.5e3" gives 1. A value such as -9999999999 then saturates to INT_MIN.
    if (n > INT_MAX) {
        return INT_MAX;
    }
    if (n < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(n);
}

long long ZYTWString::GetInt64Val() const {
    // There is no clamping beyond wcstoll_l's own saturation at the long long limits.
    return wcstoll_l(m_pwszData, nullptr, 10, ZYTLocale::Current());
}

double ZYTWString::GetDoubleVal() const {
    // The decimal separator follows the current locale: under de_DE.UTF-8, "2,5" gives 2.5.
    return wcstod_l(m_pwszData, nullptr, ZYTLocale::Current());
}

// --- HTML encoding -------------------------------------------------------------

void ZYTWString::HTMLEncode() {
    // The & is replaced first, so the & of the entities added next is not encoded again: "<"
    // becomes "&lt;", not "&amp;lt;". A count of 0 replaces every match, and single quotes are
    // left as they are.
    Replace(L"&", L"&amp;", 0);
    Replace(L"<", L"&lt;", 0);
    Replace(L">", L"&gt;", 0);
    Replace(L"\"", L"&quot;", 0);
}

void ZYTWString::HTMLDecode() {
    // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" rather than "<". &nbsp; becomes a plain
    // space, which HTMLEncode does not turn back.
    Replace(L"&lt;", L"<", 0);
    Replace(L"&gt;", L">", 0);
    Replace(L"&quot;", L"\"", 0);
    Replace(L"&nbsp;", L" ", 0);
    Replace(L"&amp;", L"&", 0);
}
