// Fuzz target for the template parser: any text must build without a fault,
// every block found must render, a copy must render exactly as the original,
// and a text without "<" must render as itself.
//
// Built with clang when ZYT_BUILD_FUZZERS is on (scripts/fuzz.sh runs it):
//     build-fuzz/bin/ZYTTemplate_fuzz -max_total_time=60
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZYTTemplate.h"

namespace {

// Echoes the block's name into every block inside, renders them inner first
// and then the block itself.
void Fill(ZYTTemplate& block, unsigned depth) {
    if (depth > 64) {
        return;
    }
    for (std::uint32_t i = 0; i < block.GetCount(); ++i) {
        ZYTTemplate& inner = block[i];
        Fill(inner, depth + 1);
        inner.Echo(inner.GetName());
        block(inner.GetName()).Render();
    }
    block.Render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the parser sees a text up to its first zero byte

    ZYTTemplate original;
    original.Build(text.c_str());
    ZYTTemplate copy(original);
    Fill(original, 0);
    Fill(copy, 0);
    const ZYTString& a = original;
    const ZYTString& b = copy;
    if (a.Length() != b.Length() || std::memcmp(a.GetPtr(), b.GetPtr(), a.Length()) != 0) {
        std::abort();
    }
    if (text.find('<') == std::string::npos && std::string(a.GetPtr(), a.Length()) != text) {
        std::abort();
    }
    return 0;
}
