#include "ZYTFileWatch.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// What counts under a directory a user watches, and what counts in a
// directory on the way to one: its entries appearing, going, being renamed
// or changing attributes (only those entries on the way matter), and the
// directory itself going away.
constexpr std::uint32_t kPathMask = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kFullMask = kPathMask | IN_MODIFY | IN_CLOSE_WRITE;
// Events after which the kernel watch no longer stands for the path.
constexpr std::uint32_t kGoneMask = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// File systems whose changes the kernel does not report (changes made by
// other machines, or files that are not stored): they are never watched.
bool IsNotifyingFileSystem(const std::string& strPath) {
    struct statfs info;
    if (statfs(strPath.c_str(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x65735546UL:  // FUSE
        case 0x01021997UL:  // 9P
        case 0x00C36400UL:  // Ceph
        case 0x5346414FUL:  // AFS
        case 0x73757245UL:  // Coda
        case 0x01161970UL:  // GFS2
        case 0x7461636FUL:  // OCFS2
        case 0x0BD00BD0UL:  // Lustre
        case 0x786F4256UL:  // VirtualBox shared folders
        case 0x9FA0UL:      // proc
        case 0x62656572UL:  // sysfs
            return false;
        default:
            return true;
    }
}

// "/a/b/" -> "/a/b"; "/" stays.
std::string Normalized(const char* pszPath) {
    std::string strPath(pszPath);
    while (strPath.size() > 1 && strPath.back() == '/') {
        strPath.pop_back();
    }
    return strPath;
}

// The directories on the way to strPath, each with the name of the next
// step: "/a/b" -> ("/", "a"), ("/a", "b").
std::vector<std::pair<std::string, std::string>> PathSteps(const std::string& strPath) {
    std::vector<std::pair<std::string, std::string>> steps;
    std::string::size_type nStart = 1;
    while (nStart < strPath.size()) {
        std::string::size_type nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strPath.size();
        }
        std::string strParent = nStart == 1 ? std::string("/") : strPath.substr(0, nStart - 1);
        steps.emplace_back(strParent, strPath.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return steps;
}

}  // namespace

class ZYTFileWatch::Dir {
public:
    explicit Dir(std::string strPath) : m_strPath(std::move(strPath)) {}

    const std::string m_strPath;
    // Bumped by every change that counts for the directory.
    std::atomic<std::uint64_t> m_qwGeneration{1};
    // A user asked for it, its kernel watch and those of the directories on
    // its path are held.
    std::atomic<bool> m_bWatched{false};
    // The rest is guarded by the watch's lock.
    bool m_bFull = false;          // asked for by a user: every change counts
    int m_nWd = -1;                // the kernel watch, -1 when none is held
    std::uint32_t m_dwMask = 0;    // what the kernel watch reports
    std::set<std::string> m_Steps;  // entries on the way to watched directories
    std::vector<Dir*> m_Path;      // the directories on its way
};

struct ZYTFileWatch::Impl {
    explicit Impl(std::uint32_t dwMax) : dwMaxWatches(dwMax) {
        nFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    ~Impl() {
        if (nFd >= 0) {
            close(nFd);
        }
    }

    Dir* Entry(const std::string& strPath);
    bool Hold(Dir* pDir, std::uint32_t dwMask);
    bool Arm(Dir* pDir);
    void Drain();
    void Take(const inotify_event& event);
    void Lose(Dir* pDir);
    static bool DependsOn(const Dir* pDir, const std::set<const Dir*>& entries);
    void LoseBelow(const std::string& strPath);
    void TouchBelow(const Dir* pEntry);
    void Bump(Dir* pDir) { pDir->m_qwGeneration.fetch_add(1, std::memory_order_release); }
    void BumpAll() { qwEverything.fetch_add(1, std::memory_order_release); }

    int nFd;
    const std::uint32_t dwMaxWatches;
    mutable std::mutex lock;
    // Bumped when the kernel's queue overflowed: every directory changed.
    std::atomic<std::uint64_t> qwEverything{0};
    std::atomic<std::uint64_t> qwOverflows{0};
    // Reads of the descriptor begun, and the number of the last one done.
    std::atomic<std::uint64_t> qwReadsBegun{0};
    std::atomic<std::uint64_t> qwLastReadDone{0};
    std::vector<std::unique_ptr<Dir>> dirs;
    std::unordered_map<std::string, Dir*> byPath;
    // A kernel watch stands for an inode, which several paths may lead to.
    std::unordered_map<int, std::vector<Dir*>> byWd;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
};

ZYTFileWatch::Dir* ZYTFileWatch::Impl::Entry(const std::string& strPath) {
    auto it = byPath.find(strPath);
    if (it != byPath.end()) {
        return it->second;
    }
    dirs.emplace_back(new Dir(strPath));
    Dir* pDir = dirs.back().get();
    byPath.emplace(strPath, pDir);
    return pDir;
}

bool ZYTFileWatch::Impl::Hold(Dir* pDir, std::uint32_t dwMask) {
    if (pDir->m_nWd >= 0 && (pDir->m_dwMask & dwMask) == dwMask) {
        return true;
    }
    if (pDir->m_nWd < 0 && byWd.size() >= dwMaxWatches) {
        return false;
    }
    // Masks only grow: another path to the same directory may need more.
    const int nWd = inotify_add_watch(nFd, pDir->m_strPath.c_str(), dwMask | IN_ONLYDIR | IN_MASK_ADD);
    if (nWd < 0) {
        return false;
    }
    if (pDir->m_nWd < 0) {
        byWd[nWd].push_back(pDir);
        pDir->m_nWd = nWd;
    }
    pDir->m_dwMask |= dwMask;
    return true;
}

bool ZYTFileWatch::Impl::Arm(Dir* pDir) {
    if (nFd < 0 || pDir->m_strPath.empty() || pDir->m_strPath[0] != '/' ||
        !IsNotifyingFileSystem(pDir->m_strPath)) {
        return false;
    }
    // Events queued before now speak of what the path was before: taken in
    // first, they cannot undo the watch set up here.
    Drain();
    // The directories on the way, as written and as resolved: a rename or a
    // retargeted symlink there leads the path elsewhere.
    std::vector<std::pair<std::string, std::string>> steps = PathSteps(pDir->m_strPath);
    char szReal[PATH_MAX];
    if (realpath(pDir->m_strPath.c_str(), szReal) == nullptr) {
        return false;
    }
    if (pDir->m_strPath != szReal) {
        std::vector<std::pair<std::string, std::string>> real = PathSteps(szReal);
        steps.insert(steps.end(), real.begin(), real.end());
    }
    pDir->m_Path.clear();
    for (const auto& step : steps) {
        Dir* pStep = Entry(step.first);
        pStep->m_Steps.insert(step.second);
        if (!Hold(pStep, kPathMask)) {
            return false;
        }
        pDir->m_Path.push_back(pStep);
    }
    if (!Hold(pDir, kFullMask)) {
        return false;
    }
    Bump(pDir);
    pDir->m_bWatched.store(true, std::memory_order_release);
    return true;
}

void ZYTFileWatch::Impl::Lose(Dir* pDir) {
    if (pDir->m_nWd >= 0) {
        auto it = byWd.find(pDir->m_nWd);
        if (it != byWd.end()) {
            it->second.erase(std::remove(it->second.begin(), it->second.end(), pDir), it->second.end());
            // A moved directory's watch would follow it to its new name.
            if (it->second.empty()) {
                inotify_rm_watch(nFd, it->first);
                byWd.erase(it);
            }
        }
        pDir->m_nWd = -1;
        pDir->m_dwMask = 0;
    }
    if (pDir->m_bWatched.load(std::memory_order_relaxed)) {
        pDir->m_bWatched.store(false, std::memory_order_release);
        Bump(pDir);
    }
}

bool ZYTFileWatch::Impl::DependsOn(const Dir* pDir, const std::set<const Dir*>& entries) {
    if (entries.count(pDir) > 0) {
        return true;
    }
    for (const Dir* pStep : pDir->m_Path) {
        if (entries.count(pStep) > 0) {
            return true;
        }
    }
    return false;
}

void ZYTFileWatch::Impl::LoseBelow(const std::string& strPath) {
    // The path and everything below it may now lead elsewhere: its kernel
    // watches are given up, and the directories on it are watched again only
    // when a user asks for them again.
    const std::string strPrefix = strPath == "/" ? strPath : strPath + "/";
    std::set<const Dir*> lost;
    for (const auto& pDir : dirs) {
        if (pDir->m_strPath == strPath || pDir->m_strPath.compare(0, strPrefix.size(), strPrefix) == 0) {
            lost.insert(pDir.get());
        }
    }
    for (const auto& pDir : dirs) {
        if (DependsOn(pDir.get(), lost)) {
            Lose(pDir.get());
        }
    }
}

void ZYTFileWatch::Impl::TouchBelow(const Dir* pEntry) {
    const std::set<const Dir*> touched{pEntry};
    for (const auto& pDir : dirs) {
        if (pDir->m_bWatched.load(std::memory_order_relaxed) && DependsOn(pDir.get(), touched)) {
            Bump(pDir.get());
        }
    }
}

void ZYTFileWatch::Impl::Take(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        qwOverflows.fetch_add(1, std::memory_order_relaxed);
        BumpAll();
        return;
    }
    auto it = byWd.find(event.wd);
    if (it == byWd.end()) {
        return;
    }
    const std::vector<Dir*> entries = it->second;
    if (event.mask & kGoneMask) {
        for (const Dir* pDir : entries) {
            LoseBelow(pDir->m_strPath);
        }
        return;
    }
    const std::string strName = event.len > 0 ? std::string(event.name) : std::string();
    for (Dir* pDir : entries) {
        if (pDir->m_bFull) {
            Bump(pDir);
        }
        if (strName.empty()) {
            // The directory's own permissions or owner: every path through
            // it may now be refused.
            if (event.mask & IN_ATTRIB) {
                TouchBelow(pDir);
            }
        } else if (pDir->m_Steps.count(strName) > 0) {
            LoseBelow(pDir->m_strPath == "/" ? "/" + strName : pDir->m_strPath + "/" + strName);
        }
    }
}

void ZYTFileWatch::Impl::Drain() {
    const std::size_t nFull = sizeof(inotify_event) + NAME_MAX + 1;
    for (;;) {
        const ssize_t nRead = read(nFd, buffer, sizeof(buffer));
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                qwOverflows.fetch_add(1, std::memory_order_relaxed);
                BumpAll();
            }
            return;
        }
        for (ssize_t nAt = 0; nAt + static_cast<ssize_t>(sizeof(inotify_event)) <= nRead;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + nAt);
            Take(*pEvent);
            nAt += sizeof(inotify_event) + pEvent->len;
        }
        // The kernel hands out every queued event that fits: room left for
        // the largest event means the queue was empty.
        if (static_cast<std::size_t>(nRead) + nFull <= sizeof(buffer)) {
            return;
        }
    }
}

