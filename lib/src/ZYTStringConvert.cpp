// ZYTString: text forms of booleans and numbers, wide text, numeric getters
// and the URL and HTML encodings.
#include "ZYTString.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "ZYTLocale.h"
#include "ZYTTextForm.h"
#include "ZYTWString.h"

namespace {

// The text form of each operand type, written into a local buffer of
// ZYTTextForm::BUFFER bytes; returns its length.
std::uint32_t TextOf(int n, char* buf) {
    return ZYTTextForm::Signed(n, buf);
}
std::uint32_t TextOf(long n, char* buf) {
    return ZYTTextForm::Signed(n, buf);
}
std::uint32_t TextOf(long long n, char* buf) {
    return ZYTTextForm::Signed(n, buf);
}
std::uint32_t TextOf(unsigned int n, char* buf) {
    return ZYTTextForm::Unsigned(n, buf);
}
std::uint32_t TextOf(unsigned long n, char* buf) {
    return ZYTTextForm::Unsigned(n, buf);
}
std::uint32_t TextOf(unsigned long long n, char* buf) {
    return ZYTTextForm::Unsigned(n, buf);
}
std::uint32_t TextOf(float f, char* buf) {
    return ZYTTextForm::Floating(f, ZYTTextForm::FLOAT_DIGITS, buf);
}
std::uint32_t TextOf(double d, char* buf) {
    return ZYTTextForm::Floating(d, ZYTTextForm::DOUBLE_DIGITS, buf);
}
std::uint32_t TextOf(long double d, char* buf) {
    return ZYTTextForm::Floating(static_cast<double>(d), ZYTTextForm::DOUBLE_DIGITS, buf);
}

// Case-insensitive comparison with "true" or "false" (ASCII letters only
// can fold to them).
bool EqualsNoCase(const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *word) {
            return false;
        }
    }
    return *text == '\0';
}

// Converts at most room bytes of multibyte text from the wide text in the
// current locale; dst null only measures. Returns the bytes written or
// (size_t)-1 when a character cannot be represented.
std::size_t WideToNarrow(char* dst, const wchar_t* src, std::size_t room) {
    ZYTLocale::Scope scope;
    return std::wcstombs(dst, src, room);
}

}  // namespace

// Each number operand has the same seven operations, all through its text
// form in a local buffer, so no intermediate text reaches the heap. A new
// string takes the text form straight into its own inline room, which is as
// large as the text form's buffer (pages make many: "<%= ZYTString(i) %>").
static_assert(ZYTTextForm::BUFFER <= ZYTString::INLINE_CAPACITY + 1,
              "a number's text form fits a string's inline room");
#define ZYT_STRING_NUMBER_OPERAND(T)                 \
    ZYTString::ZYTString(T n) : ZYTString() {        \
        m_dwLength = TextOf(n, m_szInline);          \
    }                                                \
    ZYTString& ZYTString::operator=(T n) {           \
        char buf[ZYTTextForm::BUFFER];               \
        AssignBytes(buf, TextOf(n, buf));            \
        return *this;                                \
    }                                                \
    ZYTString& ZYTString::operator+=(T n) {          \
        char buf[ZYTTextForm::BUFFER];               \
        AppendBytes(buf, TextOf(n, buf));            \
        return *this;                                \
    }                                                \
    ZYTString ZYTString::operator+(T n) const {      \
        ZYTString result(*this);                     \
        result += n;                                 \
        return result;                               \
    }                                                \
    ZYTString operator+(T n, const ZYTString& str) { \
        ZYTString result(n);                         \
        result += str;                               \
        return result;                               \
    }                                                \
    bool ZYTString::operator==(T n) const {          \
        char buf[ZYTTextForm::BUFFER];               \
        TextOf(n, buf);                              \
        return std::strcmp(m_pszData, buf) == 0;     \
    }

