// Fuzz target for the cookie-header parser: any bytes as "HTTP_COOKIE" must
// parse without a fault into at most one cookie per ";"-separated segment,
// every cookie reachable by index and the index past the end refused.
//
// Built with clang when ZYT_BUILD_FUZZERS is on (see ZYTParamSet_fuzz.cpp or
// scripts/fuzz.sh).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZYTException.h"
#include "ZYTFuzzRequest.h"
#include "ZYTRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    ZYTFuzzRequest source("", "", header, nullptr, 0, 0, 1);
    ZYTRequest request(source.GetECB());

    std::uint64_t segments = 1;
    for (std::size_t i = 0, n = std::strlen(header.c_str()); i < n; ++i) {
        segments += header[i] == ';';
    }
    const std::uint32_t count = request.Cookies.GetCount();
    if (count > segments || count > ZYTGetCookieSet::MAX_SEGMENTS) {
        std::abort();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const ZYTGetCookie& cookie = request.Cookies[i];
        // Only the cookie of an empty segment is null, and it has no name.
        if (cookie.IsNull() && !(cookie.Name.IsEmpty() && cookie.Value.IsEmpty())) {
            std::abort();
        }
    }
    try {
        request.Cookies.GetCookie(count);
        std::abort();
    } catch (const ZYTSystemException& e) {
        if (e.GetCode() != ZYTSystemException::CODE_OUT_OF_RANGE) {
            std::abort();
        }
    }
    return 0;
}
