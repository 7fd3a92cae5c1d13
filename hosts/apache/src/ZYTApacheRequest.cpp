/*
 * Connects one Apache request to the engine's extension control block: the block's strings and
 * callbacks are filled from the request_rec, and ConnID carries this object back to each callback
 * through From. The usual order is the constructor, then ReadFirstPart to hand over the first part
 * of the body, then the extension's callbacks, then Finish to end the response. The request body
 * comes either straight from Apache's input filters or, for a body with Transfer-Encoding, from a
 * ZYTBodySpool filled in advance. The response body is held in m_strBody up to m_uResponseBuffer
 * bytes and switches to streaming with flushes once it grows past that.
 */
#include "ZYTApacheRequest.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ZYTApacheHeaders.h"
#include "ZYTBodySpool.h"
#include "ZYTExtensionRequest.h"

namespace {

// Prefix of every APPL_MD_PATH value that MdPath builds.
const char kRootMdPath[] = "/LM/W3SVC/1/ROOT";

// ASCII case-insensitive equality; strings of different lengths never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The server variable of a header field: "User-Agent" gives "USER_AGENT".
std::string VariableOfField(std::string_view field) {
    std::string name(field);
    for (char& c : name) {
        c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// The body's own fields are CONTENT_TYPE and CONTENT_LENGTH, not HTTP_
// variables.
bool IsBodyField(std::string_view name) {
    return EqualNoCase(name, "Content-Type") || EqualNoCase(name, "Content-Length");
}

// An absent C string, which Apache gives for many request fields, becomes an empty string.
std::string Text(const char* psz) {
    return psz ? std::string(psz) : std::string();
}

}  // namespace

ZYTApacheRequest::ZYTApacheRequest(request_rec* r, const ZYTApacheApplication& application,
                                   std::uint32_t preread, std::uint32_t responseBuffer)
    : m_pRequest(r),
      m_Application(application),
      m_uPreread(preread),
      m_uResponseBuffer(responseBuffer) {
    // The block's lpsz pointers below point into these member strings, so they must stay unchanged
    // while the extension runs, or the pointers would dangle.
    m_strMethod = Text(r->method);
    m_strQuery = Text(r->args);
    m_strUrl = Text(r->uri);
    // The mapped file name with the path info after it, for example "/srv/www/a.zyt" plus "/more".
    m_strPathTranslated = Text(r->filename) + Text(r->path_info);
    m_strContentType = Text(apr_table_get(r->headers_in, "Content-Type"));
    m_pInput = apr_brigade_create(r->pool, r->connection->bucket_alloc);
    m_pOutput = apr_brigade_create(r->pool, r->connection->bucket_alloc);

    // Zeroed first, so the body fields (lpbData, cbAvailable, cbTotalBytes) stay empty until
    // ReadFirstPart fills them.
    std::memset(&m_Ecb, 0, sizeof(m_Ecb));
    m_Ecb.cbSize = sizeof(m_Ecb);
    m_Ecb.dwVersion = HSE_VERSION;
    // Each callback turns this handle back into the request object with From.
    m_Ecb.ConnID = this;
    m_Ecb.lpszMethod = m_strMethod.data();
    m_Ecb.lpszQueryString = m_strQuery.data();
    // The whole URI stands for the path info here, the same value PATH_INFO and URL return below.
    m_Ecb.lpszPathInfo = m_strUrl.data();
    m_Ecb.lpszPathTranslated = m_strPathTranslated.data();
    m_Ecb.lpszContentType = m_strContentType.data();
    m_Ecb.GetServerVariable = GetServerVariableCallback;
    m_Ecb.WriteClient = WriteClientCallback;
    m_Ecb.ReadClient = ReadClientCallback;
    m_Ecb.ServerSupportFunction = ServerSupportFunctionCallback;
}

// Frees whatever buckets the two brigades still hold; the brigades themselves live in the request
// pool.
ZYTApacheRequest::~ZYTApacheRequest() {
    apr_brigade_cleanup(m_pInput);
    apr_brigade_cleanup(m_pOutput);
}

// Callback failure convention: the error code goes to SetLastError and the call returns FALSE.
BOOL ZYTApacheRequest::Fail(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

// Strips the path info from the end of the URI: "/app/page.zyt/extra" with "/extra" gives
// "/app/page.zyt". A URI no longer than the path info, or one that does not end with it, is
// returned as it is.
std::string ZYTApacheRequest::ScriptName(std::string_view uri, std::string_view pathInfo) {
    if (!pathInfo.empty() && uri.size() > pathInfo.size() &&
        uri.compare(uri.size() - pathInfo.size(), pathInfo.size(), pathInfo) == 0) {
        uri.remove_suffix(pathInfo.size());
    }
    return std::string(uri);
}

// For example "/shop" gives "/LM/W3SVC/1/ROOT/shop".
std::string ZYTApacheRequest::MdPath(std::string_view prefix) {
    return kRootMdPath + std::string(prefix);
}

// Longest prefix match on whole path segments; an empty prefix matches any URL. With prefixes ""
// and "/shop", "/shop/cart" picks "/shop", while "/shopping" picks "" because the next character
// is not "/". Returns null only when no prefix matches at all.
const ZYTApacheApplication* ZYTApacheRequest::FindApplication(
    const std::vector<ZYTApacheApplication>& applications, std::string_view url) {
    const ZYTApacheApplication* best = nullptr;
    for (const ZYTApacheApplication& app : applications) {
        const std::string& p = app.prefix;
        bool bMatches = p.empty() || (url.compare(0, p.size(), p) == 0 &&
                                      (url.size() == p.size() || url[p.size()] == '/'));
        if (bMatches && (best == nullptr || p.size() > best->prefix.size())) {
            best = &app;
        }
    }
    return best;
}

// --- request body -------------------------------------------------------------------

long ZYTApacheRequest::ReadInput(char* out, std::size_t size) {
    // Copies up to size bytes of the request body into out and blocks until some arrive. Returns 0
    // at the end of the body and -1 on an error, with m_nReadStatus holding the HTTP status for
    // the caller to return; after either of these, every later call returns 0.
    request_rec* r = m_pRequest;
    for (;;) {
        if (APR_BRIGADE_EMPTY(m_pInput)) {
            if (m_bInputEnded) {
                return 0;
            }
            // At most size bytes are asked for, so a single read does not pull far more than the
            // caller can take.
            apr_status_t rv = ap_get_brigade(r->input_filters, m_pInput, AP_MODE_READBYTES,
                                             APR_BLOCK_READ, static_cast<apr_off_t>(size));
            if (rv != APR_SUCCESS) {
                m_nReadStatus = ap_map_http_request_error(rv, HTTP_BAD_REQUEST);
                m_bInputEnded = true;
                apr_brigade_cleanup(m_pInput);
                return -1;
            }
            continue;
        }
        apr_bucket* b = APR_BRIGADE_FIRST(m_pInput);
        // End of stream: the flag makes any later call return 0 without asking Apache again.
        if (APR_BUCKET_IS_EOS(b)) {
            m_bInputEnded = true;
            apr_brigade_cleanup(m_pInput);
            return 0;
        }
        // Metadata such as a flush carries no body bytes and is dropped.
        if (APR_BUCKET_IS_METADATA(b)) {
            apr_bucket_delete(b);
            continue;
        }
        const char* data = nullptr;
        apr_size_t length = 0;
        if (apr_bucket_read(b, &data, &length, APR_BLOCK_READ) != APR_SUCCESS) {
            m_nReadStatus = HTTP_BAD_REQUEST;
            m_bInputEnded = true;
            apr_brigade_cleanup(m_pInput);
            return -1;
        }
        // A bucket larger than the caller's buffer is split, and the rest stays first in the
        // brigade for the next call: with size 4096 and a 10000-byte bucket, 4096 bytes are
        // returned and 5904 wait.
        if (length > size) {
            apr_bucket_split(b, size);
            length = size;
        }
        std::memcpy(out, data, length);
        // data points into the bucket, so the copy must happen before the bucket is deleted.
        apr_bucket_delete(b);
        // A zero-length bucket must not return 0, which callers take as the end of the body, so
        // the loop goes on.
        if (length > 0) {
            return static_cast<long>(length);
        }
    }
}

// Gives the extension the first part of the body in lpbData/cbAvailable and the total in
// cbTotalBytes, and returns OK or the HTTP status to fail the request with. A request with neither
// Transfer-Encoding nor Content-Length has no body, and the block keeps its zeroed body fields.
int ZYTApacheRequest::ReadFirstPart() {
    request_rec* r = m_pRequest;
    const char* pszEncoding = apr_table_get(r->headers_in, "Transfer-Encoding");
    const char* pszLength = apr_table_get(r->headers_in, "Content-Length");
    if (pszEncoding == nullptr && pszLength == nullptr) {
        return OK;
    }
    m_bInputEnded = false;
    if (pszEncoding != nullptr) {
        // No length to announce: read the whole body first, as zyt-server
        // does for every body.
        const char* pszTemp = nullptr;
        if (apr_temp_dir_get(&pszTemp, r->pool) != APR_SUCCESS) {
            pszTemp = "/tmp";
        }
        // The spool's memory part holds at least 64 KiB, even when m_uPreread is smaller.
        m_pSpool =
            std::make_unique<ZYTBodySpool>(std::max<std::uint32_t>(m_uPreread, 65536), pszTemp);
        std::vector<char> buffer(65536);
        for (;;) {
            long n = ReadInput(buffer.data(), buffer.size());
            if (n < 0) {
                return m_nReadStatus;
            }
            if (n == 0) {
                break;
            }
            if (!m_pSpool->Append(buffer.data(), static_cast<std::size_t>(n))) {
                return HTTP_INTERNAL_SERVER_ERROR;
            }
        }
        m_uBodySize = m_pSpool->Size();
        // The first part is the smallest of the body size, m_uPreread and what the spool holds in
        // memory: a 200000-byte body with a 49152-byte preread hands over 49152 bytes, and
        // m_uSpoolPos starts there so ReadClient goes on after them.
        std::size_t available = std::min<std::uint64_t>(m_uBodySize, m_uPreread);
        available = std::min(available, m_pSpool->MemorySize());
        m_Ecb.lpbData = available
                            ? reinterpret_cast<LPBYTE>(const_cast<char*>(m_pSpool->MemoryData()))
                            : nullptr;
        m_Ecb.cbAvailable = static_cast<DWORD>(available);
        m_uSpoolPos = available;
    } else {
        apr_off_t length = 0;
        char* end = nullptr;
        // Only a base-10 value of zero or more is taken; anything else fails the request with 400.
        if (apr_strtoff(&length, pszLength, &end, 10) != APR_SUCCESS || length < 0) {
            return HTTP_BAD_REQUEST;
        }
        m_uBodySize = static_cast<std::uint64_t>(length);
        // Only up to m_uPreread bytes are read now; the rest stays in Apache's input for
        // ReadClient. A body that ends early shrinks m_Preread to what actually arrived.
        m_Preread.resize(std::min<std::uint64_t>(m_uBodySize, m_uPreread));
        std::size_t have = 0;
        while (have < m_Preread.size()) {
            long n = ReadInput(m_Preread.data() + have, m_Preread.size() - have);
            if (n < 0) {
                return m_nReadStatus;
            }
            if (n == 0) {
                break;
            }
            have += static_cast<std::size_t>(n);
        }
        m_Preread.resize(have);
        m_Ecb.lpbData = have ? reinterpret_cast<LPBYTE>(m_Preread.data()) : nullptr;
        m_Ecb.cbAvailable = static_cast<DWORD>(have);
    }
    // The block's field has 32 bits, so a body of 4 GiB or more shows as 0xFFFFFFFF there, while
    // CONTENT_LENGTH still gives the full size.
    m_Ecb.cbTotalBytes = static_cast<DWORD>(std::min<std::uint64_t>(m_uBodySize, 0xFFFFFFFFu));
    return OK;
}

// On entry *lpdwSize is the buffer size, on return the count of bytes read, where 0 means the body
// has ended. Reads continue in the spool from m_uSpoolPos when one was made, otherwise straight
// from Apache's input; a failed read reports ERROR_NETNAME_DELETED with a size of 0.
BOOL ZYTApacheRequest::ReadClientCallback(HCONN hConn, LPVOID lpvBuffer, LPDWORD lpdwSize) {
    if (hConn == nullptr || lpvBuffer == nullptr || lpdwSize == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ZYTApacheRequest& self = From(hConn);
    long n;
    if (self.m_pSpool) {
        n = self.m_pSpool->Read(self.m_uSpoolPos, static_cast<char*>(lpvBuffer), *lpdwSize);
        if (n > 0) {
            self.m_uSpoolPos += static_cast<std::uint64_t>(n);
        }
    } else {
        n = self.ReadInput(static_cast<char*>(lpvBuffer), *lpdwSize);
    }
    if (n < 0) {
        *lpdwSize = 0;
        return Fail(ERROR_NETNAME_DELETED);
    }
    *lpdwSize = static_cast<DWORD>(n);
    return TRUE;
}

// --- server variables ---------------------------------------------------------------

const std::string& ZYTApacheRequest::ApplicationDirectory() {
    // Worked out on first use and cached: the document root for the empty prefix, otherwise the
    // prefix plus "/" mapped through a sub-request, or empty when that mapping fails. Trailing
    // slashes are stripped except for a lone "/", so "/srv/www/shop/" becomes "/srv/www/shop".
    if (!m_bAppDirectoryKnown) {
        m_bAppDirectoryKnown = true;
        if (m_Application.prefix.empty()) {
            m_strAppDirectory = Text(ap_document_root(m_pRequest));
        } else if (!MapThroughApache((m_Application.prefix + "/").c_str(), m_strAppDirectory)) {
            m_strAppDirectory.clear();
        }
        while (m_strAppDirectory.size() > 1 && m_strAppDirectory.back() == '/') {
            m_strAppDirectory.pop_back();
        }
    }
    return m_strAppDirectory;
}

// Appends the value of an upper-case variable name to value, which callers pass in empty, and
// returns false for a name it does not know.
bool ZYTApacheRequest::FindVariable(std::string_view name, std::string& value) {
    request_rec* r = m_pRequest;
    conn_rec* c = r->connection;
    const apr_array_header_t* fields = apr_table_elts(r->headers_in);
    const apr_table_entry_t* field = reinterpret_cast<const apr_table_entry_t*>(fields->elts);
    // An HTTP_ name is matched against every request header by its variable form, so
    // HTTP_USER_AGENT finds "User-Agent"; HTTP_VERSION is the protocol instead, handled below.
    if (name.compare(0, 5, "HTTP_") == 0 && name != "HTTP_VERSION") {
        std::string_view wanted = name.substr(5);
        bool bFound = false;
        for (int i = 0; i < fields->nelts; ++i) {
            if (field[i].key == nullptr || IsBodyField(field[i].key) ||
                VariableOfField(field[i].key) != wanted) {
                continue;
            }
            if (bFound) {
                // Repeated fields read as one list; cookies are separated
                // the way a single Cookie header separates them.
                value += wanted == "COOKIE" ? "; " : ", ";
            }
            value += Text(field[i].val);
            bFound = true;
        }
        return bFound;
    }
    if (name == "APPL_MD_PATH") {
        value = m_Application.mdPath;
    } else if (name == "APPL_PHYSICAL_PATH") {
        value = ApplicationDirectory() + "/";
    } else if (name == "SCRIPT_NAME") {
        value = ScriptName(m_strUrl, Text(r->path_info));
    } else if (name == "PATH_INFO" || name == "URL") {
        value = m_strUrl;
    } else if (name == "PATH_TRANSLATED") {
        value = m_strPathTranslated;
    } else if (name == "QUERY_STRING") {
        value = m_strQuery;
    } else if (name == "REQUEST_METHOD") {
        value = m_strMethod;
    } else if (name == "CONTENT_TYPE") {
        value = m_strContentType;
    } else if (name == "CONTENT_LENGTH") {
        // The full 64-bit size set by ReadFirstPart, not the capped cbTotalBytes.
        value = std::to_string(m_uBodySize);
    } else if (name == "SERVER_NAME") {
        value = Text(ap_get_server_name(r));
    } else if (name == "SERVER_PORT") {
        value = std::to_string(ap_get_server_port(r));
    } else if (name == "SERVER_PROTOCOL" || name == "HTTP_VERSION") {
        value = Text(r->protocol);
    } else if (name == "HTTPS") {
        value = std::strcmp(ap_http_scheme(r), "https") == 0 ? "on" : "off";
    } else if (name == "SERVER_PORT_SECURE") {
        value = std::strcmp(ap_http_scheme(r), "https") == 0 ? "1" : "0";
    } else if (name == "REMOTE_ADDR") {
        value = Text(r->useragent_ip);
    } else if (name == "REMOTE_HOST") {
        value = Text(ap_get_useragent_host(r, REMOTE_NAME, nullptr));
    } else if (name == "REMOTE_PORT") {
        // Empty when Apache has no client address.
        value = r->useragent_addr ? std::to_string(r->useragent_addr->port) : "";
    } else if (name == "LOCAL_ADDR") {
        value = Text(c->local_ip);
    } else if (name == "UNENCODED_URL") {
        value = Text(r->unparsed_uri);
    } else if (name == "SERVER_SOFTWARE") {
        value = Text(ap_get_server_banner());
    } else if (name == "GATEWAY_INTERFACE") {
        value = "CGI/1.1";
    } else if (name == "AUTH_TYPE") {
        value = Text(r->ap_auth_type);
    } else if (name == "REMOTE_USER" || name == "AUTH_USER" || name == "LOGON_USER") {
        value = Text(r->user);
    } else if (name == "INSTANCE_ID") {
        value = "1";
    } else if (name == "ALL_HTTP" || name == "ALL_RAW") {
        // ALL_HTTP gives "HTTP_USER_AGENT:x\n" for a "User-Agent: x" header and leaves out the
        // body fields; ALL_RAW gives "User-Agent: x\r\n" for every field.
        bool bRaw = name == "ALL_RAW";
        for (int i = 0; i < fields->nelts; ++i) {
            if (field[i].key == nullptr || (!bRaw && IsBodyField(field[i].key))) {
                continue;
            }
            value +=
                bRaw ? Text(field[i].key) + ": " : "HTTP_" + VariableOfField(field[i].key) + ":";
            value += Text(field[i].val);
            value += bRaw ? "\r\n" : "\n";
        }
    } else {
        return false;
    }
    return true;
}

// The name is upper-cased first, so the lookup ignores case. The needed size counts the closing
// NUL ("GET" needs 4); when the buffer is null or too small, that size is returned in *lpdwSize
// with ERROR_INSUFFICIENT_BUFFER, so a caller can ask for the size first.
BOOL ZYTApacheRequest::GetServerVariableCallback(HCONN hConn, LPSTR lpszName, LPVOID lpvBuffer,
                                                 LPDWORD lpdwSize) {
    if (hConn == nullptr || lpszName == nullptr || lpdwSize == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::string name(lpszName);
    for (char& ch : name) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    std::string value;
    if (!From(hConn).FindVariable(name, value)) {
        return Fail(ERROR_INVALID_INDEX);
    }
    DWORD dwNeeded = static_cast<DWORD>(value.size() + 1);
    if (lpvBuffer == nullptr || *lpdwSize < dwNeeded) {
        *lpdwSize = dwNeeded;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(lpvBuffer, value.c_str(), dwNeeded);
    *lpdwSize = dwNeeded;
    return TRUE;
}

// --- response -----------------------------------------------------------------------

BOOL ZYTApacheRequest::SendHeader(std::string_view status, std::string_view text) {
    // Once the client is gone, every further send fails the same way.
    if (m_bClientGone) {
        return Fail(ERROR_NETNAME_DELETED);
    }
    // As in zyt-server: a further header block is taken while no body byte
    // has been written (its status replaces the first one's, its lines are
    // added); after that the head is fixed.
    if (m_bHeaderSent && (m_bStreaming || !m_strBody.empty())) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // ParseStatus gives 0 for a status line it cannot use.
    unsigned code = ZYTExtensionRequest::ParseStatus(status);
    if (code == 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    request_rec* r = m_pRequest;
    m_bHeaderSent = true;
    r->status = static_cast<int>(code);
    // The status text is copied into the request pool, since the caller's buffer need not outlive
    // this call.
    r->status_line = apr_pstrmemdup(r->pool, status.data(), status.size());
    std::string lines;
    // Separates the header lines from any body bytes after the header block; those bytes go out
    // through WriteBody below.
    std::string_view body = ZYTExtensionRequest::SplitHeaderText(text, lines);
    // The lines are "name: value\r\n" each, already checked.
    std::size_t pos = 0;
    while (pos < lines.size()) {
        std::size_t end = lines.find("\r\n", pos);
        std::string_view line(lines.data() + pos, end - pos);
        pos = end + 2;
        std::size_t colon = line.find(':');
        std::string_view field = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        const char* pszValue = apr_pstrmemdup(r->pool, value.data(), value.size());
        // Content-Type goes through ap_set_content_type, not headers_out, so that Apache's own
        // filters see it.
        if (EqualNoCase(field, "Content-Type")) {
            ap_set_content_type(r, pszValue);
        } else {
            // apr_table_addn keeps the pointers it gets, so both name and value are pool copies; a
            // repeated field name adds one more entry.
            apr_table_addn(r->headers_out, apr_pstrmemdup(r->pool, field.data(), field.size()),
                           pszValue);
        }
    }
    if (!body.empty()) {
        return WriteBody(body.data(), body.size());
    }
    return TRUE;
}

// Sends the output brigade and empties it; false when a filter fails or the client has gone.
bool ZYTApacheRequest::PassBrigade() {
    request_rec* r = m_pRequest;
    apr_status_t rv = ap_pass_brigade(r->output_filters, m_pOutput);
    apr_brigade_cleanup(m_pOutput);
    return rv == APR_SUCCESS && !r->connection->aborted;
}

// Sends any buffered body first, then the new bytes, then an end of stream or a flush. The
// transient buckets point into m_strBody and data, so m_strBody is cleared only after the brigade
// has been passed.
bool ZYTApacheRequest::Pass(const char* data, std::size_t size, bool bEnd) {
    apr_bucket_alloc_t* ba = m_pRequest->connection->bucket_alloc;
    // Transient buckets: a filter that keeps one sets it aside (copies it),
    // so the bytes may go once the brigade has been passed.
    if (!m_strBody.empty()) {
        APR_BRIGADE_INSERT_TAIL(
            m_pOutput, apr_bucket_transient_create(m_strBody.data(), m_strBody.size(), ba));
    }
    if (size > 0) {
        APR_BRIGADE_INSERT_TAIL(m_pOutput, apr_bucket_transient_create(data, size, ba));
    }
    APR_BRIGADE_INSERT_TAIL(m_pOutput,
                            bEnd ? apr_bucket_eos_create(ba) : apr_bucket_flush_create(ba));
    bool bPassed = PassBrigade();
    m_strBody.clear();
    return bPassed;
}

// The body is held while it fits in m_uResponseBuffer; the first write that would go past it turns
// on streaming and sends the held bytes with it. With an 8192-byte buffer and 5000 bytes held, a
// 4000-byte write makes 9000 and is streamed. A failed send marks the client as gone.
BOOL ZYTApacheRequest::WriteBody(const char* data, std::size_t size) {
    bool bSent = true;
    if (m_bStreaming) {
        bSent = Pass(data, size, false);
    } else if (m_strBody.size() + size <= m_uResponseBuffer) {
        m_strBody.append(data, size);
    } else {
        m_bStreaming = true;
        bSent = Pass(data, size, false);
    }
    if (!bSent) {
        m_bClientGone = true;
        return Fail(ERROR_NETNAME_DELETED);
    }
    return TRUE;
}

// A write before any header gives status 200, and a zero-byte write only does that. With
// HSE_IO_DISCONNECT_AFTER_SEND the connection is closed after this response; a failed write
// reports 0 bytes written.
BOOL ZYTApacheRequest::WriteClientCallback(HCONN hConn, LPVOID pBuffer, LPDWORD lpdwBytes,
                                           DWORD dwFlags) {
    if (!ZYTExtensionRequest::WriteArgumentsValid(hConn, pBuffer, lpdwBytes, dwFlags)) {
        return FALSE;
    }
    ZYTApacheRequest& self = From(hConn);
    if (self.m_bClientGone) {
        *lpdwBytes = 0;
        return Fail(ERROR_NETNAME_DELETED);
    }
    if (dwFlags & HSE_IO_DISCONNECT_AFTER_SEND) {
        self.m_pRequest->connection->keepalive = AP_CONN_CLOSE;
    }
    if (!self.m_bHeaderSent) {
        // Body bytes before any header: "200 OK" with no header of the
        // extension's own.
        self.m_bHeaderSent = true;
        self.m_pRequest->status = HTTP_OK;
    }
    if (*lpdwBytes == 0) {
        return TRUE;
    }
    BOOL bResult = self.WriteBody(static_cast<const char*>(pBuffer), *lpdwBytes);
    if (!bResult) {
        *lpdwBytes = 0;
    }
    return bResult;
}

// --- support requests ---------------------------------------------------------------

bool ZYTApacheRequest::MapThroughApache(const char* url, std::string& path) {
    // Maps a URL to a file the way Apache would serve it: the path is escaped, because the
    // sub-request decodes it. Only a lookup with status 200 and a file name counts, giving the
    // file name plus any path info, and the sub-request is destroyed either way.
    request_rec* r = m_pRequest;
    // The sub-request takes a URL as sent and decodes it; the engine asks
    // with decoded paths.
    request_rec* sub = ap_sub_req_lookup_uri(ap_escape_uri(r->pool, url), r, nullptr);
    if (sub == nullptr) {
        return false;
    }
    bool bMapped = sub->status == HTTP_OK && sub->filename != nullptr;
    if (bMapped) {
        path = Text(sub->filename) + Text(sub->path_info);
    }
    ap_destroy_sub_req(sub);
    return bMapped;
}

// Only the two header requests and the two URL mappings are handled; any other request fails with
// ERROR_INVALID_PARAMETER.
BOOL ZYTApacheRequest::ServerSupportFunctionCallback(HCONN hConn, DWORD dwRequest, LPVOID lpvBuffer,
                                                     LPDWORD lpdwSize, LPDWORD lpdwDataType) {
    if (hConn == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ZYTApacheRequest& self = From(hConn);
    switch (dwRequest) {
        case HSE_REQ_SEND_RESPONSE_HEADER:
        case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
            std::string_view status;
            std::string_view header;
            if (!ZYTExtensionRequest::ReadHeaderRequest(dwRequest, lpvBuffer, lpdwDataType, status,
                                                        header)) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            return self.SendHeader(status, header);
        }
        // lpvBuffer holds the URL on entry and the path on return, with *lpdwSize its size; a
        // buffer too small gets the needed size, closing NUL included.
        case HSE_REQ_MAP_URL_TO_PATH: {
            if (lpvBuffer == nullptr || lpdwSize == nullptr) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            std::string path;
            if (!self.MapThroughApache(static_cast<const char*>(lpvBuffer), path)) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            DWORD dwNeeded = static_cast<DWORD>(path.size() + 1);
            if (*lpdwSize < dwNeeded) {
                *lpdwSize = dwNeeded;
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            }
            std::memcpy(lpvBuffer, path.c_str(), dwNeeded);
            *lpdwSize = dwNeeded;
            return TRUE;
        }
        // The result goes into the HSE_URL_MAPEX_INFO that lpdwDataType points to, and the path,
        // closing NUL included, must fit in HSE_MAX_PATH. The matching lengths are those of the
        // application's URL prefix and of its directory.
        case HSE_REQ_MAP_URL_TO_PATH_EX: {
            if (lpvBuffer == nullptr || lpdwDataType == nullptr) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            std::string path;
            if (!self.MapThroughApache(static_cast<const char*>(lpvBuffer), path)) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            if (path.size() + 1 > HSE_MAX_PATH) {
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            }
            auto* pInfo = reinterpret_cast<HSE_URL_MAPEX_INFO*>(lpdwDataType);
            std::memset(pInfo, 0, sizeof(*pInfo));
            std::memcpy(pInfo->lpszPath, path.c_str(), path.size() + 1);
            pInfo->cchMatchingURL = static_cast<DWORD>(self.m_Application.prefix.size());
            pInfo->cchMatchingPath = static_cast<DWORD>(self.ApplicationDirectory().size());
            return TRUE;
        }
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
}

// --- end of the call ----------------------------------------------------------------

int ZYTApacheRequest::Finish(DWORD result) {
    // Turns the extension's result into the handler's return value. A result other than the two
    // success codes counts as failed and closes the connection once a header has gone out.
    request_rec* r = m_pRequest;
    bool bFailed = result != HSE_STATUS_SUCCESS && result != HSE_STATUS_SUCCESS_AND_KEEP_CONN;
    // A spooled body was already read to its end; otherwise the unread rest is discarded so the
    // connection can take the next request.
    if (!m_bInputEnded && !m_pSpool) {
        // What the page left unread, so the connection can take the next
        // request.
        ap_discard_request_body(r);
        m_bInputEnded = true;
    }
    if (m_bClientGone) {
        r->connection->keepalive = AP_CONN_CLOSE;
        return OK;
    }
    // With no header sent at all, Apache answers with its own error page for 500.
    if (!m_bHeaderSent) {
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (bFailed) {
        r->connection->keepalive = AP_CONN_CLOSE;
    }
    if (m_bStreaming && bFailed) {
        // Part of the body went out already: end the response as broken, so
        // the chunked stream gets no closing chunk and the client sees it
        // was cut short.
        apr_bucket_alloc_t* ba = r->connection->bucket_alloc;
        APR_BRIGADE_INSERT_TAIL(m_pOutput,
                                ap_bucket_error_create(HTTP_BAD_GATEWAY, nullptr, r->pool, ba));
        APR_BRIGADE_INSERT_TAIL(m_pOutput, apr_bucket_eos_create(ba));
        PassBrigade();
        return OK;
    }
    // A held body goes out now in full with the end of stream; a streamed one only gets the end of
    // stream.
    Pass(nullptr, 0, true);
    return OK;
}
