// zyt-setup: installs ZYT from the release folder it lies in.
//
//     zyt-setup                      the wizard, in the terminal
//     zyt-setup --yes --accept-license --base-dir /opt --select zyt-server
//
// Without --yes it runs the wizard (a terminal is needed); with it, it runs
// the same steps from the options, printing the wizard's messages to stderr
// and its progress and finish page to stdout. Exit status: 0 installed, 2
// installed with omissions, 1 failed or refused, 64 a wrong command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZYTInstallPlatform.h"
#include "ZYTInstallServices.h"
#include "ZYTSetupCore.h"
#include "ZYTSetupWizard.h"
#include "ZYTWizardScreen.h"

using namespace zyt_install;

namespace {

// Prints the help to out and returns status, so a caller can return Usage(...) directly: 0 on
// stdout for --help, 64 on stderr for a bad option.
int Usage(FILE* out, int status) {
    std::fprintf(out,
                 "usage: zyt-setup [options]\n"
                 "  --yes                  install without the wizard, from these options\n"
                 "  --accept-license       agree to license.txt (needed with --yes)\n"
                 "  --base-dir DIR         ZYT goes to DIR/Feldravine/ZYT (default /opt)\n"
                 "  --select LIST          web servers to wire, comma separated: apache2,\n"
                 "                         zyt-server (default: every one present)\n"
                 "  --server-user USER     the user the web servers run as (default www-data)\n"
                 "  --address ADDRESS      where the zyt-server service listens (127.0.0.1)\n"
                 "  --port PORT            its port (8080)\n"
                 "  --document-root DIR    its site (default: the product's Site folder)\n"
                 "  --source-dir DIR       the release folder (default: this program's)\n"
                 "  -h, --help             this text\n");
    return status;
}

// The directory this program lies in, with a trailing "/".
std::string ProgramDir() {
    // readlink adds no terminating NUL, so the string is built from the length n, with one byte
    // held back. When the link cannot be read, the current directory "./" is used.
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return "./";
    }
    return WithSlash(ParentDir(std::string(self, static_cast<std::size_t>(n))));
}

// Used only with --yes: messages go to stderr as "caption: text", and progress lines go to stdout.
class PrintingObserver : public ZYTSetupCore::Observer {
public:
    void OnMessage(const std::string& text, const std::string& caption, bool) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    void OnProgress(std::uint32_t position, std::uint32_t range) override {
        // A line is printed only when m_Percent.Moved returns true, showing the percent it fills
        // in.
        unsigned percent = 0;
        if (m_Percent.Moved(position, range, percent)) {
            std::printf("Installation progress: %u%%\n", percent);
        }
    }

private:
    ZYTPercentShown m_Percent;
};

}  // namespace

int main(int argc, char** argv) {
    ZYTSetupWizard::Choices choices;
    choices.options.strSourceDir = ProgramDir();
    choices.options.strBaseDir = "/opt";
    bool yes = false;
    std::string select;
    bool selectGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it. With no argument left
        // it returns false, so the chain falls through to the unknown-or-incomplete error; for
        // example, "--port" as the last argument exits 64.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--yes") {
            yes = true;
        } else if (arg == "--accept-license") {
            choices.bLicenseAccepted = true;
        } else if (arg == "--base-dir" && value(text)) {
            choices.options.strBaseDir = text;
        } else if (arg == "--select" && value(select)) {
            selectGiven = true;
        } else if (arg == "--server-user" && value(text)) {
            choices.options.strServerUser = text;
        } else if (arg == "--address" && value(text)) {
            choices.options.strAddress = text;
        } else if (arg == "--port" && value(text)) {
            // The whole text must be digits in range: "8080x", "", "0" and "65536" are all
            // refused.
            char* end = nullptr;
            unsigned long port = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || port == 0 || port > 65535) {
                std::fprintf(stderr, "zyt-setup: invalid port '%s'\n", text.c_str());
                return 64;
            }
            choices.options.uPort = static_cast<unsigned>(port);
        } else if (arg == "--document-root" && value(text)) {
            choices.options.strDocumentRoot = text;
        } else if (arg == "--source-dir" && value(text)) {
            // Kept with a trailing slash, in the same form ProgramDir returns.
            choices.options.strSourceDir = WithSlash(text);
        } else if (arg == "-h" || arg == "--help") {
            return Usage(stdout, 0);
        } else {
            std::fprintf(stderr, "zyt-setup: unknown or incomplete option '%s'\n", arg.c_str());
            return Usage(stderr, 64);
        }
    }

    // Presence is checked once here and used both to validate --select and to set the wizard's
    // Apache line.
    choices.bApache2Present = ZYTApacheWiring::IsPresent();
    if (selectGiven) {
        choices.options.bApache2 = false;
        choices.options.bZytServer = false;
        // Splits on commas and skips empty names, so "zyt-server," and "apache2,,zyt-server" are
        // accepted. A trailing comma makes start equal size, which yields one last empty name and
        // then the break. An empty --select selects nothing, which --yes then refuses.
        std::string::size_type start = 0;
        while (start <= select.size()) {
            std::string::size_type comma = select.find(',', start);
            std::string name = select.substr(
                start, comma == std::string::npos ? std::string::npos : comma - start);
            if (name == "apache2") {
                // Asking for an absent Apache is a command-line error (64), not an install failure
                // (1).
                if (!choices.bApache2Present) {
                    std::fprintf(stderr, "zyt-setup: Apache 2 (does not appear to be present)\n");
                    return 64;
                }
                choices.options.bApache2 = true;
            } else if (name == "zyt-server") {
                choices.options.bZytServer = true;
            } else if (!name.empty()) {
                std::fprintf(stderr, "zyt-setup: unknown web server '%s'\n", name.c_str());
                return 64;
            }
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    } else {
        // Without --select, Apache is wired when it is present and zyt-server always.
        choices.options.bApache2 = choices.bApache2Present;
        choices.options.bZytServer = true;
    }

    if (!yes) {
        // Both stdin and stdout must be terminals for the wizard to read keys and draw pages.
        if (!::isatty(0) || !::isatty(1)) {
            std::fprintf(stderr,
                         "zyt-setup: the wizard needs a terminal; use --yes to install "
                         "from the options\n");
            return 64;
        }
        return ZYTSetupWizard(choices).Run();
    }

    // These three checks match the wizard's refusals on its license, directory and web-server
    // pages, and each ends with status 1.
    if (!choices.bLicenseAccepted) {
        std::fprintf(stderr, "License Agreement: I agree was not checked (--accept-license)\n");
        return 1;
    }
    if (!IsDirectory(choices.options.strBaseDir)) {
        std::fprintf(stderr, "Invalid path: %s\n", ZYTSetupWizard::kInvalidPath);
        return 1;
    }
    if (!choices.options.bApache2 && !choices.options.bZytServer) {
        std::fprintf(stderr, "Invalid selection: Please, select at least one webserver\n");
        return 1;
    }
    PrintingObserver observer;
    ZYTSetupCore core(choices.options, observer);
    bool ok = core.Run();
    // The finish text is printed whether or not the core run succeeded.
    std::printf("%s\n", core.FinishText().c_str());
    if (!ok) {
        return 1;
    }
    // Outcomes are numbered 0 to kOutcomeCount - 1; any one that did not succeed turns a completed
    // install into status 2.
    for (int i = 0; i < ZYTSetupCore::kOutcomeCount; ++i) {
        if (!core.Succeeded(static_cast<ZYTSetupCore::Outcome>(i))) {
            return 2;
        }
    }
    return 0;
}
