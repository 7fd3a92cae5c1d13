// ZYTIsapi.h - the web-server extension interface: what a web server gives
// the ZYT extension for one request, and what the extension gives back.
//
// A host (the embedded HTTP server, the Apache module, the in-memory test
// server) loads ZYT.so, finds its three entry points by their C names and
// calls them:
//
//     GetExtensionVersion(&info)   once, after loading; FALSE: do not use it
//     HttpExtensionProc(&ecb)      for each request, on many threads at once
//     TerminateExtension(flags)    once, before unloading
//
// For each request the host fills an EXTENSION_CONTROL_BLOCK with the request
// fields and four callbacks, and passes its own request handle as ConnID; the
// extension passes ConnID back as the first argument of every callback. All
// callbacks are synchronous and return TRUE for success. A failing callback
// leaves a reason in the calling thread's last error (SetLastError), above all
// ERROR_INSUFFICIENT_BUFFER (122) together with the size it needs, after which
// the caller grows its buffer and asks again.
//
// The integer types keep the 32-bit widths of the interface: a DWORD is
// std::uint32_t and a BOOL std::int32_t on every platform.
#ifndef ZYT_ISAPI_H
#define ZYT_ISAPI_H

#include <cstdint>

// Exported from libZYTIsapi.so, which holds the one per-thread last error of
// the process.
#define ZYT_ISAPI_API __attribute__((visibility("default")))

// --- scalar types --------------------------------------------------------------
typedef std::int32_t BOOL;
typedef std::uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef unsigned char BYTE;
typedef BYTE* LPBYTE;
typedef void* LPVOID;
// The host's handle of one request, opaque to the extension.
typedef void* HCONN;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// --- sizes -----------------------------------------------------------------------
// Room for the extension's description in HSE_VERSION_INFO.
constexpr DWORD HSE_MAX_EXT_DLL_NAME_LEN = 256;
// Room for the text the extension may leave for the server's log.
constexpr DWORD HSE_LOG_BUFFER_LEN = 80;
// Room for a path in HSE_URL_MAPEX_INFO, and the buffer size callers of the
// path requests start with.
constexpr DWORD HSE_MAX_PATH = 260;

// --- versions --------------------------------------------------------------------
// Interface version 2.0: major version in the high word, minor in the low.
constexpr DWORD HSE_VERSION_MAJOR = 2;
constexpr DWORD HSE_VERSION_MINOR = 0;
constexpr DWORD HSE_VERSION = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;

// --- results of HttpExtensionProc ------------------------------------------------
constexpr DWORD HSE_STATUS_SUCCESS = 1;
constexpr DWORD HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
constexpr DWORD HSE_STATUS_PENDING = 3;
constexpr DWORD HSE_STATUS_ERROR = 4;

// --- requests of ServerSupportFunction -------------------------------------------
// Sends the status line and the header block.
//   lpvBuffer:    the status text ("200 OK"), zero-terminated
//   lpdwSize:     points to the status text's length (may be null)
//   lpdwDataType: the header text, zero-terminated, each line ending "\r\n" and
//                 the block ending with an empty line ("\r\n\r\n" when there
//                 is no header)
constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER = 3;
// Maps a URL path to a file-system path in place.
//   lpvBuffer:    on entry the URL path, on return the path (zero-terminated)
//   lpdwSize:     on entry the buffer's size; on return the path's length with
//                 its terminator. A buffer too small fails with
//                 ERROR_INSUFFICIENT_BUFFER and *lpdwSize set to the size needed.
constexpr DWORD HSE_REQ_MAP_URL_TO_PATH = 1001;
// Maps a URL path to a file-system path into an HSE_URL_MAPEX_INFO.
//   lpvBuffer:    the URL path, zero-terminated
//   lpdwSize:     may be null; ignored
//   lpdwDataType: points to the HSE_URL_MAPEX_INFO to fill
// A path longer than the record holds fails with ERROR_INSUFFICIENT_BUFFER.
constexpr DWORD HSE_REQ_MAP_URL_TO_PATH_EX = 1012;
// Sends the status line and the header block described by an
// HSE_SEND_HEADER_EX_INFO passed as lpvBuffer.
constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER_EX = 1016;

// --- flags of WriteClient --------------------------------------------------------
// The call returns when the bytes were handed to the connection. The only mode
// the hosts support; 0 is accepted and means the same.
constexpr DWORD HSE_IO_SYNC = 0x00000001;
constexpr DWORD HSE_IO_ASYNC = 0x00000002;
constexpr DWORD HSE_IO_DISCONNECT_AFTER_SEND = 0x00000004;
constexpr DWORD HSE_IO_SEND_HEADERS = 0x00000008;

// --- flags of TerminateExtension -------------------------------------------------
// The host unloads the extension whatever it answers.
constexpr DWORD HSE_TERM_MUST_UNLOAD = 1;
// The host asks; a FALSE answer keeps the extension loaded.
constexpr DWORD HSE_TERM_ADVISORY_UNLOAD = 2;

