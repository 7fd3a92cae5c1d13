// ZYTEngineFiles: unlink(2), open(2) and fstat(2).
#include "ZYTEngineFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZYTEngineFiles {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600LL;
constexpr std::int64_t kIntervalsPerSecond = 10000000LL;

}  // namespace

bool RemoveFile(const ZYTString& strPath) {
    return ::unlink(strPath.GetPtr()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

int OpenForInfo(const ZYTString& strPath) {
    return ::open(strPath.GetPtr(), O_RDONLY | O_CLOEXEC);
}

FileInfo GetFileInfo(int fd, FILETIME& ft) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return FILE_INFO_FAILED;
    }
    ft = ToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return S_ISREG(info.st_mode) ? FILE_INFO_OK : FILE_INFO_NOT_REGULAR;
}

FILETIME ToFileTime(std::int64_t nSeconds, std::int64_t nNanoseconds) noexcept {
    // Times before 1601 do not occur on a file system; clamp rather than wrap.
    std::int64_t nIntervals =
        (nSeconds + kEpochDifference) * kIntervalsPerSecond + nNanoseconds / 100;
    std::uint64_t qw = nIntervals < 0 ? 0 : static_cast<std::uint64_t>(nIntervals);
    return FILETIME{static_cast<std::uint32_t>(qw), static_cast<std::uint32_t>(qw >> 32)};
}

}  // namespace ZYTEngineFiles
