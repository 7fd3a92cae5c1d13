// ZYTFile over open(2), read(2), write(2), lseek(2) and ftruncate(2).
#include "ZYTFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ZYTException.h"
#include "ZYTWString.h"

namespace {

const char kCannotOpen[] = "Cannot open file";
const char kSetFilePointer[] = "Cannot set file pointer";

int AccessFlags(std::uint32_t dwMode) {
    bool bRead = (dwMode & ZYTFile::MODE_READ) != 0;
    bool bWrite = (dwMode & ZYTFile::MODE_WRITE) != 0;
    if (bRead && bWrite) {
        return O_RDWR;
    }
    if (bWrite) {
        return O_WRONLY;
    }
    if (bRead) {
        return O_RDONLY;
    }
    // Neither access: a descriptor that can only be asked for the file's size.
    return O_PATH;
}

int OpenRetrying(const char* pszPath, int nFlags) {
    int fd;
    do {
        fd = ::open(pszPath, nFlags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

ZYTFile::ZYTFile() noexcept : m_hFile(-1), m_dwBytes(0) {}

ZYTFile::~ZYTFile() {
    Close();
}

bool ZYTFile::Fail(const char* pszMsg) const {
    if (m_bThrowExceptions) {
        throw ZYTException(pszMsg, 0);
    }
    return false;
}

// --- open and close ------------------------------------------------------------

bool ZYTFile::Open(const ZYTString& strPath, std::uint32_t dwMode) {
    return OpenPath(strPath, dwMode, false);
}

bool ZYTFile::Create(const ZYTString& strPath, std::uint32_t dwMode) {
    return OpenPath(strPath, dwMode, true);
}

bool ZYTFile::OpenPath(const ZYTString& strPath, std::uint32_t dwMode, bool bCreate) {
    Close();
    const char* pszPath = strPath.GetPtr();
    // A zero byte inside the text would make the system open a shorter path.
    if (std::strlen(pszPath) != strPath.Length() || strPath.IsEmpty()) {
        return Fail(kCannotOpen);
    }
    int nAccess = AccessFlags(dwMode);
    int fd;
    if (!bCreate) {
        fd = OpenRetrying(pszPath, nAccess);
    } else if (nAccess != O_PATH) {
        fd = OpenRetrying(pszPath, nAccess | O_CREAT | O_TRUNC);
    } else {
        // A descriptor without access cannot create: create, then reopen.
        fd = OpenRetrying(pszPath, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd >= 0) {
            ::close(fd);
            fd = OpenRetrying(pszPath, O_PATH);
        }
    }
    if (fd < 0) {
        return Fail(kCannotOpen);
    }
    // A directory opens for reading, but a file object of it could do
    // nothing: refused here rather than at the first read.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(kCannotOpen);
    }
    m_hFile = fd;
    return true;
}

void ZYTFile::Close() noexcept {
    if (m_hFile >= 0) {
        ::close(m_hFile);
        m_hFile = -1;
    }
    m_dwBytes = 0;
}

// --- reading and writing -------------------------------------------------------

bool ZYTFile::Read(ZYTBuffer& buffer, std::uint32_t dwCount) {
    if (m_hFile < 0) {
        return Fail("Cannot read from file. File not open.");
    }
    if (dwCount == 0) {
        if (buffer.GetSize() != 0) {
            dwCount = buffer.GetSize();
        } else {
            struct stat st;
            off_t nPos = ::lseek(m_hFile, 0, SEEK_CUR);
            if (::fstat(m_hFile, &st) != 0 || nPos < 0) {
                return false;
            }
            std::uint32_t dwSize = static_cast<std::uint32_t>(st.st_size);
            std::uint32_t dwPos = static_cast<std::uint32_t>(nPos);
            dwCount = dwPos < dwSize ? dwSize - dwPos : 0;
        }
    }
    if (buffer.GetSize() != dwCount) {
        buffer.Resize(dwCount);
    }
    // One read returns at most about 2 GB and may be cut short by a signal:
    // go on until the count has arrived or the file ends, so that a whole
    // file is read whole. A first read of 0 bytes still checks the access.
    unsigned char* p = buffer.GetPtr();
    std::uint32_t dwDone = 0;
    do {
        ssize_t n = ::read(m_hFile, p + dwDone, dwCount - dwDone);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail("Cannot read from file");
        }
        if (n == 0) {
            break;
        }
        dwDone += static_cast<std::uint32_t>(n);
    } while (dwDone < dwCount);
    m_dwBytes = dwDone;
    return true;
}

bool ZYTFile::Write(const ZYTBuffer& data) {
    return WriteBytes(data.GetPtr(), data.GetSize());
}

bool ZYTFile::Write(const ZYTString& str) {
    return WriteBytes(str.GetPtr(), str.Length());
}

bool ZYTFile::Write(const ZYTWString& wstr) {
    std::uint64_t n = static_cast<std::uint64_t>(wstr.Length()) * sizeof(wchar_t);
    if (n > UINT32_MAX) {
        // More than one write can report in 32 bits.
        return Fail("Cannot write to file");
    }
    return WriteBytes(wstr.GetPtr(), static_cast<std::uint32_t>(n));
}

bool ZYTFile::WriteBytes(const void* pBytes, std::uint32_t dwCount) {
    if (m_hFile < 0) {
        return Fail("Cannot write to file. File not open.");
    }
    // Partial writes are continued; an error part-way (a full disk) is a
    // failure, since the file then holds less than was asked for.
    static const unsigned char kNothing = 0;
    const unsigned char* p =
        pBytes != nullptr ? static_cast<const unsigned char*>(pBytes) : &kNothing;
    std::uint32_t dwDone = 0;
    do {
        ssize_t n = ::write(m_hFile, p + dwDone, dwCount - dwDone);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail("Cannot write to file");
        }
        if (n == 0) {
            break;
        }
        dwDone += static_cast<std::uint32_t>(n);
    } while (dwDone < dwCount);
    m_dwBytes = dwDone;
    return true;
}

// --- size and position ---------------------------------------------------------

std::uint32_t ZYTFile::GetSize() const noexcept {
    if (m_hFile < 0) {
        return 0;
    }
    struct stat st;
    if (::fstat(m_hFile, &st) != 0) {
        return ZYT_NPOS;
    }
    return static_cast<std::uint32_t>(st.st_size);
}

std::uint32_t ZYTFile::GetPosition() const {
    if (m_hFile < 0) {
        Fail("Cannot get file pointer. File not open.");
        return 0;
    }
    off_t nPos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (nPos < 0) {
        Fail("Cannot get file pointer");
        return ZYT_NPOS;
    }
    return static_cast<std::uint32_t>(nPos);
}

bool ZYTFile::Seek(std::int64_t nOffset, int nWhence, const char* pszNotOpen) {
    if (m_hFile < 0) {
        return Fail(pszNotOpen);
    }
    if (::lseek(m_hFile, static_cast<off_t>(nOffset), nWhence) < 0) {
        return Fail(kSetFilePointer);
    }
    return true;
}

bool ZYTFile::SetPosition(std::uint32_t dwPosition) {
    return Seek(dwPosition, SEEK_SET, "Cannot set file pointer. File not open.");
}

bool ZYTFile::GoEOF() {
    return Seek(0, SEEK_END, "Cannot go to EOF. File not open.");
}

bool ZYTFile::GoBOF() {
    return Seek(0, SEEK_SET, "Cannot go to BOF. File not open.");
}

bool ZYTFile::SetEOF() {
    if (m_hFile < 0) {
        return Fail("Cannot set End Of File. File not open.");
    }
    off_t nPos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (nPos < 0 || ::ftruncate(m_hFile, nPos) != 0) {
        return Fail("Cannot set End Of File");
    }
    return true;
}
