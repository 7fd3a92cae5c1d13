// ZYTHelpText.h - the console's help page (a small HTML file) as plain text
// lines for a terminal.
//
// Headings, paragraphs, list items, table rows and preformatted blocks each
// start a new line; paragraphs and headings are wrapped at the width and
// separated by an empty line; headings are underlined. Every other tag is
// dropped, and the common character entities are decoded.
#ifndef ZYT_HELP_TEXT_H
#define ZYT_HELP_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

// The text of the HTML, wrapped at dwWidth columns (at least 20).
std::vector<std::string> HelpTextFromHtml(const std::string& strHtml, std::uint32_t dwWidth);

// Reads the file into strHtml; false when it cannot be read.
bool ReadHelpFile(const std::string& strPath, std::string& strHtml);

#endif  // ZYT_HELP_TEXT_H
