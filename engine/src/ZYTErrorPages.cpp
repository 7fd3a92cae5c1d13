/*
 * Turns engine error codes or free texts into plain-text error pages, sent through the control
 * block's server callbacks. Each page first goes through SendHeader, which sends the status line
 * and fixed header and records the numeric status on the control block. The body then follows in
 * one or more synchronous WriteClient calls. The code-based SendErrorMessage filters out the
 * compiler and linker codes and hands every other code to SendErrorPage.
 */
#include "ZYTErrorPages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ZYTEngineErrors.h"

namespace {

const char kBodyPrefix[] = "ZYT Engine Error:\r\n\r\n";
const char kHeaderText[] = "Content-type: text/plain\r\n\r\n";
const char kStatus404[] = "404 File Not Found";
const char kStatus500[] = "500 Internal Server Error";

// The status text's length is passed by pointer, and the header text goes in the slot typed as a
// DWORD pointer, which is why the casts are needed.
void SendHeader(EXTENSION_CONTROL_BLOCK* pEcb, const char* pszStatus, DWORD dwStatusCode) {
    DWORD dwLength = static_cast<DWORD>(std::strlen(pszStatus));
    pEcb->ServerSupportFunction(pEcb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                const_cast<char*>(pszStatus), &dwLength,
                                reinterpret_cast<LPDWORD>(const_cast<char*>(kHeaderText)));
    pEcb->dwHttpStatusCode = dwStatusCode;
}

void Write(EXTENSION_CONTROL_BLOCK* pEcb, const char* pBytes, std::size_t count) {
    DWORD dwBytes = static_cast<DWORD>(count);
    pEcb->WriteClient(pEcb->ConnID, const_cast<char*>(pBytes), &dwBytes, HSE_IO_SYNC);
}

}  // namespace

void SendErrorMessage(EXTENSION_CONTROL_BLOCK* pEcb, std::uint32_t dwCode) noexcept {
    // These two codes return before anything is sent, so neither a header nor dwHttpStatusCode is
    // touched.
    if (dwCode == ZYT_ERROR_COMPILER_FAILED || dwCode == ZYT_ERROR_LINKER_FAILED) {
        return;
    }
    SendErrorPage(pEcb, dwCode);
}

void SendErrorPage(EXTENSION_CONTROL_BLOCK* pEcb, std::uint32_t dwCode) noexcept {
    if (pEcb == nullptr) {
        return;
    }
    if (dwCode == ZYT_ERROR_SCRIPT_NOT_FOUND) {
        SendHeader(pEcb, kStatus404, 404);
    } else {
        SendHeader(pEcb, kStatus500, 500);
    }
    // The texts are at most 255 bytes, so the page fits a buffer on the stack
    // and sending it never needs memory that might not be there.
    char szBody[sizeof(kBodyPrefix) + 256];
    const char* pszText = GetEngineErrorText(dwCode);
    // snprintf's result is the count of formatted characters without the terminating zero, so only
    // the text itself is written. For example, code 99 gives the prefix followed by "Unknown
    // error. Code: 99".
    int length = pszText != nullptr
                     ? std::snprintf(szBody, sizeof(szBody), "%s%s", kBodyPrefix, pszText)
                     : std::snprintf(szBody, sizeof(szBody), "%sUnknown error. Code: %u",
                                     kBodyPrefix, static_cast<unsigned>(dwCode));
    Write(pEcb, szBody, static_cast<std::size_t>(length));
}

void SendErrorMessage(EXTENSION_CONTROL_BLOCK* pEcb, const char* pszText) noexcept {
    if (pEcb == nullptr) {
        return;
    }
    if (pszText == nullptr) {
        // Replacing null with an empty string gives both the append and the strlen calls of the
        // fallback path a valid string.
        pszText = "";
    }
    SendHeader(pEcb, kStatus500, 500);
    try {
        std::string body = kBodyPrefix;
        body += pszText;
        Write(pEcb, body.data(), body.size());
    } catch (...) {
        // No memory for one buffer: the client still gets the same bytes.
        Write(pEcb, kBodyPrefix, std::strlen(kBodyPrefix));
        Write(pEcb, pszText, std::strlen(pszText));
    }
}
