// ZYTFileWatch.h - the kernel's file-change notification over directories,
// shared by every part of a process that keeps something derived from files
// (compiled pages, cached static files) and must notice when they change.
//
// A user watches the directories its files live in and keeps, next to what
// it derived, the stamp each directory had before it last looked at the
// files. While the stamps are unchanged nothing under those directories
// changed, and the files need not be looked at again:
//
//     ZYTFileWatch& watch = ZYTFileWatch::Process();
//     const ZYTFileWatch::Dir* pDir = watch.Watch("/srv/site/pages");
//     watch.Update();
//     std::uint64_t qwStamp = watch.Stamp(pDir);   // before looking
//     ... stat or read the files, derive ...
//     // later, on each use:
//     watch.Update();
//     if (qwStamp == 0 || watch.Stamp(pDir) != qwStamp) { ... look again ... }
//
// A directory's stamp changes with every write (also the closing of a file
// written to), creation, deletion, rename into, out of or over, change of
// attributes (permissions, owner, times, links) of an entry in it, and with a
// change of a directory on its path (a rename, a retargeted symlink, a
// permission change), so a path that now leads elsewhere is noticed. Changes
// made through a writable memory mapping are not reported by the kernel and
// are not seen.
//
// Stamp 0 means "not watched now": the directory could not be watched (no
// notification instance, the watch limit reached, a network or virtual file
// system whose changes the kernel does not report, a missing directory), or
// it was deleted, moved or unmounted since. Callers then compare their own
// file stamps as they would without a watch. Watch() on the same path again
// tries anew. When the kernel's event queue overflowed, every stamp changes:
// everything counts as changed once.
//
// The promise: a change whose system call returned before Update() was
// called is reflected in every stamp read after Update() returns. Update()
// costs one non-blocking read of the notification descriptor when nothing
// is pending, and a caller arriving while another thread's read is under way
// waits for a read begun after its arrival rather than reading itself.
// Stamp() makes no system call.
//
// All functions are safe to call from any thread. Dir objects belong to the
// watch and stay valid while it lives.
#ifndef ZYT_FILE_WATCH_H
#define ZYT_FILE_WATCH_H

#include <cstdint>
#include <memory>

#include "ZYTDefs.h"
#include "ZYTString.h"

class ZYT_API ZYTFileWatch {
public:
    // A watched directory (one per path asked for).
    class Dir;

    // The kernel watches one process keeps at most, unless told otherwise
    // (a watched directory costs one, plus one for each directory on its
    // path not already watched).
    static constexpr std::uint32_t DEFAULT_MAX_WATCHES = 8192;

    // Opens a notification instance. When the system gives none, the watch
    // still works but watches nothing (every stamp is 0).
    explicit ZYTFileWatch(std::uint32_t dwMaxWatches = DEFAULT_MAX_WATCHES);
    ZYTFileWatch(const ZYTFileWatch&) = delete;
    ZYTFileWatch& operator=(const ZYTFileWatch&) = delete;
    // Closes the instance; every Dir of the watch becomes invalid.
    ~ZYTFileWatch();

    // The watch shared by the whole process (made on first use, never
    // destroyed).
    static ZYTFileWatch& Process();

    // Whether the system gave a notification instance.
    bool IsAvailable() const noexcept;

    // Watches the directory strDir (an absolute path; a trailing "/" is
    // ignored; a symlink is followed) and the directories on its path, or
    // tries again when the directory is known but not watched now. Returns
    // the directory's entry, never null; it is not watched (Stamp 0) when
    // the watch cannot be set up. Watching a directory again costs a look-up
    // under the watch's lock and no system call.
    const Dir* Watch(const ZYTString& strDir);

    // Takes in the changes the kernel reported so far (see the promise
    // above). Never fails: a read error counts as an overflow.
    void Update() noexcept;

    // A mark of this moment among the watch's reads, for Update(qwMark).
    std::uint64_t Mark() const noexcept;
    // Takes in at least the changes whose system call returned before the
    // mark was taken: returns at once when a read begun after the mark is
    // done already. Several looks on behalf of one request (the server's
    // mapping of its URL, then the engine's check of its page) thus share
    // one read, as long as each only promises what was changed before the
    // request began.
    void Update(std::uint64_t qwMark) noexcept;

    // The request the calling thread serves, for the looks made on its
    // behalf: while a scope is open on a thread, UpdateForRequest() of the
    // same watch on that thread is Update(qwMark). A host opens one around
    // the handling of a request, with a mark taken when the request arrived.
    class ZYT_API RequestScope {
    public:
        RequestScope(ZYTFileWatch& watch, std::uint64_t qwMark) noexcept;
        ~RequestScope();
        RequestScope(const RequestScope&) = delete;
        RequestScope& operator=(const RequestScope&) = delete;

    private:
        const ZYTFileWatch* m_pOuterWatch;
        std::uint64_t m_qwOuterMark;
    };

    // Update(qwMark) with the mark of the request scope open on the calling
    // thread for this watch, or Update() when none is: for a look whose
    // promise is to see what changed before the request began.
    void UpdateForRequest() noexcept;

    // The directory's current stamp: 0 when it is not watched now, otherwise
    // a number that changes whenever something under it changes (as taken
    // in by Update). No system call.
    std::uint64_t Stamp(const Dir* pDir) const noexcept;

    // The kernel watches held now.
    std::uint32_t GetWatchCount() const;
    // How many times the kernel's queue overflowed (or could not be read).
    std::uint64_t GetOverflowCount() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

#endif  // ZYT_FILE_WATCH_H
