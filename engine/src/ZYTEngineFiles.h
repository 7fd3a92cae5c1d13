// ZYTEngineFiles.h - file-system helpers of the engine's build path that the
// library's file object does not cover: removing files, and the write times
// that decide whether a page's module is still current.
#ifndef ZYT_ENGINE_FILES_H
#define ZYT_ENGINE_FILES_H

#include <cstdint>

#include "ZYTString.h"

// A file time: 100-nanosecond intervals since 1601-01-01 UTC, in two 32-bit
// words, as the module list stores it.
struct FILETIME {
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};

inline bool operator==(const FILETIME& a, const FILETIME& b) noexcept {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}
inline bool operator!=(const FILETIME& a, const FILETIME& b) noexcept {
    return !(a == b);
}

namespace ZYTEngineFiles {

// The directory separator. Directory settings end with it.
constexpr char kDirSeparator = '/';

// Removes the file at path; a missing file (or a missing directory on its
// path) is not an error. Returns false only when an existing file could not
// be removed.
bool RemoveFile(const ZYTString& strPath);

// Opens an existing file for reading, as the change check does. Returns the
// descriptor (owned by the caller), or -1 when the file cannot be opened.
int OpenForInfo(const ZYTString& strPath);

// What GetFileInfo reports.
enum FileInfo { FILE_INFO_OK, FILE_INFO_NOT_REGULAR, FILE_INFO_FAILED };

// The last-write time of the open file fd. FILE_INFO_FAILED when the system
// cannot tell; FILE_INFO_NOT_REGULAR for a directory or device (ft is set
// anyway).
FileInfo GetFileInfo(int fd, FILETIME& ft);

// The file time of a point in time given in seconds and nanoseconds since
// 1970-01-01 UTC.
FILETIME ToFileTime(std::int64_t nSeconds, std::int64_t nNanoseconds) noexcept;

}  // namespace ZYTEngineFiles

#endif  // ZYT_ENGINE_FILES_H
