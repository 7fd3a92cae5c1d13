// The console's form on curses.
#include "ZYTConsoleScreen.h"

#include <curses.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "ZYTConsole.h"
#include "ZYTConsoleDialogs.h"
#include "ZYTHelpText.h"

namespace {

// Control keys arrive as their ASCII codes: Ctrl-A is 1, Ctrl-E is 5, Ctrl-U is 21 and Esc is 27,
// so getch results are compared with these directly.
const int kEscape = 27;
const int kCtrlA = 1;
const int kCtrlE = 5;
const int kCtrlU = 21;

// The enum values index kButtonNames and kButtonColumns, so all three must keep the same order;
// Press treats any value other than OK, Apply or Cancel as Help.
enum Button { BUTTON_OK, BUTTON_APPLY, BUTTON_CANCEL, BUTTON_HELP, BUTTON_COUNT };
const char* const kButtonNames[BUTTON_COUNT] = {"OK", "Apply", "Cancel", "Help"};
// Start columns of the buttons on kButtonRow, where each is drawn as "< Name >" or, when disabled,
// as "  Name  ".
const int kButtonColumns[BUTTON_COUNT] = {16, 28, 41, 55};
const int kButtonRow = 18;

enum class Kind { EDIT, CHOOSER, CHECK, BUTTON };

// One control of the form; nIndex is its field or its button.
struct Control {
    Kind kind;
    // The check box uses 0 here, and nothing reads it for that kind.
    int nIndex;
    int nRow;
    int nCol;    // where its text starts (inside the brackets of a field)
    // Only DrawEdit reads this; a chooser carries 5, the width of "[...]", the check box 3, and
    // buttons 0.
    int nWidth;  // the visible width of a field
};

// A group frame with its title.
struct Group {
    const char* pszTitle;
    int nTop, nLeft, nBottom, nRight;
};
// Frame corners in screen cells, both ends inclusive. Row 0 holds the caption, so the first frame
// starts at row 1, and the 79 right edge fits an 80-column screen.
const Group kGroups[] = {
    {"Paths", 1, 0, 9, 79},
    {"Command lines", 10, 0, 13, 79},
    {"Module pooling", 14, 0, 16, 39},
    {"Source Code Changes", 14, 40, 16, 79},
};

// The two hint lines go on rows 22 and 23; kHint2 and kHint3 surround the about-menu label.
const char kHint1[] =
    "Tab/Shift-Tab/arrows: move  Enter: press  Space: check  Esc: cancel  F1: Help";
const char kHint2[] = "F2: ";
const char kHint3[] = "   Enter on [...]: choose";

class Form {
public:
    // Each cursor starts at the end of its field's text. The order of m_Controls is the order Tab
    // follows: path fields, each followed by its chooser if it has one, then compiler, linker,
    // timeout, check box and the buttons.
    explicit Form(ZYTConsole& console) : m_Console(console) {
        for (int i = 0; i < FIELD_COUNT; ++i) {
            m_nCursor[i] = static_cast<int>(m_Console.GetValues().strText[i].size());
            m_nScroll[i] = 0;
        }
        for (int i = 0; i <= FIELD_APP_MANAGER; ++i) {
            // Path field i goes on row 2 + i. With column 26 and width 45, '[' lands at column 25
            // and ']' at 71, leaving columns 73 to 77 for "[...]" inside the frame edge at 79.
            m_Controls.push_back({Kind::EDIT, i, 2 + i, 26, 45});
            if (GetConsoleField(static_cast<std::uint32_t>(i)).chooser != ZYTConsoleChooser::NONE) {
                m_Controls.push_back({Kind::CHOOSER, i, 2 + i, 73, 5});
            }
        }
        m_Controls.push_back({Kind::EDIT, FIELD_COMPILER, 11, 26, 51});
        m_Controls.push_back({Kind::EDIT, FIELD_LINKER, 12, 26, 51});
        m_Controls.push_back({Kind::EDIT, FIELD_POOLING_TIME, 15, 19, 10});
        // "[x]" fills columns 42 to 44; Draw puts the check label at column 46.
        m_Controls.push_back({Kind::CHECK, 0, 15, 42, 3});
        for (int i = 0; i < BUTTON_COUNT; ++i) {
            m_Controls.push_back({Kind::BUTTON, i, kButtonRow, kButtonColumns[i], 0});
        }
    }

