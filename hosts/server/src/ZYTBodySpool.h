// ZYTBodySpool.h - a request body received in full before the page runs:
// its first bytes in memory, the rest in an unnamed temporary file.
//
// Receiving the whole body asynchronously first means that a client that
// sends slowly holds a connection, never a thread that runs pages; the page
// then reads the body at memory or disk speed.
#ifndef ZYT_BODY_SPOOL_H
#define ZYT_BODY_SPOOL_H

#include <cstdint>
#include <string>
#include <vector>

class ZYTBodySpool {
public:
    // Keeps up to memoryLimit bytes in memory; later bytes go to a file
    // created without a name in tempDir (removed by the system once closed).
    ZYTBodySpool(std::uint32_t memoryLimit, std::string tempDir);
    ~ZYTBodySpool();
    ZYTBodySpool(const ZYTBodySpool&) = delete;
    ZYTBodySpool& operator=(const ZYTBodySpool&) = delete;

    // Appends bytes. False when the temporary file cannot be created or
    // written (the body is then incomplete).
    bool Append(const char* data, std::size_t size);
    std::uint64_t Size() const { return m_uSize; }

    // The bytes held in memory: the first min(Size(), memoryLimit) bytes.
    const char* MemoryData() const { return m_Memory.data(); }
    std::size_t MemorySize() const { return m_Memory.size(); }

    // Copies up to size bytes starting at offset into out. Returns the count
    // copied (0 at or past the end), -1 when the file cannot be read.
    long Read(std::uint64_t offset, char* out, std::size_t size) const;

    // Empties the spool for the next request (memory kept, file closed).
    void Clear();

private:
    std::uint32_t m_uMemoryLimit;
    std::string m_strTempDir;
    std::vector<char> m_Memory;
    int m_nFile = -1;
    std::uint64_t m_uSize = 0;
};

#endif  // ZYT_BODY_SPOOL_H
