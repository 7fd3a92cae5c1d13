/*
 * Acts as the host side of one extension call. The constructor fills an EXTENSION_CONTROL_BLOCK
 * whose ConnID points back to this object, and the static callbacks recover it with From(hConn) to
 * answer variable lookups, body reads, writes and support requests. Header blocks set the status
 * and collect filtered lines; body bytes are buffered in m_strBody up to the response buffer size,
 * then the head and buffer go out at once and the rest is streamed, chunked on HTTP/1.1. Finish
 * runs after the call and leaves in the caller's head and body strings what is still to send,
 * returning whether the connection may be kept.
 */
#include "ZYTExtensionRequest.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstring>
#include <iterator>

#include "ZYTHttpDate.h"

namespace {

// Field names and variable names are ASCII: their case is folded without the
// process's locale, which a page may switch to one that folds letters
// otherwise (and which costs a call per character).
char UpperAscii(char c) {
    // Only 'a' to 'z' change; every other byte, including those from 0x80 up, is returned as it
    // is.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// True when the header's variable name ("User-Agent" -> "USER_AGENT")
// equals name, which is upper case.
bool HeaderIsVariable(std::string_view header, std::string_view name) {
    // '-' maps to '_' one for one, so the lengths must match first; for example "user-agent"
    // matches "USER_AGENT".
    if (header.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < header.size(); ++i) {
        char c = header[i] == '-' ? '_' : UpperAscii(header[i]);
        if (c != name[i]) {
            return false;
        }
    }
    return true;
}

// The body's own fields are CONTENT_TYPE and CONTENT_LENGTH, not HTTP_
// variables.
bool IsBodyField(std::string_view name) {
    // Compared without case, so "content-type" is also kept out of the HTTP_ variables.
    return EqualNoCase(name, "Content-Type") || EqualNoCase(name, "Content-Length");
}

// The characters of a token (a field name), as a table of 256 flags.
struct TokenChars {
    bool flags[256] = {};
    // The constexpr constructor builds the table at compile time from the digits, the letters of
    // both cases and the listed punctuation.
    constexpr TokenChars() {
        for (int c = '0'; c <= '9'; ++c) {
            flags[c] = true;
        }
        for (int c = 'A'; c <= 'Z'; ++c) {
            flags[c] = true;
            flags[c - 'A' + 'a'] = true;
        }
        for (const char* p = "!#$%&'*+-.^_`|~"; *p != '\0'; ++p) {
            flags[static_cast<unsigned char>(*p)] = true;
        }
    }
};
constexpr TokenChars kTokenChars;

bool IsTokenChar(char c) {
    return kTokenChars.flags[static_cast<unsigned char>(c)];
}

// The HTTPS_ and CERT_ variables: over TLS (tls not null) the session's key
// sizes and the server certificate's names, "" otherwise. No client
// certificate is asked for, so the client's CERT_ variables are always "".
// False for a name that is none of them.
bool TlsVariable(std::string_view name, const ZYTTlsVariables* tls, std::string& scratch,
                 std::string_view& value) {
    static const char* const kClientCertificate[] = {"CERT_COOKIE", "CERT_FLAGS", "CERT_ISSUER",
                                                     "CERT_SERIALNUMBER", "CERT_SUBJECT"};
    // For "HTTPS_KEYSIZE" what is "KEYSIZE", and for "CERT_SERVER_SUBJECT" it is "SERVER_SUBJECT".
    // The caller only passes names with an "HTTPS_" or "CERT_" prefix, so a '_' is always found.
    std::string_view what = name.substr(name.find('_') + 1);
    value = "";
    if (what == "KEYSIZE" || what == "SECRETKEYSIZE") {
        if (tls != nullptr) {
            // The number is kept in scratch because value only views it.
            scratch = std::to_string(what == "KEYSIZE" ? tls->keySize : tls->secretKeySize);
            value = scratch;
        }
        return true;
    }
    if (what == "SERVER_SUBJECT" || what == "SERVER_ISSUER") {
        if (tls != nullptr) {
            value = what == "SERVER_SUBJECT" ? tls->serverSubject : tls->serverIssuer;
        }
        return true;
    }
    // The client certificate names must match in full, and their value stays the "" set above; any
    // other name gives false.
    return std::find(std::begin(kClientCertificate), std::end(kClientCertificate), name) !=
           std::end(kClientCertificate);
}

void AppendHex(std::string& out, std::size_t n) {
    char buffer[20];
    // %zx gives lower-case hex with no leading zeros, the form of a chunk size: 4096 gives "1000".
    int len = std::snprintf(buffer, sizeof(buffer), "%zx", n);
    out.append(buffer, static_cast<std::size_t>(len));
}

}  // namespace

ZYTExtensionRequest::ZYTExtensionRequest(ZYTRequestInfo& info, const ZYTBodySpool& requestBody,
                                         std::uint32_t preread, std::uint32_t responseBuffer,
                                         ZYTClientChannel& channel, std::string& head,
                                         std::string& body)
    : m_Info(info),
      m_Body(requestBody),
      m_uResponseBuffer(responseBuffer),
      m_Channel(channel),
      m_strHead(head),
      m_strBody(body) {
    // head and body belong to the caller and may still hold an earlier response, so they are
    // emptied before this one.
    m_strHead.clear();
    m_strBody.clear();
    const ZYTBodySpool& spool = requestBody;
    std::memset(&m_Ecb, 0, sizeof(m_Ecb));
    m_Ecb.cbSize = sizeof(m_Ecb);
    m_Ecb.dwVersion = HSE_VERSION;
    m_Ecb.ConnID = this;
    // The block only points into info's strings, so info must outlive the call and these strings
    // must not change during it.
    m_Ecb.lpszMethod = info.method.data();
    m_Ecb.lpszQueryString = info.query.data();
    m_Ecb.lpszPathInfo = info.url.data();
    m_Ecb.lpszPathTranslated = info.pathTranslated.data();
    m_Ecb.lpszContentType = info.contentType.data();
    m_Ecb.cbTotalBytes = static_cast<DWORD>(spool.Size());
    // The preread part is the body bytes already in memory, capped by preread. Example: Size 5000,
    // preread 4096 and 3000 bytes in memory give 3000.
    std::size_t available = std::min<std::uint64_t>(spool.Size(), preread);
    available = std::min(available, spool.MemorySize());
    m_Ecb.cbAvailable = static_cast<DWORD>(available);
    // lpbData is null when no bytes are available.
    m_Ecb.lpbData =
        available ? reinterpret_cast<LPBYTE>(const_cast<char*>(spool.MemoryData())) : nullptr;
    // ReadClient starts right after the preread bytes, so the extension never gets them twice.
    m_uReadPos = available;
    m_Ecb.GetServerVariable = GetServerVariableCallback;
    m_Ecb.WriteClient = WriteClientCallback;
    m_Ecb.ReadClient = ReadClientCallback;
    m_Ecb.ServerSupportFunction = ServerSupportFunctionCallback;
}

BOOL ZYTExtensionRequest::Fail(DWORD dwError) {
    // Records dwError as the last error and returns FALSE, so each failing callback fits on one
    // line.
    SetLastError(dwError);
    return FALSE;
}

// --- server variables -------------------------------------------------------

bool ZYTExtensionRequest::FindVariable(std::string_view name, std::string& scratch,
                                       std::string_view& value) const {
    const ZYTRequestInfo& r = m_Info;
    // HTTP_VERSION is a server variable of its own, answered below, not a header named "Version".
    if (name.compare(0, 5, "HTTP_") == 0 && name != "HTTP_VERSION") {
        std::string_view field = name.substr(5);
        bool bFound = false;
        for (const auto& header : r.headers) {
            if (IsBodyField(header.first) || !HeaderIsVariable(header.first, field)) {
                continue;
            }
            // The first match is viewed in place; only a repeated field is copied into scratch.
            if (!bFound) {
                value = header.second;
                bFound = true;
                continue;
            }
            // Repeated fields read as one list; cookies are separated the way
            // a single Cookie header separates them.
            if (value.data() != scratch.data()) {
                scratch.assign(value.data(), value.size());
            }
            scratch += field == "COOKIE" ? "; " : ", ";
            scratch.append(header.second.data(), header.second.size());
            value = scratch;
        }
        // An absent header gives false, so the lookup reports an unknown name instead of "".
        return bFound;
    }
    auto number = [&](std::uint64_t n) {
        scratch = std::to_string(n);
        value = scratch;
        return true;
    };
    if (name == "APPL_MD_PATH") {
        value = r.application->mdPath;
    } else if (name == "APPL_PHYSICAL_PATH") {
        // The application's directory is given with a trailing "/".
        scratch = r.application->directory + "/";
        value = scratch;
    } else if (name == "SCRIPT_NAME") {
        value = r.scriptName;
    } else if (name == "PATH_INFO" || name == "URL") {
        // PATH_INFO and URL both give the request's url.
        value = r.url;
    } else if (name == "PATH_TRANSLATED") {
        value = r.pathTranslated;
    } else if (name == "QUERY_STRING") {
        value = r.query;
    } else if (name == "REQUEST_METHOD") {
        value = r.method;
    } else if (name == "CONTENT_TYPE") {
        value = r.contentType;
    } else if (name == "CONTENT_LENGTH") {
        // The length is the size of the spooled body, not the text of a Content-Length field.
        return number(m_Body.Size());
    } else if (name == "SERVER_NAME") {
        value = r.serverName;
    } else if (name == "SERVER_PORT") {
        return number(r.localPort);
    } else if (name == "SERVER_PROTOCOL" || name == "HTTP_VERSION") {
        value = r.version == 10 ? "HTTP/1.0" : "HTTP/1.1";
    } else if (name == "HTTPS") {
        value = r.https ? "on" : "off";
    } else if (name == "SERVER_PORT_SECURE") {
        value = r.https ? "1" : "0";
    } else if (name.compare(0, 6, "HTTPS_") == 0 || name.compare(0, 5, "CERT_") == 0) {
        // The TLS values are passed only for HTTPS requests, so a plain request gets "" for all of
        // them.
        return TlsVariable(name, r.https ? r.tls : nullptr, scratch, value);
    } else if (name == "REMOTE_ADDR" || name == "REMOTE_HOST") {
        // REMOTE_HOST gives the address as well; no name is looked up.
        value = r.remoteAddress;
    } else if (name == "REMOTE_PORT") {
        return number(r.remotePort);
    } else if (name == "LOCAL_ADDR") {
        value = r.localAddress;
    } else if (name == "UNENCODED_URL") {
        value = r.rawUrl;
    } else if (name == "SERVER_SOFTWARE") {
        value = kZYTServerSoftware;
    } else if (name == "GATEWAY_INTERFACE") {
        value = "CGI/1.1";
    } else if (name == "AUTH_TYPE" || name == "REMOTE_USER" || name == "AUTH_USER" ||
               name == "LOGON_USER") {
        value = "";
    } else if (name == "INSTANCE_ID") {
        value = "1";
    } else if (name == "ALL_HTTP") {
        // Writes one HTTP_NAME:value line per header, leaving out the body fields; here repeated
        // fields stay on separate lines.
        scratch.clear();
        for (const auto& header : r.headers) {
            if (IsBodyField(header.first)) {
                continue;
            }
            scratch += "HTTP_";
            for (char c : header.first) {
                scratch += c == '-' ? '_' : UpperAscii(c);
            }
            scratch += ':';
            scratch.append(header.second.data(), header.second.size());
            scratch += '\n';
        }
        value = scratch;
    } else if (name == "ALL_RAW") {
        // Writes every header as "name: value" followed by CRLF, the body fields included.
        scratch.clear();
        for (const auto& header : r.headers) {
            scratch.append(header.first.data(), header.first.size());
            scratch += ": ";
            scratch.append(header.second.data(), header.second.size());
            scratch += "\r\n";
        }
        value = scratch;
    } else {
        return false;
    }
    return true;
}

BOOL ZYTExtensionRequest::GetServerVariableCallback(HCONN hConn, LPSTR lpszName, LPVOID lpvBuffer,
                                                    LPDWORD lpdwSize) {
    if (hConn == nullptr || lpszName == nullptr || lpdwSize == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ZYTExtensionRequest& self = From(hConn);
    // Names are matched in upper case; the common ones fit on the stack.
    char stackName[64];
    std::string longName;
    // The name is copied in upper case so that lookups ignore case; names of 64 bytes or more are
    // copied to the heap instead.
    std::size_t length = std::strlen(lpszName);
    char* name = stackName;
    if (length >= sizeof(stackName)) {
        longName.resize(length);
        name = longName.data();
    }
    for (std::size_t i = 0; i < length; ++i) {
        name[i] = UpperAscii(lpszName[i]);
    }
    // scratch must live until the copy below, since value may view it.
    std::string scratch;
    std::string_view value;
    if (!self.FindVariable(std::string_view(name, length), scratch, value)) {
        return Fail(ERROR_INVALID_INDEX);
    }
    // The size counts the terminating zero, so "GET" needs 4. A null or short buffer gets back the
    // size it needs along with ERROR_INSUFFICIENT_BUFFER, so a caller can ask again with enough
    // room.
    DWORD dwNeeded = static_cast<DWORD>(value.size() + 1);
    if (lpvBuffer == nullptr || *lpdwSize < dwNeeded) {
        *lpdwSize = dwNeeded;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(lpvBuffer, value.data(), value.size());
    static_cast<char*>(lpvBuffer)[value.size()] = 0;
    *lpdwSize = dwNeeded;
    return TRUE;
}

// --- request body -------------------------------------------------------------

BOOL ZYTExtensionRequest::ReadClientCallback(HCONN hConn, LPVOID lpvBuffer, LPDWORD lpdwSize) {
    if (hConn == nullptr || lpvBuffer == nullptr || lpdwSize == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ZYTExtensionRequest& self = From(hConn);
    // *lpdwSize holds the buffer size on entry and the count read on return; the count is 0 at the
    // end of the body.
    long n = self.m_Body.Read(self.m_uReadPos, static_cast<char*>(lpvBuffer), *lpdwSize);
    if (n < 0) {
        *lpdwSize = 0;
        // A failed read of the spool file is reported as a lost connection.
        return Fail(ERROR_NETNAME_DELETED);
    }
    self.m_uReadPos += static_cast<std::uint64_t>(n);
    *lpdwSize = static_cast<DWORD>(n);
    return TRUE;
}

// --- response ---------------------------------------------------------------------

unsigned ZYTExtensionRequest::ParseStatus(std::string_view status) {
    // A CR, LF or NUL anywhere could split or cut the status line, so such a status is refused.
    if (status.size() < 3 || status.find_first_of("\r\n", 0) != std::string_view::npos ||
        status.find('\0') != std::string_view::npos) {
        return 0;
    }
    unsigned code = 0;
    for (int i = 0; i < 3; ++i) {
        if (status[i] < '0' || status[i] > '9') {
            return 0;
        }
        code = code * 10 + static_cast<unsigned>(status[i] - '0');
    }
    // Only codes 200 to 599 are taken, and the three digits must be the whole text or be followed
    // by a space: "200 OK" gives 200, while "200OK" and "199 x" give 0.
    if (code < 200 || code > 599 || (status.size() > 3 && status[3] != ' ')) {
        return 0;
    }
    return code;
}

std::string_view ZYTExtensionRequest::SplitHeaderText(std::string_view text, std::string& lines) {
    // With no header line at all the text is the empty line alone, and
    // extensions write it as "\r\n\r\n": both line breaks end the block.
    if (text.compare(0, 4, "\r\n\r\n") == 0) {
        return text.substr(4);
    }
    if (text.compare(0, 2, "\n\n") == 0) {
        return text.substr(2);
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines end at LF with an optional CR before it; the last line may have no LF.
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            // The blank line ends the block; an extension may put the start
            // of the body behind it.
            return pos < text.size() ? text.substr(pos) : std::string_view();
        }
        // The name is the token before the first colon, and no line may
        // carry a bare CR or a NUL.
        std::size_t colon = 0;
        while (colon < line.size() && IsTokenChar(line[colon])) {
            ++colon;
        }
        // A line with no token name, no colon right after the name, or a CR or NUL after it is
        // dropped, not refused. Example: in "X Y: z" the name stops at the space, so the line is
        // dropped.
        if (colon == 0 || colon == line.size() || line[colon] != ':' ||
            line.find('\r', colon) != std::string_view::npos ||
            line.find('\0', colon) != std::string_view::npos) {
            continue;
        }
        std::string_view name = line.substr(0, colon);
        // These fields frame the message; BuildHead writes the server's own length, chunking and
        // connection fields, so the extension's would clash with them.
        if (EqualNoCase(name, "Content-Length") || EqualNoCase(name, "Transfer-Encoding") ||
            EqualNoCase(name, "Connection") || EqualNoCase(name, "Keep-Alive")) {
            continue;
        }
        lines.append(line.data(), line.size());
        lines += "\r\n";
    }
    // The text ended without a blank line, so no body text follows.
    return std::string_view();
}

void ZYTExtensionRequest::BuildHead(std::string& head, std::string_view status,
                                    std::string_view lines, long long contentLength, bool bChunked,
                                    bool bKeepAlive, unsigned version) {
    using namespace std::string_view_literals;
    head.clear();
    head.reserve(160 + status.size() + lines.size());
    // The status line always says HTTP/1.1, also for a 1.0 client; version only decides the
    // keep-alive field.
    head += "HTTP/1.1 "sv;
    head += status;
    head += "\r\n"sv;
    head += lines;
    // A length wins over chunking. With neither, the head has no framing field: a 204 or 304, or a
    // streamed body that is not chunked.
    if (contentLength >= 0) {
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, contentLength);
        head += "Content-Length: "sv;
        head.append(digits, static_cast<std::size_t>(end - digits));
        head += "\r\n"sv;
    } else if (bChunked) {
        head += "Transfer-Encoding: chunked\r\n"sv;
    }
    if (!bKeepAlive) {
        head += "Connection: close\r\n"sv;
    } else if (version == 10) {
        head += "Connection: keep-alive\r\n"sv;
    }
    // The extension's lines were filtered to "name: value" lines, so a name
    // at the start of a line is a field of that name.
    auto has = [&](std::string_view name) {
        std::size_t pos = 0;
        // Checks each line's start in turn, and the strict < leaves room for the ':' after the
        // name. Example: "Date: x\r\n" matches "Date" at 0.
        while (pos + name.size() < lines.size()) {
            if (EqualNoCase(lines.substr(pos, name.size()), name) &&
                lines[pos + name.size()] == ':') {
                return true;
            }
            pos = lines.find('\n', pos);
            if (pos == std::string_view::npos) {
                break;
            }
            ++pos;
        }
        return false;
    };
    // Date and Server are added only when the extension did not give them.
    if (!has("Date"sv)) {
        head += "Date: "sv;
        head += ZYTHttpDate();
        head += "\r\n"sv;
    }
    if (!has("Server"sv)) {
        head += "Server: "sv;
        head += kZYTServerSoftware;
        head += "\r\n"sv;
    }
    head += "\r\n"sv;
}

bool ZYTExtensionRequest::BodyAllowed() const {
    // HEAD answers and 204 and 304 responses carry no body bytes.
    return !m_Info.head && m_uStatusCode != 204 && m_uStatusCode != 304;
}

BOOL ZYTExtensionRequest::SendHeader(std::string_view status, std::string_view text) {
    if (m_bClientGone) {
        return Fail(ERROR_NETNAME_DELETED);
    }
    // A second header block is taken while no body byte has been written:
    // its status replaces the first one's and its lines are added (a page
    // may hand over its status early and its cookies later). After body
    // bytes the head is fixed; a second one would land in the body.
    if (m_bHeaderSent && (m_uBodyBytes != 0 || m_bStreaming)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    unsigned code = ParseStatus(status);
    if (code == 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    m_bHeaderSent = true;
    // Status and code are replaced, but lines accumulate in m_strLines across header blocks.
    m_strStatus.assign(status.data(), status.size());
    m_uStatusCode = code;
    std::string_view body = SplitHeaderText(text, m_strLines);
    if (!body.empty()) {
        // Body text after the blank line goes through WriteBody like bytes from WriteClient.
        return WriteBody(body.data(), body.size());
    }
    return TRUE;
}

bool ZYTExtensionRequest::SendChunk(const char* data, std::size_t size) {
    if (size == 0) {
        return true;
    }
    // Without chunking, the bytes go out as they are and the body ends when the connection closes.
    if (!m_bChunked) {
        iovec part{const_cast<char*>(data), size};
        return m_Channel.SendAll(&part, 1);
    }
    std::string prefix;
    AppendHex(prefix, size);
    prefix += "\r\n";
    // One chunk is its hex size, CRLF, the data and CRLF, sent together: 5 bytes go out as
    // "5\r\n", the data, then "\r\n".
    iovec parts[3] = {{prefix.data(), prefix.size()},
                      {const_cast<char*>(data), size},
                      {const_cast<char*>("\r\n"), 2}};
    return m_Channel.SendAll(parts, 3);
}

bool ZYTExtensionRequest::StartStreaming(const char* data, std::size_t size) {
    m_bStreaming = true;
    // Chunking needs HTTP/1.1; a 1.0 client gets an unframed body and a closed connection.
    m_bChunked = m_Info.version >= 11;
    std::string head;
    // Keep-alive is promised only with chunking, since without it the close marks the end of the
    // body. -1 means no Content-Length, as the total is not known yet.
    BuildHead(head, m_strStatus, m_strLines, -1, m_bChunked,
              m_bChunked && m_Info.keepAlive && !m_bDisconnect, m_Info.version);
    std::string prefix;
    // The buffered bytes and the new ones go out as one first chunk. Example: 60000 buffered and
    // 8000 new give 68000, written as "109a0".
    std::size_t total = m_strBody.size() + size;
    if (m_bChunked) {
        AppendHex(prefix, total);
        prefix += "\r\n";
    }
    iovec parts[5] = {{head.data(), head.size()},
                      {prefix.data(), prefix.size()},
                      {m_strBody.data(), m_strBody.size()},
                      {const_cast<char*>(data), size},
                      {const_cast<char*>("\r\n"), m_bChunked ? 2u : 0u}};
    bool bSent = m_Channel.SendAll(parts, 5);
    // The buffer is emptied whether or not the send worked.
    m_strBody.clear();
    return bSent;
}

BOOL ZYTExtensionRequest::WriteBody(const char* data, std::size_t size) {
    // The bytes are counted before the check, so a HEAD answer still gets the length of the body
    // it would have had.
    m_uBodyBytes += size;
    if (!BodyAllowed()) {
        return TRUE;  // counted for HEAD, never sent
    }
    bool bSent = true;
    if (m_bStreaming) {
        bSent = SendChunk(data, size);
    } else if (m_strBody.size() + size <= m_uResponseBuffer) {
        m_strBody.append(data, size);
    } else {
        bSent = StartStreaming(data, size);
    }
    if (!bSent) {
        // Once a send fails, every later write and header block fails at once.
        m_bClientGone = true;
        return Fail(ERROR_NETNAME_DELETED);
    }
    return TRUE;
}

bool ZYTExtensionRequest::WriteArgumentsValid(HCONN hConn, LPVOID pBuffer, LPDWORD lpdwBytes,
                                              DWORD dwFlags) {
    // A null buffer is allowed only with a count of zero.
    if (hConn == nullptr || lpdwBytes == nullptr || (pBuffer == nullptr && *lpdwBytes != 0) ||
        (dwFlags & HSE_IO_ASYNC) != 0) {
        // No completion callback exists here to report an asynchronous write.
        Fail(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

BOOL ZYTExtensionRequest::WriteClientCallback(HCONN hConn, LPVOID pBuffer, LPDWORD lpdwBytes,
                                              DWORD dwFlags) {
    if (!WriteArgumentsValid(hConn, pBuffer, lpdwBytes, dwFlags)) {
        return FALSE;
    }
    ZYTExtensionRequest& self = From(hConn);
    if (self.m_bClientGone) {
        *lpdwBytes = 0;
        return Fail(ERROR_NETNAME_DELETED);
    }
    if (dwFlags & HSE_IO_DISCONNECT_AFTER_SEND) {
        // The flag is never reset. It stops Finish from keeping the connection, and stops a
        // streamed head from promising keep-alive.
        self.m_bDisconnect = true;
    }
    if (!self.m_bHeaderSent) {
        // Body bytes before any header: the response is "200 OK" with no
        // header of the extension's own.
        self.m_bHeaderSent = true;
        self.m_strStatus = "200 OK";
        self.m_uStatusCode = 200;
    }
    // Writing zero bytes still fixes the default head, but sends nothing.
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

bool ZYTExtensionRequest::ReadHeaderRequest(DWORD dwRequest, LPVOID lpvBuffer, LPDWORD lpdwDataType,
                                            std::string_view& status, std::string_view& header) {
    if (dwRequest == HSE_REQ_SEND_RESPONSE_HEADER) {
        // For this request the status comes in lpvBuffer and the header text in lpdwDataType, both
        // as zero-terminated strings. They default to "200 OK" and no header lines.
        status = lpvBuffer ? static_cast<const char*>(lpvBuffer) : "200 OK";
        header = lpdwDataType ? reinterpret_cast<const char*>(lpdwDataType) : "";
        return true;
    }
    const auto* pInfo = static_cast<const HSE_SEND_HEADER_EX_INFO*>(lpvBuffer);
    if (pInfo == nullptr) {
        return false;
    }
    status = pInfo->pszStatus ? std::string_view(pInfo->pszStatus, pInfo->cchStatus)
                              : std::string_view("200 OK");
    header = pInfo->pszHeader ? std::string_view(pInfo->pszHeader, pInfo->cchHeader)
                              : std::string_view();
    // Lengths may count a terminating zero.
    while (!status.empty() && status.back() == 0) {
        status.remove_suffix(1);
    }
    while (!header.empty() && header.back() == 0) {
        header.remove_suffix(1);
    }
    return true;
}

BOOL ZYTExtensionRequest::MapUrl(const char* url, LPVOID lpvBuffer, LPDWORD lpdwSize) {
    std::string path;
    // The path comes from the site map; a URL it refuses fails the request.
    if (!m_Info.site->MapUrl(url, path)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD dwNeeded = static_cast<DWORD>(path.size() + 1);
    // Same two-step size rule as GetServerVariable; the terminating zero is counted and copied.
    if (*lpdwSize < dwNeeded) {
        *lpdwSize = dwNeeded;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // lpvBuffer is also url; the path is copied into it only after mapping has finished with the
    // URL.
    std::memcpy(lpvBuffer, path.c_str(), dwNeeded);
    *lpdwSize = dwNeeded;
    return TRUE;
}

BOOL ZYTExtensionRequest::MapUrlEx(const char* url, HSE_URL_MAPEX_INFO* pInfo) {
    std::string path;
    const ZYTSiteMap::Application* app = nullptr;
    if (!m_Info.site->MapUrl(url, path, &app)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // lpszPath is a fixed array of HSE_MAX_PATH characters, terminating zero included.
    if (path.size() + 1 > HSE_MAX_PATH) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memset(pInfo, 0, sizeof(*pInfo));
    std::memcpy(pInfo->lpszPath, path.c_str(), path.size() + 1);
    // The matching lengths are those of the application's URL prefix and of its directory.
    pInfo->cchMatchingURL = static_cast<DWORD>(app->prefix.size());
    pInfo->cchMatchingPath = static_cast<DWORD>(app->directory.size());
    return TRUE;
}

BOOL ZYTExtensionRequest::ServerSupportFunctionCallback(HCONN hConn, DWORD dwRequest,
                                                        LPVOID lpvBuffer, LPDWORD lpdwSize,
                                                        LPDWORD lpdwDataType) {
    if (hConn == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ZYTExtensionRequest& self = From(hConn);
    switch (dwRequest) {
        case HSE_REQ_SEND_RESPONSE_HEADER:
        case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
            std::string_view status;
            std::string_view header;
            if (!ReadHeaderRequest(dwRequest, lpvBuffer, lpdwDataType, status, header)) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            return self.SendHeader(status, header);
        }
        case HSE_REQ_MAP_URL_TO_PATH:
            if (lpvBuffer == nullptr || lpdwSize == nullptr) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            // The URL to map and the buffer for the path are the same lpvBuffer.
            return self.MapUrl(static_cast<const char*>(lpvBuffer), lpvBuffer, lpdwSize);
        case HSE_REQ_MAP_URL_TO_PATH_EX:
            if (lpvBuffer == nullptr || lpdwDataType == nullptr) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            // For the EX form the output structure comes in lpdwDataType.
            return self.MapUrlEx(static_cast<const char*>(lpvBuffer),
                                 reinterpret_cast<HSE_URL_MAPEX_INFO*>(lpdwDataType));
        default:
            // Any other request fails.
            return Fail(ERROR_INVALID_PARAMETER);
    }
}

// --- end of the call ----------------------------------------------------------------

bool ZYTExtensionRequest::Finish(DWORD result, bool bMayKeepAlive) {
    // Any result other than the two success codes counts as a failure.
    bool bFailed = result != HSE_STATUS_SUCCESS && result != HSE_STATUS_SUCCESS_AND_KEEP_CONN;
    // The connection is kept only when the caller, the client's request, the result and the
    // extension all allow it.
    bool bKeepAlive =
        bMayKeepAlive && m_Info.keepAlive && !bFailed && !m_bDisconnect && !m_bClientGone;
    m_strHead.clear();
    // Nothing more can be sent to a client that is gone.
    if (m_bClientGone) {
        m_strBody.clear();
        return false;
    }
    if (m_bStreaming) {
        m_strBody.clear();
        if (!m_bChunked || bFailed) {
            // Without a last chunk the client sees the response was cut
            // short.
            return false;
        }
        // This is the last chunk; m_strHead now holds it for the caller to send.
        m_strHead = "0\r\n\r\n";
        return bKeepAlive;
    }
    // When the extension sent no header, the server answers with a plain-text 500 of its own;
    // m_uBodyBytes is set so that the head below carries its length.
    if (!m_bHeaderSent) {
        m_strStatus = "500 Internal Server Error";
        m_uStatusCode = 500;
        m_strLines = "Content-Type: text/plain; charset=utf-8\r\n";
        m_strBody = "500 Internal Server Error: the extension sent no response.\n";
        m_uBodyBytes = m_strBody.size();
    }
    // 204 and 304 have no body and so no length; a HEAD answer gives the
    // length the body would have had.
    bool bNoContent = m_uStatusCode == 204 || m_uStatusCode == 304;
    // A length of -1 for 204 and 304, together with chunked false, makes BuildHead write no
    // framing field.
    long long length = bNoContent ? -1 : static_cast<long long>(m_uBodyBytes);
    BuildHead(m_strHead, m_strStatus, m_strLines, length, false, bKeepAlive, m_Info.version);
    if (!BodyAllowed()) {
        // The body is dropped for HEAD, 204 and 304; for HEAD the head above still carries the
        // counted length.
        m_strBody.clear();
    }
    return bKeepAlive;
}
