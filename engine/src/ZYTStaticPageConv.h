// ZYTStaticPageConv.h - renders a page into a static HTML file beside its
// source instead of sending it to the browser.
//
// The engine runs a page whose module reports static-page mode on the
// converter's substitute control block: a copy of the server's block whose
// WriteClient collects the page's output in the converter, while reading the
// body, server variables and support requests (response headers among them)
// still go to the server. When the page has run, Flush copies the status code
// and log text back to the server's block, writes the collected output to
// the page's path with the ending "html" and sends a short confirmation page:
//
//     ZYTStaticPageConv conv(pECB);
//     EXTENSION_CONTROL_BLOCK* pFake = conv.GetFakeECB();
//     ... run the page on pFake ...
//     std::uint32_t code = conv.Flush();   // 0, or an engine error code
//
// One converter belongs to one request and its thread; the substitute
// block's callbacks find their converter through the connection handle, so
// conversions of several requests may run at once.
#ifndef ZYT_STATIC_PAGE_CONV_H
#define ZYT_STATIC_PAGE_CONV_H

#include <cstdint>

#include "ZYTIsapi.h"
#include "ZYTString.h"

class ZYTStaticPageConv {
public:
    // Keeps the server's block (not owned; may be null), nothing collected.
    explicit ZYTStaticPageConv(EXTENSION_CONTROL_BLOCK* pECB) noexcept;
    virtual ~ZYTStaticPageConv();
    ZYTStaticPageConv(const ZYTStaticPageConv&) = delete;
    ZYTStaticPageConv& operator=(const ZYTStaticPageConv&) = delete;

    // Fills the substitute block from the server's block (all fields of the
    // request) with this converter as connection handle and its own four
    // callbacks, and returns it. Valid while the converter lives.
    EXTENSION_CONTROL_BLOCK* GetFakeECB();
    // Copies the substitute block's status code and log text into the
    // server's block.
    void UpdateOriginalECB();

    // The server variable of the real request, read into a 260-byte buffer
    // (no retry). 0; 8 when pszName is null or there is no block; 26 when the
    // server refuses (also for a value of 260 bytes or more).
    std::uint32_t GetVariable(const char* pszName, ZYTString& strValue);

    // The static file of a path or URL: scanning back from the end, a "."
    // found before a "/" is kept and "html" put after it ("page.zyt" gives
    // "page.html"); otherwise "html" is put right after the whole path.
    static void GetStaticPath(const ZYTString& strPath, ZYTString& strStaticPath);

    // Writes the collected output to the static file of "PATH_TRANSLATED"
    // (created or replaced) and then forgets it. 0; the code of GetVariable;
    // 34 when the file cannot be created or written (the output is kept).
    std::uint32_t WriteStatic();
    // Sends the confirmation page naming the page's URL and the static
    // file's URL. 0, 8 without a block, or the code of GetVariable.
    std::uint32_t WriteContentToClient();
    // UpdateOriginalECB, WriteStatic, and when that succeeded
    // WriteContentToClient; the first non-zero code.
    std::uint32_t Flush();

    // The output collected so far.
    const ZYTString& GetContent() const noexcept { return m_strContent; }

private:
    static BOOL WriteClient(HCONN ConnID, LPVOID Buffer, LPDWORD lpdwBytes, DWORD dwReserved);
    static BOOL ReadClient(HCONN ConnID, LPVOID lpvBuffer, LPDWORD lpdwSize);
    static BOOL GetServerVariable(HCONN hConn, LPSTR lpszVariableName, LPVOID lpvBuffer,
                                  LPDWORD lpdwSize);
    static BOOL ServerSupportFunction(HCONN hConn, DWORD dwHSERequest, LPVOID lpvBuffer,
                                      LPDWORD lpdwSize, LPDWORD lpdwDataType);

    EXTENSION_CONTROL_BLOCK* m_pECB;
    EXTENSION_CONTROL_BLOCK m_FakeECB;
    ZYTString m_strContent;
};

#endif  // ZYT_STATIC_PAGE_CONV_H
