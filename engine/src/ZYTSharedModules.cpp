// ZYTSharedModules: flock(2) on the lock and module files, rename(2) for the
// module list.
#include "ZYTSharedModules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "ZYTFile.h"
#include "ZYTModuleList.h"

namespace ZYTSharedModules {

namespace {

// Retries when a signal interrupts the wait (EINTR), so a blocking LOCK_EX or LOCK_SH fails only
// for a real error; errno is left as flock set it.
int Flock(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

// Waits for an exclusive flock on strListFile + ".lock". Every failure (empty path, open error,
// lock error) leaves m_nFd at -1, so IsHeld reports false and the caller goes on without the lock.
BuildLock::BuildLock(const ZYTString& strListFile) : m_nFd(-1) {
    if (strListFile.IsEmpty()) {
        return;
    }
    const ZYTString strFile = strListFile + ".lock";
    // O_CREAT makes the lock file on first use, and later builds reuse it; only its lock is used,
    // never its contents.
    int fd = ::open(strFile.GetPtr(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    if (Flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return;
    }
    // The descriptor is stored only once the lock is granted, because closing it in the destructor
    // is what lets the lock go.
    m_nFd = fd;
}

BuildLock::~BuildLock() {
    if (m_nFd >= 0) {
        ::close(m_nFd);  // which releases the lock
    }
}

// The returned descriptor carries the shared lock, so the caller must keep it open for as long as
// the module is loaded.
int LockForUse(const ZYTString& strModuleFile) {
    int fd = ::open(strModuleFile.GetPtr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // opened describes the file behind fd, and named describes the file the path leads to now.
    // Equal device and inode numbers mean no delete happened between the open and the lock.
    struct stat opened, named;
    // A delete that held the file unlinked it before letting go: the name
    // must still lead to the file that is locked.
    if (Flock(fd, LOCK_SH) != 0 || ::fstat(fd, &opened) != 0 ||
        ::stat(strModuleFile.GetPtr(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The exclusive lock is tried with LOCK_NB, so any shared lock from LockForUse makes it fail at
// once and the file is kept. A missing file or a missing directory counts as already gone.
bool RemoveUnused(const ZYTString& strModuleFile) {
    int fd = ::open(strModuleFile.GetPtr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR;
    }
    bool bGone = false;
    if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Unlinking while the lock is still held means a LockForUse waiting on this file sees,
        // once its lock is granted, that the name no longer leads to it. ENOENT also counts as
        // gone.
        bGone = ::unlink(strModuleFile.GetPtr()) == 0 || errno == ENOENT;
    }
    ::close(fd);
    return bGone;
}

// Example: for "/m/ZYT_12_w3svc_1_root.so" the last '/' is at index 2, "ZYT_" is found at 3, and
// the digits from 7 give 12. Only the file name after the last '/' is searched.
std::uint32_t BuildNumber(const ZYTString& strModuleFile) {
    const std::string path(strModuleFile.GetPtr(), strModuleFile.Length());
    std::size_t slash = path.rfind('/');
    std::size_t at = path.find("ZYT_", slash == std::string::npos ? 0 : slash + 1);
    if (at == std::string::npos) {
        return 0;
    }
    // The sum is kept in 64 bits so a value past 0xFFFFFFFF is caught before it wraps; such a name
    // gives 0, like one with no digits after "ZYT_".
    std::uint64_t n = 0;
    for (std::size_t i = at + 4; i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i) {
        n = n * 10 + static_cast<std::uint64_t>(path[i] - '0');
        if (n > 0xFFFFFFFFu) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(n);
}

bool ReadList(const ZYTString& strFile, std::uint32_t& dwCounter,
              std::vector<ZYTModuleInfo>& records) {
    ZYTFile file;
    file.SetThrowExceptions(false);
    ZYTBuffer image;
    if (!file.Open(strFile, ZYTFile::MODE_READ) || !file.Read(image, 0)) {
        return false;
    }
    // Only the smaller of the buffer's size and the file's reported byte count is parsed.
    const std::uint32_t dwSize =
        image.GetSize() < file.GetBytes() ? image.GetSize() : file.GetBytes();
    bool bIntact = false;
    records.clear();
    // A parse that succeeds without marking the list intact still counts as damaged.
    return ZYTModuleList::Parse(image.GetPtr(), dwSize, dwCounter, bIntact, records) && bIntact;
}

bool MergeAndWriteList(const ZYTString& strFile, std::uint32_t dwCounter,
                       const std::vector<ZYTModuleInfo>& records) {
    std::uint32_t dwOnDisk = 0;
    std::vector<ZYTModuleInfo> onDisk;
    // A missing or damaged list is treated as empty, so the merge then writes this process's
    // records alone.
    if (!ReadList(strFile, dwOnDisk, onDisk)) {
        onDisk.clear();
    }
    // Page -> its newest build, in the order pages were first seen.
    std::map<std::string, std::size_t> index;
    std::vector<ZYTModuleInfo> merged;
    // The on-disk records are walked first and this process's second. Because the comparison is
    // >=, a tie in build number goes to the later record. Example: on disk a:3, b:5; records a:7,
    // c:2; result a:7, b:5, c:2, with a keeping its first slot.
    const std::vector<ZYTModuleInfo>* lists[] = {&onDisk, &records};
    for (const std::vector<ZYTModuleInfo>* list : lists) {
        for (const ZYTModuleInfo& info : *list) {
            std::string key(info.m_strSourceFile.GetPtr(), info.m_strSourceFile.Length());
            auto found = index.find(key);
            if (found == index.end()) {
                index.emplace(key, merged.size());
                merged.push_back(info);
            } else if (BuildNumber(info.m_strModuleFile) >=
                       BuildNumber(merged[found->second].m_strModuleFile)) {
                merged[found->second] = info;
            }
        }
    }
    ZYTBuffer image;
    ZYTModuleList::SetHeader(image, dwCounter > dwOnDisk ? dwCounter : dwOnDisk,
                             static_cast<std::uint32_t>(merged.size()));
    for (const ZYTModuleInfo& info : merged) {
        ZYTModuleList::AddRecord(image, info);
    }
    // The temporary name carries the process id so writers in different processes do not share a
    // file. rename then swaps the whole list in at once, and the temporary is removed on any
    // failure.
    const ZYTString strNew = strFile + "." + static_cast<std::uint32_t>(::getpid()) + ".new";
    ZYTFile file;
    file.SetThrowExceptions(false);
    bool bWritten = file.Create(strNew, ZYTFile::MODE_WRITE) && file.Write(image);
    file.Close();
    if (!bWritten || ::rename(strNew.GetPtr(), strFile.GetPtr()) != 0) {
        ::unlink(strNew.GetPtr());
        return false;
    }
    return true;
}

}  // namespace ZYTSharedModules
