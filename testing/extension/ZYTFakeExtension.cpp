// ZYTFakeExtension.so - a small extension for testing hosts: it exports the
// three entry points and answers each request by the file name of its
// SCRIPT_NAME, using every callback the way the ZYT extension does:
//
//   vars.zyt?names=A,B    "A=value\n" per server variable ("A!<error>\n" when
//                         the host refuses it), read as the page objects read
//                         them: a call with size 0, then the exact size; the
//                         control block's fields first ("ecb.method=...").
//                         Any departure from the size protocol is written as
//                         a line starting "PROTOCOL ERROR".
//   body.zyt?piece=N      reads the body (the control block's part, then
//                         ReadClient in pieces of at most N bytes) and sends
//                         it back; header "X-Body" tells "available=A read=R"
//   stream.zyt?size=N&piece=M  sends N bytes ('a'..'z' repeated) in writes
//                         of M bytes after a plain header
//   status.zyt?status=S&header=H&ex=1  sends status S with the header line H
//                         (with HSE_REQ_SEND_RESPONSE_HEADER_EX when ex=1)
//   headerbody.zyt        a header text whose blank line is followed by body
//   nohead.zyt            writes a body without sending a header first
//   disconnect.zyt        writes with HSE_IO_DISCONNECT_AFTER_SEND
//   map.zyt?url=U         maps U with both map requests ("ex=" and "plain=")
//   error.zyt             returns HSE_STATUS_ERROR having sent nothing
//   silent.zyt            returns HSE_STATUS_SUCCESS having sent nothing
//   sleep.zyt?ms=N        waits N milliseconds, then answers "slept N"
//   anything else         "fake extension: " + SCRIPT_NAME
//
// When the environment names a file in ZYT_FAKE_EXTENSION_LOG, the entry
// points GetExtensionVersion and TerminateExtension append their names to it,
// one line each, so that a test can see the host start and stop the
// extension.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZYTIsapi.h"

#define ZYT_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Trace(const char* entry) {
    const char* file = std::getenv("ZYT_FAKE_EXTENSION_LOG");
    if (file == nullptr || *file == 0) {
        return;
    }
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", entry);
        std::fclose(f);
    }
}

std::string Decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> Query(const char* query) {
    std::map<std::string, std::string> params;
    std::string q = query ? query : "";
    std::size_t pos = 0;
    while (pos < q.size()) {
        std::size_t end = q.find('&', pos);
        if (end == std::string::npos) {
            end = q.size();
        }
        std::string pair = q.substr(pos, end - pos);
        std::size_t equals = pair.find('=');
        params[Decode(pair.substr(0, equals))] =
            equals == std::string::npos ? "" : Decode(pair.substr(equals + 1));
        pos = end + 1;
    }
    return params;
}

// Reads a variable the way the page objects do, checking the host's side of
// the size protocol on the way. False when the host refuses the variable;
// error then holds the last error.
bool GetVariable(EXTENSION_CONTROL_BLOCK* ecb, const char* name, std::string& value,
                 std::string& problems) {
    char scratch[1] = {'#'};
    DWORD dwSize = 0;
    SetLastError(0);
    BOOL bOk = ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), scratch, &dwSize);
    if (!bOk && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        value = std::to_string(GetLastError());
        return false;
    }
    if (bOk) {
        problems += "PROTOCOL ERROR: size 0 accepted for " + std::string(name) + "\n";
        return false;
    }
    if (dwSize == 0) {
        problems += "PROTOCOL ERROR: no size reported for " + std::string(name) + "\n";
        return false;
    }
    if (dwSize > 1) {
        // One byte short must fail the same way and report the same size.
        std::vector<char> shortBuffer(dwSize - 1);
        DWORD dwShort = dwSize - 1;
        SetLastError(0);
        if (ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), shortBuffer.data(),
                                   &dwShort) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwShort != dwSize) {
            problems += "PROTOCOL ERROR: short buffer for " + std::string(name) + "\n";
        }
    }
    std::vector<char> buffer(dwSize + 8, '#');
    DWORD dwGot = dwSize;
    if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer.data(), &dwGot)) {
        problems += "PROTOCOL ERROR: exact buffer refused for " + std::string(name) + "\n";
        return false;
    }
    if (dwGot != dwSize || buffer[dwSize - 1] != 0 || buffer[dwSize] != '#') {
        problems += "PROTOCOL ERROR: wrong length or terminator for " + std::string(name) + "\n";
    }
    value.assign(buffer.data(), dwSize - 1);
    return true;
}

