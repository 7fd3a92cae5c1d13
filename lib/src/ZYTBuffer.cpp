// ZYTBuffer: forwards to its byte array, whose exception flag is never
// cleared, so every failure of a buffer throws.
#include "ZYTBuffer.h"

#include <utility>

#include "ZYTException.h"
#include "ZYTString.h"
#include "ZYTWString.h"

namespace {

// The characters as bytes, with the count taken from Length(), so no terminator is added and
// embedded zeros are kept.
const unsigned char* BytesOf(const ZYTString& str) {
    return reinterpret_cast<const unsigned char*>(str.GetPtr());
}

// The bytes of the wide text as they are in memory, without terminator.
const unsigned char* BytesOf(const ZYTWString& wstr) {
    return reinterpret_cast<const unsigned char*>(wstr.GetPtr());
}

std::uint32_t ByteCount(const ZYTWString& wstr) {
    // A buffer holds at most 4294967295 bytes: a longer text cannot fit.
    std::uint64_t n = static_cast<std::uint64_t>(wstr.Length()) * sizeof(wchar_t);
    // The product is formed in 64 bits so it stays exact: with a 4-byte wchar_t, 1073741824
    // characters give 4294967296 bytes, which would wrap to 0 in 32 bits and copy nothing.
    if (n > UINT32_MAX) {
        // Thrown here directly, so the array is never called with a wrapped count.
        throw ZYTSystemException(ZYTSystemException::CODE_OUT_OF_MEMORY);
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

ZYTBuffer::ZYTBuffer() noexcept = default;

ZYTBuffer::ZYTBuffer(std::uint32_t n) {
    m_Data.SetSize(n);
}

// The new buffer gets its own block holding the same bytes; the tests show the two pointers
// differ.
ZYTBuffer::ZYTBuffer(const ZYTBuffer& src) : ZYTObject(src), m_Data(src.m_Data) {}

// The source array's block moves over, leaving the source with a null pointer.
ZYTBuffer::ZYTBuffer(ZYTBuffer&& src) noexcept : ZYTObject(src), m_Data(std::move(src.m_Data)) {}

ZYTBuffer::~ZYTBuffer() = default;

// --- copying -----------------------------------------------------------------

ZYTBuffer& ZYTBuffer::operator=(const ZYTBuffer& src) {
    // Copy copes with copying from itself, so `b = b` keeps the bytes; the base part of *this is
    // not assigned.
    m_Data.Copy(src.m_Data);
    return *this;
}

ZYTBuffer& ZYTBuffer::operator=(ZYTBuffer&& src) noexcept {
    // Takes src's block and releases this buffer's old one; src ends empty.
    m_Data.Attach(src.m_Data);
    return *this;
}

bool ZYTBuffer::Copy(const ZYTBuffer& src) {
    return m_Data.Copy(src.m_Data);
}

bool ZYTBuffer::Copy(const unsigned char* pBytes, std::uint32_t dwCount) {
    return m_Data.Copy(pBytes, dwCount);
}

ZYTBuffer& ZYTBuffer::operator=(const ZYTString& str) {
    // The result of Copy is not needed: a failure throws.
    Copy(str);
    return *this;
}

bool ZYTBuffer::Copy(const ZYTString& str) {
    return m_Data.Copy(BytesOf(str), str.Length());
}

ZYTBuffer& ZYTBuffer::operator=(const ZYTWString& wstr) {
    Copy(wstr);
    return *this;
}

bool ZYTBuffer::Copy(const ZYTWString& wstr) {
    return m_Data.Copy(BytesOf(wstr), ByteCount(wstr));
}

// --- appending ---------------------------------------------------------------

bool ZYTBuffer::Add(const unsigned char* pBytes, std::uint32_t dwCount) {
    return m_Data.Add(pBytes, dwCount);
}

bool ZYTBuffer::Add(const ZYTBuffer& src) {
    return m_Data.Add(src.m_Data);
}

ZYTBuffer& ZYTBuffer::operator+=(const ZYTBuffer& src) {
    // Adding a buffer to itself doubles its bytes, e.g. "abcde" becomes "abcdeabcde".
    m_Data.Add(src.m_Data);
    return *this;
}

bool ZYTBuffer::Add(const ZYTString& str) {
    return m_Data.Add(BytesOf(str), str.Length());
}

ZYTBuffer& ZYTBuffer::operator+=(const ZYTString& str) {
    Add(str);
    return *this;
}

bool ZYTBuffer::Add(const ZYTWString& wstr) {
    return m_Data.Add(BytesOf(wstr), ByteCount(wstr));
}

ZYTBuffer& ZYTBuffer::operator+=(const ZYTWString& wstr) {
    Add(wstr);
    return *this;
}

// --- size and storage --------------------------------------------------------

bool ZYTBuffer::SetSize(std::uint32_t n) {
    return m_Data.SetSize(n);
}
bool ZYTBuffer::Resize(std::uint32_t n) {
    return m_Data.Resize(n);
}
bool ZYTBuffer::Grow(std::uint32_t n) {
    return m_Data.Grow(n);
}
bool ZYTBuffer::Shrink(std::uint32_t n) {
    return m_Data.Shrink(n);
}
void ZYTBuffer::Empty() noexcept {
    // Frees the block, so GetPtr() is null and GetSize() is 0 afterwards.
    m_Data.Free();
}

// --- ownership transfer ------------------------------------------------------

void ZYTBuffer::Attach(unsigned char* pBlock, std::uint32_t dwCount) noexcept {
    // The block becomes the buffer's and is freed with it; the tests attach a block that came from
    // Detach.
    m_Data.Attach(pBlock, dwCount);
}

void ZYTBuffer::Attach(ZYTBuffer& other) noexcept {
    m_Data.Attach(other.m_Data);
}

unsigned char* ZYTBuffer::Detach() noexcept {
    // The caller now owns the returned block; the buffer is left with size 0 and a null pointer.
    return m_Data.Detach();
}
