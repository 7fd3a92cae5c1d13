// ZYTEngineFiles: whole-file reads and writes over POSIX descriptors.
#include "ZYTEngineFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZYTEngineFiles {

namespace {

// Closes the descriptor on every path out of a helper.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const noexcept { return m_fd; }
    // Closes now and reports whether the close succeeded (a failing close can
    // be the first sign of a write that did not reach the disk).
    bool Close() noexcept {
        int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

}  // namespace

ReadResult ReadFile(const ZYTString& strPath, std::vector<char>& bytes) {
    bytes.clear();
    Descriptor fd(::open(strPath.GetPtr(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        return ReadResult::CannotOpen;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        return ReadResult::CannotRead;
    }
    if (S_ISDIR(st.st_mode)) {
        return ReadResult::CannotOpen;
    }
    // The size is only a hint (the file may change while it is read); the
    // loop reads to the end whatever it finds, within the 32-bit size limit.
    constexpr std::size_t kLimit = 0xFFFFFFFEu;
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kLimit) {
        return ReadResult::CannotRead;
    }
    std::size_t used = 0;
    bytes.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1
                                                       : 4096);
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > kLimit) {
                bytes.clear();
                return ReadResult::CannotRead;
            }
            bytes.resize(bytes.size() * 2);
        }
        ssize_t n = ::read(fd.Get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            bytes.clear();
            return ReadResult::CannotRead;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used > kLimit) {
        bytes.clear();
        return ReadResult::CannotRead;
    }
    bytes.resize(used);
    return ReadResult::Ok;
}

bool WriteFile(const ZYTString& strPath, const char* pBytes, std::uint32_t dwCount) {
    Descriptor fd(::open(strPath.GetPtr(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        return false;
    }
    std::uint32_t done = 0;
    while (done < dwCount) {
        ssize_t n = ::write(fd.Get(), pBytes + done, dwCount - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::uint32_t>(n);
    }
    return fd.Close();
}

bool RemoveFile(const ZYTString& strPath) {
    return ::unlink(strPath.GetPtr()) == 0 || errno == ENOENT;
}

bool Exists(const ZYTString& strPath) {
    struct stat st;
    return ::stat(strPath.GetPtr(), &st) == 0;
}

}  // namespace ZYTEngineFiles