bool SendHeader(EXTENSION_CONTROL_BLOCK* ecb, const std::string& status, const std::string& headers,
                bool bEx) {
    if (bEx) {
        HSE_SEND_HEADER_EX_INFO info;
        info.pszStatus = status.c_str();
        info.cchStatus = static_cast<DWORD>(status.size());
        info.pszHeader = headers.c_str();
        info.cchHeader = static_cast<DWORD>(headers.size());
        info.fKeepConn = FALSE;
        return ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info,
                                          nullptr, nullptr);
    }
    DWORD dwSize = static_cast<DWORD>(status.size());
    return ecb->ServerSupportFunction(
        ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, const_cast<char*>(status.c_str()), &dwSize,
        reinterpret_cast<LPDWORD>(const_cast<char*>(headers.c_str())));
}

bool Write(EXTENSION_CONTROL_BLOCK* ecb, const char* data, std::size_t size,
           DWORD dwFlags = HSE_IO_SYNC) {
    DWORD dwBytes = static_cast<DWORD>(size);
    return ecb->WriteClient(ecb->ConnID, const_cast<char*>(data), &dwBytes, dwFlags) &&
           dwBytes == size;
}

bool Write(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) {
    return Write(ecb, text.data(), text.size());
}

DWORD Vars(EXTENSION_CONTROL_BLOCK* ecb, std::map<std::string, std::string>& q) {
    std::string out;
    out += std::string("ecb.method=") + ecb->lpszMethod + "\n";
    out += std::string("ecb.query=") + ecb->lpszQueryString + "\n";
    out += std::string("ecb.pathInfo=") + ecb->lpszPathInfo + "\n";
    out += std::string("ecb.pathTranslated=") + ecb->lpszPathTranslated + "\n";
    out += std::string("ecb.contentType=") + ecb->lpszContentType + "\n";
    out += "ecb.total=" + std::to_string(ecb->cbTotalBytes) + "\n";
    out += "ecb.available=" + std::to_string(ecb->cbAvailable) + "\n";
    std::string problems;
    std::string names = q["names"];
    std::size_t pos = 0;
    while (pos < names.size()) {
        std::size_t end = names.find(',', pos);
        if (end == std::string::npos) {
            end = names.size();
        }
        std::string name = names.substr(pos, end - pos);
        std::string value;
        if (GetVariable(ecb, name.c_str(), value, problems)) {
            out += name + "=" + value + "\n";
        } else {
            out += name + "!" + value + "\n";
        }
        pos = end + 1;
    }
    SendHeader(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n", false);
    Write(ecb, problems + out);
    return HSE_STATUS_SUCCESS;
}

DWORD Body(EXTENSION_CONTROL_BLOCK* ecb, std::map<std::string, std::string>& q) {
    DWORD dwPiece = q.count("piece") ? static_cast<DWORD>(std::stoul(q["piece"])) : 4096;
    std::string body(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
    std::vector<char> buffer(dwPiece ? dwPiece : 1);
    std::size_t reads = 0;
    while (body.size() < ecb->cbTotalBytes) {
        DWORD dwSize = static_cast<DWORD>(buffer.size());
        if (!ecb->ReadClient(ecb->ConnID, buffer.data(), &dwSize) || dwSize == 0) {
            break;
        }
        ++reads;
        body.append(buffer.data(), dwSize);
    }
    // One more read past the end must give nothing.
    DWORD dwExtra = static_cast<DWORD>(buffer.size());
    bool bEndClean = ecb->ReadClient(ecb->ConnID, buffer.data(), &dwExtra) && dwExtra == 0;
    std::string headers = "Content-Type: application/octet-stream\r\nX-Body: available=" +
                          std::to_string(ecb->cbAvailable) + " read=" + std::to_string(reads) +
                          " total=" + std::to_string(ecb->cbTotalBytes) +
                          (bEndClean ? " end=clean" : " end=BAD") + "\r\n\r\n";
    SendHeader(ecb, "200 OK", headers, true);
    Write(ecb, body);
    return HSE_STATUS_SUCCESS;
}

DWORD Stream(EXTENSION_CONTROL_BLOCK* ecb, std::map<std::string, std::string>& q) {
    std::size_t size = std::stoul(q["size"]);
    std::size_t piece = q.count("piece") ? std::stoul(q["piece"]) : 65536;
    SendHeader(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n", false);
    std::string data;
    for (std::size_t sent = 0; sent < size;) {
        std::size_t n = std::min(piece, size - sent);
        data.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            data[i] = static_cast<char>('a' + (sent + i) % 26);
        }
        if (!Write(ecb, data.data(), n)) {
            return HSE_STATUS_SUCCESS;  // the client went away: stop quietly
        }
        sent += n;
    }
    return HSE_STATUS_SUCCESS;
}

DWORD Map(EXTENSION_CONTROL_BLOCK* ecb, std::map<std::string, std::string>& q) {
    std::string url = q["url"];
    std::string out;
    HSE_URL_MAPEX_INFO info;
    std::vector<char> urlBuffer(url.begin(), url.end());
    urlBuffer.push_back(0);
    SetLastError(0);
    if (ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH_EX, urlBuffer.data(),
                                   nullptr, reinterpret_cast<LPDWORD>(&info))) {
        out += std::string("ex=") + info.lpszPath + " url=" + std::to_string(info.cchMatchingURL) +
               " path=" + std::to_string(info.cchMatchingPath) + "\n";
    } else {
        out += "ex!" + std::to_string(GetLastError()) + "\n";
    }
    // The plain request in place: first a buffer too small for any path.
    std::vector<char> buffer(url.begin(), url.end());
    buffer.resize(std::max<std::size_t>(buffer.size() + 1, 2), 0);
    DWORD dwSize = static_cast<DWORD>(buffer.size());
    SetLastError(0);
    BOOL bOk = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer.data(),
                                          &dwSize, nullptr);
    if (!bOk && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.assign(url.begin(), url.end());
        buffer.resize(dwSize, 0);
        bOk = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, buffer.data(),
                                         &dwSize, nullptr);
    }
    if (bOk) {
        out += std::string("plain=") + buffer.data() + " size=" + std::to_string(dwSize) + "\n";
    } else {
        out += "plain!" + std::to_string(GetLastError()) + "\n";
    }
    SendHeader(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n", false);
    Write(ecb, out);
    return HSE_STATUS_SUCCESS;
}

}  // namespace

