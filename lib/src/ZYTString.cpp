// ZYTString: storage, growth, assignment, appending, access, comparison,
// search, editing, case and locale of the narrow string. The text forms of
// numbers, wide text and the encodings are in ZYTStringConvert.cpp.
#include "ZYTString.h"

#include <cstdlib>
#include <cstring>

#include "ZYTException.h"
#include "ZYTLocale.h"
#include "ZYTWString.h"

ZYTString::ZYTString() noexcept
    : m_pszData(m_szInline), m_dwLength(0), m_dwCapacity(INLINE_CAPACITY) {
    m_szInline[0] = '\0';
}

ZYTString::ZYTString(const ZYTString& str) : ZYTString() {
    // A copy starts with twice the source's room so it can grow at once.
    if (str.m_dwLength > INLINE_CAPACITY) {
        std::uint64_t want = 2ull * str.m_dwCapacity;
        if (want > MAX_CAPACITY) {
            ThrowOutOfMemory();
        }
        SetSize(static_cast<std::uint32_t>(want));
    }
    std::memcpy(m_pszData, str.m_pszData, str.m_dwLength + 1);
    m_dwLength = str.m_dwLength;
}

ZYTString::ZYTString(ZYTString&& str) noexcept : ZYTString() {
    if (str.IsInline()) {
        std::memcpy(m_szInline, str.m_szInline, str.m_dwLength + 1);
        m_dwLength = str.m_dwLength;
    } else {
        m_pszData = str.m_pszData;
        m_dwLength = str.m_dwLength;
        m_dwCapacity = str.m_dwCapacity;
        str.m_pszData = str.m_szInline;
        str.m_dwCapacity = INLINE_CAPACITY;
    }
    str.m_dwLength = 0;
    str.m_pszData[0] = '\0';
}

ZYTString::ZYTString(const char* psz) : ZYTString() {
    if (psz != nullptr) {
        AssignBytes(psz, CheckedLength(std::strlen(psz)));
    }
}

ZYTString::ZYTString(const std::string& str) : ZYTString() {
    AssignBytes(str.data(), CheckedLength(str.size()));
}

ZYTString::~ZYTString() {
    if (!IsInline()) {
        std::free(m_pszData);
    }
}

// --- storage -----------------------------------------------------------------

