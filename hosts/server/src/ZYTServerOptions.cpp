/*
 * Parses the server's settings from the command line and from configuration files, both driven by
 * one table of options. Each Option holds a long name, an optional short name, the name of its
 * value (null for a flag), help text, and a setter that parses and stores the value and returns
 * false when the value is invalid. Parse walks argv, accepting --name, --name=value, -x value and
 * -c or --config FILE, which ReadFile reads in place as name = value lines. Later settings
 * overwrite earlier ones, except app, which adds one more. Usage builds the --help text from the
 * same table.
 */
#include "ZYTServerOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace {

const char kVersion[] = "zyt-server 0.1.0";
// Upper bound both for --workers and for AutoWorkers.
const std::uint32_t kMaxWorkers = 256;

std::string Trim(const std::string& s) {
    // Strips spaces, tabs, CR and LF at both ends, so lines from a CRLF file lose the CR that
    // getline leaves; text made only of blanks becomes empty.
    const char* blanks = " \t\r\n";
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A relative directory named in a configuration file is relative to the
// file; on the command line it is relative to the working directory, which
// the caller expresses with an empty base.
std::string Resolve(const std::string& path, const std::string& base) {
    // Absolute and empty paths pass unchanged. ReadFile's base ends in "/", so "pages" named in
    // "conf/zyt.conf" becomes "conf/pages".
    if (base.empty() || path.empty() || path[0] == '/') {
        return path;
    }
    return base + path;
}

bool ParseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& value,
                   bool bSuffixes) {
    // A leading digit is required, so strtoull never sees a sign or a blank ("-1" would otherwise
    // wrap to a huge value), and errno catches numbers beyond unsigned long long. The rest must be
    // empty, or a single suffix letter where suffixes are allowed: "16k" gives 16384 and "16kb"
    // fails.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0) {
        return false;
    }
    std::string suffix = end;
    std::uint64_t factor = 1;
    if (bSuffixes && (suffix == "k" || suffix == "K")) {
        factor = 1024;
    } else if (bSuffixes && (suffix == "m" || suffix == "M")) {
        factor = 1024 * 1024;
    } else if (bSuffixes && (suffix == "g" || suffix == "G")) {
        factor = 1024 * 1024 * 1024;
    } else if (!suffix.empty()) {
        return false;
    }
    // Comparing with max / factor refuses overflow before multiplying. With max 0xFFFFFFFE, "4g"
    // is refused because 4 > 3, while "1m" passes a max of 1048576 because 1 > 1 is false.
    if (n > max / factor) {
        return false;
    }
    value = n * factor;
    return true;
}

bool ParseSeconds(const std::string& text, double& value) {
    // Requiring a leading digit or "." rules out signs, blanks and words such as "inf" or "nan".
    // The whole text must be read and the result must be finite, above 0 and at most 86400: "0.5"
    // passes, while "0" and "1e9" fail.
    if (text.empty() || (text[0] != '.' && (text[0] < '0' || text[0] > '9'))) {
        return false;
    }
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // A day is far more than any of the time-outs needs and keeps the
    // conversions to milliseconds well inside their range.
    if (*end != 0 || !std::isfinite(d) || d <= 0 || d > 86400) {
        return false;
    }
    value = d;
    return true;
}

// One row of the table; Parse, ReadFile and Usage all read the same rows, so a new row gives a
// command-line option, a file setting and its help text at once.
struct Option {
    const char* name;   // long name, also the key in a configuration file
    char shortName;     // 0 when none
    const char* value;  // the value's name in --help; null for a flag
    const char* help;
    // Applies the value; base is the directory relative paths start from.
    std::function<bool(ZYTServerOptions&, const std::string& value, const std::string& base)> set;
};

template <typename T>
std::function<bool(ZYTServerOptions&, const std::string&, const std::string&)> Size(
    T ZYTServerOptions::*field, std::uint64_t min, std::uint64_t max, bool bSuffixes) {
    // The value must parse within max, with suffixes if allowed, and be at least min; the field
    // changes only when the value is accepted.
    return [=](ZYTServerOptions& o, const std::string& v, const std::string&) {
        std::uint64_t n = 0;
        if (!ParseUnsigned(v, max, n, bSuffixes) || n < min) {
            return false;
        }
        o.*field = static_cast<T>(n);
        return true;
    };
}

std::function<bool(ZYTServerOptions&, const std::string&, const std::string&)> Seconds(
    double ZYTServerOptions::*field) {
    // ParseSeconds writes the field only on success, so a refused value leaves the earlier setting
    // in place.
    return [=](ZYTServerOptions& o, const std::string& v, const std::string&) {
        return ParseSeconds(v, o.*field);
    };
}

