// The help page as text lines.
#include "ZYTHelpText.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// A named character reference and the text that replaces it.
struct Entity {
    const char* pszName;
    const char* pszText;
};
// Only these six names are decoded; nbsp becomes a plain space, so wrapping may break there.
const Entity kEntities[] = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                            {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};

// Lowercases byte by byte, so tag names match whatever their case in the page.
std::string Lower(std::string str) {
    for (char& c : str) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return str;
}

// Decodes the entity at text[i] ("&...;"), advancing i past it; an unknown
// one stays as written.
std::string DecodeEntity(const std::string& text, std::string::size_type& i) {
    // The ';' must come within 10 characters of the '&'; otherwise a lone "&" is emitted and i
    // moves one character, so the rest is read as text.
    std::string::size_type end = text.find(';', i);
    if (end == std::string::npos || end - i > 10) {
        ++i;
        return "&";
    }
    std::string strName = text.substr(i + 1, end - i - 1);
    std::string strResult;
    // Only decimal references from 1 to 127 are decoded, e.g. "&#65;" gives "A"; "&#x41;" parses
    // as 0 and is kept as written.
    if (!strName.empty() && strName[0] == '#') {
        long n = std::strtol(strName.c_str() + 1, nullptr, 10);
        if (n > 0 && n < 128) {
            strResult = std::string(1, static_cast<char>(n));
        }
    }
    for (const Entity& entity : kEntities) {
        if (strName == entity.pszName) {
            strResult = entity.pszText;
        }
    }
    // An unknown name yields "&" and continues right after it, so "&foo;" appears literally in the
    // text.
    if (strResult.empty()) {
        ++i;
        return "&";
    }
    i = end + 1;
    return strResult;
}

// Collects the text of one block with its prefix and optional underline, and turns it into lines
// wrapped at a fixed width when the block ends.
class Writer {
public:
    // Widths below 20 are raised to 20.
    explicit Writer(std::uint32_t dwWidth) : m_dwWidth(dwWidth < 20 ? 20 : dwWidth) {}

    // Starts a new block: the words so far become wrapped lines.
    void Flush() {
        std::string strLine = m_strPrefix;
        bool bWords = false;
        std::istringstream words(m_strText);
        std::string strWord;
        while (words >> strWord) {
            // Breaks before a word that would pass the width, but never before the first word of a
            // line, so a longer word stays on a line of its own. Continuation lines are indented
            // as wide as the prefix, e.g. four spaces under "  - ".
            if (bWords && strLine.size() + 1 + strWord.size() > m_dwWidth) {
                m_Lines.push_back(strLine);
                strLine = std::string(m_strPrefix.size(), ' ');
                bWords = false;
            }
            if (bWords) {
                strLine += ' ';
            }
            strLine += strWord;
            bWords = true;
        }
        if (bWords) {
            m_Lines.push_back(strLine);
            // The underline is as long as the last wrapped line of the heading.
            if (m_cUnderline != 0) {
                m_Lines.push_back(std::string(strLine.size(), m_cUnderline));
            }
        }
        m_strText.clear();
        m_strPrefix.clear();
        m_cUnderline = 0;
    }
    // Adds an empty line only after a non-empty one, so consecutive block ends leave a single
    // blank line.
    void Blank() {
        Flush();
        if (!m_Lines.empty() && !m_Lines.back().empty()) {
            m_Lines.push_back(std::string());
        }
    }
    void Text(const std::string& str) { m_strText += str; }
    void Start(const std::string& strPrefix, char cUnderline = 0) {
        Flush();
        m_strPrefix = strPrefix;
        m_cUnderline = cUnderline;
    }
    void Line(const std::string& str) { m_Lines.push_back(str); }
    // Flushes the last block and removes trailing empty lines, so the result never ends with a
    // blank line.
    std::vector<std::string> Finish() {
        Blank();
        while (!m_Lines.empty() && m_Lines.back().empty()) {
            m_Lines.pop_back();
        }
        return m_Lines;
    }

private:
    std::uint32_t m_dwWidth;
    std::vector<std::string> m_Lines;
    std::string m_strText;
    std::string m_strPrefix;
    char m_cUnderline = 0;
};

}  // namespace

