/*
 * The destructor calls Restore, which always succeeds and changes nothing.
 */
#include "ZYTImpersonation.h"

ZYTImpersonation::~ZYTImpersonation() {
    Restore();
}
