// ZYTUninstallList.h - "Uninstall.lst", the list of the files setup copied
// or wrote: one full path per line, each line ended by "\r\n". Setup builds
// its text; uninstall reads it back and deletes what it names.
#ifndef ZYT_UNINSTALL_LIST_H
#define ZYT_UNINSTALL_LIST_H

#include <string>
#include <vector>

namespace zyt_install {

constexpr const char* kUninstallListName = "Uninstall.lst";

// The paths of the list's text. Blanks, tabs and line breaks before an
// entry are skipped; an entry ends at the next CR or LF; a last entry
// without a line break is not taken (a list cut short while being written
// names no half path).
std::vector<std::string> ParseUninstallList(const std::string& text);

}  // namespace zyt_install

#endif  // ZYT_UNINSTALL_LIST_H
