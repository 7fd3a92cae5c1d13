/*
 * Runs the precompiler on pages held in memory through SetSource and MakeCode, and compares the
 * whole generated text with one built by the helpers below. Those helpers rebuild the
 * precompiler's fixed pieces of code, so any change to those pieces must be made in both places.
 * File tests work in a fresh temporary directory and check both output files and the error codes.
 * A last test translates every prefix of one page, so that a page ending inside any construct is
 * covered.
 */
#include "ZYTPrecompiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Copies Length() bytes rather than stopping at a zero byte, so rows whose HTML holds a zero byte
// compare in full.
std::string Str(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

// The body of ExecScript around the statements a page produces.
std::string Body(const std::string& inner) {
    // Must match kBodyStart and kBodyEnd byte for byte; inner is exactly what the page's blocks
    // and HTML add between them.
    return "ZYTERROR __declspec(dllexport) ExecScript( ZYTMODULEDATA* __pModuleData )\r\n{\r\n"
           "#include <ZYTObjDef.cpp>\r\n\r\n" +
           inner + "\r\n\tResponse.Flush();\r\nreturn ZYT_OK;\r\n}";
}

// The whole generated text for the given parts.
std::string Code(const std::string& global, std::uint32_t size, const std::string& inner,
                 const std::string& load, const std::string& free) {
    // Keeps the precompiler's order: global part, size define, body, OnLoad, OnFree, support
    // include. The size is the static data length, so a row with data "AB" expects "#define
    // ZYT_STATIC_DATA_FILE_SIZE 2".
    return "#include <ZYTmod.h>\r\n" + global + "\r\n\r\n#define ZYT_STATIC_DATA_FILE_SIZE " +
           std::to_string(size) + "\r\n\r\n" + Body(inner) +
           "\r\n\r\nbool __declspec(dllexport) OnLoad( ZYTONLOADMODULEDATA* pmd )\r\n{\r\n"
           "\tZYTString::SetLocale( \".ACP\" );\r\n"
           "\tconst ZYTPage& Page = *pmd->pPage;\r\n"
           "\tZYTApplication& Application = *pmd->pApplication;\r\n"
           "\tEXTENSION_CONTROL_BLOCK* pECB = pmd->pECB;\r\n\t" +
           load + "\r\n\treturn true;\r\n}\r\n" +
           "\r\n\r\nbool __declspec(dllexport) OnFree( ZYTONFREEMODULEDATA* pmd )\r\n{\r\n"
           "\tconst ZYTPage& Page = *pmd->pPage;\r\n"
           "\tZYTApplication& Application = *pmd->pApplication;\r\n\t" +
           free + "\r\n\treturn true;\r\n}\r\n#include <ZYTSupportFunc.cpp>\r\n";
}

// The call that writes one HTML block, followed by its comment copy.
std::string Html(std::uint32_t offset, std::uint32_t length, const std::string& comment) {
    // offset is where the block starts in the static data. For "x<%=1%>yy<%=2%>zzz" that gives x
    // at 0 with length 1, yy at 1 with length 2, and zzz at 3 with length 3.
    return "\r\n\tResponse.BinaryWrite( __StaticData.GetPtr() + " + std::to_string(offset) + ", " +
           std::to_string(length) + " );\r\n/*\r\n" + comment + "\r\n*/\r\n";
}

// EXPECT rather than ASSERT, so a failing return code still lets the row's text be compared.
std::string Translate(ZYTPrecompiler& pre, const std::string& page) {
    pre.SetSource(page.data(), static_cast<std::uint32_t>(page.size()));
    EXPECT_EQ(pre.MakeCode(), 0u);
    return Str(pre.GetCode());
}

// Path() ends with "/", because CreateCodeFile joins the directory and the file name with no
// separator.
class TempDir {
public:
    TempDir() {
        char templ[] = "/tmp/zyt_precompiler_XXXXXX";
        char* p = ::mkdtemp(templ);
        EXPECT_NE(p, nullptr);
        m_path = std::string(p ? p : "/tmp") + "/";
    }
    // Removes the directory with everything the test wrote into it.
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    void Write(const std::string& name, const std::string& text) const {
        // Binary mode, so CR LF pairs in pages and outputs pass through unchanged.
        std::ofstream(m_path + name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(m_path + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string m_path;
};

}  // namespace

// One page using every kind of block, checked against the whole text.
TEST(ZYTPrecompiler, GeneratesTheWholeModuleSource) {
    ZYTPrecompiler pre;
    // "Hi " is flushed before the expression. The "!" stays pending across the global block,
    // because declaration blocks do not flush HTML, and is written before " n++; ". The static
    // data is "Hi !", 4 bytes, at offsets 0 and 3. The global block's "\r\n" gains a tab, giving
    // "int n;\r\n\t".
    std::string code = Translate(pre,
                                 "<%!onload:init();%><%!onfree:done();%>"
                                 "<%@ page %>Hi <%= name %>!<%!global:int n;\r\n%>"
                                 "<% n++; %>");
    EXPECT_EQ(code,
              "#include <ZYTmod.h>\r\nint n;\r\n\t\r\n\r\n"
              "#define ZYT_STATIC_DATA_FILE_SIZE 4\r\n\r\n"
              "ZYTERROR __declspec(dllexport) ExecScript( ZYTMODULEDATA* __pModuleData )\r\n"
              "{\r\n#include <ZYTObjDef.cpp>\r\n\r\n"
              "\r\n\tResponse.BinaryWrite( __StaticData.GetPtr() + 0, 3 );\r\n/*\r\nHi \r\n*/\r\n"
              "\r\n\tResponse.Write(  name  );\r\n"
              "\r\n\tResponse.BinaryWrite( __StaticData.GetPtr() + 3, 1 );\r\n/*\r\n!\r\n*/\r\n"
              " n++; "
              "\r\n\tResponse.Flush();\r\nreturn ZYT_OK;\r\n}"
              "\r\n\r\nbool __declspec(dllexport) OnLoad( ZYTONLOADMODULEDATA* pmd )\r\n{\r\n"
              "\tZYTString::SetLocale( \".ACP\" );\r\n"
              "\tconst ZYTPage& Page = *pmd->pPage;\r\n"
              "\tZYTApplication& Application = *pmd->pApplication;\r\n"
              "\tEXTENSION_CONTROL_BLOCK* pECB = pmd->pECB;\r\n\t"
              "init();"
              "\r\n\treturn true;\r\n}\r\n"
              "\r\n\r\nbool __declspec(dllexport) OnFree( ZYTONFREEMODULEDATA* pmd )\r\n{\r\n"
              "\tconst ZYTPage& Page = *pmd->pPage;\r\n"
              "\tZYTApplication& Application = *pmd->pApplication;\r\n\t"
              "done();"
              "\r\n\treturn true;\r\n}\r\n"
              "#include <ZYTSupportFunc.cpp>\r\n");
    EXPECT_EQ(Str(pre.GetStaticData()), "Hi !");
    EXPECT_EQ(pre.GetStaticDataSize(), 4u);
}

TEST(ZYTPrecompiler, TranslatesPageTexts) {
    using S = std::string;
    // Each row gives the expected text of every part; data also fixes the size define. In "section
    // word just fits", "<%!onload:x" has 11 bytes and 0 + 10 < 11, so the word is recognized. In
    // "section word in the last ten bytes", "<%!onload:" has 10 bytes, so "onload:" stays in the
    // global part. Backslashes toggle: one or three keep "%>" inside the block, two end it.
    struct Row {
        const char* name;
        S page;
        S global;  // after "#include <ZYTmod.h>\r\n"
        S body;    // between the ExecScript head and "Response.Flush();"
        S load;
        S free;
        S data;  // the static data
    } rows[] = {
        {"page without blocks", "<p>Hi</p>\n", "", Html(0, 10, "<p>Hi</p>\n"), "", "",
         "<p>Hi</p>\n"},
        {"empty page", "", "", "", "", "", ""},
        {"expression between HTML", "A<%= x %>B", "",
         Html(0, 1, "A") + "\r\n\tResponse.Write(  x  );\r\n" + Html(1, 1, "B"), "", "", "AB"},
        {"several expressions move the offset", "x<%=1%>yy<%=2%>zzz", "",
         Html(0, 1, "x") + "\r\n\tResponse.Write( 1 );\r\n" + Html(1, 2, "yy") +
             "\r\n\tResponse.Write( 2 );\r\n" + Html(3, 3, "zzz"),
         "", "", "xyyzzz"},
        {"comment terminator defused in the copy only", "a*/b", "", Html(0, 4, "a*_/b"), "", "",
         "a*/b"},
        {"star before a backslash split in the copy", "a*\\\n/b", "", Html(0, 6, "a*_\\\n/b"), "",
         "", "a*\\\n/b"},
        {"zero byte does not stop the defusing", S("a\0*/", 4), "", Html(0, 4, S("a\0*_/", 5)), "",
         "", S("a\0*/", 4)},
        {"unterminated expression", "A<%= x", "",
         Html(0, 1, "A") + "\r\n\tResponse.Write(  x);\r\n", "", "", "A"},
        {"HTML around a declaration block is one block", "A<%!global: int g; %>B<% f(); %>",
         " int g; ", Html(0, 2, "AB") + " f(); ", "", "", "AB"},
        {"declaration block at the end: HTML written at the end", "A<%!global:int g;%>B", "int g;",
         Html(0, 2, "AB"), "", "", "AB"},
        {"page ending inside a declaration block drops pending HTML", "A<%!global: int g;",
         " int g;", "", "", "", ""},
        {"directive is dropped", "A<%@ Language=C++ %>B", "", Html(0, 2, "AB"), "", "", "AB"},
        {"escaped end inside a code block", "<% a\\%> b %>", "", " a\\%> b ", "", "", ""},
        {"two backslashes end the block", "<% a\\\\%>X", "", " a\\\\" + Html(0, 1, "X"), "", "",
         "X"},
        {"three backslashes keep the block", "<%\\\\\\%>%>", "", "\\\\\\%>", "", "", ""},
        {"backslash in HTML has no effect", "\\<% a %>", "", Html(0, 1, "\\") + " a ", "", "",
         "\\"},
        {"line break between backslash and end", "<%a\\\n%>B", "", "a\\\n\t" + Html(0, 1, "B"), "",
         "", "B"},
        {"code line breaks gain a tab", "<%a\r\nb\nc\n\rd\re%>", "", "a\r\n\tb\n\tc\n\r\td\r\te",
         "", "", ""},
        {"HTML line breaks unchanged", "a\r\n\n\rb", "", Html(0, 6, "a\r\n\n\rb"), "", "",
         "a\r\n\n\rb"},
        {"end sequence in HTML is text", "a%>b", "", Html(0, 4, "a%>b"), "", "", "a%>b"},
        {"blocks do not nest", "<% x <% y %>z", "", " x <% y " + Html(0, 1, "z"), "", "", "z"},
        {"onload section", "<%!onload:x%>", "", "", "x", "", ""},
        {"onfree section", "<%!onfree:bye();%>", "", "", "", "bye();", ""},
        {"section word in the last ten bytes", "<%!onload:", "onload:", "", "", "", ""},
        {"section word just fits", "<%!onload:x", "", "", "x", "", ""},
        {"blank before the section word", "<%! global: x%>", " global: x", "", "", "", ""},
        {"unnamed declaration block", "<%!int y;%>", "int y;", "", "", "", ""},
        {"section words are case-sensitive", "<%!Global:int z;%>", "Global:int z;", "", "", "", ""},
        {"page ends after <", "ab<", "", Html(0, 3, "ab<"), "", "", "ab<"},
        {"page ends after <%", "ab<%", "", Html(0, 2, "ab"), "", "", "ab"},
        {"page ends after <%!", "<%!", "", "", "", "", ""},
        {"page ends after %", "<%%", "", "%", "", "", ""},
        {"page ends after a backslash", "<%\\", "", "\\", "", "", ""},
        {"page ends after a line feed in code", "<%\n", "", "\n\t", "", "", ""},
    };
    // A fresh precompiler per row, so no row sees another's outputs.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTPrecompiler pre;
        std::string code = Translate(pre, row.page);
        EXPECT_EQ(code, Code(row.global, static_cast<std::uint32_t>(row.data.size()), row.body,
                             row.load, row.free));
        EXPECT_EQ(Str(pre.GetStaticData()), row.data);
        EXPECT_EQ(pre.GetStaticDataSize(), row.data.size());
    }
}

// The second page's offset 0 and size 1 show that MakeCode cleared the static data of "first
// page".
TEST(ZYTPrecompiler, MakeCodeStartsAfreshEachTime) {
    ZYTPrecompiler pre;
    Translate(pre, "first page");
    std::string code = Translate(pre, "x");
    EXPECT_EQ(code, Code("", 1, Html(0, 1, "x"), "", ""));
    EXPECT_EQ(Str(pre.GetStaticData()), "x");
}

// The 7 static bytes are "<b>" and "</b>" joined, and the expression adds none. The file names
// come from number 7 and the application id.
TEST(ZYTPrecompiler, CreateCodeFileWritesSourceAndStaticData) {
    TempDir dir;
    dir.Write("page.zyt", "<b><%= 1 %></b>");
    ZYTPrecompiler pre;
    ASSERT_EQ(pre.CreateCodeFile(dir.Path().c_str(), dir.Path().c_str(),
                                 (dir.Path() + "page.zyt").c_str(), "w3svc_1_root", 7),
              0u);
    EXPECT_EQ(dir.Read("ZYT_7_w3svc_1_root.cpp"), Str(pre.GetCode()));
    EXPECT_EQ(dir.Read("ZYT_7_w3svc_1_root.data"), "<b></b>");
    EXPECT_NE(Str(pre.GetCode()).find("#define ZYT_STATIC_DATA_FILE_SIZE 7\r\n"),
              std::string::npos);
}

TEST(ZYTPrecompiler, ReportsFileErrors) {
    TempDir dir;
    dir.Write("page.zyt", "hello");
    ZYTPrecompiler pre;
    const std::string page = dir.Path() + "page.zyt";

    // Load reports 2 both for a missing file and for a directory, as this test expects.
    EXPECT_EQ(pre.Load((dir.Path() + "missing.zyt").c_str()), 2u);
    EXPECT_EQ(pre.Load(dir.Path().c_str()), 2u) << "a directory is no page file";
    // CreateCodeFile passes Load's non-zero code straight through and writes nothing.
    EXPECT_EQ(pre.CreateCodeFile(dir.Path().c_str(), dir.Path().c_str(),
                                 (dir.Path() + "missing.zyt").c_str(), "app", 1),
              2u);

    // A data directory that does not exist: the .cpp stays, the result is 23.
    EXPECT_EQ(pre.CreateCodeFile(dir.Path().c_str(), (dir.Path() + "nodir/").c_str(), page.c_str(),
                                 "app", 2),
              23u);
    // The .cpp was written before the data file failed, and it stays with the code of that run.
    EXPECT_EQ(dir.Read("ZYT_2_app.cpp"), Str(pre.GetCode()));
    // With the code directory missing, the first Create fails and no data file is attempted.
    EXPECT_EQ(pre.CreateCodeFile((dir.Path() + "nodir/").c_str(), dir.Path().c_str(), page.c_str(),
                                 "app", 3),
              23u);

    // A failed load leaves no old source behind.
    ASSERT_EQ(pre.Load(page.c_str()), 0u);
    // The failed Load discarded "hello". The following MakeCode then sees an empty source, so the
    // static data size is 0 rather than 5.
    EXPECT_EQ(pre.Load((dir.Path() + "missing.zyt").c_str()), 2u);
    pre.MakeCode();
    EXPECT_EQ(pre.GetStaticDataSize(), 0u);
}

// Every cut of a page that uses all constructs ends the source at a different
// point of a block; none may read past the end (the sanitizer build checks
// the reads), and the static data is always a prefix-ordered part of the page.
TEST(ZYTPrecompiler, TranslatesEveryTruncationOfAPage) {
    const std::string page =
        "a\r\n<%!global:int g;%><%!onload:x();%><%!onfree:y();%><%@ d %>"
        "<%= g \\%> %>b<% c\\\\%>\n\r<%!int z;%>*/e";
    // n runs up to and including the page size, so the empty page and the whole page are both
    // translated.
    for (std::size_t n = 0; n <= page.size(); ++n) {
        SCOPED_TRACE(n);
        ZYTPrecompiler pre;
        const std::string code = Translate(pre, page.substr(0, n));
        const std::string data = Str(pre.GetStaticData());
        EXPECT_EQ(pre.GetStaticDataSize(), data.size());
        // rfind from position 0 only matches at the start, so this checks that the code begins
        // with the global include.
        EXPECT_EQ(code.rfind("#include <ZYTmod.h>\r\n", 0), 0u);
        const std::string tail = "\r\n\treturn true;\r\n}\r\n#include <ZYTSupportFunc.cpp>\r\n";
        ASSERT_GE(code.size(), tail.size());
        EXPECT_EQ(code.substr(code.size() - tail.size()), tail);
        // The HTML bytes keep their order: each is found after the one before.
        std::size_t from = 0;
        // A subsequence check: every static byte must appear in the page after the byte matched
        // before it. HTML therefore keeps its order, and no byte comes from outside the page.
        for (char c : data) {
            from = page.find(c, from);
            ASSERT_NE(from, std::string::npos);
            ++from;
        }
    }
}
