// ZYTPrecompiler.h - translates a page source into the C++ source of its
// module and the module's static data.
//
// A page is HTML with embedded blocks:
//
//     <% code %>          statements of the page's execution function
//     <%= expression %>   written to the response at this point
//     <%!global: ... %>   file-scope code (also "<%!" followed by anything
//                         else, where only "<%!" is consumed)
//     <%!onload: ... %>   code run once when the module is loaded
//     <%!onfree: ... %>   code run once before the module is unloaded
//     <%@ ... %>          a directive: read and dropped
//
// Inside a block a backslash directly before "%>" keeps it from ending the
// block (two backslashes cancel each other). Blocks do not nest. Every line
// break inside code gains a tab after it.
//
// The literal HTML of the page does not go into the code: it is collected,
// byte for byte, into the static data, and the code writes slices of it
// ("Response.BinaryWrite( __StaticData.GetPtr() + offset, length );"), each
// followed by a comment copy of the HTML with "*/" defused.
//
//     ZYTPrecompiler pre;
//     std::uint32_t code = pre.CreateCodeFile(enginePath, modulesPath,
//                                             "/srv/site/index.zyt",
//                                             "w3svc_1_root", 7);
//     // writes enginePath + "ZYT_7_w3svc_1_root.cpp" and
//     //        modulesPath + "ZYT_7_w3svc_1_root.data"
//
// One precompiler serves one translation at a time; it has no lock.
#ifndef ZYT_PRECOMPILER_H
#define ZYT_PRECOMPILER_H

#include <cstdint>
#include <vector>

#include "ZYTScalarArray.h"
#include "ZYTString.h"

class ZYTPrecompiler {
public:
    // Empty source, empty outputs.
    ZYTPrecompiler();
    virtual ~ZYTPrecompiler();

    ZYTPrecompiler(const ZYTPrecompiler&) = delete;
    ZYTPrecompiler& operator=(const ZYTPrecompiler&) = delete;

    // Reads the page at path whole, exactly as stored, replacing the previous
    // source (which is discarded first, also on failure). Returns 0, 2 when
    // the file cannot be opened (missing, not readable) or 25 when it cannot
    // be read (a directory, for one).
    std::uint32_t Load(const ZYTString& strPath);

    // Replaces the source with count bytes copied from pBytes (no file); used
    // to translate a page held in memory.
    void SetSource(const char* pBytes, std::uint32_t dwCount);

    // Translates the loaded source into the generated code and the static
    // data, replacing earlier outputs. Always returns 0. Out of memory throws
    // ZYTSystemException.
    std::uint32_t MakeCode();

    // Appends to code the call that writes html from the static data and the
    // comment copy of html; appends html to the static data and empties html.
    void AddHTMLBlock(ZYTString& strCode, ZYTString& strHTML);

    // Load(sourcePath) and MakeCode(), then writes codeDir + base + ".cpp"
    // and dataDir + base + ".data", both created or replaced, where base is
    // "ZYT_" + number + "_" + appId. The directories must end with "/".
    // Returns the non-zero code of Load, 23 when a file cannot be created or
    // written (a ".cpp" already written stays), else 0.
    std::uint32_t CreateCodeFile(const ZYTString& strCodeDir, const ZYTString& strDataDir,
                                 const ZYTString& strSourcePath, const ZYTString& strAppId,
                                 std::uint32_t dwNumber);

    // A run of generated code copied from the page: the dwLength bytes of the
    // code from dwCodeOffset on are the page's bytes from dwPageOffset on.
    struct Span {
        std::uint32_t dwCodeOffset;
        std::uint32_t dwPageOffset;
        std::uint32_t dwLength;
    };

    // Outputs of the last MakeCode.
    const ZYTString& GetCode() const noexcept { return m_strCode; }
    // Where the code of the page's blocks stands in GetCode(), in ascending
    // code order; what lies between the spans is the code the precompiler
    // writes itself. Lets a compiler's complaint about a line of the
    // generated code be traced back to the page.
    const std::vector<Span>& GetSpans() const noexcept { return m_Spans; }
    // The page as loaded (GetSourceLength() bytes).
    const char* GetSource() const noexcept { return m_Source.GetPtr(); }
    std::uint32_t GetSourceLength() const noexcept { return m_dwSourceLength; }
    const ZYTString& GetStaticData() const noexcept { return m_strStaticData; }
    std::uint32_t GetStaticDataSize() const noexcept { return m_dwStaticDataSize; }

private:
    std::uint32_t m_dwSourceLength;
    ZYTScalarArray<char> m_Source;
    ZYTString m_strCode;
    ZYTString m_strStaticData;
    std::uint32_t m_dwStaticDataSize;
    std::vector<Span> m_Spans;
};

#endif  // ZYT_PRECOMPILER_H
