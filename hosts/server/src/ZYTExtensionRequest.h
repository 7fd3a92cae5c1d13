// ZYTExtensionRequest.h - one call of the extension: the control block the
// server hands to HttpExtensionProc, its four callbacks, and the response the
// extension produces through them.
//
//     ZYTExtensionRequest call(info, requestBody, preread, responseBuffer, channel,
//                              head, body);
//     DWORD result = extension.Call(call.ControlBlock());
//     bool keepAlive = call.Finish(result);
//     send head, then body
//
// The body of the request has been received in full (ZYTBodySpool): the
// first `preread` bytes go with the control block, the rest is read through
// ReadClient. The response is held in memory up to `responseBuffer` bytes and
// framed with a Content-Length when the extension returns; a longer one is
// streamed to the client while the extension writes, with chunked encoding
// (HTTP/1.1) or until the connection closes (HTTP/1.0). So the server keeps a
// connection alive whenever it can frame the response, whatever the
// extension's keep-connection flag says.
//
// Threads: an object serves one request on the thread that calls the
// extension; the callbacks must be called on that thread.
#ifndef ZYT_EXTENSION_REQUEST_H
#define ZYT_EXTENSION_REQUEST_H

#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZYTBodySpool.h"
#include "ZYTIsapi.h"
#include "ZYTSiteMap.h"

// The server's name, in its Server header and the SERVER_SOFTWARE variable.
inline constexpr char kZYTServerSoftware[] = "zyt-server/0.1";

// The connection, as an extension call sees it.
class ZYTClientChannel {
public:
    // Hands every byte of the parts to the connection, in order: sent at
    // once as far as the socket takes them, the rest queued for the
    // connection to send after the call. Never waits for the client. False
    // when the client is gone or the queue cannot hold the bytes; the
    // connection is then unusable.
    virtual bool SendAll(const iovec* parts, int count) = 0;

protected:
    ~ZYTClientChannel() = default;
};

// What a page learns of the TLS connection its request came over.
struct ZYTTlsVariables {
    // Bits of the session's cipher key (HTTPS_KEYSIZE) and of the server
    // certificate's key (HTTPS_SECRETKEYSIZE).
    unsigned keySize = 0;
    unsigned secretKeySize = 0;
    // The server certificate's names (HTTPS_SERVER_SUBJECT and
    // HTTPS_SERVER_ISSUER).
    std::string serverSubject;
    std::string serverIssuer;
};

// What the server knows of a request when it hands it to the extension.
struct ZYTRequestInfo {
    std::string method;
    // The decoded URL path of the request (after an index page was chosen);
    // PATH_INFO and URL.
    std::string url;
    // url up to the end of its first segment ending in ".zyt".
    std::string scriptName;
    // The query after "?", as sent.
    std::string query;
    // The request target as sent (UNENCODED_URL).
    std::string rawUrl;
    // url mapped to a file path (PATH_TRANSLATED).
    std::string pathTranslated;
    std::string contentType;
    const ZYTSiteMap* site = nullptr;
    const ZYTSiteMap::Application* application = nullptr;
    // The request's header fields in the order received; the views stay
    // valid for the whole call.
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    // 10 for HTTP/1.0, 11 for HTTP/1.1.
    unsigned version = 11;
    std::string serverName;
    std::string localAddress;
    std::uint16_t localPort = 0;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
    // The client reached the server over TLS (or, behind a trusted proxy,
    // reached the proxy so).
    bool https = false;
    // The TLS connection the request came over; null over plain HTTP.
    const ZYTTlsVariables* tls = nullptr;
    // A HEAD request: the extension runs, its body is counted, not sent.
    bool head = false;
    // The client allows another request on this connection and the server
    // is not stopping.
    bool keepAlive = true;
};

class ZYTExtensionRequest {
public:
    // Builds the control block over info and requestBody, which must
    // outlive the object; the block's texts point into info. head and body
    // are the caller's buffers for the response (emptied here, their memory
    // kept): body holds the response while it is short, and Finish leaves in
    // both what is still to be sent.
    ZYTExtensionRequest(ZYTRequestInfo& info, const ZYTBodySpool& requestBody,
                        std::uint32_t preread, std::uint32_t responseBuffer,
                        ZYTClientChannel& channel, std::string& head, std::string& body);
    ZYTExtensionRequest(const ZYTExtensionRequest&) = delete;
    ZYTExtensionRequest& operator=(const ZYTExtensionRequest&) = delete;

    EXTENSION_CONTROL_BLOCK* ControlBlock() { return &m_Ecb; }

    // Completes the response after HttpExtensionProc returned result. Head()
    // and Body() (the caller's buffers) then hold what is still to be sent: a
    // whole response, the end of a chunked stream, or nothing; an extension
    // that sent nothing is answered with 500. bMayKeepAlive false closes the connection after
    // the response whatever else allows (the server is stopping). Returns
    // whether the connection may take another request afterwards.
    bool Finish(DWORD result, bool bMayKeepAlive = true);
    const std::string& Head() const { return m_strHead; }
    const std::string& Body() const { return m_strBody; }