    // The key loop; returns when the form closes.
    void Run() {
        // The whole screen is redrawn before each key, so every state change shows on the next
        // pass. An allocation failure inside one key's handling shows a message, and the loop goes
        // on.
        for (;;) {
            Draw();
            int nKey = getch();
            try {
                if (!HandleKey(nKey)) {
                    return;
                }
            } catch (const std::bad_alloc&) {
                ShowMessageBox("Error", "Out of memory.");
            }
        }
    }

private:
    // The only control that can lose focus is the Apply button, and only while the console reports
    // Apply as disabled.
    bool IsFocusable(std::size_t i) const {
        const Control& control = m_Controls[i];
        return !(control.kind == Kind::BUTTON && control.nIndex == BUTTON_APPLY &&
                 !m_Console.IsApplyEnabled());
    }

    // Adding n + nStep keeps the unsigned arithmetic from going below zero. With 20 controls and
    // focus 0, a step of -1 gives (0 + 19) % 20 = 19. The loop skips a disabled Apply and ends
    // because the other controls are always focusable.
    void MoveFocus(int nStep) {
        const std::size_t n = m_Controls.size();
        std::size_t i = m_nFocus;
        do {
            i = (i + static_cast<std::size_t>(static_cast<int>(n) + nStep)) % n;
        } while (!IsFocusable(i));
        m_nFocus = i;
    }

    // Up and down: the control of the row above or below (wrapping round)
    // whose column is nearest to the focused one.
    void MoveRow(int nStep) {
        // The first pass finds the nearest row beyond the current one that holds a focusable
        // control. If there is none, it wraps to the row of the first or last control (2 or
        // kButtonRow).
        const Control& current = m_Controls[m_nFocus];
        int nTargetRow = -1;
        for (std::size_t i = 0; i < m_Controls.size(); ++i) {
            int nRow = m_Controls[i].nRow;
            bool bBeyond = nStep > 0 ? nRow > current.nRow : nRow < current.nRow;
            bool bNearer = nTargetRow < 0 || (nStep > 0 ? nRow < nTargetRow : nRow > nTargetRow);
            if (IsFocusable(i) && bBeyond && bNearer) {
                nTargetRow = nRow;
            }
        }
        if (nTargetRow < 0) {
            nTargetRow = nStep > 0 ? m_Controls.front().nRow : m_Controls.back().nRow;
        }
        // The second pass takes the control on that row with the nearest column; ties keep the
        // earlier control. For example, Down from a path field at column 26 picks the next field
        // (distance 0) over its chooser at 73. Down from the timeout at column 19 picks OK at
        // column 16.
        std::size_t nBest = m_nFocus;
        int nBestDistance = INT_MAX;
        for (std::size_t i = 0; i < m_Controls.size(); ++i) {
            int nDistance = std::abs(m_Controls[i].nCol - current.nCol);
            if (IsFocusable(i) && m_Controls[i].nRow == nTargetRow && nDistance < nBestDistance) {
                nBest = i;
                nBestDistance = nDistance;
            }
        }
        m_nFocus = nBest;
    }

