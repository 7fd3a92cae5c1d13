// ZYTLockMap.h - a sorted key/value table that is also a thread lock.
//
// ZYTLockMap<K,T> is a ZYTMap (first base) and a ZYTThreadLock (second base).
// The map operations do not lock by themselves: code that shares a lock map
// between threads holds its lock through a ZYTThreadLockHandler around every
// access, or around a whole walk over the entries:
//
//     ZYTThreadLockHandler handler(Sessions);
//     handler.Lock();
//     for (std::uint32_t i = 0; i < Sessions.GetCount(); ++i) visit(Sessions[i]);
//     handler.Unlock();
//
// Both bases are ZYTObjects, so m_bThrowExceptions exists twice; use
// SetThrowExceptions and GetThrowExceptions, which act on the map part (the
// lock reports no errors).
#ifndef ZYT_LOCK_MAP_H
#define ZYT_LOCK_MAP_H

#include "ZYTMap.h"
#include "ZYTThreadLock.h"

template <class K, class T>
class ZYTLockMap : public ZYTMap<K, T>, public ZYTThreadLock {
public:
    // An empty map and a free lock.
    ZYTLockMap() = default;
    // Copies the map part as ZYTMap does (the caller holds the source's lock)
    // and creates a new, free lock.
    ZYTLockMap(const ZYTLockMap& src) : ZYTMap<K, T>(src), ZYTThreadLock() {}
    ZYTLockMap& operator=(const ZYTLockMap&) = delete;
    // Deletes every record with its value; the lock must be free.
    ~ZYTLockMap() override = default;

    bool GetThrowExceptions() const noexcept { return ZYTMap<K, T>::m_bThrowExceptions; }
    void SetThrowExceptions(bool bThrow) noexcept {
        ZYTMap<K, T>::m_bThrowExceptions = bThrow;
        ZYTThreadLock::m_bThrowExceptions = bThrow;
    }
};

#endif  // ZYT_LOCK_MAP_H
