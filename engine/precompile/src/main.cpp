// zyt-precompile: builds every page of a site before a server serves it. See
// --help.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ZYTSitePrecompiler.h"

namespace {

const char kUsage[] =
    "Usage: zyt-precompile [--engine-dir DIR] SITE-DIR [--app PREFIX=DIR]...\n"
    "\n"
    "Builds the module of every .zyt page below SITE-DIR (the document root) and\n"
    "below the directory of each further application, with the settings of the\n"
    "engine (zyt.conf) in DIR, so that a server started afterwards with the same\n"
    "settings loads every page without compiling it. Pages already current are\n"
    "skipped.\n"
    "\n"
    "  --engine-dir DIR     the directory of zyt.conf (default: the build's library\n"
    "                       folder beside the program, ../lib/)\n"
    "  --app PREFIX=DIR     an application at URL prefix PREFIX served from DIR\n"
    "  --plain              one line per page even on a terminal\n"
    "  --help               this text\n"
    "\n"
    "Exit status: 0 when every page is built, 1 when a page failed (its errors\n"
    "are listed on the page's own lines), 2 when nothing could be run.\n";

// The build puts programs in bin/ and the engine with its zyt.conf in lib/.
std::string DefaultEngineDir() {
    // readlink does not terminate the buffer, so the string is built from the returned length n. A
    // failure falls back to "./", the current directory.
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return "./";
    }
    std::string exe(buffer, static_cast<std::size_t>(n));
    // For example, "/opt/zyt/bin/zyt-precompile" gives "/opt/zyt/bin/../lib/".
    return exe.substr(0, exe.rfind('/') + 1) + "../lib/";
}

// Command-line problems exit with NOT_RUN, the same status Run uses when it cannot start.
int Usage(const char* problem) {
    std::fprintf(stderr, "zyt-precompile: %s\nTry 'zyt-precompile --help'.\n", problem);
    return ZYTSitePrecompiler::NOT_RUN;
}

}  // namespace

int main(int argc, char** argv) {
    ZYTSitePrecompiler::Options options;
    options.engineDir = DefaultEngineDir();
    // The bar is the default only when stdout is a terminal; --plain turns it off anywhere on the
    // line.
    options.bar = ::isatty(STDOUT_FILENO) != 0;
    std::string site;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--plain") {
            options.bar = false;
        } else if (arg == "--engine-dir" || arg == "--app") {
            if (i + 1 >= argc) {
                return Usage((arg + " needs a value").c_str());
            }
            const std::string value = argv[++i];
            if (arg == "--engine-dir") {
                // A "/" is appended because Run joins engineDir and "zyt.conf" directly. An empty
                // value stays empty, so zyt.conf is looked for in the current directory.
                options.engineDir = value.empty() || value.back() == '/' ? value : value + "/";
                continue;
            }
            const std::size_t eq = value.find('=');
            std::string prefix = value.substr(0, eq);
            // Trailing slashes are trimmed but one character is kept: "/shop/=/srv" becomes
            // "/shop", while "/" stays "/" and is rejected below.
            while (prefix.size() > 1 && prefix.back() == '/') {
                prefix.pop_back();
            }
            if (eq == std::string::npos || prefix.empty() || prefix[0] != '/' || prefix == "/") {
                return Usage("--app takes PREFIX=DIR with a prefix such as /shop");
            }
            // The directory is kept as given, and Run makes it canonical.
            options.applications.push_back({prefix, value.substr(eq + 1)});
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (site.empty()) {
            site = arg;
        } else {
            return Usage("only one SITE-DIR");
        }
    }
    if (site.empty()) {
        return Usage("SITE-DIR is missing");
    }
    // The site goes first with prefix "", making it application 0, the document root.
    options.applications.insert(options.applications.begin(), {"", site});
    return ZYTSitePrecompiler::Run(options, stdout);
}