    // The status code sent (or to be sent) and the body bytes of the
    // response, for the access log.
    unsigned StatusCode() const { return m_uStatusCode; }
    std::uint64_t BodyBytes() const { return m_uBodyBytes; }

    // Looks up a server variable by its upper-case name. False when the
    // server has no such variable. value may point into scratch.
    bool FindVariable(std::string_view name, std::string& scratch, std::string_view& value) const;

    // Builds a response head into head (replacing its text): the status
    // line, the extension's header lines (already filtered), the framing and
    // connection lines, and Date and Server unless the lines have them.
    // contentLength < 0: chunked when bChunked, else no framing (the
    // connection closes after the body).
    static void BuildHead(std::string& head, std::string_view status, std::string_view lines,
                          long long contentLength, bool bChunked, bool bKeepAlive,
                          unsigned version);
    // Splits the header text of a send-header request: appends the header
    // lines to keep to lines and returns the bytes after the blank line that
    // ends them (sent as the start of the body; a view into text);
    // "\r\n\r\n" alone is an empty block. Lines that are not "name: value"
    // with a token name, and the lines the server sets itself
    // (Content-Length, Transfer-Encoding, Connection, Keep-Alive), are
    // dropped.
    static std::string_view SplitHeaderText(std::string_view text, std::string& lines);
    // The numeric code of a status text ("404 Not Found" gives 404), or 0
    // when it does not start with a code from 200 to 599 followed by a space
    // or its end, or holds a line break.
    static unsigned ParseStatus(std::string_view status);
    // The status and header text of a send-header request
    // (HSE_REQ_SEND_RESPONSE_HEADER or HSE_REQ_SEND_RESPONSE_HEADER_EX),
    // read from its arguments: "200 OK" when no status is given, lengths
    // without a terminating zero. False when the extended request comes
    // without its record. The views point into the arguments.
    // Checks the arguments of a WriteClient call: false, with the last error
    // ERROR_INVALID_PARAMETER, for a missing handle or count, a missing
    // buffer for a count above 0, or an asynchronous write (no completion
    // callback exists here to report one).
    static bool WriteArgumentsValid(HCONN hConn, LPVOID pBuffer, LPDWORD lpdwBytes, DWORD dwFlags);
    static bool ReadHeaderRequest(DWORD dwRequest, LPVOID lpvBuffer, LPDWORD lpdwDataType,
                                  std::string_view& status, std::string_view& header);

private:
    static ZYTExtensionRequest& From(HCONN hConn) {
        return *static_cast<ZYTExtensionRequest*>(hConn);
    }
    static BOOL Fail(DWORD dwError);
    static BOOL GetServerVariableCallback(HCONN hConn, LPSTR lpszName, LPVOID lpvBuffer,
                                          LPDWORD lpdwSize);
    static BOOL WriteClientCallback(HCONN hConn, LPVOID pBuffer, LPDWORD lpdwBytes, DWORD dwFlags);
    static BOOL ReadClientCallback(HCONN hConn, LPVOID lpvBuffer, LPDWORD lpdwSize);
    static BOOL ServerSupportFunctionCallback(HCONN hConn, DWORD dwRequest, LPVOID lpvBuffer,
                                              LPDWORD lpdwSize, LPDWORD lpdwDataType);

    BOOL SendHeader(std::string_view status, std::string_view text);
    BOOL WriteBody(const char* data, std::size_t size);
    BOOL MapUrl(const char* url, LPVOID lpvBuffer, LPDWORD lpdwSize);
    BOOL MapUrlEx(const char* url, HSE_URL_MAPEX_INFO* pInfo);
    // Sends the head and what is held so far, and switches to streaming.
    bool StartStreaming(const char* data, std::size_t size);
    bool SendChunk(const char* data, std::size_t size);
    bool BodyAllowed() const;

    const ZYTRequestInfo& m_Info;
    const ZYTBodySpool& m_Body;
    std::uint32_t m_uResponseBuffer;
    ZYTClientChannel& m_Channel;
    std::string& m_strHead;
    std::string& m_strBody;
    EXTENSION_CONTROL_BLOCK m_Ecb;
    std::uint64_t m_uReadPos = 0;

    bool m_bHeaderSent = false;
    std::string m_strStatus;
    unsigned m_uStatusCode = 0;
    std::string m_strLines;
    bool m_bStreaming = false;
    bool m_bChunked = false;
    bool m_bClientGone = false;
    bool m_bDisconnect = false;
    std::uint64_t m_uBodyBytes = 0;
};

#endif  // ZYT_EXTENSION_REQUEST_H
