// ZYTPrecompiler: one pass over the page bytes, building the five parts of
// the generated code and the static data.
#include "ZYTPrecompiler.h"

#include "ZYTBuffer.h"
#include "ZYTEngineErrors.h"
#include "ZYTFile.h"

namespace {

constexpr char kBodyStart[] =
    "ZYTERROR __declspec(dllexport) ExecScript( ZYTMODULEDATA* __pModuleData )\r\n{\r\n"
    "#include <ZYTObjDef.cpp>\r\n\r\n";
constexpr char kGlobalStart[] = "#include <ZYTmod.h>\r\n";
constexpr char kBodyEnd[] = "\r\n\tResponse.Flush();\r\nreturn ZYT_OK;\r\n}";
constexpr char kOnLoadStart[] =
    "\r\n\r\nbool __declspec(dllexport) OnLoad( ZYTONLOADMODULEDATA* pmd )\r\n{\r\n"
    "\tZYTString::SetLocale( \".ACP\" );\r\n"
    "\tconst ZYTPage& Page = *pmd->pPage;\r\n"
    "\tZYTApplication& Application = *pmd->pApplication;\r\n"
    "\tEXTENSION_CONTROL_BLOCK* pECB = pmd->pECB;\r\n\t";
constexpr char kOnFreeStart[] =
    "\r\n\r\nbool __declspec(dllexport) OnFree( ZYTONFREEMODULEDATA* pmd )\r\n{\r\n"
    "\tconst ZYTPage& Page = *pmd->pPage;\r\n"
    "\tZYTApplication& Application = *pmd->pApplication;\r\n\t";
constexpr char kSectionEnd[] = "\r\n\treturn true;\r\n}\r\n";
constexpr char kSupportInclude[] = "#include <ZYTSupportFunc.cpp>\r\n";

// The section words that may follow "<%!", and their length.
constexpr std::uint32_t kSectionWordLength = 7;

typedef std::vector<ZYTPrecompiler::Span> Spans;

// Notes that the byte about to be appended at dwCodeOffset of a part is the
// page's byte at dwPageOffset, extending the last span when both continue it.
void NoteByte(Spans& spans, std::uint32_t dwCodeOffset, std::uint32_t dwPageOffset) {
    if (!spans.empty()) {
        ZYTPrecompiler::Span& last = spans.back();
        if (last.dwCodeOffset + last.dwLength == dwCodeOffset &&
            last.dwPageOffset + last.dwLength == dwPageOffset) {
            ++last.dwLength;
            return;
        }
    }
    spans.push_back({dwCodeOffset, dwPageOffset, 1});
}

// Appends a part's spans, its code starting at dwBase of the whole code.
void AddSpans(Spans& all, const Spans& part, std::uint32_t dwBase) {
    for (const ZYTPrecompiler::Span& span : part) {
        all.push_back({dwBase + span.dwCodeOffset, span.dwPageOffset, span.dwLength});
    }
}

}  // namespace

ZYTPrecompiler::ZYTPrecompiler() : m_dwSourceLength(0), m_dwStaticDataSize(0) {}

ZYTPrecompiler::~ZYTPrecompiler() = default;

std::uint32_t ZYTPrecompiler::Load(const ZYTString& strPath) {
    m_Source.Free();
    m_dwSourceLength = 0;
    ZYTFile file;
    file.m_bThrowExceptions = false;
    if (!file.Open(strPath, ZYTFile::MODE_READ)) {
        return ZYT_ERROR_SCRIPT_NOT_FOUND;
    }
    ZYTBuffer bytes;
    if (!file.Read(bytes, 0)) {
        return ZYT_ERROR_CPP_READ;
    }
    // Exactly the bytes read: nothing beyond the source is ever addressable.
    m_Source.Copy(reinterpret_cast<const char*>(bytes.GetPtr()), file.GetBytes());
    m_dwSourceLength = m_Source.GetCount();
    return 0;
}

void ZYTPrecompiler::SetSource(const char* pBytes, std::uint32_t dwCount) {
    m_Source.Copy(pBytes, dwCount);
    m_dwSourceLength = m_Source.GetCount();
}

void ZYTPrecompiler::AddHTMLBlock(ZYTString& strCode, ZYTString& strHTML) {
    const std::uint32_t length = strHTML.Length();
    strCode += "\r\n\tResponse.BinaryWrite( __StaticData.GetPtr() + ";
    strCode += m_dwStaticDataSize;
    strCode += ", ";
    strCode += length;
    strCode += " );\r\n";

    m_strStaticData.Add(strHTML.GetPtr(), length);
    m_dwStaticDataSize += length;

    // The comment copy must not end the comment early. Besides "*/" itself, a
    // "*" followed by a backslash could become "*/" once the compiler joins a
    // backslash-newline with the next line, so that pair is broken up too.
    // The walk is bytewise: the HTML may hold zero bytes.
    strCode += "/*\r\n";
    const char* p = strHTML.GetPtr();
    for (std::uint32_t i = 0; i < length; ++i) {
        strCode += p[i];
        if (p[i] == '*' && i + 1 < length && (p[i + 1] == '/' || p[i + 1] == '\\')) {
            strCode += '_';
        }
    }
    strCode += "\r\n*/\r\n";
    strHTML.Empty();
}

