// zyt-webconfig: wires the engine into the web server, for administrators and
// for the installers.
//
//     zyt-webconfig apache status|add|remove [--conf-root DIR] [--product-dir DIR]
//
// status  tells whether Apache 2.4 is present, where the block goes, whether
//         it is there and whether the service runs
// add     writes the block that loads <product dir>Engine/ZYTapache2.so (an
//         old block is replaced) and enables it
// remove  takes the block out
//
// --conf-root (or $ZYT_APACHE_CONF_ROOT) replaces /etc/apache2/; the product
// directory defaults to the directory above the one this program lies in
// (the product's Engine directory). Apache must be restarted to take a
// change: "apachectl graceful". Exit status 0 on success, 1 when the
// operation failed, 2 for a wrong command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ServiceHelper.h"
#include "ZYTApacheConfig.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zyt-webconfig apache status|add|remove [--conf-root DIR] "
                 "[--product-dir DIR]\n"
                 "  status   show whether Apache 2.4 is present and the ZYT block is in place\n"
                 "  add      write the ZYT block into Apache's configuration and enable it\n"
                 "  remove   take the ZYT block out again\n"
                 "  --conf-root DIR     Apache's configuration directory (default "
                 "$ZYT_APACHE_CONF_ROOT or /etc/apache2)\n"
                 "  --product-dir DIR   the ZYT installation (default: the directory above "
                 "this program's)\n");
    return 2;
}

// The directory above the one this program lies in, with a trailing "/".
std::string DefaultProductDir() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return "./";
    }
    std::string path(self, static_cast<std::size_t>(n));
    for (int i = 0; i < 2; ++i) {
        std::string::size_type slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return path + "/";
}

const char* StateText(ZYTApacheConfig::BlockState state) {
    switch (state) {
        case ZYTApacheConfig::BlockState::kAbsent:
            return "absent";
        case ZYTApacheConfig::BlockState::kPresent:
            return "present";
        default:
            return "damaged (its markers do not pair up)";
    }
}

int Status(const ZYTApacheConfig& apache) {
    std::printf("Apache 2.4: %s\n",
                apache.IsPresent() ? "present" : "does not appear to be present");
    std::printf("Configuration file: %s\n", apache.ConfigFile().c_str());
    ZYTApacheConfig::BlockState state;
    int blocks = 0;
    std::string error;
    if (!apache.ReadState(state, blocks, error)) {
        std::fprintf(stderr, "zyt-webconfig: %s\n", error.c_str());
        return 1;
    }
    std::printf("ZYT block: %s", StateText(state));
    if (blocks > 1) {
        std::printf(" (%d blocks)", blocks);
    }
    std::printf("\n");
    bool enabled = ::access(apache.EnabledLink().c_str(), F_OK) == 0;
    std::printf("Enabled: %s\n", enabled ? "yes" : "no");
    ServiceHelper service;
    const char* serviceState = "not installed";
    if (service.Open(ZYTApacheConfig::kServiceName)) {
        switch (service.GetState()) {
            case ServiceHelper::kRunning:
                serviceState = "running";
                break;
            case ServiceHelper::kStopped:
                serviceState = "stopped";
                break;
            default:
                serviceState = "unknown";
        }
    }
    std::printf("Service %s: %s\n", ZYTApacheConfig::kServiceName, serviceState);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "apache") != 0) {
        return Usage();
    }
    const std::string command = argv[2];
    std::string confRoot = ZYTApacheConfig::DefaultConfRoot();
    std::string productDir;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return Usage();
        }
        if (std::strcmp(argv[i], "--conf-root") == 0) {
            confRoot = argv[i + 1];
        } else if (std::strcmp(argv[i], "--product-dir") == 0) {
            productDir = argv[i + 1];
        } else {
            return Usage();
        }
    }
    if (productDir.empty()) {
        productDir = DefaultProductDir();
    }
    ZYTApacheConfig apache(confRoot);
    std::string error;
    if (command == "status") {
        return Status(apache);
    }
    if (command == "add") {
        if (!apache.AddBlock(productDir, error)) {
            std::fprintf(stderr, "zyt-webconfig: %s\n", error.c_str());
            return 1;
        }
        std::printf("Wrote the ZYT block to %s (module %s) and enabled it as %s.\n",
                    apache.ConfigFile().c_str(), ZYTApacheConfig::ModuleFile(productDir).c_str(),
                    apache.EnabledLink().c_str());
        std::printf("Restart Apache to load it: apachectl graceful\n");
        return 0;
    }
    if (command == "remove") {
        bool removed = false;
        if (!apache.RemoveBlock(error, &removed)) {
            std::fprintf(stderr, "zyt-webconfig: %s\n", error.c_str());
            return 1;
        }
        if (removed) {
            std::printf("Removed the ZYT block from %s.\n", apache.ConfigFile().c_str());
            std::printf("Restart Apache to unload it: apachectl graceful\n");
        } else {
            std::printf("There is no ZYT block in %s; nothing to remove.\n",
                        apache.ConfigFile().c_str());
        }
        return 0;
    }
    return Usage();
}
