// ZYTFile.h - an operating-system file owned by an object.
//
// A ZYTFile opens or creates one file at a time, reads and writes whole
// buffers and strings at the current position, and closes the file in its
// destructor. Files are opened shared: other objects, threads and processes
// may have the same file open at once. Positions and sizes are 32-bit (a
// larger file is seen through the low 32 bits).
//
//     ZYTFile file;
//     file.Open(path, ZYTFile::MODE_READ);
//     ZYTBuffer data;
//     file.Read(data, 0);                  // the rest of the file
//     use(data.GetPtr(), file.GetBytes());
//
// Failures: with m_bThrowExceptions set (the default) a failing operation
// throws a ZYTException with code 0 and a fixed message ("Cannot open file",
// "Cannot read from file. File not open.", ...); with it clear it returns
// false (GetPosition: 0 when no file is open, 0xFFFFFFFF when the system call
// fails). A failure leaves the object as it was. GetSize, GetBytes and Close
// never fail. A buffer that cannot be allocated for Read throws out of
// memory whatever the flag says.
//
// One object is used by one thread at a time. Objects are not copied.
#ifndef ZYT_FILE_H
#define ZYT_FILE_H

#include <cstdint>

#include "ZYTBuffer.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTWString;

class ZYT_API ZYTFile : public ZYTObject {
public:
    // Mode bits of Open and Create; other bits are ignored, 0 asks for
    // neither access (the file can then only be sized).
    static constexpr std::uint32_t MODE_READ = 1;
    static constexpr std::uint32_t MODE_WRITE = 2;

    // No file open, bytes 0.
    ZYTFile() noexcept;
    ZYTFile(const ZYTFile&) = delete;
    ZYTFile& operator=(const ZYTFile&) = delete;
    // Closes the file if one is open.
    ~ZYTFile() override;

    // Opens an existing file with the access of dwMode. A file already open
    // is closed first, whatever the outcome. Failure: "Cannot open file".
    bool Open(const ZYTString& strPath, std::uint32_t dwMode);
    // Creates the file, or empties it when it exists (new files get mode 0666
    // less the umask), with the access of dwMode. A file already open is
    // closed first. Failure: "Cannot open file".
    bool Create(const ZYTString& strPath, std::uint32_t dwMode);
    // Closes the file if one is open; bytes becomes 0. Never fails.
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_hFile >= 0; }

    // Reads at the current position. A non-zero dwCount resizes the buffer to
    // dwCount bytes; 0 reads as many bytes as a non-empty buffer holds (its
    // size is kept), or into an empty buffer the rest of the file (false
    // without an exception when the size or position cannot be found). Reads
    // until that many bytes have arrived or the file ends; GetBytes() then
    // tells how many bytes of the buffer are valid (fewer, down to 0, at the
    // end of the file; the buffer is not shrunk). Failures: "Cannot read from
    // file. File not open.", "Cannot read from file".
    bool Read(ZYTBuffer& buffer, std::uint32_t dwCount);
    // Write every byte of the data at the current position: the buffer, the
    // string's Length() bytes (no terminator), or the wide string's Length() x
    // sizeof(wchar_t) bytes as they are in memory (no byte-order mark, no
    // terminator). GetBytes() is the number written. Failures: "Cannot write
    // to file. File not open.", "Cannot write to file" (also when the system
    // stops part-way with an error, such as a full disk).
    bool Write(const ZYTBuffer& data);
    bool Write(const ZYTString& str);
    bool Write(const ZYTWString& wstr);

    // The file's size in bytes; 0 when no file is open, 0xFFFFFFFF when the
    // system cannot tell.
    std::uint32_t GetSize() const noexcept;
    // Bytes moved by the last successful Read or Write.
    std::uint32_t GetBytes() const noexcept { return m_dwBytes; }
    // The current position. Failures: "Cannot get file pointer. File not
    // open." (0), "Cannot get file pointer" (0xFFFFFFFF).
    std::uint32_t GetPosition() const;
    // Moves to dwPosition from the start. Failures: "Cannot set file pointer.
    // File not open.", "Cannot set file pointer".
    bool SetPosition(std::uint32_t dwPosition);
    // Moves to the end. Failures: "Cannot go to EOF. File not open.", "Cannot
    // set file pointer".
    bool GoEOF();
    // Moves to the start. Failures: "Cannot go to BOF. File not open.",
    // "Cannot set file pointer".
    bool GoBOF();
    // Makes the current position the end of the file (truncates or extends).
    // Failures: "Cannot set End Of File. File not open.", "Cannot set End Of
    // File".
    bool SetEOF();

private:
    bool OpenPath(const ZYTString& strPath, std::uint32_t dwMode, bool bCreate);
    bool WriteBytes(const void* pBytes, std::uint32_t dwCount);
    bool Seek(std::int64_t nOffset, int nWhence, const char* pszNotOpen);
    // Throws ZYTException(pszMsg, 0) when the flag is set; returns false.
    bool Fail(const char* pszMsg) const;

    // The descriptor; -1 while no file is open.
    int m_hFile;
    std::uint32_t m_dwBytes;
};

#endif  // ZYT_FILE_H