std::uint32_t ZYTPrecompiler::MakeCode() {
    enum class Mode { Html, Code };

    ZYTString pending;
    ZYTString body = kBodyStart;
    ZYTString global = kGlobalStart;
    ZYTString load;
    ZYTString free;
    ZYTString directives;  // what "<%@" blocks hold goes nowhere

    // Where each part's code came from in the page; the HTML and directive
    // parts are no code.
    Spans globalSpans, bodySpans, loadSpans, freeSpans, noSpans;

    Mode mode = Mode::Html;
    ZYTString* target = &pending;
    Spans* targetSpans = &noSpans;
    bool inExpression = false;
    // Whether the last byte taken in code mode was a backslash that is not
    // itself cancelled by a backslash before it.
    bool prevBackslash = false;

    m_strStaticData.Empty();
    m_dwStaticDataSize = 0;

    const char* src = m_Source.GetPtr();
    const std::uint32_t n = m_dwSourceLength;
    // Bytes at or past the end match nothing.
    auto at = [src, n](std::uint64_t k) -> int {
        return k < n ? static_cast<unsigned char>(src[k]) : -1;
    };

    // Whether the section word stands at k; reads only inside the source.
    auto wordAt = [&at](std::uint32_t k, const char* word) {
        for (std::uint32_t j = 0; j < kSectionWordLength; ++j) {
            if (at(std::uint64_t{k} + j) != static_cast<unsigned char>(word[j])) {
                return false;
            }
        }
        return true;
    };

    std::uint32_t i = 0;
    while (i < n) {
        const char c = src[i];
        const int c1 = at(std::uint64_t{i} + 1);

        if (c == '%' && c1 == '>' && mode == Mode::Code && !prevBackslash) {
            if (inExpression) {
                body += " );\r\n";
                inExpression = false;
            }
            mode = Mode::Html;
            target = &pending;
            targetSpans = &noSpans;
            i += 2;
            continue;
        }
        if (c == '<' && c1 == '%' && mode == Mode::Html) {
            mode = Mode::Code;
            const int c2 = at(std::uint64_t{i} + 2);
            if (c2 == '!') {
                // A section word is looked for only when more than ten bytes
                // remain from the "<": "global:", "onload:" or "onfree:".
                const bool roomForWord = std::uint64_t{i} + 10 < n;
                target = &global;
                targetSpans = &globalSpans;
                i += 3;
                if (roomForWord) {
                    if (wordAt(i, "global:")) {
                        i += kSectionWordLength;
                    } else if (wordAt(i, "onload:")) {
                        target = &load;
                        targetSpans = &loadSpans;
                        i += kSectionWordLength;
                    } else if (wordAt(i, "onfree:")) {
                        target = &free;
                        targetSpans = &freeSpans;
                        i += kSectionWordLength;
                    }
                }
            } else if (c2 == '@') {
                target = &directives;
                targetSpans = &noSpans;
                i += 3;
            } else if (c2 == '=') {
                target = &body;
                targetSpans = &bodySpans;
                inExpression = true;
                if (!pending.IsEmpty()) {
                    AddHTMLBlock(body, pending);
                }
                body += "\r\n\tResponse.Write( ";
                i += 3;
            } else {
                target = &body;
                targetSpans = &bodySpans;
                if (!pending.IsEmpty()) {
                    AddHTMLBlock(body, pending);
                }
                i += 2;
            }
            continue;
        }
        if (mode == Mode::Code && (c == '\n' || c == '\r')) {
            // Every code line gains a tab after its line break; a CR LF or
            // LF CR pair counts as one break.
            const char other = c == '\n' ? '\r' : '\n';
            NoteByte(*targetSpans, target->Length(), i);
            *target += c;
            if (c1 == other) {
                NoteByte(*targetSpans, target->Length(), i + 1);
                *target += other;
                ++i;
            }
            *target += '\t';
            prevBackslash = false;
            ++i;
            continue;
        }
        if (mode == Mode::Code) {
            NoteByte(*targetSpans, target->Length(), i);
        }
        *target += c;
        if (mode == Mode::Code) {
            prevBackslash = c == '\\' ? !prevBackslash : false;
        }
        ++i;
    }

    if (mode == Mode::Html && !pending.IsEmpty()) {
        AddHTMLBlock(body, pending);
    }
    if (inExpression) {
        body += ");\r\n";
    }
    body += kBodyEnd;

    m_strCode.Empty();
    m_Spans.clear();
    AddSpans(m_Spans, globalSpans, 0);
    m_strCode += global;
    m_strCode += "\r\n\r\n";
    m_strCode += "#define ZYT_STATIC_DATA_FILE_SIZE ";
    m_strCode += m_dwStaticDataSize;
    m_strCode += "\r\n\r\n";
    AddSpans(m_Spans, bodySpans, m_strCode.Length());
    m_strCode += body;
    m_strCode += kOnLoadStart;
    AddSpans(m_Spans, loadSpans, m_strCode.Length());
    m_strCode += load;
    m_strCode += kSectionEnd;
    m_strCode += kOnFreeStart;
    AddSpans(m_Spans, freeSpans, m_strCode.Length());
    m_strCode += free;
    m_strCode += kSectionEnd;
    m_strCode += kSupportInclude;
    return 0;
}

std::uint32_t ZYTPrecompiler::CreateCodeFile(const ZYTString& strCodeDir,
                                             const ZYTString& strDataDir,
                                             const ZYTString& strSourcePath,
                                             const ZYTString& strAppId, std::uint32_t dwNumber) {
    std::uint32_t code = Load(strSourcePath);
    if (code != 0) {
        return code;
    }
    MakeCode();

    ZYTString base = "ZYT_";
    base += dwNumber;
    base += "_";
    base += strAppId;

    ZYTFile file;
    file.m_bThrowExceptions = false;
    if (!file.Create(strCodeDir + base + ".cpp", ZYTFile::MODE_WRITE) || !file.Write(m_strCode)) {
        return ZYT_ERROR_CPP_WRITE;
    }
    file.Close();
    if (!file.Create(strDataDir + base + ".data", ZYTFile::MODE_WRITE) ||
        !file.Write(m_strStaticData)) {
        return ZYT_ERROR_CPP_WRITE;
    }
    return 0;
}
