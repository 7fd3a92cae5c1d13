// ZYTUploadFile, ZYTUploadFileGroup, ZYTUploadFileSet: the multipart body
// parser.
#include "ZYTUploadFile.h"

#include <cstring>
#include <new>

#include "ZYTPtr.h"
#include "ZYTRequest.h"

namespace {

const char kMultipart[] = "multipart/form-data";

// A byte range [dwBegin, dwEnd) of the body.
struct Range {
    std::uint32_t dwBegin;
    std::uint32_t dwEnd;
};

// The position of the first occurrence of the pattern inside [dwBegin, dwEnd)
// of the text, or ZYT_NPOS. Reads nothing outside that range.
std::uint32_t FindIn(const char* pText, std::uint32_t dwBegin, std::uint32_t dwEnd,
                     const char* pPattern, std::uint32_t dwPattern) {
    if (dwBegin > dwEnd) {
        return ZYT_NPOS;
    }
    const void* pFound = memmem(pText + dwBegin, dwEnd - dwBegin, pPattern, dwPattern);
    return pFound != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(pFound) - pText)
                             : ZYT_NPOS;
}

template <std::size_t N>
std::uint32_t FindIn(const char* pText, std::uint32_t dwBegin, std::uint32_t dwEnd,
                     const char (&pattern)[N]) {
    return FindIn(pText, dwBegin, dwEnd, pattern, N - 1);
}

ZYTString Bytes(const char* pText, std::uint32_t dwBegin, std::uint32_t dwEnd) {
    ZYTString str;
    str.Add(pText + dwBegin, dwEnd - dwBegin);
    return str;
}

// Walks the parts of a multipart body: the delimiter is the first line, and
// each part runs from behind one delimiter line to the line end before the
// next delimiter. Calls onPart(range) for each part in order until it
// returns false. Returns false when the body does not split: no first line,
// a delimiter not followed by "\r\n" or "--" (or by fewer than two bytes), no
// closing delimiter, a part shorter than the line end before the next
// delimiter, or more than dwMaxParts parts.
template <class OnPart>
bool SplitParts(const char* pBody, std::uint32_t dwSize, std::uint32_t dwMaxParts, OnPart onPart) {
    const std::uint32_t dwDelimiter = FindIn(pBody, 0, dwSize, "\r\n");
    // An empty first line would be a delimiter found everywhere.
    if (dwDelimiter == ZYT_NPOS || dwDelimiter == 0) {
        return false;
    }
    std::uint32_t dwScan = dwDelimiter + 2;
    for (std::uint32_t dwParts = 1;; ++dwParts) {
        const std::uint32_t dwAt = FindIn(pBody, dwScan, dwSize, pBody, dwDelimiter);
        if (dwAt == ZYT_NPOS || dwSize - dwAt - dwDelimiter < 2 || dwAt - dwScan < 2 ||
            dwParts > dwMaxParts) {
            return false;
        }
        const char* pAfter = pBody + dwAt + dwDelimiter;
        const bool bMore = pAfter[0] == '\r' && pAfter[1] == '\n';
        const bool bLast = pAfter[0] == '-' && pAfter[1] == '-';
        if (!bMore && !bLast) {
            return false;
        }
        if (!onPart(Range{dwScan, dwAt - 2})) {
            return true;
        }
        if (bLast) {
            return true;
        }
        dwScan = dwAt + dwDelimiter + 2;
    }
}

// What one part says about itself.
struct PartInfo {
    Range name;
    bool bFile = false;
    Range fileName{0, 0};
    Range contentType{0, 0};
    Range data;
};

// Reads the header block of a part (up to its first empty line) and finds
// the data behind it. The markers are looked for in the header block only,
// so data that happens to contain "filename=\"" or "Content-Type: " stays
// data. False when the part has no empty line, no name="..." or an
// unterminated name.
bool ReadPart(const char* pBody, Range part, PartInfo& info) {
    const std::uint32_t dwHeaderEnd = FindIn(pBody, part.dwBegin, part.dwEnd, "\r\n\r\n");
    if (dwHeaderEnd == ZYT_NPOS) {
        return false;
    }
    const std::uint32_t dwName = FindIn(pBody, part.dwBegin, dwHeaderEnd, "name=\"");
    if (dwName == ZYT_NPOS) {
        return false;
    }
    info.name.dwBegin = dwName + 6;
    info.name.dwEnd = FindIn(pBody, info.name.dwBegin, dwHeaderEnd, "\"");
    if (info.name.dwEnd == ZYT_NPOS) {
        return false;
    }
    const std::uint32_t dwFile = FindIn(pBody, info.name.dwEnd + 1, dwHeaderEnd, "filename=\"");
    if (dwFile != ZYT_NPOS) {
        info.bFile = true;
        const std::uint32_t dwFileBegin = dwFile + 10;
        const std::uint32_t dwFileEnd = FindIn(pBody, dwFileBegin, dwHeaderEnd, "\"");
        // An unterminated file name leaves the name and the type empty.
        if (dwFileEnd != ZYT_NPOS) {
            info.fileName = Range{dwFileBegin, dwFileEnd};
            const std::uint32_t dwType =
                FindIn(pBody, dwFileEnd + 1, dwHeaderEnd, "Content-Type: ");
            if (dwType != ZYT_NPOS) {
                // The header block's last line ends at dwHeaderEnd.
                const std::uint32_t dwTypeBegin = dwType + 14;
                info.contentType =
                    Range{dwTypeBegin, FindIn(pBody, dwTypeBegin, dwHeaderEnd + 2, "\r\n")};
            }
        }
    }
    info.data = Range{dwHeaderEnd + 4, part.dwEnd};
    return true;
}

}  // namespace

