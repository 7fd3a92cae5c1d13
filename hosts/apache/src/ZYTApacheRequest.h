// ZYTApacheRequest.h - one call of the extension inside Apache httpd: the
// control block built over a request_rec, and its four callbacks carried out
// with Apache's own means.
//
//     ZYTApacheRequest call(r, application, preread, responseBuffer);
//     int status = call.ReadFirstPart();        // OK, or an HTTP status to answer
//     DWORD result = extension.Call(call.ControlBlock());
//     return call.Finish(result);               // what the handler returns
//
// The body: with a Content-Length the first `preread` bytes are read before
// the call and the rest is read by ReadClient from Apache's input filters as
// the extension asks; a chunked body (no length known) is read whole first,
// into memory and then an unnamed temporary file, so that the extension sees
// its length. The response: SendHeader sets the status and the header table;
// WriteClient holds the body in memory up to `responseBuffer` bytes (so that
// Apache can frame a short response with a Content-Length) and beyond that
// passes each write down the output filters at once, flushed. URL mapping is
// an Apache sub-request, so Alias, DocumentRoot and Directory rules apply.
//
// Threads: an object serves one request on the thread Apache runs the handler
// on; the callbacks must be called on that thread.
#ifndef ZYT_APACHE_REQUEST_H
#define ZYT_APACHE_REQUEST_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZYTIsapi.h"

struct request_rec;
struct apr_bucket_brigade;
class ZYTBodySpool;

// A ZYT application of the virtual host: its URL prefix ("" for the
// document root) and its metabase path ("/LM/W3SVC/1/ROOT" + prefix).
struct ZYTApacheApplication {
    std::string prefix;
    std::string mdPath;
};

class ZYTApacheRequest {
public:
    // r and application must outlive the object.
    ZYTApacheRequest(request_rec* r, const ZYTApacheApplication& application, std::uint32_t preread,
                     std::uint32_t responseBuffer);
    ~ZYTApacheRequest();
    ZYTApacheRequest(const ZYTApacheRequest&) = delete;
    ZYTApacheRequest& operator=(const ZYTApacheRequest&) = delete;

    // Reads the part of the body that goes with the control block (all of a
    // chunked body). Returns OK, or the HTTP status the handler should answer
    // with instead of calling the extension (413 for a body over
    // LimitRequestBody, 400 for a broken one).
    int ReadFirstPart();

    EXTENSION_CONTROL_BLOCK* ControlBlock() { return &m_Ecb; }

    // Completes the response after HttpExtensionProc returned result and
    // returns what the handler returns: OK when a response was produced
    // (also a cut-short one, whose connection is then closed), 500 when the
    // extension sent nothing.
    int Finish(DWORD result);

    // The URL path with the extra path after the page taken off: the page's
    // own URL.
    static std::string ScriptName(std::string_view uri, std::string_view pathInfo);
    // The metabase path of the application at prefix: "/LM/W3SVC/1/ROOT" +
    // prefix.
    static std::string MdPath(std::string_view prefix);
    // The application a decoded URL path belongs to: the one with the
    // longest prefix that the URL equals or continues with "/". Null when
    // none does (a list without the root application "").
    static const ZYTApacheApplication* FindApplication(
        const std::vector<ZYTApacheApplication>& applications, std::string_view url);

private:
    static ZYTApacheRequest& From(HCONN hConn) { return *static_cast<ZYTApacheRequest*>(hConn); }
    static BOOL Fail(DWORD dwError);
    static BOOL GetServerVariableCallback(HCONN hConn, LPSTR lpszName, LPVOID lpvBuffer,
                                          LPDWORD lpdwSize);
    static BOOL WriteClientCallback(HCONN hConn, LPVOID pBuffer, LPDWORD lpdwBytes, DWORD dwFlags);
    static BOOL ReadClientCallback(HCONN hConn, LPVOID lpvBuffer, LPDWORD lpdwSize);
    static BOOL ServerSupportFunctionCallback(HCONN hConn, DWORD dwRequest, LPVOID lpvBuffer,
                                              LPDWORD lpdwSize, LPDWORD lpdwDataType);

    // Looks up a server variable by its upper-case name into value. False
    // when there is no such variable.
    bool FindVariable(std::string_view name, std::string& value);
    // The physical directory of the request's application, without a
    // trailing "/"; empty when Apache cannot map it.
    const std::string& ApplicationDirectory();
    // Maps a URL path through an Apache sub-request: the file it names plus
    // any extra path. False when Apache refuses the URL.
    bool MapThroughApache(const char* url, std::string& path);

    // Reads up to size body bytes from the input filters: the count, 0 at
    // the end of the body, -1 on an error (m_nReadStatus then holds the HTTP
    // status it stands for).
    long ReadInput(char* out, std::size_t size);

    BOOL SendHeader(std::string_view status, std::string_view text);
    BOOL WriteBody(const char* data, std::size_t size);
    // Passes data (and what is held) down the output filters, flushed.
    bool Pass(const char* data, std::size_t size, bool bEnd);
    bool PassBrigade();

    request_rec* m_pRequest;
    const ZYTApacheApplication& m_Application;
    std::uint32_t m_uPreread;
    std::uint32_t m_uResponseBuffer;
    EXTENSION_CONTROL_BLOCK m_Ecb;

    std::string m_strMethod;
    std::string m_strQuery;
    std::string m_strUrl;
    std::string m_strPathTranslated;
    std::string m_strContentType;
    std::string m_strAppDirectory;
    bool m_bAppDirectoryKnown = false;

    // Request body.
    std::uint64_t m_uBodySize = 0;
    std::vector<char> m_Preread;
    std::unique_ptr<ZYTBodySpool> m_pSpool;  // a chunked body, read whole
    std::uint64_t m_uSpoolPos = 0;
    apr_bucket_brigade* m_pInput = nullptr;
    bool m_bInputEnded = true;
    int m_nReadStatus = 0;

    // Response.
    apr_bucket_brigade* m_pOutput = nullptr;
    bool m_bHeaderSent = false;
    bool m_bStreaming = false;
    bool m_bClientGone = false;
    std::string m_strBody;
};

#endif  // ZYT_APACHE_REQUEST_H