    // The corners go on first, then lines between them that leave the corner cells out. The title
    // then overwrites the top line from two cells in.
    void DrawGroup(const Group& group) {
        mvaddch(group.nTop, group.nLeft, ACS_ULCORNER);
        mvaddch(group.nTop, group.nRight, ACS_URCORNER);
        mvaddch(group.nBottom, group.nLeft, ACS_LLCORNER);
        mvaddch(group.nBottom, group.nRight, ACS_LRCORNER);
        mvhline(group.nTop, group.nLeft + 1, ACS_HLINE, group.nRight - group.nLeft - 1);
        mvhline(group.nBottom, group.nLeft + 1, ACS_HLINE, group.nRight - group.nLeft - 1);
        mvvline(group.nTop + 1, group.nLeft, ACS_VLINE, group.nBottom - group.nTop - 1);
        mvvline(group.nTop + 1, group.nRight, ACS_VLINE, group.nBottom - group.nTop - 1);
        attron(A_BOLD);
        mvprintw(group.nTop, group.nLeft + 2, " %s ", group.pszTitle);
        attroff(A_BOLD);
    }

    // The visible part of a field: from its start, or while it has the
    // focus the part around the cursor.
    void DrawEdit(const Control& control, bool bFocused) {
        const std::string& strText = m_Console.GetValues().strText[control.nIndex];
        // The scroll position is kept per field. Losing focus resets it to 0, so a field shows its
        // start again until it is focused.
        int& nScroll = m_nScroll[control.nIndex];
        int nCursor = m_nCursor[control.nIndex];
        if (!bFocused) {
            nScroll = 0;
        } else if (nCursor < nScroll) {
            nScroll = nCursor;
        } else if (nCursor >= nScroll + control.nWidth) {
            nScroll = nCursor - control.nWidth + 1;
        }
        mvaddch(control.nRow, control.nCol - 1, '[');
        mvaddch(control.nRow, control.nCol + control.nWidth, ']');
        // When the scroll is at or past the end of the text, the visible part is empty instead of
        // calling substr out of range. Padding to the full width fills the space between the
        // brackets.
        std::string strShown = nScroll < static_cast<int>(strText.size())
                                   ? strText.substr(static_cast<std::size_t>(nScroll),
                                                    static_cast<std::size_t>(control.nWidth))
                                   : std::string();
        strShown.resize(static_cast<std::size_t>(control.nWidth), ' ');
        attron(bFocused ? A_BOLD : A_NORMAL);
        mvaddstr(control.nRow, control.nCol, strShown.c_str());
        attroff(A_BOLD);
    }

    void Draw() {
        // The caption is centred for 80 columns, whatever COLS is, to match the fixed layout.
        erase();
        attron(A_REVERSE);
        mvhline(0, 0, ' ', COLS);
        mvaddstr(0, (80 - static_cast<int>(std::strlen(kConsoleCaption))) / 2, kConsoleCaption);
        attroff(A_REVERSE);
        for (const Group& group : kGroups) {
            DrawGroup(group);
        }
        for (int i = 0; i < FIELD_COUNT; ++i) {
            const ZYTConsoleFieldInfo& field = GetConsoleField(static_cast<std::uint32_t>(i));
            // The label of each field goes at column 2 of its edit row. This needs an EDIT control
            // for every field from 0 to FIELD_COUNT - 1, since FindControl returns null otherwise.
            const Control& control = *FindControl(Kind::EDIT, i);
            mvaddstr(control.nRow, 2, field.pszLabel);
        }
        // "minutes" follows the timeout's closing bracket at column 29. The check label follows
        // "[x]".
        mvaddstr(15, 31, "minutes");
        mvaddstr(15, 46, kConsoleCheckLabel);
        for (std::size_t i = 0; i < m_Controls.size(); ++i) {
            const Control& control = m_Controls[i];
            const bool bFocused = i == m_nFocus;
            switch (control.kind) {
                case Kind::EDIT:
                    DrawEdit(control, bFocused);
                    continue;
                case Kind::CHOOSER:
                    DrawLabel(control, "[...]", bFocused);
                    continue;
                case Kind::CHECK:
                    DrawLabel(control, m_Console.GetValues().bCheckSourceCode ? "[x]" : "[ ]",
                              bFocused);
                    continue;
                case Kind::BUTTON:
                    DrawButton(control, bFocused);
                    continue;
            }
        }
        // The first hint is cut at the terminal width, so a narrow screen does not wrap it.
        mvaddnstr(22, 0, kHint1, COLS);
        mvprintw(23, 0, "%s%s%s", kHint2, kConsoleAboutMenuItem, kHint3);
        // In a field, the real terminal cursor shows the edit position relative to the scroll. On
        // other controls, it is hidden and parked at the control's start.
        const Control& focused = m_Controls[m_nFocus];
        if (focused.kind == Kind::EDIT) {
            curs_set(1);
            move(focused.nRow,
                 focused.nCol + m_nCursor[focused.nIndex] - m_nScroll[focused.nIndex]);
        } else {
            curs_set(0);
            move(focused.nRow, focused.nCol);
        }
        refresh();
    }

