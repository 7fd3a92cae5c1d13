// ZYTModuleList.h - the image of an application's module list file
// (identifier + ".mdl" in the modules directory).
//
// All integers are 32-bit little-endian, texts end with one zero byte, there
// is no padding:
//
//     "MDL\0"  build counter  record count N
//     N records:  source time (low, high)  source path\0
//                 module time (low, high)  module path\0
//                 data time (low, high)    data path\0
//
// so a record takes 27 bytes plus the lengths of its three paths.
#ifndef ZYT_MODULE_LIST_H
#define ZYT_MODULE_LIST_H

#include <cstdint>
#include <vector>

#include "ZYTBuffer.h"
#include "ZYTModule.h"

namespace ZYTModuleList {

// The size of the header: magic, build counter, record count.
constexpr std::uint32_t HEADER_SIZE = 12;

// Appends the record of one module to image (which starts with the header).
void AddRecord(ZYTBuffer& image, const ZYTModuleInfo& info);

// Writes the header into the first HEADER_SIZE bytes of image (growing it
// when it is shorter).
void SetHeader(ZYTBuffer& image, std::uint32_t dwBuildCounter, std::uint32_t dwCount);

// Reads an image of dwSize bytes. Returns false when it does not start with
// an intact header. Otherwise sets dwBuildCounter and returns true; then
// bRecordsIntact tells whether all the records the header announces lie
// complete inside the image (bytes after them are ignored), and only then
// are they in records (in file order). Never reads outside the image.
bool Parse(const unsigned char* pImage, std::uint32_t dwSize, std::uint32_t& dwBuildCounter,
           bool& bRecordsIntact, std::vector<ZYTModuleInfo>& records);

}  // namespace ZYTModuleList

#endif  // ZYT_MODULE_LIST_H
