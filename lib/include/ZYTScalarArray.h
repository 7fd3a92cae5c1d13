// ZYTScalarArray.h - an exact-size array of plain values.
//
// ZYTScalarArray<T> holds count values of a plain type T (numbers, characters,
// pointers) in one heap block of exactly count elements: there is no spare
// room, every change of size reallocates exactly, and an empty array has a
// null block. It is the storage of ZYTBuffer and of the system's small
// arrays of numbers and pointers:
//
//     ZYTScalarArray<long> a;
//     long values[] = {1, 2, 3};
//     a.Copy(values, 3);       // 1 2 3
//     a.Add(a);                // 1 2 3 1 2 3 (a source inside the array is fine)
//     a.Shrink(4);             // 1 2
//
// Failures: when m_bThrowExceptions is set (the default) an allocation that
// fails throws out of memory and Set or Shrink with a bad index throws out of
// range (ZYTSystemException codes 1 and 2); when it is clear they return
// false. Get and operator[] with an index not below the count always throw out
// of range. A failed operation leaves the array unchanged, except SetSize,
// which discards the old contents first: after it fails the array is empty.
//
// Not synchronised: one array must not be modified by two threads at once.
#ifndef ZYT_SCALAR_ARRAY_H
#define ZYT_SCALAR_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>

#include "ZYTObject.h"

template <class T>
class ZYTScalarArray : public ZYTObject {
    static_assert(std::is_trivially_copyable<T>::value,
                  "ZYTScalarArray holds plain values; use ZYTArray for objects");

public:
    // Empty: null block, count 0.
    ZYTScalarArray() noexcept : m_pData(nullptr), m_dwCount(0) {}
    // A deep copy; throws out of memory when the block cannot be allocated,
    // whatever the source's flag says.
    ZYTScalarArray(const ZYTScalarArray& src) : ZYTObject(src), m_pData(nullptr), m_dwCount(0) {
        if (src.m_dwCount != 0) {
            m_pData = Allocate(src.m_dwCount);
            if (m_pData == nullptr) {
                ThrowOutOfMemory();
            }
            std::memcpy(m_pData, src.m_pData, Bytes(src.m_dwCount));
            m_dwCount = src.m_dwCount;
        }
    }
    // Takes the other array's block over; the other array is left empty.
    ZYTScalarArray(ZYTScalarArray&& src) noexcept
        : ZYTObject(src), m_pData(src.m_pData), m_dwCount(src.m_dwCount) {
        src.m_pData = nullptr;
        src.m_dwCount = 0;
    }
    // Copy(src); the flag of this array is kept.
    ZYTScalarArray& operator=(const ZYTScalarArray& src) {
        Copy(src);
        return *this;
    }
    ZYTScalarArray& operator=(ZYTScalarArray&& src) noexcept {
        Attach(src);
        return *this;
    }
    // Frees the block.
    ~ZYTScalarArray() override { std::free(m_pData); }

    // --- size and storage ----------------------------------------------------
    // Discards the contents and allocates n new elements with unspecified
    // values; n = 0 leaves the array empty. Even n equal to the count gives a
    // fresh block.
    bool SetSize(std::uint32_t n) {
        Free();
        if (n == 0) {
            return true;
        }
        T* p = Allocate(n);
        if (p == nullptr) {
            return FailOutOfMemory();
        }
        m_pData = p;
        m_dwCount = n;
        return true;
    }
    // Changes the count to n keeping the first min(count, n) values; new
    // elements are unspecified. n = 0 frees the block. The block may move.
    bool Resize(std::uint32_t n) {
        if (n == 0) {
            Free();
            return true;
        }
        if (n == m_dwCount) {
            return true;
        }
        if (n > MaxCount()) {
            return FailOutOfMemory();
        }
        T* p = static_cast<T*>(std::realloc(m_pData, Bytes(n)));
        if (p == nullptr) {
            return FailOutOfMemory();
        }
        m_pData = p;
        m_dwCount = n;
        return true;
    }
    // Resize(count + n); a total above 4294967295 is out of memory.
    bool Grow(std::uint32_t n) {
        std::uint64_t total = static_cast<std::uint64_t>(m_dwCount) + n;
        if (total > UINT32_MAX) {
            return FailOutOfMemory();
        }
        return Resize(static_cast<std::uint32_t>(total));
    }
    // Resize(count - n); n above the count is out of range.
    bool Shrink(std::uint32_t n) {
        if (n > m_dwCount) {
            return FailOutOfRange();
        }
        return Resize(m_dwCount - n);
    }
    // Frees the block; count 0.
    void Free() noexcept {
        std::free(m_pData);
        m_pData = nullptr;
        m_dwCount = 0;
    }

