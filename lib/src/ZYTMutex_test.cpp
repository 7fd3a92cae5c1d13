/*
 * Tests ZYTMutex within one process and across processes. It covers failures without a mutex,
 * per-object hold counts, turn-taking threads, and named mutexes shared by objects and processes
 * and kept in a private POSIX shared-memory object. It also covers SetName on free and held
 * mutexes, and recovery from a mutex left held by a dead thread or process. ChildProcess forks a
 * helper that opens the same named mutex and obeys one-byte commands sent over pipes. Eventually
 * and WaitUntilBlocked let a test go on only once another thread is stuck in Lock.
 */
#include "ZYTMutex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ZYTException.h"
#include "ZYTTestWaits.h"

namespace {

// These texts must match the library's messages byte for byte, since MessageOf results are
// compared with them.
const char kNotInitialized[] = "Mutex is not initialized";
const char kOwnershipError[] = "An error occured while requesting mutex ownership";
const char kAlreadyOwned[] = "Cannot set name on an already owned mutex";

// A name no other test run uses.
std::string UniqueName(const std::string& strWhat) {
    // The process id plus a counter keeps names apart both within a run and between runs running
    // at the same time.
    static std::atomic<int> s_nNext{0};
    return "zyt-test-" + std::to_string(getpid()) + "-" + std::to_string(s_nNext++) + "-" + strWhat;
}

// Where the system keeps the named mutex of a plain name (letters, digits,
// "-"): the user's own namespace in POSIX shared memory.
std::string ObjectPath(const std::string& strName) {
    // The effective user id in the path is what puts the object in that user's own namespace.
    return "/dev/shm/zyt.mutex." + std::to_string(geteuid()) + "." + strName;
}

bool Exists(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

// The message of the ZYTException f throws, or "" when it throws none.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZYTException& e) {
        return e.GetMsg().GetPtr();
    }
    return "";
}

// Runs f on another thread and returns its result.
template <class F>
auto OnOtherThread(F f) {
    // The lambda writes result by reference; join returns before result is read, so the reference
    // never outlives it.
    decltype(f()) result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

// Another process that opens the named mutex and obeys one-byte commands:
// 'L' lock, 'U' unlock, 'D' die at once (holding whatever it holds), 'C'
// count: lock, add one to the shared counter, unlock, 2000 times. It answers
// each command but 'D' with '1' (done) or '0' (failed).
class ChildProcess {
public:
    // If a pipe cannot be made or fork fails, m_Pid stays -1 or becomes -1, and IsRunning reports
    // false.
    ChildProcess(const std::string& strName, long* pCounter) {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) {
            return;
        }
        m_Pid = ::fork();
        if (m_Pid == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            // The child ends with _exit, so it runs none of the parent's atexit handlers or test
            // framework teardown.
            Serve(strName, pCounter, toChild[0], toParent[1]);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        m_fdCommand = toChild[1];
        m_fdAnswer = toParent[0];
    }
    ~ChildProcess() {
        ::close(m_fdCommand);  // the child leaves at the end of its input
        if (m_Pid > 0) {
            Reap();
        }
        ::close(m_fdAnswer);
    }

    bool IsRunning() const { return m_Pid > 0; }
    // True only when the command byte went out and '1' came back; a dead child and a '0' both give
    // false.
    bool Do(char cCommand) {
        char cAnswer = '0';
        return ::write(m_fdCommand, &cCommand, 1) == 1 && ::read(m_fdAnswer, &cAnswer, 1) == 1 &&
               cAnswer == '1';
    }
    // Sends 'D' and waits until the child has died.
    void Die() {
        char c = 'D';
        EXPECT_EQ(::write(m_fdCommand, &c, 1), 1);
        Reap();
    }

private:
    // The ZYTMutex is made inside the try, so an open failure sends a single '0' and the child
    // then exits.
    static void Serve(const std::string& strName, long* pCounter, int fdIn, int fdOut) {
        char c;
        try {
            ZYTMutex mutex(strName.c_str());
            while (::read(fdIn, &c, 1) == 1) {
                bool bOk = true;
                switch (c) {
                    case 'L':
                        // A successful Lock returns the new hold count, which is at least 1.
                        bOk = mutex.Lock() > 0;
                        break;
                    case 'U':
                        mutex.Unlock();
                        break;
                    // Exits without unlocking, so the mutex is left held by a dead process.
                    case 'D':
                        ::_exit(0);
                    case 'C':
                        for (int i = 0; i < 2000; ++i) {
                            // Each Lock must give a count of 1. Reading and writing the counter as
                            // two steps means any pass not excluded by the mutex would lose an
                            // increment.
                            bOk = bOk && mutex.Lock() == 1;
                            long n = *pCounter;
                            *pCounter = n + 1;
                            mutex.Unlock();
                        }
                        break;
                }
                char cAnswer = bOk ? '1' : '0';
                if (::write(fdOut, &cAnswer, 1) != 1) {
                    break;
                }
            }
        } catch (...) {
            c = '0';
            ssize_t n = ::write(fdOut, &c, 1);
            (void)n;
        }
    }
    // Blocks in waitpid until the child has exited, then marks it gone so the destructor does not
    // wait again.
    void Reap() {
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
    }

    pid_t m_Pid = -1;
    int m_fdCommand = -1;
    int m_fdAnswer = -1;
};

}  // namespace

