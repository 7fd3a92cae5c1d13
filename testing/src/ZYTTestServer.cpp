/*
 * Runs an extension library in-process the way a web server would, but with no network.
 * ZYTTestServer maps URL prefixes to directories and loads ZYT.so with its three entry points.
 * Execute builds a ZYTTestConnection for one ZYTTestRequest, which fills the server variables and
 * the EXTENSION_CONTROL_BLOCK, calls the handler and serves its callbacks. The callbacks record
 * what the extension reads, writes and sends as headers into the ZYTTestResponse that Execute
 * returns. Fields of the request inject faults: refused variables and support requests, limits
 * after which reads or writes fail, and a first chunk smaller than the body.
 */
#include "ZYTTestServer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

const char kMetabaseRoot[] = "/LM/W3SVC/1/ROOT";
const char kScriptEnding[] = ".zyt";

std::string ToUpper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    // Sizes are compared first, so strings of different lengths are never uppercased.
    return a.size() == b.size() && ToUpper(a) == ToUpper(b);
}

// "User-Agent" -> "HTTP_USER_AGENT".
std::string HeaderVariable(const std::string& name) {
    std::string var = "HTTP_" + ToUpper(name);
    std::replace(var.begin(), var.end(), '-', '_');
    return var;
}

// The URL path up to the end of the first segment that ends in ".zyt".
std::string ScriptName(const std::string& path) {
    // E.g. for /app/test.zyt/extra, the segment /app is skipped and /test.zyt ends in .zyt, so
    // /app/test.zyt is returned; a path with no such segment is returned whole.
    const std::size_t ending = std::strlen(kScriptEnding);
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start + 1);
        if (end == std::string::npos) {
            end = path.size();
        }
        // Each segment is counted with its leading slash and must be longer than the ending, which
        // keeps substr inside the segment; the comparison ignores case, so .ZYT also matches.
        if (end - start > ending && EqualNoCase(path.substr(end - ending, ending), kScriptEnding)) {
            return path.substr(0, end);
        }
        start = end;
    }
    return path;
}

bool HasParentSegment(const std::string& url) {
    std::size_t pos = 0;
    while ((pos = url.find("..", pos)) != std::string::npos) {
        bool bStarts = pos == 0 || url[pos - 1] == '/';
        bool bEnds = pos + 2 == url.size() || url[pos + 2] == '/';
        if (bStarts && bEnds) {
            return true;
        }
        pos += 2;
    }
    return false;
}

}  // namespace

// Scans the header block line by line for the first name that matches without regard to case, and
// returns its value without leading spaces; a missing header and an empty value both give an empty
// string.
std::string ZYTTestResponse::GetHeader(const std::string& name) const {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) {
            end = headers.size();
        }
        std::string line = headers.substr(start, end - start);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && EqualNoCase(line.substr(0, colon), name)) {
            std::size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        // Skips the CRLF; past the last line, start exceeds the size and the loop ends.
        start = end + 2;
    }
    return std::string();
}

// The server side of one request: owns the control block and every text it
// points to, and implements the four callbacks with the connection as ConnID.
class ZYTTestConnection {
public:
    // The request is held by reference and lpbData points into its body, so the request must
    // outlive the connection. The path is the URL before any '?' and the query is what follows it;
    // a URL the server cannot map leaves PATH_TRANSLATED empty.
    ZYTTestConnection(const ZYTTestServer& server, const ZYTTestRequest& request)
        : m_Server(server), m_Request(request) {
        std::size_t query = request.url.find('?');
        m_strPath = request.url.substr(0, query);
        m_strQuery = query == std::string::npos ? "" : request.url.substr(query + 1);
        m_strMethod = request.method;
        if (!server.MapUrl(m_strPath, m_strPathTranslated)) {
            m_strPathTranslated.clear();
        }
        for (const auto& header : request.headers) {
            // With several Content-Type headers, the last one wins.
            if (EqualNoCase(header.first, "Content-Type")) {
                m_strContentType = header.second;
            }
        }
        BuildVariables();
        // The control block points into this object's strings, so it is built last and the object
        // must not be copied or moved; Execute keeps it on its own stack.
        BuildControlBlock();
    }

