// ZYTSmtpText.h - the text rules of the SMTP client: what a header value may
// hold, and the transparency form of the message data.
#ifndef ZYT_SMTP_TEXT_H
#define ZYT_SMTP_TEXT_H

#include <cstdint>

#include "ZYTString.h"

// True when the text holds a CR or LF byte anywhere within its length.
inline bool ZYTHasLineBreak(const ZYTString& str) {
    const char* p = str.GetPtr();
    for (std::uint32_t i = 0; i < str.Length(); ++i) {
        if (p[i] == '\r' || p[i] == '\n') {
            return true;
        }
    }
    return false;
}

// True when the text is one header line: a CR LF at its end and no other CR
// or LF.
inline bool ZYTIsOneHeaderLine(const ZYTString& str) {
    std::uint32_t n = str.Length();
    if (n < 2 || str.GetPtr()[n - 2] != '\r' || str.GetPtr()[n - 1] != '\n') {
        return false;
    }
    const char* p = str.GetPtr();
    for (std::uint32_t i = 0; i + 2 < n; ++i) {
        if (p[i] == '\r' || p[i] == '\n') {
            return false;
        }
    }
    return true;
}

// Appends text to out in the form the data of an SMTP message must have:
// CR LF stays, a CR or LF on its own becomes CR LF, and a line starting
// with "." gets one more "." in front. The text is taken as starting a line.
inline void ZYTAppendTransparent(const ZYTString& text, ZYTString& out) {
    const char* p = text.GetPtr();
    std::uint32_t n = text.Length();
    bool bLineStart = true;
    std::uint32_t dwRun = 0;  // start of the bytes not yet copied
    for (std::uint32_t i = 0; i < n; ++i) {
        char c = p[i];
        if (bLineStart && c == '.') {
            out.Add(p + dwRun, i - dwRun);
            out += '.';
            dwRun = i;
        }
        bLineStart = false;
        if (c == '\r' || c == '\n') {
            out.Add(p + dwRun, i - dwRun);
            out += "\r\n";
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
                ++i;
            }
            dwRun = i + 1;
            bLineStart = true;
        }
    }
    out.Add(p + dwRun, n - dwRun);
}

#endif  // ZYT_SMTP_TEXT_H
