// Fuzz target for the multipart body parser: any bytes as a
// "multipart/form-data" body, delivered in pieces, must parse without a
// fault, in either order of using the form and the files. The files hold no
// more bytes than the body, and a refused body hands no field to the form.
//
// The first three input bytes choose the delivery (bytes handed over with the
// request, ReadClient piece size) and the order; the rest is the body.
// Built with clang when ZYT_BUILD_FUZZERS is on (see ZYTParamSet_fuzz.cpp or
// scripts/fuzz.sh); ZYTUploadFile_fuzz.dict holds the markers.
#include <cstdint>
#include <cstdlib>

#include "ZYTFuzzRequest.h"
#include "ZYTRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t bodySize = size - 3;
    // A first chunk of 255 stands for "all of it".
    const std::uint32_t firstChunk = data[0] == 255 ? ZYT_NPOS : data[0];
    ZYTFuzzRequest source("multipart/form-data; boundary=x", "", "", data + 3, bodySize, firstChunk,
                          data[1] == 0 ? ZYT_NPOS : data[1]);
    ZYTRequest request(source.GetECB());

    bool result;
    if (data[2] & 1) {
        result = request.Form.Files.PrepareFiles();
        request.Form.GetCount();
    } else {
        request.Form.GetCount();
        result = request.Form.Files.PrepareFiles();
    }

    std::uint64_t fileBytes = 0;
    const ZYTUploadFileSet& files = request.Form.Files;
    for (std::uint32_t g = 0; g < files.GetCount(); ++g) {
        const ZYTUploadFileGroup& group = files[g];
        if (group.GetCount() == 0) {
            std::abort();
        }
        for (std::uint32_t f = 0; f < group.GetCount(); ++f) {
            fileBytes += group[f].Data.GetSize() + group[f].FileName.Length() +
                         group[f].ContentType.Length();
        }
    }
    if (fileBytes > bodySize || (!result && request.Form.GetCount() != 0)) {
        std::abort();
    }
    return 0;
}
