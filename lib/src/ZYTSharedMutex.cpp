// The shared mutex over pthread robust mutexes and POSIX shared memory
// (shm_open, mmap).
#include "ZYTSharedMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

struct ZYTSharedMutex::Shared {
    std::uint32_t dwMagic;
    // Mutex objects that have the named mutex open; guarded by metaLock.
    std::uint32_t dwUsers;
    // Guards dwUsers and the removal of the name.
    pthread_mutex_t metaLock;
    pthread_mutex_t mutex;
};

namespace {

const std::uint32_t kMagic = 0x5A59544Du;
// Where shm_open keeps its objects on Linux; needed to publish a finished
// object under its name with link(2).
const char kShmDirectory[] = "/dev/shm";
// The longest object name used (without the leading "/"); shm_open takes
// names shorter than NAME_MAX.
const std::size_t kMaxObjectName = 200;
// Opening and publishing race with other processes; this many rounds are
// more than any real contention needs.
const int kMaxRounds = 100;

std::atomic<std::uint32_t> s_dwNextPrivate{0};

std::string UserPrefix() {
    return "/zyt.mutex." + std::to_string(static_cast<unsigned long>(geteuid())) + ".";
}

bool InitMutex(pthread_mutex_t* pMutex, int nType) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    bool bOk = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
               pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
               pthread_mutexattr_settype(&attr, nType) == 0 &&
               pthread_mutex_init(pMutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return bOk;
}

// The meta lock is held only for a few instructions; a process that died
// inside it left the count as it was, which is good enough.
bool LockMeta(pthread_mutex_t* pLock) {
    int r = pthread_mutex_lock(pLock);
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(pLock);
        return true;
    }
    return r == 0;
}

}  // namespace

ZYTSharedMutex::ZYTSharedMutex(Shared* pShared, const std::string& strObject, dev_t dev,
                               ino_t ino) noexcept
    : m_pShared(pShared), m_bCounted(false), m_strObject(strObject), m_Device(dev), m_Inode(ino) {}

bool ZYTSharedMutex::InitShared(Shared* pShared) noexcept {
    if (!InitMutex(&pShared->metaLock, PTHREAD_MUTEX_NORMAL) ||
        !InitMutex(&pShared->mutex, PTHREAD_MUTEX_RECURSIVE)) {
        return false;
    }
    pShared->dwUsers = 1;
    pShared->dwMagic = kMagic;
    return true;
}

std::string ZYTSharedMutex::ObjectName(const std::string& strName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string strEscaped;
    for (unsigned char c : strName) {
        bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
        if (bPlain) {
            strEscaped += static_cast<char>(c);
        } else {
            strEscaped += '%';
            strEscaped += kHex[c >> 4];
            strEscaped += kHex[c & 15];
        }
    }
    std::string strObject = UserPrefix();
    if (strObject.size() - 1 + strEscaped.size() <= kMaxObjectName) {
        return strObject + strEscaped;
    }
    // Too long for the system: the beginning of the name and a hash of all
    // of it (FNV-1a, 64 bits).
    std::uint64_t qwHash = 0xcbf29ce484222325ull;
    for (unsigned char c : strName) {
        qwHash = (qwHash ^ c) * 0x100000001b3ull;
    }
    std::string strHash = "~";
    for (int nShift = 60; nShift >= 0; nShift -= 4) {
        strHash += kHex[(qwHash >> nShift) & 15];
    }
    std::size_t nKeep = kMaxObjectName - (strObject.size() - 1) - strHash.size();
    return strObject + strEscaped.substr(0, nKeep) + strHash;
}

ZYTSharedMutex* ZYTSharedMutex::CreateUnnamed() noexcept {
    void* p =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    Shared* pShared = static_cast<Shared*>(p);
    ZYTSharedMutex* pMutex = nullptr;
    if (InitShared(pShared)) {
        pMutex = new (std::nothrow) ZYTSharedMutex(pShared, std::string(), 0, 0);
    }
    if (pMutex == nullptr) {
        ::munmap(p, sizeof(Shared));
    }
    return pMutex;
}

ZYTSharedMutex::Open ZYTSharedMutex::OpenObject(const std::string& strObject,
                                                ZYTSharedMutex*& pMutex) noexcept {
    for (int nRound = 0; nRound < kMaxRounds; ++nRound) {
        int fd = ::shm_open(strObject.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) {
            return errno == ENOENT ? Open::kNotFound : Open::kFailed;
        }
        struct stat st;
        // Only this user's own, private objects are trusted: another user
        // could otherwise hand over memory it can write into.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(sizeof(Shared))) {
            ::close(fd);
            return Open::kFailed;
        }
        void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            return Open::kFailed;
        }
        Shared* pShared = static_cast<Shared*>(p);
        ZYTSharedMutex* pNew =
            new (std::nothrow) ZYTSharedMutex(pShared, strObject, st.st_dev, st.st_ino);
        if (pNew == nullptr) {
            ::munmap(p, sizeof(Shared));
            ::close(fd);
            return Open::kFailed;
        }
        // From here on pNew owns the mapping.
        if (pShared->dwMagic != kMagic || !LockMeta(&pShared->metaLock)) {
            delete pNew;
            ::close(fd);
            return Open::kFailed;
        }
        // The last user may have removed the name between shm_open and the
        // meta lock: then this object is dead and the name is looked up
        // again.
        if (::fstat(fd, &st) == 0 && st.st_nlink != 0) {
            ++pShared->dwUsers;
            pNew->m_bCounted = true;
        }
        pthread_mutex_unlock(&pShared->metaLock);
        ::close(fd);
        if (pNew->m_bCounted) {
            pMutex = pNew;
            return Open::kOpened;
        }
        delete pNew;
    }
    return Open::kFailed;
}

