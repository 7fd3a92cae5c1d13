// ZYTWaitHandler.h - one wait on up to 64 waitable objects (events, threads).
//
//     ZYTWaitHandler wait;
//     wait.Add(dataReady);                  // index 0
//     wait.Add(stop);                       // index 1
//     wait.m_nTimeout = 20000;              // 0: no limit
//     wait.Wait();
//     if (stop.GetState()) ...              // or GetIndex() == 1
//
// With m_bWaitAll clear the first signalled object (the lowest index when
// several are) ends the wait: GetIndex() names it and only its
// OnFireInternal() runs. With m_bWaitAll set the wait ends when all objects
// are signalled at the same moment; the auto-reset events among them are all
// taken together, and OnFireInternal() runs for every object in order. When
// the time runs out, OnTimeoutInternal() runs for every object in order.
//
// The handler does not own the objects; they must outlive its waits. One
// handler is used by one thread at a time.
#ifndef ZYT_WAIT_HANDLER_H
#define ZYT_WAIT_HANDLER_H

#include <cstdint>

#include "ZYTScalarArray.h"
#include "ZYTWaitableObject.h"

class ZYT_API ZYTWaitHandler : public ZYTObject {
public:
    // The most objects one handler waits for.
    static constexpr std::uint32_t MAX_OBJECTS = 64;

    // No objects, no time limit, any one object ends the wait. Throws out of
    // memory when the room for MAX_OBJECTS cannot be allocated.
    ZYTWaitHandler();
    ~ZYTWaitHandler() override;
    ZYTWaitHandler(const ZYTWaitHandler&) = delete;
    ZYTWaitHandler& operator=(const ZYTWaitHandler&) = delete;

    // Appends the object (not owned); false when MAX_OBJECTS are already
    // there.
    bool Add(ZYTWaitableObject& object);
    // Forgets every object (they are not touched); count and index 0.
    void Clear() noexcept;
    // Waits as described above. True when the wait ended by a signal or by
    // the time limit. A wait that cannot be made (no objects, an object
    // without a handle, an object listed twice in a wait for all, a failing
    // system call) throws ZYTException("System error. Wait on event failed.",
    // 0) when m_bThrowExceptions is set and returns false otherwise.
    bool Wait();
    // The index of the object whose signal ended the last wait (0 after a
    // wait for all or a time-out).
    std::uint32_t GetIndex() const noexcept { return m_dwIndex; }
    // The number of objects added.
    std::uint32_t GetCount() const noexcept { return m_dwCount; }

    // Milliseconds to wait; 0 waits without limit.
    std::uint32_t m_nTimeout;
    // True: wait until all objects are signalled instead of any one.
    bool m_bWaitAll;

private:
    ZYTScalarArray<ZYTWaitableObject*> m_Objects;
    std::uint32_t m_dwCount;
    std::uint32_t m_dwIndex;
};

#endif  // ZYT_WAIT_HANDLER_H
