// ZYTParam, ZYTParamSet: parameters and the 'name=value&...' parser.
#include "ZYTParam.h"

#include <cstring>
#include <new>

#include "ZYTPtr.h"

namespace {

// The bytes [pBegin, pEnd) as a URL-decoded string.
ZYTString Decoded(const char* pBegin, const char* pEnd) {
    ZYTString str;
    str.Add(pBegin, static_cast<std::uint32_t>(pEnd - pBegin));
    str.URLDecode();
    return str;
}

}  // namespace

// --- ZYTParam ------------------------------------------------------------------

ZYTParam::ZYTParam(const ZYTString& strName) : m_strName(strName) {}

ZYTParam::~ZYTParam() = default;

const ZYTString& ZYTParam::GetValue(std::uint32_t dwIndex) const {
    return dwIndex < m_Values.GetCount() ? *m_Values[dwIndex] : m_strEmpty;
}

void ZYTParam::AddValue(const ZYTString& strValue) {
    m_Values.Add(strValue);
}

// --- ZYTParamSet ---------------------------------------------------------------

ZYTParamSet::ZYTParamSet(const ZYTRequest& request)
    : m_bPrepared(false), m_pRequest(&request), m_dwPairs(0) {}

ZYTParamSet::~ZYTParamSet() = default;

void ZYTParamSet::EnsurePrepared() const {
    if (!m_bPrepared) {
        // Sets are members of a request that page code sees as const; the
        // state parsing changes is mutable, so this is sound.
        const_cast<ZYTParamSet*>(this)->PrepareParams();
    }
}

std::uint32_t ZYTParamSet::GetCount() const {
    EnsurePrepared();
    return m_Params.GetCount();
}

const ZYTParam& ZYTParamSet::GetParam(std::uint32_t dwIndex) const {
    EnsurePrepared();
    return dwIndex < m_Params.GetCount() ? *m_Params[dwIndex] : m_NullParam;
}

const ZYTParam& ZYTParamSet::GetParam(const ZYTString& strName) const {
    EnsurePrepared();
    const ZYTParam* pParam = m_Params(strName);
    return pParam != nullptr ? *pParam : m_NullParam;
}

void ZYTParamSet::MakeLists(const char* pszText, std::uint32_t dwLength) {
    if (pszText == nullptr) {
        return;
    }
    // The text ends at its first zero byte in any case, so the pieces below
    // are always within the given bytes.
    std::size_t n;
    if (dwLength == TEXT_LENGTH) {
        n = std::strlen(pszText);
    } else {
        const void* pZero = std::memchr(pszText, 0, dwLength);
        n = pZero != nullptr ? static_cast<const char*>(pZero) - pszText : dwLength;
    }
    if (n == 0) {
        return;
    }
    const char* p = pszText;
    const char* pEnd = pszText + n;
    while (m_dwPairs < MAX_PAIRS) {
        const char* pAmp = static_cast<const char*>(std::memchr(p, '&', pEnd - p));
        const char* pPieceEnd = pAmp != nullptr ? pAmp : pEnd;
        const char* pEq = static_cast<const char*>(std::memchr(p, '=', pPieceEnd - p));
        ZYTString strName = Decoded(p, pEq != nullptr ? pEq : pPieceEnd);
        ZYTString strValue = pEq != nullptr ? Decoded(pEq + 1, pPieceEnd) : ZYTString();

        ZYTParam* pParam = m_Params(strName);
        if (pParam != nullptr) {
            pParam->AddValue(strValue);
        } else {
            ZYTPtr<ZYTParam> pNew(new (std::nothrow) ZYTParam(strName));
            if (pNew.GetPtr() == nullptr) {
                ThrowOutOfMemory();
            }
            pNew->AddValue(strValue);
            m_Params.Add(strName, pNew.GetPtr());
            pNew.Detach();
        }
        ++m_dwPairs;
        if (pAmp == nullptr) {
            break;
        }
        p = pAmp + 1;
    }
}
