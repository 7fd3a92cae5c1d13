// ZYTObject.h - the root of nearly every library class.
//
// Every ZYTObject carries m_bThrowExceptions, which decides how the object
// reports a failure: set (the default), a failing operation throws a
// ZYTException with a fixed English message and code 0; clear, it returns its
// failure result (false, 0, -1 or an empty value) and throws nothing.
// Running out of memory and an index out of range always throw a
// ZYTSystemException (codes 1 and 2), whatever the flag says.
//
//     ZYTFile file;
//     file.m_bThrowExceptions = false;
//     if (!file.Open(path, 1)) { /* handle it here */ }
#ifndef ZYT_OBJECT_H
#define ZYT_OBJECT_H

#include "ZYTDefs.h"

class ZYT_API ZYTObject {
public:
    ZYTObject() noexcept : m_bThrowExceptions(true) {}
    ZYTObject(const ZYTObject&) = default;
    ZYTObject& operator=(const ZYTObject&) = default;
    virtual ~ZYTObject();

    // Throws a ZYTSystemException with code 1 ("Out of memory").
    [[noreturn]] void ThrowOutOfMemory() const;
    // Throws a ZYTSystemException with code 2 ("Out of range").
    [[noreturn]] void ThrowOutOfRange() const;

    bool GetThrowExceptions() const noexcept { return m_bThrowExceptions; }
    void SetThrowExceptions(bool bThrow) noexcept { m_bThrowExceptions = bThrow; }

    // True: failures throw. False: failures are reported by the result.
    bool m_bThrowExceptions;
};

#endif  // ZYT_OBJECT_H
