// ZYTWizardScreen.h - the terminal (curses) frame of the installers'
// wizards: a window of 80 x 24 with the caption, the sheet's title, a page
// header, the page's controls and the buttons Back, Next (or Finish) and
// Cancel, and message boxes over it.
//
//     ZYTWizardScreen screen("ZYT Setup", "ZYT Engine Setup");
//     screen.Page("License Agreement");
//     screen.Text(6, 4, "Please, read the following agreement:");
//     screen.Buttons({true, false, true}, ZYTWizardScreen::kFocusNext);
//     int key = screen.Key();
//
// Keys: Tab and Shift-Tab move the focus, Enter presses the focused button
// (Next elsewhere), Space toggles a check box, Esc cancels.
#ifndef ZYT_WIZARD_SCREEN_H
#define ZYT_WIZARD_SCREEN_H

#include <cstdint>
#include <string>
#include <vector>

class ZYTWizardScreen {
public:
    // The buttons of the bottom row and whether each is enabled.
    struct ButtonState {
        bool bBack = false;
        bool bNext = false;
        bool bCancel = false;
        bool bFinish = false;  // Next reads "Finish"
    };
    enum Button { kNone = -1, kBack = 0, kNext = 1, kCancel = 2 };

    ZYTWizardScreen(std::string caption, std::string sheetTitle);
    ~ZYTWizardScreen();
    ZYTWizardScreen(const ZYTWizardScreen&) = delete;
    ZYTWizardScreen& operator=(const ZYTWizardScreen&) = delete;

    // Clears the window and draws the frame with the page's header title
    // (none on the welcome and finish pages).
    void Page(const std::string& headerTitle);
    // Writes text from row, col; "\n" starts a new line at col. Long lines
    // are cut at the frame. bHighlight shows it reversed (the focus).
    void Text(int row, int col, const std::string& text, bool bHighlight = false);
    // A check box "[x] label" at row, col.
    void CheckBox(int row, int col, const std::string& label, bool bChecked, bool bEnabled,
                  bool bFocus);
    // A one-line edit field of width columns showing the end of text.
    void EditField(int row, int col, int width, const std::string& text, bool bFocus);
    // A box of rows x width holding lines from first, with a border.
    void TextBox(int row, int col, int rows, int width, const std::vector<std::string>& lines,
                 int first, bool bFocus);
    // A progress bar of width columns filled to percent.
    void ProgressBar(int row, int col, int width, unsigned percent);
    void Buttons(const ButtonState& state, Button focus);
    // The progress page: header, the waiting text, the bar's label, the bar
    // and its percentage, every button disabled; drawn and shown.
    void ProgressPage(const std::string& header, const std::string& waiting,
                      const std::string& label, unsigned percent);
    // The position as a whole percentage of the range (0 for an empty range).
    static unsigned Percent(std::uint32_t position, std::uint32_t range);

    // Shows a message box over the page until the user answers: true for OK
    // or Yes (Enter, "y"), false for No or Esc (only with bYesNo).
    bool MessageBox(const std::string& text, const std::string& caption, bool bYesNo = false);

    void Refresh();
    // The next key (curses codes: KEY_BTAB, KEY_UP, ...; 9 Tab, 10 Enter, 27 Esc).
    int Key();

private:
    std::string m_strCaption;
    std::string m_strSheetTitle;
};

// Tells when a progress position shows as another whole percentage, so the
// installers redraw or print the progress only then.
class ZYTPercentShown {
public:
    // True when position out of range is another whole percentage than the
    // one shown last (always the first time); percent is it.
    bool Moved(std::uint32_t position, std::uint32_t range, unsigned& percent) {
        percent = ZYTWizardScreen::Percent(position, range);
        if (percent == m_uShown) {
            return false;
        }
        m_uShown = percent;
        return true;
    }
    // The percentage shown last (0 before the first move).
    unsigned Shown() const { return m_uShown > 100 ? 0 : m_uShown; }

private:
    unsigned m_uShown = 101;
};

#endif  // ZYT_WIZARD_SCREEN_H
