// zyt-console: edits the engine's zyt.conf and makes a running engine take it.
//
// Without a command it shows the form in the terminal; with one it does the
// same work for scripts (see Usage below). Exit status: 0 done, 1 a value is
// invalid (nothing saved), 2 the settings file could not be written, 3 saved
// but the running engine could not be told, 4 the help page cannot be read,
// 64 a wrong command line.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ZYTConsole.h"
#include "ZYTConsoleScreen.h"
#include "ZYTHelpText.h"

namespace {

// Named exit statuses beside 0. They match the exit list printed in kUsage, and Report maps
// console outcomes onto the first three.
const int kExitInvalid = 1;
const int kExitSaveFailed = 2;
const int kExitNotNotified = 3;
const int kExitNoHelp = 4;
const int kExitUsage = 64;

// Printed to stdout for -h or --help, and to stderr after every command-line problem.
const char kUsage[] =
    "usage: zyt-console [--engine-dir DIR] [COMMAND [ARGS...]]\n"
    "\n"
    "Edits zyt.conf in the engine directory DIR (default: the current directory)\n"
    "and makes an engine running from there reload it.\n"
    "\n"
    "Without a command the console's form opens in the terminal. Commands:\n"
    "  show                     print the eleven settings as the console loads them\n"
    "  set KEY VALUE...         change settings, then OK: check, save, notify\n"
    "  add KEY DIR...           add directories to INCLUDE, LIB or PATH, then OK\n"
    "  ok [KEY VALUE...]        OK: without changes nothing is written\n"
    "  apply [KEY VALUE...]     Apply: check, save and notify even without changes\n"
    "  reload                   only tell the running engine to reload zyt.conf\n"
    "  help                     print the console's help page as text\n"
    "\n"
    "KEY is a key of zyt.conf: EnginePath ModulesPath INCLUDE LIB PATH\n"
    "SessionManagerPath AppManagerPath CompilerCmdLine LinkerCmdLine\n"
    "ModulePoolingTime CheckSourceCode (True or False).\n"
    "\n"
    "Exit status: 0 done, 1 a value is invalid, 2 the settings could not be\n"
    "saved, 3 saved but the running engine could not be notified, 4 the help\n"
    "page cannot be read, 64 a wrong command line.\n";

// Prints the problem only when there is one, but always prints the usage text, and always yields
// 64.
int Usage(const std::string& strProblem) {
    if (!strProblem.empty()) {
        std::fprintf(stderr, "zyt-console: %s\n", strProblem.c_str());
    }
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// A message is printed whenever it has text, even when the result is DONE. A result outside the
// four listed cases falls through to 0.
int Report(const ZYTConsoleOutcome& outcome) {
    if (!outcome.message.strText.empty()) {
        std::fprintf(stderr, "%s: %s\n", outcome.message.strCaption.c_str(),
                     outcome.message.strText.c_str());
    }
    switch (outcome.result) {
        case ZYTConsoleResult::DONE:
            return 0;
        case ZYTConsoleResult::INVALID:
            return kExitInvalid;
        case ZYTConsoleResult::SAVE_FAILED:
            return kExitSaveFailed;
        case ZYTConsoleResult::NOT_NOTIFIED:
            return kExitNotNotified;
    }
    return 0;
}

// The check box from the command line: True or False in any letter case.
bool ParseCheck(const std::string& strValue, bool& bCheck) {
    // Only ASCII a-z are upper-cased, so "tRuE" becomes "TRUE" and yields true. "yes" sets bCheck
    // to false and returns false, so bCheck is written even when the value is rejected.
    std::string strUpper;
    for (char c : strValue) {
        strUpper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    bCheck = strUpper == "TRUE";
    return bCheck || strUpper == "FALSE";
}

// Types KEY VALUE pairs into the console's fields, or with bAdd adds each
// directory through the list field's chooser. An empty result is success,
// else the problem.
std::string Edit(ZYTConsole& console, const std::vector<std::string>& args, bool bAdd) {
    // An odd count is rejected before any field is touched. For example, "set LIB /a PATH" changes
    // nothing.
    if (args.size() % 2 != 0) {
        return bAdd ? "add takes pairs of KEY and DIR"
                    : "the settings come as pairs of KEY and VALUE";
    }
    // Pairs are applied in order, so a bad later pair returns after earlier pairs were typed. Main
    // then stops with Usage and never calls Ok or Apply.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& strKey = args[i];
        const std::string& strValue = args[i + 1];
        // FIELD_COUNT is the not-found value here, so it must be ruled out before calling
        // GetConsoleField.
        std::uint32_t dwField = FindConsoleField(strKey);
        if (bAdd) {
            // The short-circuit keeps GetConsoleField from being called with FIELD_COUNT for an
            // unknown key.
            if (dwField == FIELD_COUNT ||
                GetConsoleField(dwField).chooser != ZYTConsoleChooser::ADD_DIRECTORY) {
                return "directories are added to INCLUDE, LIB or PATH, not to " + strKey;
            }
            console.Choose(dwField, strValue);
        } else if (strKey == kConsoleCheckKey) {
            bool bCheck;
            if (!ParseCheck(strValue, bCheck)) {
                return std::string(kConsoleCheckKey) + " is True or False, not " + strValue;
            }
            console.SetCheck(bCheck);
        } else if (dwField != FIELD_COUNT) {
            console.SetText(dwField, strValue);
        } else {
            return "unknown setting " + strKey;
        }
    }
    return std::string();
}

// The check prints as True or False, the spelling ParseCheck accepts, so each printed line's value
// can be passed back through set.
void Show(const ZYTConsole& console) {
    const ZYTConsoleValues& values = console.GetValues();
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        std::printf("%s = %s\n", GetConsoleField(i).pszKey, values.strText[i].c_str());
    }
    std::printf("%s = %s\n", kConsoleCheckKey, values.bCheckSourceCode ? "True" : "False");
}

// The page is wrapped at 78 columns. An unreadable page yields exit 4 with its path on stderr.
int PrintHelp(const ZYTConsole& console) {
    std::string strHtml;
    if (!ReadHelpFile(console.GetHelpPath(), strHtml)) {
        std::fprintf(stderr, "zyt-console: the help page %s cannot be read\n",
                     console.GetHelpPath().c_str());
        return kExitNoHelp;
    }
    for (const std::string& strLine : HelpTextFromHtml(strHtml, 78)) {
        std::printf("%s\n", strLine.c_str());
    }
    return 0;
}

int Main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string strEngineDir;
    std::size_t i = 0;
    // Options are taken only before the command: the first argument not starting with '-' ends
    // option parsing. A lone "-" counts as an unknown option.
    for (; i < args.size() && args[i].compare(0, 1, "-") == 0; ++i) {
        if (args[i] == "-h" || args[i] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // "--engine-dir" given as the last argument has no value, fails the "--engine-dir=" test
        // too, and ends as an unknown option.
        if (args[i] == "--engine-dir" && i + 1 < args.size()) {
            strEngineDir = args[++i];
        } else if (args[i].compare(0, 13, "--engine-dir=") == 0) {
            strEngineDir = args[i].substr(13);
        } else {
            return Usage("unknown option " + args[i]);
        }
    }
    ZYTConsole console(strEngineDir);
    // With no command left, the interactive form runs and its own result becomes the exit status.
    if (i == args.size()) {
        return RunConsoleScreen(console);
    }
    const std::string strCommand = args[i];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        args.end());
    if (strCommand == "show" || strCommand == "reload" || strCommand == "help") {
        if (!rest.empty()) {
            return Usage(strCommand + " takes no arguments");
        }
        if (strCommand == "show") {
            Show(console);
            return 0;
        }
        // reload neither edits nor saves; it only notifies the engine in the console's engine
        // directory.
        return strCommand == "help" ? PrintHelp(console)
                                    : Report(NotifyConsoleEngine(console.GetEngineDir()));
    }
    if (strCommand != "set" && strCommand != "add" && strCommand != "ok" && strCommand != "apply") {
        return Usage("unknown command " + strCommand);
    }
    // ok and apply may run with no pairs, but set and add need at least one.
    if ((strCommand == "set" || strCommand == "add") && rest.empty()) {
        return Usage(strCommand + " needs at least one KEY and value");
    }
    std::string strProblem = Edit(console, rest, strCommand == "add");
    if (!strProblem.empty()) {
        return Usage(strProblem);
    }
    // set, add and ok all finish through Ok; only apply goes through Apply, which per kUsage saves
    // even without changes.
    return Report(strCommand == "apply" ? console.Apply() : console.Ok());
}

}  // namespace

// Only std::bad_alloc is caught, and it exits with 1, the same status as an invalid value.
int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Out of memory.\n");
        return kExitInvalid;
    }
}