ZYTFileWatch::ZYTFileWatch(std::uint32_t dwMaxWatches) : m_pImpl(new Impl(dwMaxWatches)) {}

ZYTFileWatch::~ZYTFileWatch() = default;

ZYTFileWatch& ZYTFileWatch::Process() {
    // Never destroyed: users in other libraries may still ask at exit.
    static ZYTFileWatch* pWatch = new ZYTFileWatch();
    return *pWatch;
}

bool ZYTFileWatch::IsAvailable() const noexcept {
    return m_pImpl->nFd >= 0;
}

const ZYTFileWatch::Dir* ZYTFileWatch::Watch(const ZYTString& strDir) {
    std::lock_guard<std::mutex> hold(m_pImpl->lock);
    Dir* pDir = m_pImpl->Entry(Normalized(strDir.GetPtr()));
    pDir->m_bFull = true;
    if (!pDir->m_bWatched.load(std::memory_order_relaxed)) {
        m_pImpl->Arm(pDir);
    }
    return pDir;
}

void ZYTFileWatch::Update() noexcept {
    Update(Mark());
}

std::uint64_t ZYTFileWatch::Mark() const noexcept {
    return m_pImpl->qwReadsBegun.load(std::memory_order_acquire);
}

void ZYTFileWatch::Update(std::uint64_t qwMark) noexcept {
    if (m_pImpl->nFd < 0) {
        return;
    }
    // A read begun after the mark saw every event queued before it; what
    // that read took in is seen through the acquire.
    if (m_pImpl->qwLastReadDone.load(std::memory_order_acquire) > qwMark) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_pImpl->lock);
    if (m_pImpl->qwLastReadDone.load(std::memory_order_relaxed) > qwMark) {
        return;  // done by another thread while this one waited
    }
    const std::uint64_t qwMine = m_pImpl->qwReadsBegun.fetch_add(1, std::memory_order_acq_rel) + 1;
    m_pImpl->Drain();
    m_pImpl->qwLastReadDone.store(qwMine, std::memory_order_release);
}