const std::vector<Option>& Options() {
    // A function-local static, built once on first use and kept for the program's run, so FindLong
    // and FindShort can return pointers into it; the order here is the order in --help.
    static const std::vector<Option> options = {
        {"address", 'b', "ADDRESS",
         "Address to listen on (default 127.0.0.1). Use 0.0.0.0 to accept connections from other "
         "machines.",
         [](ZYTServerOptions& o, const std::string& v, const std::string&) {
             o.address = v;
             // The empty value is still stored, but returning false makes Parse or ReadFile fail;
             // the other path and text settings below follow the same rule.
             return !v.empty();
         }},
        {"port", 'p', "PORT", "Port to listen on (default 8080); 0 picks a free port.",
         Size(&ZYTServerOptions::port, 0, 65535, false)},
        {"root", 'r', "DIR",
         "Document root, served as the root application \"/LM/W3SVC/1/ROOT\" (default: the "
         "working directory).",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             // Relative to the working directory on the command line and to the file's directory
             // in a configuration file.
             o.root = Resolve(v, base);
             return !v.empty();
         }},
        {"app", 'a', "PREFIX=DIR",
         "Adds an application: URLs under PREFIX (for example /shop) are served from DIR, and its "
         "metabase path is \"/LM/W3SVC/1/ROOT\" + PREFIX. May be given more than once.",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             // Splits at the first "=", so DIR may contain "=" but PREFIX may not, and neither
             // side may be empty. Trailing slashes are cut down to one character at least
             // ("/shop/" gives "/shop"), then the prefix must start with "/" and not be "/" alone.
             // Example: "/shop/=srv" in a file in "conf/" gives prefix "/shop" and directory
             // "conf/srv".
             std::size_t equals = v.find('=');
             if (equals == std::string::npos || equals == 0 || equals + 1 == v.size()) {
                 return false;
             }
             ZYTServerApplication app{v.substr(0, equals), Resolve(v.substr(equals + 1), base)};
             while (app.prefix.size() > 1 && app.prefix.back() == '/') {
                 app.prefix.pop_back();
             }
             if (app.prefix[0] != '/' || app.prefix == "/") {
                 return false;
             }
             o.applications.push_back(app);
             return true;
         }},
        {"extension", 'e', "FILE",
         "The extension to load (default: ZYT.so in the build's lib folder beside this "
         "program). The engine reads the zyt.conf found beside it.",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             o.extension = Resolve(v, base);
             return !v.empty();
         }},
        {"no-extension", 0, nullptr,
         "Load no extension: serve static files only and answer \".zyt\" requests with 503.",
         [](ZYTServerOptions& o, const std::string&, const std::string&) {
             // Flags only turn a setting on: in a file, "false" or "no" is refused by ReadFile and
             // does not turn it off.
             o.noExtension = true;
             return true;
         }},
        {"production", 0, nullptr,
         "Answer page errors as in production: visitors get the plain error page, without "
         "compiler output, generated source or server paths; the details go to the error log "
         "(standard error). Development answers are the default. Sets ZYT_PRODUCTION=1 for the "
         "extension.",
         [](ZYTServerOptions& o, const std::string&, const std::string&) {
             o.production = true;
             return true;
         }},
        {"threads", 't', "N",
         "Threads that serve connections and run pages (default: twice the processors, at least "
         "4). A page runs on the thread that read its request.",
         Size(&ZYTServerOptions::threads, 1, 1024, false)},
        {"page-threads", 0, "N",
         "Threads started beyond --threads while pages hold threads for long (waiting for their "
         "build, or slow), so that static files and loaded pages keep answering (default 128, "
         "at most); they end once not needed.",
         Size(&ZYTServerOptions::pageThreads, 0, 4096, false)},
        {"max-connections", 0, "N",
         "Connections held at once (default 1024); further ones are answered 503 and closed.",
         Size(&ZYTServerOptions::maxConnections, 1, 1000000, false)},
        {"max-header-size", 0, "BYTES",
         "Largest request header, request line included (default 16k); larger ones are answered "
         "431.",
         Size(&ZYTServerOptions::maxHeaderSize, 256, 1024 * 1024, true)},
        {"max-body-size", 0, "BYTES",
         "Largest request body (default 32m, at most 4g less one byte); larger ones are answered "
         "413.",
         Size(&ZYTServerOptions::maxBodySize, 0, 0xFFFFFFFEull, true)},
        {"preread", 0, "BYTES",
         "Body bytes handed to a page with the request (default 48k); it reads the rest with "
         "ReadClient. Every body is received completely before the page runs.",
         Size(&ZYTServerOptions::preread, 0, 64 * 1024 * 1024, true)},
        {"response-buffer", 0, "BYTES",
         "Response bytes held to send with a Content-Length when the page ends (default 1m); a "
         "longer response is streamed with chunked encoding.",
         Size(&ZYTServerOptions::responseBuffer, 0, 1024 * 1024 * 1024, true)},
        {"header-timeout", 0, "SECONDS",
         "Time for a request header to arrive once it began (default 10); a slow client is "
         "answered 408 and closed.",
         Seconds(&ZYTServerOptions::headerTimeout)},
        {"idle-timeout", 0, "SECONDS",
         "Time a kept-alive connection may wait for its next request (default 30).",
         Seconds(&ZYTServerOptions::idleTimeout)},
        {"io-timeout", 0, "SECONDS",
         "Time for each step of receiving a body or sending a response (default 30); a client "
         "that stalls longer is closed.",
         Seconds(&ZYTServerOptions::ioTimeout)},
        {"stop-timeout", 0, "SECONDS",
         "On SIGINT or SIGTERM: time running requests get to finish before their connections are "
         "closed (default 10).",
         Seconds(&ZYTServerOptions::stopTimeout)},
        // Worker processes.
        {"workers", 'w', "N",
         "Worker processes that load the extension and serve connections (default 1; \"auto\": "
         "one per processor). A small supervisor process owns the listening socket, runs no page "
         "and starts a new worker at once when one dies. Sessions and application values live "
         "in each worker's memory: with several workers a visitor's requests may meet different "
         "values, and a worker that dies loses its own.",
         [](ZYTServerOptions& o, const std::string& v, const std::string&) {
             std::uint64_t n = 0;
             // "auto" is checked first because it has no digit; numbers must run from 1 to
             // kMaxWorkers.
             if (v == "auto") {
                 o.workers = ZYTServerOptions::AutoWorkers();
                 return true;
             }
             if (!ParseUnsigned(v, kMaxWorkers, n, false) || n < 1) {
                 return false;
             }
             o.workers = static_cast<std::uint32_t>(n);
             return true;
         }},
        {"page-timeout", 0, "SECONDS",
         "A page that runs longer (waiting in Application.Lock included) is answered 503, or its "
         "connection closed when its header went out; its worker stops accepting, a new one "
         "takes over, and the old one ends once its other requests are done or the stop "
         "time-out passed (default 60; 0 turns the limit off).",
         [](ZYTServerOptions& o, const std::string& v, const std::string&) {
             // Only the exact text "0" turns the limit off; ParseSeconds refuses "0.0" and "00",
             // so those are invalid.
             if (v == "0") {
                 o.pageTimeout = 0;
                 return true;
             }
             return ParseSeconds(v, o.pageTimeout);
         }},
        {"access-log", 'l', "FILE",
         "Access log in the common log format: a file to append to, \"-\" for standard output "
         "(default), \"off\" for none.",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             // "-" and "off" are kept as words instead of being resolved as paths; anything else
             // is a file path.
             o.accessLog = (v == "-" || v == "off") ? v : Resolve(v, base);
             return !v.empty();
         }},
        {"temp-dir", 0, "DIR",
         "Where request bodies too large for memory are kept while a page runs (default $TMPDIR, "
         "else /tmp).",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             o.tempDir = Resolve(v, base);
             return !v.empty();
         }},
        {"max-connections-per-ip", 0, "N",
         "Connections one client address may hold at once (default 0: no limit of its own); "
         "further ones are answered 503 and closed.",
         Size(&ZYTServerOptions::maxConnectionsPerIp, 0, 1000000, false)},
        {"error-log", 0, "FILE",
         "Error log, one line per refused request or connection with the client's address and "
         "the cause, at most one line a second per cause: a file to append to, \"-\" for "
         "standard error (default), \"off\" for none.",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             // As with the access log, "-" and "off" stay words and any other value is resolved as
             // a path.
             o.errorLog = (v == "-" || v == "off") ? v : Resolve(v, base);
             return !v.empty();
         }},
        {"allow-dot-files", 0, nullptr,
         "Serve files and directories whose name starts with \".\" (\".env\", \".git/\"); "
         "by default they are answered 404 (\".well-known\" is always served).",
         [](ZYTServerOptions& o, const std::string&, const std::string&) {
             o.allowDotFiles = true;
             return true;
         }},
        {"trusted-proxy", 0, "ADDRESS",
         "A reverse proxy in front of the server: requests from this address alone have their "
         "client address (REMOTE_ADDR) and scheme (HTTPS) taken from X-Forwarded-For and "
         "X-Forwarded-Proto.",
         [](ZYTServerOptions& o, const std::string& v, const std::string&) {
             o.trustedProxy = v;
             return !v.empty();
         }},
        {"tls-cert", 0, "FILE",
         "Serve HTTPS instead of HTTP: the server's certificate, then any intermediate "
         "certificates, in PEM. Needs --tls-key. TLS 1.2 and 1.3 only. SIGHUP reads both files "
         "again; when they cannot be used, the server keeps the certificate it has.",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             o.tlsCert = Resolve(v, base);
             return !v.empty();
         }},
        {"tls-key", 0, "FILE",
         "The private key of --tls-cert, in PEM without a pass phrase; it should be readable by "
         "the server's user alone.",
         [](ZYTServerOptions& o, const std::string& v, const std::string& base) {
             o.tlsKey = Resolve(v, base);
             return !v.empty();
         }},
    };
    return options;
}

