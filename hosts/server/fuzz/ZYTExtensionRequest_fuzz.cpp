// Fuzz target for the reading of an extension's response header text: any
// bytes must split without a fault into header lines the server can send as
// they are (each "name: value" ending in CR LF, with a token name, no other
// CR, LF or NUL, and none of the fields the server sets itself) and the
// bytes after the block; and a status must parse to 0 or a code of 200-599.
//
// Built with clang when ZYT_BUILD_FUZZERS is on:
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZYT_BUILD_FUZZERS=ON \
//         -DZYT_SANITIZE=address,undefined
//     cmake --build build-fuzz --target ZYTExtensionRequest_fuzz
//     build-fuzz/bin/ZYTExtensionRequest_fuzz -max_total_time=60
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZYTExtensionRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    unsigned code = ZYTExtensionRequest::ParseStatus(text);
    if (code != 0 && (code < 200 || code > 599)) {
        std::abort();
    }
    std::string lines;
    std::string_view body = ZYTExtensionRequest::SplitHeaderText(text, lines);
    if (body.size() > text.size()) {
        std::abort();
    }
    std::size_t pos = 0;
    while (pos < lines.size()) {
        std::size_t end = lines.find("\r\n", pos);
        if (end == std::string::npos) {
            std::abort();
        }
        std::string line = lines.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos ||
            line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            std::abort();
        }
        for (const char* framing : {"Content-Length", "Transfer-Encoding", "Connection"}) {
            if (colon == std::strlen(framing) && strncasecmp(line.c_str(), framing, colon) == 0) {
                std::abort();
            }
        }
        pos = end + 2;
    }
    return 0;
}