std::vector<std::string> HelpTextFromHtml(const std::string& strHtml, std::uint32_t dwWidth) {
    Writer writer(dwWidth);
    std::string::size_type i = 0;
    bool bSkip = false;  // inside <head>, <style> or <script>
    bool bPre = false;
    std::string strPre;
    while (i < strHtml.size()) {
        char c = strHtml[i];
        if (c == '<') {
            std::string::size_type end = strHtml.find('>', i);
            // A '<' without a closing '>' ends the conversion; the rest of the page is dropped.
            if (end == std::string::npos) {
                break;
            }
            std::string strTag = Lower(strHtml.substr(i + 1, end - i - 1));
            i = end + 1;
            bool bClose = !strTag.empty() && strTag[0] == '/';
            std::string strName = strTag.substr(bClose ? 1 : 0);
            // The tag name ends at whitespace or '/', so "<br/>" and "<br class=x>" both give
            // "br".
            strName = strName.substr(0, strName.find_first_of(" \t\r\n/"));
            if (strName == "head" || strName == "style" || strName == "script") {
                // Opening one of these tags starts skipping and closing it stops; nesting is not
                // counted.
                bSkip = !bClose;
            } else if (bSkip) {
            } else if (strName == "pre") {
                if (!bClose) {
                    writer.Blank();
                    strPre.clear();
                } else {
                    // Each preformatted line is indented by four spaces; an empty first line is
                    // dropped, and a blank line follows the block.
                    std::istringstream lines(strPre);
                    std::string strLine;
                    bool bFirst = true;
                    while (std::getline(lines, strLine)) {
                        if (!(bFirst && strLine.empty())) {
                            writer.Line("    " + strLine);
                        }
                        bFirst = false;
                    }
                    writer.Line(std::string());
                }
                bPre = !bClose;
            } else if (strName == "h1" || strName == "h2" || strName == "h3") {
                if (bClose) {
                    writer.Blank();
                } else {
                    writer.Blank();
                    // h1 headings are underlined with '=' and h2 and h3 headings with '-'.
                    writer.Start("", strName == "h1" ? '=' : '-');
                }
            } else if (strName == "p" || strName == "ul" || strName == "ol" || strName == "table" ||
                       strName == "dl") {
                writer.Blank();
            } else if (strName == "li" && !bClose) {
                writer.Start("  - ");
            } else if (strName == "dt" && !bClose) {
                writer.Start("  ");
            } else if (strName == "dd" && !bClose) {
                writer.Start("      ");
            } else if (strName == "tr" && !bClose) {
                writer.Start("  ");
            } else if ((strName == "td" || strName == "th") && bClose) {
                // Each closed cell adds three spaces; the wrapping in Flush turns any run of
                // spaces into one.
                writer.Text("   ");
            } else if (strName == "br") {
                // A line break ends the current block; the prefix is cleared by Flush, so the
                // following text starts at the margin.
                writer.Flush();
            }
            continue;
        }
        std::string strText;
        if (c == '&') {
            strText = DecodeEntity(strHtml, i);
        } else {
            strText = std::string(1, c);
            ++i;
        }
        if (bSkip) {
            continue;
        }
        if (bPre) {
            strPre += strText;
        } else {
            // Newlines, carriage returns and tabs become spaces; inside pre the characters are
            // kept as they are.
            writer.Text(strText == "\n" || strText == "\r" || strText == "\t" ? " " : strText);
        }
    }
    return writer.Finish();
}

// Reads the file in binary mode; on an open or read failure it returns false and leaves strHtml
// unchanged.
bool ReadHelpFile(const std::string& strPath, std::string& strHtml) {
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        return false;
    }
    strHtml = text.str();
    return true;
}