const Option* FindLong(const std::string& name) {
    // Exact match of the long name; "config" has no row, because Parse handles it before calling
    // this.
    for (const Option& option : Options()) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

const Option* FindShort(char name) {
    for (const Option& option : Options()) {
        // Rows without a short name hold 0 and are skipped; Parse handles "-c" itself.
        if (option.shortName != 0 && name == option.shortName) {
            return &option;
        }
    }
    return nullptr;
}

// Word-wraps text into lines of at most width characters, each indented.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width) {
    // Splits at each single space, and a word longer than the width gets a line of its own instead
    // of being cut. A line breaks when indent, line, one space and the next word would pass width;
    // with indent 8 and width 79, a line holds at most 71 characters of text. Two spaces in a row
    // give an empty word, kept as an extra space.
    std::string out;
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = text.substr(pos, end - pos);
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        pos = end + 1;
    }
    if (!line.empty()) {
        out += std::string(indent, ' ') + line + "\n";
    }
    return out;
}

}  // namespace

std::uint32_t ZYTServerOptions::AutoWorkers() {
    // hardware_concurrency returns 0 when the count is unknown, which gives 1; otherwise the count
    // is used, capped at kMaxWorkers.
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (n > kMaxWorkers ? kMaxWorkers : n);
}

std::uint32_t ZYTServerOptions::DefaultThreads() {
    // Twice the processors, at least 4: 0 (unknown) or 1 gives 4, and 8 gives 16.
    unsigned n = std::thread::hardware_concurrency();
    return n * 2 < 4 ? 4 : n * 2;
}

