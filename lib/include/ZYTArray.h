// ZYTArray.h - an exact-size array of objects.
//
// ZYTArray<T> holds count objects of a class type T in one block created with
// array-new (every element default-constructed) and destroyed with
// array-delete; there is no spare room and every change of size builds a new
// block of exactly the new count. It has the operations of ZYTScalarArray with
// object semantics: elements are assigned with T's operator=, never copied as
// bytes.
//
//     ZYTArray<ZYTString> names;
//     names.SetSize(2);
//     names.Set(0, "first");
//     names[1] = "second";
//     names.Grow(1);           // a third, empty string
//
// Failures: when m_bThrowExceptions is set (the default) an allocation that
// fails throws out of memory and Set or Shrink with a bad index throws out of
// range (ZYTSystemException codes 1 and 2); when it is clear they return
// false. Get and operator[] with an index not below the count always throw out
// of range. An exception from T (its constructor or assignment) passes
// through. A failed operation leaves the array unchanged, except SetSize,
// which destroys the old elements first: after it fails the array is empty.
//
// Not synchronised: one array must not be modified by two threads at once.
#ifndef ZYT_ARRAY_H
#define ZYT_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "ZYTObject.h"

template <class T>
class ZYTArray : public ZYTObject {
public:
    // Empty: null block, count 0.
    ZYTArray() noexcept : m_pData(nullptr), m_dwCount(0) {}
    // A deep copy; throws out of memory when the block cannot be allocated,
    // whatever the source's flag says.
    ZYTArray(const ZYTArray& src) : ZYTObject(src), m_pData(nullptr), m_dwCount(0) {
        if (src.m_dwCount != 0) {
            T* p = Allocate(src.m_dwCount);
            if (p == nullptr) {
                ThrowOutOfMemory();
            }
            AssignOrDelete(p, src.m_pData, src.m_dwCount);
            m_pData = p;
            m_dwCount = src.m_dwCount;
        }
    }
    // Takes the other array's block over; the other array is left empty.
    ZYTArray(ZYTArray&& src) noexcept
        : ZYTObject(src), m_pData(src.m_pData), m_dwCount(src.m_dwCount) {
        src.m_pData = nullptr;
        src.m_dwCount = 0;
    }
    // Copy(src); the flag of this array is kept.
    ZYTArray& operator=(const ZYTArray& src) {
        Copy(src);
        return *this;
    }
    ZYTArray& operator=(ZYTArray&& src) noexcept {
        Attach(src);
        return *this;
    }
    // Destroys every element (last first) and frees the block.
    ~ZYTArray() override { delete[] m_pData; }

    // --- size and storage ----------------------------------------------------
    // Destroys every element and creates n default-constructed ones; n = 0
    // leaves the array empty.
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
    // Changes the count to n: a new block of n default-constructed elements
    // whose first min(count, n) are assigned from the old ones. n = 0 destroys
    // everything and leaves a null block.
    bool Resize(std::uint32_t n) {
        if (n == 0) {
            Free();
            return true;
        }
        if (n == m_dwCount) {
            return true;
        }
        T* p = Allocate(n);
        if (p == nullptr) {
            return FailOutOfMemory();
        }
        TransferOrDelete(p, n < m_dwCount ? n : m_dwCount);
        Install(p, n);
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
    // Destroys every element and frees the block; count 0.
    void Free() noexcept {
        T* p = m_pData;
        m_pData = nullptr;
        m_dwCount = 0;
        delete[] p;
    }

    // --- appending and copying ---------------------------------------------
    // Appends n elements assigned from p[0..n) (p may point into this array).
    bool Add(const T* p, std::uint32_t n) {
        if (n == 0) {
            return true;
        }
        std::uint64_t total = static_cast<std::uint64_t>(m_dwCount) + n;
        if (total > UINT32_MAX) {
            return FailOutOfMemory();
        }
        T* pNew = Allocate(static_cast<std::uint32_t>(total));
        if (pNew == nullptr) {
            return FailOutOfMemory();
        }
        std::ptrdiff_t nInside = OffsetInside(p);
        std::uint32_t dwOld = m_dwCount;
        TransferOrDelete(pNew, dwOld);
        // A source inside the old block now lives at the same index of the new.
        const T* pSrc = nInside >= 0 ? pNew + nInside : p;
        try {
            for (std::uint32_t i = 0; i < n; ++i) {
                pNew[dwOld + i] = pSrc[i];
            }
        } catch (...) {
            GiveBack(pNew, dwOld);
            delete[] pNew;
            throw;
        }
        Install(pNew, static_cast<std::uint32_t>(total));
        return true;
    }
    // Appends copies of the elements of src; appending an array to itself
    // doubles it.
    bool Add(const ZYTArray& src) { return Add(src.m_pData, src.m_dwCount); }
    // Replaces the contents with n elements assigned from p[0..n) (p may point
    // into this array). The new block is filled before the old one is
    // destroyed, so a failure leaves the array as it was.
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
        AssignOrDelete(pNew, p, n);
        Install(pNew, n);
        return true;
    }
    // Replaces the contents with copies of the elements of src; copying an
    // array into itself leaves it unchanged.
    bool Copy(const ZYTArray& src) {
        if (&src == this) {
            return true;
        }
        return Copy(src.m_pData, src.m_dwCount);
    }