// --- last-error values a host leaves when a callback fails -----------------------
// The server variable or request is not known to the host.
constexpr DWORD ERROR_INVALID_INDEX = 1413;
// An argument was null or out of its range, or the request is not supported.
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
// The buffer is too small; the size needed was stored through the size
// argument.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
// The client went away; nothing more can be sent to it or read from it.
constexpr DWORD ERROR_NETNAME_DELETED = 64;

// --- records ---------------------------------------------------------------------

// Filled by the extension's GetExtensionVersion.
struct HSE_VERSION_INFO {
    DWORD dwExtensionVersion;                          // HSE_VERSION the extension speaks
    CHAR lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];  // zero-terminated description
};

// The argument of HSE_REQ_SEND_RESPONSE_HEADER_EX.
struct HSE_SEND_HEADER_EX_INFO {
    LPCSTR pszStatus;  // status text ("200 OK"); need not be zero-terminated
    LPCSTR pszHeader;  // header block, as for HSE_REQ_SEND_RESPONSE_HEADER
    DWORD cchStatus;   // length of pszStatus in bytes
    DWORD cchHeader;   // length of pszHeader in bytes
    BOOL fKeepConn;    // TRUE: the extension asks to keep the connection open
};

// The result of HSE_REQ_MAP_URL_TO_PATH_EX.
struct HSE_URL_MAPEX_INFO {
    CHAR lpszPath[HSE_MAX_PATH];  // the mapped path, zero-terminated
    DWORD dwFlags;                // host-specific access flags (0 when none)
    DWORD cchMatchingPath;        // length of the part of lpszPath the URL prefix mapped to
    DWORD cchMatchingURL;         // length of the URL prefix that was mapped
    DWORD dwReserved1;
    DWORD dwReserved2;
};

// One request, as the host hands it to HttpExtensionProc. The host owns the
// block and every text it points to; they stay valid until HttpExtensionProc
// returns. The callbacks may be called from the request's thread only.
struct EXTENSION_CONTROL_BLOCK {
    DWORD cbSize;                          // sizeof(EXTENSION_CONTROL_BLOCK)
    DWORD dwVersion;                       // HSE_VERSION the host speaks
    HCONN ConnID;                          // the host's request handle; pass it to every callback
    DWORD dwHttpStatusCode;                // written by the extension: the status it sent
    CHAR lpszLogData[HSE_LOG_BUFFER_LEN];  // written by the extension: text for the host's log
    LPSTR lpszMethod;                      // "GET", "POST", ...
    LPSTR lpszQueryString;                 // text after "?", without it; "" when none
    LPSTR lpszPathInfo;                    // the URL path the host treats as path information
    LPSTR lpszPathTranslated;              // lpszPathInfo mapped to a file-system path
    DWORD cbTotalBytes;                    // length of the request body
    DWORD cbAvailable;                     // bytes of the body already in lpbData
    LPBYTE lpbData;                        // the first cbAvailable bytes of the body
    LPSTR lpszContentType;                 // the body's content type; "" when none

    // Copies the named server variable ("SCRIPT_NAME", "HTTP_COOKIE", ...)
    // with its terminating zero into lpvBuffer, *lpdwSize being the buffer's
    // size on entry and the length copied (terminator included) on return.
    // A buffer too small: FALSE, ERROR_INSUFFICIENT_BUFFER, *lpdwSize = size
    // needed. An unknown variable: FALSE, ERROR_INVALID_INDEX.
    BOOL (*GetServerVariable)
    (HCONN hConn, LPSTR lpszVariableName, LPVOID lpvBuffer, LPDWORD lpdwSize);
    // Sends *lpdwBytes bytes of the body; dwReserved carries the HSE_IO_ flags.
    // On return *lpdwBytes holds the count sent. FALSE: the send failed (the
    // client may be gone).
    BOOL (*WriteClient)(HCONN ConnID, LPVOID Buffer, LPDWORD lpdwBytes, DWORD dwReserved);
    // Reads the next part of the body after the cbAvailable bytes in lpbData,
    // at most *lpdwSize bytes; on return *lpdwSize holds the count read, 0 at
    // the end of the body. FALSE: the read failed.
    BOOL (*ReadClient)(HCONN ConnID, LPVOID lpvBuffer, LPDWORD lpdwSize);
    // Carries out an HSE_REQ_ request; the meaning of the three pointers is
    // described with each request above.
    BOOL (*ServerSupportFunction)
    (HCONN hConn, DWORD dwHSERequest, LPVOID lpvBuffer, LPDWORD lpdwSize, LPDWORD lpdwDataType);
};

typedef EXTENSION_CONTROL_BLOCK* LPEXTENSION_CONTROL_BLOCK;

// --- the extension's entry points, as a host finds them with dlsym ---------------
typedef BOOL (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* pVer);
typedef DWORD (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* pECB);
typedef BOOL (*PFN_TERMINATEEXTENSION)(DWORD dwFlags);

// --- the calling thread's last error ----------------------------------------------
// Every thread has its own value, 0 until first set. A host sets it before a
// callback returns FALSE; the extension reads it right after the failing call.
// One value per thread for the whole process: the host, the extension and the
// page objects all see the same one.
ZYT_ISAPI_API DWORD GetLastError() noexcept;
ZYT_ISAPI_API void SetLastError(DWORD dwError) noexcept;

#endif  // ZYT_ISAPI_H