    // --- appending and copying ---------------------------------------------
    // Appends n values read from p (which may point into this array).
    bool Add(const T* p, std::uint32_t n) {
        if (n == 0) {
            return true;
        }
        std::uint32_t dwOld = m_dwCount;
        std::ptrdiff_t nInside = OffsetInside(p);
        if (!Grow(n)) {
            return false;
        }
        // A source inside the block is read where the block is now.
        const T* pSrc = nInside >= 0 ? m_pData + nInside : p;
        std::memmove(m_pData + dwOld, pSrc, Bytes(n));
        return true;
    }
    // Appends the values of src; appending an array to itself doubles it.
    bool Add(const ZYTScalarArray& src) { return Add(src.m_pData, src.m_dwCount); }
    // Replaces the contents with n values read from p (which may point into
    // this array). The new block is filled before the old one is freed, so a
    // failure leaves the array as it was.
    bool Copy(const T* p, std::uint32_t n) {
        if (p == m_pData && n == m_dwCount) {
            return true;
        }
        if (n == 0) {
            Free();
            return true;
        }
        T* pNew = Allocate(n);
        if (pNew == nullptr) {
            return FailOutOfMemory();
        }
        std::memcpy(pNew, p, Bytes(n));
        std::free(m_pData);
        m_pData = pNew;
        m_dwCount = n;
        return true;
    }
    // Replaces the contents with a copy of src; copying an array into itself
    // leaves it unchanged.
    bool Copy(const ZYTScalarArray& src) {
        if (&src == this) {
            return true;
        }
        return Copy(src.m_pData, src.m_dwCount);
    }

    // --- access ------------------------------------------------------------
    // Stores value at index i; returns true. i not below the count is out of
    // range.
    bool Set(std::uint32_t i, T value) {
        if (i >= m_dwCount) {
            return FailOutOfRange();
        }
        m_pData[i] = value;
        return true;
    }
    // The element at index i; i not below the count always throws out of range.
    T& Get(std::uint32_t i) {
        CheckIndex(i);
        return m_pData[i];
    }
    const T& Get(std::uint32_t i) const {
        CheckIndex(i);
        return m_pData[i];
    }
    T& operator[](std::uint32_t i) { return Get(i); }
    const T& operator[](std::uint32_t i) const { return Get(i); }

    // The block (null when empty, or the block given to Attach); valid until
    // the size next changes.
    T* GetPtr() noexcept { return m_pData; }
    const T* GetPtr() const noexcept { return m_pData; }
    std::uint32_t GetCount() const noexcept { return m_dwCount; }

    // True when the counts are equal and every pair of elements is equal;
    // two empty arrays are equal.
    bool operator==(const ZYTScalarArray& other) const {
        if (m_dwCount != other.m_dwCount) {
            return false;
        }
        for (std::uint32_t i = 0; i < m_dwCount; ++i) {
            if (!(m_pData[i] == other.m_pData[i])) {
                return false;
            }
        }
        return true;
    }
    bool operator!=(const ZYTScalarArray& other) const { return !(*this == other); }

    // --- ownership transfer --------------------------------------------------
    // Takes over n elements in a block allocated with malloc, without copying.
    // The previous block is not freed: call it on an empty array (or one
    // whose block the caller has taken with Detach).
    void Attach(T* pBlock, std::uint32_t n) noexcept {
        m_pData = pBlock;
        m_dwCount = n;
    }
    // Frees the own block and takes over the other array's; the other array
    // is left empty. Attaching an array to itself changes nothing.
    void Attach(ZYTScalarArray& other) noexcept {
        if (&other == this) {
            return;
        }
        std::free(m_pData);
        m_pData = other.m_pData;
        m_dwCount = other.m_dwCount;
        other.m_pData = nullptr;
        other.m_dwCount = 0;
    }
    // Returns the block and leaves the array empty; the caller owns the block
    // now and frees it with free.
    T* Detach() noexcept {
        T* p = m_pData;
        m_pData = nullptr;
        m_dwCount = 0;
        return p;
    }

private:
    // The largest count whose byte size the allocator can be asked for.
    static constexpr std::uint64_t MaxCount() noexcept {
        return SIZE_MAX / sizeof(T) < UINT32_MAX ? SIZE_MAX / sizeof(T) : UINT32_MAX;
    }
    static std::size_t Bytes(std::uint32_t n) noexcept {
        return static_cast<std::size_t>(n) * sizeof(T);
    }
    static T* Allocate(std::uint32_t n) noexcept {
        if (n > MaxCount()) {
            return nullptr;
        }
        return static_cast<T*>(std::malloc(Bytes(n)));
    }
    // The index of p inside the block, or -1 when p points elsewhere.
    std::ptrdiff_t OffsetInside(const T* p) const noexcept {
        if (m_pData == nullptr || p == nullptr) {
            return -1;
        }
        std::less<const T*> before;
        if (before(p, m_pData) || !before(p, m_pData + m_dwCount)) {
            return -1;
        }
        return p - m_pData;
    }
    void CheckIndex(std::uint32_t i) const {
        if (i >= m_dwCount) {
            ThrowOutOfRange();
        }
    }
    bool FailOutOfMemory() const {
        if (m_bThrowExceptions) {
            ThrowOutOfMemory();
        }
        return false;
    }
    bool FailOutOfRange() const {
        if (m_bThrowExceptions) {
            ThrowOutOfRange();
        }
        return false;
    }

    T* m_pData;
    std::uint32_t m_dwCount;
};

#endif  // ZYT_SCALAR_ARRAY_H