ZYT_FAKE_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer) {
    Trace("GetExtensionVersion");
    pVer->dwExtensionVersion = HSE_VERSION;
    std::snprintf(pVer->lpszExtensionDesc, HSE_MAX_EXT_DLL_NAME_LEN, "ZYT fake extension");
    return TRUE;
}

ZYT_FAKE_EXPORT BOOL TerminateExtension(DWORD) {
    Trace("TerminateExtension");
    return TRUE;
}

ZYT_FAKE_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
    std::string script, problems;
    GetVariable(ecb, "SCRIPT_NAME", script, problems);
    std::string name = script.substr(script.rfind('/') + 1);
    std::map<std::string, std::string> q = Query(ecb->lpszQueryString);
    if (name == "vars.zyt") {
        return Vars(ecb, q);
    }
    if (name == "body.zyt") {
        return Body(ecb, q);
    }
    if (name == "stream.zyt") {
        return Stream(ecb, q);
    }
    if (name == "map.zyt") {
        return Map(ecb, q);
    }
    if (name == "status.zyt") {
        std::string header = q.count("header") ? q["header"] + "\r\n" : "";
        SendHeader(ecb, q["status"], header + "\r\n", q["ex"] == "1");
        Write(ecb, "status");
        return HSE_STATUS_SUCCESS;
    }
    if (name == "headerbody.zyt") {
        SendHeader(ecb, "200 OK", "Content-Type: text/plain\r\n\r\nbody in the header", false);
        Write(ecb, " and after it");
        return HSE_STATUS_SUCCESS;
    }
    if (name == "nohead.zyt") {
        Write(ecb, "no header");
        return HSE_STATUS_SUCCESS;
    }
    if (name == "disconnect.zyt") {
        SendHeader(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n", false);
        std::string text = "bye";
        Write(ecb, text.data(), text.size(), HSE_IO_SYNC | HSE_IO_DISCONNECT_AFTER_SEND);
        return HSE_STATUS_SUCCESS;
    }
    if (name == "error.zyt") {
        return HSE_STATUS_ERROR;
    }
    if (name == "silent.zyt") {
        return HSE_STATUS_SUCCESS;
    }
    if (name == "sleep.zyt") {
        long ms = q.count("ms") ? std::stol(q["ms"]) : 100;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        SendHeader(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n", false);
        Write(ecb, "slept " + std::to_string(ms));
        return HSE_STATUS_SUCCESS;
    }
    SendHeader(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n", false);
    Write(ecb, problems + "fake extension: " + script);
    return HSE_STATUS_SUCCESS;
}
