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

// True when the text of an EHLO reply (its first line's code taken off, as
// ZYTMail keeps it) names the extension keyword (compared without case);
// params then holds what follows the keyword on its line ("PLAIN LOGIN" for
// AUTH).
inline bool ZYTSmtpOffers(const ZYTString& strReply, const char* pszKeyword, ZYTString* pParams) {
    const char* p = strReply.GetPtr();
    const char* pEnd = p + strReply.Length();
    bool bFirst = true;
    while (p < pEnd) {
        const char* pEol = p;
        while (pEol < pEnd && *pEol != '\r' && *pEol != '\n') {
            ++pEol;
        }
        // Every line but the first still starts with its code and separator.
        const char* pText = bFirst ? p : (pEol - p >= 4 ? p + 4 : pEol);
        bFirst = false;
        const char* pWordEnd = pText;
        while (pWordEnd < pEol && *pWordEnd != ' ' && *pWordEnd != '=') {
            ++pWordEnd;
        }
        ZYTString strWord;
        strWord.Add(pText, static_cast<std::uint32_t>(pWordEnd - pText));
        if (strWord.CompareNoCase(pszKeyword) == 0) {
            if (pParams != nullptr) {
                pParams->Empty();
                if (pWordEnd < pEol) {
                    pParams->Add(pWordEnd + 1, static_cast<std::uint32_t>(pEol - pWordEnd - 1));
                }
            }
            return true;
        }
        p = pEol;
        while (p < pEnd && (*p == '\r' || *p == '\n')) {
            ++p;
        }
    }
    return false;
}

// True when the space-separated list names the word (compared without case).
inline bool ZYTSmtpHasWord(const ZYTString& strList, const char* pszWord) {
    ZYTString strPadded = " " + strList + " ";
    strPadded.UpperCase();
    ZYTString strWord = " ";
    strWord += pszWord;
    strWord += " ";
    strWord.UpperCase();
    return strPadded.Find(strWord) != ZYT_NPOS;
}

#endif  // ZYT_SMTP_TEXT_H
