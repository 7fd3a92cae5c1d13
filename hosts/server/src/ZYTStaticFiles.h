// ZYTStaticFiles.h - the static files zyt-server has opened and checked,
// kept with their prepared header fields so that a file asked for again
// costs one look at its stamps instead of a path walk, an open, the check
// that it lies inside its application and a read.
//
//     ZYTStaticFiles files(site);
//     std::shared_ptr<const ZYTStaticFiles::File> file = files.Find(url);
//     if (!file) { ...map, open, check...; file = files.Add(url, path, fd, app); }
//
// A file is kept for its decoded URL path. It is used again only while the
// file its path leads to is the same file, unchanged: same device and inode,
// same size, write and change times (a write, a rename over it, a deletion,
// new permissions or owner, or a link now leading elsewhere all change one of
// them); anything else drops it, and the caller looks the file up as on a
// first request, with every check. A small file's contents are kept in
// memory; a larger one keeps its descriptor open for sendfile.
//
// Thread-safe: the connections' threads share one object. Files handed out
// stay valid while the caller holds them, whatever the cache drops meanwhile.
#ifndef ZYT_STATIC_FILES_H
#define ZYT_STATIC_FILES_H

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ZYTSiteMap.h"

class ZYTStaticFiles {
public:
    // Files up to this size are kept in memory and sent with their head in
    // one write; larger ones are sent from the open file.
    static constexpr std::size_t SMALL_FILE = 64 * 1024;

    struct File {
        File() = default;
        // Closes the descriptor.
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        std::string path;  // the mapped path
        // The fields that describe the file, each ending in "\r\n":
        // Content-Type, Content-Length, Last-Modified, ETag; and for a 304
        // answer only the last two.
        std::string fields;
        std::string notModifiedFields;
        std::string etag;  // with its quotes
        std::time_t modified = 0;
        std::uint64_t size = 0;
        // The contents of a small file; for a larger one the open
        // descriptor (read with offsets, so shared by every sender).
        std::string contents;
        int fd = -1;
        // What the file was when it was checked.
        dev_t device = 0;
        ino_t inode = 0;
        struct timespec written {};
        struct timespec changed {};
    };

    // At most this many files are kept, holding at most memoryLimit bytes of
    // contents and descriptorLimit open descriptors; a file that would pass
    // a limit empties the cache, which then fills again with the files asked
    // for.
    explicit ZYTStaticFiles(std::size_t maxFiles = 4096, std::size_t memoryLimit = 64 << 20,
                            std::size_t descriptorLimit = 256);
    ZYTStaticFiles(const ZYTStaticFiles&) = delete;
    ZYTStaticFiles& operator=(const ZYTStaticFiles&) = delete;

    // The file kept for url when the file at its path is still the one kept
    // (one stat); null otherwise (and a stale one is dropped).
    std::shared_ptr<const File> Find(const std::string& url);

    // Prepares a file the caller has mapped (path), opened (fd, which this
    // takes and closes or keeps) and checked, with st from fstat of fd. Keeps
    // it for url when it is still the file at path (and the limits allow).
    // Null when the file cannot be read in full (it changed meanwhile).
    std::shared_ptr<const File> Add(const std::string& url, const std::string& path, int fd,
                                    const struct stat& st);

    // The files kept now.
    std::size_t Count();

    // True when st describes the same, unchanged file as file.
    static bool Same(const File& file, const struct stat& st);

private:
    using Map = std::unordered_map<std::string, std::shared_ptr<const File>>;
    // Forgets a kept file and what it counted against the limits; m_Lock is
    // held.
    void Drop(Map::iterator it);

    std::mutex m_Lock;
    Map m_Files;
    std::size_t m_uMaxFiles;
    std::size_t m_uMemoryLimit;
    std::size_t m_uDescriptorLimit;
    std::size_t m_uMemory = 0;
    std::size_t m_uDescriptors = 0;
};

#endif  // ZYT_STATIC_FILES_H
