// ZYTTestServer.h - an in-memory web server for tests: it loads the ZYT
// extension, drives it through its real entry points with a control block of
// its own, and records everything the extension sends back.
//
//     ZYTTestSite site;                          // a private copy of ZYT.so
//     site.WriteConfig(site.DefaultSettings());
//     site.WriteFile("root/hello.zyt", "...");
//
//     ZYTTestServer server(site.DocumentRoot());
//     ASSERT_TRUE(server.Load(site.EngineDir()));
//     ZYTTestRequest request;
//     request.url = "/hello.zyt?name=x";
//     ZYTTestResponse response = server.Execute(request);
//     EXPECT_EQ(response.statusCode, 200u);
//     EXPECT_EQ(response.body, "...");
//
// What the server provides for a request:
// - Server variables derived from the request (SCRIPT_NAME, PATH_INFO,
//   PATH_TRANSLATED, QUERY_STRING, REQUEST_METHOD, CONTENT_TYPE,
//   CONTENT_LENGTH, APPL_MD_PATH, APPL_PHYSICAL_PATH, URL, SERVER_NAME,
//   SERVER_PORT, SERVER_PROTOCOL, REMOTE_ADDR, HTTPS, ALL_HTTP and one
//   HTTP_<NAME> per request header, e.g. HTTP_COOKIE); any of them can be
//   replaced, added or refused per request.
// - Applications: the document root is the application "/" with the metabase
//   path "/LM/W3SVC/1/ROOT"; AddApplication("/shop", dir) adds one whose
//   path is "/LM/W3SVC/1/ROOT/shop". A URL belongs to the application with the
//   longest matching prefix, and maps to a file below that application's
//   directory (both map requests). URLs with a ".." segment are not mapped.
// - SCRIPT_NAME is the URL path up to the end of its first segment ending in
//   ".zyt" (the whole path when there is none); PATH_INFO is the whole URL
//   path, so the two are equal unless the URL carries extra path information.
// - The body: the first part in the control block (firstChunk bytes), the rest
//   through ReadClient in pieces of at most readPiece bytes.
// - Faults: a client that goes away after N bytes written or read, refused
//   server variables or support requests, and a hook that runs inside every
//   GetServerVariable call (it may throw, to provoke an exception below the
//   extension's entry point).
//
// Threads: Execute may be called from many threads at once. Load, Unload,
// Restart and AddApplication must not run while requests are executing.
#ifndef ZYT_TEST_SERVER_H
#define ZYT_TEST_SERVER_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZYTIsapi.h"

// One request to execute.
struct ZYTTestRequest {
    // "Unlimited" for the size fields below.
    static constexpr std::uint32_t UNLIMITED = 0xFFFFFFFFu;

    std::string method = "GET";
    // The URL path with an optional query: "/shop/page.zyt/extra?x=1".
    std::string url = "/";
    // Request headers in order, e.g. {"Cookie", "ZYTSessionID=..."}. A
    // "Content-Type" header gives CONTENT_TYPE and lpszContentType.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Server variables to add or replace (upper-case names). An empty value
    // is a present, empty variable.
    std::map<std::string, std::string> variables;
    // Server variables whose GetServerVariable call fails with
    // ERROR_INVALID_INDEX as if the server did not know them.
    std::set<std::string> refusedVariables;
    // HSE_REQ_ values whose ServerSupportFunction call fails with
    // ERROR_INVALID_PARAMETER.
    std::set<DWORD> refusedRequests;
    // Called with the variable name at the start of every GetServerVariable
    // call; whatever it throws leaves the callback.
    std::function<void(const std::string& name)> onServerVariable;

    // Bytes of the body handed over in the control block (lpbData); the
    // rest is read through ReadClient.
    std::uint32_t firstChunk = UNLIMITED;
    // The most bytes one ReadClient call returns.
    std::uint32_t readPiece = UNLIMITED;
    // The client is gone once this many body bytes were read (counting the
    // first chunk): ReadClient then fails with ERROR_NETNAME_DELETED.
    std::uint32_t failReadAfter = UNLIMITED;
    // The client is gone once this many bytes were written: a WriteClient
    // call that would pass the limit delivers the bytes up to it and fails
    // with ERROR_NETNAME_DELETED, and so does every later call.
    std::uint32_t failWriteAfter = UNLIMITED;
};