void ZYTString::SetSize(std::uint32_t n) {
    if (n > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    if (n == m_dwCapacity) {
        return;
    }
    if (IsInline()) {
        if (n <= INLINE_CAPACITY) {
            return;
        }
        char* p = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
        if (p == nullptr) {
            ThrowOutOfMemory();
        }
        std::memcpy(p, m_szInline, m_dwLength + 1);
        m_pszData = p;
        m_dwCapacity = n;
        return;
    }
    if (n <= INLINE_CAPACITY) {
        if (m_dwLength > n) {
            m_dwLength = n;
        }
        std::memcpy(m_szInline, m_pszData, m_dwLength);
        std::free(m_pszData);
        m_pszData = m_szInline;
        m_dwCapacity = INLINE_CAPACITY;
        m_pszData[m_dwLength] = '\0';
        return;
    }
    char* p = static_cast<char*>(std::realloc(m_pszData, static_cast<std::size_t>(n) + 1));
    if (p == nullptr) {
        ThrowOutOfMemory();
    }
    m_pszData = p;
    if (m_dwLength > n) {
        m_dwLength = n;
    }
    m_pszData[m_dwLength] = '\0';
    m_dwCapacity = n;
}

void ZYTString::Reserve(std::uint32_t dwNeeded) {
    if (m_dwCapacity < dwNeeded) {
        // 2 x needed, computed wide so that a huge request fails as out of
        // memory instead of wrapping around.
        std::uint64_t want = 2ull * dwNeeded;
        if (want > MAX_CAPACITY) {
            ThrowOutOfMemory();
        }
        SetSize(static_cast<std::uint32_t>(want));
    }
}

void ZYTString::AssignBytes(const char* p, std::uint32_t n) {
    // Our own text: nothing to do. A pointer further into our text needs no
    // growth (n fits in the length) and memmove copes with the overlap.
    if (p == m_pszData) {
        return;
    }
    if (n == 0) {
        Empty();
        return;
    }
    Reserve(n);
    std::memmove(m_pszData, p, n);
    m_dwLength = n;
    m_pszData[n] = '\0';
}

void ZYTString::AppendBytes(const char* p, std::uint32_t n) {
    if (p == nullptr || n == 0) {
        return;
    }
    std::uint64_t needed = static_cast<std::uint64_t>(m_dwLength) + n;
    if (needed > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    if (p >= m_pszData && p <= m_pszData + m_dwLength) {
        // Appending (part of) our own text: the storage may move while
        // growing, so read it again afterwards from the same offset.
        std::size_t offset = static_cast<std::size_t>(p - m_pszData);
        Reserve(static_cast<std::uint32_t>(needed));
        std::memmove(m_pszData + m_dwLength, m_pszData + offset, n);
    } else {
        Reserve(static_cast<std::uint32_t>(needed));
        std::memcpy(m_pszData + m_dwLength, p, n);
    }
    m_dwLength = static_cast<std::uint32_t>(needed);
    m_pszData[m_dwLength] = '\0';
}

void ZYTString::Empty() noexcept {
    if (!IsInline()) {
        std::free(m_pszData);
        m_pszData = m_szInline;
        m_dwCapacity = INLINE_CAPACITY;
    }
    m_dwLength = 0;
    m_pszData[0] = '\0';
}

void ZYTString::Clear() noexcept {
    m_dwLength = 0;
    m_pszData[0] = '\0';
}

void ZYTString::Add(const void* pBytes, std::uint32_t dwCount) {
    AppendBytes(static_cast<const char*>(pBytes), dwCount);
}

// --- assignment ----------------------------------------------------------------

ZYTString& ZYTString::operator=(const ZYTString& str) {
    if (&str != this) {
        AssignBytes(str.m_pszData, str.m_dwLength);
    }
    return *this;
}

ZYTString& ZYTString::operator=(ZYTString&& str) noexcept {
    if (&str == this) {
        return *this;
    }
    // Take the other block over only where a copy would have had to grow the
    // storage anyway; otherwise our larger storage stays in use.
    if (!str.IsInline() && m_dwCapacity < str.m_dwLength) {
        if (!IsInline()) {
            std::free(m_pszData);
        }
        m_pszData = str.m_pszData;
        m_dwLength = str.m_dwLength;
        m_dwCapacity = str.m_dwCapacity;
        str.m_pszData = str.m_szInline;
        str.m_dwCapacity = INLINE_CAPACITY;
        str.m_dwLength = 0;
        str.m_szInline[0] = '\0';
        return *this;
    }
    if (str.m_dwLength == 0) {
        Empty();
    } else {
        // Fits: m_dwCapacity >= length, or the source is inline (<= 64).
        std::memcpy(m_pszData, str.m_pszData, str.m_dwLength + 1);
        m_dwLength = str.m_dwLength;
    }
    return *this;
}

ZYTString& ZYTString::operator=(const char* psz) {
    if (psz != nullptr) {
        AssignBytes(psz, CheckedLength(std::strlen(psz)));
    }
    return *this;
}

ZYTString& ZYTString::operator=(const std::string& str) {
    AssignBytes(str.data(), CheckedLength(str.size()));
    return *this;
}

// --- appending -------------------------------------------------------------------

ZYTString& ZYTString::operator+=(char c) {
    if (m_dwLength + 1 > m_dwCapacity) {
        Reserve(m_dwLength + 1);
    }
    m_pszData[m_dwLength++] = c;
    m_pszData[m_dwLength] = '\0';
    return *this;
}

ZYTString& ZYTString::operator+=(const ZYTString& str) {
    AppendBytes(str.m_pszData, str.m_dwLength);
    return *this;
}

ZYTString& ZYTString::operator+=(const char* psz) {
    if (psz != nullptr) {
        AppendBytes(psz, CheckedLength(std::strlen(psz)));
    }
    return *this;
}

ZYTString& ZYTString::operator+=(const std::string& str) {
    AppendBytes(str.data(), CheckedLength(str.size()));
    return *this;
}

// --- concatenation ---------------------------------------------------------------

ZYTString ZYTString::operator+(const ZYTString& str) const {
    ZYTString result(*this);
    result += str;
    return result;
}

ZYTString ZYTString::operator+(const char* psz) const {
    ZYTString result(*this);
    result += psz;
    return result;
}

ZYTString ZYTString::operator+(const std::string& str) const {
    ZYTString result(*this);
    result += str;
    return result;
}

ZYTString operator+(const char* psz, const ZYTString& str) {
    ZYTString result(psz);
    result += str;
    return result;
}

// --- comparison ------------------------------------------------------------------

bool ZYTString::operator==(const char* psz) const {
    if (psz == nullptr) {
        return false;
    }
    std::size_t n = std::strlen(psz);
    return n == m_dwLength && std::memcmp(m_pszData, psz, n) == 0;
}

bool ZYTString::operator==(const ZYTString& str) const {
    return m_dwLength == str.m_dwLength && std::memcmp(m_pszData, str.m_pszData, m_dwLength) == 0;
}

bool ZYTString::operator==(const std::string& str) const {
    return m_dwLength == str.size() && std::memcmp(m_pszData, str.data(), m_dwLength) == 0;
}

// A null text orders as the empty text instead of crashing.
static inline const char* OrNone(const char* psz) {
    return psz != nullptr ? psz : "";
}

bool ZYTString::operator<(const ZYTString& str) const {
    return std::strcmp(m_pszData, str.m_pszData) < 0;
}
bool ZYTString::operator<(const char* psz) const {
    return std::strcmp(m_pszData, OrNone(psz)) < 0;
}
bool ZYTString::operator>(const ZYTString& str) const {
    return std::strcmp(m_pszData, str.m_pszData) > 0;
}
bool ZYTString::operator>(const char* psz) const {
    return std::strcmp(m_pszData, OrNone(psz)) > 0;
}
bool ZYTString::operator<=(const ZYTString& str) const {
    return std::strcmp(m_pszData, str.m_pszData) <= 0;
}
bool ZYTString::operator<=(const char* psz) const {
    return std::strcmp(m_pszData, OrNone(psz)) <= 0;
}
bool ZYTString::operator>=(const ZYTString& str) const {
    return std::strcmp(m_pszData, str.m_pszData) >= 0;
}
bool ZYTString::operator>=(const char* psz) const {
    return std::strcmp(m_pszData, OrNone(psz)) >= 0;
}

int ZYTString::CompareNoCase(const ZYTString& str) const {
    return CompareNoCase(str.m_pszData);
}

int ZYTString::CompareNoCase(const char* psz) const {
    psz = OrNone(psz);
    // Collation with case ignored works on characters, not bytes: compare
    // the wide forms, so that letters beyond ASCII fold in multibyte code
    // pages too.
    ZYTWString left;
    ZYTWString right;
    if (left.AssignNarrow(m_pszData, CheckedLength(std::strlen(m_pszData))) &&
        right.AssignNarrow(psz, CheckedLength(std::strlen(psz)))) {
        return left.CompareNoCase(right);
    }
    // Bytes that are not text in the current code page: fold them one by one.
    ZYTString a(m_pszData);
    ZYTString b(psz);
    a.LowerCase();
    b.LowerCase();
    return strcoll_l(a.m_pszData, b.m_pszData, ZYTLocale::Current());
}

// --- access and editing ------------------------------------------------------------

char ZYTString::GetChar(std::uint32_t i) const {
    if (i > m_dwLength) {
        ThrowOutOfRange();
    }
    return m_pszData[i];
}

void ZYTString::SetChar(std::uint32_t i, char c) {
    if (i >= m_dwLength) {
        ThrowOutOfRange();
    }
    m_pszData[i] = c;
}

std::uint32_t ZYTString::Find(const char* psz, std::uint32_t dwStart) const {
    if (psz == nullptr || dwStart >= m_dwLength) {
        return ZYT_NPOS;
    }
    const char* hit = std::strstr(m_pszData + dwStart, psz);
    return hit == nullptr ? ZYT_NPOS : static_cast<std::uint32_t>(hit - m_pszData);
}

std::uint32_t ZYTString::Find(const ZYTString& str, std::uint32_t dwStart) const {
    return Find(str.m_pszData, dwStart);
}

ZYTString ZYTString::Mid(std::uint32_t dwStart, std::uint32_t dwCount) const {
    ZYTString result;
    if (dwCount == 0) {
        return result;
    }
    if (dwStart >= m_dwLength || dwCount > m_dwLength - dwStart) {
        ThrowOutOfRange();
    }
    result.AppendBytes(m_pszData + dwStart, dwCount);
    return result;
}

// First occurrence of what (whatLen > 0) in [from, end), or null. Each
// search reads only up to its hit, which keeps Replace linear.
static const char* Search(const char* from, const char* end, const char* what,
                          std::size_t whatLen) {
    while (static_cast<std::size_t>(end - from) >= whatLen) {
        const char* p = static_cast<const char*>(
            std::memchr(from, what[0], static_cast<std::size_t>(end - from) - whatLen + 1));
        if (p == nullptr) {
            return nullptr;
        }
        if (std::memcmp(p + 1, what + 1, whatLen - 1) == 0) {
            return p;
        }
        from = p + 1;
    }
    return nullptr;
}

std::uint32_t ZYTString::Replace(const ZYTString& strWhat, const ZYTString& strWith,
                                 std::uint32_t dwCount) {
    // Either operand may be this string itself: work from a copy then.
    const ZYTString* pWhat = &strWhat;
    const ZYTString* pWith = &strWith;
    ZYTString whatCopy;
    ZYTString withCopy;
    if (pWhat == this) {
        whatCopy = strWhat;
        pWhat = &whatCopy;
    }
    if (pWith == this) {
        withCopy = strWith;
        pWith = &withCopy;
    }
    // The search text is zero-terminated: one starting with a zero byte is
    // empty and replaces nothing (it would be found everywhere).
    const char* what = pWhat->m_pszData;
    const std::size_t whatLen = std::strlen(what);
    if (whatLen == 0) {
        return 0;
    }
    const char* with = pWith->m_pszData;
    const std::size_t withLen = pWith->m_dwLength;
    const std::uint32_t limit = dwCount == 0 ? ZYT_NPOS : dwCount;
    const char* const end = m_pszData + std::strlen(m_pszData);  // the searched text

    // Occurrences are found left to right in the original text, each search
    // resuming after the previous occurrence, so inserted text is never
    // searched. The work is linear: the text is rewritten once, not moved
    // once per occurrence.
    if (withLen <= whatLen) {
        // Shrinks or keeps the length: compact in place, writing behind the
        // point being searched.
        char* out = nullptr;
        const char* rest = m_pszData;  // first byte not yet handled
        std::uint32_t replaced = 0;
        while (replaced < limit && static_cast<std::size_t>(rest - m_pszData) < m_dwLength) {
            const char* hit = Search(rest, end, what, whatLen);
            if (hit == nullptr) {
                break;
            }
            if (out == nullptr) {
                out = const_cast<char*>(hit);
            } else {
                std::memmove(out, rest, static_cast<std::size_t>(hit - rest));
                out += hit - rest;
            }
            std::memcpy(out, with, withLen);
            out += withLen;
            rest = hit + whatLen;
            ++replaced;
        }
        if (replaced != 0) {
            // The tail, terminator included.
            std::size_t tail = m_dwLength - static_cast<std::size_t>(rest - m_pszData) + 1;
            std::memmove(out, rest, tail);
            m_dwLength = static_cast<std::uint32_t>(out - m_pszData + tail - 1);
        }
        return replaced;
    }

    // Grows: count the occurrences and follow the growth rule step by step,
    // as if each replacement made its own room, to find the final capacity.
    const std::size_t delta = withLen - whatLen;
    std::uint32_t found = 0;
    std::uint64_t length = m_dwLength;
    std::uint64_t capacity = m_dwCapacity;
    for (const char* rest = m_pszData; found < limit;) {
        if (static_cast<std::size_t>(rest - m_pszData) >= m_dwLength) {
            break;
        }
        const char* hit = Search(rest, end, what, whatLen);
        if (hit == nullptr) {
            break;
        }
        ++found;
        length += delta;
        if (capacity < length) {
            capacity = 2 * length;
            if (capacity > MAX_CAPACITY) {
                ThrowOutOfMemory();
            }
        }
        rest = hit + whatLen;
    }
    if (found == 0) {
        return 0;
    }
    // Build the result in a scratch block, then make room and copy it in.
    char* scratch = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (scratch == nullptr) {
        ThrowOutOfMemory();
    }
    char* out = scratch;
    const char* rest = m_pszData;
    for (std::uint32_t i = 0; i < found; ++i) {
        const char* hit = Search(rest, end, what, whatLen);
        std::memcpy(out, rest, static_cast<std::size_t>(hit - rest));
        out += hit - rest;
        std::memcpy(out, with, withLen);
        out += withLen;
        rest = hit + whatLen;
    }
    std::memcpy(out, rest, m_dwLength - static_cast<std::size_t>(rest - m_pszData) + 1);
    try {
        SetSize(static_cast<std::uint32_t>(capacity));
    } catch (...) {
        std::free(scratch);
        throw;
    }
    std::memcpy(m_pszData, scratch, static_cast<std::size_t>(length) + 1);
    std::free(scratch);
    m_dwLength = static_cast<std::uint32_t>(length);
    return found;
}

void ZYTString::UpperCase() {
    locale_t loc = ZYTLocale::Current();
    for (char* p = m_pszData; *p != '\0'; ++p) {
        *p = static_cast<char>(toupper_l(static_cast<unsigned char>(*p), loc));
    }
}

void ZYTString::LowerCase() {
    locale_t loc = ZYTLocale::Current();
    for (char* p = m_pszData; *p != '\0'; ++p) {
        *p = static_cast<char>(tolower_l(static_cast<unsigned char>(*p), loc));
    }
}

bool ZYTString::SetLocale(const ZYTString& strName) {
    return ZYTLocale::Set(strName.m_pszData);
}
