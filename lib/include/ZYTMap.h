// ZYTMap.h - a sorted key/value table that owns its values.
//
// ZYTMap<K,T> keeps one record (PAIR: a copy of the key and a pointer to the
// value) per key, and an array of record pointers sorted by key. Lookups are a
// binary search that compares keys with K's operator> and operator== only and
// allocates nothing; for ZYTString keys the order is byte order, case
// sensitive ("B" < "a", "Key" != "key"). Inserting and removing move record
// pointers, never records: the address of a value stays the same for as long
// as its record is in the map. The pointer array grows to max(10,
// 2 x capacity) slots when it is full (capacities 0, 10, 20, 40, ...).
//
//     ZYTMap<ZYTString, ZYTVariant> values;
//     values.Add("count", ZYTVariant(1));       // a new copy of the value
//     values.Add("user", new ZYTVariant("x"));  // the map owns the object
//     if (ZYTVariant* p = values("count")) ...  // null when absent
//     for (std::uint32_t i = 0; i < values.GetCount(); ++i)
//         use(values.GetKey(i), *values[i]);    // ascending key order
//
// Failures: when the pointer array cannot grow, Replace reports out of memory
// by throwing (m_bThrowExceptions set, the default) or by returning false
// (clear); Add always throws out of memory. After a failure the map is
// unchanged and a value passed by pointer still belongs to the caller. A map
// that is being copied throws out of memory in any case. Exceptions from K's
// and T's copy constructors pass through. Refused arguments (a null value for
// Add, an absent key, an index past the end for RemoveByIndex) return false;
// operator[] and GetKey with an index not below GetCount() throw out of range.
//
// Not synchronised: see ZYTLockMap for a map shared between threads.
#ifndef ZYT_MAP_H
#define ZYT_MAP_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ZYTObject.h"
#include "ZYTPtr.h"

template <class K, class T>
class ZYTMap : public ZYTObject {
public:
    // One entry: a copy of the key and the value, which the record owns.
    struct PAIR {
        PAIR(const K& key, T* pValue) : m_Key(key), m_pValue(pValue) {}
        PAIR(const PAIR&) = delete;
        PAIR& operator=(const PAIR&) = delete;
        // Deletes the value, then the key.
        ~PAIR() { delete m_pValue; }

        K m_Key;
        T* m_pValue;
    };

    // Empty: capacity 0, no pointer array.
    ZYTMap() noexcept : m_ppItems(nullptr), m_dwCapacity(0), m_dwCount(0) {}
    // Reserves the source's capacity and gives every record a new record
    // with a copy of the key and a new copy of the value (a null value stays
    // null). Throws out of memory when that fails, whatever the flags say.
    ZYTMap(const ZYTMap& src) : ZYTObject(src), m_ppItems(nullptr), m_dwCapacity(0), m_dwCount(0) {
        try {
            if (src.m_dwCapacity != 0 && !SetCapacity(src.m_dwCapacity)) {
                ThrowOutOfMemory();
            }
            for (std::uint32_t i = 0; i < src.m_dwCount; ++i) {
                const PAIR* pSrc = src.m_ppItems[i];
                ZYTPtr<T> pValue;
                if (pSrc->m_pValue != nullptr) {
                    pValue.Attach(new (std::nothrow) T(*pSrc->m_pValue));
                    if (pValue.GetPtr() == nullptr) {
                        ThrowOutOfMemory();
                    }
                }
                PAIR* pPair = new (std::nothrow) PAIR(pSrc->m_Key, nullptr);
                if (pPair == nullptr) {
                    ThrowOutOfMemory();
                }
                pPair->m_pValue = pValue.Detach();
                m_ppItems[m_dwCount++] = pPair;
            }
        } catch (...) {
            RemoveAll(true);
            throw;
        }
    }
    // Replaces the records with copies of the source's; on failure the map
    // is unchanged. The flag of this map is kept.
    ZYTMap& operator=(const ZYTMap& src) {
        if (&src != this) {
            ZYTMap copy(src);
            Swap(copy);
        }
        return *this;
    }
    // Deletes every record with its value, then frees the pointer array.
    ~ZYTMap() override { RemoveAll(true); }

