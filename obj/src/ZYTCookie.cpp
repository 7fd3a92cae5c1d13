// The cookie classes and the parser of the request's cookie header.
#include "ZYTCookie.h"

#include <cstring>
#include <new>

#include "ZYTBuffer.h"
#include "ZYTPtr.h"
#include "ZYTRequest.h"

// --- ZYTCookie, ZYTGetCookie, ZYTSetCookie -------------------------------------

ZYTCookie::ZYTCookie(const ZYTString& strName) : Name(strName) {}

ZYTCookie::~ZYTCookie() = default;

// A default-constructed cookie stays null until InitCookie reads a non-empty segment, which is
// what lookups that miss rely on.
ZYTGetCookie::ZYTGetCookie(const ZYTString& strName) : ZYTCookie(strName), m_bNull(true) {}

ZYTGetCookie::~ZYTGetCookie() = default;

// Parses one zero-terminated segment and returns one past its terminator, so callers can walk a
// buffer of segments. With "a=1\0\0 b" the returns are +4, then +5 for the empty segment, which
// stays null. Only leading spaces are skipped, the split is at the first '=', and both halves are
// URL-decoded.
char* ZYTGetCookie::InitCookie(char* pszText) {
    const std::size_t n = std::strlen(pszText);
    char* pNext = pszText + n + 1;
    if (n == 0) {
        return pNext;
    }
    m_bNull = false;
    const char* p = pszText;
    while (*p == ' ') {
        ++p;
    }
    const char* pEq = std::strchr(p, '=');
    Name.Empty();
    Value.Empty();
    if (pEq != nullptr) {
        Name.Add(p, static_cast<std::uint32_t>(pEq - p));
        Value = pEq + 1;
    } else {
        // Without '=' the whole text is the name and the value stays empty.
        Name = p;
    }
    Name.URLDecode();
    Value.URLDecode();
    return pNext;
}

ZYTSetCookie::ZYTSetCookie(const ZYTString& strName)
    : ZYTCookie(strName), Secure(false), HttpOnly(false) {}

ZYTSetCookie::~ZYTSetCookie() = default;

const ZYTString& ZYTSetCookie::operator=(const char* pszValue) {
    // A null text gives the empty value rather than keeping the old one.
    Value = ZYTString(pszValue);
    return Value;
}

const ZYTString& ZYTSetCookie::operator=(const ZYTString& strValue) {
    Value = strValue;
    return Value;
}

// --- ZYTGetCookieSet -----------------------------------------------------------

ZYTGetCookieSet::ZYTGetCookieSet(const ZYTRequest& request)
    : m_bParsed(false), m_pRequest(&request) {}

ZYTGetCookieSet::~ZYTGetCookieSet() = default;

void ZYTGetCookieSet::EnsureParsed() const {
    if (!m_bParsed) {
        // Marked first: a parse that fails half-way is not repeated.
        m_bParsed = true;
        InitCookies();
    }
}

// Splits a copy of the header at each ';' and stores one cookie per segment, keyed by decoded
// name. "a=1;;b=2" gives three segments, the empty middle one stored as a null cookie under the
// empty name. Segments beyond MAX_SEGMENTS are ignored.
void ZYTGetCookieSet::InitCookies() const {
    m_Cookies.RemoveAll(true);
    const ZYTString strHeader = m_pRequest->GetServerVariable("HTTP_COOKIE");
    // The header ends at its first zero byte, so that the segments counted
    // below are exactly the ones InitCookie walks.
    const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(strHeader.GetPtr()));
    if (n == 0) {
        return;
    }
    // The header is copied because the split writes zero bytes into the text.
    ZYTBuffer scratch(n + 1);
    char* pszScratch = reinterpret_cast<char*>(scratch.GetPtr());
    std::memcpy(pszScratch, strHeader.GetPtr(), n + 1);
    // Segments are separators plus one, so a header ending in ';' yields an extra, empty segment.
    std::uint32_t dwSegments = 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (pszScratch[i] == ';') {
            pszScratch[i] = '\0';
            ++dwSegments;
        }
    }
    if (dwSegments > MAX_SEGMENTS) {
        dwSegments = MAX_SEGMENTS;
    }
    char* p = pszScratch;
    for (std::uint32_t i = 0; i < dwSegments; ++i) {
        ZYTPtr<ZYTGetCookie> pCookie(new (std::nothrow) ZYTGetCookie);
        if (pCookie.GetPtr() == nullptr) {
            ThrowOutOfMemory();
        }
        p = pCookie->InitCookie(p);
        // A cookie already stored under the name is deleted: the last wins.
        m_Cookies.Add(pCookie->Name, pCookie.GetPtr());
        pCookie.Detach();
    }
}

std::uint32_t ZYTGetCookieSet::GetCount() const {
    EnsureParsed();
    return m_Cookies.GetCount();
}

const ZYTGetCookie& ZYTGetCookieSet::GetCookie(std::uint32_t dwIndex) const {
    EnsureParsed();
    // Indexes follow name order, not header order, and an index past the count throws.
    return *m_Cookies[dwIndex];
}

const ZYTGetCookie& ZYTGetCookieSet::GetCookie(const ZYTString& strName) const {
    EnsureParsed();
    const ZYTGetCookie* pCookie = m_Cookies(strName);
    // A miss returns the shared null cookie instead of adding one, so reading never changes the
    // set.
    return pCookie != nullptr ? *pCookie : m_NullCookie;
}

// --- ZYTSetCookieSet -----------------------------------------------------------

ZYTSetCookieSet::ZYTSetCookieSet() = default;

ZYTSetCookieSet::~ZYTSetCookieSet() = default;

ZYTSetCookie& ZYTSetCookieSet::GetCookie(std::uint32_t dwIndex) {
    return *m_Cookies[dwIndex];
}

// Unlike the request's set, a lookup that misses creates and stores an empty cookie under the
// name, so the returned reference is to a stored cookie.
ZYTSetCookie& ZYTSetCookieSet::GetCookie(const ZYTString& strName) {
    ZYTSetCookie* pCookie = m_Cookies(strName);
    if (pCookie != nullptr) {
        return *pCookie;
    }
    ZYTPtr<ZYTSetCookie> pNew(new (std::nothrow) ZYTSetCookie(strName));
    if (pNew.GetPtr() == nullptr) {
        ThrowOutOfMemory();
    }
    m_Cookies.Add(strName, pNew.GetPtr());
    return *pNew.Detach();
}