    ZYTTestResponse Run(const std::function<DWORD(EXTENSION_CONTROL_BLOCK*)>& handler) {
        // Calls the handler once with the control block; the status code and the log text are read
        // back from the block afterwards.
        m_Response.result = handler(&m_Ecb);
        m_Response.statusCode = m_Ecb.dwHttpStatusCode;
        // The last byte is forced to zero, so a log text that fills the whole buffer still ends
        // within it.
        m_Ecb.lpszLogData[HSE_LOG_BUFFER_LEN - 1] = 0;
        m_Response.logData = m_Ecb.lpszLogData;
        return m_Response;
    }

private:
    void BuildVariables() {
        std::string script = ScriptName(m_strPath);
        // FindApplication picks the longest matching prefix; without a match, APPL_MD_PATH and
        // APPL_PHYSICAL_PATH are left out and asking for them fails.
        const ZYTTestServer::Application* app = m_Server.FindApplication(m_strPath);
        auto& v = m_Variables;
        v["REQUEST_METHOD"] = m_strMethod;
        v["QUERY_STRING"] = m_strQuery;
        v["SCRIPT_NAME"] = script;
        v["PATH_INFO"] = m_strPath;
        v["PATH_TRANSLATED"] = m_strPathTranslated;
        v["URL"] = m_strPath;
        if (app != nullptr) {
            // E.g. the prefix /shop gives /LM/W3SVC/1/ROOT/shop, and the root application gives
            // the bare root path.
            v["APPL_MD_PATH"] = kMetabaseRoot + app->prefix;
            v["APPL_PHYSICAL_PATH"] = app->directory + "/";
        }
        v["CONTENT_TYPE"] = m_strContentType;
        // CONTENT_LENGTH is the real body size, whatever Content-Length header the request
        // carries.
        v["CONTENT_LENGTH"] = std::to_string(m_Request.body.size());
        v["SERVER_NAME"] = "localhost";
        v["SERVER_PORT"] = "80";
        v["SERVER_PROTOCOL"] = "HTTP/1.1";
        v["SERVER_SOFTWARE"] = "ZYTTestServer";
        v["GATEWAY_INTERFACE"] = "CGI/1.1";
        v["REMOTE_ADDR"] = "127.0.0.1";
        v["REMOTE_HOST"] = "127.0.0.1";
        v["LOCAL_ADDR"] = "127.0.0.1";
        v["HTTPS"] = "off";
        v["AUTH_TYPE"] = "";
        v["REMOTE_USER"] = "";
        std::string allHttp;
        for (const auto& header : m_Request.headers) {
            // These two headers are served as CONTENT_TYPE and CONTENT_LENGTH, and are not
            // repeated as HTTP_ variables.
            if (EqualNoCase(header.first, "Content-Type") ||
                EqualNoCase(header.first, "Content-Length")) {
                continue;
            }
            std::string name = HeaderVariable(header.first);
            // A repeated header keeps only its last value here, but appears once per occurrence in
            // ALL_HTTP.
            v[name] = header.second;
            allHttp += name + ":" + header.second + "\n";
        }
        v["ALL_HTTP"] = allHttp;
        // Variables given in the request are applied last and uppercased, so they can replace any
        // computed value.
        for (const auto& var : m_Request.variables) {
            v[ToUpper(var.first)] = var.second;
        }
    }

    void BuildControlBlock() {
        // Zeroing leaves every field that is not set below at 0, including the log buffer and the
        // status code.
        std::memset(&m_Ecb, 0, sizeof(m_Ecb));
        m_Ecb.cbSize = sizeof(m_Ecb);
        m_Ecb.dwVersion = HSE_VERSION;
        // ConnID carries this object, and each static callback turns it back into the connection
        // through From.
        m_Ecb.ConnID = this;
        // &s[0] of an empty std::string still points at a terminating zero, so empty fields reach
        // the extension as empty C strings.
        m_Ecb.lpszMethod = &m_strMethod[0];
        m_Ecb.lpszQueryString = &m_strQuery[0];
        m_Ecb.lpszPathInfo = &m_strPath[0];
        m_Ecb.lpszPathTranslated = &m_strPathTranslated[0];
        m_Ecb.lpszContentType = &m_strContentType[0];
        m_Ecb.cbTotalBytes = static_cast<DWORD>(m_Request.body.size());
        // E.g. a 10-byte body with firstChunk 4 preloads 4 bytes and leaves 6 for ReadClient; the
        // preloaded bytes count as read.
        m_Ecb.cbAvailable = std::min<DWORD>(m_Ecb.cbTotalBytes, m_Request.firstChunk);
        m_Ecb.lpbData = reinterpret_cast<LPBYTE>(const_cast<char*>(m_Request.body.data()));
        m_dwReadPos = m_Ecb.cbAvailable;
        m_Response.bytesRead = m_Ecb.cbAvailable;
        m_Ecb.GetServerVariable = &GetServerVariable;
        m_Ecb.WriteClient = &WriteClient;
        m_Ecb.ReadClient = &ReadClient;
        m_Ecb.ServerSupportFunction = &ServerSupportFunction;
    }