    // --- access ------------------------------------------------------------
    // Assigns value to element i; returns true. i not below the count is out
    // of range.
    bool Set(std::uint32_t i, const T& value) {
        if (i >= m_dwCount) {
            return FailOutOfRange();
        }
        m_pData[i] = value;
        return true;
    }
    // Element i; i not below the count always throws out of range.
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

    // The block (null when empty); valid until the size next changes.
    T* GetPtr() noexcept { return m_pData; }
    const T* GetPtr() const noexcept { return m_pData; }
    std::uint32_t GetCount() const noexcept { return m_dwCount; }

    // True when the counts are equal and every pair of elements is equal by
    // T's operator==; two empty arrays are equal.
    bool operator==(const ZYTArray& other) const {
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
    bool operator!=(const ZYTArray& other) const { return !(*this == other); }

    // --- ownership transfer --------------------------------------------------
    // Destroys the current elements and takes over n elements in a block
    // created with new T[n]. Attaching the block already held only sets the
    // count.
    void Attach(T* pBlock, std::uint32_t n) noexcept {
        if (pBlock != m_pData) {
            delete[] m_pData;
        }
        m_pData = pBlock;
        m_dwCount = n;
    }
    // Destroys the current elements and takes over the other array's block;
    // the other array is left empty. Attaching an array to itself changes
    // nothing.
    void Attach(ZYTArray& other) noexcept {
        if (&other == this) {
            return;
        }
        delete[] m_pData;
        m_pData = other.m_pData;
        m_dwCount = other.m_dwCount;
        other.m_pData = nullptr;
        other.m_dwCount = 0;
    }
    // Returns the block and leaves the array empty; the caller owns the block
    // now and destroys it with delete[].
    T* Detach() noexcept {
        T* p = m_pData;
        m_pData = nullptr;
        m_dwCount = 0;
        return p;
    }

private:
    // Elements are moved between blocks only when moving cannot throw, so a
    // failure half-way can always put them back.
    static constexpr bool kMove = std::is_nothrow_move_assignable<T>::value;

    // A new block of n default-constructed elements, or null when it cannot
    // be allocated. An exception from T's constructor passes through.
    static T* Allocate(std::uint32_t n) {
        if (static_cast<std::uint64_t>(n) > SIZE_MAX / sizeof(T)) {
            return nullptr;
        }
        return new (std::nothrow) T[n];
    }
    // Assigns pTo[i] = pFrom[i] for i < n; when an assignment throws, pTo is
    // destroyed and the exception passes on.
    static void AssignOrDelete(T* pTo, const T* pFrom, std::uint32_t n) {
        try {
            for (std::uint32_t i = 0; i < n; ++i) {
                pTo[i] = pFrom[i];
            }
        } catch (...) {
            delete[] pTo;
            throw;
        }
    }
    // Moves (or copies) the first n own elements into pTo; when a copy
    // throws, pTo is destroyed and the array is unchanged.
    void TransferOrDelete(T* pTo, std::uint32_t n) {
        if constexpr (kMove) {
            for (std::uint32_t i = 0; i < n; ++i) {
                pTo[i] = std::move(m_pData[i]);
            }
        } else {
            AssignOrDelete(pTo, m_pData, n);
        }
    }
    // Undoes TransferOrDelete before pFrom is destroyed.
    void GiveBack(T* pFrom, std::uint32_t n) noexcept {
        if constexpr (kMove) {
            for (std::uint32_t i = 0; i < n; ++i) {
                m_pData[i] = std::move(pFrom[i]);
            }
        }
    }
    void Install(T* p, std::uint32_t n) noexcept {
        delete[] m_pData;
        m_pData = p;
        m_dwCount = n;
    }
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

#endif  // ZYT_ARRAY_H
