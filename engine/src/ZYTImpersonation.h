// ZYTImpersonation.h - the guard that lets a request thread build and load a
// page module under the server process's own identity.
//
// A request thread here never runs under another user's identity: the server
// process has one identity for all its threads. The guard therefore has
// nothing to revert or put back; it always succeeds and changes nothing. It
// stays in the code paths that build and load modules so that those paths
// read the same on every platform:
//
//     ZYTImpersonation impersonation;
//     if (!impersonation.IsReverted()) return ZYT_ERROR_IMPERSONATION;
//     ... build and load ...
//     if (!impersonation.Restore()) return ZYT_ERROR_IMPERSONATION;
#ifndef ZYT_IMPERSONATION_H
#define ZYT_IMPERSONATION_H

#include "ZYTObject.h"

class ZYTImpersonation : public ZYTObject {
public:
    // Reverts the thread to the process identity (nothing to do here).
    ZYTImpersonation() noexcept = default;
    // Puts the thread's identity back if Restore has not done so.
    ~ZYTImpersonation() override;
    ZYTImpersonation(const ZYTImpersonation&) = delete;
    ZYTImpersonation& operator=(const ZYTImpersonation&) = delete;

    // True when the thread runs under the process identity; always here.
    bool IsReverted() const noexcept { return true; }
    // Puts the thread's identity back; true on success, always here.
    bool Restore() noexcept { return true; }
};

#endif  // ZYT_IMPERSONATION_H