// What the extension sent for one request.
struct ZYTTestResponse {
    // The result of HttpExtensionProc (HSE_STATUS_...); HSE_STATUS_ERROR
    // without calling anything when no extension is loaded.
    DWORD result = 0;
    // dwHttpStatusCode as the extension left it; the server starts it at 0.
    DWORD statusCode = 0;
    // The status text of the first header send ("404 File Not Found").
    std::string status;
    // The status length the extension passed with HSE_REQ_SEND_RESPONSE_HEADER
    // (cchStatus for the _EX request); UNKNOWN_SIZE when it passed none.
    static constexpr DWORD UNKNOWN_SIZE = 0xFFFFFFFFu;
    DWORD statusSize = UNKNOWN_SIZE;
    // The header text of the first header send, exactly as given.
    std::string headers;
    // fKeepConn of HSE_REQ_SEND_RESPONSE_HEADER_EX.
    bool keepConnection = false;
    // How often the extension asked to send headers; only the first succeeds.
    int headerSends = 0;
    // Every byte the client received, in order.
    std::string body;
    // The flags of every WriteClient call, in order.
    std::vector<DWORD> writeFlags;
    // The body bytes the extension took: the first chunk when it was handed
    // over plus what ReadClient returned.
    std::uint64_t bytesRead = 0;
    // lpszLogData as the extension left it.
    std::string logData;

    // The value of the first header line "name: value" in the header text
    // (name compared without case), or "" when there is none.
    std::string GetHeader(const std::string& name) const;
};

class ZYTTestServer {
public:
    // A server whose root application serves documentRoot.
    explicit ZYTTestServer(const std::string& documentRoot = "");
    // Unloads a loaded extension (as Unload does).
    ~ZYTTestServer();
    ZYTTestServer(const ZYTTestServer&) = delete;
    ZYTTestServer& operator=(const ZYTTestServer&) = delete;

    // The directory of the root application "/".
    void SetDocumentRoot(const std::string& directory);
    // Adds (or replaces) the application at the URL prefix ("/shop", no
    // trailing "/") served from directory.
    void AddApplication(const std::string& urlPrefix, const std::string& directory);

    // Loads directory + "/ZYT.so" (dlopen, local symbols), resolves the three
    // entry points and calls GetExtensionVersion. False when the file cannot
    // be loaded, lacks an entry point or GetExtensionVersion answers FALSE;
    // the extension is then unloaded again and GetLoadError says why. An
    // extension already loaded is unloaded first.
    bool Load(const std::string& directory);
    // Calls TerminateExtension(HSE_TERM_MUST_UNLOAD) and unloads the file.
    // Nothing when no extension is loaded.
    void Unload();
    // Unload, then Load from the same directory: the extension starts afresh
    // (its process-wide objects are destroyed and built again).
    bool Restart();
    bool IsLoaded() const { return m_pLibrary != nullptr; }
    // What GetExtensionVersion filled in at the last successful Load.
    const HSE_VERSION_INFO& GetVersionInfo() const { return m_VersionInfo; }
    // Why the last Load failed ("" after a successful one).
    const std::string& GetLoadError() const { return m_strLoadError; }

    // Runs one request through the loaded extension's HttpExtensionProc.
    ZYTTestResponse Execute(const ZYTTestRequest& request) const;
    // Runs one request through handler in place of the extension, with the
    // same control block, callbacks and recording; the handler's result is
    // the response's result. No extension needs to be loaded.
    ZYTTestResponse Execute(const ZYTTestRequest& request,
                            const std::function<DWORD(EXTENSION_CONTROL_BLOCK*)>& handler) const;

    // Maps a URL path to a file path the way both map requests do. False for
    // a URL that belongs to no application or has a ".." segment.
    bool MapUrl(const std::string& url, std::string& path) const;

    // The folder of the build that holds ZYT.so and its development zyt.conf
    // (ends with "/").
    static std::string BuildExtensionDirectory();

private:
    struct Application {
        std::string prefix;     // "" for the root application
        std::string directory;  // without a trailing "/"
    };
    // The application a URL path belongs to, or null.
    const Application* FindApplication(const std::string& url) const;

    friend class ZYTTestConnection;

    std::vector<Application> m_Applications;
    void* m_pLibrary = nullptr;
    std::string m_strDirectory;
    std::string m_strLoadError;
    HSE_VERSION_INFO m_VersionInfo{};
    PFN_GETEXTENSIONVERSION m_pfnGetExtensionVersion = nullptr;
    PFN_HTTPEXTENSIONPROC m_pfnHttpExtensionProc = nullptr;
    PFN_TERMINATEEXTENSION m_pfnTerminateExtension = nullptr;
};

#endif  // ZYT_TEST_SERVER_H
