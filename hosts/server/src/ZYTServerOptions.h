// ZYTServerOptions.h - the settings of zyt-server, read from the command line
// and an optional host configuration file.
//
//     ZYTServerOptions options;
//     std::string error;
//     switch (ZYTServerOptions::Parse(argc, argv, options, error)) { ... }
//
// The configuration file holds the same settings as the long options, one
// "name = value" line each ("port = 8080", "app = /shop=/srv/shop"); blank
// lines and lines starting with "#" are skipped. Options are applied in the
// order given, so "--config FILE" sets what the file says at that point and
// options after it override the file. Relative directories in a file are
// taken relative to the file's own directory.
#ifndef ZYT_SERVER_OPTIONS_H
#define ZYT_SERVER_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

// One application: a URL prefix ("/shop", no trailing "/") served from a
// directory.
struct ZYTServerApplication {
    std::string prefix;
    std::string directory;
};

struct ZYTServerOptions {
    // Where to listen. Port 0 takes any free port (the server prints it).
    std::string address = "127.0.0.1";
    std::uint16_t port = 8080;
    // The document root: the root application.
    std::string root = ".";
    // Further applications, in the order given.
    std::vector<ZYTServerApplication> applications;
    // The extension to load; "" means ZYT.so in the build's library folder
    // beside the program (../lib/ZYT.so from the program's directory).
    std::string extension;
    // Serve static files only; ".zyt" requests are answered 503.
    bool noExtension = false;
    // Production answers: the server sets "ZYT_PRODUCTION=1" in its
    // environment before it loads the extension, and the engine then keeps
    // build logs, source and paths out of its error pages. Kept with the
    // host rather than in zyt.conf, whose keys the settings console owns.
    bool production = false;
    // Threads that serve the connections and run pages; 0: a default from
    // the processor count.
    std::uint32_t threads = 0;
    // Threads started beyond those while pages hold threads for long (a page
    // waiting for its build, a slow page), so that static files and loaded
    // pages keep answering; they end once they are not needed.
    std::uint32_t pageThreads = 128;
    // Connections held at once; more are answered 503 and closed.
    std::uint32_t maxConnections = 1024;
    // The largest request header (request line and fields), in bytes; larger
    // ones are answered 431.
    std::uint32_t maxHeaderSize = 16 * 1024;
    // The largest request body, in bytes; larger ones are answered 413.
    std::uint32_t maxBodySize = 32 * 1024 * 1024;
    // Body bytes handed to the extension in the control block; the rest is
    // read through ReadClient.
    std::uint32_t preread = 48 * 1024;
    // Response bytes held in memory and sent with a Content-Length when the
    // extension returns; a longer response is streamed chunked.
    std::uint32_t responseBuffer = 1024 * 1024;
    // Time-outs, in seconds: for a request header to arrive once it began,
    // for a kept-alive connection to send its next request, for each step of
    // reading a body or sending a response, and for running requests to end
    // after a stop signal.
    double headerTimeout = 10;
    double idleTimeout = 30;
    double ioTimeout = 30;
    double stopTimeout = 10;
    // Worker processes under the supervisor, and how long one page may run
    // (seconds, 0: no limit) before its worker is replaced.
    std::uint32_t workers = 1;
    double pageTimeout = 60;
    // The access log: a file to append to, "-" for standard output, "off"
    // for none.
    std::string accessLog = "-";
    // Where request bodies too large for memory are spooled; "" means
    // $TMPDIR, else /tmp.
    std::string tempDir;

    // Facing untrusted clients.
    // Connections one client address may hold at once; 0: no limit of its
    // own (the global limit still holds).
    std::uint32_t maxConnectionsPerIp = 0;
    // The error log, one line per refused request or connection: a file to
    // append to, "-" for standard error, "off" for none.
    std::string errorLog = "-";
    // Serve files and directories whose name starts with "." (other than
    // ".well-known", always served); refused with 404 otherwise.
    bool allowDotFiles = false;
    // The address of a reverse proxy whose X-Forwarded-For and
    // X-Forwarded-Proto fields are believed; "" believes nobody.
    std::string trustedProxy;
    // HTTPS: the certificate chain and its private key (PEM files). With
    // both, the listening socket speaks TLS only; "" for plain HTTP.
    std::string tlsCert;
    std::string tlsKey;

    enum ParseResult { RUN, HELP, VERSION, FAILED };

    // Parses argv over the defaults already in options. HELP and VERSION
    // mean the program should print Usage() or its version and exit; FAILED
    // leaves a one-line reason in error.
    static ParseResult Parse(int argc, const char* const* argv, ZYTServerOptions& options,
                             std::string& error);
    // Applies a configuration file. False with a reason naming the file and
    // line when it cannot be read or holds an unknown or invalid setting.
    static bool ReadFile(const std::string& file, ZYTServerOptions& options, std::string& error);
    // The text of --help.
    static std::string Usage(const std::string& program);
    // "zyt-server" and its version number.
    static const char* Version();
    // The value of "--workers auto": one per processor.
    static std::uint32_t AutoWorkers();
    // The default of threads: twice the processors, at least 4.
    static std::uint32_t DefaultThreads();
};

#endif  // ZYT_SERVER_OPTIONS_H
