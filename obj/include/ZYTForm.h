// ZYTForm.h - the request's two parameter sets: Request.QueryString, the
// parameters of the URL's query, and Request.Form, the fields of a posted
// form with its uploaded files (Request.Form.Files).
//
//     // POST /order.zyt?id=7, body "qty=2&note=fast+please"
//     Request.QueryString("id")    // "7"
//     Request.Form("note")         // "fast please"
//
// Both parse their source on first use. The form reads the request body: an
// "application/x-www-form-urlencoded" body is parsed as 'name=value&...'
// text, a "multipart/form-data" body by the upload set (ZYTUploadFile.h),
// any other body not at all. Because the body can be read only once, a page
// that calls Request.BinaryRead before it first uses the form leaves the
// form only the unread rest, and a page that used the form first finds
// nothing left for BinaryRead.
#ifndef ZYT_FORM_H
#define ZYT_FORM_H

#include "ZYTParam.h"
#include "ZYTUploadFile.h"

class ZYT_API ZYTQueryString : public ZYTParamSet {
public:
    // Parses nothing yet; keeps a pointer to the request.
    explicit ZYTQueryString(const ZYTRequest& request);
    ~ZYTQueryString() override;

protected:
    // Parses the request's raw query string; true.
    bool PrepareParams() override;
};

class ZYT_API ZYTForm : public ZYTParamSet {
public:
    // Parses nothing yet; keeps a pointer to the request.
    explicit ZYTForm(const ZYTRequest& request);
    ~ZYTForm() override;

    // The files of a multipart body.
    ZYTUploadFileSet Files;

protected:
    // Reads and parses the body as described above. The result is the upload
    // set's for a body that is not URL-encoded (false for a malformed
    // multipart body), true otherwise.
    bool PrepareParams() override;
};

#endif  // ZYT_FORM_H