TEST(ZYTMutexTest, WithoutAMutexTheLockOperationsFail) {
    ZYTMutex mutex;
    EXPECT_EQ(mutex.GetHandle(), nullptr);
    // With the default flag, each operation throws the not-initialized message.
    EXPECT_EQ(MessageOf([&] { mutex.Lock(); }), kNotInitialized);
    EXPECT_EQ(MessageOf([&] { mutex.Unlock(); }), kNotInitialized);
    EXPECT_EQ(MessageOf([&] { mutex.TryLock(); }), kNotInitialized);
    EXPECT_EQ(MessageOf([&] { mutex.GetLockCount(); }), kNotInitialized);
    // With the flag clear, the same calls return -1 or false instead.
    mutex.m_bThrowExceptions = false;
    EXPECT_EQ(mutex.Lock(), -1);
    EXPECT_EQ(mutex.Unlock(), -1);
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_EQ(mutex.GetLockCount(), -1);
}

TEST(ZYTMutexTest, HoldsAreCountedPerThread) {
    ZYTMutex mutex;
    ASSERT_TRUE(mutex.Init());
    void* handle = mutex.GetHandle();
    EXPECT_TRUE(mutex.Init());  // keeps the mutex it has
    EXPECT_EQ(mutex.GetHandle(), handle);

    // Unlock of a free mutex returns 0 and changes nothing.
    EXPECT_EQ(mutex.Unlock(), 0);  // a free mutex
    EXPECT_EQ(mutex.Lock(), 1);
    EXPECT_EQ(mutex.Lock(), 2);
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_EQ(mutex.GetLockCount(), 3);
    EXPECT_EQ(mutex.GetOwnerThreadID(), ZYTThreadLockBase::GetCallingThreadID());
    // Another thread's TryLock fails while this thread holds the mutex.
    EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));

    // Another thread's GetLockCount waits until the mutex is free.
    std::atomic<int> other{-2};
    std::atomic<std::uint32_t> otherId{0};
    std::thread reader([&] {
        otherId = ZYTThreadLockBase::GetCallingThreadID();
        // GetLockCount briefly takes the mutex to read the count, so it blocks while this thread
        // holds three holds; other still being -2 shows it has not returned.
        other = mutex.GetLockCount();
    });
    ASSERT_TRUE(Eventually([&] { return otherId != 0; }));
    ASSERT_TRUE(WaitUntilBlocked(otherId));
    EXPECT_EQ(other, -2);
    EXPECT_EQ(mutex.Unlock(), 2);
    EXPECT_EQ(mutex.Unlock(), 1);
    EXPECT_EQ(mutex.Unlock(), 0);
    reader.join();
    // The reader gets 0 after the last Unlock, not the 3 this thread held.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(mutex.GetOwnerThreadID(), 0u);
    EXPECT_TRUE(OnOtherThread([&] { return mutex.TryLock() && mutex.Unlock() == 0; }));
}

