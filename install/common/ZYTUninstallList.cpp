/*
 * Splits the uninstall list's text into paths, one per line, and keeps only lines that end in a
 * line break.
 */
#include "ZYTUninstallList.h"

namespace zyt_install {

std::vector<std::string> ParseUninstallList(const std::string& text) {
    std::vector<std::string> paths;
    std::string::size_type pos = 0;
    while (true) {
        // Blank lines and leading blanks are skipped here, while blanks after the first character
        // stay in the entry.
        pos = text.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string::npos) {
            break;
        }
        std::string::size_type end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            break;
        }
        paths.push_back(text.substr(pos, end - pos));
        // pos is left on the break, and the next search skips it together with the LF of a CR LF
        // pair.
        pos = end;
    }
    return paths;
}

}  // namespace zyt_install
