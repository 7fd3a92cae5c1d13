// ZYTList.h - an ordered list of owned objects.
//
// ZYTList<T> keeps pointers to objects it owns in an array of slots that grows
// to 2 x capacity + 2 when it is full (capacities 0, 2, 6, 14, 30, ...). Only
// the pointers move when the slots are reallocated: an element's address stays
// the same for as long as it is in the list.
//
//     ZYTList<ZYTString> lines;
//     lines.Add("first");                     // a new copy
//     lines.Add(new ZYTString("second"));     // the list owns the object now
//     for (std::uint32_t i = 0; i < lines.GetCount(); ++i) use(*lines[i]);
//
// Failures: when the slots cannot grow, Add reports out of memory by throwing
// (m_bThrowExceptions set, the default) or by returning false (clear); the list
// is then unchanged and an object passed by pointer still belongs to the
// caller. A list that is being copied throws out of memory in any case. An
// exception from T's copy constructor passes through. operator[] with an index
// not below GetCount() throws out of range.
//
// Not synchronised: one list must not be modified by two threads at once.
#ifndef ZYT_LIST_H
#define ZYT_LIST_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ZYTObject.h"
#include "ZYTPtr.h"

template <class T>
class ZYTList : public ZYTObject {
public:
    // An empty list; a non-zero n reserves n slots (out of memory throws).
    explicit ZYTList(std::uint32_t n = 0) : m_ppItems(nullptr), m_dwCapacity(0), m_dwCount(0) {
        if (n != 0 && !SetCapacity(n)) {
            ThrowOutOfMemory();
        }
    }
    // Reserves the source's capacity and appends a copy of every element.
    // Throws out of memory when that fails, whatever the flags say.
    ZYTList(const ZYTList& src)
        : ZYTObject(src), m_ppItems(nullptr), m_dwCapacity(0), m_dwCount(0) {
        try {
            if (src.m_dwCapacity != 0 && !SetCapacity(src.m_dwCapacity)) {
                ThrowOutOfMemory();
            }
            for (std::uint32_t i = 0; i < src.m_dwCount; ++i) {
                T* p = new (std::nothrow) T(*src.m_ppItems[i]);
                if (p == nullptr) {
                    ThrowOutOfMemory();
                }
                m_ppItems[m_dwCount++] = p;
            }
        } catch (...) {
            RemoveAll(true);
            throw;
        }
    }
    // Replaces the elements with copies of the source's; on failure the list
    // is unchanged. The flag of this list is kept.
    ZYTList& operator=(const ZYTList& src) {
        if (&src != this) {
            ZYTList copy(src);
            Swap(copy);
        }
        return *this;
    }
    // Deletes every element and frees the slots.
    ~ZYTList() override { RemoveAll(true); }

    // Appends a new copy of value.
    bool Add(const T& value) {
        ZYTPtr<T> p(new (std::nothrow) T(value));
        if (p.GetPtr() == nullptr) {
            return FailOutOfMemory();
        }
        if (!Add(p.GetPtr())) {
            return false;
        }
        p.Detach();
        return true;
    }
    // Appends pObject and takes ownership of it. A null pointer is refused
    // (false); an object already in the list is not added again (true). On
    // failure the caller keeps the object.
    bool Add(T* pObject) {
        if (pObject == nullptr) {
            return false;
        }
        for (std::uint32_t i = 0; i < m_dwCount; ++i) {
            if (m_ppItems[i] == pObject) {
                return true;
            }
        }
        if (m_dwCount == m_dwCapacity) {
            std::uint64_t want = 2ull * m_dwCapacity + 2;
            if (m_dwCapacity == UINT32_MAX ||
                !SetCapacity(want > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(want))) {
                return FailOutOfMemory();
            }
        }
        m_ppItems[m_dwCount++] = pObject;
        return true;
    }

    // Sets the capacity to exactly n slots. Elements at index n and above are
    // deleted; the count becomes min(count, n). n = 0 is RemoveAll(true). On
    // failure nothing changes.
    bool ReAllocMem(std::uint32_t n) {
        if (n == 0) {
            RemoveAll(true);
            return true;
        }
        if (n >= m_dwCount) {
            return SetCapacity(n) || FailOutOfMemory();
        }
        // Shrinking below the count: the new slots are filled before anything
        // is deleted, so a failure leaves every element in place.
        T** pp = static_cast<T**>(std::malloc(static_cast<std::size_t>(n) * sizeof(T*)));
        if (pp == nullptr) {
            return FailOutOfMemory();
        }
        std::memcpy(pp, m_ppItems, static_cast<std::size_t>(n) * sizeof(T*));
        T** ppOld = m_ppItems;
        std::uint32_t dwOld = m_dwCount;
        m_ppItems = pp;
        m_dwCapacity = n;
        m_dwCount = n;
        for (std::uint32_t i = n; i < dwOld; ++i) {
            delete ppOld[i];
        }
        std::free(ppOld);
        return true;
    }
    // Empties the list and frees the slots (capacity 0). With bDeleteObjects
    // every element is deleted; without, the elements are only forgotten and
    // belong to whoever else holds them.
    void RemoveAll(bool bDeleteObjects) noexcept {
        T** pp = m_ppItems;
        std::uint32_t n = m_dwCount;
        m_ppItems = nullptr;
        m_dwCapacity = 0;
        m_dwCount = 0;
        if (bDeleteObjects) {
            for (std::uint32_t i = 0; i < n; ++i) {
                delete pp[i];
            }
        }
        std::free(pp);
    }

    std::uint32_t GetCount() const noexcept { return m_dwCount; }
    std::uint32_t GetCapacity() const noexcept { return m_dwCapacity; }
    // Element i (owned by the list). An index not below GetCount() throws out
    // of range, whatever the flag says.
    T* operator[](std::uint32_t i) const {
        if (i >= m_dwCount) {
            ThrowOutOfRange();
        }
        return m_ppItems[i];
    }

private:
    // Resizes the slots to exactly n (n >= count); false when that fails.
    bool SetCapacity(std::uint32_t n) noexcept {
        if (n == m_dwCapacity) {
            return true;
        }
        T** pp =
            static_cast<T**>(std::realloc(m_ppItems, static_cast<std::size_t>(n) * sizeof(T*)));
        if (pp == nullptr) {
            return false;
        }
        m_ppItems = pp;
        m_dwCapacity = n;
        return true;
    }
    void Swap(ZYTList& other) noexcept {
        T** pp = m_ppItems;
        std::uint32_t dwCapacity = m_dwCapacity;
        std::uint32_t dwCount = m_dwCount;
        m_ppItems = other.m_ppItems;
        m_dwCapacity = other.m_dwCapacity;
        m_dwCount = other.m_dwCount;
        other.m_ppItems = pp;
        other.m_dwCapacity = dwCapacity;
        other.m_dwCount = dwCount;
    }
    bool FailOutOfMemory() const {
        if (m_bThrowExceptions) {
            ThrowOutOfMemory();
        }
        return false;
    }

    T** m_ppItems;
    std::uint32_t m_dwCapacity;
    std::uint32_t m_dwCount;
};

#endif  // ZYT_LIST_H
