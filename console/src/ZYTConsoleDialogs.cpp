// Message box, text viewer and pickers on curses.
#include "ZYTConsoleDialogs.h"

#include <curses.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace {

const int kEscape = 27;

// The text split at "\n", each piece wrapped at the width.
std::vector<std::string> Wrap(const std::string& strText, int nWidth) {
    // Example at width 10: "alpha beta gamma" gives "alpha beta" (5+1+4 = 10, not over) and
    // "gamma". A word longer than the width stands alone and is not broken.
    std::vector<std::string> lines;
    std::istringstream paragraphs(strText);
    std::string strParagraph;
    while (std::getline(paragraphs, strParagraph)) {
        std::istringstream words(strParagraph);
        std::string strWord;
        std::string strLine;
        while (words >> strWord) {
            if (!strLine.empty() &&
                static_cast<int>(strLine.size() + 1 + strWord.size()) > nWidth) {
                lines.push_back(strLine);
                strLine.clear();
            }
            strLine += (strLine.empty() ? "" : " ") + strWord;
        }
        // Pushed even when empty, so "\n\n" in the text keeps its blank line.
        lines.push_back(strLine);
    }
    return lines;
}

// A framed window in the middle of the screen with the title in its frame.
WINDOW* OpenBox(int nHeight, int nWidth, const std::string& strTitle) {
    // The box is clamped to the screen and centred. For example, a height of 10 on 24 lines starts
    // at row 7.
    nHeight = std::min(nHeight, LINES);
    nWidth = std::min(nWidth, COLS);
    WINDOW* pWin = newwin(nHeight, nWidth, (LINES - nHeight) / 2, (COLS - nWidth) / 2);
    keypad(pWin, TRUE);
    box(pWin, 0, 0);
    std::string strShown = " " + strTitle + " ";
    // The title is cut to nWidth - 4 so that, starting at column 2, it stays between the frame's
    // corners.
    if (static_cast<int>(strShown.size()) > nWidth - 4) {
        strShown = strShown.substr(0, static_cast<std::size_t>(nWidth - 4));
    }
    wattron(pWin, A_BOLD);
    mvwaddstr(pWin, 0, 2, strShown.c_str());
    wattroff(pWin, A_BOLD);
    return pWin;
}

void CloseBox(WINDOW* pWin) {
    // touchwin marks all of stdscr as changed so the area under the box is repainted. wnoutrefresh
    // only queues this; the caller's next refresh writes it out.
    delwin(pWin);
    touchwin(stdscr);
    wnoutrefresh(stdscr);
}

std::string AbsoluteDir(const std::string& strDir) {
    char szReal[PATH_MAX];
    struct stat st;
    // realpath resolves symlinks and "..", so the result is canonical. Parent can then strip the
    // last component as plain text. If the path is unusable, it falls back to the current
    // directory, and then to "/".
    if (!strDir.empty() && ::realpath(strDir.c_str(), szReal) != nullptr &&
        ::stat(szReal, &st) == 0 && S_ISDIR(st.st_mode)) {
        return szReal;
    }
    if (::getcwd(szReal, sizeof(szReal)) != nullptr) {
        return szReal;
    }
    return "/";
}

std::string Join(const std::string& strDir, const std::string& strName) {
    // At the root, this avoids a double slash: "/" and "usr" give "/usr".
    return strDir == "/" ? "/" + strName : strDir + "/" + strName;
}

std::string Parent(const std::string& strDir) {
    std::string::size_type slash = strDir.rfind('/');
    // "/usr/lib" gives "/usr", and "/usr" gives "/" because its only slash is at index 0.
    return slash == 0 || slash == std::string::npos ? "/" : strDir.substr(0, slash);
}

