// ZYTBuffer.h - a block of raw bytes of exact size.
//
// A buffer holds file contents read and written whole, binary values and the
// static data of compiled pages. Unlike ZYTString it keeps no spare room and
// no terminator: its size is always the size of its heap block, every change
// of size reallocates exactly (k appends are k reallocations), and an empty
// buffer has a null block. It is meant for data whose size is known, not for
// building byte by byte.
//
//     ZYTBuffer data;
//     data = ZYTString("abc");       // 3 bytes, no terminator
//     data += data;                  // "abcabc"
//     unsigned char* p = data.Detach();   // the caller frees p with free()
//
// Every failure throws, whatever m_bThrowExceptions says: out of memory
// (ZYTSystemException code 1) when a block cannot be allocated, out of range
// (code 2) for an index not below the size or a Shrink by more than the size.
// A failed operation leaves the buffer unchanged, except SetSize, which
// discards the old contents first: after it fails the buffer is empty.
//
// Not synchronised: one buffer must not be modified by two threads at once.
#ifndef ZYT_BUFFER_H
#define ZYT_BUFFER_H

#include <cstdint>

#include "ZYTObject.h"
#include "ZYTScalarArray.h"

class ZYTString;
class ZYTWString;

class ZYT_API ZYTBuffer : public ZYTObject {
public:
    // --- construction and copying ------------------------------------------
    // Empty: null block, size 0.
    ZYTBuffer() noexcept;
    // A block of n bytes with unspecified contents (SetSize(n)).
    explicit ZYTBuffer(std::uint32_t n);
    // A deep copy.
    ZYTBuffer(const ZYTBuffer& src);
    // Takes the other buffer's block over; the other buffer is left empty.
    ZYTBuffer(ZYTBuffer&& src) noexcept;
    // Frees the block.
    ~ZYTBuffer() override;

    // Replace the contents with a copy of the other buffer's bytes; assigning
    // or copying a buffer into itself leaves it unchanged.
    ZYTBuffer& operator=(const ZYTBuffer& src);
    ZYTBuffer& operator=(ZYTBuffer&& src) noexcept;
    bool Copy(const ZYTBuffer& src);
    // Replaces the contents with count bytes read from pBytes (which may point
    // into this buffer).
    bool Copy(const unsigned char* pBytes, std::uint32_t dwCount);
    // The string's Length() bytes, without terminator.
    ZYTBuffer& operator=(const ZYTString& str);
    bool Copy(const ZYTString& str);
    // Every byte of the wide text as it is in memory: Length() x
    // sizeof(wchar_t) bytes in the platform's byte order, without terminator.
    ZYTBuffer& operator=(const ZYTWString& wstr);
    bool Copy(const ZYTWString& wstr);

    // --- appending: each returns true; the operators return the buffer ------
    // Appends count bytes read from pBytes (which may point into this buffer).
    bool Add(const unsigned char* pBytes, std::uint32_t dwCount);
    // Appending a buffer to itself doubles it.
    bool Add(const ZYTBuffer& src);
    ZYTBuffer& operator+=(const ZYTBuffer& src);
    // The string's Length() bytes.
    bool Add(const ZYTString& str);
    ZYTBuffer& operator+=(const ZYTString& str);
    // Length() x sizeof(wchar_t) bytes.
    bool Add(const ZYTWString& wstr);
    ZYTBuffer& operator+=(const ZYTWString& wstr);

    // --- size and storage: each returns true ---------------------------------
    // Discards the contents and allocates n new bytes with unspecified
    // contents, even when n equals the size; n = 0 leaves the buffer empty.
    bool SetSize(std::uint32_t n);
    // Changes the size to n keeping the first min(size, n) bytes; new bytes
    // are unspecified; n = 0 frees the block. The block may move.
    bool Resize(std::uint32_t n);
    // Resize(size + n).
    bool Grow(std::uint32_t n);
    // Resize(size - n); n greater than the size is out of range.
    bool Shrink(std::uint32_t n);
    // Frees the block; size 0.
    void Empty() noexcept;

    // --- ownership transfer --------------------------------------------------
    // Takes over count bytes in a block allocated with malloc, without
    // copying. The previous block is not freed: call it on an empty buffer.
    void Attach(unsigned char* pBlock, std::uint32_t dwCount) noexcept;
    // Frees the own block and takes over the other buffer's block and size;
    // the other buffer is left empty.
    void Attach(ZYTBuffer& other) noexcept;
    // Returns the block (null when empty) and leaves the buffer empty without
    // freeing it; the caller owns the block and frees it with free.
    unsigned char* Detach() noexcept;

    // --- access --------------------------------------------------------------
    // The block: null when empty; valid until the size next changes.
    unsigned char* GetPtr() noexcept { return m_Data.GetPtr(); }
    const unsigned char* GetPtr() const noexcept { return m_Data.GetPtr(); }
    // The size in bytes.
    std::uint32_t GetSize() const noexcept { return m_Data.GetCount(); }
    // The byte at index i; i not below the size is out of range.
    unsigned char& operator[](std::uint32_t i) { return m_Data.Get(i); }
    const unsigned char& operator[](std::uint32_t i) const { return m_Data.Get(i); }
    unsigned char& Get(std::uint32_t i) { return m_Data.Get(i); }
    const unsigned char& Get(std::uint32_t i) const { return m_Data.Get(i); }
    // Stores value at index i and returns true; i not below the size is out
    // of range.
    bool Set(std::uint32_t i, unsigned char value) { return m_Data.Set(i, value); }

    // True when the sizes are equal and all bytes are equal; two empty
    // buffers are equal.
    bool operator==(const ZYTBuffer& other) const { return m_Data == other.m_Data; }
    bool operator!=(const ZYTBuffer& other) const { return !(m_Data == other.m_Data); }

private:
    // Its m_bThrowExceptions stays set: every failure throws.
    ZYTScalarArray<unsigned char> m_Data;
};

#endif  // ZYT_BUFFER_H
