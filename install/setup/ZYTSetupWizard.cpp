/*
 * Runs the curses setup wizard: a loop over the Welcome, License, Path and Servers pages draws the
 * current page, reads one key, and either moves the focus, edits the choices in m_Choices.options
 * or presses a button. Moving Next from the Servers page reaches kProgress and ends the loop.
 * ZYTSetupCore then runs with a WizardObserver that draws the progress page and its message boxes.
 * The finish page waits for a key, and Run returns 0 on success, 1 on cancel or failure, and 2
 * when installed with omissions.
 */
#include "ZYTSetupWizard.h"

#include <curses.h>

#include <algorithm>
#include <vector>

#include "ZYTInstallPlatform.h"
#include "ZYTWizardScreen.h"

using namespace zyt_install;

namespace {

// Back and Next move by one in this order, and kProgress ends the page loop.
enum Page { kWelcome, kLicense, kPath, kServers, kProgress, kFinish };

// The focusable things of a page, in Tab order.
enum Item {
    kAgree,
    kLicenseText,
    kBaseDir,
    kDefault,
    kIIS,
    kApache2,
    kZytServer,
    kBack,
    kNext,
    kCancel
};

// The value the Default button puts into the edit field.
const char kDefaultBaseDir[] = "/opt";

// Splits the file into lines, dropping CRs and turning tabs into single spaces: "a\tb\r\nc" gives
// {"a b", "c"}. An unreadable file gives no lines.
std::vector<std::string> ReadLicense(const std::string& path) {
    std::string text;
    std::vector<std::string> lines;
    if (!ReadWholeFile(path, text)) {
        return lines;
    }
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c == '\t' ? ' ' : c;
        }
    }
    // A last line without a newline is kept, but no empty line follows a final newline.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Shows the progress page while the core runs, and its message boxes.
class WizardObserver : public ZYTSetupCore::Observer {
public:
    explicit WizardObserver(ZYTWizardScreen& screen) : m_Screen(screen) {}

    void Draw(unsigned percent) {
        m_Screen.ProgressPage("Installing Files", "Please wait while ZYT is being installed...",
                              "Installation progress:", percent);
    }
    // The error flag is ignored here; once the box closes, the progress page is redrawn at the
    // percentage last shown.
    void OnMessage(const std::string& text, const std::string& caption, bool) override {
        m_Screen.MessageBox(text, caption);
        Draw(m_Percent.Shown());
    }
    // Redraws only when m_Percent.Moved returns true, which also gives the percentage to show.
    void OnProgress(std::uint32_t position, std::uint32_t range) override {
        unsigned percent = 0;
        if (m_Percent.Moved(position, range, percent)) {
            Draw(percent);
        }
    }

private:
    ZYTWizardScreen& m_Screen;
    ZYTPercentShown m_Percent;
};

// The focusable things of a page in Tab order, the buttons last.
std::vector<Item> PageItems(Page page) {
    // The buttons come last on every page, so index size-2 is always Next: 3 of 5 on the three
    // pages with fields, 0 of 2 on the rest.
    switch (page) {
        case kLicense:
            return {kLicenseText, kAgree, kBack, kNext, kCancel};
        case kPath:
            return {kBaseDir, kDefault, kBack, kNext, kCancel};
        case kServers:
            return {kApache2, kZytServer, kBack, kNext, kCancel};
        default:
            return {kNext, kCancel};
    }
}

}  // namespace

