#include "ZYTIsapi.h"

// The last error lives here, in one shared object, rather than in the header:
// an inline thread-local would be copied into every shared object that uses
// it (they are built with hidden visibility), and a host would then set a
// value that the extension never sees.
namespace {
thread_local DWORD t_dwLastError = 0;
}

DWORD GetLastError() noexcept {
    return t_dwLastError;
}

void SetLastError(DWORD dwError) noexcept {
    t_dwLastError = dwError;
}