bool EndsWith(const std::string& str, const std::string& strEnd) {
    // An empty ending matches every name.
    return str.size() >= strEnd.size() &&
           str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

struct Entry {
    std::string strName;
    bool bDir;
};

// "./", "../" (not at the root), the visible sub-directories and, for a file
// picker, the matching files; each group sorted by name.
std::vector<Entry> ReadEntries(const std::string& strDir, const ZYTPickerOptions& options) {
    std::vector<Entry> dirs;
    std::vector<Entry> files;
    if (DIR* pDir = ::opendir(strDir.c_str())) {
        while (dirent* pEntry = ::readdir(pDir)) {
            std::string strName = pEntry->d_name;
            // Skips hidden names together with the real "." and "..", which are added back below
            // in a fixed order.
            if (strName.empty() || strName[0] == '.') {
                continue;
            }
            struct stat st;
            // stat follows symlinks, so a link to a directory is listed as a directory. Entries
            // whose stat fails, such as broken links, are dropped.
            if (::stat(Join(strDir, strName).c_str(), &st) != 0) {
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                dirs.push_back({strName, true});
            } else if (options.bFiles && EndsWith(strName, options.strFileEnding)) {
                files.push_back({strName, false});
            }
        }
        ::closedir(pDir);
    }
    auto byName = [](const Entry& a, const Entry& b) { return a.strName < b.strName; };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    std::vector<Entry> entries;
    // "." is always present, so the list is never empty, even when opendir fails. The picker
    // relies on this when it indexes the selection.
    entries.push_back({".", true});
    if (strDir != "/") {
        entries.push_back({"..", true});
    }
    entries.insert(entries.end(), dirs.begin(), dirs.end());
    entries.insert(entries.end(), files.begin(), files.end());
    return entries;
}

std::string Clip(const std::string& str, int nWidth) {
    if (static_cast<int>(str.size()) <= nWidth) {
        return str;
    }
    // The end of a long path says more than its start.
    return "..." + str.substr(str.size() - static_cast<std::size_t>(nWidth - 3));
}

// Moves a selection by a key; true when the key was a movement.
bool MoveSelection(int nKey, int nCount, int nPage, int& nSelected) {
    switch (nKey) {
        case KEY_UP:
            nSelected -= 1;
            break;
        case KEY_DOWN:
            nSelected += 1;
            break;
        case KEY_PPAGE:
            nSelected -= nPage;
            break;
        case KEY_NPAGE:
            nSelected += nPage;
            break;
        case KEY_HOME:
            nSelected = 0;
            break;
        case KEY_END:
            nSelected = nCount - 1;
            break;
        default:
            return false;
    }
    // Clamps into [0, nCount - 1]. With nCount 0 the minimum gives -1, and the maximum then lifts
    // it to 0.
    nSelected = std::max(0, std::min(nSelected, nCount - 1));
    return true;
}

}  // namespace

void ShowMessageBox(const std::string& strCaption, const std::string& strText) {
    const int nWidth = std::min(64, COLS);
    // Wrapping to width - 6 leaves three columns on each side: the frame plus two spaces.
    std::vector<std::string> lines = Wrap(strText, nWidth - 6);
    // The text starts on row 2, and the button sits on row nHeight - 2. Six rows in all go to the
    // frame, the margins and the button.
    const int nHeight = static_cast<int>(lines.size()) + 6;
    WINDOW* pWin = OpenBox(nHeight, nWidth, strCaption);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        mvwaddstr(pWin, 2 + static_cast<int>(i), 3, lines[i].c_str());
    }
    wattron(pWin, A_REVERSE);
    mvwaddstr(pWin, nHeight - 2, (nWidth - 6) / 2, "< OK >");
    wattroff(pWin, A_REVERSE);
    curs_set(0);
    // The button cannot be selected; only these keys close the box.
    for (;;) {
        wrefresh(pWin);
        int nKey = wgetch(pWin);
        if (nKey == '\n' || nKey == '\r' || nKey == KEY_ENTER || nKey == ' ' || nKey == kEscape) {
            break;
        }
    }
    CloseBox(pWin);
}

void ShowTextViewer(const std::string& strTitle, const std::vector<std::string>& lines) {
    WINDOW* pWin = OpenBox(LINES, COLS, strTitle);
    // Text fills rows 1 to LINES - 4. Row LINES - 3 stays blank above the hint on LINES - 2, and
    // the frame takes the last row.
    const int nRows = std::max(1, LINES - 4);
    const int nCount = static_cast<int>(lines.size());
    int nTop = 0;
    curs_set(0);
    for (;;) {
        // Everything is redrawn on each key because the visible window of lines changes.
        werase(pWin);
        box(pWin, 0, 0);
        wattron(pWin, A_BOLD);
        mvwaddstr(pWin, 0, 2, Clip(" " + strTitle + " ", COLS - 4).c_str());
        wattroff(pWin, A_BOLD);
        for (int i = 0; i < nRows && nTop + i < nCount; ++i) {
            mvwaddnstr(pWin, 1 + i, 2, lines[static_cast<std::size_t>(nTop + i)].c_str(), COLS - 4);
        }
        std::string strHint = "Up/Down, PgUp/PgDn: scroll   Esc: close   line " +
                              std::to_string(std::min(nTop + 1, std::max(nCount, 1))) + " of " +
                              std::to_string(nCount);
        mvwaddnstr(pWin, LINES - 2, 2, strHint.c_str(), COLS - 4);
        wrefresh(pWin);
        int nKey = wgetch(pWin);
        if (nKey == kEscape || nKey == '\n' || nKey == '\r' || nKey == KEY_ENTER || nKey == 'q') {
            break;
        }
        const int nLast = std::max(0, nCount - nRows);
        // The top line is moved as though it were a selection over nLast + 1 positions. This stops
        // the scroll at the last full page: 30 lines in 20 rows allow tops 0 to 10.
        MoveSelection(nKey, nLast + 1, nRows, nTop);
    }
    CloseBox(pWin);
}

