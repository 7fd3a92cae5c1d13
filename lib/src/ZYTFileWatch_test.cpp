/*
 * Drives ZYTFileWatch against real directories made under a fresh temporary root for each test. A
 * test watches a directory, changes something, calls Update to take in the kernel's events and
 * compares Stamp before and after; a stamp of 0 means the directory is not watched. The rows cover
 * every kind of change inside a directory, changes elsewhere that must not count, symlinks and
 * renames on the path that end a watch, the watch limit, queue overflow, threads sharing one
 * watch, and request marks that let several looks share one read.
 */
#include "ZYTFileWatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets its own root, removed afterwards with errors ignored, so leftovers from one test
// cannot reach another.
class ZYTFileWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zytwatch.XXXXXX";
        // mkdtemp fills in the Xs inside pattern itself, so pattern then holds the created path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    void Store(const std::string& name, const std::string& content) const {
        // The temporary stream is closed at the end of the statement, so the write and close are
        // queued before the next Update.
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    void MakeDir(const std::string& name) const { ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0); }
    // The stamp after taking in what the kernel reported.
    static std::uint64_t Now(ZYTFileWatch& watch, const ZYTFileWatch::Dir* pDir) {
        // Update reads the queued events first; without it Stamp would not yet reflect a change
        // just made.
        watch.Update();
        return watch.Stamp(pDir);
    }

    std::string m_root;
};

// Each row gets its own directory pair and its own watch, so one row's events cannot reach the
// next row's stamps.
TEST_F(ZYTFileWatchTest, EveryKindOfChangeInTheDirectoryChangesItsStamp) {
    struct Row {
        const char* name;
        std::function<void(const std::string& dir, const std::string& outside)> change;
    };
    const Row rows[] = {
        {"write", [](const std::string& d, const std::string&) {
             std::ofstream(d + "/page", std::ios::app) << "more";
         }},
        {"open for writing and close",
         [](const std::string& d, const std::string&) { close(open((d + "/page").c_str(), O_WRONLY)); }},
        {"create", [](const std::string& d, const std::string&) { std::ofstream(d + "/new") << "x"; }},
        {"delete", [](const std::string& d, const std::string&) { unlink((d + "/page").c_str()); }},
        {"rename over", [](const std::string& d, const std::string&) {
             rename((d + "/staged").c_str(), (d + "/page").c_str());
         }},
        {"move in", [](const std::string& d, const std::string& o) {
             rename((o + "/file").c_str(), (d + "/moved").c_str());
         }},
        {"move out", [](const std::string& d, const std::string& o) {
             rename((d + "/page").c_str(), (o + "/page").c_str());
         }},
        {"permissions", [](const std::string& d, const std::string&) { chmod((d + "/page").c_str(), 0600); }},
        {"times", [](const std::string& d, const std::string&) {
             utimensat(AT_FDCWD, (d + "/page").c_str(), nullptr, 0);
         }},
        {"symlink retargeted by rename", [](const std::string& d, const std::string&) {
             rename((d + "/link.staged").c_str(), (d + "/link").c_str());
         }},
        {"symlink removed and made again", [](const std::string& d, const std::string&) {
             unlink((d + "/link").c_str());
             symlink("staged", (d + "/link").c_str());
         }},
        {"subdirectory", [](const std::string& d, const std::string&) { mkdir((d + "/sub").c_str(), 0755); }},
    };
    int nRow = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = "dir" + std::to_string(nRow), outside = "out" + std::to_string(nRow);
        ++nRow;
        MakeDir(dir);
        MakeDir(outside);
        Store(dir + "/page", "page");
        Store(dir + "/staged", "staged");
        Store(outside + "/file", "file");
        // link points at page and link.staged at staged, so both symlink rows have something to
        // replace.
        ASSERT_EQ(symlink("page", Path(dir + "/link").c_str()), 0);
        ASSERT_EQ(symlink("staged", Path(dir + "/link.staged").c_str()), 0);

        ZYTFileWatch watch;
        const ZYTFileWatch::Dir* pDir = watch.Watch(Path(dir).c_str());
        const std::uint64_t qwBefore = Now(watch, pDir);
        // Nonzero shows that Watch armed the directory.
        ASSERT_NE(qwBefore, 0u);
        // Reading the files changes nothing.
        std::ifstream(Path(dir + "/page")).get();
        // Opening and reading are not in the reported mask, so the stamp stays put.
        EXPECT_EQ(Now(watch, pDir), qwBefore);
        row.change(Path(dir), Path(outside));
        const std::uint64_t qwAfter = Now(watch, pDir);
        EXPECT_NE(qwAfter, qwBefore);
        EXPECT_NE(qwAfter, 0u);
    }
}