int ZYTSetupWizard::Run() {
    ZYTSetupCore::Options& options = m_Choices.options;
    ZYTWizardScreen screen("ZYT Setup", "ZYT Engine Setup");
    const std::vector<std::string> license = ReadLicense(options.strSourceDir + "license.txt");
    // Starts from any acceptance already recorded in m_Choices.
    bool agree = m_Choices.bLicenseAccepted;
    int licenseTop = 0;
    Page page = kWelcome;
    std::size_t focus = 0;
    // The loop never draws kFinish, so the first page always counts as newly shown.
    Page shown = kFinish;
    while (page != kProgress) {
        // The page's focus order; a page shown anew starts on Next.
        std::vector<Item> items = PageItems(page);
        const bool nextEnabled = page != kLicense || agree;
        if (shown != page) {
            shown = page;
            // A newly shown page focuses Next, except the Path page, which focuses its edit field.
            focus = items.size() - 2;
            if (page == kPath) {
                focus = 0;
            }
        }
        // The focus index is kept across keys while the page stays the same.
        const Item current = items[focus];

        ZYTWizardScreen::ButtonState buttons;
        buttons.bBack = page != kWelcome;
        buttons.bNext = nextEnabled;
        buttons.bCancel = true;
        switch (page) {
            case kWelcome:
                screen.Page("");
                screen.Text(
                    6, 4, "This setup utility will install\nQuillet Engine v1.6\non your system.");
                screen.Text(11, 4,
                            "***IMPORTANT***\nYou need to have administrative\npriviliges to "
                            "install ZYT Engine.");
                screen.Text(
                    16, 4,
                    "This version of ZYT Engine works with the system's GNU C++ compiler (g++).");
                break;
            case kLicense:
                screen.Page("License Agreement");
                screen.Text(5, 4, "Please, read the following agreement:");
                screen.TextBox(6, 4, 13, 72, license, licenseTop, current == kLicenseText);
                screen.CheckBox(19, 4, "I agree", agree, true, current == kAgree);
                break;
            case kPath:
                screen.Page("Installation Directory");
                screen.Text(6, 4, "Select the directory where ZYT Engine will be installed.");
                screen.EditField(8, 4, 58, options.strBaseDir, current == kBaseDir);
                screen.Text(8, 64, "[ Default ]", current == kDefault);
                screen.Text(11, 4, "Destination directory:");
                screen.Text(12, 4, WithSlash(options.strBaseDir) + "Feldravine/ZYT");
                break;
            case kServers:
                screen.Page("Web Server Configuration");
                screen.Text(6, 4,
                            "Choose the webservers that you want to configure for use with ZYT.");
                // IIS is always drawn unchecked and disabled, and it is not among the page's
                // items, so it never takes focus.
                screen.CheckBox(8, 6, "IIS 5 or higher (does not appear to be present)", false,
                                false, false);
                // Apache 2 can only be checked when it was found present.
                screen.CheckBox(9, 6,
                                m_Choices.bApache2Present
                                    ? "Apache 2"
                                    : "Apache 2 (does not appear to be present)",
                                options.bApache2, m_Choices.bApache2Present, current == kApache2);
                screen.CheckBox(10, 6, "zyt-server (as a system service)", options.bZytServer, true,
                                current == kZytServer);
                break;
            default:
                break;
        }
        // Highlights the focused button, or none when the focus is on a field.
        screen.Buttons(buttons, current == kBack     ? ZYTWizardScreen::kBack
                                : current == kNext   ? ZYTWizardScreen::kNext
                                : current == kCancel ? ZYTWizardScreen::kCancel
                                                     : ZYTWizardScreen::kNone);
        screen.Refresh();

        int key = screen.Key();
        Item pressed = kNext;
        bool press = false;
        // Tab, Down and Right move the focus forward and wrap; on the Path page, Cancel (4) goes
        // to (4+1)%5 = 0, the edit field. Down inside the license text scrolls it instead.
        if (key == '\t' || key == KEY_DOWN || key == KEY_RIGHT) {
            if (!(current == kLicenseText && key == KEY_DOWN)) {
                focus = (focus + 1) % items.size();
                continue;
            }
        }
        if (key == KEY_BTAB || key == KEY_UP || key == KEY_LEFT) {
            if (!(current == kLicenseText && key == KEY_UP)) {
                // Adding size-1 moves back one without going below zero on the unsigned index.
                focus = (focus + items.size() - 1) % items.size();
                continue;
            }
        }
        if (current == kLicenseText) {
            // The highest top line that still fills the 11-line view: 30 lines give 19, and fewer
            // than 11 give 0.
            const int last = std::max(0, static_cast<int>(license.size()) - 11);
            // Space and Page Down scroll by 11 lines, Down by one, clamped to last.
            if (key == KEY_DOWN || key == KEY_NPAGE || key == ' ') {
                licenseTop = std::min(last, licenseTop + (key == KEY_DOWN ? 1 : 11));
                continue;
            }
            if (key == KEY_UP || key == KEY_PPAGE) {
                licenseTop = std::max(0, licenseTop - (key == KEY_UP ? 1 : 11));
                continue;
            }
        }
        // Escape cancels from any item, the edit field included.
        if (key == 27) {
            pressed = kCancel;
            press = true;
        } else if (key == '\n' || key == KEY_ENTER || key == '\r') {
            // Enter on Back, Cancel or Default presses that button; Enter on any other item means
            // Next.
            pressed =
                (current == kBack || current == kCancel || current == kDefault) ? current : kNext;
            press = true;
        } else if (key == ' ' && current != kBaseDir) {
            if (current == kAgree) {
                agree = !agree;
            } else if (current == kApache2 && m_Choices.bApache2Present) {
                options.bApache2 = !options.bApache2;
            } else if (current == kZytServer) {
                options.bZytServer = !options.bZytServer;
            } else if (current == kBack || current == kNext || current == kCancel ||
                       current == kDefault) {
                pressed = current;
                press = true;
            }
        } else if (current == kBaseDir) {
            // Printable keys 32 to 255 are appended; other keys leave the path unchanged.
            if ((key == KEY_BACKSPACE || key == 127 || key == 8) && !options.strBaseDir.empty()) {
                options.strBaseDir.pop_back();
            } else if (key >= 32 && key < 256) {
                options.strBaseDir += static_cast<char>(key);
            }
        }
        // Keys that only moved, scrolled, toggled or typed just redraw the page.
        if (!press) {
            continue;
        }
        switch (pressed) {
            case kCancel:
                // Cancel returns 1 without running the installation.
                return 1;
            case kDefault:
                options.strBaseDir = kDefaultBaseDir;
                break;
            case kBack:
                page = static_cast<Page>(page - 1);
                break;
            default:
                // A Next pressed while disabled does nothing.
                if (!nextEnabled) {
                    break;
                }
                // The base directory must exist before the Servers page is shown.
                if (page == kPath && !IsDirectory(options.strBaseDir)) {
                    screen.MessageBox(kInvalidPath, "Invalid path");
                    break;
                }
                // At least one of Apache 2 and zyt-server must be chosen.
                if (page == kServers && !options.bApache2 && !options.bZytServer) {
                    screen.MessageBox("Please, select at least one webserver", "Invalid selection");
                    break;
                }
                page = static_cast<Page>(page + 1);
                break;
        }
    }

    WizardObserver observer(screen);
    // Draws 0% so the progress page is on screen before the core's first move.
    observer.Draw(0);
    ZYTSetupCore core(options, observer);
    const bool ok = core.Run();
    // A run that succeeded but has any of its kOutcomeCount outcomes not marked succeeded returns
    // 2.
    int status = ok ? 0 : 1;
    for (int i = 0; ok && i < ZYTSetupCore::kOutcomeCount; ++i) {
        if (!core.Succeeded(static_cast<ZYTSetupCore::Outcome>(i))) {
            status = 2;
        }
    }
    ZYTWizardScreen::ButtonState buttons;
    buttons.bFinish = true;
    // Any key other than Enter, Space or Escape just redraws the finish page.
    while (true) {
        screen.Page("");
        screen.Text(6, 4, core.FinishText());
        screen.Buttons(buttons, ZYTWizardScreen::kNext);
        screen.Refresh();
        int key = screen.Key();
        if (key == '\n' || key == KEY_ENTER || key == '\r' || key == ' ' || key == 27) {
            return status;
        }
    }
}