bool RunPicker(const ZYTPickerOptions& options, std::string& strChosen) {
    std::string strDir = AbsoluteDir(options.strStartDir);
    std::vector<Entry> entries = ReadEntries(strDir, options);
    int nSelected = 0;
    int nTop = 0;
    WINDOW* pWin = OpenBox(LINES, COLS, options.strTitle);
    const int nWidth = COLS - 4;
    // A file picker needs one extra header row for the "Files of type" line, so its list starts a
    // row lower.
    const int nListTop = options.bFiles ? 4 : 3;
    // Three rows are kept below the list: a blank row, the hint on LINES - 2, and the bottom
    // frame.
    const int nRows = std::max(1, LINES - nListTop - 3);
    curs_set(0);
    bool bChosen = false;
    for (;;) {
        werase(pWin);
        box(pWin, 0, 0);
        wattron(pWin, A_BOLD);
        mvwaddstr(pWin, 0, 2, Clip(" " + options.strTitle + " ", nWidth).c_str());
        wattroff(pWin, A_BOLD);
        mvwaddstr(pWin, 1, 2, Clip("Directory: " + strDir, nWidth).c_str());
        if (options.bFiles) {
            mvwaddstr(pWin, 2, 2, Clip("Files of type: " + options.strFilter, nWidth).c_str());
        }
        // These two steps scroll just enough to keep the selection visible. With 10 rows,
        // selection 15 and top 0, the top becomes 6.
        nTop = std::min(nTop, nSelected);
        nTop = std::max(nTop, nSelected - nRows + 1);
        for (int i = 0; i < nRows && nTop + i < static_cast<int>(entries.size()); ++i) {
            const Entry& entry = entries[static_cast<std::size_t>(nTop + i)];
            std::string strShown = entry.bDir ? entry.strName + "/" : entry.strName;
            if (nTop + i == nSelected) {
                wattron(pWin, A_REVERSE);
            }
            mvwaddstr(pWin, nListTop + i, 3, Clip(strShown, nWidth - 2).c_str());
            wattroff(pWin, A_REVERSE);
        }
        mvwaddnstr(pWin, LINES - 2, 2,
                   options.bFiles ? "Enter: open folder / choose file   Space: choose   Esc: cancel"
                                  : "Enter: open   Enter on ./ or Space: choose   Esc: cancel",
                   nWidth);
        wrefresh(pWin);
        int nKey = wgetch(pWin);
        if (nKey == kEscape) {
            break;
        }
        // Movement keys only change the selection. Any other key is judged on the highlighted
        // entry below.
        if (MoveSelection(nKey, static_cast<int>(entries.size()), nRows, nSelected)) {
            continue;
        }
        const Entry& entry = entries[static_cast<std::size_t>(nSelected)];
        std::string strPath = entry.strName == "."    ? strDir
                              : entry.strName == ".." ? Parent(strDir)
                                                      : Join(strDir, entry.strName);
        const bool bEnter = nKey == '\n' || nKey == '\r' || nKey == KEY_ENTER;
        // The entry is chosen by Enter on "./" in a directory picker, by Space on an entry of the
        // picker's kind, or by Enter on a file. Enter on "./" in a file picker, and Space on a
        // directory there, do nothing.
        if ((bEnter && entry.strName == "." && !options.bFiles) ||
            (nKey == ' ' && entry.bDir != options.bFiles) || (bEnter && !entry.bDir)) {
            strChosen = strPath;
            bChosen = true;
            break;
        }
        if (bEnter && entry.bDir && entry.strName != ".") {
            // The new directory is canonicalised again. A directory that exists but cannot be
            // opened lists only "./" and "../".
            strDir = AbsoluteDir(strPath);
            entries = ReadEntries(strDir, options);
            // The selection and scroll restart at the top because the old indexes do not fit the
            // new list.
            nSelected = 0;
            nTop = 0;
        }
    }
    CloseBox(pWin);
    return bChosen;
}