    void DrawLabel(const Control& control, const char* pszText, bool bFocused) {
        attron(bFocused ? A_REVERSE : A_NORMAL);
        mvaddstr(control.nRow, control.nCol, pszText);
        attroff(A_REVERSE);
    }

    // An enabled button shows as "< Name >"; a disabled one dim, without
    // the angle brackets.
    void DrawButton(const Control& control, bool bFocused) {
        const char* pszName = kButtonNames[control.nIndex];
        // The control's index comes from its address, so the control must be an element of
        // m_Controls.
        if (!IsFocusable(static_cast<std::size_t>(&control - &m_Controls[0]))) {
            attron(A_DIM);
            mvprintw(control.nRow, control.nCol, "  %s  ", pszName);
            attroff(A_DIM);
            return;
        }
        attron(bFocused ? A_REVERSE : A_NORMAL);
        mvprintw(control.nRow, control.nCol, "< %s >", pszName);
        attroff(A_REVERSE);
    }

    // Returns the first control of that kind and index, or null when there is none.
    const Control* FindControl(Kind kind, int nIndex) const {
        for (const Control& control : m_Controls) {
            if (control.kind == kind && control.nIndex == nIndex) {
                return &control;
            }
        }
        return nullptr;
    }

    void Show(const ZYTConsoleOutcome& outcome) {
        // Outcomes without message text show nothing.
        if (!outcome.message.strText.empty()) {
            ShowMessageBox(outcome.message.strCaption, outcome.message.strText);
        }
    }

    void ShowHelp() {
        const std::string strPath = m_Console.GetHelpPath();
        std::string strHtml;
        // If the help file cannot be read, the message names the path where the page belongs.
        if (!ReadHelpFile(strPath, strHtml)) {
            ShowMessageBox("Help", "The help page cannot be shown here. It is " + strPath);
            return;
        }
        ShowTextViewer(
            "Help: " + strPath,
            HelpTextFromHtml(strHtml, static_cast<std::uint32_t>(std::max(COLS - 4, 20))));
    }

