// ZYTPage.h - the description of a page's source file, seen by page code as
// `Page` (read-only).
//
// A loaded module keeps one ZYTPage, filled from the request that caused the
// load, so every request served by that module sees the same values:
//
//     Page.FullPath    "/srv/site/shop/order.zyt"
//     Page.Directory   "/srv/site/shop/"   (with the trailing separator)
//     Page.FileName    "order.zyt"
//     Page.BaseName    "order"
//     Page.Extension   "zyt"                (no dot)
#ifndef ZYT_PAGE_H
#define ZYT_PAGE_H

#include "ZYTIsapi.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYT_API ZYTPage : public ZYTObject {
public:
    // Five empty strings.
    ZYTPage();
    // Splits the control block's translated path (lpszPathTranslated); a null
    // block or path leaves the five strings empty.
    explicit ZYTPage(const EXTENSION_CONTROL_BLOCK* pECB);
    ~ZYTPage() override;

    // Sets the five fields from a full path. The file name starts after the
    // last "/"; the extension after the last "." in the file name, unless that
    // dot begins the file name or ends the path.
    void SetPath(const ZYTString& strFullPath);

    ZYTString BaseName;
    ZYTString FileName;
    ZYTString Extension;
    ZYTString Directory;
    ZYTString FullPath;
};

#endif  // ZYT_PAGE_H
