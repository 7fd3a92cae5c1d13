// zyt-uninstall: removes the installation that zyt-setup recorded.
//
//     zyt-uninstall          the wizard, in the terminal
//     zyt-uninstall --yes    the same removal without questions
//
// After a removal that ran to its end a clean-up script, started detached,
// deletes the uninstaller and the emptied directories once this program has
// ended. Exit status: 0 removed, 2 removed with omissions, 1 nothing found
// or cancelled, 64 a wrong command line.
#include <curses.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ZYTInstallPlatform.h"
#include "ZYTUninstallCore.h"
#include "ZYTWizardScreen.h"

using namespace zyt_install;

namespace {

// Shown in the Warning box each time Enter is pressed with Next focused; answering No redraws the
// welcome page instead of removing anything.
const char kQuestion[] =
    "Before you uninstall ZYT, make sure you have stopped your web server(s).\n\n"
    "Do you want to proceed with the uninstall?";

// Used for the --yes run: a line is printed only when m_Percent.Moved returns true and fills
// percent, so not every progress report yields a line.
class PrintingObserver : public ZYTUninstallCore::Observer {
public:
    void OnProgress(std::uint32_t position, std::uint32_t range) override {
        unsigned percent = 0;
        if (m_Percent.Moved(position, range, percent)) {
            std::printf("Uninstall progress: %u%%\n", percent);
        }
    }

private:
    ZYTPercentShown m_Percent;
};

class WizardObserver : public ZYTUninstallCore::Observer {
public:
    explicit WizardObserver(ZYTWizardScreen& screen) : m_Screen(screen) {}
    // Also called directly with 0 so the progress page is on screen before the core starts
    // reporting.
    void Draw(unsigned percent) {
        m_Screen.ProgressPage("Removing files and other components.",
                              "Please wait while ZYT is being removed...",
                              "Uninstall progress:", percent);
    }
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

// Terminals send Enter as newline, carriage return or the curses KEY_ENTER code, so all three
// count.
bool IsEnter(int key) {
    return key == '\n' || key == '\r' || key == KEY_ENTER;
}

// The welcome page until Next is answered Yes (true) or Cancel (false).
bool Welcome(ZYTWizardScreen& screen) {
    ZYTWizardScreen::Button focus = ZYTWizardScreen::kNext;
    while (true) {
        screen.Page("");
        screen.Text(6, 4, "This utility will uninstall\nQuillet Engine v1.6\nfrom your system.");
        ZYTWizardScreen::ButtonState buttons;
        buttons.bNext = true;
        buttons.bCancel = true;
        screen.Buttons(buttons, focus);
        screen.Refresh();
        int key = screen.Key();
        // With only two buttons, any of these keys flips the focus to the other one.
        if (key == '\t' || key == KEY_BTAB || key == KEY_LEFT || key == KEY_RIGHT) {
            focus =
                focus == ZYTWizardScreen::kNext ? ZYTWizardScreen::kCancel : ZYTWizardScreen::kNext;
        } else if (key == 27 || (IsEnter(key) && focus == ZYTWizardScreen::kCancel)) {
            return false;
        } else if (IsEnter(key) && screen.MessageBox(kQuestion, "Warning", true)) {
            return true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool yes = false;
    std::string tempDir = EnvOr("TMPDIR", "/tmp");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--yes") {
            yes = true;
        } else if (arg == "--temp-dir" && i + 1 < argc) {
            tempDir = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf(
                "usage: zyt-uninstall [--yes] [--temp-dir DIR]\n"
                "  --yes            remove without the wizard and its question\n"
                "  --temp-dir DIR   where the clean-up script runs from "
                "(default $TMPDIR or /tmp)\n");
            return 0;
        } else {
            std::fprintf(stderr, "zyt-uninstall: unknown or incomplete option '%s'\n", arg.c_str());
            return 64;
        }
    }

    // Stays 1 on any path that returns before a removal has run.
    int status = 1;
    bool cleanUp = false;
    std::string scriptPath;
    if (yes) {
        PrintingObserver observer;
        ZYTUninstallCore core(observer);
        core.Run();
        std::printf("%s\n", core.FinishText().c_str());
        // StartCleanUp is tried only after a successful removal; it fills scriptPath, which is
        // printed below when it returns true.
        cleanUp = core.Succeeded() && core.StartCleanUp(tempDir, &scriptPath);
        // A failed removal gives 1; a successful one whose finish text contains "omissions" gives
        // 2; otherwise 0.
        status = !core.Succeeded()                                          ? 1
                 : core.FinishText().find("omissions") != std::string::npos ? 2
                                                                            : 0;
    } else {
        // Both standard input and standard output must be terminals; the check runs before any
        // screen is created.
        if (!::isatty(0) || !::isatty(1)) {
            std::fprintf(stderr,
                         "zyt-uninstall: the wizard needs a terminal; use --yes to "
                         "remove without it\n");
            return 64;
        }
        ZYTWizardScreen screen("ZYT Uninstall", "ZYT Engine Uninstall");
        // Cancelling here returns 1 before the core is even constructed, so nothing is removed.
        if (!Welcome(screen)) {
            return 1;
        }
        WizardObserver observer(screen);
        observer.Draw(0);
        ZYTUninstallCore core(observer);
        core.Run();
        status = !core.Succeeded()                                          ? 1
                 : core.FinishText().find("omissions") != std::string::npos ? 2
                                                                            : 0;
        ZYTWizardScreen::ButtonState buttons;
        buttons.bFinish = true;
        // key starts at 0, which is none of the closing keys, so the finish page is drawn at least
        // once; it is redrawn until Enter, space or Escape arrives.
        for (int key = 0; !IsEnter(key) && key != ' ' && key != 27;) {
            screen.Page("");
            screen.Text(6, 4, core.FinishText());
            screen.Buttons(buttons, ZYTWizardScreen::kNext);
            screen.Refresh();
            key = screen.Key();
        }
        // The script starts once the wizard has closed.
        cleanUp = core.Succeeded() && core.StartCleanUp(tempDir, &scriptPath);
    }
    // Printed after the wizard screen object has gone out of its scope.
    if (cleanUp) {
        std::printf("Clean-up script: %s\n", scriptPath.c_str());
    }
    return status;
}