    static ZYTTestConnection& From(HCONN hConn) { return *static_cast<ZYTTestConnection*>(hConn); }

    // Sets the thread's last error and returns FALSE, which is how every callback here reports
    // failure.
    static BOOL Fail(DWORD dwError) {
        SetLastError(dwError);
        return FALSE;
    }

    // Copies text with its terminator into a buffer of *lpdwSize bytes.
    static BOOL CopyOut(const std::string& text, LPVOID lpvBuffer, LPDWORD lpdwSize) {
        // E.g. the value GET needs 4 bytes. With a null buffer or a smaller size, *lpdwSize is set
        // to 4 and ERROR_INSUFFICIENT_BUFFER is returned, so the caller can retry.
        DWORD dwNeeded = static_cast<DWORD>(text.size() + 1);
        if (lpvBuffer == nullptr || *lpdwSize < dwNeeded) {
            *lpdwSize = dwNeeded;
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(lpvBuffer, text.c_str(), dwNeeded);
        *lpdwSize = dwNeeded;
        return TRUE;
    }

    // Names are uppercased, so lookups ignore case. The onServerVariable hook sees every requested
    // name before the lookup, even unknown or refused ones, and a refused name fails just like an
    // unknown one, with ERROR_INVALID_INDEX.
    static BOOL GetServerVariable(HCONN hConn, LPSTR lpszName, LPVOID lpvBuffer, LPDWORD lpdwSize) {
        ZYTTestConnection& c = From(hConn);
        if (lpszName == nullptr || lpdwSize == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        std::string name = ToUpper(lpszName);
        if (c.m_Request.onServerVariable) {
            c.m_Request.onServerVariable(name);
        }
        auto it = c.m_Variables.find(name);
        if (it == c.m_Variables.end() || c.m_Request.refusedVariables.count(name) != 0) {
            return Fail(ERROR_INVALID_INDEX);
        }
        return CopyOut(it->second, lpvBuffer, lpdwSize);
    }

    static BOOL WriteClient(HCONN hConn, LPVOID pBuffer, LPDWORD lpdwBytes, DWORD dwFlags) {
        ZYTTestConnection& c = From(hConn);
        if (lpdwBytes == nullptr || (pBuffer == nullptr && *lpdwBytes != 0)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        // Every call records its flags, even one that then fails.
        c.m_Response.writeFlags.push_back(dwFlags);
        // E.g. with failWriteAfter 10 and 6 bytes already written, a write of 8 appends 4, reports
        // 4 and fails with ERROR_NETNAME_DELETED; from then on every write appends nothing and
        // fails.
        if (c.m_Request.failWriteAfter != ZYTTestRequest::UNLIMITED) {
            std::size_t sent = c.m_Response.body.size();
            std::size_t room =
                sent >= c.m_Request.failWriteAfter ? 0 : c.m_Request.failWriteAfter - sent;
            if (c.m_bClientGone || *lpdwBytes > room) {
                c.m_bClientGone = true;
                c.m_Response.body.append(static_cast<const char*>(pBuffer), room);
                *lpdwBytes = static_cast<DWORD>(room);
                return Fail(ERROR_NETNAME_DELETED);
            }
        }
        c.m_Response.body.append(static_cast<const char*>(pBuffer), *lpdwBytes);
        return TRUE;
    }

    // Serves the body from m_dwReadPos in pieces no larger than the smallest of the caller's
    // buffer, readPiece and what is left; 0 bytes with TRUE means the body is used up.
    static BOOL ReadClient(HCONN hConn, LPVOID lpvBuffer, LPDWORD lpdwSize) {
        ZYTTestConnection& c = From(hConn);
        if (lpvBuffer == nullptr || lpdwSize == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        const std::string& body = c.m_Request.body;
        DWORD dwLeft = static_cast<DWORD>(body.size()) - c.m_dwReadPos;
        // Once failReadAfter bytes have been read and more remain, the read fails as if the client
        // had gone; at the end of the body it still returns 0 bytes normally.
        if (dwLeft > 0 && c.m_dwReadPos >= c.m_Request.failReadAfter) {
            *lpdwSize = 0;
            return Fail(ERROR_NETNAME_DELETED);
        }
        DWORD dwCount = std::min({*lpdwSize, c.m_Request.readPiece, dwLeft});
        if (c.m_Request.failReadAfter != ZYTTestRequest::UNLIMITED) {
            // E.g. with failReadAfter 5, position 3 and a request for 100, only 2 bytes are given
            // when readPiece and the body allow it, and the next call fails.
            dwCount = std::min(dwCount, c.m_Request.failReadAfter - c.m_dwReadPos);
        }
        std::memcpy(lpvBuffer, body.data() + c.m_dwReadPos, dwCount);
        c.m_dwReadPos += dwCount;
        c.m_Response.bytesRead += dwCount;
        *lpdwSize = dwCount;
        return TRUE;
    }

    static BOOL ServerSupportFunction(HCONN hConn, DWORD dwRequest, LPVOID lpvBuffer,
                                      LPDWORD lpdwSize, LPDWORD lpdwDataType) {
        ZYTTestConnection& c = From(hConn);
        // A refused code fails before any handling, so tests can make a known request look
        // unsupported.
        if (c.m_Request.refusedRequests.count(dwRequest) != 0) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        switch (dwRequest) {
            case HSE_REQ_SEND_RESPONSE_HEADER: {
                // The status comes from lpvBuffer and the header text through lpdwDataType, which
                // is why that pointer is cast to characters. A null status means 200 OK, and a
                // missing *lpdwSize is recorded as UNKNOWN_SIZE.
                const char* pszStatus = lpvBuffer ? static_cast<const char*>(lpvBuffer) : "200 OK";
                const char* pszHeader =
                    lpdwDataType ? reinterpret_cast<const char*>(lpdwDataType) : "";
                return c.SendHeader(pszStatus, std::strlen(pszStatus),
                                    lpdwSize ? *lpdwSize : ZYTTestResponse::UNKNOWN_SIZE, pszHeader,
                                    std::strlen(pszHeader), false);
            }
            case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
                const auto* pInfo = static_cast<const HSE_SEND_HEADER_EX_INFO*>(lpvBuffer);
                if (pInfo == nullptr) {
                    return Fail(ERROR_INVALID_PARAMETER);
                }
                const char* pszStatus = pInfo->pszStatus ? pInfo->pszStatus : "200 OK";
                // The default status 200 OK is 6 characters long; a given status uses cchStatus,
                // which is also recorded as its size.
                std::size_t statusLength = pInfo->pszStatus ? pInfo->cchStatus : 6;
                return c.SendHeader(pszStatus, statusLength, pInfo->cchStatus,
                                    pInfo->pszHeader ? pInfo->pszHeader : "",
                                    pInfo->pszHeader ? pInfo->cchHeader : 0,
                                    pInfo->fKeepConn != FALSE);
            }
            // The URL is read from lpvBuffer, and the mapped path is written back into the same
            // buffer with *lpdwSize as its capacity.
            case HSE_REQ_MAP_URL_TO_PATH: {
                std::string path;
                if (lpvBuffer == nullptr || lpdwSize == nullptr) {
                    return Fail(ERROR_INVALID_PARAMETER);
                }
                if (!c.m_Server.MapUrl(static_cast<const char*>(lpvBuffer), path)) {
                    return Fail(ERROR_INVALID_PARAMETER);
                }
                return CopyOut(path, lpvBuffer, lpdwSize);
            }
            case HSE_REQ_MAP_URL_TO_PATH_EX: {
                auto* pInfo = reinterpret_cast<HSE_URL_MAPEX_INFO*>(lpdwDataType);
                if (lpvBuffer == nullptr || pInfo == nullptr) {
                    return Fail(ERROR_INVALID_PARAMETER);
                }
                std::string url = static_cast<const char*>(lpvBuffer);
                std::string path;
                const ZYTTestServer::Application* app = c.m_Server.FindApplication(url);
                // Mapping needs a matching application and no '..' segment.
                if (app == nullptr || !c.m_Server.MapUrl(url, path)) {
                    return Fail(ERROR_INVALID_PARAMETER);
                }
                // The path and its terminator must fit in the fixed lpszPath array.
                if (path.size() + 1 > HSE_MAX_PATH) {
                    return Fail(ERROR_INSUFFICIENT_BUFFER);
                }
                std::memset(pInfo, 0, sizeof(*pInfo));
                std::memcpy(pInfo->lpszPath, path.c_str(), path.size() + 1);
                // The matched lengths are those of the application prefix and of its directory,
                // whose trailing slashes AddApplication already removed; e.g. /shop mapped to
                // /srv/shop gives 5 and 9.
                pInfo->cchMatchingURL = static_cast<DWORD>(app->prefix.size());
                pInfo->cchMatchingPath = static_cast<DWORD>(app->directory.size());
                return TRUE;
            }
            default:
                return Fail(ERROR_INVALID_PARAMETER);
        }
    }

    BOOL SendHeader(const char* pszStatus, std::size_t statusLength, DWORD dwStatusSize,
                    const char* pszHeader, std::size_t headerLength, bool bKeepConn) {
        // Like zyt-server: a further block is taken while no body byte was
        // written (its status replaces the first, its lines are added);
        // after body bytes it is refused.
        ++m_Response.headerSends;
        if (m_Response.headerSends > 1 && !m_Response.body.empty()) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        std::string block(pszHeader, headerLength);
        std::string& lines = m_Response.headers;
        // E.g. a first block X: 1\r\n\r\n and a second block Y: 2\r\n\r\n give X: 1\r\nY:
        // 2\r\n\r\n. A first block that is only \r\n\r\n is dropped entirely instead of trimmed.
        if (lines == "\r\n\r\n") {
            lines.clear();  // an empty block adds no line
        } else if (lines.size() >= 2) {
            lines.resize(lines.size() - 2);  // drop the empty line that ended it
        }
        // An empty later block only restores the final empty line, e.g. X: 1\r\n plus \r\n gives
        // back X: 1\r\n\r\n.
        if (!lines.empty() && block == "\r\n\r\n") {
            block = "\r\n";
        }
        // The status, its recorded size and the keep-connection flag are always those of the
        // latest call.
        m_Response.status.assign(pszStatus, statusLength);
        m_Response.statusSize = dwStatusSize;
        lines += block;
        m_Response.keepConnection = bKeepConn;
        return TRUE;
    }

    const ZYTTestServer& m_Server;
    const ZYTTestRequest& m_Request;
    std::map<std::string, std::string> m_Variables;
    std::string m_strMethod;
    std::string m_strPath;
    std::string m_strQuery;
    std::string m_strPathTranslated;
    std::string m_strContentType;
    // The next body byte that ReadClient hands out; it starts after the preloaded first chunk.
    DWORD m_dwReadPos = 0;
    // Set once a write goes past failWriteAfter; every later write then fails.
    bool m_bClientGone = false;
    EXTENSION_CONTROL_BLOCK m_Ecb;
    ZYTTestResponse m_Response;
};

ZYTTestServer::ZYTTestServer(const std::string& documentRoot) {
    SetDocumentRoot(documentRoot);
}

ZYTTestServer::~ZYTTestServer() {
    Unload();
}

void ZYTTestServer::SetDocumentRoot(const std::string& directory) {
    AddApplication("", directory);
}

void ZYTTestServer::AddApplication(const std::string& urlPrefix, const std::string& directory) {
    Application app{urlPrefix == "/" ? "" : urlPrefix, directory};
    while (!app.directory.empty() && app.directory.back() == '/') {
        app.directory.pop_back();
    }
    // Adding a prefix that already exists replaces its directory, so SetDocumentRoot can be called
    // again.
    for (Application& existing : m_Applications) {
        if (existing.prefix == app.prefix) {
            existing = app;
            return;
        }
    }
    m_Applications.push_back(app);
}

// Picks the longest prefix that ends at a segment boundary. With applications at the root and at
// /shop, /shop/x picks /shop, while /shopping matches only the root. The empty root prefix matches
// the empty URL and any URL starting with '/'.
const ZYTTestServer::Application* ZYTTestServer::FindApplication(const std::string& url) const {
    const Application* best = nullptr;
    for (const Application& app : m_Applications) {
        bool bMatches = url.compare(0, app.prefix.size(), app.prefix) == 0 &&
                        (url.size() == app.prefix.size() || url[app.prefix.size()] == '/');
        if (bMatches && (best == nullptr || app.prefix.size() > best->prefix.size())) {
            best = &app;
        }
    }
    return best;
}

// E.g. with /shop mapped to /srv/shop, /shop/a.zyt becomes /srv/shop/a.zyt; path is left unchanged
// when the result is false.
bool ZYTTestServer::MapUrl(const std::string& url, std::string& path) const {
    const Application* app = FindApplication(url);
    if (app == nullptr || HasParentSegment(url)) {
        return false;
    }
    path = app->directory + url.substr(app->prefix.size());
    return true;
}

// Replaces any loaded extension with ZYT.so from directory and starts it through
// GetExtensionVersion. On failure, m_strLoadError says why and nothing stays loaded; the directory
// is remembered even then, for Restart.
bool ZYTTestServer::Load(const std::string& directory) {
    Unload();
    m_strDirectory = directory;
    std::string file = directory;
    if (file.empty() || file.back() != '/') {
        file += '/';
    }
    file += "ZYT.so";
    m_pLibrary = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary == nullptr) {
        const char* pszError = dlerror();
        m_strLoadError = pszError ? pszError : "dlopen failed";
        return false;
    }
    m_pfnGetExtensionVersion =
        reinterpret_cast<PFN_GETEXTENSIONVERSION>(dlsym(m_pLibrary, "GetExtensionVersion"));
    m_pfnHttpExtensionProc =
        reinterpret_cast<PFN_HTTPEXTENSIONPROC>(dlsym(m_pLibrary, "HttpExtensionProc"));
    m_pfnTerminateExtension =
        reinterpret_cast<PFN_TERMINATEEXTENSION>(dlsym(m_pLibrary, "TerminateExtension"));
    // All three entry points are required, because Unload calls TerminateExtension whenever
    // m_pLibrary is set.
    if (!m_pfnGetExtensionVersion || !m_pfnHttpExtensionProc || !m_pfnTerminateExtension) {
        m_strLoadError = "an entry point is missing";
    } else {
        // The version block is zeroed before the extension fills it.
        std::memset(&m_VersionInfo, 0, sizeof(m_VersionInfo));
        if (m_pfnGetExtensionVersion(&m_VersionInfo)) {
            m_strLoadError.clear();
            return true;
        }
        m_strLoadError = "GetExtensionVersion answered FALSE";
    }
    // A server does not keep an extension that refused to start; it is not
    // terminated either, since it never started.
    dlclose(m_pLibrary);
    m_pLibrary = nullptr;
    m_pfnGetExtensionVersion = nullptr;
    m_pfnHttpExtensionProc = nullptr;
    m_pfnTerminateExtension = nullptr;
    return false;
}

void ZYTTestServer::Unload() {
    if (m_pLibrary == nullptr) {
        return;
    }
    // The extension is told to shut down before its library is closed.
    m_pfnTerminateExtension(HSE_TERM_MUST_UNLOAD);
    dlclose(m_pLibrary);
    m_pLibrary = nullptr;
    m_pfnGetExtensionVersion = nullptr;
    m_pfnHttpExtensionProc = nullptr;
    m_pfnTerminateExtension = nullptr;
}

// Terminates the extension and loads it again from the last directory given to Load, so
// TerminateExtension and GetExtensionVersion both run again.
bool ZYTTestServer::Restart() {
    std::string directory = m_strDirectory;
    Unload();
    return Load(directory);
}

ZYTTestResponse ZYTTestServer::Execute(const ZYTTestRequest& request) const {
    // Without a loaded extension nothing is called, and the response only carries
    // HSE_STATUS_ERROR.
    if (m_pfnHttpExtensionProc == nullptr) {
        ZYTTestResponse response;
        response.result = HSE_STATUS_ERROR;
        return response;
    }
    return Execute(request, m_pfnHttpExtensionProc);
}

// Runs any handler against the simulated connection, so tests can drive the callbacks without
// loading a library; the connection exists only for this call.
ZYTTestResponse ZYTTestServer::Execute(
    const ZYTTestRequest& request,
    const std::function<DWORD(EXTENSION_CONTROL_BLOCK*)>& handler) const {
    ZYTTestConnection connection(*this, request);
    return connection.Run(handler);
}

std::string ZYTTestServer::BuildExtensionDirectory() {
    return ZYT_TESTING_EXTENSION_DIR;
}
