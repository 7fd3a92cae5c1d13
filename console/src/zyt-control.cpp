// zyt-control: drives a running engine from scripts.
//
//     zyt-control reload [engine-dir]
//
// makes the engine in engine-dir (the directory of ZYT.so and zyt.conf; the
// current directory when it is left out) reload zyt.conf. Exit status 0 when
// the engine handled the command, 1 when it could not be reached, 2 for a
// wrong command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "ZYTControlClient.h"

namespace {

const std::uint32_t kTimeLimit = 10000;

int Usage() {
    std::fprintf(stderr,
                 "usage: zyt-control reload [engine-dir]\n"
                 "  Makes the engine running in engine-dir (default: the current directory)\n"
                 "  reload its settings file zyt.conf.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "reload") != 0) {
        return Usage();
    }
    const std::string strEngineDir = argc == 3 ? argv[2] : "";
    std::string strError;
    if (!ZYTSendControlCommand(strEngineDir, ZYT_CONTROL_RELOAD, kTimeLimit, strError)) {
        std::fprintf(stderr, "zyt-control: %s\n", strError.c_str());
        return 1;
    }
    std::printf("The engine has handled the reload command.\n");
    return 0;
}
