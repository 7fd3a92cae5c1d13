#include "ZYTStaticFiles.h"

#include <unistd.h>

#include <cstdio>

#include "ZYTHttpDate.h"
#include "ZYTMimeTypes.h"

namespace {

// The open descriptors a kept file holds.
std::size_t DescriptorsOf(const ZYTStaticFiles::File& file) {
    return file.fd >= 0 ? 1 : 0;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A validator that changes whenever the file's contents may have.
std::string MakeETag(const struct stat& st) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "\"%llx-%llx-%llx\"",
                  static_cast<unsigned long long>(st.st_mtim.tv_sec),
                  static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                  static_cast<unsigned long long>(st.st_size));
    return buffer;
}

}  // namespace

ZYTStaticFiles::File::~File() {
    if (fd >= 0) {
        ::close(fd);
    }
}

ZYTStaticFiles::ZYTStaticFiles(std::size_t maxFiles, std::size_t memoryLimit,
                               std::size_t descriptorLimit)
    : m_uMaxFiles(maxFiles), m_uMemoryLimit(memoryLimit), m_uDescriptorLimit(descriptorLimit) {}

void ZYTStaticFiles::Drop(Map::iterator it) {
    m_uMemory -= it->second->contents.size();
    m_uDescriptors -= DescriptorsOf(*it->second);
    m_Files.erase(it);
}

bool ZYTStaticFiles::Same(const File& file, const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_dev == file.device && st.st_ino == file.inode &&
           static_cast<std::uint64_t>(st.st_size) == file.size &&
           SameTime(st.st_mtim, file.written) && SameTime(st.st_ctim, file.changed);
}

std::shared_ptr<const ZYTStaticFiles::File> ZYTStaticFiles::Find(const std::string& url) {
    std::shared_ptr<const File> file;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        auto it = m_Files.find(url);
        if (it == m_Files.end()) {
            return nullptr;
        }
        file = it->second;
    }
    // The path, followed as an open would follow it, must still lead to the
    // file that was checked. A new link on the way, a rename over it, a
    // write or new permissions all show in what stat returns.
    struct stat st;
    if (::stat(file->path.c_str(), &st) == 0 && Same(*file, st)) {
        return file;
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_Files.find(url);
    if (it != m_Files.end() && it->second == file) {
        Drop(it);
    }
    return nullptr;
}

std::shared_ptr<const ZYTStaticFiles::File> ZYTStaticFiles::Add(const std::string& url,
                                                                const std::string& path, int fd,
                                                                const struct stat& st) {
    auto file = std::make_shared<File>();
    file->path = path;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    file->size = static_cast<std::uint64_t>(st.st_size);
    file->written = st.st_mtim;
    file->changed = st.st_ctim;
    file->modified = st.st_mtim.tv_sec;
    file->etag = MakeETag(st);
    const std::string validators = "Last-Modified: " + ZYTFormatHttpDate(st.st_mtim.tv_sec) +
                                   "\r\nETag: " + file->etag + "\r\n";
    file->fields = std::string("Content-Type: ") + ZYTMimeType(path) +
                   "\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n" + validators;
    file->notModifiedFields = validators;
    if (file->size <= SMALL_FILE) {
        file->contents.resize(static_cast<std::size_t>(file->size));
        ssize_t n = file->size ? ::pread(fd, file->contents.data(), file->contents.size(), 0) : 0;
        ::close(fd);
        if (n != static_cast<ssize_t>(file->contents.size())) {
            return nullptr;  // it changed under us: the length would be wrong
        }
    } else {
        file->fd = fd;
    }
    // Kept only while the path still leads to this file as it was when
    // read: a change between the open and now is not cached.
    struct stat now;
    if (::stat(path.c_str(), &now) != 0 || !Same(*file, now)) {
        return file;
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    auto old = m_Files.find(url);
    if (old != m_Files.end()) {
        Drop(old);
    }
    const std::size_t descriptors = DescriptorsOf(*file);
    if (m_Files.size() + 1 > m_uMaxFiles || m_uMemory + file->contents.size() > m_uMemoryLimit ||
        m_uDescriptors + descriptors > m_uDescriptorLimit) {
        m_Files.clear();
        m_uMemory = 0;
        m_uDescriptors = 0;
        if (file->contents.size() > m_uMemoryLimit || descriptors > m_uDescriptorLimit) {
            return file;
        }
    }
    m_Files.emplace(url, file);
    m_uMemory += file->contents.size();
    m_uDescriptors += descriptors;
    return file;
}

std::size_t ZYTStaticFiles::Count() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Files.size();
}
