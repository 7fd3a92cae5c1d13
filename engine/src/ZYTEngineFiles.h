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

// Opens an existing file for reading, as the change check does, without
// waiting (a named pipe opens at once). Returns the descriptor (owned by the
// caller), or -1 when the file cannot be opened.
int OpenForInfo(const ZYTString& strPath);

// What GetFileInfo reports.
enum FileInfo { FILE_INFO_OK, FILE_INFO_NOT_REGULAR, FILE_INFO_FAILED };

// What the change check keeps of a file: which file it is and when its data
// and its attributes last changed. Another file put in its place, a write,
// and a change of its permissions or owner all give another stamp.
struct FileStamp {
    std::uint64_t qwDevice = 0;
    std::uint64_t qwInode = 0;
    std::int64_t nWriteSeconds = 0;
    std::int64_t nWriteNanoseconds = 0;
    std::int64_t nChangeSeconds = 0;
    std::int64_t nChangeNanoseconds = 0;
};

inline bool operator==(const FileStamp& a, const FileStamp& b) noexcept {
    return a.qwDevice == b.qwDevice && a.qwInode == b.qwInode &&
           a.nWriteSeconds == b.nWriteSeconds && a.nWriteNanoseconds == b.nWriteNanoseconds &&
           a.nChangeSeconds == b.nChangeSeconds && a.nChangeNanoseconds == b.nChangeNanoseconds;
}

// The last-write time of the open file fd, and its stamp when pStamp is not
// null. FILE_INFO_FAILED when the system cannot tell (ft and the stamp are
// then unchanged); FILE_INFO_NOT_REGULAR for a directory or device (ft and
// the stamp are set anyway).
FileInfo GetFileInfo(int fd, FILETIME& ft, FileStamp* pStamp = nullptr);

// The stamp of the file at strPath, read without opening the file; false
// when it cannot be read (the file or a directory on its path is missing or
// not searchable, ...).
bool GetFileStamp(const ZYTString& strPath, FileStamp& stamp);

// Opens (creating it when missing) the file at strPath and waits until this
// process holds its exclusive lock, which other processes then wait for.
// Returns the descriptor (owned by the caller; closing it gives the lock
// back), or -1 when the file cannot be opened or locked.
int LockExclusive(const ZYTString& strPath);

// The file time of a point in time given in seconds and nanoseconds since
// 1970-01-01 UTC.
FILETIME ToFileTime(std::int64_t nSeconds, std::int64_t nNanoseconds) noexcept;

}  // namespace ZYTEngineFiles

#endif  // ZYT_ENGINE_FILES_H