    // Where a chooser starts: the directory the field names, else the
    // engine directory.
    std::string ChooserStart(int nField) const {
        // An ADD_DIRECTORY value is a colon-separated list: trailing colons are dropped and the
        // last entry is used, so "/a:/b:" starts at "/b". For OPEN_FILE the directory part is kept
        // with its slash, so "/x/ZYT.so" gives "/x/", and a bare name gives "" and so falls back.
        // Anything that is not an existing directory falls back to the engine directory.
        std::string strValue = m_Console.GetValues().strText[nField];
        ZYTConsoleChooser chooser = GetConsoleField(static_cast<std::uint32_t>(nField)).chooser;
        if (chooser == ZYTConsoleChooser::ADD_DIRECTORY) {
            while (!strValue.empty() && strValue.back() == ':') {
                strValue.pop_back();
            }
            strValue = strValue.substr(
                strValue.rfind(':') == std::string::npos ? 0 : strValue.rfind(':') + 1);
        } else if (chooser == ZYTConsoleChooser::OPEN_FILE) {
            strValue = strValue.substr(
                0, strValue.rfind('/') == std::string::npos ? 0 : strValue.rfind('/') + 1);
        }
        struct stat st;
        if (!strValue.empty() && ::stat(strValue.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return strValue;
        }
        return m_Console.GetEngineDir();
    }

    void RunChooser(int nField) {
        ZYTPickerOptions options;
        options.strStartDir = ChooserStart(nField);
        // A field without a chooser returns before any picker opens.
        switch (GetConsoleField(static_cast<std::uint32_t>(nField)).chooser) {
            case ZYTConsoleChooser::SELECT_DIRECTORY:
                options.strTitle = "Select a directory";
                break;
            case ZYTConsoleChooser::ADD_DIRECTORY:
                options.strTitle = "Add a directory";
                break;
            case ZYTConsoleChooser::OPEN_FILE:
                options.strTitle = "Open";
                options.bFiles = true;
                options.strFileEnding = ".so";
                options.strFilter = "ZYT Session Manager DLL (*.so)";
                break;
            case ZYTConsoleChooser::NONE:
                return;
        }
        std::string strChosen;
        // The console decides the new text through Choose, so the cursor goes to the end of the
        // text read back, not of strChosen.
        if (RunPicker(options, strChosen)) {
            m_Console.Choose(static_cast<std::uint32_t>(nField), strChosen);
            m_nCursor[nField] = static_cast<int>(m_Console.GetValues().strText[nField].size());
        }
    }

    // A key inside a field; false when the field does not take it.
    bool EditKey(int nField, int nKey) {
        // A copy of the text is edited and written back through SetText only when it changes;
        // cursor-only keys return before that. The cursor is clamped first, because the stored
        // text may have become shorter than the saved position, and the iterator `at` is taken
        // after clamping.
        std::string strText = m_Console.GetValues().strText[nField];
        int& nCursor = m_nCursor[nField];
        nCursor = std::min(nCursor, static_cast<int>(strText.size()));
        const auto at = strText.begin() + nCursor;
        switch (nKey) {
            case KEY_LEFT:
                nCursor = std::max(0, nCursor - 1);
                return true;
            case KEY_RIGHT:
                nCursor = std::min(static_cast<int>(strText.size()), nCursor + 1);
                return true;
            case KEY_HOME:
            case kCtrlA:
                nCursor = 0;
                return true;
            case KEY_END:
            case kCtrlE:
                nCursor = static_cast<int>(strText.size());
                return true;
            case KEY_BACKSPACE:
            // DEL and Ctrl-H, which terminals send for Backspace besides KEY_BACKSPACE.
            case 127:
            case 8:
                if (nCursor == 0) {
                    return true;
                }
                strText.erase(at - 1);
                --nCursor;
                break;
            case KEY_DC:
                if (at == strText.end()) {
                    return true;
                }
                strText.erase(at);
                break;
            case kCtrlU:
                if (nCursor == 0) {
                    return true;
                }
                // Ctrl-U deletes everything before the cursor and keeps the rest.
                strText.erase(strText.begin(), at);
                nCursor = 0;
                break;
            default:
                // Function keys and control codes are refused, so HandleKey beeps. Codes 128 to
                // 255 are inserted as single bytes.
                if (nKey < 32 || nKey > 255 || nKey == 127) {
                    return false;
                }
                // The timeout takes digits only.
                if (nField == FIELD_POOLING_TIME && (nKey < '0' || nKey > '9')) {
                    beep();
                    return true;
                }
                strText.insert(at, static_cast<char>(nKey));
                ++nCursor;
                break;
        }
        m_Console.SetText(static_cast<std::uint32_t>(nField), strText);
        return true;
    }

    // False when the form closes.
    bool Press(int nButton) {
        // For OK, the form stays open unless the outcome says to close, so a rejected value leaves
        // the user on the form with the message shown.
        switch (nButton) {
            case BUTTON_OK: {
                ZYTConsoleOutcome outcome = m_Console.Ok();
                Show(outcome);
                return !outcome.bClose;
            }
            case BUTTON_APPLY:
                if (m_Console.IsApplyEnabled()) {
                    Show(m_Console.Apply());
                    // A successful Apply disables the button itself, so focus moves to OK instead
                    // of staying on a control Tab cannot reach.
                    if (!IsFocusable(m_nFocus)) {
                        m_nFocus = static_cast<std::size_t>(FindControl(Kind::BUTTON, BUTTON_OK) -
                                                            &m_Controls[0]);
                    }
                }
                return true;
            case BUTTON_CANCEL:
                // Cancel closes without calling the console, so nothing is saved.
                return false;
            default:
                ShowHelp();
                return true;
        }
    }

    // False when the form closes.
    bool HandleKey(int nKey) {
        // Order matters: Esc, F1, F2, Tab, Shift-Tab and the up and down arrows are handled before
        // any field sees a key. Enter in a field moves to the next control rather than pressing
        // anything.
        const Control& control = m_Controls[m_nFocus];
        const bool bEnter = nKey == '\n' || nKey == '\r' || nKey == KEY_ENTER;
        if (nKey == kEscape) {
            return false;
        }
        if (nKey == KEY_F(1)) {
            ShowHelp();
            return true;
        }
        if (nKey == KEY_F(2)) {
            ShowMessageBox(kConsoleAboutCaption, kConsoleAboutText);
            return true;
        }
        if (nKey == '\t' || (bEnter && control.kind == Kind::EDIT)) {
            MoveFocus(1);
            return true;
        }
        if (nKey == KEY_BTAB) {
            MoveFocus(-1);
            return true;
        }
        if (nKey == KEY_DOWN || nKey == KEY_UP) {
            MoveRow(nKey == KEY_DOWN ? 1 : -1);
            return true;
        }
        if (control.kind == Kind::EDIT) {
            // A resize is not refused noisily; the next pass of Run redraws with the new size.
            if (!EditKey(control.nIndex, nKey) && nKey != KEY_RESIZE) {
                beep();
            }
            return true;
        }
        // Outside fields, left and right act like Shift-Tab and Tab. Any other key except Enter
        // and Space is ignored.
        if (nKey == KEY_LEFT || nKey == KEY_RIGHT) {
            MoveFocus(nKey == KEY_RIGHT ? 1 : -1);
            return true;
        }
        if (!bEnter && nKey != ' ') {
            return true;
        }
        switch (control.kind) {
            case Kind::CHOOSER:
                RunChooser(control.nIndex);
                return true;
            case Kind::CHECK:
                m_Console.SetCheck(!m_Console.GetValues().bCheckSourceCode);
                return true;
            case Kind::BUTTON:
                return Press(control.nIndex);
            case Kind::EDIT:
                return true;
        }
        return true;
    }

    ZYTConsole& m_Console;
    std::vector<Control> m_Controls;
    // Focus starts on the first control, the first path field.
    std::size_t m_nFocus = 0;
    int m_nCursor[FIELD_COUNT];
    int m_nScroll[FIELD_COUNT];
};

}  // namespace

int RunConsoleScreen(ZYTConsole& console) {
    // The locale must be set before curses starts, so the box-drawing characters and non-ASCII
    // text come out in the terminal's encoding.
    std::setlocale(LC_ALL, "");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "zyt-console: the form needs a terminal; see zyt-console --help\n");
        return 1;
    }
    // Esc is a key of its own here, not only the start of a sequence.
    set_escdelay(25);
    // newterm returns null on an unusable terminal, where initscr would end the process, so the
    // error can be reported here.
    SCREEN* pScreen = newterm(nullptr, stdout, stdin);
    if (pScreen == nullptr) {
        std::fprintf(stderr, "zyt-console: the terminal cannot be used\n");
        return 1;
    }
    cbreak();
    noecho();
    // With nonl, Enter arrives as '\r', which HandleKey accepts alongside '\n' and KEY_ENTER.
    // cbreak and noecho hand each key to the form unbuffered and unechoed, and keypad turns escape
    // sequences into KEY_ codes.
    nonl();
    keypad(stdscr, TRUE);
    Form form(console);
    form.Run();
    // The terminal is restored before the screen is freed.
    endwin();
    delscreen(pScreen);
    return 0;
}
