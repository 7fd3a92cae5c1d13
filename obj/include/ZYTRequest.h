// ZYTRequest.h - the page's view of the HTTP request, seen by page code as
// `Request` (read-only).
//
// Built by the engine for every page execution over the web server's control
// block. It gives the server variables, the raw request body, the mapping of
// virtual paths to files, and three collections that parse their source on
// first use: the query-string parameters, the form fields (with the uploaded
// files) and the request cookies.
//
//     Request.GetServerVariable("REMOTE_ADDR")   // "127.0.0.1"
//     Request.QueryString("id")                  // ZYTForm.h
//     Request.Form("title"), Request.Form.Files("doc")
//     Request.Cookies("theme")                   // ZYTCookie.h
//     Request.MapPath("images/a.gif")            // "/srv/site/images/a.gif"
//
//     ZYTBuffer body;
//     std::uint32_t n = Request.BinaryRead(body, 0);   // the rest of the body
//
// No operation throws on a server failure: an absent variable gives an empty
// result, a failed body read the bytes obtained so far, a failed mapping the
// empty string. Out of memory throws ZYTSystemException (code 1).
//
// A request belongs to the thread that runs the page and takes no locks. It
// is not copied; its collections point to it and must not outlive it.
#ifndef ZYT_REQUEST_H
#define ZYT_REQUEST_H

#include <cstdint>

#include "ZYTBuffer.h"
#include "ZYTCookie.h"
#include "ZYTForm.h"
#include "ZYTIsapi.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYT_API ZYTRequest : public ZYTObject {
public:
    // The collections, unparsed; copies of the block's content type and query
    // string; body position 0. The block is not owned and must stay valid
    // while the request lives. A null block gives a request without
    // variables, body or mapping.
    explicit ZYTRequest(EXTENSION_CONTROL_BLOCK* pECB);
    ZYTRequest(const ZYTRequest&) = delete;
    ZYTRequest& operator=(const ZYTRequest&) = delete;
    ~ZYTRequest() override;

    // The server variable's raw value with its terminating zero byte, in
    // value resized to exactly that size. An absent variable, or one the
    // server fails to deliver, leaves value as it was.
    void GetServerVariable(const ZYTString& strName, ZYTBuffer& value) const;
    // The server variable's value; "" when it is absent or the server fails
    // to deliver it.
    ZYTString GetServerVariable(const ZYTString& strName) const;

    // The declared body length (cbTotalBytes).
    std::uint32_t GetTotalBytes() const;
    // Body bytes not consumed yet: the declared length minus what BinaryRead
    // (called by the page or by the form) has consumed.
    std::uint32_t GetAvailableBytes() const;

    // Reads the next dwCount body bytes, or all the rest when dwCount is 0 or
    // not smaller than the rest, into the start of buffer, and returns how
    // many arrived; 0 once the body is consumed. The bytes the server
    // delivered with the request come first, then the server is asked for
    // the remainder until it has arrived, a call fails or a call delivers
    // nothing (the client closed the connection).
    //
    // A buffer at least as large as the amount wanted keeps its size (only
    // its first bytes are written). A smaller one loses its contents and
    // grows as the bytes arrive, so a client that declares a large body and
    // sends little cannot make the server reserve the declared length; it
    // ends with exactly the amount wanted when all of it arrived, and with
    // exactly the bytes read after a short read.
    std::uint32_t BinaryRead(ZYTBuffer& buffer, std::uint32_t dwCount) const;

    // The file-system path of a virtual path of the site ("/" is put in
    // front unless it starts with one; "" maps "/"), or "" when the server
    // cannot map it. Paths of any length are mapped.
    ZYTString MapPath(const ZYTString& strVirtualPath) const;

    // The parameters of the query string.
    ZYTQueryString QueryString;
    // The fields of a posted form and, in Form.Files, its uploaded files.
    ZYTForm Form;
    // The request cookies.
    ZYTGetCookieSet Cookies;
    // The body's content type, as the server gave it.
    ZYTString ContentType;
    // The query string without the "?", as the server gave it.
    ZYTString RawQueryString;

private:
    // Body bytes consumed so far; only grows.
    mutable std::uint32_t m_dwBodyPos;
    EXTENSION_CONTROL_BLOCK* m_pECB;
};

#endif  // ZYT_REQUEST_H