TEST_F(ZYTFileWatchTest, AChangeElsewhereLeavesTheStamp) {
    MakeDir("a");
    MakeDir("b");
    ZYTFileWatch watch;
    const ZYTFileWatch::Dir* pA = watch.Watch(Path("a").c_str());
    const ZYTFileWatch::Dir* pB = watch.Watch(Path("b/").c_str());
    // The trailing slash is stripped, so "a/" finds the same entry as "a".
    EXPECT_EQ(watch.Watch(Path("a/").c_str()), pA);
    const std::uint64_t qwA = Now(watch, pA), qwB = Now(watch, pB);
    Store("b/file", "x");
    // The root is on the path to both directories but only path changes count there, and
    // "unwatched" is not a step, so nothing is bumped.
    Store("unwatched", "x");
    EXPECT_EQ(Now(watch, pA), qwA);
    EXPECT_NE(Now(watch, pB), qwB);
}

TEST_F(ZYTFileWatchTest, AChangeWhoseCallReturnedIsSeenByTheNextUpdate) {
    MakeDir("pages");
    ZYTFileWatch watch;
    const ZYTFileWatch::Dir* pDir = watch.Watch(Path("pages").c_str());
    // 200 rounds make it likely that a race between a write and the read after it would show.
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t qwBefore = Now(watch, pDir);
        Store("pages/page", "round " + std::to_string(i));
        ASSERT_NE(Now(watch, pDir), qwBefore) << "round " << i;
    }
}

