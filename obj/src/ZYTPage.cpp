// ZYTPage: splitting a page's full path.
#include "ZYTPage.h"

#include <cstring>

ZYTPage::ZYTPage() = default;

ZYTPage::ZYTPage(const EXTENSION_CONTROL_BLOCK* pECB) {
    if (pECB != nullptr && pECB->lpszPathTranslated != nullptr) {
        SetPath(pECB->lpszPathTranslated);
    }
}

ZYTPage::~ZYTPage() = default;

void ZYTPage::SetPath(const ZYTString& strFullPath) {
    const char* p = strFullPath.GetPtr();
    const std::uint32_t len = strFullPath.Length();

    // The file name begins one past the last separator (0 without one).
    std::uint32_t b = 0;
    for (std::uint32_t i = len; i > 0; --i) {
        if (p[i - 1] == '/') {
            b = i;
            break;
        }
    }
    // The extension begins one past the last dot after b; a dot at b itself
    // (a hidden file) or at the very end gives none.
    std::uint32_t e = 0;
    for (std::uint32_t i = len; i > b + 1; --i) {
        if (p[i - 1] == '.') {
            e = i;
            break;
        }
    }
    if (e == len) {
        e = 0;
    }

    FullPath = strFullPath;
    Directory = strFullPath.Mid(0, b);
    FileName = strFullPath.Mid(b, len - b);
    if (e != 0) {
        Extension = strFullPath.Mid(e, len - e);
        BaseName = strFullPath.Mid(b, e - b - 1);
    } else {
        Extension.Empty();
        BaseName = FileName;
    }
}
