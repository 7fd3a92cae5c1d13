// ZYTQueryString, ZYTForm: the request's two parameter sets.
#include "ZYTForm.h"

#include <cstring>

#include "ZYTRequest.h"

namespace {

const char kUrlEncoded[] = "application/x-www-form-urlencoded";

}  // namespace

ZYTQueryString::ZYTQueryString(const ZYTRequest& request) : ZYTParamSet(request) {}

ZYTQueryString::~ZYTQueryString() = default;

bool ZYTQueryString::PrepareParams() {
    // Marked first: a parse that fails half-way (out of memory) is not
    // repeated on top of what it already added.
    m_bPrepared = true;
    MakeLists(m_pRequest->RawQueryString.GetPtr(), TEXT_LENGTH);
    return true;
}

ZYTForm::ZYTForm(const ZYTRequest& request) : ZYTParamSet(request), Files(request) {}

ZYTForm::~ZYTForm() = default;

bool ZYTForm::PrepareParams() {
    m_bPrepared = true;
    // Parameters after the type ("; charset=UTF-8") are allowed.
    if (std::strncmp(m_pRequest->ContentType.GetPtr(), kUrlEncoded, sizeof(kUrlEncoded) - 1) == 0) {
        ZYTBuffer body;
        const std::uint32_t dwRead = m_pRequest->BinaryRead(body, 0);
        MakeLists(reinterpret_cast<const char*>(body.GetPtr()), dwRead);
        return true;
    }
    // A multipart body hands its ordinary fields to this form.
    return Files.PrepareFiles();
}