// --- ZYTUploadFile, ZYTUploadFileGroup -----------------------------------------

ZYTUploadFile::ZYTUploadFile() = default;

ZYTUploadFile::~ZYTUploadFile() = default;

ZYTUploadFileGroup::ZYTUploadFileGroup(const ZYTString& strName) : m_strName(strName) {}

ZYTUploadFileGroup::~ZYTUploadFileGroup() = default;

const ZYTUploadFile& ZYTUploadFileGroup::GetFile(std::uint32_t dwIndex) const {
    return dwIndex < m_Files.GetCount() ? *m_Files[dwIndex] : m_NullFile;
}

void ZYTUploadFileGroup::AddFile(ZYTUploadFile* pFile) {
    m_Files.Add(pFile);
}

// --- ZYTUploadFileSet ----------------------------------------------------------

ZYTUploadFileSet::ZYTUploadFileSet(const ZYTRequest& request)
    : m_pRequest(&request), m_bPrepared(false), m_bResult(true) {}

ZYTUploadFileSet::~ZYTUploadFileSet() = default;

void ZYTUploadFileSet::EnsurePrepared() const {
    if (!m_bPrepared) {
        // Everything the parse changes is mutable (see ZYTParamSet).
        const_cast<ZYTUploadFileSet*>(this)->PrepareFiles();
    }
}

std::uint32_t ZYTUploadFileSet::GetCount() const {
    EnsurePrepared();
    return m_Groups.GetCount();
}

const ZYTUploadFileGroup& ZYTUploadFileSet::GetGroup(std::uint32_t dwIndex) const {
    EnsurePrepared();
    return dwIndex < m_Groups.GetCount() ? *m_Groups[dwIndex] : m_NullGroup;
}

const ZYTUploadFileGroup& ZYTUploadFileSet::GetGroup(const ZYTString& strName) const {
    EnsurePrepared();
    const ZYTUploadFileGroup* pGroup = m_Groups(strName);
    return pGroup != nullptr ? *pGroup : m_NullGroup;
}

std::uint32_t ZYTUploadFileSet::Find(const ZYTString& strText, const ZYTString& strPattern,
                                     std::uint32_t dwStart) {
    return FindIn(strText.GetPtr(), dwStart, strText.Length(), strPattern.GetPtr(),
                  strPattern.Length());
}

bool ZYTUploadFileSet::PrepareFiles() {
    if (m_bPrepared) {
        return m_bResult;
    }
    // Marked first: whatever happens below, the body is read only once.
    m_bPrepared = true;
    m_bResult = true;
    if (std::strncmp(m_pRequest->ContentType.GetPtr(), kMultipart, sizeof(kMultipart) - 1) != 0) {
        return true;
    }
    ZYTBuffer body;
    const std::uint32_t dwSize = m_pRequest->BinaryRead(body, 0);
    const char* pBody = reinterpret_cast<const char*>(body.GetPtr());

    // The first walk only checks that the body splits, so that a body cut
    // short or garbled leaves nothing behind.
    if (dwSize == 0 || !SplitParts(pBody, dwSize, MAX_PARTS, [](Range) { return true; })) {
        m_bResult = false;
        return false;
    }
    ZYTString strFields;
    bool bComplete = true;
    SplitParts(pBody, dwSize, MAX_PARTS, [&](Range part) {
        PartInfo info;
        if (!ReadPart(pBody, part, info)) {
            bComplete = false;
            return false;
        }
        ZYTString strName = Bytes(pBody, info.name.dwBegin, info.name.dwEnd);
        if (!info.bFile) {
            // The pair goes through the form's own parser, encoded as text.
            ZYTString strValue = Bytes(pBody, info.data.dwBegin, info.data.dwEnd);
            strName.URLEncode();
            strValue.URLEncode();
            if (!strFields.IsEmpty()) {
                strFields += '&';
            }
            strFields += strName;
            strFields += '=';
            strFields += strValue;
            return true;
        }
        ZYTPtr<ZYTUploadFile> pFile(new (std::nothrow) ZYTUploadFile);
        if (pFile.GetPtr() == nullptr) {
            ThrowOutOfMemory();
        }
        pFile->FileName = Bytes(pBody, info.fileName.dwBegin, info.fileName.dwEnd);
        pFile->ContentType = Bytes(pBody, info.contentType.dwBegin, info.contentType.dwEnd);
        pFile->Data.Copy(reinterpret_cast<const unsigned char*>(pBody) + info.data.dwBegin,
                         info.data.dwEnd - info.data.dwBegin);
        ZYTUploadFileGroup* pGroup = m_Groups(strName);
        if (pGroup == nullptr) {
            ZYTPtr<ZYTUploadFileGroup> pNew(new (std::nothrow) ZYTUploadFileGroup(strName));
            if (pNew.GetPtr() == nullptr) {
                ThrowOutOfMemory();
            }
            m_Groups.Add(strName, pNew.GetPtr());
            pGroup = pNew.Detach();
        }
        pGroup->AddFile(pFile.GetPtr());
        pFile.Detach();
        return true;
    });
    if (!bComplete) {
        m_bResult = false;
        return false;
    }
    // The form is a member of the same request, which page code sees as
    // const; its parse state is mutable.
    const_cast<ZYTForm&>(m_pRequest->Form).MakeLists(strFields.GetPtr(), strFields.Length());
    return true;
}
