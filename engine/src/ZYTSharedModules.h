// ZYTSharedModules.h - what lets several processes (the workers of a server,
// or two servers on one build) share one modules directory and module list.
//
//   - Builds of an application's pages are serialised between processes by a
//     file lock (the module list's path + ".lock"). Holding it, a process
//     reads the module list afresh: a page another process built meanwhile is
//     taken from there rather than built again, and the build counter read
//     there keeps build numbers from colliding.
//   - The module list is replaced whole (a new file renamed over the old),
//     so a reader never sees half of it; the writer merges what the file
//     holds with its own table, so no process drops another's builds.
//   - A process holds a shared lock on every module file it has loaded; a
//     retired module file is deleted only under an exclusive lock taken
//     without waiting, so a file some process still runs is left for later.
//
// flock(2) locks belong to an open file: two threads of one process that
// each hold a BuildLock exclude each other as two processes do.
#ifndef ZYT_SHARED_MODULES_H
#define ZYT_SHARED_MODULES_H

#include <cstdint>
#include <vector>

#include "ZYTBuffer.h"
#include "ZYTModule.h"
#include "ZYTString.h"

namespace ZYTSharedModules {

// The lock of one application's builds and module list, held from
// construction (waiting for it) to destruction. Without a module list path
// (no modules directory), or when the lock file cannot be made, it holds
// nothing and builds are serialised only within the process.
class BuildLock {
public:
    explicit BuildLock(const ZYTString& strListFile);
    ~BuildLock();
    BuildLock(const BuildLock&) = delete;
    BuildLock& operator=(const BuildLock&) = delete;
    bool IsHeld() const noexcept { return m_nFd >= 0; }

private:
    int m_nFd;
};

// Opens strModuleFile and takes a shared lock on it (waiting while a delete
// holds it); returns the descriptor, to be closed when the module is
// unloaded, or -1 when the file is gone (deleted meanwhile included).
int LockForUse(const ZYTString& strModuleFile);

// Deletes strModuleFile unless a process holds it; true when it is gone
// (also when it did not exist), false when it is in use or cannot be
// deleted.
bool RemoveUnused(const ZYTString& strModuleFile);

// The build number in a module file's name ("..._ZYT_12_id.so" gives 12), or
// 0 when it has none.
std::uint32_t BuildNumber(const ZYTString& strModuleFile);

// Reads the module list at strFile: false when it is missing or damaged;
// otherwise its counter and records.
bool ReadList(const ZYTString& strFile, std::uint32_t& dwCounter,
              std::vector<ZYTModuleInfo>& records);

// Merges the list at strFile with records (this process's table) and
// dwCounter, and writes the result through a new file renamed over strFile.
// For a page in both, the build with the higher number stays; the counter is
// the higher of the two. False when the file cannot be written.
bool MergeAndWriteList(const ZYTString& strFile, std::uint32_t dwCounter,
                       const std::vector<ZYTModuleInfo>& records);

}  // namespace ZYTSharedModules

#endif  // ZYT_SHARED_MODULES_H