ZYT_STRING_NUMBER_OPERAND(int)
ZYT_STRING_NUMBER_OPERAND(unsigned int)
ZYT_STRING_NUMBER_OPERAND(long)
ZYT_STRING_NUMBER_OPERAND(unsigned long)
ZYT_STRING_NUMBER_OPERAND(long long)
ZYT_STRING_NUMBER_OPERAND(unsigned long long)
ZYT_STRING_NUMBER_OPERAND(float)
ZYT_STRING_NUMBER_OPERAND(double)
ZYT_STRING_NUMBER_OPERAND(long double)

#undef ZYT_STRING_NUMBER_OPERAND

// --- bool --------------------------------------------------------------------

ZYTString::ZYTString(bool b) : ZYTString() {
    AssignBytes(b ? "true" : "false", b ? 4 : 5);
}

ZYTString& ZYTString::operator=(bool b) {
    AssignBytes(b ? "true" : "false", b ? 4 : 5);
    return *this;
}

ZYTString& ZYTString::operator+=(bool b) {
    AppendBytes(b ? "true" : "false", b ? 4 : 5);
    return *this;
}

ZYTString ZYTString::operator+(bool b) const {
    ZYTString result(*this);
    result += b;
    return result;
}

ZYTString operator+(bool b, const ZYTString& str) {
    ZYTString result(b);
    result += str;
    return result;
}

bool ZYTString::operator==(bool b) const {
    return EqualsNoCase(m_pszData, b ? "true" : "false");
}

// --- wide text ---------------------------------------------------------------