ZYTSharedMutex::Open ZYTSharedMutex::PublishObject(const std::string& strObject,
                                                   ZYTSharedMutex*& pMutex) noexcept {
    // The object is made complete under a private name and then linked to
    // its real name in one step, so nobody ever opens a half-made one.
    std::string strPrivate;
    int fd = -1;
    for (int nRound = 0; nRound < kMaxRounds && fd < 0; ++nRound) {
        strPrivate = UserPrefix() + "new." + std::to_string(getpid()) + "." +
                     std::to_string(s_dwNextPrivate.fetch_add(1));
        fd = ::shm_open(strPrivate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (fd < 0 && errno != EEXIST) {
            return Open::kFailed;
        }
    }
    if (fd < 0) {
        return Open::kFailed;
    }
    ZYTSharedMutex* pNew = nullptr;
    struct stat st;
    // The mode is set outright: the process's umask must not decide it.
    if (::fchmod(fd, 0600) == 0 && ::ftruncate(fd, sizeof(Shared)) == 0 && ::fstat(fd, &st) == 0) {
        void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            if (InitShared(static_cast<Shared*>(p))) {
                pNew = new (std::nothrow)
                    ZYTSharedMutex(static_cast<Shared*>(p), strObject, st.st_dev, st.st_ino);
            }
            if (pNew == nullptr) {
                ::munmap(p, sizeof(Shared));
            }
        }
    }
    Open result = Open::kFailed;
    if (pNew != nullptr) {
        std::string strFrom = kShmDirectory + strPrivate;
        std::string strTo = kShmDirectory + strObject;
        if (::link(strFrom.c_str(), strTo.c_str()) == 0) {
            pNew->m_bCounted = true;
            result = Open::kOpened;
        } else if (errno == EEXIST) {
            result = Open::kNotFound;
        }
    }
    ::shm_unlink(strPrivate.c_str());
    ::close(fd);
    if (result == Open::kOpened) {
        pMutex = pNew;
    } else {
        delete pNew;
    }
    return result;
}

ZYTSharedMutex::Open ZYTSharedMutex::OpenNamed(const std::string& strName,
                                               ZYTSharedMutex*& pMutex) noexcept {
    try {
        return OpenObject(ObjectName(strName), pMutex);
    } catch (...) {
        return Open::kFailed;
    }
}

ZYTSharedMutex* ZYTSharedMutex::CreateNamed(const std::string& strName) noexcept {
    try {
        const std::string strObject = ObjectName(strName);
        for (int nRound = 0; nRound < kMaxRounds; ++nRound) {
            ZYTSharedMutex* pMutex = nullptr;
            Open result = OpenObject(strObject, pMutex);
            if (result == Open::kNotFound) {
                result = PublishObject(strObject, pMutex);
            }
            if (result == Open::kOpened) {
                return pMutex;
            }
            if (result == Open::kFailed) {
                return nullptr;
            }
            // Another process published the name first, or its last user
            // removed it meanwhile: look again.
        }
    } catch (...) {
    }
    return nullptr;
}

ZYTSharedMutex::~ZYTSharedMutex() {
    if (m_bCounted && LockMeta(&m_pShared->metaLock)) {
        if (--m_pShared->dwUsers == 0) {
            // Removed under the meta lock: an opener that found the name
            // before this sees the removal once it gets the lock, and looks
            // again. Someone else's object under the same name is left alone.
            std::string strPath = kShmDirectory + m_strObject;
            struct stat st;
            if (::stat(strPath.c_str(), &st) == 0 && st.st_dev == m_Device &&
                st.st_ino == m_Inode) {
                ::shm_unlink(m_strObject.c_str());
            }
        }
        pthread_mutex_unlock(&m_pShared->metaLock);
    }
    ::munmap(m_pShared, sizeof(Shared));
}

namespace {

ZYTSharedMutex::Take Classify(pthread_mutex_t* pMutex, int r) noexcept {
    switch (r) {
        case 0:
            return ZYTSharedMutex::Take::kTaken;
        case EBUSY:
            return ZYTSharedMutex::Take::kBusy;
        case EOWNERDEAD:
            // Without this the mutex could never be taken again.
            pthread_mutex_consistent(pMutex);
            return ZYTSharedMutex::Take::kAbandoned;
        default:
            return ZYTSharedMutex::Take::kFailed;
    }
}

}  // namespace

ZYTSharedMutex::Take ZYTSharedMutex::Lock() noexcept {
    return Classify(&m_pShared->mutex, pthread_mutex_lock(&m_pShared->mutex));
}

ZYTSharedMutex::Take ZYTSharedMutex::TryLock() noexcept {
    return Classify(&m_pShared->mutex, pthread_mutex_trylock(&m_pShared->mutex));
}

void ZYTSharedMutex::Unlock() noexcept {
    pthread_mutex_unlock(&m_pShared->mutex);
}
