/*
 * Checks HelpTextFromHtml against small HTML pieces and checks that the console's real help page
 * contains certain labels, messages and a usage line. Output is compared as one string, with each
 * returned line followed by "\n". The help page is read through ReadHelpFile from the path in
 * ZYT_CONSOLE_HELP_PAGE.
 */
#include "ZYTHelpText.h"

#include <gtest/gtest.h>

namespace {

// Every line, including an empty one, contributes its own "\n", so blank separator lines appear as
// "\n\n" in the expected strings.
std::string Joined(const std::vector<std::string>& lines) {
    std::string str;
    for (const std::string& line : lines) {
        str += line + "\n";
    }
    return str;
}

}  // namespace

TEST(ZYTHelpTextTest, TurnsThePageIntoWrappedTextLines) {
    struct Row {
        const char* pszHtml;
        const char* pszText;
    } rows[] = {
        {"<html><head><title>T</title><style>p { x: y }</style></head><body><h1>Title</h1>"
         "<p>One two\n three.</p></body></html>",
         "Title\n=====\n\nOne two three.\n"},
        {"<h2>Sub</h2><ul><li>first item</li><li>second</li></ul><p>after</p>",
         "Sub\n---\n\n  - first item\n  - second\n\nafter\n"},
        {"<p>a &lt;b&gt; &amp; &quot;c&quot; &#65; &unknown; &</p>",
         "a <b> & \"c\" A\n&unknown; &\n"},
        {"<p>before</p><pre>\nline 1\n  line 2\n</pre><p>after</p>",
         "before\n\n    line 1\n      line 2\n\nafter\n"},
        {"<table><tr><th>K</th><th>V</th></tr><tr><td>a</td><td>b</td></tr></table>",
         "  K V\n  a b\n"},
        {"<dl><dt>OK</dt><dd>saves</dd></dl>", "  OK\n      saves\n"},
        // Words wrap at the width (at least 20); continuation lines keep the
        // item's indent.
        {"<ul><li>aaaa bbbb cccc dddd eeee ffff</li></ul>",
         "  - aaaa bbbb cccc\n    dddd eeee ffff\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszHtml);
        // Width 10 is under the floor of 20, so these rows wrap at 20. For example, "  - aaaa bbbb
        // cccc" is 18 columns, and adding " dddd" would make 23, so "dddd" starts the next line
        // with the item's indent.
        EXPECT_EQ(Joined(HelpTextFromHtml(row.pszHtml, 10)), row.pszText);
    }
}

TEST(ZYTHelpTextTest, TheConsolesHelpPageNamesEveryFieldAndMessage) {
    std::string strHtml;
    ASSERT_TRUE(ReadHelpFile(ZYT_CONSOLE_HELP_PAGE, strHtml));
    const std::string strText = Joined(HelpTextFromHtml(strHtml, 78));
    // These strings are searched for verbatim, so the page must spell each of them exactly as
    // written here.
    for (const char* pszText :
         {"Engine dir.:", "Inlude path:", "Recompile if source code changed",
          "The Lib Path is invalid", "zyt-console [--engine-dir DIR] apply"}) {
        EXPECT_NE(strText.find(pszText), std::string::npos) << pszText;
    }
    // A path with ".missing" appended names no readable file, so ReadHelpFile must return false.
    EXPECT_FALSE(ReadHelpFile(std::string(ZYT_CONSOLE_HELP_PAGE) + ".missing", strHtml));
}
