/*
 * Draws a fixed 80 by 24 text-mode wizard with curses. The constructor starts curses and the
 * destructor ends it, so curses is active for exactly the object's lifetime. Page clears the
 * screen and draws the caption bar, sheet title, optional header and two rules. The other drawing
 * calls place text by row and column inside that frame, clipped by Put. Drawing on stdscr appears
 * only at Refresh, while MessageBox runs its own modal key loop in a separate window.
 */
#include "ZYTWizardScreen.h"

#include <curses.h>

#include <algorithm>
#include <clocale>
#include <utility>

namespace {

const int kWidth = 80;
const int kHeight = 24;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type end = text.find('\n', start);
        // When no newline remains, substr with npos takes the rest; a trailing "\n" yields a final
        // empty line, and empty text yields one empty line.
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

void Put(int row, int col, const std::string& text, int maxWidth) {
    // Rows off the screen and columns past the right edge draw nothing; a negative maxWidth draws
    // an empty string.
    if (row < 0 || row >= kHeight || col >= kWidth) {
        return;
    }
    // maxWidth counts bytes of text.
    std::string shown = text.substr(0, static_cast<std::size_t>(std::max(0, maxWidth)));
    mvaddnstr(row, col, shown.c_str(), static_cast<int>(shown.size()));
}

}  // namespace

ZYTWizardScreen::ZYTWizardScreen(std::string caption, std::string sheetTitle)
    : m_strCaption(std::move(caption)), m_strSheetTitle(std::move(sheetTitle)) {
    // The terminal's character set, so frames are drawn with its own line
    // characters.
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // With a 50 ms delay, a lone Escape is delivered quickly as key 27, so Escape in MessageBox
    // answers promptly.
    set_escdelay(50);
    curs_set(0);
}

ZYTWizardScreen::~ZYTWizardScreen() {
    endwin();
}

void ZYTWizardScreen::Page(const std::string& headerTitle) {
    erase();
    attron(A_REVERSE);
    // The reverse attribute fills the whole top row, so the caption sits on a solid bar.
    mvhline(0, 0, ' ', kWidth);
    Put(0, 2, m_strCaption, kWidth - 4);
    attroff(A_REVERSE);
    attron(A_BOLD);
    Put(1, 2, m_strSheetTitle, kWidth - 4);
    if (!headerTitle.empty()) {
        Put(3, 4, headerTitle, kWidth - 8);
    }
    attroff(A_BOLD);
    mvhline(4, 0, ACS_HLINE, kWidth);
    // The rules on rows 4 and 21 frame the content area; row 22, below them, holds the buttons.
    mvhline(kHeight - 3, 0, ACS_HLINE, kWidth);
}

void ZYTWizardScreen::Text(int row, int col, const std::string& text, bool bHighlight) {
    if (bHighlight) {
        attron(A_REVERSE);
    }
    for (const std::string& line : SplitLines(text)) {
        // Each line is clipped one column short of the right edge.
        Put(row++, col, line, kWidth - col - 1);
    }
    if (bHighlight) {
        attroff(A_REVERSE);
    }
}

void ZYTWizardScreen::CheckBox(int row, int col, const std::string& label, bool bChecked,
                               bool bEnabled, bool bFocus) {
    if (!bEnabled) {
        attron(A_DIM);
    }
    // Focus is shown through Text's reverse highlight, and A_DIM stays on through Text for a
    // disabled box.
    Text(row, col, std::string(bChecked ? "[x] " : "[ ] ") + label, bFocus);
    if (!bEnabled) {
        attroff(A_DIM);
    }
}

void ZYTWizardScreen::EditField(int row, int col, int width, const std::string& text, bool bFocus) {
    // Longer text shows only its last width-1 bytes, so the end being typed stays visible. For
    // example, 12 bytes in width 10 show the last 9.
    std::string shown = text.size() > static_cast<std::size_t>(width - 1)
                            ? text.substr(text.size() - static_cast<std::size_t>(width - 1))
                            : text;
    attron(A_UNDERLINE | (bFocus ? A_BOLD : 0));
    mvhline(row, col, ' ', width);
    Put(row, col, shown, width);
    attroff(A_UNDERLINE | A_BOLD);
}

void ZYTWizardScreen::TextBox(int row, int col, int rows, int width,
                              const std::vector<std::string>& lines, int first, bool bFocus) {
    if (bFocus) {
        attron(A_BOLD);
    }
    mvaddch(row, col, ACS_ULCORNER);
    mvhline(row, col + 1, ACS_HLINE, width - 2);
    mvaddch(row, col + width - 1, ACS_URCORNER);
    mvaddch(row + rows - 1, col, ACS_LLCORNER);
    mvhline(row + rows - 1, col + 1, ACS_HLINE, width - 2);
    mvaddch(row + rows - 1, col + width - 1, ACS_LRCORNER);
    mvvline(row + 1, col, ACS_VLINE, rows - 2);
    mvvline(row + 1, col + width - 1, ACS_VLINE, rows - 2);
    attroff(A_BOLD);
    for (int i = 0; i < rows - 2; ++i) {
        std::size_t index = static_cast<std::size_t>(first + i);
        if (index < lines.size()) {
            Put(row + 1 + i, col + 2, lines[index], width - 4);
        }
    }
}

