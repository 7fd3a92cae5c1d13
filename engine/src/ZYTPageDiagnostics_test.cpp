/*
 * Tests the mapping from generated code back to the page. Each test runs a small page through the
 * precompiler, finds a token in the generated code and computes its line and column as g++ counts
 * them. It then checks that MapPosition, CompilerSummary, LinkerSummary and Preface name the page
 * place and the page part behind it. Compiler and linker output is written by hand around those
 * numbers, with lines that must be left out.
 */
#include "ZYTPageDiagnostics.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Generated {
    std::uint32_t line;
    std::uint32_t column;  // as g++ counts: tabs to the next multiple of 8
};

// Where the first occurrence of token stands in the generated code.
Generated Find(const ZYTString& code, const std::string& token) {
    const std::string text(code.GetPtr(), code.Length());
    const std::size_t at = text.find(token);
    EXPECT_NE(at, std::string::npos) << token;
    // Line and column are 1-based. Only LF starts a new line, and CR and continuation bytes take
    // no column, so CR LF code counts the same as LF code.
    Generated g{1, 1};
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++g.line;
            g.column = 1;
        } else if (text[i] == '\t') {
            // Columns 1 to 8 go to 9, and 9 to 16 go to 17.
            g.column = (g.column - 1) / 8 * 8 + 9;
        } else if (text[i] != '\r' && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++g.column;
        }
    }
    return g;
}

std::string Std(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

// Returns the precompiler itself, so it can be handed straight to the ZYTPageDiagnostics
// constructor.
ZYTPrecompiler& Translate(ZYTPrecompiler& pre, const std::string& page) {
    pre.SetSource(page.data(), static_cast<std::uint32_t>(page.size()));
    pre.MakeCode();
    return pre;
}

}  // namespace

