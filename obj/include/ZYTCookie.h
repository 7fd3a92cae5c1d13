// ZYTCookie.h - cookies, as they come in with the request and as the
// response sets them.
//
// Request.Cookies (a ZYTGetCookieSet) parses the request's "HTTP_COOKIE"
// server variable on first use; Response.Cookies (a ZYTSetCookieSet) collects
// the cookies a page sets, which the response sends as "Set-Cookie" headers
// with its first flush:
//
//     // Cookie: user=ann%20lee; theme=dark
//     Request.Cookies("user")            // "ann lee"
//     Request.Cookies("none").IsNull()   // true
//
//     ZYTSetCookie& c = Response.Cookies("theme");  // created when new
//     c = "light";
//     c.Path = "/";
//     c.Expires = ZYTDateTime::GetCurGMTDateTime() + 86400;
//
// Both sets keep their cookies in byte-wise name order, which is also the
// order of access by index and of the "Set-Cookie" lines. An index not below
// GetCount() throws ZYTSystemException "Out of range" (code 2), whatever
// m_bThrowExceptions says. Used by the thread that runs the page only.
#ifndef ZYT_COOKIE_H
#define ZYT_COOKIE_H

#include <cstdint>

#include "ZYTDateTime.h"
#include "ZYTMap.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTRequest;

// A name and a value.
class ZYT_API ZYTCookie : public ZYTObject {
public:
    // The given name and an empty value.
    explicit ZYTCookie(const ZYTString& strName = ZYTString());
    ~ZYTCookie() override;

    // The value.
    operator const ZYTString&() const { return Value; }

    ZYTString Value;
    ZYTString Name;
};

// A cookie of the request.
class ZYT_API ZYTGetCookie : public ZYTCookie {
public:
    // A null cookie with the given name.
    explicit ZYTGetCookie(const ZYTString& strName = ZYTString());
    ~ZYTGetCookie() override;

    // True while the cookie was not filled from the request.
    bool IsNull() const { return m_bNull; }

    // Fills the cookie from one zero-terminated segment of the cookie header
    // (the text between two ";"). An empty segment leaves the cookie null.
    // Otherwise leading spaces are skipped and the rest is split at its first
    // "=" into name and value, both URL-decoded (without "=", the rest is the
    // name and the value is empty); nothing else is trimmed. Returns the
    // address just past the segment's terminating zero byte.
    char* InitCookie(char* pszText);

private:
    bool m_bNull;
};

// A cookie the response sets.
class ZYT_API ZYTSetCookie : public ZYTCookie {
public:
    // The given name, an empty value, no attributes.
    explicit ZYTSetCookie(const ZYTString& strName = ZYTString());
    ~ZYTSetCookie() override;

    // Assign the value; return it.
    const ZYTString& operator=(const char* pszValue);
    const ZYTString& operator=(const ZYTString& strValue);

    // Sent as "domain=" when not empty.
    ZYTString Domain;
    // Sent as "expires=" in the GMT form when the date is not null; should
    // hold UTC.
    ZYTDateTime Expires;
    // Sent as "path=" when not empty.
    ZYTString Path;
    // Sent as "secure" when true.
    bool Secure;
    // Sent as "HttpOnly" when true: scripts of the page cannot read the
    // cookie.
    bool HttpOnly;
    // Sent as "SameSite=" when not empty ("Lax", "Strict" or "None").
    ZYTString SameSite;
};

// The cookies of the request.
class ZYT_API ZYTGetCookieSet : public ZYTObject {
public:
    // The most ";"-separated segments of the cookie header that are parsed;
    // the rest is ignored. It bounds what a client can make the server hold
    // and sort for one request.
    static constexpr std::uint32_t MAX_SEGMENTS = 10000;

    // An empty, unparsed set of the given request. The set keeps a pointer to
    // the request and must not outlive it.
    explicit ZYTGetCookieSet(const ZYTRequest& request);
    ZYTGetCookieSet(const ZYTGetCookieSet&) = delete;
    ZYTGetCookieSet& operator=(const ZYTGetCookieSet&) = delete;
    ~ZYTGetCookieSet() override;

    // Each operation first parses the request's cookies when that has not
    // happened yet. The header is split at every ";"; each segment fills one
    // cookie (ZYTGetCookie::InitCookie), and a later cookie of the same name
    // replaces an earlier one. An empty segment ("a=1;;b=2") gives a null
    // cookie with the empty name. A zero byte in the header ends it.

    // The number of cookies.
    std::uint32_t GetCount() const;
    // The cookie at dwIndex in name order; out of range when dwIndex is not
    // below GetCount().
    const ZYTGetCookie& GetCookie(std::uint32_t dwIndex) const;
    const ZYTGetCookie& operator[](std::uint32_t dwIndex) const { return GetCookie(dwIndex); }
    // The cookie of exactly that name, or the null cookie (empty name and
    // value, IsNull() true).
    const ZYTGetCookie& GetCookie(const ZYTString& strName) const;
    const ZYTGetCookie& operator()(const ZYTString& strName) const { return GetCookie(strName); }

private:
    // Parses "HTTP_COOKIE" into the set, replacing what it held.
    void InitCookies() const;
    void EnsureParsed() const;

    // The cookies, owned, in byte-wise name order.
    mutable ZYTMap<ZYTString, ZYTGetCookie> m_Cookies;
    ZYTGetCookie m_NullCookie;
    mutable bool m_bParsed;
    const ZYTRequest* m_pRequest;
};

// The cookies the response sets.
class ZYT_API ZYTSetCookieSet : public ZYTObject {
public:
    ZYTSetCookieSet();
    ZYTSetCookieSet(const ZYTSetCookieSet&) = delete;
    ZYTSetCookieSet& operator=(const ZYTSetCookieSet&) = delete;
    ~ZYTSetCookieSet() override;

    // The number of cookies set.
    std::uint32_t GetCount() const { return m_Cookies.GetCount(); }
    // The cookie at dwIndex in name order; out of range when dwIndex is not
    // below GetCount().
    ZYTSetCookie& GetCookie(std::uint32_t dwIndex);
    ZYTSetCookie& operator[](std::uint32_t dwIndex) { return GetCookie(dwIndex); }
    // The cookie of that name, created with an empty value and no attributes
    // when there is none yet. The reference stays valid while the set lives.
    ZYTSetCookie& GetCookie(const ZYTString& strName);
    ZYTSetCookie& operator()(const ZYTString& strName) { return GetCookie(strName); }

private:
    ZYTMap<ZYTString, ZYTSetCookie> m_Cookies;
};

#endif  // ZYT_COOKIE_H
