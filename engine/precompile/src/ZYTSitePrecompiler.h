// ZYTSitePrecompiler.h - builds every page of a site ahead of its visitors,
// through the engine's own precompiler, compiler driver and module list, so
// that a server started afterwards loads each page without compiling it.
//
//     ZYTSitePrecompiler::Options options;
//     options.engineDir = "/opt/zyt/lib/";                 // holds zyt.conf
//     options.applications = {{"", "/srv/www"}, {"/shop", "/srv/shop"}};
//     int status = ZYTSitePrecompiler::Run(options, stdout);
//
// Each application gets the identifier a host gives it ("w3svc_1_root" for
// the document root, "w3svc_1_root_shop" for "/shop") and its pages the keys
// a host maps their URLs to (the application's canonical directory followed
// by the page's path below it), so the module lists written here are the
// ones the server reads. Pages whose modules are current are skipped.
//
// Progress goes to the output stream: a bar redrawn in place on a terminal,
// one line per page otherwise. A summary follows, with every failed page's
// errors on the page's own lines.
#ifndef ZYT_SITE_PRECOMPILER_H
#define ZYT_SITE_PRECOMPILER_H

#include <cstdio>
#include <string>
#include <vector>

class ZYTSitePrecompiler {
public:
    struct Application {
        std::string prefix;     // "" for the document root, else "/name"
        std::string directory;  // any form; made canonical
    };
    struct Options {
        // The directory of "zyt.conf", ending with "/".
        std::string engineDir;
        std::vector<Application> applications;
        // A bar redrawn in place rather than a line per page.
        bool bar = false;
    };

    // Exit statuses of Run.
    enum Status { ALL_BUILT = 0, SOME_FAILED = 1, NOT_RUN = 2 };

    // Builds the pages of every application. ALL_BUILT when every page is
    // current afterwards, SOME_FAILED when a page could not be built,
    // NOT_RUN (with a reason on out) when the settings cannot be read or an
    // application's directory does not exist.
    static int Run(const Options& options, std::FILE* out);

    // The identifier a host gives the application at prefix.
    static std::string ApplicationId(const std::string& prefix);
};

#endif  // ZYT_SITE_PRECOMPILER_H
