// ZYTPageDiagnostics.h - turns the compiler's and the linker's complaints
// about a page's generated C++ into complaints about the page itself.
//
// The precompiler notes which bytes of the generated code it copied from the
// page (ZYTPrecompiler::GetSpans). A diagnostic of the compiler names a line
// and a column of the generated file; this class finds the page byte behind
// it and writes a summary that names the page, its line and column, and shows
// the page's lines around the place, the line itself marked:
//
//     /srv/site/broken.zyt:8:20: error: 'undeclaredVariable' was not declared in this scope
//          6 |     // A deliberate mistake: the variable is never declared. The engine sends
//          7 |     // the compiler's log instead of the page.
//     >    8 |     Response.Write(undeclaredVariable);
//            |                    ^
//          9 | %>
//
// A place in code the precompiler wrote itself (the closing lines of a
// function, where a missing brace is noticed) is traced to the last page code
// before it; the summary then says "near". The linker names no lines: each of
// its errors about the module's object file is repeated with the page's name
// and the part of the page it concerns.
//
//     ZYTPrecompiler pre;  ... pre.MakeCode() ...
//     ZYTPageDiagnostics map(pre, "ZYT_7_w3svc_1_root", "/srv/site/broken.zyt");
//     ZYTString summary = map.CompilerSummary(compilerOutput);
//
// The object copies what it needs; it has no lock.
#ifndef ZYT_PAGE_DIAGNOSTICS_H
#define ZYT_PAGE_DIAGNOSTICS_H

#include <cstdint>
#include <string>
#include <vector>

#include "ZYTPrecompiler.h"
#include "ZYTString.h"

class ZYTPageDiagnostics {
public:
    // A place in the page: 1-based line and column (columns count
    // characters), and whether the place is the very byte the compiler named
    // rather than the last page code before it.
    struct Place {
        std::uint32_t dwLine = 0;
        std::uint32_t dwColumn = 0;
        bool bExact = false;
    };

    // Takes the generated code, its spans and the page from the precompiler's
    // last MakeCode. strBase is the base name of the build's files (the
    // generated file is strBase + ".cpp", the object file strBase + ".o");
    // strPageName is how the summary names the page.
    ZYTPageDiagnostics(const ZYTPrecompiler& precompiler, const ZYTString& strBase,
                       const ZYTString& strPageName);

    // The page place behind a line and a column (as the compiler counts them:
    // tabs advance to the next multiple of eight) of the generated code.
    // False when the place lies before any page code, or past the code's end.
    bool MapPosition(std::uint32_t dwLine, std::uint32_t dwColumn, Place& place) const;

    // One entry per diagnostic of the compiler's output that names a line and
    // column of the generated file: the page's name, line and column, the
    // kind and text of the diagnostic, and for errors the page lines around
    // it. Empty when no diagnostic names the generated file.
    ZYTString CompilerSummary(const ZYTString& strOutput) const;

    // One line per error of the linker's output that names the module's
    // object or source file: the page's name, the error, and which part of
    // the page the failing code belongs to. Empty when none does.
    ZYTString LinkerSummary(const ZYTString& strOutput) const;

    // What goes before a failed build's log: "Errors in " + the page's name
    // + ":", a blank line, the summary of the compiler's (bLinker false) or
    // the linker's output and a blank line; empty when the summary is.
    ZYTString Preface(const ZYTString& strOutput, bool bLinker) const;

private:
    // The page lines around dwLine, dwLine marked, a caret under dwColumn
    // when bCaret.
    std::string Excerpt(std::uint32_t dwLine, std::uint32_t dwColumn, bool bCaret) const;

    std::string m_Code;
    std::string m_Page;
    std::vector<ZYTPrecompiler::Span> m_Spans;
    std::string m_Base;
    std::string m_PageName;
    // Offsets at which the lines of the code and of the page start.
    std::vector<std::uint32_t> m_CodeLines;
    std::vector<std::uint32_t> m_PageLines;
};

#endif  // ZYT_PAGE_DIAGNOSTICS_H
