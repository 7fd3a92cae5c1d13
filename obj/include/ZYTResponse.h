// ZYTResponse.h - the HTTP response of one page execution, seen by page code
// as `Response`.
//
// The response collects the page's output in memory and sends the status
// line, the header block and the body through the web server on Flush; the
// generated page code ends with "Response.Flush();".
//
//     Response.Status = "404 Not Found";
//     Response.ContentType = "text/plain";
//     Response.AddHeader("Cache-Control", "no-store");
//     Response.Cookies("theme") = "dark";
//     Response.Write("not here");
//     Response.Flush();
//
// The header block goes out once, with the first successful Flush, and reads
// line by line: the headers of AddHeader and Redirect in the order added,
// "Content-type", one "Set-Cookie" per cookie in name order, "Expires" when
// set, "X-Powered-By", then the empty line. Status, ContentType, Expires,
// Cookies and AddHeader take effect only until then. Every CR, LF or zero
// byte in a header name or value, a cookie attribute or the status is sent
// as a space, so no value can end its line or start another header.
//
// With Buffer true (the default) writes only collect; with Buffer false every
// write flushes at once. Once the server reports that the client went away
// (a failed send with ERROR_NETNAME_DELETED, or a refused header block), every
// later write and flush fails. No operation throws on a server failure; out
// of memory throws ZYTSystemException (code 1). The destructor sends nothing:
// output never flushed is dropped.
//
// A response belongs to the thread that runs the page and takes no locks.
#ifndef ZYT_RESPONSE_H
#define ZYT_RESPONSE_H

#include <cstdint>

#include "ZYTBuffer.h"
#include "ZYTCookie.h"
#include "ZYTDateTime.h"
#include "ZYTIsapi.h"
#include "ZYTObject.h"
#include "ZYTString.h"
#include "ZYTWString.h"

class ZYT_API ZYTResponse : public ZYTObject {
public:
    // "X-Powered-By" value sent with every header block.
    static const char* const POWERED_BY;

    // Status "200 OK", content type "text/html", buffering on, nothing
    // collected. The block is not owned and must stay valid while the
    // response lives; a null block gives a response whose sends all fail.
    explicit ZYTResponse(EXTENSION_CONTROL_BLOCK* pECB);
    ZYTResponse(const ZYTResponse&) = delete;
    ZYTResponse& operator=(const ZYTResponse&) = delete;
    ~ZYTResponse() override;

    // Appends "name: value\r\n" to the headers not sent yet.
    void AddHeader(const ZYTString& strName, const ZYTString& strValue);

    // Append text to the output; a null pointer appends "0". False when the
    // client is gone (nothing is appended); with Buffer false, the result of
    // the Flush that follows; otherwise true.
    bool Write(const char* pszText);
    bool Write(const ZYTString& strText);
    // Append the characters' bytes as they are in memory, sizeof(wchar_t)
    // per character, without conversion; a null pointer appends L"0".
    // Results as for Write.
    bool WideWrite(const wchar_t* pwszText);
    bool WideWrite(const ZYTWString& wstrText);

    // Writes dwSize bytes: collected when Buffer is true, otherwise sent at
    // once after a Flush of the headers and earlier output. Returns the count
    // collected or sent (a failed send call counts as sending nothing); 0
    // when the client is gone, the count is 0 or that Flush fails.
    std::uint32_t BinaryWrite(const unsigned char* pData, std::uint32_t dwSize);
    // The first dwCount bytes of the buffer, or all of it when dwCount is 0
    // or larger than the buffer.
    std::uint32_t BinaryWrite(const ZYTBuffer& data, std::uint32_t dwCount = 0);

    // Sends the header block (the first time) and the collected output.
    // False when the client is gone, the header block is refused or a send
    // fails; the bytes a failed send did not deliver stay collected for the
    // next Flush. True once everything went out (the output is then empty).
    bool Flush();
    // Sends the collected output without headers and keeps it. False when the
    // client is gone or a send fails.
    bool Send();
    // Hands Status and the pending headers to the server and empties them:
    // with no pending header, the plain header request with "\r\n\r\n";
    // otherwise the extended one (keep-connection false) with the block
    // closed by an empty line. On success the status code ("404" of
    // "404 Not Found") is stored in the block. Only Flush marks the headers
    // sent, so a page that calls this itself still gets the content type,
    // cookies and other lines of the next Flush in a further block (which
    // the hosts take while no body byte has gone out). A refused extended
    // request marks the client gone. Returns whether the server accepted
    // the block.
    bool SendAdditionalHeaders();
    // Appends a "Set-Cookie" line for every cookie of Cookies, in name order:
    // the name and value are URL-encoded in place (the cookie objects keep
    // the encoded text), then "; expires=", "; domain=", "; path=",
    // "; secure", "; HttpOnly" and "; SameSite=" as set.
    void AddCookieHeaders();
    // Drops the collected output and the pending headers (those of AddHeader
    // and Redirect too); Status, ContentType, Expires and Cookies stay.
    void Clear();
    // Adds a "Location" header and sets Status to "302 Object Moved"; the
    // output is neither dropped nor sent. False (and nothing added) once the
    // headers were sent.
    bool Redirect(const ZYTString& strUrl);
    // False once the client went away.
    bool IsClientConnected() const { return !m_bClientGone; }

    // When false, every write flushes at once.
    bool Buffer;
    // The cookies to set.
    ZYTSetCookieSet Cookies;
    // When not null, sent as the "Expires" header in the GMT form; should
    // hold UTC.
    ZYTDateTime Expires;
    // The status text: code and reason.
    ZYTString Status;
    // The value of the "Content-type" header.
    ZYTString ContentType;

private:
    // Sends bytes with WriteClient until all went out or a call fails or
    // makes no progress; returns the count delivered. A failure with
    // ERROR_NETNAME_DELETED marks the client gone.
    std::uint32_t SendBytes(const char* pData, std::uint32_t dwSize);
    bool Append(const void* pBytes, std::uint32_t dwSize);

    bool m_bClientGone;
    bool m_bHeadersSent;
    ZYTString m_strHeaders;
    ZYTString m_strOutput;
    EXTENSION_CONTROL_BLOCK* m_pECB;
};

#endif  // ZYT_RESPONSE_H
