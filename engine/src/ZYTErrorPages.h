// ZYTErrorPages.h - the pages the engine sends when it cannot serve a request.
//
// An error page is a plain-text response: status "404 File Not Found" for
// code 2 and "500 Internal Server Error" otherwise, the header text
// "Content-type: text/plain\r\n\r\n", and a body starting with
// "ZYT Engine Error:\r\n\r\n". Failures of the server callbacks are ignored:
// there is nobody left to tell.
#ifndef ZYT_ERROR_PAGES_H
#define ZYT_ERROR_PAGES_H

#include <cstdint>

#include "ZYTIsapi.h"

// Sends the page of an engine error code and sets dwHttpStatusCode. The body
// continues with the code's text, or with "Unknown error. Code: " and the code
// in decimal for a code without text. Codes 5 and 7 send nothing: the
// compiler's or linker's log has been sent already. A null control block
// sends nothing.
void SendErrorMessage(EXTENSION_CONTROL_BLOCK* pEcb, std::uint32_t dwCode) noexcept;

// The same page for every code, 5 and 7 included: what a visitor gets in
// place of a build's log when the host asked for production answers.
void SendErrorPage(EXTENSION_CONTROL_BLOCK* pEcb, std::uint32_t dwCode) noexcept;

// Sends a 500 page whose body continues with the text (a null text counts as
// empty) and sets dwHttpStatusCode to 500.
void SendErrorMessage(EXTENSION_CONTROL_BLOCK* pEcb, const char* pszText) noexcept;

#endif  // ZYT_ERROR_PAGES_H