TEST(ZYTPageDiagnosticsTest, TracesEveryKindOfBlockToItsPageLine) {
    struct Row {
        const char* name;
        std::string page;
        const char* token;
        std::uint32_t line;
        std::uint32_t column;
    };
    // Page columns count each character, a tab included, as one. In "tab-indented code", call is
    // therefore at column 2. In "several characters", each two-byte é is one column: 3 + 3 + 4 + 4
    // + 3 + 3 characters precede typo, which puts it at column 21.
    const Row rows[] = {
        {"code block", "<p>\r\n<%\r\n    int a = 1;\r\n    use(a, undeclaredName);\r\n%>\r\n", "undeclaredName", 4, 12},
        {"expression", "<p>one</p>\n<p><%= missingName %></p>\n", "missingName", 2, 8},
        {"global block", "a\nb\n<%!global:\nint f() { return globalTypo; }\n%>\n", "globalTypo", 4, 18},
        {"onload block", "<%!onload:\n\n  loadTypo();\n%>", "loadTypo", 3, 3},
        {"tab-indented code", "x\n<%\n\tcall();\n%>", "call", 3, 2},
        {"several characters", "<p>\xc3\xa9t\xc3\xa9</p><%= \xc3\xa9t\xc3\xa9 + typo %>", "typo", 1, 21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTPrecompiler pre;
        ZYTPageDiagnostics map(Translate(pre, row.page), "ZYT_3_app", "site/page.zyt");
        const Generated g = Find(pre.GetCode(), row.token);
        ZYTPageDiagnostics::Place place;
        ASSERT_TRUE(map.MapPosition(g.line, g.column, place));
        EXPECT_EQ(place.dwLine, row.line);
        EXPECT_EQ(place.dwColumn, row.column);
        EXPECT_TRUE(place.bExact);
    }
}

TEST(ZYTPageDiagnosticsTest, SummaryNamesThePageAndShowsItsLinesMarked) {
    const std::string page =
        "<html>\n<body>\n<%\n    int ok = 1;\n    Response.Write(undeclaredVariable);\n%>\n"
        "</body>\n</html>\n";
    ZYTPrecompiler pre;
    ZYTPageDiagnostics map(Translate(pre, page), "ZYT_12_w3svc_1_root", "site/broken.zyt");
    const Generated g = Find(pre.GetCode(), "undeclaredVariable");
    // Besides the one diagnostic, the output holds a heading, an "In function" line, the
    // compiler's echo of the source, an include line and an error in another file. All of these
    // must be left out.
    const std::string output =
        "Compiler error:\r\n\r\n/engine/ZYT_12_w3svc_1_root.cpp: In function 'ZYTERROR ExecScript(ZYTMODULEDATA*)':\n"
        "/engine/ZYT_12_w3svc_1_root.cpp:" + std::to_string(g.line) + ":" + std::to_string(g.column) +
        ": error: 'undeclaredVariable' was not declared in this scope\n"
        "   22 | \t    Response.Write(undeclaredVariable);\n"
        "In file included from /engine/ZYT_12_w3svc_1_root.cpp:1:\n"
        "/pagekit/ZYTmod.h:3:1: error: something in the kit\n";
    const std::string summary = Std(map.CompilerSummary(output));
    EXPECT_EQ(summary,
              "site/broken.zyt:5:20: error: 'undeclaredVariable' was not declared in this scope\r\n"
              "      3 | <%\r\n"
              "      4 |     int ok = 1;\r\n"
              ">     5 |     Response.Write(undeclaredVariable);\r\n"
              "        |                    ^\r\n"
              "      6 | %>\r\n"
              "      7 | </body>\r\n"
              "\r\n");
    EXPECT_EQ(Std(map.Preface(output, false)), "Errors in site/broken.zyt:\r\n\r\n" + summary + "\r\n");
}

TEST(ZYTPageDiagnosticsTest, PlaceInTheEnginesOwnCodeGoesToThePageCodeBeforeIt) {
    // The missing brace is noticed where the engine's next function starts.
    const std::string page = "<%\nif (a) {\n    b();\n%>\n<p>after</p>\n";
    ZYTPrecompiler pre;
    ZYTPageDiagnostics map(Translate(pre, page), "ZYT_1_app", "p.zyt");
    const Generated g = Find(pre.GetCode(), "bool __declspec(dllexport) OnLoad");
    ZYTPageDiagnostics::Place place;
    ASSERT_TRUE(map.MapPosition(g.line, g.column, place));
    EXPECT_FALSE(place.bExact);
    EXPECT_EQ(place.dwLine, 3u);

    const std::string summary = Std(map.CompilerSummary(
        "/e/ZYT_1_app.cpp:" + std::to_string(g.line) + ":" + std::to_string(g.column) +
        ": error: a function-definition is not allowed here before '{' token\n"));
    EXPECT_NE(summary.find("p.zyt:3:"), std::string::npos) << summary;
    EXPECT_NE(summary.find("after this page line"), std::string::npos) << summary;
    EXPECT_NE(summary.find(">     3 |     b();"), std::string::npos) << summary;

    // Before any page code (the includes) there is no page place.
    EXPECT_FALSE(map.MapPosition(1, 1, place));
    EXPECT_FALSE(map.MapPosition(100000, 1, place));
    // An unmapped fatal error gives one line with no place and no excerpt.
    EXPECT_EQ(Std(map.CompilerSummary("/e/ZYT_1_app.cpp:1:10: fatal error: x.h: No such file\n")),
              "p.zyt: fatal error: x.h: No such file\r\n");
}

TEST(ZYTPageDiagnosticsTest, LinkerErrorsNameThePageAndItsPart) {
    ZYTPrecompiler pre;
    ZYTPageDiagnostics map(Translate(pre, "<% f(); %>"), "ZYT_4_app", "site/link.zyt");
    const std::string output =
        "Linker error:\r\n\r\n"
        "/usr/bin/ld.gold: error: ZYT_4_app.o: in function ExecScript(ZYTMODULEDATA*):"
        "ZYT_4_app.cpp:(.text+0x2d): error: undefined reference to 'f()'\n"
        "ZYT_4_app.o:ZYT_4_app.cpp:function OnLoad(ZYTONLOADMODULEDATA*): error: undefined "
        "reference to 'g()'\n"
        "ZYT_4_app.o:ZYT_4_app.cpp:function OnLoad(ZYTONLOADMODULEDATA*): error: undefined "
        "reference to 'g()'\n"
        "collect2: error: ld returned 1 exit status\n";
    // The two identical OnLoad lines give one entry, and the collect2 line gives none.
    EXPECT_EQ(Std(map.LinkerSummary(output)),
              "site/link.zyt: error: undefined reference to 'f()' (in the page's code)\r\n"
              "site/link.zyt: error: undefined reference to 'g()' (in the page's onload block)\r\n");
    // Output that names neither base file gives an empty summary and therefore an empty preface.
    EXPECT_TRUE(map.LinkerSummary("collect2: error: ld returned 1 exit status\n").IsEmpty());
    EXPECT_TRUE(map.Preface("nothing about the page\n", true).IsEmpty());
}
