// ZYTUploadFile.h - files uploaded with a "multipart/form-data" form.
//
// The request's form holds the upload set as Request.Form.Files. On first use
// the set reads the request body and parses it: every file part becomes a
// ZYTUploadFile in the group of the form field that sent it, and the ordinary
// fields of the body are handed to Request.Form, where page code reads them
// like the fields of any form:
//
//     const ZYTUploadFileGroup& docs = Request.Form.Files("doc");
//     for (std::uint32_t i = 0; i < docs.GetCount(); ++i) {
//         const ZYTUploadFile& file = docs[i];
//         // file.FileName as the client sent it (it may hold a client path),
//         // file.ContentType, file.Data (the bytes, zero bytes included)
//     }
//     Request.Form("title")    // an ordinary field of the same body
//
// The body is read once, by whichever of Request.Form and Request.Form.Files
// is used first; both orders give the same fields and files.
//
// Used by the thread that runs the page only. Running out of memory throws
// ZYTSystemException (code 1); nothing else is reported by exceptions.
#ifndef ZYT_UPLOAD_FILE_H
#define ZYT_UPLOAD_FILE_H

#include <cstdint>

#include "ZYTBuffer.h"
#include "ZYTList.h"
#include "ZYTMap.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTRequest;

// One uploaded file.
class ZYT_API ZYTUploadFile : public ZYTObject {
public:
    // Empty fields.
    ZYTUploadFile();
    ~ZYTUploadFile() override;

    // The file name as the client sent it in the part's "filename=" (not
    // decoded); empty for a file input left empty.
    ZYTString FileName;
    // The text of the part's "Content-Type: " line; empty when there is none.
    ZYTString ContentType;
    // The file's bytes.
    ZYTBuffer Data;
};

// The files sent under one form field name, in the order they came.
class ZYT_API ZYTUploadFileGroup : public ZYTObject {
public:
    explicit ZYTUploadFileGroup(const ZYTString& strName = ZYTString());
    ~ZYTUploadFileGroup() override;

    // The form field name.
    const ZYTString& GetName() const { return m_strName; }
    // The number of files.
    std::uint32_t GetCount() const { return m_Files.GetCount(); }
    // The file at dwIndex, or a file with empty fields when dwIndex is not
    // below GetCount(). The reference lives as long as the group.
    const ZYTUploadFile& GetFile(std::uint32_t dwIndex) const;
    const ZYTUploadFile& operator()(std::uint32_t dwIndex) const { return GetFile(dwIndex); }
    const ZYTUploadFile& operator[](std::uint32_t dwIndex) const { return GetFile(dwIndex); }

    // Appends pFile and owns it from now on. Out of memory throws, and the
    // caller then keeps pFile.
    void AddFile(ZYTUploadFile* pFile);

private:
    ZYTString m_strName;
    ZYTList<ZYTUploadFile> m_Files;
    ZYTUploadFile m_NullFile;
};

// Every file of a multipart body, grouped by field name.
class ZYT_API ZYTUploadFileSet : public ZYTObject {
public:
    // The most parts one body may have. A body with more is refused as
    // malformed (PrepareFiles returns false after keeping the files of the
    // first MAX_PARTS parts): it bounds what a client can make the server
    // hold and sort for one request.
    static constexpr std::uint32_t MAX_PARTS = 10000;

    // An empty, unparsed set of the given request. The set keeps a pointer to
    // the request and must not outlive it.
    explicit ZYTUploadFileSet(const ZYTRequest& request);
    ZYTUploadFileSet(const ZYTUploadFileSet&) = delete;
    ZYTUploadFileSet& operator=(const ZYTUploadFileSet&) = delete;
    ~ZYTUploadFileSet() override;

    // Each accessor first parses the body when that has not happened yet.

    // The number of field names that sent files.
    std::uint32_t GetCount() const;
    // The group at dwIndex in byte-wise name order, or the null group (empty
    // name, no files) when dwIndex is not below GetCount().
    const ZYTUploadFileGroup& GetGroup(std::uint32_t dwIndex) const;
    const ZYTUploadFileGroup& operator[](std::uint32_t dwIndex) const { return GetGroup(dwIndex); }
    // The group of exactly that name (case matters), or the null group.
    const ZYTUploadFileGroup& GetGroup(const ZYTString& strName) const;
    const ZYTUploadFileGroup& operator()(const ZYTString& strName) const {
        return GetGroup(strName);
    }

    // Parses the request body, once per request; later calls change nothing
    // and return the first call's result.
    //
    // A body of any other content type than "multipart/form-data" (compared
    // with case, parameters allowed) is left alone: true. Otherwise the rest
    // of the body is read (Request.BinaryRead) and split at the delimiter,
    // its first line; the content type's boundary parameter is not
    // consulted. Each part's header block (up to its first empty line) names
    // the field (name="...") and, for a file, the file name (filename="...")
    // and "Content-Type: "; the bytes after the empty line are the data.
    // Files are added to their groups; the ordinary fields are added to the
    // request's form once every part was read.
    //
    // False for a malformed body: no delimiter line, a delimiter that is not
    // followed by "\r\n" or "--", a missing end delimiter, a part too short
    // to end in "\r\n", more than MAX_PARTS parts (nothing is kept in these
    // cases), or a part without name="..." or without an empty line (the
    // files of the parts before it are kept, and no ordinary field reaches
    // the form).
    bool PrepareFiles();

    // The position of the first occurrence of strPattern's bytes in strText
    // at or after dwStart, or ZYT_NPOS. Compares bytes, zero bytes included;
    // an empty pattern is found at dwStart when dwStart is not past the end.
    static std::uint32_t Find(const ZYTString& strText, const ZYTString& strPattern,
                              std::uint32_t dwStart);

private:
    void EnsurePrepared() const;

    // The request that holds the set.
    const ZYTRequest* m_pRequest;
    // The groups, owned, in byte-wise name order.
    mutable ZYTMap<ZYTString, ZYTUploadFileGroup> m_Groups;
    // Returned for every name or index that is not present.
    ZYTUploadFileGroup m_NullGroup;
    // True once PrepareFiles has started.
    mutable bool m_bPrepared;
    // The result of the parse, returned by later PrepareFiles calls.
    mutable bool m_bResult;
};

#endif  // ZYT_UPLOAD_FILE_H