void ZYTWizardScreen::ProgressBar(int row, int col, int width, unsigned percent) {
    // The percentage is capped at 100. For width 60 and 45 percent, 2700/100 gives 27 '#' and 33
    // '.'.
    int filled = static_cast<int>(width * std::min(percent, 100u) / 100);
    mvaddch(row, col, '[');
    for (int i = 0; i < width; ++i) {
        addch(i < filled ? '#' : '.');
    }
    addch(']');
}

void ZYTWizardScreen::Buttons(const ButtonState& state, Button focus) {
    const struct {
        const char* label;
        bool enabled;
        Button button;
        int col;
    } buttons[] = {
        {"< Back", state.bBack, kBack, 44},
        {state.bFinish ? "Finish" : "Next >", state.bNext || state.bFinish, kNext, 56},
        {"Cancel", state.bCancel, kCancel, 68},
    };
    for (const auto& button : buttons) {
        // A disabled button is dimmed even when it has the focus.
        int attributes = button.enabled ? (focus == button.button ? A_REVERSE : A_NORMAL) : A_DIM;
        attron(attributes);
        Put(kHeight - 2, button.col, std::string("[ ") + button.label + " ]", 12);
        attroff(attributes);
    }
}

void ZYTWizardScreen::ProgressPage(const std::string& header, const std::string& waiting,
                                   const std::string& label, unsigned percent) {
    Page(header);
    Text(6, 4, waiting);
    Text(9, 4, label);
    ProgressBar(11, 4, 60, percent);
    Text(11, 68, std::to_string(percent) + "%");
    // With kNone, no button is highlighted.
    Buttons(ButtonState(), kNone);
    Refresh();
}

unsigned ZYTWizardScreen::Percent(std::uint32_t position, std::uint32_t range) {
    // The 64-bit product keeps position*100 from overflowing for large values; a zero range gives
    // 0, and 3 of 8 gives 37.
    return range == 0 ? 0 : static_cast<unsigned>(std::uint64_t(position) * 100 / range);
}

bool ZYTWizardScreen::MessageBox(const std::string& text, const std::string& caption, bool bYesNo) {
    std::vector<std::string> lines = SplitLines(text);
    // The width fits the caption and the longest line plus margins, capped at 78. The height adds
    // 6 to the line count for the border, the gaps and the answer row.
    int width = static_cast<int>(caption.size()) + 6;
    for (const std::string& line : lines) {
        width = std::max(width, static_cast<int>(line.size()) + 6);
    }
    width = std::min(width, kWidth - 2);
    const int height = static_cast<int>(lines.size()) + 6;
    const int top = (kHeight - height) / 2;
    const int left = (kWidth - width) / 2;
    WINDOW* box = newwin(height, width, top, left);
    keypad(box, TRUE);
    werase(box);
    ::box(box, 0, 0);
    wattron(box, A_BOLD);
    mvwaddnstr(box, 0, 2, (" " + caption + " ").c_str(), width - 4);
    wattroff(box, A_BOLD);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        mvwaddnstr(box, static_cast<int>(i) + 2, 3, lines[i].c_str(), width - 6);
    }
    const std::string answer = bYesNo ? "[ Yes ]   [ No ]" : "[ OK ]";
    wattron(box, A_REVERSE);
    mvwaddstr(box, height - 2, (width - static_cast<int>(answer.size())) / 2, answer.c_str());
    wattroff(box, A_REVERSE);
    wrefresh(box);
    bool result = true;
    while (true) {
        int key = wgetch(box);
        // Enter, space or y accepts and returns true in both modes.
        if (key == '\n' || key == KEY_ENTER || key == ' ' || key == 'y' || key == 'Y') {
            break;
        }
        // In yes/no mode, n or Escape (27) returns false. In OK mode, Escape also closes the box
        // with true, and any other key is ignored.
        if (bYesNo && (key == 'n' || key == 'N' || key == 27)) {
            result = false;
            break;
        }
        if (!bYesNo && key == 27) {
            break;
        }
    }
    delwin(box);
    // touchwin marks all of stdscr as changed, so the refresh redraws the area the box covered.
    touchwin(stdscr);
    refresh();
    return result;
}

void ZYTWizardScreen::Refresh() {
    refresh();
}

int ZYTWizardScreen::Key() {
    // This is a blocking read on stdscr, where keypad mode turns arrow and function keys into KEY_
    // codes.
    return getch();
}
