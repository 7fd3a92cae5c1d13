// Fuzz target for the query-string and form parser: any bytes, as a query
// string and as a URL-encoded body delivered in pieces, must parse without a
// fault, and every "&"-separated pair of the text (up to its first zero
// byte, at most MAX_PAIRS) must end up as exactly one value.
//
// Built with clang when ZYT_BUILD_FUZZERS is on (scripts/fuzz.sh does all of
// this for every target):
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZYT_BUILD_FUZZERS=ON \
//         -DZYT_BUILD_TESTS=OFF -DZYT_SANITIZE=address,undefined
//     cmake --build build-fuzz --target ZYTParamSet_fuzz
//     build-fuzz/bin/ZYTParamSet_fuzz -max_total_time=60
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZYTFuzzRequest.h"
#include "ZYTRequest.h"

namespace {

// The number of values a set must hold for this text.
std::uint32_t ExpectedValues(const std::string& text) {
    const std::size_t n = std::strlen(text.c_str());
    if (n == 0) {
        return 0;
    }
    std::uint64_t pairs = 1;
    for (std::size_t i = 0; i < n; ++i) {
        pairs += text[i] == '&';
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(pairs, ZYTParamSet::MAX_PAIRS));
}

void Check(const ZYTParamSet& set, std::uint32_t dwExpected) {
    std::uint32_t dwValues = 0;
    for (std::uint32_t i = 0; i < set.GetCount(); ++i) {
        const ZYTParam& param = set[i];
        if (param.GetCount() == 0 || !param.GetValue(param.GetCount()).IsEmpty()) {
            std::abort();
        }
        dwValues += param.GetCount();
    }
    if (dwValues != dwExpected || set.GetParam(set.GetCount()).GetCount() != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    ZYTFuzzRequest source("application/x-www-form-urlencoded", text, "", data + 2, size - 2,
                          data[0], data[1]);
    ZYTRequest request(source.GetECB());
    Check(request.QueryString, ExpectedValues(text));
    Check(request.Form, ExpectedValues(text));
    return 0;
}