namespace {

// The request scope open on this thread: its watch and mark.
thread_local const ZYTFileWatch* t_pRequestWatch = nullptr;
thread_local std::uint64_t t_qwRequestMark = 0;

}  // namespace

ZYTFileWatch::RequestScope::RequestScope(ZYTFileWatch& watch, std::uint64_t qwMark) noexcept
    : m_pOuterWatch(t_pRequestWatch), m_qwOuterMark(t_qwRequestMark) {
    t_pRequestWatch = &watch;
    t_qwRequestMark = qwMark;
}

ZYTFileWatch::RequestScope::~RequestScope() {
    t_pRequestWatch = m_pOuterWatch;
    t_qwRequestMark = m_qwOuterMark;
}

void ZYTFileWatch::UpdateForRequest() noexcept {
    if (t_pRequestWatch == this) {
        Update(t_qwRequestMark);
    } else {
        Update();
    }
}

std::uint64_t ZYTFileWatch::Stamp(const Dir* pDir) const noexcept {
    if (!pDir->m_bWatched.load(std::memory_order_acquire)) {
        return 0;
    }
    return pDir->m_qwGeneration.load(std::memory_order_acquire) +
           m_pImpl->qwEverything.load(std::memory_order_acquire);
}

std::uint32_t ZYTFileWatch::GetWatchCount() const {
    std::lock_guard<std::mutex> hold(m_pImpl->lock);
    return static_cast<std::uint32_t>(m_pImpl->byWd.size());
}

std::uint64_t ZYTFileWatch::GetOverflowCount() const noexcept {
    return m_pImpl->qwOverflows.load(std::memory_order_relaxed);
}