TEST_F(ZYTFileWatchTest, ThreadsSharingTheWatchEachSeeTheirOwnChange) {
    // Callers of Update that find another thread reading rely on that read:
    // each thread's write must still be seen by its own next look.
    constexpr int kThreads = 4, kRounds = 100;
    ZYTFileWatch watch;
    std::vector<const ZYTFileWatch::Dir*> dirs;
    for (int t = 0; t < kThreads; ++t) {
        MakeDir("t" + std::to_string(t));
        dirs.push_back(watch.Watch(Path("t" + std::to_string(t)).c_str()));
    }
    std::atomic<int> missed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string file = Path("t" + std::to_string(t) + "/file");
            for (int i = 0; i < kRounds; ++i) {
                // Update takes a fresh mark after the write, so it skips its own read only when a
                // read that began later than the write has finished.
                const std::uint64_t qwBefore = Now(watch, dirs[t]);
                std::ofstream(file) << i;
                if (Now(watch, dirs[t]) == qwBefore) {
                    // A round whose stamp did not move counts as missed.
                    ++missed;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(missed.load(), 0);
}

TEST_F(ZYTFileWatchTest, LooksForOneRequestShareTheReadMadeAfterItsMark) {
    MakeDir("pages");
    ZYTFileWatch watch;
    const ZYTFileWatch::Dir* pDir = watch.Watch(Path("pages").c_str());
    const std::uint64_t qwStart = Now(watch, pDir);
    ASSERT_NE(qwStart, 0u);

    // Changed before the request arrived: the first look reads and sees it.
    Store("pages/before", "x");
    // The mark is the count of reads begun so far; Update with it reads unless a read numbered
    // above it has finished.
    const std::uint64_t qwMark = watch.Mark();
    // No read has been made since the mark, so this one reads and takes in "before".
    watch.Update(qwMark);
    const std::uint64_t qwSeen = watch.Stamp(pDir);
    EXPECT_NE(qwSeen, qwStart);
    // A later look for the same request promises no more than that and
    // makes no read: a change made since is not taken in yet...
    Store("pages/during", "x");
    // The read just made is numbered above qwMark, so nothing is read and "during" stays queued.
    watch.Update(qwMark);
    EXPECT_EQ(watch.Stamp(pDir), qwSeen);
    {
        // ...and neither through the request scope of this thread,
        ZYTFileWatch::RequestScope scope(watch, qwMark);
        // Inside the scope this watch uses the scope's mark, qwMark, and again makes no read.
        watch.UpdateForRequest();
        EXPECT_EQ(watch.Stamp(pDir), qwSeen);
        // which applies to its own watch only.
        ZYTFileWatch other;
        const ZYTFileWatch::Dir* pOther = other.Watch(Path("pages").c_str());
        const std::uint64_t qwOther = Now(other, pOther);
        Store("pages/other", "x");
        // The scope names the other watch, so this is a plain Update and it reads.
        other.UpdateForRequest();
        EXPECT_NE(other.Stamp(pOther), qwOther);
    }
    // Without the scope the look is a plain Update: it reads.
    watch.UpdateForRequest();
    EXPECT_NE(watch.Stamp(pDir), qwSeen);

    // A mark taken before the last read needs no read of its own; one taken
    // after it does.
    const std::uint64_t qwLater = watch.Stamp(pDir);
    Store("pages/after", "x");
    watch.Update(qwMark);
    EXPECT_EQ(watch.Stamp(pDir), qwLater);
    // A fresh mark equals the last read's number, which is not above it, so this call reads and
    // sees "after".
    watch.Update(watch.Mark());
    EXPECT_NE(watch.Stamp(pDir), qwLater);
}

TEST_F(ZYTFileWatchTest, ASymlinkedDirectoryFollowsItsTargetAndItsRetargeting) {
    MakeDir("site");
    MakeDir("one");
    MakeDir("two");
    ASSERT_EQ(symlink(Path("one").c_str(), Path("site/pages").c_str()), 0);
    ASSERT_EQ(symlink(Path("two").c_str(), Path("site/pages.new").c_str()), 0);
    ZYTFileWatch watch;
    // Arming follows both the written path and the resolved one, so the kernel watch is on the
    // inode of "one".
    const ZYTFileWatch::Dir* pDir = watch.Watch(Path("site/pages").c_str());
    std::uint64_t qwBefore = Now(watch, pDir);
    ASSERT_NE(qwBefore, 0u);
    Store("one/page", "x");
    EXPECT_NE(Now(watch, pDir), qwBefore);

    // Retargeted: no longer watched until asked again, then watched at the
    // new target (and no longer at the old one).
    ASSERT_EQ(rename(Path("site/pages.new").c_str(), Path("site/pages").c_str()), 0);
    // Renaming over "pages" in "site", a step on the way, gives up the watch of site/pages, so its
    // stamp drops to 0.
    EXPECT_EQ(Now(watch, pDir), 0u);
    // Asking again re-arms the same entry, which now resolves to "two".
    EXPECT_EQ(watch.Watch(Path("site/pages").c_str()), pDir);
    qwBefore = Now(watch, pDir);
    ASSERT_NE(qwBefore, 0u);
    Store("one/page", "y");
    // The watch on "one" was released with the old target, so a change there no longer counts.
    EXPECT_EQ(Now(watch, pDir), qwBefore);
    Store("two/page", "y");
    EXPECT_NE(Now(watch, pDir), qwBefore);
}

TEST_F(ZYTFileWatchTest, ADirectoryMovedOrDeletedIsNoLongerWatched) {
    struct Row {
        const char* name;
        std::function<void(const std::string& root)> change;
    };
    const Row rows[] = {
        {"directory deleted", [](const std::string& r) { fs::remove_all(r + "/site/pages"); }},
        {"directory renamed", [](const std::string& r) { rename((r + "/site/pages").c_str(), (r + "/gone").c_str()); }},
        {"parent renamed", [](const std::string& r) { rename((r + "/site").c_str(), (r + "/gone").c_str()); }},
        {"parent replaced", [](const std::string& r) {
             rename((r + "/site").c_str(), (r + "/gone").c_str());
             mkdir((r + "/site").c_str(), 0755);
             mkdir((r + "/site/pages").c_str(), 0755);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeDir("site");
        MakeDir("site/pages");
        ZYTFileWatch watch;
        const ZYTFileWatch::Dir* pDir = watch.Watch(Path("site/pages").c_str());
        // Nonzero before the change, so a 0 afterwards comes from the change itself.
        ASSERT_NE(Now(watch, pDir), 0u);
        row.change(m_root);
        // Deleting or renaming the directory ends its own kernel watch; renaming or replacing
        // "site" is seen as a step name in the root. Either way the stamp becomes 0.
        EXPECT_EQ(Now(watch, pDir), 0u);
        // Asking again watches whatever is at the path now.
        fs::create_directories(Path("site/pages"));
        watch.Watch(Path("site/pages").c_str());
        const std::uint64_t qwAgain = Now(watch, pDir);
        EXPECT_NE(qwAgain, 0u);
        Store("site/pages/page", "x");
        EXPECT_NE(Now(watch, pDir), qwAgain);
        // Clearing both names lets the next row's MakeDir succeed, since MakeDir asserts that
        // mkdir returns 0.
        fs::remove_all(Path("site"));
        fs::remove_all(Path("gone"));
    }
}

TEST_F(ZYTFileWatchTest, ADirectoryThatCannotBeWatchedHasStampZero) {
    MakeDir("a");
    MakeDir("b");
    // The watches of the path up to the temporary directory, and one more.
    ZYTFileWatch probe;
    probe.Watch(Path("a").c_str());
    const std::uint32_t dwNeeded = probe.GetWatchCount();
    ZYTFileWatch watch(dwNeeded);
    const ZYTFileWatch::Dir* pA = watch.Watch(Path("a").c_str());
    // "a" and "b" share the watches on their way, but "b" needs one more kernel watch, which the
    // limit of dwNeeded refuses.
    const ZYTFileWatch::Dir* pB = watch.Watch(Path("b").c_str());
    EXPECT_NE(Now(watch, pA), 0u);
    EXPECT_EQ(Now(watch, pB), 0u) << "over the watch limit";
    // A missing path fails to resolve, and a relative or empty one is refused before any watch is
    // added.
    EXPECT_EQ(Now(watch, watch.Watch(Path("missing").c_str())), 0u);
    EXPECT_EQ(Now(watch, watch.Watch("relative/path")), 0u);
    EXPECT_EQ(Now(watch, watch.Watch("")), 0u);
    // Arm refuses the path by its file-system type before adding any watch.
    EXPECT_EQ(Now(watch, watch.Watch("/proc/self")), 0u) << "a file system without notification";
    Store("a/file", "x");
    // "b" was never armed, so no later change can give it a nonzero stamp.
    EXPECT_EQ(Now(watch, pB), 0u);
}

TEST_F(ZYTFileWatchTest, AnOverflowedQueueChangesEveryStamp) {
    MakeDir("busy");
    MakeDir("quiet");
    ZYTFileWatch watch;
    const ZYTFileWatch::Dir* pBusy = watch.Watch(Path("busy").c_str());
    const ZYTFileWatch::Dir* pQuiet = watch.Watch(Path("quiet").c_str());
    const std::uint64_t qwQuiet = Now(watch, pQuiet);
    ASSERT_NE(qwQuiet, 0u);

    // More events than the kernel queues (alternating files, so that none is
    // merged with the one before it).
    std::uint32_t dwQueued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> dwQueued;
    const int fdA = open(Path("busy/a").c_str(), O_WRONLY | O_CREAT, 0644);
    const int fdB = open(Path("busy/b").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fdA, 0);
    ASSERT_GE(fdB, 0);
    // One write more than the queue holds, so the kernel must report an overflow.
    for (std::uint32_t i = 0; i <= dwQueued; ++i) {
        ASSERT_EQ(write(i % 2 == 0 ? fdA : fdB, "x", 1), 1);
    }
    close(fdA);
    close(fdB);
    // An overflow bumps a counter that is added into every stamp, so even the quiet directory
    // changes.
    EXPECT_NE(Now(watch, pQuiet), qwQuiet);
    EXPECT_GE(watch.GetOverflowCount(), 1u);
    // An overflow changes stamps but ends no watch.
    EXPECT_NE(watch.Stamp(pBusy), 0u);

    // The watch goes on working afterwards.
    const std::uint64_t qwAfter = Now(watch, pQuiet);
    // With nothing new between two Updates the stamp holds, so the overflow was counted once.
    EXPECT_EQ(Now(watch, pQuiet), qwAfter);
    Store("quiet/file", "x");
    EXPECT_NE(Now(watch, pQuiet), qwAfter);
}

TEST_F(ZYTFileWatchTest, TheProcessWatchIsOneObject) {
    // Process hands out one object that is never destroyed, so every call returns the same
    // address.
    EXPECT_EQ(&ZYTFileWatch::Process(), &ZYTFileWatch::Process());
    EXPECT_TRUE(ZYTFileWatch::Process().IsAvailable());
}

}  // namespace