ZYTServerOptions::ParseResult ZYTServerOptions::Parse(int argc, const char* const* argv,
                                                      ZYTServerOptions& options,
                                                      std::string& error) {
    // Arguments are handled left to right, so later ones override earlier ones and a --config file
    // applies at its position. -h and --version return as soon as they are reached, without
    // looking at the arguments after them.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            return HELP;
        }
        if (arg == "--version") {
            return VERSION;
        }
        std::string value;
        bool bHasValue = false;
        const Option* option = nullptr;
        bool bConfig = false;
        // --name=value splits at the first "=", so the value may itself hold one
        // (--app=/shop=/srv). A short option must be exactly two characters, with its value in the
        // next argument: "-p8080" is an unexpected argument, and "--" alone is an unknown option.
        if (arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            std::size_t equals = name.find('=');
            if (equals != std::string::npos) {
                value = name.substr(equals + 1);
                bHasValue = true;
                name.resize(equals);
            }
            bConfig = name == "config";
            option = bConfig ? nullptr : FindLong(name);
            if (option == nullptr && !bConfig) {
                error = "unknown option " + arg;
                return FAILED;
            }
        } else if (arg.size() == 2 && arg[0] == '-') {
            bConfig = arg[1] == 'c';
            option = bConfig ? nullptr : FindShort(arg[1]);
            if (option == nullptr && !bConfig) {
                error = "unknown option " + arg;
                return FAILED;
            }
        } else {
            error = "unexpected argument " + arg;
            return FAILED;
        }
        // Without "=", a valued option takes the next argument whatever it looks like, so "--root
        // --port" sets root to "--port". A flag given "=" is refused, even "=true", unlike in a
        // file.
        bool bTakesValue = bConfig || option->value != nullptr;
        if (bTakesValue && !bHasValue) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return FAILED;
            }
            value = argv[++i];
        } else if (!bTakesValue && bHasValue) {
            error = "option " + arg + " takes no value";
            return FAILED;
        }
        if (bConfig) {
            if (!ReadFile(value, options, error)) {
                return FAILED;
            }
        } else if (!option->set(options, value, "")) {
            error = "invalid value for --" + std::string(option->name) + ": \"" + value + "\"";
            return FAILED;
        }
    }
    // Checked once after all arguments and files, so the certificate and key may come from
    // different places; having one without the other fails.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return FAILED;
    }
    return RUN;
}

