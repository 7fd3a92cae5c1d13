// Fuzz target for the request-path decoding of zyt-server: any target must
// decode without a fault, and a decoded path must be one the mapping can
// trust: it starts with "/", has no empty, "." or ".." segment and no NUL
// byte, and decoding it again (after escaping its "%") gives it back.
//
// Built with clang when ZYT_BUILD_FUZZERS is on:
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZYT_BUILD_FUZZERS=ON \
//         -DZYT_SANITIZE=address,undefined
//     cmake --build build-fuzz --target ZYTSiteMap_fuzz
//     build-fuzz/bin/ZYTSiteMap_fuzz -max_total_time=60
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZYTSiteMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string target(reinterpret_cast<const char*>(data), size);
    std::string path;
    if (!ZYTSiteMap::DecodePath(target, path)) {
        return 0;
    }
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
        std::abort();
    }
    auto endsWith = [&](const char* tail) {
        std::size_t n = std::strlen(tail);
        return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
    };
    if (path.find("//") != std::string::npos || path.find("/./") != std::string::npos ||
        path.find("/../") != std::string::npos || endsWith("/.") || endsWith("/..")) {
        std::abort();
    }
    std::string escaped;
    for (char c : path) {
        escaped += c == '%' ? std::string("%25") : std::string(1, c);
    }
    std::string again;
    if (!ZYTSiteMap::DecodePath(escaped, again) || again != path) {
        std::abort();
    }
    std::size_t script = ZYTSiteMap::ScriptLength(path);
    if (script > path.size()) {
        std::abort();
    }
    return 0;
}
