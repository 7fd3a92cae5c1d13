/*
 * Keeps a request body as a memory prefix of at most the limit, plus a temporary file for the
 * rest. Byte offset o is in memory when o < MemorySize(), otherwise at o - MemorySize() in the
 * file. Append fills memory first and opens the file only when bytes overflow. Read copies across
 * both parts, and Clear empties the spool and closes the file for the next request.
 */
#include "ZYTBodySpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

ZYTBodySpool::ZYTBodySpool(std::uint32_t memoryLimit, std::string tempDir)
    : m_uMemoryLimit(memoryLimit), m_strTempDir(std::move(tempDir)) {}

ZYTBodySpool::~ZYTBodySpool() {
    Clear();
}

bool ZYTBodySpool::Append(const char* data, std::size_t size) {
    std::size_t inMemory = 0;
    // Memory is filled only up to the limit, and once it is full every later byte goes to the
    // file, so memory always holds the first bytes. Example: with limit 10, appends of 6 and 8
    // keep 10 bytes in memory and write 4 to the file at offset 0.
    if (m_Memory.size() < m_uMemoryLimit) {
        inMemory = std::min<std::size_t>(size, m_uMemoryLimit - m_Memory.size());
        m_Memory.insert(m_Memory.end(), data, data + inMemory);
        m_uSize += inMemory;
    }
    data += inMemory;
    size -= inMemory;
    if (size == 0) {
        return true;
    }
    if (m_nFile < 0) {
        // O_TMPFILE takes a directory and makes a file with no name, so nothing is left behind
        // when it is closed.
        m_nFile = ::open(m_strTempDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_nFile < 0) {
            // A file system without unnamed files: a named one, removed at
            // once.
            std::string name = m_strTempDir + "/zyt-body-XXXXXX";
            // mkostemp replaces the XXXXXX in name in place, which is why name.data() is passed
            // and the file is then unlinked by that name.
            m_nFile = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_nFile < 0) {
                return false;
            }
            ::unlink(name.c_str());
        }
    }
    while (size > 0) {
        // The file offset is the count of bytes already written past memory: m_uSize minus
        // MemorySize().
        ssize_t n = ::pwrite(m_nFile, data, size, static_cast<off_t>(m_uSize - m_Memory.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes would loop forever, so it is treated as a failure like an error.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        m_uSize += static_cast<std::uint64_t>(n);
    }
    return true;
}

long ZYTBodySpool::Read(std::uint64_t offset, char* out, std::size_t size) const {
    if (offset >= m_uSize || size == 0) {
        return 0;
    }
    // Clamps size so that offset + size never passes the end of the body.
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_uSize - offset));
    std::size_t copied = 0;
    if (offset < m_Memory.size()) {
        copied = std::min<std::size_t>(size, m_Memory.size() - offset);
        std::memcpy(out, m_Memory.data() + offset, copied);
    }
    while (copied < size) {
        // Example: with 10 bytes in memory, offset 8 and size 5, 2 bytes come from memory and the
        // other 3 are read from the file at offset 0.
        std::uint64_t fileOffset = offset + copied - m_Memory.size();
        ssize_t n = ::pread(m_nFile, out + copied, size - copied, static_cast<off_t>(fileOffset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A partial read is returned as its count; -1 only when nothing at all was copied.
            return copied > 0 ? static_cast<long>(copied) : -1;
        }
        copied += static_cast<std::size_t>(n);
    }
    return static_cast<long>(copied);
}

void ZYTBodySpool::Clear() {
    m_Memory.clear();
    // A connection that once took a large body should not keep its memory
    // for the rest of its life.
    if (m_Memory.capacity() > 64 * 1024) {
        m_Memory.shrink_to_fit();
    }
    if (m_nFile >= 0) {
        ::close(m_nFile);
        m_nFile = -1;
    }
    // With size zero and memory empty, the next Append starts filling memory again from its first
    // byte.
    m_uSize = 0;
}