bool ZYTServerOptions::ReadFile(const std::string& file, ZYTServerOptions& options,
                                std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the configuration file " + file;
        return false;
    }
    // base is the file's directory with its trailing "/", or "./" for a bare name, so each
    // relative path in the file gets a prefix: "docs" in "site.conf" gives "./docs".
    std::string base;
    std::size_t slash = file.rfind('/');
    if (slash != std::string::npos) {
        base = file.substr(0, slash + 1);
    } else {
        base = "./";
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::string text = Trim(line);
        // Only lines starting with "#" are comments; a "#" after a value becomes part of the
        // value.
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::string where = file + ":" + std::to_string(lineNumber) + ": ";
        // Name and value split at the first "=" and are trimmed: "app = /shop=/srv/shop" gives
        // "app" and "/shop=/srv/shop". A "config" line is an unknown setting, since only Parse
        // knows that name, so one file cannot read another.
        std::size_t equals = text.find('=');
        std::string name = Trim(text.substr(0, equals));
        std::string value = equals == std::string::npos ? "" : Trim(text.substr(equals + 1));
        const Option* option = FindLong(name);
        if (option == nullptr) {
            error = where + "unknown setting \"" + name + "\"";
            return false;
        }
        if (option->value == nullptr) {
            // A flag is on with no value or one of the usual words for yes.
            if (!(value.empty() || value == "true" || value == "yes" || value == "on")) {
                error = where + "\"" + name + "\" is a flag; give no value";
                return false;
            }
        } else if (equals == std::string::npos) {
            error = where + "expected \"" + name + " = value\"";
            return false;
        }
        // The first bad line stops reading; settings from the lines before it stay applied to
        // options.
        if (!option->set(options, value, base)) {
            error = where + "invalid value for \"" + name + "\": \"" + value + "\"";
            return false;
        }
    }
    return true;
}

std::string ZYTServerOptions::Usage(const std::string& program) {
    std::string text =
        "Usage: " + program +
        " [OPTION]...\n"
        "Serves a site over HTTP/1.1: \".zyt\" pages are run by the ZYT extension (built, loaded "
        "and pooled on first request), other files are served as they are. Directory URLs show "
        "index.zyt, else index.html.\n\n"
        "Options:\n";
    std::string out = Wrap(text, 0, 79);
    out.pop_back();
    out += "\n";
    // Each row gets a head line, with "-x, " or four spaces so that the long names line up,
    // followed by its help indented by 8. The config, help and version entries have no rows and
    // are added after the table in the same layout.
    for (const Option& option : Options()) {
        std::string head = "  ";
        head += option.shortName ? std::string("-") + option.shortName + ", " : "    ";
        head += std::string("--") + option.name;
        if (option.value) {
            head += std::string(" ") + option.value;
        }
        out += head + "\n" + Wrap(option.help, 8, 79);
    }
    out += "  -c, --config FILE\n" +
           Wrap(
               "Reads settings from FILE at this point of the command line: one \"name = value\" "
               "line per long option (\"port = 8080\", \"app = /shop=/srv/shop\", a flag "
               "alone), \"#\" starts a comment; relative paths are relative to FILE.",
               8, 79);
    out += "  -h, --help\n" + Wrap("Shows this text.", 8, 79);
    out += "      --version\n" + Wrap("Shows the version.", 8, 79);
    out += "\n" +
           Wrap(
               "Sizes take the suffixes k, m and g (1024, 1024^2, 1024^3). Times are seconds and "
               "may have a fraction. SIGINT or SIGTERM stops the server: it stops accepting, "
               "lets running requests finish within the stop time-out, then ends the workers "
               "(a worker still running a page then is killed). SIGHUP replaces the workers one "
               "by one without closing the listening socket; the new ones read zyt.conf and the "
               "configuration file afresh. A worker that dies is logged with its signal or exit "
               "code, its process id and the URLs it was running; one that dies again and again "
               "is restarted after a growing pause.",
               0, 79);
    return out;
}

const char* ZYTServerOptions::Version() {
    // A static string, valid for the whole run of the program.
    return kVersion;
}