bool ZYTString::AssignWide(const wchar_t* p, std::uint32_t n) {
    if (p == nullptr || n == 0) {
        Empty();
        return true;
    }
    // A character never takes more than sizeof(wchar_t) bytes in the code
    // pages of this platform; longer output is cut at that room.
    const std::uint64_t room = static_cast<std::uint64_t>(n) * sizeof(wchar_t);
    if (n <= SMALL_WIDE) {
        char buf[SMALL_WIDE * sizeof(wchar_t) + 1];
        std::size_t got = WideToNarrow(buf, p, static_cast<std::size_t>(room));
        if (got == static_cast<std::size_t>(-1)) {
            return false;
        }
        AssignBytes(buf, static_cast<std::uint32_t>(got));
        return true;
    }
    if (room > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    // Converting straight into the storage overwrites the old text: make sure
    // first that the conversion will succeed.
    if (m_dwLength != 0 && WideToNarrow(nullptr, p, 0) == static_cast<std::size_t>(-1)) {
        return false;
    }
    Reserve(static_cast<std::uint32_t>(room));
    std::size_t got = WideToNarrow(m_pszData, p, static_cast<std::size_t>(room));
    if (got == static_cast<std::size_t>(-1)) {
        Clear();  // we were empty
        return false;
    }
    if (got == 0) {
        Empty();
        return true;
    }
    m_dwLength = static_cast<std::uint32_t>(got);
    m_pszData[m_dwLength] = '\0';
    return true;
}

bool ZYTString::AppendWide(const wchar_t* p, std::uint32_t n) {
    if (p == nullptr || n == 0) {
        return true;
    }
    const std::uint64_t room = static_cast<std::uint64_t>(n) * sizeof(wchar_t);
    if (n <= SMALL_WIDE) {
        char buf[SMALL_WIDE * sizeof(wchar_t) + 1];
        std::size_t got = WideToNarrow(buf, p, static_cast<std::size_t>(room));
        if (got == static_cast<std::size_t>(-1)) {
            return false;
        }
        AppendBytes(buf, static_cast<std::uint32_t>(got));
        return true;
    }
    const std::uint64_t needed = m_dwLength + room;
    if (needed > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    Reserve(static_cast<std::uint32_t>(needed));
    std::size_t got = WideToNarrow(m_pszData + m_dwLength, p, static_cast<std::size_t>(room));
    if (got == static_cast<std::size_t>(-1)) {
        m_pszData[m_dwLength] = '\0';
        return false;
    }
    m_dwLength += static_cast<std::uint32_t>(got);
    m_pszData[m_dwLength] = '\0';
    return true;
}

bool ZYTString::EqualsWide(const wchar_t* p, std::uint32_t n) const {
    if (p == nullptr) {
        return false;
    }
    ZYTString text;
    return text.AssignWide(p, n) && text == *this;
}

static std::size_t WideLength(const wchar_t* p) {
    return p == nullptr ? 0 : std::wcslen(p);
}

ZYTString::ZYTString(const wchar_t* pwsz) : ZYTString() {
    AssignWide(pwsz, CheckedLength(WideLength(pwsz)));
}

ZYTString::ZYTString(const ZYTWString& wstr) : ZYTString() {
    // A long wide text starts with room for all of its capacity.
    if (wstr.Length() > SMALL_WIDE) {
        const std::uint64_t want = static_cast<std::uint64_t>(wstr.GetCapacity()) * sizeof(wchar_t);
        if (want > MAX_CAPACITY) {
            ThrowOutOfMemory();
        }
        SetSize(static_cast<std::uint32_t>(want));
    }
    AssignWide(wstr.GetPtr(), wstr.Length());
}

ZYTString::ZYTString(const std::wstring& wstr) : ZYTString() {
    AssignWide(wstr.c_str(), CheckedLength(wstr.size()));
}

ZYTString& ZYTString::operator=(const wchar_t* pwsz) {
    AssignWide(pwsz, CheckedLength(WideLength(pwsz)));
    return *this;
}

ZYTString& ZYTString::operator=(const ZYTWString& wstr) {
    AssignWide(wstr.GetPtr(), wstr.Length());
    return *this;
}

ZYTString& ZYTString::operator=(const std::wstring& wstr) {
    AssignWide(wstr.c_str(), CheckedLength(wstr.size()));
    return *this;
}

ZYTString& ZYTString::operator+=(const wchar_t* pwsz) {
    AppendWide(pwsz, CheckedLength(WideLength(pwsz)));
    return *this;
}

ZYTString& ZYTString::operator+=(const ZYTWString& wstr) {
    AppendWide(wstr.GetPtr(), wstr.Length());
    return *this;
}

ZYTString& ZYTString::operator+=(const std::wstring& wstr) {
    AppendWide(wstr.c_str(), CheckedLength(wstr.size()));
    return *this;
}

ZYTString ZYTString::operator+(const wchar_t* pwsz) const {
    ZYTString result(*this);
    result += pwsz;
    return result;
}

ZYTString ZYTString::operator+(const ZYTWString& wstr) const {
    ZYTString result(*this);
    result += wstr;
    return result;
}

ZYTString ZYTString::operator+(const std::wstring& wstr) const {
    ZYTString result(*this);
    result += wstr;
    return result;
}

ZYTString operator+(const wchar_t* pwsz, const ZYTString& str) {
    ZYTString result(pwsz);
    result += str;
    return result;
}

bool ZYTString::operator==(const wchar_t* pwsz) const {
    return EqualsWide(pwsz, CheckedLength(WideLength(pwsz)));
}

bool ZYTString::operator==(const ZYTWString& wstr) const {
    return EqualsWide(wstr.GetPtr(), wstr.Length());
}

bool ZYTString::operator==(const std::wstring& wstr) const {
    return EqualsWide(wstr.c_str(), CheckedLength(wstr.size()));
}

// --- numeric getters -----------------------------------------------------------

int ZYTString::GetIntVal() const {
    // Out-of-range values saturate instead of wrapping.
    long long n = strtoll_l(m_pszData, nullptr, 10, ZYTLocale::Current());
    if (n > INT_MAX) {
        return INT_MAX;
    }
    if (n < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(n);
}

long long ZYTString::GetInt64Val() const {
    return strtoll_l(m_pszData, nullptr, 10, ZYTLocale::Current());
}

double ZYTString::GetDoubleVal() const {
    return strtod_l(m_pszData, nullptr, ZYTLocale::Current());
}

// --- URL encoding --------------------------------------------------------------

void ZYTString::URLEncode() {
    if (m_dwLength == 0) {
        return;
    }
    const std::uint64_t want3 = 3ull * m_dwLength;
    if (want3 > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    const std::uint32_t capacity =
        want3 > INLINE_CAPACITY ? static_cast<std::uint32_t>(want3) : INLINE_CAPACITY;
    static const char hex[] = "0123456789abcdef";
    // A short result is built on the stack and ends in the inline buffer, so
    // no heap block is made for it; the capacity is the same either way.
    char small[INLINE_CAPACITY + 1];
    char* out = small;
    if (capacity > INLINE_CAPACITY) {
        out = static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity) + 1));
        if (out == nullptr) {
            ThrowOutOfMemory();
        }
    }
    std::uint32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(m_pszData); *p != 0; ++p) {
        unsigned char c = *p;
        if (c == ' ') {
            out[n++] = '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '%';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 15];
        }
    }
    out[n] = '\0';
    if (out == small) {
        std::memcpy(m_szInline, small, n + 1);
        if (!IsInline()) {
            std::free(m_pszData);
        }
        m_pszData = m_szInline;
    } else {
        if (!IsInline()) {
            std::free(m_pszData);
        }
        m_pszData = out;
    }
    m_dwCapacity = capacity;
    m_dwLength = n;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void ZYTString::URLDecode() {
    if (m_dwLength == 0) {
        return;
    }
    char* out = m_pszData;
    const char* p = m_pszData;
    while (*p != '\0') {
        if (*p == '+') {
            *out++ = ' ';
            ++p;
        } else if (*p == '%' && p[1] != '\0' && p[2] != '\0') {
            // The value of the leading hexadecimal digits of the next two
            // characters; none gives a zero byte.
            int value = 0;
            int hi = HexValue(p[1]);
            if (hi >= 0) {
                value = hi;
                int lo = HexValue(p[2]);
                if (lo >= 0) {
                    value = value * 16 + lo;
                }
            }
            *out++ = static_cast<char>(value);
            p += 3;
        } else {
            // Also a "%" with fewer than two characters after it: the text
            // ends there, so it is kept as it stands.
            *out++ = *p++;
        }
    }
    *out = '\0';
    m_dwLength = static_cast<std::uint32_t>(out - m_pszData);
}

// --- HTML encoding -------------------------------------------------------------

namespace {

// Appends the n bytes at p to out with & < > " (and ' when bApostrophe)
// written as character references; the runs between them in one step each.
void AppendHTMLEncoded(ZYTString& out, const char* p, std::uint32_t n, bool bApostrophe) {
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* ref = nullptr;
        switch (p[i]) {
            case '&': ref = "&amp;"; break;
            case '<': ref = "&lt;"; break;
            case '>': ref = "&gt;"; break;
            case '"': ref = "&quot;"; break;
            case '\'': ref = bApostrophe ? "&#39;" : nullptr; break;
            default: break;
        }
        if (ref == nullptr) {
            continue;
        }
        out.Add(p + start, i - start);
        out += ref;
        start = i + 1;
    }
    out.Add(p + start, n - start);
}

}  // namespace

void ZYTString::HTMLEncode() {
    // One pass over the text (a page encodes every value it shows); a text
    // without any of the four characters stays as it is.
    if (std::strpbrk(m_pszData, "&<>\"") == nullptr && std::strlen(m_pszData) == m_dwLength) {
        return;
    }
    ZYTString out;
    AppendHTMLEncoded(out, m_pszData, m_dwLength, false);
    *this = std::move(out);
}

ZYTString ZYTHTMLEncode(const ZYTString& str) {
    ZYTString out;
    AppendHTMLEncoded(out, str.GetPtr(), str.Length(), true);
    return out;
}

ZYTString ZYTURLEncode(const ZYTString& str) {
    ZYTString out(str);
    out.URLEncode();
    return out;
}

void ZYTString::HTMLDecode() {
    Replace("&lt;", "<", 0);
    Replace("&gt;", ">", 0);
    Replace("&quot;", "\"", 0);
    Replace("&nbsp;", " ", 0);
    Replace("&amp;", "&", 0);
}
