// ZYTString: storage, growth, assignment, appending, access, comparison,
// search and editing of the narrow string.
#include "ZYTString.h"

#include <cstdlib>
#include <cstring>

#include "ZYTException.h"

ZYTString::ZYTString() noexcept : m_pszData(m_szInline), m_dwLength(0), m_dwCapacity(INLINE_CAPACITY) {
    m_szInline[0] = '\0';
}

ZYTString::ZYTString(const ZYTString& str) : ZYTString() {
    // A copy starts with twice the source's room so it can grow at once.
    if (str.m_dwLength > INLINE_CAPACITY) {
        SetSize(2 * str.m_dwCapacity);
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
        AssignBytes(psz, static_cast<std::uint32_t>(std::strlen(psz)));
    }
}

ZYTString::ZYTString(const std::string& str) : ZYTString() {
    AssignBytes(str.data(), static_cast<std::uint32_t>(str.size()));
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
    if (p == m_pszData && n == m_dwLength) {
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
    if (p == m_pszData) {
        // Appending our own text: the storage may move while growing, so read
        // it again afterwards.
        Reserve(static_cast<std::uint32_t>(needed));
        std::memmove(m_pszData + m_dwLength, m_pszData, n);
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
        AssignBytes(psz, static_cast<std::uint32_t>(std::strlen(psz)));
    }
    return *this;
}

ZYTString& ZYTString::operator=(const std::string& str) {
    AssignBytes(str.data(), static_cast<std::uint32_t>(str.size()));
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
        AppendBytes(psz, static_cast<std::uint32_t>(std::strlen(psz)));
    }
    return *this;
}

ZYTString& ZYTString::operator+=(const std::string& str) {
    AppendBytes(str.data(), static_cast<std::uint32_t>(str.size()));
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

bool ZYTString::operator<(const ZYTString& str) const { return std::strcmp(m_pszData, str.m_pszData) < 0; }
bool ZYTString::operator<(const char* psz) const { return std::strcmp(m_pszData, psz) < 0; }
bool ZYTString::operator>(const ZYTString& str) const { return std::strcmp(m_pszData, str.m_pszData) > 0; }
bool ZYTString::operator>(const char* psz) const { return std::strcmp(m_pszData, psz) > 0; }
bool ZYTString::operator<=(const ZYTString& str) const { return std::strcmp(m_pszData, str.m_pszData) <= 0; }
bool ZYTString::operator<=(const char* psz) const { return std::strcmp(m_pszData, psz) <= 0; }
bool ZYTString::operator>=(const ZYTString& str) const { return std::strcmp(m_pszData, str.m_pszData) >= 0; }
bool ZYTString::operator>=(const char* psz) const { return std::strcmp(m_pszData, psz) >= 0; }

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
    if (dwStart >= m_dwLength) {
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

std::uint32_t ZYTString::Replace(const ZYTString& strWhat, const ZYTString& strWith,
                                 std::uint32_t dwCount) {
    if (strWhat.m_dwLength == 0) {
        return 0;
    }
    // Work from copies: either operand may be this string itself.
    const ZYTString what(strWhat);
    const ZYTString with(strWith);
    const std::uint32_t whatLen = static_cast<std::uint32_t>(std::strlen(what.m_pszData));
    const std::uint32_t withLen = with.m_dwLength;
    std::uint32_t replaced = 0;
    std::uint32_t pos = 0;
    while (pos < m_dwLength && (dwCount == 0 || replaced < dwCount)) {
        const char* hit = std::strstr(m_pszData + pos, what.m_pszData);
        if (hit == nullptr) {
            break;
        }
        std::uint32_t at = static_cast<std::uint32_t>(hit - m_pszData);
        if (withLen > whatLen) {
            std::uint64_t newLen = static_cast<std::uint64_t>(m_dwLength) + (withLen - whatLen);
            if (newLen > MAX_CAPACITY) {
                ThrowOutOfMemory();
            }
            Reserve(static_cast<std::uint32_t>(newLen));
        }
        // Move the tail, terminator included, so the gap fits the new text.
        std::memmove(m_pszData + at + withLen, m_pszData + at + whatLen,
                     m_dwLength - at - whatLen + 1);
        std::memcpy(m_pszData + at, with.m_pszData, withLen);
        m_dwLength = m_dwLength - whatLen + withLen;
        pos = at + withLen;
        ++replaced;
    }
    return replaced;
}
