// ZYTPageDiagnostics: from generated lines and columns back to the page.
#include "ZYTPageDiagnostics.h"

#include <algorithm>
#include <cstdio>

namespace {

// The compiler's tab stops, for its column numbers.
constexpr std::uint32_t kTabStop = 8;
// Page lines shown before and after the line of an error.
constexpr std::uint32_t kContextLines = 2;

// Copies exactly Length() bytes, so a zero byte inside the string is kept.
std::string Std(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

// The offsets at which lines start; a line ends with LF, CR LF or a lone CR,
// as the compiler counts them.
std::vector<std::uint32_t> LineStarts(const std::string& text) {
    std::vector<std::uint32_t> starts{0};
    for (std::uint32_t i = 0; i < text.size(); ++i) {
        // The CR of a CR LF pair is skipped, so the pair counts as one break, recorded at the LF.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' || text[i] == '\r') {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

// A UTF-8 continuation byte (10xxxxxx). Skipping these makes columns count characters instead of
// bytes.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The text of a line without its line break.
std::string LineText(const std::string& text, const std::vector<std::uint32_t>& starts,
                     std::uint32_t dwLine) {
    // dwLine is 1-based and must lie within starts. The line ends at the next line's start, or at
    // the text's end for the last line.
    std::uint32_t from = starts[dwLine - 1];
    std::uint32_t to = dwLine < starts.size() ? starts[dwLine] : text.size();
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) {
        --to;
    }
    return text.substr(from, to - from);
}

// Reads a decimal number at pos; false when there is none.
bool ReadNumber(const std::string& s, std::size_t& pos, std::uint32_t& value) {
    // Stops after nine digits, so the value stays below 10^9 and fits 32 bits. A longer number
    // leaves pos on a digit, and the caller's check for ':' then fails. On "123:" pos ends at ':'
    // with value 123.
    std::size_t start = pos;
    std::uint64_t v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9) {
        v = v * 10 + static_cast<std::uint64_t>(s[pos] - '0');
        ++pos;
    }
    value = static_cast<std::uint32_t>(v);
    return pos > start;
}

// Splits at LF and drops one trailing CR from each piece. A final LF adds no empty last line, and
// an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

// Which part of the page a function of the generated code holds.
std::string PartOfFunction(const std::string& line) {
    // For "in function ExecScript(ZYTMODULEDATA*):" the name runs from after "function " and an
    // optional quote up to the first of ( : ' or `, giving "ExecScript". With no end mark, the
    // name is the rest of the line.
    std::size_t pos = line.find("function ");
    if (pos == std::string::npos) {
        return "";
    }
    pos += 9;
    if (pos < line.size() && (line[pos] == '`' || line[pos] == '\'')) {
        ++pos;
    }
    std::size_t end = line.find_first_of("(:'`", pos);
    std::string name = line.substr(pos, end == std::string::npos ? end : end - pos);
    if (name == "ExecScript") {
        return "in the page's code";
    }
    if (name == "OnLoad") {
        return "in the page's onload block";
    }
    if (name == "OnFree") {
        return "in the page's onfree block";
    }
    return name.empty() ? "" : "in " + name;
}

}  // namespace

// The line starts are computed once here, so each later lookup is a binary search. MapPosition's
// search needs the spans in ascending dwCodeOffset order.
ZYTPageDiagnostics::ZYTPageDiagnostics(const ZYTPrecompiler& precompiler, const ZYTString& strBase,
                                       const ZYTString& strPageName)
    : m_Code(Std(precompiler.GetCode())),
      m_Page(precompiler.GetSource(), precompiler.GetSourceLength()),
      m_Spans(precompiler.GetSpans()),
      m_Base(Std(strBase)),
      m_PageName(Std(strPageName)),
      m_CodeLines(LineStarts(m_Code)),
      m_PageLines(LineStarts(m_Page)) {}

bool ZYTPageDiagnostics::MapPosition(std::uint32_t dwLine, std::uint32_t dwColumn,
                                     Place& place) const {
    // Lines run from 1 to the number of line starts. Anything else has no code place.
    if (dwLine == 0 || dwLine > m_CodeLines.size()) {
        return false;
    }
    // The byte at the compiler's display column.
    std::uint32_t offset = m_CodeLines[dwLine - 1];
    const std::uint32_t end = dwLine < m_CodeLines.size() ? m_CodeLines[dwLine] : m_Code.size();
    std::uint32_t column = 1;
    while (offset < end) {
        const char c = m_Code[offset];
        if (!IsContinuation(c)) {
            if (column >= dwColumn) {
                break;
            }
            // A tab jumps to the column after the next multiple of eight: columns 1 and 5 go to 9,
            // and column 9 goes to 17. A column past the line's end leaves offset at the line's
            // end.
            column = c == '\t' ? (column - 1) / kTabStop * kTabStop + kTabStop + 1 : column + 1;
        }
        ++offset;
    }
    // The last span starting at or before the byte.
    auto it = std::upper_bound(
        m_Spans.begin(), m_Spans.end(), offset,
        [](std::uint32_t value, const ZYTPrecompiler::Span& s) { return value < s.dwCodeOffset; });
    // A byte before the first span lies in code the precompiler wrote before any page code.
    if (it == m_Spans.begin()) {
        return false;
    }
    --it;
    std::uint32_t page;
    // For a span with code offset 100, length 10 and page offset 40, byte 105 maps to page byte
    // 45. Byte 120 maps to 49, the span's last byte, and the place is not exact.
    if (offset < it->dwCodeOffset + it->dwLength) {
        page = it->dwPageOffset + (offset - it->dwCodeOffset);
        place.bExact = true;
    } else {
        page = it->dwPageOffset + it->dwLength - 1;
        place.bExact = false;
    }
    auto line = std::upper_bound(m_PageLines.begin(), m_PageLines.end(), page);
    place.dwLine = static_cast<std::uint32_t>(line - m_PageLines.begin());
    place.dwColumn = 1;
    for (std::uint32_t i = m_PageLines[place.dwLine - 1]; i < page; ++i) {
        if (!IsContinuation(m_Page[i])) {
            ++place.dwColumn;
        }
    }
    return true;
}

std::string ZYTPageDiagnostics::Excerpt(std::uint32_t dwLine, std::uint32_t dwColumn,
                                        bool bCaret) const {
    std::string text;
    const std::uint32_t first = dwLine > kContextLines ? dwLine - kContextLines : 1;
    const std::uint32_t last = std::min<std::uint32_t>(dwLine + kContextLines, m_PageLines.size());
    char number[32];
    for (std::uint32_t n = first; n <= last; ++n) {
        const std::string line = LineText(m_Page, m_PageLines, n);
        // A marker character, a blank, the number in five places and " | " make a prefix of ten
        // characters, which the caret row's "        | " matches.
        std::snprintf(number, sizeof(number), "%c %5u | ", n == dwLine ? '>' : ' ',
                      static_cast<unsigned>(n));
        text += number;
        text += line;
        text += "\r\n";
        if (n == dwLine && bCaret) {
            text += "        | ";
            // Keeps the line's tabs, so the caret stands under the place.
            std::uint32_t column = 1;
            // Writes one filler per character before dwColumn and stops at the line's end even
            // when the column lies beyond it.
            for (std::size_t i = 0; i < line.size() && column < dwColumn; ++i) {
                if (!IsContinuation(line[i])) {
                    text += line[i] == '\t' ? '\t' : ' ';
                    ++column;
                }
            }
            text += "^\r\n";
        }
    }
    return text;
}

ZYTString ZYTPageDiagnostics::CompilerSummary(const ZYTString& strOutput) const {
    static const char* const kKinds[] = {"fatal error", "error", "warning", "note"};
    const std::string file = m_Base + ".cpp:";
    std::string summary;
    for (const std::string& line : SplitLines(Std(strOutput))) {
        // "<path>/<base>.cpp:LINE:COLUMN: KIND: TEXT", the path without blanks
        // (context lines such as "In file included from" are left out).
        const std::size_t at = line.find(file);
        // The file name must start the line or follow a '/', and no blank may come before it. This
        // drops "In file included from …cpp:1:" and matches "/engine/base.cpp:5:20: …".
        if (at == std::string::npos || (at > 0 && line[at - 1] != '/') ||
            line.find(' ') < at) {
            continue;
        }
        std::size_t pos = at + file.size();
        std::uint32_t dwLine = 0, dwColumn = 0;
        // Needs "LINE:COLUMN: " right after the name. "base.cpp: In function" fails at the first
        // number.
        if (!ReadNumber(line, pos, dwLine) || pos >= line.size() || line[pos] != ':' ||
            !ReadNumber(line, ++pos, dwColumn) || line.compare(pos, 2, ": ") != 0) {
            continue;
        }
        pos += 2;
        const char* kind = nullptr;
        for (const char* k : kKinds) {
            const std::string prefix = std::string(k) + ": ";
            if (line.compare(pos, prefix.size(), prefix) == 0) {
                kind = k;
                break;
            }
        }
        if (kind == nullptr) {
            continue;
        }
        // The message keeps the kind, as in "error: 'x' was not declared in this scope".
        const std::string message = line.substr(pos);
        Place place;
        // Code lines outside any page code, such as the includes, get the page's name without a
        // line or column, and no excerpt.
        if (!MapPosition(dwLine, dwColumn, place)) {
            summary += m_PageName + ": " + message + "\r\n";
            continue;
        }
        summary += m_PageName + ":" + std::to_string(place.dwLine) + ":" +
                   std::to_string(place.dwColumn) + ": " + message + "\r\n";
        // Only "fatal error" and "error" get an excerpt. Warnings and notes get the one line.
        const bool bError = kind[0] != 'w' && kind[0] != 'n';
        if (!place.bExact) {
            summary += "        (found in the code the engine adds after this page line)\r\n";
        }
        if (bError) {
            // The caret is drawn only on an exact place. A place traced back to earlier page code
            // gets the note line instead.
            summary += Excerpt(place.dwLine, place.dwColumn, place.bExact);
            summary += "\r\n";
        }
    }
    return ZYTString(summary);
}

ZYTString ZYTPageDiagnostics::LinkerSummary(const ZYTString& strOutput) const {
    static const char* const kProblems[] = {"undefined reference", "multiple definition"};
    std::vector<std::string> seen;
    std::string summary;
    for (const std::string& line : SplitLines(Std(strOutput))) {
        // Only lines that mention the module's object or source file are reported. The closing
        // "collect2" line is dropped.
        if (line.find(m_Base + ".o") == std::string::npos &&
            line.find(m_Base + ".cpp") == std::string::npos) {
            continue;
        }
        std::string message;
        for (const char* problem : kProblems) {
            std::size_t at = line.find(problem);
            if (at != std::string::npos) {
                message = line.substr(at);
                break;
            }
        }
        // Without a known problem phrase, the text after the last "error: " is used. A line with
        // neither is skipped.
        if (message.empty()) {
            std::size_t at = line.rfind("error: ");
            if (at == std::string::npos) {
                continue;
            }
            message = line.substr(at + 7);
        }
        std::string entry = m_PageName + ": error: " + message;
        const std::string part = PartOfFunction(line);
        if (!part.empty()) {
            entry += " (" + part + ")";
        }
        // The same error in the same part of the page is reported once, in the order first seen.
        if (std::find(seen.begin(), seen.end(), entry) != seen.end()) {
            continue;
        }
        seen.push_back(entry);
        summary += entry + "\r\n";
    }
    return ZYTString(summary);
}

ZYTString ZYTPageDiagnostics::Preface(const ZYTString& strOutput, bool bLinker) const {
    ZYTString summary = bLinker ? LinkerSummary(strOutput) : CompilerSummary(strOutput);
    // An empty summary is returned as it is, so a log that says nothing about the page gets no
    // preface.
    if (summary.IsEmpty()) {
        return summary;
    }
    return ZYTString("Errors in ") + m_PageName.c_str() + ":\r\n\r\n" + summary + "\r\n";
}
