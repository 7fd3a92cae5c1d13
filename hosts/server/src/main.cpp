// zyt-server: serves a site over HTTP, running ".zyt" pages through the ZYT
// extension. See --help.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "ZYTAccessLog.h"
#include "ZYTExtension.h"
#include "ZYTHttpServer.h"
#include "ZYTServerOptions.h"
#include "ZYTSiteMap.h"

namespace {

// Seconds a request may still run in the extension after the stop time-out.
const double kStopGrace = 5;

// The build puts programs in bin/ and the extension in lib/ beside it.
std::string DefaultExtension() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return "ZYT.so";
    }
    std::string exe(buffer, static_cast<std::size_t>(n));
    std::string dir = exe.substr(0, exe.rfind('/') + 1);
    return dir + "../lib/ZYT.so";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zyt-server: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ZYTServerOptions options;
    std::string error;
    switch (ZYTServerOptions::Parse(argc, argv, options, error)) {
        case ZYTServerOptions::HELP:
            std::fputs(ZYTServerOptions::Usage("zyt-server").c_str(), stdout);
            return 0;
        case ZYTServerOptions::VERSION:
            std::printf("%s\n", ZYTServerOptions::Version());
            return 0;
        case ZYTServerOptions::FAILED:
            std::fprintf(stderr, "zyt-server: %s\nTry 'zyt-server --help'.\n", error.c_str());
            return 2;
        case ZYTServerOptions::RUN:
            break;
    }

    ZYTSiteMap site;
    if (!site.AddApplication("", options.root, error)) {
        return Fail("document root: " + error);
    }
    for (const ZYTServerApplication& app : options.applications) {
        if (!site.AddApplication(app.prefix, app.directory, error)) {
            return Fail("application " + app.prefix + ": " + error);
        }
    }
    ZYTAccessLog log;
    if (!log.Open(options.accessLog, error)) {
        return Fail(error);
    }
    ZYTExtension extension;
    if (!options.noExtension) {
        // The engine reads the host's settings from the environment when it
        // starts; no other thread runs yet.
        if (options.production && ::setenv("ZYT_PRODUCTION", "1", 1) != 0) {
            return Fail("cannot set ZYT_PRODUCTION");
        }
        std::string file = options.extension.empty() ? DefaultExtension() : options.extension;
        if (!extension.Load(file, error)) {
            return Fail(error);
        }
    }

    {
        ZYTHttpServer server(options, site, options.noExtension ? nullptr : &extension, log);
        if (!server.Start(error)) {
            return Fail(error);
        }
        server.StopOnSignals();
        std::string host = options.address.find(':') != std::string::npos
                               ? "[" + options.address + "]"
                               : options.address;
        // The first line on standard output names the URL, so that scripts
        // that start the server on port 0 can read where it listens.
        std::printf("zyt-server: serving %s at http://%s:%u/\n",
                    site.Applications()[0].directory.c_str(), host.c_str(),
                    static_cast<unsigned>(server.Port()));
        for (const auto& app : site.Applications()) {
            if (!app.prefix.empty()) {
                std::printf("zyt-server: application %s from %s\n", app.prefix.c_str(),
                            app.directory.c_str());
            }
        }
        std::fflush(stdout);
        // After the stop time-out every connection is shut down; a request
        // still inside the extension then (a page build, say) gets a little
        // longer before the process gives up on unloading it cleanly.
        if (!server.Wait(options.stopTimeout + kStopGrace)) {
            std::fprintf(stderr,
                         "zyt-server: a request is still running in the extension; exiting "
                         "without unloading it\n");
            std::fflush(stdout);
            ::_exit(1);
        }
    }
    std::printf("zyt-server: stopped\n");
    extension.Unload();
    return 0;
}
