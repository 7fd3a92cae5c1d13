// ZYTEngineFiles: unlink(2), open(2), fstat(2) and stat(2).
#include "ZYTEngineFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZYTEngineFiles {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600LL;
constexpr std::int64_t kIntervalsPerSecond = 10000000LL;

FileStamp StampOf(const struct stat& info) noexcept {
    FileStamp stamp;
    stamp.qwDevice = info.st_dev;
    stamp.qwInode = info.st_ino;
    stamp.nWriteSeconds = info.st_mtim.tv_sec;
    stamp.nWriteNanoseconds = info.st_mtim.tv_nsec;
    stamp.nChangeSeconds = info.st_ctim.tv_sec;
    stamp.nChangeNanoseconds = info.st_ctim.tv_nsec;
    return stamp;
}

}  // namespace

bool RemoveFile(const ZYTString& strPath) {
    return ::unlink(strPath.GetPtr()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

int OpenForInfo(const ZYTString& strPath) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer. For
    // a regular file the flag changes nothing, and nothing is read here.
    return ::open(strPath.GetPtr(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

FileInfo GetFileInfo(int fd, FILETIME& ft, FileStamp* pStamp) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return FILE_INFO_FAILED;
    }
    ft = ToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (pStamp != nullptr) {
        *pStamp = StampOf(info);
    }
    return S_ISREG(info.st_mode) ? FILE_INFO_OK : FILE_INFO_NOT_REGULAR;
}

bool GetFileStamp(const ZYTString& strPath, FileStamp& stamp) {
    struct stat info;
    if (::stat(strPath.GetPtr(), &info) != 0) {
        return false;
    }
    stamp = StampOf(info);
    return true;
}

FILETIME ToFileTime(std::int64_t nSeconds, std::int64_t nNanoseconds) noexcept {
    // Times before 1601 do not occur on a file system; clamp rather than wrap.
    std::int64_t nIntervals =
        (nSeconds + kEpochDifference) * kIntervalsPerSecond + nNanoseconds / 100;
    std::uint64_t qw = nIntervals < 0 ? 0 : static_cast<std::uint64_t>(nIntervals);
    return FILETIME{static_cast<std::uint32_t>(qw), static_cast<std::uint32_t>(qw >> 32)};
}

int LockExclusive(const ZYTString& strPath) {
    int fd = ::open(strPath.GetPtr(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace ZYTEngineFiles