    // --- changing ------------------------------------------------------------
    // Inserts key with pValue and takes ownership of pValue; for an existing
    // key the old value is deleted and pValue stored (adding the stored object
    // again changes nothing). A null pValue is refused (false). Out of memory
    // always throws, and the caller then keeps pValue.
    bool Add(const K& key, T* pValue) {
        if (pValue == nullptr) {
            return false;
        }
        std::uint32_t i;
        if (GetIndex(key, i)) {
            PAIR* pPair = m_ppItems[i];
            T* pOld = pPair->m_pValue;
            if (pOld != pValue) {
                pPair->m_pValue = pValue;
                delete pOld;
            }
            return true;
        }
        return Insert(i, key, pValue, true);
    }
    // Add(key, new copy of value); the copy is freed when the call fails.
    bool Add(const K& key, const T& value) {
        ZYTPtr<T> p(new (std::nothrow) T(value));
        if (p.GetPtr() == nullptr) {
            ThrowOutOfMemory();
        }
        Add(key, p.GetPtr());
        p.Detach();
        return true;
    }
    // Inserts key with pValue (which may be null) and takes ownership of it;
    // for an existing key only the pointer is overwritten: the old value is
    // not deleted and stays with the caller. Out of memory follows the flag.
    bool Replace(const K& key, T* pValue) {
        std::uint32_t i;
        if (GetIndex(key, i)) {
            m_ppItems[i]->m_pValue = pValue;
            return true;
        }
        return Insert(i, key, pValue, false);
    }
    // Deletes the record of key with its value; false when the key is absent.
    bool Remove(const K& key) {
        std::uint32_t i;
        return GetIndex(key, i) && RemoveByIndex(i);
    }
    // Deletes the record at index i with its value; false when i is not below
    // the count. The capacity stays.
    bool RemoveByIndex(std::uint32_t i) {
        if (i >= m_dwCount) {
            return false;
        }
        PAIR* pPair = m_ppItems[i];
        std::memmove(m_ppItems + i, m_ppItems + i + 1, (m_dwCount - i - 1) * sizeof(PAIR*));
        --m_dwCount;
        delete pPair;
        return true;
    }
    // Deletes, in one pass, every record for which pred(key, pValue) is
    // true (pValue may be null after Replace); the others keep their order.
    // Returns how many were deleted. The capacity stays. pred must not
    // change the map.
    template <class Pred>
    std::uint32_t RemoveIf(Pred pred) {
        std::uint32_t dwKept = 0;
        std::uint32_t i = 0;
        // A throwing pred leaves the records not yet looked at in place.
        struct Close {
            ZYTMap* pMap;
            std::uint32_t* pKept;
            std::uint32_t* pNext;
            ~Close() {
                std::uint32_t n = pMap->m_dwCount - *pNext;
                std::memmove(pMap->m_ppItems + *pKept, pMap->m_ppItems + *pNext, n * sizeof(PAIR*));
                pMap->m_dwCount = *pKept + n;
            }
        } close{this, &dwKept, &i};
        const std::uint32_t dwCount = m_dwCount;
        for (; i < dwCount; ++i) {
            PAIR* pPair = m_ppItems[i];
            if (pred(static_cast<const K&>(pPair->m_Key), static_cast<const T*>(pPair->m_pValue))) {
                delete pPair;
            } else {
                m_ppItems[dwKept++] = pPair;
            }
        }
        return dwCount - dwKept;
    }
    // Removes every record and frees the pointer array (capacity 0). With
    // bDeleteValues every value is deleted; without, the values stay alive for
    // their other owners.
    void RemoveAll(bool bDeleteValues) noexcept {
        PAIR** pp = m_ppItems;
        std::uint32_t n = m_dwCount;
        m_ppItems = nullptr;
        m_dwCapacity = 0;
        m_dwCount = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!bDeleteValues) {
                pp[i]->m_pValue = nullptr;
            }
            delete pp[i];
        }
        std::free(pp);
    }
    // Sets the capacity to exactly n slots. Records at index n and above are
    // deleted with their values; the count becomes min(count, n). n = 0 is
    // RemoveAll(true). Out of memory follows the flag; nothing changes then.
    bool ReAllocMem(std::uint32_t n) {
        if (n == 0) {
            RemoveAll(true);
            return true;
        }
        if (n >= m_dwCount) {
            return SetCapacity(n) || FailOutOfMemory();
        }
        PAIR** pp = static_cast<PAIR**>(std::malloc(static_cast<std::size_t>(n) * sizeof(PAIR*)));
        if (pp == nullptr) {
            return FailOutOfMemory();
        }
        std::memcpy(pp, m_ppItems, static_cast<std::size_t>(n) * sizeof(PAIR*));
        PAIR** ppOld = m_ppItems;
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

    // --- finding -------------------------------------------------------------
    // True and the record's index when key is present; false and the index
    // where it would be inserted (GetCount() when every key is smaller) when
    // it is not.
    bool GetIndex(const K& key, std::uint32_t& dwIndex) const {
        std::uint32_t lo = 0;
        std::uint32_t hi = m_dwCount;
        while (lo < hi) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            const K& k = m_ppItems[mid]->m_Key;
            if (k == key) {
                dwIndex = mid;
                return true;
            }
            if (k > key) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        dwIndex = lo;
        return false;
    }
    // The value of key (owned by the map), or null when the key is absent or
    // its value is null.
    T* operator()(const K& key) const {
        std::uint32_t i;
        return GetIndex(key, i) ? m_ppItems[i]->m_pValue : nullptr;
    }
    // The value of the record at index i in ascending key order (owned by the
    // map). An index not below GetCount() throws out of range.
    T* operator[](std::uint32_t i) const {
        CheckIndex(i);
        return m_ppItems[i]->m_pValue;
    }
    // The key of the record at index i. An index not below GetCount() throws
    // out of range.
    const K& GetKey(std::uint32_t i) const {
        CheckIndex(i);
        return m_ppItems[i]->m_Key;
    }
    std::uint32_t GetCount() const noexcept { return m_dwCount; }
    std::uint32_t GetCapacity() const noexcept { return m_dwCapacity; }

private:
    // Stores a new record at index i (from GetIndex). bAlwaysThrow makes out
    // of memory throw whatever the flag says.
    bool Insert(std::uint32_t i, const K& key, T* pValue, bool bAlwaysThrow) {
        if (m_dwCount == m_dwCapacity) {
            std::uint64_t want = m_dwCapacity < 5 ? 10 : 2ull * m_dwCapacity;
            if (m_dwCapacity == UINT32_MAX ||
                !SetCapacity(want > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(want))) {
                return FailOutOfMemory(bAlwaysThrow);
            }
        }
        // The record takes the value only once it exists, so a failure here
        // leaves the value with the caller.
        PAIR* pPair = new (std::nothrow) PAIR(key, nullptr);
        if (pPair == nullptr) {
            return FailOutOfMemory(bAlwaysThrow);
        }
        pPair->m_pValue = pValue;
        std::memmove(m_ppItems + i + 1, m_ppItems + i, (m_dwCount - i) * sizeof(PAIR*));
        m_ppItems[i] = pPair;
        ++m_dwCount;
        return true;
    }
    // Resizes the pointer array to exactly n slots (n >= count).
    bool SetCapacity(std::uint32_t n) noexcept {
        if (n == m_dwCapacity) {
            return true;
        }
        PAIR** pp = static_cast<PAIR**>(
            std::realloc(m_ppItems, static_cast<std::size_t>(n) * sizeof(PAIR*)));
        if (pp == nullptr) {
            return false;
        }
        m_ppItems = pp;
        m_dwCapacity = n;
        return true;
    }
    void Swap(ZYTMap& other) noexcept {
        PAIR** pp = m_ppItems;
        std::uint32_t dwCapacity = m_dwCapacity;
        std::uint32_t dwCount = m_dwCount;
        m_ppItems = other.m_ppItems;
        m_dwCapacity = other.m_dwCapacity;
        m_dwCount = other.m_dwCount;
        other.m_ppItems = pp;
        other.m_dwCapacity = dwCapacity;
        other.m_dwCount = dwCount;
    }
    void CheckIndex(std::uint32_t i) const {
        if (i >= m_dwCount) {
            ThrowOutOfRange();
        }
    }
    bool FailOutOfMemory(bool bAlwaysThrow = false) const {
        if (bAlwaysThrow || m_bThrowExceptions) {
            ThrowOutOfMemory();
        }
        return false;
    }

    PAIR** m_ppItems;
    std::uint32_t m_dwCapacity;
    std::uint32_t m_dwCount;
};

#endif  // ZYT_MAP_H