TEST(ZYTMutexTest, ThreadsTakeTurns) {
    ZYTMutex mutex;
    ASSERT_TRUE(mutex.Init());
    long nCounter = 0;
    std::thread threads[4];
    for (std::thread& thread : threads) {
        thread = std::thread([&] {
            for (int i = 0; i < 2000; ++i) {
                // The handler gives its hold back at the end of each pass.
                ZYTThreadLockHandler hold(mutex);
                hold.Lock();
                ++nCounter;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 threads times 2000 increments; a lost update would leave fewer than 8000.
    EXPECT_EQ(nCounter, 8000);
}

TEST(ZYTMutexTest, ObjectsOfOneNameShareOneMutex) {
    const std::string strName = UniqueName("shared");
    ZYTMutex first(strName.c_str());
    ZYTMutex second;
    ASSERT_TRUE(second.Init(strName.c_str()));
    // Two objects with two handles reach the same system mutex through its name.
    EXPECT_NE(first.GetHandle(), second.GetHandle());

    EXPECT_EQ(first.Lock(), 1);
    EXPECT_FALSE(OnOtherThread([&] { return second.TryLock(); }));
    // The holding thread may take it again through the other object; each
    // object counts its own holds.
    EXPECT_TRUE(second.TryLock());
    EXPECT_EQ(second.GetLockCount(), 1);
    EXPECT_EQ(first.GetLockCount(), 1);
    // The second object's Unlock returns 0 for its own count, while the first object's hold still
    // keeps other threads out.
    EXPECT_EQ(second.Unlock(), 0);
    EXPECT_FALSE(OnOtherThread([&] { return second.TryLock(); }));
    EXPECT_EQ(first.Unlock(), 0);
    EXPECT_TRUE(OnOtherThread([&] { return second.TryLock() && second.Unlock() == 0; }));
}

TEST(ZYTMutexTest, AnyNameUpToTheLimitWorks) {
    // UniqueName("") is the bare prefix, so padding it with 'x' gives a name of exactly 260 bytes.
    const std::string strPrefix = UniqueName("");
    struct Row {
        const char* what;
        std::string strName;
    } rows[] = {
        {"separators and spaces", UniqueName("a/b\\c d%e")},
        {"non-ASCII bytes", UniqueName("\xC3\xA9t\xC3\xA9")},
        {"the longest name", strPrefix + std::string(260 - strPrefix.size(), 'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LE(row.strName.size(), 260u);
        ZYTMutex first(row.strName.c_str());
        ZYTMutex second(row.strName.c_str());
        // The name plus "2" must be a different mutex; similar being lockable while first is held
        // shows the long name is not cut down to a shared prefix.
        ZYTMutex similar((row.strName + "2").c_str());
        ASSERT_EQ(first.Lock(), 1);
        EXPECT_FALSE(OnOtherThread([&] { return second.TryLock(); }));
        EXPECT_TRUE(OnOtherThread([&] { return similar.TryLock() && similar.Unlock() == 0; }));
        first.Unlock();
    }
}

TEST(ZYTMutexTest, ANamedMutexIsPrivateToItsUserAndGoneWithItsLastObject) {
    const std::string strName = UniqueName("private");
    const std::string strPath = ObjectPath(strName);
    {
        ZYTMutex first(strName.c_str());
        struct stat st;
        ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
        // The object is readable and writable by its owner only, and its owner is the effective
        // user.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        { ZYTMutex second(strName.c_str()); }
        // The object outlives the second object because first still has it open; it is removed
        // only after the last object closes.
        EXPECT_TRUE(Exists(strPath));
    }
    EXPECT_FALSE(Exists(strPath));

    // An object others may read or write is not used.
    const std::string strObject = strPath.substr(std::string("/dev/shm").size());
    // The test makes the object itself; fchmod sets 0644 exactly, since the umask may have cleared
    // bits at creation.
    int fd = ::shm_open(strObject.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0644), 0);
    ::close(fd);
    // The constructor throws the open failure instead of using the object or replacing it.
    EXPECT_EQ(MessageOf([&] { ZYTMutex mutex(strName.c_str()); }),
              "Cannot open mutex with name " + strName);
    ZYTMutex mutex;
    mutex.m_bThrowExceptions = false;
    EXPECT_FALSE(mutex.Init(strName.c_str()));
    // A failed Init leaves the object without a handle.
    EXPECT_EQ(mutex.GetHandle(), nullptr);
    ::shm_unlink(strObject.c_str());
}

TEST(ZYTMutexTest, SetNameSwitchesOnlyAFreeMutex) {
    const std::string strOld = UniqueName("old");
    const std::string strNew = UniqueName("new");
    ZYTMutex mutex(strOld.c_str());

    mutex.Lock();
    // This thread's own hold makes SetName refuse.
    EXPECT_EQ(MessageOf([&] { mutex.SetName(strNew.c_str()); }), kAlreadyOwned);
    mutex.Unlock();
    std::atomic<bool> bRelease{false};
    std::atomic<bool> bHeld{false};
    std::thread holder([&] {
        mutex.Lock();
        bHeld = true;
        while (!bRelease) {
            std::this_thread::yield();
        }
        mutex.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return bHeld.load(); }));
    // A hold by another thread is refused the same way.
    EXPECT_EQ(MessageOf([&] { mutex.SetName(strNew.c_str()); }), kAlreadyOwned);
    mutex.m_bThrowExceptions = false;
    EXPECT_FALSE(mutex.SetName(strNew.c_str()));
    bRelease = true;
    holder.join();
    mutex.m_bThrowExceptions = true;

    // 261 bytes is one past the 260-byte limit.
    EXPECT_EQ(MessageOf([&] { mutex.SetName(std::string(261, 'n').c_str()); }),
              "Mutex name is longer than MAX_PATH");

    ASSERT_TRUE(mutex.SetName(strNew.c_str()));
    // Switching away from the only object of the old name removes its shared-memory object.
    EXPECT_FALSE(Exists(ObjectPath(strOld)));  // its last object switched away
    ZYTMutex other(strNew.c_str());
    mutex.Lock();
    EXPECT_FALSE(OnOtherThread([&] { return other.TryLock(); }));
    mutex.Unlock();

    // Without a mutex yet, SetName opens the named one.
    ZYTMutex fresh;
    // On an object with no mutex yet, SetName works like Init with that name.
    ASSERT_TRUE(fresh.SetName(strNew.c_str()));
    fresh.Lock();
    EXPECT_FALSE(OnOtherThread([&] { return other.TryLock(); }));
    fresh.Unlock();
}

TEST(ZYTMutexTest, AMutexLeftByADeadThreadIsReportedOnceAndThenUsable) {
    ZYTMutex mutex;
    ASSERT_TRUE(mutex.Init());
    // The thread ends while holding the mutex, so the mutex is left abandoned.
    std::thread([&] { mutex.Lock(); }).join();  // ends holding it

    // The first Lock finds it abandoned and reports an ownership error. It gives the hold back and
    // clears the dead thread's owner, so the next Lock counts from 1.
    EXPECT_EQ(MessageOf([&] { mutex.Lock(); }), kOwnershipError);
    EXPECT_EQ(mutex.GetOwnerThreadID(), 0u);
    EXPECT_EQ(mutex.Lock(), 1);
    EXPECT_EQ(mutex.Unlock(), 0);

    std::thread([&] { mutex.Lock(); }).join();
    // TryLock reports the abandonment once as false; the second TryLock succeeds.
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(ZYTMutexTest, TwoProcessesShareANamedMutex) {
    const std::string strName = UniqueName("processes");
    // An anonymous shared mapping stays shared across fork, so both processes count in the same
    // long.
    void* p =
        ::mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    long* pCounter = static_cast<long*>(p);
    *pCounter = 0;
    ZYTMutex mutex(strName.c_str());
    {
        ChildProcess child(strName, pCounter);
        ASSERT_TRUE(child.IsRunning());

        ASSERT_TRUE(child.Do('L'));
        // The child process holds the mutex, so this process cannot take it.
        EXPECT_FALSE(mutex.TryLock());
        // A Lock here waits until the other process lets go.
        std::atomic<std::uint32_t> waiter{0};
        std::atomic<int> locked{0};
        std::thread thread([&] {
            waiter = ZYTThreadLockBase::GetCallingThreadID();
            locked = mutex.Lock();
            mutex.Unlock();
        });
        ASSERT_TRUE(Eventually([&] { return waiter != 0; }));
        ASSERT_TRUE(WaitUntilBlocked(waiter));
        // locked still being 0 shows the thread's Lock has not returned while the child holds the
        // mutex.
        EXPECT_EQ(locked, 0);
        ASSERT_TRUE(child.Do('U'));
        thread.join();
        EXPECT_EQ(locked, 1);

        // Both processes change one value under the mutex at the same time.
        std::thread counter([&] { EXPECT_TRUE(child.Do('C')); });
        for (int i = 0; i < 2000; ++i) {
            ZYTThreadLockHandler hold(mutex);
            hold.Lock();
            long n = *pCounter;
            *pCounter = n + 1;
        }
        counter.join();
        // 2000 increments from each process.
        EXPECT_EQ(*pCounter, 4000);
    }
    ::munmap(p, sizeof(long));
}

TEST(ZYTMutexTest, AProcessThatDiesHoldingTheMutexLeavesItAbandoned) {
    const std::string strName = UniqueName("abandoned");
    // The dead processes never close their objects, so the name outlives
    // this test's own; the test removes it.
    struct Remove {
        std::string strPath;
        // Unlinks the object path even when an assertion ends the test early.
        ~Remove() { ::unlink(strPath.c_str()); }
    } remove{ObjectPath(strName)};
    ZYTMutex mutex(strName.c_str());
    ChildProcess child(strName, nullptr);
    ASSERT_TRUE(child.IsRunning());
    ASSERT_TRUE(child.Do('L'));
    // The child's hold keeps this process out.
    EXPECT_FALSE(mutex.TryLock());
    child.Die();

    // A process death is handled like a thread death: one ownership error, then a usable mutex.
    EXPECT_EQ(MessageOf([&] { mutex.Lock(); }), kOwnershipError);
    EXPECT_EQ(mutex.Lock(), 1);
    EXPECT_EQ(mutex.Unlock(), 0);

    // With the flag clear the same is a -1.
    ChildProcess second(strName, nullptr);
    ASSERT_TRUE(second.Do('L'));
    second.Die();
    mutex.m_bThrowExceptions = false;
    // With the flag clear, the abandonment gives -1 once, and the next Lock succeeds.
    EXPECT_EQ(mutex.Lock(), -1);
    EXPECT_EQ(mutex.Lock(), 1);
    EXPECT_EQ(mutex.Unlock(), 0);
}
